/*
 * Test doubles for the shell's session, session factory, port list, clock, message poster, secret
 * protector and view. They let controller tests set every answer and read back every request. The
 * factory hands out FakeSessions and keeps the latest one for each id, so a test can reach the
 * session a controller opened for a port plugged into FakePorts. Most fakes expose public fields
 * that tests edit directly. ManualClock moves only when advance is called, and RecordingPoster is
 * the only fake that locks.
 */
#pragma once
// Test doubles for the shell's controllers; used on the test's thread only, except the poster,
// which may be called from any thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/AppMessagePoster.h"
#include "shell/PortEnumerator.h"
#include "shell/SecretProtector.h"
#include "shell/SessionFactory.h"
#include "shell/SessionHandle.h"
#include "shell/ShellClock.h"
#include "shell/ShellView.h"

namespace zivra::test {

// A session whose every answer the test sets and whose every request it can read back.
class FakeSession : public SessionHandle {
  public:
    explicit FakeSession(DeviceKey key) : key_(std::move(key)) {}

    // What the session reports.
    SessionState stateValue = SessionState::Created;
    std::int32_t number = 0;
    std::wstring deviceName;
    std::int32_t board = 3;
    std::int32_t version = -1;
    std::int32_t channels = 2;
    std::vector<std::int32_t> ranges{6, 6};
    double intervalUs = 5.0;
    std::int32_t run = 0;
    std::int32_t abnormal = 0;
    SessionStatistics stats;
    std::string last;
    bool relay = false;
    bool open = false;
    bool restartAnswer = true;
    bool acceptMessages = true;
    // Update queues and snapshots are filled by the test. keepUpdates and takeUpdates below change
    // or drain them.
    std::vector<ChannelModel> snapshot;  // empty: default records, one per channel
    // What the next takeUpdates returns; empty: one update, the whole snapshot.
    std::vector<std::vector<ChannelModel>> updates;
    // This is set by keepUpdates, which also drops any updates already queued.
    bool keeping = false;

    // What was asked of it.
    int startCalls = 0;
    int startupCalls = 0;
    int restartCalls = 0;
    int stopCalls = 0;
    int waitCalls = 0;
    std::vector<std::string> sent;
    std::vector<std::pair<std::int32_t, bool>> rangeSteps;
    std::vector<bool> timebaseSteps;
    // These hold the callbacks installed by the code under test. A test calls them to simulate
    // state or data notifications.
    Notify onState;
    Notify onData;

    // Makes the session Ready with a device number (and name).
    void makeReady(std::int32_t deviceNumber, std::wstring name = L"Scope") {
        stateValue = SessionState::Ready;
        number = deviceNumber;
        deviceName = std::move(name);
        // Ready also means the link is open, because linkOpen reports this flag.
        open = true;
    }

    const DeviceKey& key() const override { return key_; }
    SessionState state() const override { return stateValue; }
    std::int32_t deviceNumber() const override { return number; }
    std::wstring name() const override { return deviceName; }
    std::int32_t boardType() const override { return board; }
    std::int32_t firmwareVersion() const override { return version; }
    std::int32_t channelCount() const override { return channels; }
    std::wstring channelName(std::int32_t i) const override {
        // Channel names are one-based: index 0 is "CH1".
        return L"CH" + std::to_wstring(i + 1);
    }
    std::int32_t rangeIndex(std::int32_t i) const override {
        // Any index outside the ranges list gives -1.
        return i >= 0 && i < static_cast<std::int32_t>(ranges.size()) ? ranges[i] : -1;
    }
    double sampleIntervalUs() const override { return intervalUs; }
    // One division is 50 sample intervals, so 5.0 µs gives 250 µs.
    double timePerDivUs() const override { return intervalUs * 50; }
    std::int32_t runState() const override { return run; }
    std::int32_t abnormalCount() const override { return abnormal; }
    SessionStatistics statistics() const override { return stats; }
    std::string lastText() const override { return last; }
    std::vector<ChannelModel> channelSnapshot() const override {
        if (!snapshot.empty())
            return snapshot;
        // With no snapshot set, the result is default-built channel records, as many as channels.
        return std::vector<ChannelModel>(static_cast<std::size_t>(channels));
    }
    void keepUpdates(bool on) override {
        keeping = on;
        updates.clear();
    }
    std::vector<std::vector<ChannelModel>> takeUpdates() override {
        // With nothing queued, one update holding the snapshot is returned. Otherwise the queue is
        // handed over and emptied, so the next call falls back to the snapshot.
        if (updates.empty())
            return {channelSnapshot()};
        return std::exchange(updates, {});
    }
    bool isRelay() const override { return relay; }
    bool linkOpen() const override { return open; }

