// Runs on the user-interface thread only, except markDirty (any thread).
#include "display/WaveformModel.h"

#include <cmath>
#include <limits>

namespace zivra {
namespace {

// How near the pointer must come to what it grabs, in DIP.
constexpr float kMarkerReach = 15.0f;
// kLineReach applies to limit lines, cursor lines and the vertical margin of the time-cursor band.
// kMarkerReach applies to the trigger markers.
constexpr float kLineReach = 6.0f;

template <typename T>
bool validIndex(std::int32_t i, const std::vector<T>& v) {
    // The sign is checked before the cast, so -1 is rejected rather than wrapping to a large size.
    return i >= 0 && static_cast<std::size_t>(i) < v.size();
}

}  // namespace

// Both lists are compared by value. When they are equal, nothing changes and dirty is not set.
// ids_ is rebuilt to match sources_ position by position, because the frame finds the current
// source by id at the same position.
bool WaveformModel::setSources(const std::vector<ViewSource>& sources,
                               const std::vector<DisplayChannel>& displayList) {
    if (sources == sources_ && displayList == displayList_)
        return false;
    sources_ = sources;
    displayList_ = displayList;
    ids_.clear();
    for (const ViewSource& s : sources_)
        ids_.push_back(s.id);
    markDirty();
    return true;
}

bool WaveformModel::setCurrentSource(std::int32_t id) {
    if (id == state_.currentSource)
        return false;
    state_.currentSource = id;
    markDirty();
    return true;
}

bool WaveformModel::setCursorMode(std::int32_t mode) {
    if (mode == state_.cursorMode)
        return false;
    state_.cursorMode = mode;
    markDirty();
    return true;
}

bool WaveformModel::setCursorChannel(std::int32_t index) {
    if (index == state_.cursorChannel)
        return false;
    state_.cursorChannel = index;
    markDirty();
    return true;
}

bool WaveformModel::setTriggerChannel(std::int32_t index) {
    if (index == state_.triggerChannel)
        return false;
    state_.triggerChannel = index;
    markDirty();
    return true;
}

// This has no equality check, so it always marks dirty and returns true. The same holds for the
// trigger position and the level limits.
bool WaveformModel::setTriggerLevel(std::int32_t millivolts) {
    state_.triggerLevel = millivolts;
    markDirty();
    return true;
}

bool WaveformModel::setTriggerPosition(std::int32_t position) {
    state_.triggerPosition = position;
    markDirty();
    return true;
}

bool WaveformModel::setLevelLimits(const std::vector<LevelLimitChannel>& limits) {
    state_.levelLimits = limits;
    markDirty();
    return true;
}

// Gives one snapshot per source, at the same position as in sources_ and ids_. A provider takes
// precedence. Otherwise the session is locked for the duration of the copy.
void WaveformModel::takeSnapshots() {
    snapshots_.resize(sources_.size());
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        const ViewSource& source = sources_[i];
        SourceSnapshot& snap = snapshots_[i];
        snap.isDevice = source.isDevice();
        if (source.provider != nullptr) {
            snap.channels = source.provider->channelList();
        } else if (const auto session = source.session.lock()) {
            snap.channels = session->channelSnapshot();
        } else {
            snap.channels.clear();  // the session has gone: nothing to show
        }
    }
}

// The order is fixed: the frame reads the fresh snapshots, and the scene reads the frame. The
// returned list belongs to scene_ and is replaced by the next paint.
const DrawList& WaveformModel::paint(const RectF& client, std::uint64_t nowMs,
                                     TextMeasurer& measurer) {
    takeSnapshots();
    frame_.build(snapshots_, ids_, displayList_, state_);
    scene_.build(frame_, state_, client, nowMs, measurer);
    return scene_.drawList();
}

