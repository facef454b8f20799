// What each report tells the session to do (notify state, notify data, ask for the channel
// records), and an identity the tables cannot hold leaving everything as it was.
#include "link/InstrumentStatus.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zivra::test {
namespace {

// Builds a status identified as board 3, device 4711, firmware 105, named "Scope", with the chosen
// channel count. An empty string from identify means the identity was accepted. `apply` parses a
// report and applies it against this fixture's own channel table.
struct Identified {
    InstrumentStatus status;
    ChannelTable channels;

    explicit Identified(std::int32_t channelCount = 2) {
        DeviceIdentity id;
        id.boardType = 3;
        id.deviceNumber = 4711;
        id.channelCount = channelCount;
        id.firmwareVersion = 105;
        id.name = L"Scope";
        EXPECT_EQ(status.identify(id, channels), "");
    }
    InstrumentStatus::Outcome apply(const char* report) {
        return status.applyReport(nlohmann::json::parse(report), channels);
    }
};

TEST(InstrumentStatus, EachReportSaysWhatToNotifyAndWhenTheChannelRecordsFollow) {
    // `before` sets up the state a report needs, for example earlier channel types, so that only
    // the outcome of `report` is checked.
    struct Case {
        const char* name;
        std::vector<const char*> before;  // applied first, outcomes not checked
        const char* report;
        bool stateChanged, dataChanged, channelsTyped;
    };
    // With two channels, a type for slot 0 alone changes only data. channelsTyped is set once slot
    // 1's type follows, completing every slot. Slot 16 lies beyond the tables, and negative run
    // states and intervals are refused, so those reports change nothing. The same identity changes
    // nothing, while firmware going from 105 to 106 changes state.
    const Case cases[] = {
        {"run state", {}, R"({"M":4,"P":10,"C":1})", true, false, false},
        {"negative run state", {}, R"({"M":4,"P":10,"C":-1})", false, false, false},
        {"sample interval 0", {}, R"({"M":4,"P":4,"C":0})", true, false, false},
        {"negative sample interval", {}, R"({"M":4,"P":4,"C":-5})", false, false, false},
        {"first of two types", {}, R"({"M":4,"P":27,"S":0,"ChType":1})", false, true, false},
        {"last type",
         {R"({"M":4,"P":27,"S":0,"ChType":1})"},
         R"({"M":4,"P":27,"S":1,"ChType":6})",
         false,
         true,
         true},
        {"type beyond the tables", {}, R"({"M":4,"P":27,"S":16,"ChType":1})", false, false, false},
        {"range in the table",
         {R"({"M":4,"P":27,"S":0,"ChType":1})", R"({"M":4,"P":27,"S":1,"ChType":1})"},
         R"({"M":4,"P":5,"S":0,"VDIVV":200})",
         true,
         false,
         false},
        {"range outside the table",
         {R"({"M":4,"P":27,"S":0,"ChType":1})", R"({"M":4,"P":27,"S":1,"ChType":1})"},
         R"({"M":4,"P":5,"S":0,"VDIVV":300})",
         false,
         false,
         false},
        {"same identity",
         {},
         R"({"M":4,"P":26,"A":3,"B":105,"I":4711,"N":"Scope"})",
         false,
         false,
         false},
        {"new firmware", {}, R"({"M":4,"P":26,"A":3,"B":106,"I":4711})", true, false, false},
        {"calibration", {}, R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048})", false, false, false},
        {"unknown parameter", {}, R"({"M":4,"P":99,"C":0})", false, false, false},
    };
    // Each case gets a new fixture, so the types applied by one case cannot complete the slots of
    // the next.
    for (const auto& c : cases) {
        Identified s;
        for (const char* b : c.before)
            s.apply(b);
        const auto out = s.apply(c.report);
        EXPECT_EQ(out.stateChanged, c.stateChanged) << c.name;
        EXPECT_EQ(out.dataChanged, c.dataChanged) << c.name;
        EXPECT_EQ(out.channelsTyped, c.channelsTyped) << c.name;
    }
}

TEST(InstrumentStatus, ARefusedIdentityLeavesTheStatusAndTheChannelsAsTheyWere) {
    // Slot 0 is typed first, so the check at the end shows that this partial typing survives the
    // refused identity.
    Identified s(2);
    s.apply(R"({"M":4,"P":27,"S":0,"ChType":1})");
    DeviceIdentity big;
    big.boardType = 9;
    // kMaxChannels + 1 is 17, matching the refusal text below.
    big.channelCount = ChannelTable::kMaxChannels + 1;
    big.name = L"Other";
    EXPECT_EQ(s.status.identify(big, s.channels),
              "announces 17 channels; at most 16 are supported");
    // Board type, channel count, name and slot count all keep their earlier values.
    EXPECT_EQ(s.status.boardType(), 3);
    EXPECT_EQ(s.status.channelCount(), 2);
    EXPECT_EQ(s.status.name(), L"Scope");
    EXPECT_EQ(s.channels.slotCount(), 2);
    // The second slot still completes the types announced before.
    EXPECT_TRUE(s.apply(R"({"M":4,"P":27,"S":1,"ChType":1})").channelsTyped);
}

}  // namespace
}  // namespace zivra::test
