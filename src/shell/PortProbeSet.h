#pragma once
// Used on the user-interface thread only (the probes' sessions post from their workers through
// the callbacks installed by whoever creates them).
//
// Sessions opened on every enumerated USB instrument that no tab holds, just to identify it,
// plus the instance IDs of instruments not to probe again until they are unplugged: the failed
// ones (a probe that timed out, or failed while its link was open) and the parked ones (extra
// unidentified devices).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reach/UsbPorts.h"
#include "shell/SessionHandle.h"

namespace zivra {

struct PortProbe {
    using TimePoint = std::chrono::steady_clock::time_point;

    std::shared_ptr<SessionHandle> session;
    std::wstring instanceId;
    std::wstring portName;
    TimePoint created{};
    TimePoint nextRestart{};  // earliest next restart (and busy notice) of a failed probe
    bool seenReady = false;
};

class PortProbeSet {
  public:
    using TimePoint = PortProbe::TimePoint;
    using Create = std::function<std::shared_ptr<SessionHandle>(const UsbPortInfo&)>;

    // What the refresh needs of the rest of the shell.
    struct Context {
        // A USB tab holds this instance ID.
        std::function<bool(const std::wstring& instanceId)> heldByTab;
        // The session of the first tab with a Ready session of this device number, if any.
        std::function<SessionHandle*(std::int32_t deviceNumber)> readyTabSession;
        // A USB tab's session is Ready with device number 0.
        bool tabUnidentified = false;
        std::function<void(const std::wstring& notice)> notice;
        // Creates a probe's session (with its state callback installed), not started.
        Create create;
    };

    static constexpr std::chrono::milliseconds kProbeTimeout{2000};
    static constexpr std::chrono::milliseconds kRestartInterval{2000};
    static constexpr std::uint32_t kStopWaitMs = 200;

    // The probe rules, run on every device-list refresh with the current enumeration.
    void refresh(const std::vector<UsbPortInfo>& ports, TimePoint now, const Context& context);

    // Takes a probe's session out of the table (a tab adopts it); empty when there is none.
    std::shared_ptr<SessionHandle> take(const std::wstring& instanceId);
    const PortProbe* find(const std::wstring& instanceId) const;
    void forgetFailed(const std::wstring& instanceId) { failed_.erase(instanceId); }

    // Probes in table order (by instance ID).
    const std::map<std::wstring, PortProbe>& probes() const { return probes_; }
    const std::set<std::wstring>& failed() const { return failed_; }
    const std::set<std::wstring>& parked() const { return parked_; }
    // A probe's session is Ready with device number 0.
    bool anyUnidentified() const;

    // Shutdown: stops every probe's session (at most 200 ms each) and empties everything.
    void stopAll();

  private:
    static void stopSession(SessionHandle& session);
    void discard(std::map<std::wstring, PortProbe>::iterator it, std::set<std::wstring>* into);

    std::map<std::wstring, PortProbe> probes_;
    std::set<std::wstring> failed_;
    std::set<std::wstring> parked_;
};

}  // namespace zivra