// Reads snapshots_ and frame_ from the last paint, so it must follow paint. With no current
// source, nothing is reported and the blink keep-alive is skipped.
void WaveformModel::afterPaint() {
    if (!frame_.currentExists())
        return;
    const SourceSnapshot& current = snapshots_[static_cast<std::size_t>(frame_.currentIndex)];

    // Reported only for a device source, with a callback set, and with no limit drag running, so a
    // line being dragged does not report hits. Channels of the source that are not drawn report a
    // default entry.
    if (current.isDevice && callbacks_.onLevelHitsChanged && state_.limitDrag == LimitDrag::none) {
        hitList_.assign(current.channels.size(), LevelLimitChannel{});
        for (std::size_t j = 0; j < frame_.drawnList.size(); ++j) {
            const DisplayChannel& entry = frame_.drawnList[j];
            if (entry.sourceIndex == frame_.currentIndex &&
                validIndex(entry.channelIndex, hitList_))
                hitList_[static_cast<std::size_t>(entry.channelIndex)] = frame_.drawnLimits[j];
        }
        // Only the hit flags and the count are compared, so a changed limit value with the same
        // hits is not reported. The first report, with 4 channels against an empty lastHits_,
        // differs in size and is sent.
        bool changed = hitList_.size() != lastHits_.size();
        for (std::size_t i = 0; !changed && i < hitList_.size(); ++i) {
            changed = hitList_[i].upperHit != lastHits_[i].upperHit ||
                      hitList_[i].lowerHit != lastHits_[i].lowerHit;
        }
        if (changed) {
            lastHits_ = hitList_;
            // The local copy keeps the function alive even if the callback replaces callbacks_.
            const auto callback = callbacks_.onLevelHitsChanged;
            callback(lastHits_);
        }
    }

    // A hit line blinks: keep the timer repainting even without new data.
    if (frame_.anyHit())
        markDirty();

    // The cards are sent after every paint, changed or not, as a copy that the callback owns.
    if (callbacks_.onCursorCards) {
        const auto callback = callbacks_.onCursorCards;
        const std::vector<MeasureCard> cards = frame_.cursorCards;
        callback(cards);
    }
}

