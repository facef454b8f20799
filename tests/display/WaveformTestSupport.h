#pragma once
// Runs on the test's main thread.
//
// Sources, channels and a text measurer for the waveform view's model tests. The standard
// client area (616 x 444 DIP) gives, with a legend, a plot of exactly 600 x 400 DIP at (8, 36):
// one DIP per screen unit, so expected positions read like screen units.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/TextMeasurer.h"
#include "display/ViewSource.h"
#include "display/WaveformModel.h"
#include "engine/ChannelListProvider.h"
#include "engine/ChannelSnapshotSource.h"

namespace zivra::test {

inline constexpr RectF kClient{0.0f, 0.0f, 616.0f, 444.0f};
inline constexpr float kPlotLeft = 8.0f;
inline constexpr float kPlotTop = 36.0f;  // with a legend
inline constexpr float kPlotRight = 608.0f;
inline constexpr float kPlotBottom = 436.0f;

class FakeDevice : public ChannelSnapshotSource {
  public:
    std::vector<ChannelModel> channels;
    std::vector<ChannelModel> channelSnapshot() const override { return channels; }
};

class FakeProvider : public ChannelListProvider {
  public:
    std::vector<ChannelModel> channels;
    std::vector<ChannelModel> channelList() const override { return channels; }
};

// Every character advances 8 DIP; a line is 16 DIP high.
class FixedMeasurer : public TextMeasurer {
  public:
    int calls = 0;
    TextExtent measure(std::uint8_t, std::wstring_view text, float, float) override {
        ++calls;
        return {8.0f * static_cast<float>(text.size()), 16.0f};
    }
};

inline ChannelModel channel(std::wstring name, std::vector<std::int16_t> samples,
                            std::int32_t rangeIndex = 6) {
    ChannelModel c;
    c.name = std::move(name);
    c.samples = std::move(samples);
    c.rangeIndex = rangeIndex;
    c.mvPerDiv = rangeMvPerDiv(rangeIndex);
    c.sampleIntervalUs = 20.0;
    return c;
}

inline ChannelModel flat(std::wstring name, std::int16_t value = 0, std::size_t n = 600) {
    return channel(std::move(name), std::vector<std::int16_t>(n, value));
}

inline ChannelModel xyChannel(std::wstring name, std::vector<std::int16_t> x,
                              std::vector<std::int16_t> y) {
    ChannelModel c;
    c.name = std::move(name);
    c.samples = std::move(x);
    c.samplesY = std::move(y);
    c.mvPerDiv = 1000;
    return c;
}

// A model with one device (id 7) and, optionally, the virtual set (id 0), all channels in the
// display list at the given zero positions, the device current.
struct WaveformRig {
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    FakeProvider virtualSet;
    FixedMeasurer measurer;
    WaveformModel model;
    std::uint64_t now = 0;  // a bright blink phase

    void show(std::vector<ChannelModel> deviceChannels, std::vector<std::int32_t> zeros,
              std::vector<ChannelModel> virtualChannels = {},
              std::vector<std::int32_t> virtualZeros = {}) {
        device->channels = std::move(deviceChannels);
        virtualSet.channels = std::move(virtualChannels);
        std::vector<ViewSource> sources{ViewSource{7, device, nullptr}};
        std::vector<DisplayChannel> list;
        for (std::size_t i = 0; i < zeros.size(); ++i)
            list.push_back({0, static_cast<std::int32_t>(i), zeros[i]});
        if (!virtualSet.channels.empty()) {
            sources.push_back(ViewSource{0, {}, &virtualSet});
            for (std::size_t i = 0; i < virtualZeros.size(); ++i)
                list.push_back({1, static_cast<std::int32_t>(i), virtualZeros[i]});
        }
        model.setSources(sources, list);
        model.setCurrentSource(7);
    }

    const DrawList& paint(const RectF& client = kClient) {
        const DrawList& list = model.paint(client, now, measurer);
        model.afterPaint();
        return list;
    }
};

// Items of one kind, in drawing order.
inline std::vector<DrawItem> itemsOf(const DrawList& list, DrawOp op) {
    std::vector<DrawItem> out;
    for (const DrawItem& item : list.items()) {
        if (item.op == op)
            out.push_back(item);
    }
    return out;
}

// The text items whose text is s.
inline std::vector<DrawItem> textsEqual(const DrawList& list, std::wstring_view s) {
    std::vector<DrawItem> out;
    for (const DrawItem& item : list.items()) {
        if ((item.op == DrawOp::text || item.op == DrawOp::measuredText) && list.text(item) == s)
            out.push_back(item);
    }
    return out;
}

}  // namespace zivra::test
