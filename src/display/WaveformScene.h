#pragma once
// Runs on the user-interface thread only.
//
// Places one frame of the waveform view on screen: the draw list of the paint (background,
// plot, grid, axes, traces, zero tabs, XY clouds, limit lines, trigger markers, cursors,
// legend) and the hit map the mouse is tested against until the next paint.

#include <array>
#include <cstdint>
#include <vector>

#include "display/DrawList.h"
#include "display/PlotGeometry.h"
#include "display/TextStyle.h"
#include "display/TextMeasurer.h"
#include "display/WaveformFrame.h"
#include "display/WaveformState.h"

namespace zivra {

struct LimitLine {
    bool on = false;
    float y = 0.0f;
};

// Where one drawn channel can be grabbed.
struct ChannelHit {
    enum class Kind : std::uint8_t { none, zeroTab, xyHandle };
    Kind kind = Kind::none;
    RectF box;  // zero tab: plot left .. +36 over the tab; XY: origin +- 14
    std::int32_t zeroPos = 200;
    std::int32_t limitMv = 1000;  // range the limits are placed at
    LimitLine upper;
    LimitLine lower;
};

struct WaveformHitMap {
    PlotGeometry plot;
    std::vector<ChannelHit> channels;  // by drawn index
    bool trigger = false;
    float triggerX = 0.0f;  // position marker
    float triggerY = 0.0f;  // level marker
    std::int32_t triggerZeroPos = 200;
    std::int32_t triggerMvPerDiv = 1000;
    bool cursors = false;
    std::int32_t cursorMode = 0;
    float cursorAX = 0.0f;
    float cursorBX = 0.0f;
    float cursorAY = 0.0f;
    float cursorBY = 0.0f;
};

class WaveformScene {
  public:
    static constexpr std::uint8_t kTabFormat = 0;     // "Segoe UI" 12, centred both ways
    static constexpr std::uint8_t kLegendFormat = 1;  // "Consolas" 14
    static constexpr std::uint8_t kLimitFormat = 2;   // "Consolas" 10
    static constexpr std::uint8_t kXyNameFormat = 3;  // "Segoe UI" 12, leading, centred
    static const std::array<TextStyle, 4>& textFormats();

    static constexpr std::uint32_t kBackground = 0xFF161A1F;
    static constexpr std::uint32_t kPlot = 0xFF0A0D10;
    static constexpr std::uint32_t kGrid = 0xFF232A31;
    static constexpr std::uint32_t kBorder = 0xFF39424C;
    static constexpr std::uint32_t kAxes = 0xFFFF8C1A;
    static constexpr std::uint32_t kWhite = 0xFFFFFFFF;
    static constexpr std::uint32_t kLegendBackground = 0xFF21272E;
    static constexpr std::uint32_t kLegendText = 0xFFC8CDD2;
    static constexpr std::uint32_t kCursorA = 0xFF2196F3;
    static constexpr std::uint32_t kCursorB = 0xFFE8B33A;
    static constexpr std::uint32_t kHit = 0xFFE5484D;

    // The legend's text layout box.
    static constexpr float kLegendMaxWidth = 2048.0f;
    static constexpr float kLegendHeight = 28.0f;

    // Whether hit lines show their bright phase at nowMs (milliseconds since system start).
    static bool blinkOn(std::uint64_t nowMs) { return (nowMs / 250) % 2 == 0; }

    void build(const WaveformFrame& frame, const WaveformState& state, const RectF& client,
               std::uint64_t nowMs, TextMeasurer& measurer);

    const DrawList& drawList() const { return list_; }
    const WaveformHitMap& hits() const { return hits_; }

  private:
    void drawGrid(const PlotGeometry& p);
    void drawAxes(const PlotGeometry& p);
    void drawChannel(const PlotGeometry& p, const ChannelModel& c, ChannelHit& hit);
    void drawLimits(const PlotGeometry& p, const WaveformFrame& frame, std::uint64_t nowMs);
    void drawLimit(const PlotGeometry& p, float y, bool upper, std::int32_t mv, bool hit,
                   bool blink, std::uint32_t color);
    void drawTrigger(const PlotGeometry& p, const TriggerMarker& t);
    void drawCursors(const PlotGeometry& p, const WaveformState& state);
    void drawLegend(const WaveformFrame& frame, const RectF& client, TextMeasurer& measurer);

    DrawList list_;
    WaveformHitMap hits_;
    std::wstring label_;
};

}  // namespace zivra
