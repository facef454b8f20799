#pragma once
// A FirmwareUpdater on a DeviceSession over a FakeTransport with a FakeBootLoader behind it,
// wired as the firmware page wires it (boot-loader replies go to deliver), with every progress
// report recorded. Short time limits keep the runs quick. Runs on the test thread.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakeBootLoader.h"
#include "SessionHarness.h"
#include "Waiter.h"
#include "firmware/FirmwareUpdater.h"

namespace zivra::test {

struct Report {
    FirmwareUpdater::State state;
    int progress;
    std::wstring message;

    friend bool operator==(const Report&, const Report&) = default;
};
std::ostream& operator<<(std::ostream& out, const Report& r);

inline const std::string kNormalIdentity =
    R"({"A":3,"B":1020300,"I":4711,"M":4,"N":"Scope","P":26})";
inline const std::string kBootLoaderIdentity = R"({"A":6,"I":4711,"M":4,"P":26})";

class UpdaterRig {
  public:
    UpdaterRig();
    ~UpdaterRig();
    UpdaterRig(const UpdaterRig&) = delete;
    UpdaterRig& operator=(const UpdaterRig&) = delete;

    static FirmwareUpdater::Timing quickTiming();

    // Identifies the session with identity, then puts the fake device behind it.
    void connect(FakeBootLoader::Settings settings, const std::string& identity = kNormalIdentity);
    void makeUpdater(FirmwareUpdater::Timing timing = quickTiming());
    // Until a report of Done, Failed or Cancelled; that report.
    Report waitForEnd();
    std::vector<Report> reports();
    // Lines of the statistics log.
    std::vector<std::string> logLines() const;
    // Texts the session wrote, without keep-alives.
    std::vector<std::string> written() const;

    std::filesystem::path logFolder_;
    SessionHarness harness_;
    std::unique_ptr<FakeBootLoader> device_;
    std::shared_ptr<FirmwareUpdater> updater_;
    Waiter waiter_;
    std::vector<Report> reports_;
};

std::vector<std::uint8_t> testImage(std::size_t size, unsigned seed = 7);

}  // namespace zivra::test
