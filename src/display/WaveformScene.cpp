// Runs on the user-interface thread only.
#include "display/WaveformScene.h"

#include <algorithm>

#include "engine/Cursors.h"
#include "engine/Scales.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

constexpr float kTabWidth = 36.0f;
constexpr float kTabBody = 30.0f;
constexpr float kTabHeight = 28.0f;
constexpr float kHandle = 14.0f;
constexpr float kTickLength = 6.0f;

}  // namespace

// Built once, on first use, as a function-local static and shared by every scene; the header's
// kTabFormat, kLegendFormat, kLimitFormat and kXyNameFormat select entries by position, so the
// order here must match those constants.
const std::array<TextStyle, 4>& WaveformScene::textFormats() {
    static const std::array<TextStyle, 4> formats = {
        TextStyle{L"Segoe UI", 12.0f, TextAlign::centre, ParagraphAlign::centre},
        TextStyle{L"Consolas", 14.0f},
        TextStyle{L"Consolas", 10.0f},
        TextStyle{L"Segoe UI", 12.0f, TextAlign::leading, ParagraphAlign::centre},
    };
    return formats;
}

void WaveformScene::build(const WaveformFrame& frame, const WaveformState& state,
                          const RectF& client, std::uint64_t nowMs, TextMeasurer& measurer) {
    // Each build starts from an empty draw list and hit map, so no line, label or hit box from the
    // previous paint survives into this one.
    list_.clear();
    // The per-channel records keep their capacity from paint to paint.
    std::vector<ChannelHit> channels = std::move(hits_.channels);
    channels.clear();
    // Resetting to a default map clears the plot, trigger and cursor fields; the channel vector
    // was moved out first and goes back on the next line, so its buffer is kept.
    hits_ = WaveformHitMap{};
    hits_.channels = std::move(channels);

    list_.fillRect(client, kBackground);
    const PlotGeometry p = PlotGeometry::forClient(client, frame.hasLegend());
    // When PlotGeometry finds the client unusable, only the background is drawn and hits_ keeps
    // its default plot with no channels or markers, so nothing can be grabbed.
    if (!p.valid())
        return;
    hits_.plot = p;

    list_.fillRect(p.rect(), kPlot);
    // Grid and axes are drawn with antialiasing off, and it is switched back on before traces,
    // limits, markers and text.
    list_.setAliased(true);
    drawGrid(p);
    drawAxes(p);
    list_.setAliased(false);

    // One hit record per drawn channel at the same index, so drawLimits and the mouse code find
    // channel j's record at hits_.channels[j].
    hits_.channels.resize(frame.drawnChannels.size());
    for (std::size_t j = 0; j < frame.drawnChannels.size(); ++j)
        drawChannel(p, frame.drawnChannels[j], hits_.channels[j]);
    // Limits must follow the channel loop: they read the limitMv that drawChannel stored in each
    // hit record and are drawn over the traces. Trigger, cursors and legend come last, so they sit
    // on top.
    drawLimits(p, frame, nowMs);
    if (frame.trigger.present)
        drawTrigger(p, frame.trigger);
    if (frame.cursorOn)
        drawCursors(p, state);
    if (frame.hasLegend())
        drawLegend(frame, client, measurer);
}

// The plot is 12 divisions across and 8 down, with minor border ticks at fifths. On a 600-wide
// plot, grid lines fall every 50 and ticks every 10; every fifth tick is skipped because a grid
// line already lies there.
void WaveformScene::drawGrid(const PlotGeometry& p) {
    const float w = p.width();
    const float h = p.height();
    for (int i = 1; i < 12; ++i) {
        const float x = p.left() + static_cast<float>(i) * w / 12.0f;
        list_.line({x, p.top()}, {x, p.bottom()}, kGrid, 1.0f);
    }
    for (int i = 1; i < 8; ++i) {
        const float y = p.top() + static_cast<float>(i) * h / 8.0f;
        list_.line({p.left(), y}, {p.right(), y}, kGrid, 1.0f);
    }
    list_.strokeRect(p.rect(), kBorder, 1.0f);
    for (int i = 1; i < 60; ++i) {
        if (i % 5 == 0)
            continue;
        const float x = p.left() + static_cast<float>(i) * w / 60.0f;
        list_.line({x, p.top()}, {x, p.top() + kTickLength}, kGrid, 1.0f);
        list_.line({x, p.bottom()}, {x, p.bottom() - kTickLength}, kGrid, 1.0f);
    }
    for (int i = 1; i < 40; ++i) {
        if (i % 5 == 0)
            continue;
        const float y = p.top() + static_cast<float>(i) * h / 40.0f;
        list_.line({p.left(), y}, {p.left() + kTickLength, y}, kGrid, 1.0f);
        list_.line({p.right(), y}, {p.right() - kTickLength, y}, kGrid, 1.0f);
    }
}

