// Runs on the user-interface thread only.
#include "ui/GdiPanelPainter.h"

#include "ui/Dpi.h"

namespace zivra {
namespace {

// The top byte is ignored; for example 0xFF336699 becomes RGB(0x33, 0x66, 0x99).
COLORREF toColorRef(std::uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

HFONT makeFont(const wchar_t* face, int pixels, unsigned dpi) {
    // A negative height asks GDI for the character height rather than the cell height, scaled from
    // 96-DPI pixels to dpi.
    return CreateFontW(-scaleForDpi(pixels, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face);
}

void drawBox(HDC dc, const PanelItem& item) {
    const PixelRect& r = item.rect;
    if (r.isEmpty())
        return;
    SetDCBrushColor(dc, toColorRef(item.color));
    SelectObject(dc, GetStockObject(DC_BRUSH));
    if (item.border != 0) {
        SetDCPenColor(dc, toColorRef(item.border));
        SelectObject(dc, GetStockObject(DC_PEN));
        // RoundRect takes the width and height of the corner ellipse, so the radius is doubled: a
        // radius of 4 gives an 8 by 8 ellipse.
        RoundRect(dc, r.left, r.top, r.right, r.bottom, 2 * item.radius, 2 * item.radius);
    } else {
        // Without a pen GDI leaves the last column and row out; draw one further to cover them.
        SelectObject(dc, GetStockObject(NULL_PEN));
        RoundRect(dc, r.left, r.top, r.right + 1, r.bottom + 1, 2 * item.radius, 2 * item.radius);
    }
}

}  // namespace

GdiPanelPainter::~GdiPanelPainter() {
    releaseFonts();
}

void GdiPanelPainter::releaseFonts() {
    for (HFONT& font : fonts_) {
        if (font)
            DeleteObject(font);
        // Handles go back to null, so the destructor or the next ensureFonts does not delete them
        // again.
        font = nullptr;
    }
    // A DPI of 0 together with null handles makes the next ensureFonts build the whole set.
    fontDpi_ = 0;
}

void GdiPanelPainter::ensureFonts(unsigned dpi) {
    // Only the first slot is checked, as the sign that the set was made for fontDpi_.
    if (fonts_[0] && fontDpi_ == dpi)
        return;
    releaseFonts();
    fonts_[static_cast<std::size_t>(PanelFont::body13)] = makeFont(L"Microsoft YaHei UI", 13, dpi);
    fonts_[static_cast<std::size_t>(PanelFont::small11)] = makeFont(L"Microsoft YaHei UI", 11, dpi);
    fonts_[static_cast<std::size_t>(PanelFont::title14)] = makeFont(L"Microsoft YaHei UI", 14, dpi);
    fonts_[static_cast<std::size_t>(PanelFont::mono14)] = makeFont(L"Consolas", 14, dpi);
    fontDpi_ = dpi;
}

void GdiPanelPainter::paint(HDC dc, int width, int height, unsigned dpi, const PanelScene& scene) {
    if (width <= 0 || height <= 0)
        return;
    // A DPI of 0 falls back to 96, the DPI the font sizes are given in.
    ensureFonts(dpi ? dpi : 96);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
    if (!bitmap) {
        // Out of memory for the buffer: paint straight onto the window rather than not at all.
        if (memory)
            DeleteDC(memory);
        // SaveDC and RestoreDC undo the brush, font, text colour and background mode that draw
        // leaves on the window's own DC.
        const int saved = SaveDC(dc);
        const RECT all{0, 0, width, height};
        SetDCBrushColor(dc, toColorRef(scene.background));
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        draw(dc, scene);
        RestoreDC(dc, saved);
        return;
    }
    // The old bitmap is selected back before the buffer is deleted, because GDI does not delete a
    // bitmap still selected into a DC.
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    const RECT all{0, 0, width, height};
    SetDCBrushColor(memory, toColorRef(scene.background));
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    draw(memory, scene);
    // The single copy of the finished buffer is the only drawing that reaches the window.
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void GdiPanelPainter::draw(HDC dc, const PanelScene& scene) {
    SetBkMode(dc, TRANSPARENT);
    for (const PanelItem& item : scene.items) {
        if (item.kind == PanelItem::Kind::box) {
            drawBox(dc, item);
            continue;
        }
        if (item.rect.isEmpty() || item.text.empty())
            continue;
        // item.font indexes fonts_ directly, so the fonts must exist; paint makes them before
        // calling draw.
        SelectObject(dc, fonts_[static_cast<std::size_t>(item.font)]);
        SetTextColor(dc, toColorRef(item.color));
        // DT_VCENTER takes effect only with DT_SINGLELINE; DT_NOPREFIX shows '&' as itself;
        // DT_END_ELLIPSIS cuts text that does not fit to "...".
        UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;
        flags |= item.align == PanelAlign::centre  ? DT_CENTER
                 : item.align == PanelAlign::right ? DT_RIGHT
                                                   : DT_LEFT;
        RECT r{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r, flags);
    }
}

}  // namespace zivra
