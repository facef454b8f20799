#pragma once
// The channels of one instrument and the path of their samples: channel types, one record per
// channel (range, calibration and display record), decoded chunks dealt into the channels'
// rings, and the snapshot handed to readers. A plain value with no threads and no locks; the
// device session guards its own instance with its lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ChannelModel.h"
#include "link/ChunkDecoder.h"

namespace zivra {

class ChannelTable {
  public:
    // Instruments of this family have a few channels; announcements beyond this are treated
    // as corrupt rather than allowed to size the tables.
    static constexpr std::int32_t kMaxChannels = 16;

    enum class TypeResult {
        ignored,     // slot or type out of range: nothing changed
        incomplete,  // stored; some slot still has no type
        complete,    // every slot has a type: the channel records follow the active ones
    };
    enum class RangeResult {
        applied,   // a range-table value for an existing channel
        abnormal,  // no such channel, or a value outside the table
        ignored,   // no usable value (absent or not an integer)
    };
    enum class ChunkResult {
        appended,    // codes stored (or nothing to store); nothing new to show
        rendered,    // continuous mode: stored and rendered at once
        frameEnded,  // the empty chunk that ends a frame: the frame is rendered
        bad,         // not strict base64: nothing changed
    };

    // What a snapshot's samples hold: the whole rendered frame; the positions rendered from
    // codes the instrument sent at some point; only those the last update (frame end, or chunk
    // in continuous mode) brought, so that consecutive updates never repeat a sample.
    enum class Samples { frame, received, lastUpdate };

    struct ChunkCounts {
        std::int64_t frames = 0;
        // Frame ends after at least one code reached a calibrated channel, and in continuous
        // mode the chunks that brought such codes instead (their frame end adds nothing): the
        // updates that show something received.
        std::int64_t sampleFrames = 0;
        std::int64_t badChunks = 0;
        std::int64_t lastDataLength = 0;
        std::int64_t lastPoints = 0;
    };

    // After identification: slotCount type slots (clamped to 0 ... kMaxChannels), none known.
    // The channel records stay until the types say otherwise.
    void resetTypes(std::int32_t slotCount);
    TypeResult setType(std::int32_t slot, std::int32_t type);
    // A calibration report: a gain above 0 and a zero code of 0 or more are taken, either alone.
    // False when there is no such channel.
    bool applyCalibration(std::int32_t channel, std::int32_t gain, std::int32_t zeroCode);
    RangeResult applyRange(std::int32_t channel, std::optional<std::int32_t> mvPerDiv);
    // One range step, clamped to the table; true when the range changed.
    bool stepRange(std::int32_t channel, bool up);
    bool setVisible(std::int32_t channel, bool visible);

    void setContinuous(bool on) { continuous_ = on; }
    bool continuous() const { return continuous_; }

    // One chunk's payload; an empty one ends the frame. A malformed payload changes nothing and
    // is counted as bad only with countBad (the caller may still try it another way).
    ChunkResult ingest(std::string_view payload, bool countBad);
    void countBadChunk() { ++counts_.badChunks; }

    std::int32_t slotCount() const { return static_cast<std::int32_t>(types_.size()); }
    std::int32_t activeCount() const { return activeChannels_; }
    std::wstring name(std::int32_t channel) const;
    // kDefaultRangeIndex for a channel that does not exist.
    std::int32_t rangeIndex(std::int32_t channel) const;
    bool calibrated(std::int32_t channel) const;
    bool rangeReported(std::int32_t channel) const;
    // True for a channel that does not exist.
    bool visible(std::int32_t channel) const;
    const ChunkCounts& counts() const { return counts_; }

    // Copies of the channel records for readers, with the rendered frame as samples.
    std::vector<ChannelModel> snapshot(double sampleIntervalUs,
                                       Samples samples = Samples::frame) const;

  private:
    struct Channel {
        ChannelModel model;
        std::int32_t rangeIndex = kDefaultRangeIndex;
        bool rangeReported = false;
        std::int32_t gain = 0;  // 0: not calibrated, receives no samples
        std::int32_t zeroCode = 0;
        // Codes appended since the record was made (the ring's slots written at least once,
        // up to the frame length) and how many frame positions, counted from the end, were
        // rendered from such codes.
        std::uint64_t appended = 0;
        std::int32_t receivedTail = 0;
        // `appended` at the last update, and how many positions at the end of the frame that
        // update brought.
        std::uint64_t appendedAtUpdate = 0;
        std::int32_t updateTail = 0;
    };

    Channel* find(std::int32_t channel);
    const Channel* find(std::int32_t channel) const;
    bool rebuild();
    static void applyScale(Channel& channel);
    // Renders what the calibrated channels received since the last frame end; true when any
    // of them received something.
    bool renderCalibrated();

    std::vector<std::int32_t> types_;  // per slot; -1 until reported
    std::int32_t activeChannels_ = 0;
    std::vector<Channel> channels_;
    bool continuous_ = false;
    bool chunkCountedInFrame_ = false;  // a continuous-mode chunk since the last frame end
    ChunkCounts counts_;
    // Decoded codes of the chunk being dealt out; kept so that streaming does not allocate.
    ChunkDecoder::Planes planes_;
};

}  // namespace zivra