// The categories are tried in order: trigger markers, then zero tabs and XY handles, then limit
// lines, then cursors. The first category that finds something wins. An invalid plot yields none.
WaveformModel::Hit WaveformModel::hitAt(PointF p) const {
    const WaveformHitMap& h = scene_.hits();
    const PlotGeometry& plot = h.plot;
    if (!plot.valid())
        return {};

    // The position marker is checked first. It accepts points within kMarkerReach of triggerX,
    // from 6 above to 18 below the plot top. The level marker is mirrored at the right edge.
    if (h.trigger) {
        if (std::abs(p.x - h.triggerX) <= kMarkerReach && p.y >= plot.top() - 6.0f &&
            p.y <= plot.top() + 18.0f)
            return {Hit::Kind::triggerPosition};
        if (std::abs(p.y - h.triggerY) <= kMarkerReach && p.x >= plot.right() - 18.0f &&
            p.x <= plot.right() + 6.0f)
            return {Hit::Kind::triggerLevel};
    }

    // Zero tabs and XY handles of the current source: the nearest middle wins, the first drawn
    // on a tie.
    Hit best;
    // score starts at bestScore, so a miss never beats the best. The strict less-than keeps the
    // first drawn entry on a tie.
    float bestScore = std::numeric_limits<float>::infinity();
    // Bounded by both the scene's channels and the frame's drawnList, and only current-source
    // entries are considered.
    for (std::size_t j = 0; j < h.channels.size() && j < frame_.drawnList.size(); ++j) {
        if (frame_.currentIndex < 0 || frame_.drawnList[j].sourceIndex != frame_.currentIndex)
            continue;
        const ChannelHit& c = h.channels[j];
        float score = bestScore;
        // A tab is grabbed within the 36 DIP strip at the plot's left edge and inside the tab's
        // height. The score is the vertical distance to the tab's middle; for example, a tab
        // spanning 100..120 with the pointer at 104 scores 6.
        if (c.kind == ChannelHit::Kind::zeroTab) {
            if (p.x >= plot.left() && p.x <= plot.left() + 36.0f && p.y >= c.box.top &&
                p.y <= c.box.bottom)
                score = std::abs(p.y - (c.box.top + c.box.bottom) / 2.0f);
        } else if (c.kind == ChannelHit::Kind::xyHandle && c.box.contains(p)) {
            // A handle counts only when the point lies inside its box. The score is then the
            // straight-line distance to the box centre.
            score = std::hypot(p.x - (c.box.left + c.box.right) / 2.0f,
                               p.y - (c.box.top + c.box.bottom) / 2.0f);
        }
        if (score < bestScore) {
            bestScore = score;
            best = {c.kind == ChannelHit::Kind::zeroTab ? Hit::Kind::zeroTab : Hit::Kind::xyHandle,
                    static_cast<std::int32_t>(j)};
        }
    }
    if (best.kind != Hit::Kind::none)
        return best;

    // Limit lines: the nearest within reach, the later one on a tie.
    if (p.x >= plot.left() && p.x <= plot.right()) {
        float bestDistance = std::numeric_limits<float>::infinity();
        for (std::size_t j = 0; j < h.channels.size(); ++j) {
            const ChannelHit& c = h.channels[j];
            // Pairs each line with its hit kind, so the upper and lower lines share one test.
            const struct {
                const LimitLine& line;
                Hit::Kind kind;
            } lines[] = {{c.upper, Hit::Kind::upperLimit}, {c.lower, Hit::Kind::lowerLimit}};
            for (const auto& l : lines) {
                const float d = std::abs(p.y - l.line.y);
                if (l.line.on && d <= kLineReach && d <= bestDistance) {
                    bestDistance = d;
                    best = {l.kind, static_cast<std::int32_t>(j)};
                }
            }
        }
        if (best.kind != Hit::Kind::none)
            return best;
    }

    // Cursors: A wins a tie.
    if (h.cursors) {
        // In voltage mode, the cursor lines are horizontal: the band is the plot's width and the
        // distance is vertical. In time mode, the band is the plot's height widened by kLineReach
        // and the distance is horizontal.
        float dA = 0.0f;
        float dB = 0.0f;
        bool inBand = false;
        if (h.cursorMode == kCursorVoltage) {
            inBand = p.x >= plot.left() && p.x <= plot.right();
            dA = std::abs(p.y - h.cursorAY);
            dB = std::abs(p.y - h.cursorBY);
        } else {
            inBand = p.y >= plot.top() - kLineReach && p.y <= plot.bottom() + kLineReach;
            dA = std::abs(p.x - h.cursorAX);
            dB = std::abs(p.x - h.cursorBX);
        }
        // A wins when it is no farther than B. For example, dA = 3 and dB = 3 picks A, while dA =
        // 4 and dB = 2 picks B.
        if (inBand && dA <= kLineReach && dA <= dB)
            return {Hit::Kind::cursorA};
        if (inBand && dB <= kLineReach)
            return {Hit::Kind::cursorB};
    }
    return {};
}

