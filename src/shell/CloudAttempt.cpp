// Called on the user-interface thread only.
#include "shell/CloudAttempt.h"

#include "link/DeviceSession.h"
#include "reach/CloudRendezvous.h"
#include "shell/DeviceKeyParts.h"
#include "shell/TabList.h"

namespace zivra {

// start and reset differ only in the state and the device number; both clear the host and the
// progress counters so that no text from an earlier attempt shows.
void CloudAttempt::start(std::int32_t deviceNumber) {
    state_ = State::Running;
    deviceNumber_ = deviceNumber;
    host_.clear();
    serverStep_ = 0;
    countdown_ = 0;
}

void CloudAttempt::reset() {
    state_ = State::Idle;
    deviceNumber_ = 0;
    host_.clear();
    serverStep_ = 0;
    countdown_ = 0;
}

std::wstring CloudAttempt::progress(int step) {
    // A negative step is server contact: step -3 gives serverStep_ 3 and the text ending "3/11".
    if (step < 0) {
        serverStep_ = -step;
        return L"正在联系服务器 " + std::to_wstring(serverStep_) + L"/11";
    }
    // serverStep_ is cleared so that row() picks the direct text. For a positive step, countdown_
    // = 46 - step: step 45 gives 1/45 and step 1 gives 45/45. Nonzero steps leave state_
    // unchanged.
    serverStep_ = 0;
    if (step > 0) {
        countdown_ = 46 - step;
        return L"设备直连 " + std::to_wstring(countdown_) + L"/45";
    }
    state_ = State::RelayOpening;
    return L"服务中转";
}

void CloudAttempt::directFound(const std::wstring& host) {
    state_ = State::DirectOpening;
    host_ = host;
}

void CloudAttempt::relayChosen(const std::wstring& host) {
    state_ = State::RelayOpening;
    host_ = host;
}

void CloudAttempt::failed(const std::wstring& error) {
    // Only the exact relay-no-answer text is told apart; any other error counts as a failed direct
    // attempt.
    state_ = error == CloudRendezvous::kRelayNoAnswer ? State::RelayNoAnswer : State::DirectFailed;
}

void CloudAttempt::upkeep(const TabList& tabs) {
    // Only the opening and connected states follow the tab, which is found by the Wi-Fi key made
    // from the device number and host.
    if (state_ != State::DirectOpening && state_ != State::Direct &&
        state_ != State::RelayOpening && state_ != State::Relayed) {
        return;
    }
    const DeviceTab* tab = tabs.findByKey(wifiKey(deviceNumber_, host_));
    const bool relayed = state_ == State::RelayOpening || state_ == State::Relayed;
    // A ready session moves an opening state to its connected form, keeping direct or relayed; a
    // failed session goes to idle.
    if (tab && tab->session && tab->session->state() == SessionState::Ready) {
        state_ = relayed ? State::Relayed : State::Direct;
    } else if (tab && tab->session && tab->session->state() == SessionState::Failed) {
        state_ = State::Idle;
    } else if (state_ == State::Direct || state_ == State::Relayed || (!tab && !host_.empty())) {
        state_ = State::Idle;
    }
}

// Idle leaves the text empty. While running, the text shows server contact as long as serverStep_
// is above 0, and the direct count otherwise. The row is busy only while running or opening.
DeviceListInputs::CloudRow CloudAttempt::row() const {
    DeviceListInputs::CloudRow r;
    r.deviceNumber = deviceNumber_;
    switch (state_) {
        case State::Idle:
            break;
        case State::Running:
            r.text = serverStep_ > 0 ? L"正在联系服务器 " + std::to_wstring(serverStep_) + L"/11"
                                     : L"设备直连 " + std::to_wstring(countdown_) + L"/45";
            break;
        case State::DirectOpening:
            r.text = L"设备直连已通，正在握手…";
            break;
        case State::Direct:
            r.text = L"已连接（设备直连）";
            break;
        case State::RelayOpening:
            r.text = L"服务中转";
            break;
        case State::Relayed:
            r.text = L"已连接（服务中转）";
            break;
        case State::RelayNoAnswer:
            r.text = CloudRendezvous::kRelayNoAnswer;
            break;
        case State::DirectFailed:
            r.text = L"设备直连未通，可重试";
            break;
    }
    r.busy =
        state_ == State::Running || state_ == State::DirectOpening || state_ == State::RelayOpening;
    return r;
}

}  // namespace zivra
