// Runs on the user-interface thread only.
#include "ui/GdiPanelText.h"

#include "ui/Dpi.h"

namespace zivra {
namespace {

HFONT makeFont(const wchar_t* face, int dip, unsigned dpi) {
    return CreateFontW(-scaleForDpi(dip, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

GdiPanelText::~GdiPanelText() {
    release();
    if (measureDc_)
        DeleteDC(measureDc_);
}

void GdiPanelText::release() {
    for (HFONT& f : fonts_) {
        if (f)
            DeleteObject(f);
        f = nullptr;
    }
}

bool GdiPanelText::ensure(unsigned dpi) {
    // A DPI of 0 falls back to 96, the DPI the font sizes are given in.
    if (dpi == 0)
        dpi = 96;
    if (fonts_[0] && dpi_ == dpi)
        return false;
    // A stock font goes into the measuring DC first, so none of the fonts about to be deleted is
    // still selected there.
    if (measureDc_)
        SelectObject(measureDc_, GetStockObject(DEFAULT_GUI_FONT));
    release();
    // font() indexes this array with the PanelFont value, so each slot must hold the face and size
    // of that PanelFont.
    fonts_[0] = makeFont(L"Microsoft YaHei UI", 13, dpi);
    fonts_[1] = makeFont(L"Microsoft YaHei UI", 11, dpi);
    fonts_[2] = makeFont(L"Microsoft YaHei UI", 14, dpi);
    fonts_[3] = makeFont(L"Consolas", 14, dpi);
    dpi_ = dpi;
    return true;
}

int GdiPanelText::textWidth(PanelFont which, std::wstring_view text) {
    if (text.empty())
        return 0;
    // The measuring DC is made on first use, compatible with the screen, and lives until the
    // destructor.
    if (!measureDc_)
        measureDc_ = CreateCompatibleDC(nullptr);
    const HFONT f = font(which);
    // Without a DC or font the width is 0, as for empty text or a failed measurement.
    if (!measureDc_ || !f)
        return 0;
    SelectObject(measureDc_, f);
    SIZE size{};
    if (!GetTextExtentPoint32W(measureDc_, text.data(), static_cast<int>(text.size()), &size))
        return 0;
    return size.cx;
}

}  // namespace zivra
