// Runs on the user-interface thread only.
#include "ui/FwPanelLayout.h"

#include <algorithm>
#include <cstdio>

#include "ui/Dpi.h"

namespace zivra {
namespace {

namespace pc = panel_colors;

// Version rows are 24 DIPs tall and start at 160, 16 below the list card's top at 144.
constexpr int kRowHeight = 24;
constexpr int kRowsTop = 160;
constexpr int kListTop = 144;
// The bottom card's height, which puts the main button at its lower edge.
constexpr int kBottomHeight = 120;

// A rectangle given in device-independent pixels, in window pixels.
PixelRect scaled(int left, int top, int right, int bottom, unsigned dpi) {
    return {scaleForDpi(left, dpi), scaleForDpi(top, dpi), scaleForDpi(right, dpi),
            scaleForDpi(bottom, dpi)};
}

std::wstring formatSize(std::uint64_t bytes) {
    wchar_t buffer[64];
    // Always one decimal in kilobytes: 1536 bytes shows as 1.5 KB.
    std::swprintf(buffer, 64, L"%.1f KB", static_cast<double>(bytes) / 1024.0);
    return buffer;
}

const wchar_t* markText(VersionMark mark) {
    switch (mark) {
        case VersionMark::Current:
            return L"当前";
        case VersionMark::Upgrade:
            return L"可升级";
        case VersionMark::Downgrade:
            return L"降级";
        case VersionMark::None:
            break;
    }
    return L"";
}

std::uint32_t markColor(VersionMark mark) {
    switch (mark) {
        case VersionMark::Upgrade:
            return pc::kGood;
        case VersionMark::Downgrade:
            return pc::kOrange;
        default:
            return pc::kDim;
    }
}

const wchar_t* mainLabel(FwPanelPhase phase) {
    switch (phase) {
        case FwPanelPhase::Busy:
            return L"取消";
        case FwPanelPhase::Succeeded:
        case FwPanelPhase::Ended:
            return L"关闭";
        case FwPanelPhase::Idle:
            break;
    }
    return L"下载并升级";
}

}  // namespace

FwPanelLayout FwPanelLayout::compute(const FwPanelModel& model, int width, int height, unsigned dpi,
                                     int firstRow) {
    // The window size is converted to device-independent pixels, each rectangle is built at 96 DPI
    // and scaled back through rect. Targets are appended in the order buildScene walks them: board
    // buttons or version rows, then the main button, then Close when idle, then the more line.
    FwPanelLayout l;
    l.dpi = dpi ? dpi : 96;
    // At 144 DPI a 1920-pixel width becomes 1280 DIPs.
    const int cw = mulDiv(width, 96, static_cast<int>(l.dpi));
    const int ch = mulDiv(height, 96, static_cast<int>(l.dpi));
    const int w = cw - 48;
    // A content width of 160 DIPs or less leaves valid false, and buildScene then draws only the
    // background.
    if (w <= 160)
        return l;
    l.valid = true;
    const int x0 = 24;
    const int right = x0 + w;
    auto rect = [&](int left, int top, int r, int bottom) {
        return scaled(left, top, r, bottom, l.dpi);
    };

    l.headerCard = rect(x0, 24, right, 128);
    l.title = rect(x0 + 16, 44, right - 16, 70);
    l.detail = rect(x0 + 16, 70, right - 16, 90);
    l.versionText = rect(x0 + 16, 90, right - 16, 110);

    const bool busy = model.phase == FwPanelPhase::Busy;
    const int rowLeft = x0 + 8;
    const int rowRight = right - 8;
    int lines = 0;
    if (model.inBootLoader) {
        l.hint = rect(x0 + 16, kRowsTop, right - 16, kRowsTop + 20);
        // Four buttons per row with three 12-DIP gaps and 16 DIPs of padding on each side: w = 400
        // gives (400 - 68) / 4 = 83.
        const int buttonWidth = (w - 32 - 36) / 4;
        for (std::size_t i = 0; i < kBoardTypes.size(); ++i) {
            const int col = static_cast<int>(i % 4);
            // Board i goes to column i % 4 of row i / 4; board 5 sits in column 1 with its top at
            // 188 + 44 = 232.
            const int row = static_cast<int>(i / 4);
            const int left = x0 + 16 + col * (buttonWidth + 12);
            const int top = 188 + row * (32 + 12);
            l.targets.push_back({rect(left, top, left + buttonWidth, top + 32),
                                 static_cast<std::int32_t>(FwPanelAction::SelectBoard),
                                 kBoardTypes[i].id, !busy});
        }
    } else if (model.listLoading || !model.listMessage.empty()) {
        l.listLine = rect(rowLeft + 16, kRowsTop, rowRight - 16, kRowsTop + kRowHeight);
        lines = 1;
    } else {
        const int n = static_cast<int>(model.rows.size());
        // Beyond kMaxRows one line is kept for the more line, so kMaxRows - 1 versions are shown.
        int shown = n > kMaxRows ? kMaxRows - 1 : n;
        lines = n > kMaxRows ? kMaxRows : n;
        // Rows that fit beside the fixed parts, which take 336 DIPs: a 600-DIP-high window gives
        // (600 - 336) / 24 = 11.
        const int room = (ch - 104 - 120 - 32 - 48 - 32) / kRowHeight;
        // When the lines do not fit, one line is kept for the more line and shown drops to room -
        // 1, with no rows at all when room is below 2; room 5 and 20 versions give 4 rows in 5
        // lines.
        if (std::max(room, 1) < lines) {
            shown = room < 2 ? 0 : room - 1;
            lines = shown + (shown < n ? 1 : 0);
        }
        l.shownRows = shown;
        l.maxFirstRow = n - shown;
        // firstRow is clamped so the shown rows stay inside the list: 20 versions, 4 shown and
        // firstRow 30 give 16 with none hidden below, while firstRow 0 leaves 16 hidden.
        l.firstRow = std::clamp(firstRow, 0, l.maxFirstRow);
        l.hiddenBelow = n - l.firstRow - shown;
        for (int i = 0; i < shown; ++i) {
            const int top = kRowsTop + i * kRowHeight;
            const FwVersionRow& row = model.rows[static_cast<std::size_t>(l.firstRow + i)];
            l.targets.push_back({rect(rowLeft, top, rowRight, top + kRowHeight),
                                 static_cast<std::int32_t>(FwPanelAction::SelectVersion),
                                 row.version, !busy});
        }
    }
    // The list card takes 32 DIPs plus its lines, at least 88; in the boot loader at least 136, so
    // the card ends at 280, below the second row of board buttons, which ends at 264.
    int listHeight = std::max(32 + kRowHeight * lines, 88);
    if (model.inBootLoader)
        listHeight = std::max(listHeight, 136);
    const int listBottom = kListTop + listHeight;
    l.listCard = rect(x0, kListTop, right, listBottom);

    const int bt = listBottom + 16;
    l.bottomCard = rect(x0, bt, right, bt + kBottomHeight);
    const int mainRight = right - 16;
    const int mainLeft = mainRight - 180;
    const int buttonBottom = bt + kBottomHeight - 16;
    const bool idle = model.phase == FwPanelPhase::Idle;
    // In Idle the main button needs a choosable, selected version; in other phases it cancels or
    // closes and is always enabled.
    const bool mainEnabled = !idle || (model.canChoose && model.selectedVersion >= 0);
    l.targets.push_back({rect(mainLeft, buttonBottom - 36, mainRight, buttonBottom),
                         static_cast<std::int32_t>(FwPanelAction::Primary), 0, mainEnabled});
    if (idle) {
        // Close is 100 DIPs wide, 12 to the left of the 180-DIP main button.
        l.targets.push_back(
            {rect(mainLeft - 12 - 100, buttonBottom - 36, mainLeft - 12, buttonBottom),
             static_cast<std::int32_t>(FwPanelAction::Close), 0, true});
    }
    l.status = rect(x0 + 16, bt + 20, right - 72, bt + 46);
    l.percent = rect(right - 72, bt + 20, right - 16, bt + 46);
    l.progressBar = rect(x0 + 16, bt + 52, right - 16, bt + 62);

    // The more line sits right after the last shown row and is appended last, where buildScene
    // finds it with targets.back().
    if (l.hiddenBelow > 0) {
        const int top = kRowsTop + l.shownRows * kRowHeight;
        l.targets.push_back({rect(rowLeft, top, rowRight, top + kRowHeight), kMoreKind, 0, true});
    }
    return l;
}

void FwPanelLayout::buildScene(const FwPanelModel& model, int pressed, int hovered,
                               PanelScene& out) const {
    out.background = pc::kBackground;
    out.items.clear();
    // An invalid layout has no rectangles or targets, so only the background is set.
    if (!valid)
        return;
    const int r6 = scaleForDpi(6, dpi);
    const int r4 = scaleForDpi(4, dpi);
    const int pad = scaleForDpi(16, dpi);

    out.box(headerCard, pc::kCard, pc::kBorder, r6);
    out.text(title, model.title, PanelFont::title14, model.canChoose ? pc::kText : pc::kDim);
    out.text(detail, model.detail, PanelFont::small11, pc::kDim);
    out.text(versionText, model.versionText, PanelFont::small11, pc::kDim);

    out.box(listCard, pc::kCard, pc::kBorder, r6);
    // pressed and hovered are target indexes; pressed wins over hover, and a disabled target is
    // never highlighted.
    auto button = [&](int index, const std::wstring& label) {
        const PanelTarget& t = targets[static_cast<std::size_t>(index)];
        std::uint32_t fill = pc::kCard;
        if (t.enabled && index == pressed)
            fill = pc::kPressed;
        else if (t.enabled && index == hovered)
            fill = pc::kHover;
        out.box(t.rect, fill, pc::kBorder, r4);
        out.text(t.rect, label, PanelFont::body13, t.enabled ? pc::kText : pc::kDim,
                 PanelAlign::centre);
    };

    // index follows the targets in the order compute appended them, so board buttons or version
    // rows come first.
    int index = 0;
    if (model.inBootLoader) {
        out.text(hint, L"设备处于 BootLoader，请选择型号后取列表", PanelFont::small11, pc::kDim);
        for (const BoardTypeChoice& board : kBoardTypes)
            button(index++, board.model);
    } else if (model.listLoading) {
        out.text(listLine, L"正在获取固件列表…", PanelFont::body13, pc::kDim);
    } else if (!model.listMessage.empty()) {
        out.text(listLine, model.listMessage, PanelFont::body13,
                 model.listMessageIsError ? pc::kError : pc::kDim);
    } else {
        for (int i = 0; i < shownRows; ++i, ++index) {
            const PanelTarget& t = targets[static_cast<std::size_t>(index)];
            const FwVersionRow& row = model.rows[static_cast<std::size_t>(firstRow + i)];
            // The selected version is marked whether or not it is enabled, and this takes
            // precedence over hover.
            if (row.version == model.selectedVersion)
                out.box(t.rect, pc::kSelected, pc::kBorder, r4);
            else if (index == hovered && t.enabled)
                out.box(t.rect, pc::kHover, pc::kBorder, r4);
            // Columns are cut from the right: mark 52 DIPs, size 76, then an 8-DIP gap before the
            // version text.
            const int inLeft = t.rect.left + pad;
            const int inRight = t.rect.right - pad;
            const int markLeft = inRight - scaleForDpi(52, dpi);
            const int sizeLeft = markLeft - scaleForDpi(76, dpi);
            const int versionRight = sizeLeft - scaleForDpi(8, dpi);
            out.text({inLeft, t.rect.top, versionRight, t.rect.bottom}, row.text, PanelFont::body13,
                     pc::kText);
            out.text({sizeLeft, t.rect.top, markLeft, t.rect.bottom}, formatSize(row.size),
                     PanelFont::small11, pc::kDim, PanelAlign::right);
            out.text({markLeft, t.rect.top, inRight, t.rect.bottom}, markText(row.mark),
                     PanelFont::small11, markColor(row.mark), PanelAlign::right);
        }
    }

    out.box(bottomCard, pc::kCard, pc::kBorder, r6);
    // The main button and, in Idle, Close follow the list targets, matching the order compute
    // used.
    button(index++, mainLabel(model.phase));
    if (model.phase == FwPanelPhase::Idle)
        button(index++, L"关闭");
    std::uint32_t statusColor = pc::kText;
    // Ended or a notice shows the status in the error colour, success in the good colour.
    if (model.phase == FwPanelPhase::Ended || model.statusIsNotice)
        statusColor = pc::kError;
    else if (model.phase == FwPanelPhase::Succeeded)
        statusColor = pc::kGood;
    out.text(status, model.status, PanelFont::body13, statusColor);
    out.text(percent, std::to_wstring(model.progress) + L"%", PanelFont::mono14,
             model.phase == FwPanelPhase::Idle ? pc::kDim : pc::kText, PanelAlign::right);
    const int r5 = scaleForDpi(5, dpi);
    out.box(progressBar, pc::kBorder, 0, r5);
    // The fill covers progress percent of the bar: a 300-pixel bar at 42 gives 126 pixels; below 1
    // only the track is drawn.
    const int progress = std::clamp(model.progress, 0, 100);
    if (progress >= 1) {
        PixelRect filled = progressBar;
        filled.right = filled.left + progressBar.width() * progress / 100;
        out.box(filled, pc::kOrange, 0, r5);
    }

    if (hiddenBelow > 0) {
        // The more line is the last target compute appended.
        const PanelTarget& t = targets.back();
        out.text({t.rect.left + pad, t.rect.top, t.rect.right - pad, t.rect.bottom},
                 L"还有 " + std::to_wstring(hiddenBelow) + L" 个更旧的版本", PanelFont::small11,
                 pc::kDim);
    }
}

}  // namespace zivra