    void startIdentify() override {
        ++startCalls;
        // Every call is counted, but only a session still in Created moves to Identifying; any
        // other state is left alone.
        if (stateValue == SessionState::Created)
            stateValue = SessionState::Identifying;
    }
    bool restartIdentify() override {
        ++restartCalls;
        // restartAnswer decides both the return value and whether the state moves to Identifying.
        if (restartAnswer)
            stateValue = SessionState::Identifying;
        return restartAnswer;
    }
    void requestStartup() override { ++startupCalls; }
    void stop() override { ++stopCalls; }
    // The timeout is ignored, and the wait always reports success.
    bool waitStopped(std::uint32_t) override {
        ++waitCalls;
        return true;
    }
    bool enqueue(std::string text) override {
        // A refused message is not recorded in sent.
        if (!acceptMessages)
            return false;
        sent.push_back(std::move(text));
        return true;
    }
    bool stepRange(std::int32_t channel, bool up) override {
        rangeSteps.emplace_back(channel, up);
        return true;
    }
    bool stepTimebase(bool up) override {
        timebaseSteps.push_back(up);
        return true;
    }
    bool setChannelVisible(std::int32_t, bool) override { return true; }
    void setOnStateChanged(Notify fn) override { onState = std::move(fn); }
    void setOnData(Notify fn) override { onData = std::move(fn); }
    // This fake has no underlying device session.
    std::shared_ptr<DeviceSession> deviceSession() const override { return nullptr; }

  private:
    DeviceKey key_;
};

// Creates FakeSessions and remembers them by the key's id (the latest for each id).
class FakeSessionFactory : public SessionFactory {
  public:
    std::shared_ptr<SessionHandle> createSerial(const DeviceKey& key,
                                                const std::wstring& portName) override {
        // Every request is logged, including refused ones. A refused request returns null and
        // leaves made unchanged.
        calls.emplace_back(key.id, portName);
        if (refuse)
            return nullptr;
        auto session = std::make_shared<FakeSession>(key);
        // A new session for an id already seen replaces the earlier one in made. The caller's
        // shared pointer keeps the earlier session alive.
        made[key.id] = session;
        return session;
    }
    // The raw pointer is owned by made and stays valid until another session is created for the
    // same id.
    FakeSession* latest(const std::wstring& id) {
        const auto it = made.find(id);
        return it == made.end() ? nullptr : it->second.get();
    }

    bool refuse = false;
    std::vector<std::pair<std::wstring, std::wstring>> calls;  // (instance id, port)
    std::map<std::wstring, std::shared_ptr<FakeSession>> made;
};

class FakePorts : public PortEnumerator {
  public:
    std::vector<UsbPortInfo> enumerate() const override {
        // Enumerations are counted through a mutable field because enumerate is const.
        ++enumerations;
        return ports;
    }
    void plug(const std::wstring& id, const std::wstring& port) {
        UsbPortInfo info;
        // The id serves both as the key's second part, under "usb", and as the instance id that
        // unplug matches.
        info.key = {L"usb", id};
        info.instanceId = id;
        info.portName = port;
        ports.push_back(info);
    }
    void unplug(const std::wstring& id) {
        // Every port with that instance id is removed.
        std::erase_if(ports, [&](const UsbPortInfo& p) { return p.instanceId == id; });
    }
    std::vector<UsbPortInfo> ports;
    mutable int enumerations = 0;
};

class ManualClock : public ShellClock {
  public:
    TimePoint now() const override { return now_; }
    void advance(std::chrono::milliseconds ms) { now_ += ms; }

