#pragma once
// Runs on whichever thread holds the device session's lock; it has no threads or locks of its
// own.
//
// What an instrument said about itself: its identity and the reports that change its settings
// (sample interval, ranges, run state, channel types, calibrations), kept here and in the
// channel table they concern. A plain value: the reports' rules are tested without a session.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "link/ChannelTable.h"
#include "link/MessageCodec.h"

namespace zivra {

class InstrumentStatus {
  public:
    // What a report changed, for the session to notify and to send next.
    struct Outcome {
        bool stateChanged = false;
        bool dataChanged = false;
        bool channelsTyped = false;  // the last slot got its type: the channel records follow
    };

    // Takes an identity answer and sizes the channel types after it. An instrument announcing
    // more channels than the tables hold would have its data split as if it had fewer, every
    // channel showing another's samples; it is refused and the reason is returned (empty when
    // taken).
    std::string identify(const DeviceIdentity& identity, ChannelTable& channels);
    Outcome applyReport(const nlohmann::json& report, ChannelTable& channels);
    // The pause sent on stop is applied without an answer, as every setting is.
    void setPaused() { runState_ = 1; }

    std::int32_t deviceNumber() const { return deviceNumber_; }
    std::int32_t boardType() const { return boardType_; }
    std::int32_t firmwareVersion() const { return firmwareVersion_; }
    std::int32_t channelCount() const { return channelCount_; }
    bool checkOnline() const { return checkOnline_; }
    std::int32_t runState() const { return runState_; }
    const std::wstring& name() const { return name_; }
    double sampleIntervalUs() const { return sampleIntervalUs_; }
    bool sampleIntervalKnown() const { return sampleIntervalKnown_; }
    // Range reports for no channel or with a value outside the range table.
    std::int32_t abnormalCount() const { return abnormalCount_; }

  private:
    std::wstring name_;
    std::int32_t deviceNumber_ = 0;
    std::int32_t boardType_ = 0;
    std::int32_t firmwareVersion_ = -1;
    std::int32_t channelCount_ = 0;
    bool checkOnline_ = false;
    std::int32_t runState_ = 0;
    double sampleIntervalUs_ = 0.0;
    bool sampleIntervalKnown_ = false;
    std::int32_t abnormalCount_ = 0;
};

}  // namespace zivra
