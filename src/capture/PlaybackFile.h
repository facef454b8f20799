#pragma once
// A loaded recording: one channel's samples in screen units and the window of them that is
// shown. A value type, owned by the virtual channel set on the user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

namespace zivra {

struct PlaybackFile {
    static constexpr std::int32_t kDefaultWindow = 600;

    std::wstring fileName;     // last path component, extension included
    std::wstring channelName;  // from the column header
    double sampleIntervalUs = 0.0;
    std::int32_t mvPerDiv = 0;
    std::vector<std::int16_t> samples;  // screen units, positive downwards
    std::int32_t windowWidth = kDefaultWindow;
    std::int32_t windowOffset = 0;

    std::int32_t sampleCount() const { return static_cast<std::int32_t>(samples.size()); }

    friend bool operator==(const PlaybackFile&, const PlaybackFile&) = default;
};

}  // namespace zivra
