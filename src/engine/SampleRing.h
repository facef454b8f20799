#pragma once
// Stream accumulator of one device channel: raw converter codes in a circular buffer and the
// display frame rendered from them. Runs on whichever thread owns the channel record (the
// device session's receive thread, under the session lock); not synchronised itself.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zivra {

struct SampleRing {
    std::vector<std::int16_t> codes;  // circular, frameLength + 1 slots
    std::vector<std::int16_t> frame;  // frameLength display samples in screen units
    std::uint64_t writeIndex = 0;     // next slot of codes to write
    std::uint64_t filled = 0;         // slots written since the last resetFill, <= codes.size()
    std::int32_t frameLength = 0;
    double scale = 0;   // screen units per converter code
    double offset = 0;  // converter code of the zero line

    // Sizes the buffers for n samples per frame (at least 1) and clears them. Keeping the
    // same length keeps everything, so a repeated announcement does not blank the screen.
    void setLength(std::int32_t n);

    void setScale(double newScale, double newOffset);

    // Overwrites the oldest codes; never allocates.
    void append(const std::int16_t* input, std::size_t count);

    // One decoded code: the hot path of the data stream.
    void append(std::int16_t code) {
        const std::size_t size = codes.size();
        if (size == 0)
            return;
        if (writeIndex >= size)
            writeIndex %= size;
        codes[static_cast<std::size_t>(writeIndex)] = code;
        if (++writeIndex == size)
            writeIndex = 0;
        if (filled < size)
            ++filled;
    }

    // Converts the codes received since the last resetFill (at most one frame) into the end of
    // the frame; the frame's earlier positions keep what they showed.
    void render();

    // Redraws the whole frame from the last frameLength codes, e.g. after a range change.
    void renderAll();

    void resetFill() { filled = 0; }

    friend bool operator==(const SampleRing&, const SampleRing&) = default;
};

}  // namespace zivra