// Starts the drag for the kind that was hit and sets its first dragged value from the pointer, so
// the next paint already shows it. On none, nothing changes and the result is false.
bool WaveformModel::mouseDown(PointF p) {
    const Hit hit = hitAt(p);
    const WaveformHitMap& h = scene_.hits();
    const PlotGeometry& plot = h.plot;
    const bool voltage = h.cursorMode == kCursorVoltage;
    switch (hit.kind) {
        case Hit::Kind::none:
            return false;
        case Hit::Kind::triggerPosition:
            state_.triggerDrag = TriggerDrag::position;
            state_.draggedPosition = plot.triggerPositionAt(p.x);
            break;
        case Hit::Kind::triggerLevel:
            state_.triggerDrag = TriggerDrag::level;
            state_.draggedLevel = plot.triggerLevelAt(p.y, h.triggerZeroPos, h.triggerMvPerDiv);
            break;
        case Hit::Kind::zeroTab:
            state_.zeroDragChannel = hit.drawn;
            state_.dragIsXy = false;
            state_.draggedZero = plot.zeroAt(p.y);
            break;
        case Hit::Kind::xyHandle: {
            // The dragged origin starts from the drawn copy's origin before xyOriginAt works on
            // it.
            const ChannelModel& c = frame_.drawnChannels[static_cast<std::size_t>(hit.drawn)];
            state_.zeroDragChannel = hit.drawn;
            state_.dragIsXy = true;
            state_.draggedOriginX = c.xyOriginX;
            state_.draggedOriginY = c.xyOriginY;
            plot.xyOriginAt(p, state_.draggedOriginX, state_.draggedOriginY);
            break;
        }
        case Hit::Kind::upperLimit:
        case Hit::Kind::lowerLimit: {
            // Uses the zero and range that the scene placed this line with, so dragging follows
            // the line as drawn.
            const ChannelHit& c = h.channels[static_cast<std::size_t>(hit.drawn)];
            state_.limitDrag =
                hit.kind == Hit::Kind::upperLimit ? LimitDrag::upper : LimitDrag::lower;
            state_.limitDragChannel = hit.drawn;
            state_.draggedLimit = plot.limitAt(p.y, c.zeroPos, c.limitMv);
            break;
        }
        case Hit::Kind::cursorA:
        case Hit::Kind::cursorB: {
            const bool a = hit.kind == Hit::Kind::cursorA;
            if (voltage) {
                state_.cursorDrag = a ? CursorDrag::aLevel : CursorDrag::bLevel;
                (a ? state_.cursorALevel : state_.cursorBLevel) = plot.cursorLevelAt(p.y);
            } else {
                state_.cursorDrag = a ? CursorDrag::aTime : CursorDrag::bTime;
                (a ? state_.cursorATime : state_.cursorBTime) = plot.cursorTimeAt(p.x);
            }
            break;
        }
    }
    markDirty();
    return true;
}

// Each drag kind is updated on its own. The limit index is checked against the current hit map,
// because the scene may have been rebuilt with fewer channels since the press.
void WaveformModel::followDrag(PointF p) {
    const WaveformHitMap& h = scene_.hits();
    const PlotGeometry& plot = h.plot;
    switch (state_.triggerDrag) {
        case TriggerDrag::position:
            state_.draggedPosition = plot.triggerPositionAt(p.x);
            break;
        case TriggerDrag::level:
            state_.draggedLevel = plot.triggerLevelAt(p.y, h.triggerZeroPos, h.triggerMvPerDiv);
            break;
        case TriggerDrag::none:
            break;
    }
    if (state_.limitDrag != LimitDrag::none && validIndex(state_.limitDragChannel, h.channels)) {
        const ChannelHit& c = h.channels[static_cast<std::size_t>(state_.limitDragChannel)];
        state_.draggedLimit = plot.limitAt(p.y, c.zeroPos, c.limitMv);
    }
    if (state_.zeroDragChannel >= 0) {
        if (state_.dragIsXy)
            plot.xyOriginAt(p, state_.draggedOriginX, state_.draggedOriginY);
        else
            state_.draggedZero = plot.zeroAt(p.y);
    }
    switch (state_.cursorDrag) {
        case CursorDrag::aTime:
            state_.cursorATime = plot.cursorTimeAt(p.x);
            break;
        case CursorDrag::bTime:
            state_.cursorBTime = plot.cursorTimeAt(p.x);
            break;
        case CursorDrag::aLevel:
            state_.cursorALevel = plot.cursorLevelAt(p.y);
            break;
        case CursorDrag::bLevel:
            state_.cursorBLevel = plot.cursorLevelAt(p.y);
            break;
        case CursorDrag::none:
            break;
    }
}

// Without a running drag, this changes nothing and returns false.
bool WaveformModel::mouseMove(PointF p) {
    if (!state_.anyDrag())
        return false;
    followDrag(p);
    markDirty();
    return true;
}

