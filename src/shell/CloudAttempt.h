#pragma once
// Called on the user-interface thread only.
//
// The one cloud connection attempt of the main window: its state from the click on an account
// row through the rendezvous to a direct or relayed tab, the texts its device row shows, and
// how the open tabs move it on. A value type without threads.

#include <cstdint>
#include <string>

#include "shell/DeviceListBuilder.h"

namespace zivra {

class TabList;

class CloudAttempt {
  public:
    enum class State : std::int32_t {
        Idle = 0,
        Running = 1,        // rendezvous running
        DirectOpening = 2,  // direct path found, session opening
        Direct = 3,         // connected directly
        RelayOpening = 4,   // relay chosen, session opening
        Relayed = 5,        // connected through the relay
        RelayNoAnswer = 6,  // the relay did not answer
        DirectFailed = 7,   // the direct attempt failed
    };

    // A new attempt for deviceNumber; overwrites any state.
    void start(std::int32_t deviceNumber);
    // A login resets the attempt: idle, no device, no host.
    void reset();

    // A progress step of the rendezvous (-1..-11 server contact, 45..1 direct countdown, 0 the
    // relay); returns the notice to show.
    std::wstring progress(int step);

    // The rendezvous result: a direct path or the relay was found at host (the session for it
    // is opened next), or it failed with error.
    void directFound(const std::wstring& host);
    void relayChosen(const std::wstring& host);
    void failed(const std::wstring& error);

    // Upkeep at the start of each device-list refresh, from the tab of the reached device.
    void upkeep(const TabList& tabs);

    // The text and busy flag of the attempt's device row; empty text when none.
    DeviceListInputs::CloudRow row() const;

    State state() const { return state_; }
    std::int32_t deviceNumber() const { return deviceNumber_; }
    const std::wstring& host() const { return host_; }
    int serverStep() const { return serverStep_; }
    int countdown() const { return countdown_; }

  private:
    State state_ = State::Idle;
    std::int32_t deviceNumber_ = 0;
    std::wstring host_;
    int serverStep_ = 0;
    int countdown_ = 0;
};

}  // namespace zivra