  private:
    // The clock starts one hour past the zero time point rather than at it.
    TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

class RecordingPoster : public AppMessagePoster {
  public:
    void post(AppMessage message, std::intptr_t wParam) override {
        // Both methods take the mutex. posts returns a copy, so the test reads a snapshot while
        // other threads may keep posting.
        std::lock_guard<std::mutex> lock(mutex_);
        posts_.emplace_back(message, wParam);
    }
    std::vector<std::pair<AppMessage, std::intptr_t>> posts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return posts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<AppMessage, std::intptr_t>> posts_;
};

// A reversible stand-in for the per-user protection: the blob is the text reversed behind a
// tag, and a switch makes protection or unprotection fail.
class FakeProtector : public SecretProtector {
  public:
    std::optional<std::string> protect(const std::string& clear) const override {
        if (failProtect)
            return std::nullopt;
        // For example, "abc" becomes "PROTcba".
        return "PROT" + std::string(clear.rbegin(), clear.rend());
    }
    std::optional<std::string> unprotect(const std::string& blob) const override {
        // failUnprotect takes precedence. Otherwise any blob that does not start with the tag is
        // refused, and the four tag characters are dropped before reversing.
        if (failUnprotect || blob.rfind("PROT", 0) != 0)
            return std::nullopt;
        const std::string body = blob.substr(4);
        return std::string(body.rbegin(), body.rend());
    }
    bool failProtect = false;
    bool failUnprotect = false;
};

// Records what the controllers ask of the window side.
class RecordingView : public ShellView {
  public:
    void setSources(const std::vector<ViewSourceRef>& s,
                    const std::vector<DisplayChannel>& list) override {
        sources = s;
        displayList = list;
        ++sourceCalls;
    }
    void setCurrentSource(std::int32_t id) override { currentSource = id; }
    void setTriggerLevel(std::int32_t mv) override { triggerLevel = mv; }
    void setTriggerPosition(std::int32_t p) override { triggerPosition = p; }
    void setTriggerChannel(std::int32_t c) override { triggerChannel = c; }
    void setCursor(std::int32_t mode, std::int32_t channel) override {
        cursorMode = mode;
        cursorChannel = channel;
    }
    void repaintWaveform() override { ++repaints; }
    void relayout() override { ++relayouts; }
    void statusChanged(bool s, bool d) override {
        // The flags are added as 0 or 1, so each counter tallies the calls that reported a change.
        statusChanges += s;
        diagnosticsChanges += d;
    }
    void tabStripChanged() override { ++tabStripChanges; }
    void leftPanelChanged() override { ++leftPanelChanges; }
    void topBarDeviceState(bool ready, bool running) override {
        topReady = ready;
        topRunning = running;
    }
    void setLevelLimits(const std::vector<LevelLimitChannel>& l) override {
        limits = l;
        ++limitCalls;
    }
    void showMeasureCards(const MeasureCardList& list) override {
        cards = list;
        ++measureBarChanges;
    }
    void showRecording(bool recording, std::int64_t points) override {
        recordingShown = recording;
        recordingPoints = points;
    }
    void showPlaybackPosition(const std::wstring& text) override { playbackText = text; }

    std::vector<ViewSourceRef> sources;
    std::vector<DisplayChannel> displayList;
    int sourceCalls = 0;
    // This stays -1 until setCurrentSource is called.
    std::int32_t currentSource = -1;
    std::int32_t triggerLevel = 0;
    std::int32_t triggerPosition = 300;
    std::int32_t triggerChannel = 0;
    std::int32_t cursorMode = 0;
    std::int32_t cursorChannel = 0;
    int repaints = 0;
    int relayouts = 0;
    int statusChanges = 0;
    int diagnosticsChanges = 0;
    int tabStripChanges = 0;
    int leftPanelChanges = 0;
    bool topReady = false;
    bool topRunning = false;
    int measureBarChanges = 0;
    std::vector<LevelLimitChannel> limits;
    int limitCalls = 0;
    MeasureCardList cards;
    bool recordingShown = false;
    std::int64_t recordingPoints = 0;
    std::wstring playbackText;
};

}  // namespace zivra::test
