#pragma once
// Test doubles of the firmware page's collaborators; test thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/FirmwarePageView.h"
#include "shell/FirmwareServer.h"
#include "shell/FlashRun.h"

namespace zivra::test {

class FakeFirmwareServer : public FirmwareServer {
  public:
    void requestList(std::int32_t boardType) override { listRequests.push_back(boardType); }
    void requestDownload(const FirmwareEntry& entry) override { downloads.push_back(entry); }
    void cancelDownload() override { ++cancels; }
    // Each staged result is handed out once: it is moved out and cleared, so the next take returns
    // false until the test stages another.
    bool takeListResult(FirmwareListResult& out) override {
        if (!list)
            return false;
        out = std::move(*list);
        list.reset();
        return true;
    }
    bool takeDownloadResult(FirmwareDownloadResult& out) override {
        if (!download)
            return false;
        out = std::move(*download);
        download.reset();
        return true;
    }

    std::vector<std::int32_t> listRequests;
    std::vector<FirmwareEntry> downloads;
    int cancels = 0;
    std::optional<FirmwareListResult> list;
    std::optional<FirmwareDownloadResult> download;
};

// A flashing run whose every report the test sets.
class FakeFlashRun : public FlashRun {
  public:
    // The image and target are recorded even when the start is refused, which leaves the run not
    // running, in the Failed state.
    bool start(std::vector<std::uint8_t> image, std::int32_t target) override {
        started = std::move(image);
        startedTarget = target;
        if (refuse) {
            current = State::Failed;
            text = L"固件超过 1 MB，可能选错了文件，未发送任何报文";
            return false;
        }
        running = true;
        current = State::Preparing;
        text = L"准备升级…";
        return true;
    }
    // Every call is counted, but the run only ends here when endsOnCancel is set and it is still
    // running; otherwise the test ends it with report.
    void cancel() override {
        ++cancels;
        if (endsOnCancel && running) {
            running = false;
            current = State::Cancelled;
            text = L"已取消";
        }
    }
    // Records the timeout and returns at once, with no real waiting: true only if the run is no
    // longer running.
    bool waitFinished(std::uint32_t ms) override {
        waits.push_back(ms);
        return !running;
    }
    bool isRunning() const override { return running; }
    State state() const override { return current; }
    int progress() const override { return percent; }
    std::wstring message() const override { return text; }
    void release() override { ++releases; }

    void report(State s, int p, std::wstring m, bool stillRunning) {
        current = s;
        percent = p;
        text = std::move(m);
        running = stillRunning;
    }

    bool refuse = false;
    bool endsOnCancel = true;
    bool running = false;
    State current = State::Preparing;
    int percent = 0;
    std::wstring text;
    std::vector<std::uint8_t> started;
    // -2 marks that start was never called.
    std::int32_t startedTarget = -2;
    int cancels = 0;
    int releases = 0;
    std::vector<std::uint32_t> waits;
};

class FakeFlashFactory : public FlashRunFactory {
  public:
    // The session is recorded even when creation is refused; refuseStart is passed on, so the new
    // run refuses its start.
    std::shared_ptr<FlashRun> create(SessionHandle& session) override {
        sessions.push_back(&session);
        if (refuse)
            return nullptr;
        last = std::make_shared<FakeFlashRun>();
        last->refuse = refuseStart;
        return last;
    }
    bool refuse = false;
    bool refuseStart = false;
    std::vector<SessionHandle*> sessions;
    std::shared_ptr<FakeFlashRun> last;
};

class FakeFirmwareView : public FirmwarePageView {
  public:
    void showFirmwareModel(const FwPanelModel& m) override {
        model = m;
        ++shows;
    }
    bool confirmFirmware(const std::wstring& question) override {
        questions.push_back(question);
        return answer;
    }
    FwPanelModel model;
    int shows = 0;
    bool answer = true;
    std::vector<std::wstring> questions;
};

}  // namespace zivra::test