// Trigger drags take precedence, then limits, then zero or XY. A cursor drag yields no commit,
// because its values already live in state_. A zero or XY commit needs the entry's source to still
// exist, and the drag state is always cleared.
std::optional<WaveformCommit> WaveformModel::endDrag() {
    std::optional<WaveformCommit> commit;
    using Kind = WaveformCommit::Kind;
    if (state_.triggerDrag == TriggerDrag::position) {
        commit = WaveformCommit{.kind = Kind::triggerPosition, .value = state_.draggedPosition};
    } else if (state_.triggerDrag == TriggerDrag::level) {
        commit = WaveformCommit{.kind = Kind::triggerLevel, .value = state_.draggedLevel};
    } else if (state_.limitDrag != LimitDrag::none) {
        if (validIndex(state_.limitDragChannel, frame_.drawnList)) {
            const DisplayChannel& entry =
                frame_.drawnList[static_cast<std::size_t>(state_.limitDragChannel)];
            // Carries the channel index within the current source, with no source id.
            commit = WaveformCommit{.kind = Kind::limit,
                                    .channel = entry.channelIndex,
                                    .upper = state_.limitDrag == LimitDrag::upper,
                                    .value = state_.draggedLimit};
        }
    } else if (validIndex(state_.zeroDragChannel, frame_.drawnList)) {
        const DisplayChannel& entry =
            frame_.drawnList[static_cast<std::size_t>(state_.zeroDragChannel)];
        if (validIndex(entry.sourceIndex, sources_)) {
            const std::int32_t id = sources_[static_cast<std::size_t>(entry.sourceIndex)].id;
            if (state_.dragIsXy) {
                commit = WaveformCommit{.kind = Kind::xyOrigin,
                                        .sourceId = id,
                                        .channel = entry.channelIndex,
                                        .value = state_.draggedOriginX,
                                        .valueY = state_.draggedOriginY};
            } else {
                commit = WaveformCommit{.kind = Kind::zero,
                                        .sourceId = id,
                                        .channel = entry.channelIndex,
                                        .value = state_.draggedZero};
            }
        }
    }
    cancelDrags();
    return commit;
}

// Each callback is copied before the call and skipped when it is unset.
void WaveformModel::report(const WaveformCommit& c) {
    using Kind = WaveformCommit::Kind;
    switch (c.kind) {
        case Kind::triggerPosition:
            if (const auto cb = callbacks_.onTriggerPositionCommitted)
                cb(c.value);
            break;
        case Kind::triggerLevel:
            if (const auto cb = callbacks_.onTriggerLevelCommitted)
                cb(c.value);
            break;
        case Kind::limit:
            if (const auto cb = callbacks_.onLevelLimitCommitted)
                cb(c.channel, c.upper, c.value);
            break;
        case Kind::zero:
            if (const auto cb = callbacks_.onZeroCommitted)
                cb(c.sourceId, c.channel, c.value);
            break;
        case Kind::xyOrigin:
            if (const auto cb = callbacks_.onXyOriginCommitted)
                cb(c.sourceId, c.channel, c.value, c.valueY);
            break;
    }
}

// The pointer position is ignored, so the committed value is the last one set by followDrag or
// mouseDown.
void WaveformModel::mouseUp(PointF) {
    if (const auto commit = endDrag())
        report(*commit);
}

// Marks dirty only when a drag was running, so the next frame drops the dragged values. The
// dragged values themselves stay in state_, but they are no longer read once the drag flags are
// none.
void WaveformModel::cancelDrags() {
    if (state_.anyDrag())
        markDirty();
    state_.triggerDrag = TriggerDrag::none;
    state_.cursorDrag = CursorDrag::none;
    state_.limitDrag = LimitDrag::none;
    state_.limitDragChannel = -1;
    state_.zeroDragChannel = -1;
    state_.dragIsXy = false;
}

// The shape follows hitAt, so it always matches what a press would grab. Voltage cursors move
// vertically and time cursors move horizontally.
CursorShape WaveformModel::cursorShapeAt(PointF p) const {
    switch (hitAt(p).kind) {
        case Hit::Kind::triggerPosition:
            return CursorShape::sizeWE;
        case Hit::Kind::triggerLevel:
        case Hit::Kind::zeroTab:
        case Hit::Kind::upperLimit:
        case Hit::Kind::lowerLimit:
            return CursorShape::sizeNS;
        case Hit::Kind::xyHandle:
            return CursorShape::sizeAll;
        case Hit::Kind::cursorA:
        case Hit::Kind::cursorB:
            return scene_.hits().cursorMode == kCursorVoltage ? CursorShape::sizeNS
                                                              : CursorShape::sizeWE;
        case Hit::Kind::none:
            break;
    }
    return CursorShape::standard;
}

}  // namespace zivra
