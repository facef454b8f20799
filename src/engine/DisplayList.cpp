/*
 * Flattens the sources into display entries in source and channel order. Only positive channel
 * counts add to the total. Each channel gets its non-negative stored zero, or else a position
 * spread by its running index across all sources.
 */
#include "engine/DisplayList.h"

#include "engine/Scales.h"

namespace zivra {

std::vector<DisplayChannel> buildDisplayList(const std::vector<DisplaySource>& sources) {
    // 64-bit so that absurd counts cannot overflow the spreading formula.
    std::int64_t total = 0;
    for (const DisplaySource& source : sources) {
        if (source.channelCount > 0)
            total += source.channelCount;
    }

    std::vector<DisplayChannel> list;
    list.reserve(static_cast<std::size_t>(total));
    std::int64_t running = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const DisplaySource& source = sources[s];
        // A source with a count of zero or less adds no entries. `running` carries on across
        // sources, so the spreading covers every channel at once.
        for (std::int32_t c = 0; c < source.channelCount; ++c, ++running) {
            std::int32_t zero = kDefaultZeroPos;
            const auto stored = source.storedZeros.find(c);
            // A negative stored zero counts as none and falls back to the spread position.
            if (stored != source.storedZeros.end() && stored->second >= 0) {
                zero = stored->second;
            } else if (total > 0) {
                // If kScreenHeightUnits is 400, two channels in total get (0+800)/5 = 160 and
                // (400+800)/5 = 240.
                zero =
                    static_cast<std::int32_t>((kScreenHeightUnits * running + 800) / (total + 3));
            }
            list.push_back({static_cast<std::int32_t>(s), c, zero});
        }
    }
    return list;
}

}  // namespace zivra