void WaveformScene::drawAxes(const PlotGeometry& p) {
    const float w = p.width();
    const float h = p.height();
    const float midX = p.left() + w / 2.0f;
    const float midY = p.top() + h / 2.0f;
    list_.line({p.left(), midY}, {p.right(), midY}, kAxes, 1.0f);
    list_.line({midX, p.top()}, {midX, p.bottom()}, kAxes, 1.0f);
    // Thin ticks first, then every fifth thick one, so that each kind is one run of lines.
    for (const bool major : {false, true}) {
        const float half = major ? 5.0f : 3.0f;
        const float width = major ? 2.0f : 1.0f;
        for (int i = 1; i < 60; ++i) {
            // Only multiples of five pass on the major pass and only the others on the minor pass,
            // so each tick is drawn exactly once.
            if ((i % 5 == 0) != major)
                continue;
            const float x = p.left() + static_cast<float>(i) * w / 60.0f;
            list_.line({x, midY - half}, {x, midY + half}, kAxes, width);
        }
        for (int i = 1; i < 40; ++i) {
            if ((i % 5 == 0) != major)
                continue;
            const float y = p.top() + static_cast<float>(i) * h / 40.0f;
            list_.line({midX - half, y}, {midX + half, y}, kAxes, width);
        }
    }
}

void WaveformScene::drawChannel(const PlotGeometry& p, const ChannelModel& c, ChannelHit& hit) {
    hit.zeroPos = c.zeroPos;
    hit.limitMv = WaveformFrame::limitRangeMv(c);
    if (!c.samplesY.empty()) {
        // The origin is in screen units scaled to the plot; a negative origin, meaning unset,
        // falls back to 300 across and 200 down.
        const float ox =
            p.left() + static_cast<float>(c.xyOriginX < 0 ? 300 : c.xyOriginX) * p.hScale();
        const float oy =
            p.top() + static_cast<float>(c.xyOriginY < 0 ? 200 : c.xyOriginY) * p.vScale();
        // Only as many points as both vectors hold are paired, so a shorter X or Y vector is never
        // read past its end.
        const std::size_t n = std::min(c.samples.size(), c.samplesY.size());
        list_.beginSquares(c.color, 2.0f);
        for (std::size_t i = 0; i < n; ++i) {
            // X grows right from the origin and Y grows upward, hence the subtraction. For
            // example, sample (10, 20) at a scale of 1.5 lands at (ox + 15, oy - 30). Points
            // outside the plot are dropped, not clamped.
            const PointF pt{ox + static_cast<float>(c.samples[i]) * p.hScale(),
                            oy - static_cast<float>(c.samplesY[i]) * p.vScale()};
            if (p.rect().contains(pt))
                list_.addPoint(pt);
        }
        const PointF o{ox, oy};
        // The disc keeps the channel's RGB but takes alpha 0x40, giving a translucent fill under
        // the solid ring and centre dot.
        list_.fillCircle(o, kHandle, (c.color & 0x00FFFFFFu) | 0x40000000u);
        list_.strokeCircle(o, kHandle, c.color, 2.0f);
        list_.fillCircle(o, 3.0f, c.color);
        // The name is drawn only when more than 20 units remain right of the origin, so its text
        // box has a positive width.
        if (p.right() > ox + 20.0f)
            list_.text({ox + 20.0f, oy - kHandle, p.right(), oy + kHandle}, c.name, kXyNameFormat,
                       c.color);
        hit.kind = ChannelHit::Kind::xyHandle;
        hit.box = {ox - kHandle, oy - kHandle, ox + kHandle, oy + kHandle};
        // XY channels get no zero tab, and drawLimits skips them, so their upper and lower limit
        // records stay off.
        return;
    }

    const float y0 = p.yOfUnits(c.zeroPos);
    const std::size_t n = c.samples.size();
    if (n >= 2) {
        list_.beginPolyline(c.color, 1.8f, true);
        // With n samples the step spreads them edge to edge: the first sits at the left, the last
        // at the right. For example, 601 samples on a 600-wide plot give a step of 1.
        const double step = static_cast<double>(p.width()) / static_cast<double>(n - 1);
        for (std::size_t i = 0; i < n; ++i) {
            const float x = p.clampX(static_cast<float>(p.left() + static_cast<double>(i) * step));
            // Samples are offsets from zeroPos in screen units. Both coordinates are clamped, so
            // an off-scale sample is drawn flat along the plot edge instead of leaving it.
            const float y = p.clampY(p.yOfUnits(static_cast<double>(c.zeroPos) + c.samples[i]));
            list_.addPoint({x, y});
        }
    }
    // The tab is centred on the zero line but clamped so it stays wholly inside the plot; a zero
    // line at the very top gives t equal to the plot top.
    const float t = clampF(y0 - kTabHeight / 2.0f, p.top(), p.bottom() - kTabHeight);
    list_.fillShape(DrawShape::zeroTab, {p.left(), t}, c.color);
    list_.text({p.left(), t, p.left() + kTabBody, t + kTabHeight}, c.name, kTabFormat, kWhite);
    hit.kind = ChannelHit::Kind::zeroTab;
    // The hit box spans the full tab width (36), wider than the 30-unit body the label is centred
    // in.
    hit.box = {p.left(), t, p.left() + kTabWidth, t + kTabHeight};
}

