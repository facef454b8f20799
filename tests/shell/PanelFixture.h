/*
 * Builds a DeviceController, with no network reach, over a fake factory, ports and clock,
 * in-memory settings, and a recording poster and view. Left-panel actions and a frame router are
 * bound to the same controller. A scripted PanelHost answers dialogs with preset values and
 * records warnings and arrow-timer stops. open() makes a Ready PanelSession and opens its tab. It
 * clears the commands the opening sent and keeps the session alive in sessions.
 */
#pragma once
// Used on the test's thread only.
//
// A main window's controllers over fake sessions, with the left panel's actions and a scripted
// window side (dialog answers, warnings, the arrow timer).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFakes.h"
#include "shell/DeviceController.h"
#include "shell/FrameRouter.h"
#include "shell/LeftPanelActions.h"
#include "shell/LeftPanelModelBuilder.h"
#include "shell/MemorySettingsStore.h"
#include "shell/PanelHost.h"

namespace zivra::test {

// A fake session that also keeps which channels are shown.
class PanelSession : public FakeSession {
  public:
    using FakeSession::FakeSession;
    bool setChannelVisible(std::int32_t channel, bool shown) override {
        // Out-of-range channels are refused. On first use hidden grows to the channel count with
        // new entries shown; later resizes keep earlier choices.
        if (channel < 0 || channel >= channels)
            return false;
        hidden.resize(static_cast<std::size_t>(channels), false);
        hidden[static_cast<std::size_t>(channel)] = !shown;
        return true;
    }
    bool channelVisible(std::int32_t channel) const override {
        // Channels that were never set, or that fall outside hidden, count as shown.
        return channel < 0 || static_cast<std::size_t>(channel) >= hidden.size() ||
               !hidden[static_cast<std::size_t>(channel)];
    }
    std::vector<ChannelModel> channelSnapshot() const override {
        // Builds one model per channel with a fixed 1000 in mvPerDiv; every channel gets the same
        // samples from frame.
        std::vector<ChannelModel> out(static_cast<std::size_t>(channels));
        for (std::int32_t i = 0; i < channels; ++i) {
            ChannelModel& c = out[static_cast<std::size_t>(i)];
            c.name = channelName(i);
            c.rangeIndex = rangeIndex(i);
            c.mvPerDiv = 1000;
            c.sampleIntervalUs = intervalUs;
            c.visible = channelVisible(i);
            c.samples = frame;
        }
        return out;
    }
    std::vector<bool> hidden;
    std::vector<std::int16_t> frame;  // every channel's samples in the next snapshot
};

class ScriptedHost : public PanelHost {
  public:
    // Each dialog records its argument and returns the preset answer unchanged, including an empty
    // optional.
    std::optional<std::wstring> chooseFolder(const std::wstring& title) override {
        folderTitles.push_back(title);
        return folderAnswer;
    }
    std::optional<std::wstring> chooseRecording(const std::wstring& folder) override {
        openFolders.push_back(folder);
        return fileAnswer;
    }
    void showWarning(const std::wstring& text) override { warnings.push_back(text); }
    void stopArrowRepeat() override { ++arrowStops; }

    std::optional<std::wstring> folderAnswer;
    std::optional<std::wstring> fileAnswer;
    std::vector<std::wstring> folderTitles;
    std::vector<std::wstring> openFolders;
    std::vector<std::wstring> warnings;
    int arrowStops = 0;
};

class PanelFixture : public ::testing::Test {
  protected:
    // devices is built after each dependency it takes, in declaration order, and gets no network
    // reach. actions and frames are initialised after it.
    PanelFixture()
        : poster(std::make_shared<RecordingPoster>()),
          settings(store, protector),
          devices({factory, ports, clock, settings, poster, view, nullptr}) {}

    // Opens a Ready tab for device number n with its channels at range index 6.
    PanelSession& open(std::int32_t number, std::int32_t channels = 2) {
        auto s = std::make_shared<PanelSession>(DeviceKey{L"usb", L"A" + std::to_wstring(number)});
        s->makeReady(number, L"Scope" + std::to_wstring(number));
        s->channels = channels;
        s->ranges.assign(static_cast<std::size_t>(channels), 6);
        devices.openTab(s->key(), s);
        // Clearing after the tab opens leaves only the commands that the test's own actions send.
        s->sent.clear();
        // The fixture holds a shared owner, so the returned reference stays valid for the whole
        // test.
        sessions.push_back(s);
        return *s;
    }
    DeviceTab& current() { return *devices.tabs().current(); }
    LeftPanelModel model() const { return buildLeftPanelModel(devices); }
    void act(LeftPanelAction action, std::int32_t argument = -1) {
        actions.apply(action, argument);
    }

    FakeSessionFactory factory;
    FakePorts ports;
    ManualClock clock;
    MemorySettingsStore store;
    FakeProtector protector;
    std::shared_ptr<RecordingPoster> poster;
    ProfileSettings settings;
    RecordingView view;
    DeviceController devices;
    ScriptedHost host;
    LeftPanelActions actions{devices, host};
    FrameRouter frames{devices};
    std::vector<std::shared_ptr<PanelSession>> sessions;
};

}  // namespace zivra::test
