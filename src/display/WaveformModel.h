#pragma once
// Runs on the user-interface thread only, except markDirty (any thread).
//
// The portable half of the waveform view: its sources and settings, the paint (snapshots, frame,
// scene, then the reports of the paint), the mouse rules with their drags, and the cursor shape
// under the pointer. WaveformView is the window around it.

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "display/ViewSource.h"
#include "display/WaveformCallbacks.h"
#include "display/WaveformFrame.h"
#include "display/WaveformScene.h"
#include "display/WaveformState.h"
#include "engine/DisplayChannel.h"

namespace zivra {

enum class CursorShape : std::uint8_t { standard, sizeWE, sizeNS, sizeAll };

// A finished drag that reports to the owner.
struct WaveformCommit {
    enum class Kind : std::uint8_t { triggerPosition, triggerLevel, limit, zero, xyOrigin };
    Kind kind = Kind::triggerPosition;
    std::int32_t sourceId = 0;
    std::int32_t channel = 0;
    bool upper = false;
    std::int32_t value = 0;   // position, level, limit, zero or origin X
    std::int32_t valueY = 0;  // origin Y
};

class WaveformModel {
  public:
    WaveformModel() = default;
    WaveformModel(const WaveformModel&) = delete;
    WaveformModel& operator=(const WaveformModel&) = delete;

    // Setters: true when the view must repaint (they also set dirty). Those that say so ignore
    // a value equal to the current one.
    bool setSources(const std::vector<ViewSource>& sources,
                    const std::vector<DisplayChannel>& displayList);  // ignores equal lists
    bool setCurrentSource(std::int32_t id);                           // if changed
    bool setCursorMode(std::int32_t mode);                            // if changed
    bool setCursorChannel(std::int32_t index);                        // if changed
    bool setTriggerChannel(std::int32_t index);                       // if changed
    bool setTriggerLevel(std::int32_t millivolts);
    bool setTriggerPosition(std::int32_t position);
    bool setLevelLimits(const std::vector<LevelLimitChannel>& limits);
    void setCallbacks(WaveformCallbacks callbacks) { callbacks_ = std::move(callbacks); }

    // Any thread: a repaint is wanted. takeDirty reads and clears it (the 33 ms timer).
    void markDirty() { dirty_.store(true, std::memory_order_relaxed); }
    bool takeDirty() { return dirty_.exchange(false, std::memory_order_relaxed); }
    bool dirty() const { return dirty_.load(std::memory_order_relaxed); }

    // One paint: snapshots of every source, the frame and the scene for a client area of client
    // DIP at nowMs (for blinking). The painter draws the returned list; then afterPaint.
    const DrawList& paint(const RectF& client, std::uint64_t nowMs, TextMeasurer& measurer);
    // The reports of the paint: level hits, the blink keep-alive and the cursor cards.
    void afterPaint();

    // Mouse, in DIP. mouseDown: true when a drag started (capture the mouse and repaint).
    bool mouseDown(PointF p);
    // True when a drag runs and the view must repaint.
    bool mouseMove(PointF p);
    // Ends the drag; what it reports, if anything, is delivered by report (after the capture
    // is released). mouseUp does both.
    std::optional<WaveformCommit> endDrag();
    void report(const WaveformCommit& commit);
    void mouseUp(PointF p);
    // Capture lost, window destroyed: drags end without a report.
    void cancelDrags();
    CursorShape cursorShapeAt(PointF p) const;

    const WaveformState& state() const { return state_; }
    const WaveformFrame& frame() const { return frame_; }
    const WaveformScene& scene() const { return scene_; }
    const std::vector<ViewSource>& sources() const { return sources_; }
    const std::vector<DisplayChannel>& displayList() const { return displayList_; }
    const std::vector<LevelLimitChannel>& lastReportedHits() const { return lastHits_; }

  private:
    // What the pointer is over, in the order the mouse rules try them.
    struct Hit {
        enum class Kind : std::uint8_t {
            none,
            triggerPosition,
            triggerLevel,
            zeroTab,
            xyHandle,
            upperLimit,
            lowerLimit,
            cursorA,
            cursorB
        };
        Kind kind = Kind::none;
        std::int32_t drawn = -1;  // drawn index for tabs, handles and limits
    };
    Hit hitAt(PointF p) const;
    void takeSnapshots();
    void followDrag(PointF p);

    WaveformState state_;
    std::vector<ViewSource> sources_;
    std::vector<std::int32_t> ids_;
    std::vector<DisplayChannel> displayList_;
    std::vector<SourceSnapshot> snapshots_;
    WaveformFrame frame_;
    WaveformScene scene_;
    std::vector<LevelLimitChannel> lastHits_;
    std::vector<LevelLimitChannel> hitList_;
    WaveformCallbacks callbacks_;
    std::atomic<bool> dirty_{true};
};

}  // namespace zivra
