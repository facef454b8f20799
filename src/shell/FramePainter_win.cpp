// Runs on the user-interface thread only.
#include "shell/FramePainter.h"

#include "ui/Dpi.h"

namespace zivra {
namespace {

constexpr COLORREF kBackground = RGB(10, 13, 16);
constexpr COLORREF kLine = RGB(38, 45, 52);
constexpr COLORREF kText = RGB(200, 205, 210);
constexpr COLORREF kDim = RGB(138, 147, 156);
constexpr COLORREF kTabCurrent = RGB(35, 43, 51);
constexpr COLORREF kTabHover = RGB(28, 34, 40);
constexpr COLORREF kTabNormal = RGB(20, 24, 29);
constexpr COLORREF kUnderline = RGB(255, 140, 26);
// Text stays on one vertically centred line, ends in an ellipsis when too long, and shows an
// ampersand as is.
constexpr UINT kLineText = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;

RECT toRect(const PixelRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

void fill(HDC dc, const RECT& r, COLORREF colour) {
    SetDCBrushColor(dc, colour);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

// Empty rectangles are never painted, and nothing outside the update area is redrawn.
bool touches(const PixelRect& r, const RECT& update) {
    RECT a = toRect(r);
    RECT out{};
    return !r.isEmpty() && IntersectRect(&out, &a, &update);
}

// Skips text whose box has no width, such as a status box squeezed shut by the diagnostics button.
void text(HDC dc, const std::wstring& s, RECT r, COLORREF colour, UINT flags) {
    if (r.right <= r.left)
        return;
    SetTextColor(dc, colour);
    DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, flags);
}

// A negative height asks for the character height rather than the cell height, scaled from
// device-independent units.
HFONT makeFont(const wchar_t* face, int dip, unsigned dpi) {
    return CreateFontW(-scaleForDpi(dip, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

FramePainter::~FramePainter() {
    releaseFonts();
}

void FramePainter::releaseFonts() {
    if (statusFont_)
        DeleteObject(statusFont_);
    if (diagnosticsFont_)
        DeleteObject(diagnosticsFont_);
    statusFont_ = diagnosticsFont_ = nullptr;
}

// Fonts are made on first use and again only when the DPI differs from the one they were made for.
void FramePainter::ensureFonts(unsigned dpi) {
    if (statusFont_ && fontDpi_ == dpi)
        return;
    releaseFonts();
    statusFont_ = makeFont(L"Microsoft YaHei UI", 13, dpi);
    diagnosticsFont_ = makeFont(L"Consolas", 14, dpi);
    fontDpi_ = dpi;
}

void FramePainter::paint(HDC dc, const RECT& update, unsigned dpi, const FramePaintState& state) {
    if (!state.layout || !state.layout->valid)
        return;
    ensureFonts(dpi);
    // Saving and restoring the device context undoes the background mode, font, pen and brush
    // changes made below.
    const int savedDc = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, statusFont_);
    const MainLayout& l = *state.layout;
    // The status line and the diagnostics strip are painted together because they share one
    // off-screen bitmap.
    if (touches(l.statusLine, update) || (state.diagnosticsShown && touches(l.diagnostics, update)))
        paintStatus(dc, dpi, state);
    if (touches(l.tabStrip, update))
        paintTabs(dc, dpi, state);
    if (touches(l.splitter, update)) {
        // A one-pixel line at the splitter's middle. For example, left 200 and width 6 give x 203.
        const int x = l.splitter.left + l.splitter.width() / 2;
        fill(dc, {x, l.splitter.top, x + 1, l.splitter.bottom}, kLine);
    }
    RestoreDC(dc, savedDc);
}

void FramePainter::paintStatus(HDC target, unsigned dpi, const FramePaintState& state) {
    const MainLayout& l = *state.layout;
    const auto s = [dpi](int v) { return scaleForDpi(v, dpi); };
    // Both lines in one off-screen pass so the text never flickers; straight onto the window
    // when no bitmap can be had.
    RECT area = toRect(l.statusLine);
    // When diagnostics are shown, the buffered area grows up to the top of their strip.
    if (state.diagnosticsShown)
        area.top = l.diagnostics.top;
    HDC dc = target;
    // If the memory context or bitmap cannot be made, drawing goes straight to the target context.
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap =
        memory ? CreateCompatibleBitmap(target, area.right - area.left, area.bottom - area.top)
               : nullptr;
    HGDIOBJ oldBitmap = nullptr;
    if (bitmap) {
        oldBitmap = SelectObject(memory, bitmap);
        // Offsetting the origin lets the same window coordinates draw into the bitmap.
        SetViewportOrgEx(memory, -area.left, -area.top, nullptr);
        SetBkMode(memory, TRANSPARENT);
        dc = memory;
    }

    if (state.diagnosticsShown) {
        const RECT d = toRect(l.diagnostics);
        fill(dc, d, kBackground);
        fill(dc, {d.left, d.top, d.right, d.top + 1}, kLine);
        SelectObject(dc, diagnosticsFont_);
        if (state.diagnostics)
            text(dc, *state.diagnostics, {d.left + s(12), d.top, d.right - s(12), d.bottom}, kDim,
                 kLineText);
    }
    const RECT st = toRect(l.statusLine);
    fill(dc, st, kBackground);
    fill(dc, {st.left, st.top, st.right, st.top + 1}, kLine);
    SelectObject(dc, statusFont_);
    if (state.status)
        text(dc, *state.status, {st.left + s(12), st.top, l.diagButton.left - s(8), st.bottom},
             kDim, kLineText);
    text(dc, L"诊断", toRect(l.diagButton), state.diagButtonHovered ? kText : kDim,
         kLineText | DT_RIGHT);

    if (bitmap) {
        // The origin is reset so that the copy reads from the bitmap's own corner.
        SetViewportOrgEx(memory, 0, 0, nullptr);
        BitBlt(target, area.left, area.top, area.right - area.left, area.bottom - area.top, memory,
               0, 0, SRCCOPY);
        // The old bitmap is selected back before the bitmap is deleted.
        SelectObject(memory, oldBitmap);
        DeleteObject(bitmap);
    }
    if (memory)
        DeleteDC(memory);
}

void FramePainter::paintTabs(HDC dc, unsigned dpi, const FramePaintState& state) {
    const MainLayout& l = *state.layout;
    const auto s = [dpi](int v) { return scaleForDpi(v, dpi); };
    fill(dc, toRect(l.tabStrip), kBackground);
    // One border pen serves every tab, while the fill colour is set per tab through the DC brush.
    HPEN border = CreatePen(PS_SOLID, 1, kLine);
    const HGDIOBJ oldPen = SelectObject(dc, border);
    SelectObject(dc, GetStockObject(DC_BRUSH));
    std::size_t titleIndex = 0;
    for (const StripTab& tab : state.strip->tabs) {
        // Id 0 is the composite tab: current when no real tab is, with no close box and no entry
        // in titles.
        const bool isVirtual = tab.id == 0;
        const bool current = isVirtual ? state.currentId <= 0 : state.currentId == tab.id;
        const bool hovered = state.hoveredTab == tab.id;
        const RECT r = toRect(tab.rect);
        SetDCBrushColor(dc, current ? kTabCurrent : hovered ? kTabHover : kTabNormal);
        RoundRect(dc, r.left, r.top, r.right, r.bottom, s(12), s(12));
        if (current) {
            // The underline runs from 4 scaled pixels inside the left edge to 4 inside the right
            // edge, and is 2 scaled pixels high.
            fill(dc,
                 {r.left + s(4), r.bottom - s(2), r.left + s(4) + (r.right - r.left) - s(8),
                  r.bottom},
                 kUnderline);
        }
        const COLORREF textColour = current ? kText : kDim;
        if (isVirtual) {
            text(dc, L"复合设备", {r.left + s(10), r.top, r.right - s(10), r.bottom}, textColour,
                 kLineText);
            continue;
        }
        // Titles are used in order by real tabs only; a missing title draws as empty text.
        const std::wstring title =
            titleIndex < state.titles.size() ? state.titles[titleIndex] : std::wstring();
        ++titleIndex;
        text(dc, title, {r.left + s(10), r.top, tab.closeBox.left - s(4), r.bottom}, textColour,
             kLineText);
        const COLORREF crossColour = (current || hovered) ? kText : kDim;
        // The close cross is two diagonals inset in its box. Its pen is deselected and deleted for
        // each tab.
        HPEN cross = CreatePen(PS_SOLID, s(2), crossColour);
        const HGDIOBJ before = SelectObject(dc, cross);
        const RECT c = toRect(tab.closeBox);
        const int inset = s(4);
        MoveToEx(dc, c.left + inset, c.top + inset, nullptr);
        LineTo(dc, c.right - inset, c.bottom - inset);
        MoveToEx(dc, c.right - inset, c.top + inset, nullptr);
        LineTo(dc, c.left + inset, c.bottom - inset);
        SelectObject(dc, before);
        DeleteObject(cross);
    }
    // The original pen is restored before the border pen is deleted.
    SelectObject(dc, oldPen);
    DeleteObject(border);
}

}  // namespace zivra