void WaveformScene::drawLimits(const PlotGeometry& p, const WaveformFrame& frame,
                               std::uint64_t nowMs) {
    const bool blink = blinkOn(nowMs);
    // drawnLimits is indexed by the same j as drawnChannels, so it needs an entry for every drawn
    // channel.
    for (std::size_t j = 0; j < frame.drawnChannels.size(); ++j) {
        const ChannelModel& c = frame.drawnChannels[j];
        if (!c.samplesY.empty())
            continue;
        const LevelLimitChannel& l = frame.drawnLimits[j];
        ChannelHit& hit = hits_.channels[j];
        // A limit in mV becomes raw units at the channel's limit range, is shifted by zeroPos, and
        // is then clamped to the plot, so a limit beyond the scale sits on the edge.
        const auto yOf = [&](std::int32_t mv) {
            const double raw = millivoltsToRaw(mv, hit.limitMv);
            return p.clampY(p.yOfUnits(raw + c.zeroPos));
        };
        if (l.upperOn) {
            // The stored y is what the hit map offers for grabbing this limit line.
            hit.upper = {true, yOf(l.upper)};
            drawLimit(p, hit.upper.y, true, l.upper, l.upperHit, blink, c.color);
        }
        if (l.lowerOn) {
            hit.lower = {true, yOf(l.lower)};
            drawLimit(p, hit.lower.y, false, l.lower, l.lowerHit, blink, c.color);
        }
    }
}

void WaveformScene::drawLimit(const PlotGeometry& p, float y, bool upper, std::int32_t mv, bool hit,
                              bool blink, std::uint32_t color) {
    // A crossed limit turns kHit-coloured and pulses with the blink phase: the band between 0.40
    // and 0.12 opacity, the line between 1.0 and 0.35.
    if (hit) {
        // The band hangs above the line; at the top edge it stays inside the plot.
        list_.fillRect({p.left(), std::max(y - 10.0f, p.top()), p.right(), y}, kHit,
                       blink ? 0.40f : 0.12f);
        list_.line({p.left(), y}, {p.right(), y}, kHit, 2.0f, blink ? 1.0f : 0.35f);
    } else {
        list_.line({p.left(), y}, {p.right(), y}, color, 1.5f, 0.85f);
    }
    // The label is the upper or lower word followed by the integer millivolt value, built into the
    // reused member string.
    label_ = upper ? L"上限 " : L"下限 ";
    label_ += formatMillivoltsInt(mv);
    list_.text({p.left() + 40.0f, y - 7.0f, p.left() + 160.0f, y + 7.0f}, label_, kLimitFormat,
               hit ? kHit : color, hit ? (blink ? 1.0f : 0.35f) : 0.85f);
}

