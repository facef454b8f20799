// Runs on the user-interface thread only.
#include "ui/LeftPanelPainter.h"

#include "ui/Dpi.h"

namespace zivra {
namespace {

using C = LeftPanelColors;

// Every text is a single line, vertically centred, with ampersands drawn as they are; callers add
// the horizontal alignment and the ellipsis style.
constexpr UINT kLineText = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

// The alpha byte is dropped, so 0xFF2196F3 becomes RGB(0x21, 0x96, 0xF3).
COLORREF rgb(std::uint32_t argb) {
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

RECT toRect(const PixelRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

// One pen and one brush recoloured per shape (the DC pen and brush), so painting creates no
// GDI objects besides the tick's pen.
class Canvas {
  public:
    // With the stock DC pen and brush selected, each shape only sets their colours. The
    // transparent background mode stops text from filling a box over the card behind it.
    Canvas(HDC dc, unsigned dpi, GdiPanelText& text) : dc_(dc), dpi_(dpi), text_(text) {
        SelectObject(dc_, GetStockObject(DC_PEN));
        SelectObject(dc_, GetStockObject(DC_BRUSH));
        SetBkMode(dc_, TRANSPARENT);
    }

    // Design lengths pass through scaleForDpi with the DPI the panel was laid out at.
    int s(int v) const { return scaleForDpi(v, dpi_); }

    void roundRect(const PixelRect& r, int radius, std::uint32_t fill, std::uint32_t border) {
        SetDCBrushColor(dc_, rgb(fill));
        SetDCPenColor(dc_, rgb(border));
        // RoundRect takes the width and height of the corner ellipse, so the diameter is twice the
        // scaled radius.
        const int d = 2 * s(radius);
        RoundRect(dc_, r.left, r.top, r.right, r.bottom, d, d);
    }

    void rect(const PixelRect& r, std::uint32_t fill, std::uint32_t border) {
        SetDCBrushColor(dc_, rgb(fill));
        SetDCPenColor(dc_, rgb(border));
        Rectangle(dc_, r.left, r.top, r.right, r.bottom);
    }

    void ellipse(const PixelRect& r, std::uint32_t fill) {
        SetDCBrushColor(dc_, rgb(fill));
        // The pen has the fill colour, so no separate outline shows.
        SetDCPenColor(dc_, rgb(fill));
        Ellipse(dc_, r.left, r.top, r.right, r.bottom);
    }

    void text(const PixelRect& r, const std::wstring& s, PanelFont font, std::uint32_t colour,
              UINT flags) {
        // An empty string or rectangle skips both the font selection and the DrawTextW call.
        if (s.empty() || r.isEmpty())
            return;
        // The font handle belongs to GdiPanelText and is not deleted here. It stays selected until
        // RestoreDC in paint.
        SelectObject(dc_, text_.font(font));
        SetTextColor(dc_, rgb(colour));
        RECT box = toRect(r);
        DrawTextW(dc_, s.c_str(), static_cast<int>(s.size()), &box, kLineText | flags);
    }

    void tick(const PixelRect& r) {
        // This pen is the only GDI object created while painting. The previous pen is put back
        // before DeleteObject, because an object still selected into a DC must not be deleted.
        HPEN pen = CreatePen(PS_SOLID, s(2), RGB(255, 255, 255));
        const HGDIOBJ before = SelectObject(dc_, pen);
        // The three points make a check mark: from the upper left down to near the bottom, then up
        // to the top right, each inset by scaled pixels.
        const POINT points[3] = {{r.left + s(3), r.top + s(7)},
                                 {r.left + s(6), r.bottom - s(3)},
                                 {r.right - s(3), r.top + s(4)}};
        Polyline(dc_, points, 3);
        SelectObject(dc_, before);
        DeleteObject(pen);
    }

  private:
    HDC dc_;
    unsigned dpi_;
    GdiPanelText& text_;
};

// Vertical overlap with the visible band of content coordinates; shapes wholly above or below it
// are skipped.
bool visible(const PixelRect& r, int top, int bottom) {
    return r.bottom > top && r.top < bottom;
}

void paintContent(Canvas& c, const LeftPanelState& state, int top, int bottom) {
    const LeftPanelScene& scene = state.scene();
    // Cards are drawn first, so every later shape lies on top of them.
    for (const PixelRect& card : scene.cards) {
        if (visible(card, top, bottom))
            c.roundRect(card, 6, C::kCard, C::kBorder);
    }
    if (scene.coupling) {
        const PanelCouplingBox& box = *scene.coupling;
        c.roundRect(box.box, 4, C::kCouplingBox, C::kCouplingBox);
        // At most one of the two lines is highlighted, and the highlight sits inside the box just
        // drawn.
        if (state.hovered() == box.dcHit)
            c.roundRect(box.dcLine, 3, C::kCouplingHover, C::kCouplingHover);
        else if (state.hovered() == box.acHit)
            c.roundRect(box.acLine, 3, C::kCouplingHover, C::kCouplingHover);
    }
    for (const PanelText& t : scene.texts) {
        // Blinking texts are left out in the off phase, so flipping blinkOn and repainting makes
        // them flash.
        if (!visible(t.rect, top, bottom) || (t.blink && !state.blinkOn()))
            continue;
        c.text(t.rect, t.text, t.font, t.color,
               t.pathEllipsis ? DT_PATH_ELLIPSIS : DT_END_ELLIPSIS);
    }
    for (const PanelChip& chip : scene.chips) {
        if (!visible(chip.rect, top, bottom))
            continue;
        c.roundRect(chip.rect, 3, chip.color, chip.color);
        c.text(chip.rect, chip.text, PanelFont::small11, C::kWhite, DT_CENTER);
    }
    for (const PanelDot& dot : scene.dots) {
        if (visible(dot.rect, top, bottom))
            c.ellipse(dot.rect, dot.on ? C::kOnline : C::kGrey);
    }
    for (const PanelCheck& check : scene.checks) {
        if (!visible(check.rect, top, bottom))
            continue;
        if (check.checked) {
            c.rect(check.rect, C::kAccent, C::kAccent);
            c.tick(check.rect);
        } else {
            c.rect(check.rect, C::kCard, C::kBorder);
        }
    }
    for (const PanelChoice& choice : scene.choices) {
        if (!visible(choice.rect, top, bottom))
            continue;
        // A choice that is selected but disabled is drawn like an unselected one: card colours and
        // dim text.
        const bool selected = choice.selected && choice.enabled;
        c.roundRect(choice.rect, 3, selected ? C::kAccent : C::kCard,
                    selected ? C::kAccent : C::kBorder);
        c.text(choice.rect, choice.text, PanelFont::body13, selected ? C::kText : C::kDim,
               DT_CENTER);
    }
    for (const PanelButton& b : scene.buttons) {
        if (!visible(b.rect, top, bottom))
            continue;
        std::uint32_t fill = C::kButton;
        // A latched button always gets the pressed fill. The pressed and hover fills also need the
        // button enabled and its hit index equal to the state's.
        if (b.latched || (b.enabled && state.pressed() == b.hit))
            fill = C::kPressed;
        else if (b.enabled && state.hovered() == b.hit)
            fill = C::kHover;
        c.roundRect(b.rect, 4, fill, C::kBorder);
        c.text(b.rect, b.text, b.step ? PanelFont::title14 : PanelFont::body13,
               b.enabled ? C::kText : C::kDim, DT_CENTER);
    }
}

}  // namespace

void LeftPanelPainter::paint(HDC target, int width, int height, const LeftPanelState& state,
                             GdiPanelText& text) {
    // A zero or negative size paints nothing and creates no DC or bitmap.
    if (width <= 0 || height <= 0)
        return;
    HDC memory = CreateCompatibleDC(target);
    HBITMAP bitmap = memory ? CreateCompatibleBitmap(target, width, height) : nullptr;
    // Straight onto the window when no off-screen bitmap can be had.
    HDC dc = bitmap ? memory : target;
    HGDIOBJ oldBitmap = bitmap ? SelectObject(memory, bitmap) : nullptr;
    // SaveDC and RestoreDC undo the font, pen, brush, colours and modes set while painting. This
    // leaves the target as it was, or the memory DC ready to delete.
    const int saved = SaveDC(dc);

    Canvas canvas(dc, state.dpi(), text);
    const RECT client{0, 0, width, height};
    SetDCBrushColor(dc, rgb(C::kBackground));
    // The background is filled in client coordinates, before the viewport shift.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));

    const int offset = state.scrollOffset();
    // Moving the viewport origin up by the offset lets content-coordinate rectangles land at their
    // scrolled place. The visible content band [offset, offset + height) is passed on for culling.
    SetViewportOrgEx(dc, 0, -offset, nullptr);
    paintContent(canvas, state, offset, offset + height);
    // The origin is reset so the scrollbar, which is in client coordinates, does not scroll with
    // the content.
    SetViewportOrgEx(dc, 0, 0, nullptr);

    if (const auto bar = state.scrollbar()) {
        canvas.roundRect(bar->track, 2, C::kCard, C::kCard);
        canvas.roundRect(bar->thumb, 2, C::kDim, C::kDim);
    }

    RestoreDC(dc, saved);
    if (bitmap) {
        BitBlt(target, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        // The bitmap is deselected before DeleteObject, since a bitmap still selected into a DC
        // cannot be deleted.
        SelectObject(memory, oldBitmap);
        DeleteObject(bitmap);
    }
    if (memory)
        DeleteDC(memory);
}

}  // namespace zivra