void WaveformScene::drawTrigger(const PlotGeometry& p, const TriggerMarker& t) {
    // A non-positive mV per division falls back to 1000, so the level calculation below never
    // divides by zero.
    const std::int32_t mv = t.mvPerDiv < 1 ? 1000 : t.mvPerDiv;
    // Position 0..600 maps linearly across the plot width; 300 lands in the middle.
    const float x = p.left() + static_cast<float>(t.position) * p.width() / 600.0f;
    const float zeroY = p.yOfUnits(t.zeroPos);
    // The level in mV becomes divisions (level / mv), and each division is kUnitsPerDiv units of
    // vScale. The result is measured upward from the zero line: 500 mV at 1000 mV/div sits half a
    // division above zeroY.
    const auto y =
        static_cast<float>(zeroY - static_cast<double>(t.level) / mv * (p.vScale() * kUnitsPerDiv));
    list_.fillShape(DrawShape::triangleDown, {x, p.top()}, kAxes);
    list_.fillShape(DrawShape::triangleLeft, {p.right(), y}, kAxes);
    // The hit map keeps both marker positions, together with the zero position and the scale they
    // were computed from.
    hits_.trigger = true;
    hits_.triggerX = x;
    hits_.triggerY = y;
    hits_.triggerZeroPos = t.zeroPos;
    hits_.triggerMvPerDiv = mv;
}

void WaveformScene::drawCursors(const PlotGeometry& p, const WaveformState& s) {
    const auto xOf = [&](std::int32_t time) {
        // Times are parts of 10000 of the plot width, clamped to 0..1: 5000 lands mid-plot, and
        // anything past 10000 stays on the right edge.
        const float f = std::clamp(static_cast<float>(time) / 10000.0f, 0.0f, 1.0f);
        return p.left() + f * p.width();
    };
    const auto yOf = [&](std::int32_t level) { return p.clampY(p.yOfUnits(level)); };
    // Both X and Y positions are recorded whatever the mode, along with the mode that decides
    // which of them is drawn.
    hits_.cursors = true;
    hits_.cursorMode = s.cursorMode;
    hits_.cursorAX = xOf(s.cursorATime);
    hits_.cursorBX = xOf(s.cursorBTime);
    hits_.cursorAY = yOf(s.cursorALevel);
    hits_.cursorBY = yOf(s.cursorBLevel);
    const struct {
        const wchar_t* letter;
        std::uint32_t color;
        float x, y;
    } cursors[] = {{L"A", kCursorA, hits_.cursorAX, hits_.cursorAY},
                   {L"B", kCursorB, hits_.cursorBX, hits_.cursorBY}};
    for (const auto& c : cursors) {
        // Voltage mode draws horizontal lines with the letter near the left edge; any other mode
        // draws vertical lines with the letter at the top.
        if (s.cursorMode == kCursorVoltage) {
            list_.line({p.left(), c.y}, {p.right(), c.y}, c.color, 1.0f, 1.0f, true);
            list_.text({p.left() + 28.0f, c.y - 7.0f, p.left() + 52.0f, c.y + 7.0f}, c.letter,
                       kTabFormat, c.color);
        } else {
            list_.line({c.x, p.top()}, {c.x, p.bottom()}, c.color, 1.0f);
            list_.text({c.x - 12.0f, p.top() + 2.0f, c.x + 12.0f, p.top() + 16.0f}, c.letter,
                       kTabFormat, c.color);
        }
    }
}

void WaveformScene::drawLegend(const WaveformFrame& frame, const RectF& client,
                               TextMeasurer& measurer) {
    const TextExtent ext =
        measurer.measure(kLegendFormat, frame.legendText, kLegendMaxWidth, kLegendHeight);
    // A legend colour of zero means no swatch; any other colour reserves 16 units for one.
    const bool square = frame.legendColor != 0;
    const float boxLeft = client.left + 8.0f;
    const float boxTop = client.top + 8.0f;
    // Width is 12 padding, plus an optional 16 for the swatch, plus the text, plus 12 padding. For
    // example, 100-wide text with a swatch gives 140.
    const float boxWidth = 12.0f + (square ? 16.0f : 0.0f) + ext.width + 12.0f;
    list_.fillRoundRect({boxLeft, boxTop, boxLeft + boxWidth, boxTop + kLegendHeight}, 14.0f,
                        kLegendBackground);
    const float mid = boxTop + kLegendHeight / 2.0f;
    if (square)
        list_.fillRoundRect({client.left + 20.0f, mid - 4.0f, client.left + 28.0f, mid + 4.0f},
                            1.5f, frame.legendColor);
    const float textX = client.left + 20.0f + (square ? 16.0f : 0.0f);
    // The text is centred vertically in the box using its measured height.
    const float textY = mid - ext.height / 2.0f;
    list_.measuredText({textX, textY}, kLegendMaxWidth, kLegendHeight, frame.legendText,
                       kLegendFormat, kLegendText);
}

}  // namespace zivra
