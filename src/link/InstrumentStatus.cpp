// Runs on whichever thread holds the device session's lock (see InstrumentStatus.h).
#include "link/InstrumentStatus.h"

#include <nlohmann/json.hpp>

namespace zivra {

std::string InstrumentStatus::identify(const DeviceIdentity& identity, ChannelTable& channels) {
    // The count is checked before any member is written, so a refused identity leaves the earlier
    // identity and channel types as they were.
    if (identity.channelCount > ChannelTable::kMaxChannels) {
        return "announces " + std::to_string(identity.channelCount) + " channels; at most " +
               std::to_string(ChannelTable::kMaxChannels) + " are supported";
    }
    deviceNumber_ = identity.deviceNumber;
    boardType_ = identity.boardType;
    firmwareVersion_ = identity.firmwareVersion;
    channelCount_ = identity.channelCount;
    checkOnline_ = identity.checkOnline;
    // An answer without a name keeps the name already held.
    if (!identity.name.empty())
        name_ = identity.name;
    // The channel types are sized from the count just accepted.
    channels.resetTypes(channelCount_);
    return {};
}

InstrumentStatus::Outcome InstrumentStatus::applyReport(const nlohmann::json& m,
                                                        ChannelTable& channels) {
    Outcome out;
    // A missing or non-integer "P" reads as -1, which matches no case and falls to default, giving
    // an empty Outcome.
    switch (static_cast<DeviceParam>(intField(m, "P", -1))) {
        case DeviceParam::SampleInterval: {
            const std::int32_t c = intField(m, "C", -1);
            if (c < 0)
                return out;
            // C = 2500 gives 25.0. A negative or missing "C" returns earlier, leaving the interval
            // and continuity unchanged.
            sampleIntervalUs_ = c / 100.0;
            sampleIntervalKnown_ = true;  // 0 included: a valid report the formatters show as --
            // Continuity changes only when "S" is a JSON boolean.
            if (const auto s = boolField(m, "S"))
                channels.setContinuous(*s);
            out.stateChanged = true;
            return out;
        }
        case DeviceParam::ChannelRange: {
            // An absent or non-integer VDIVV gives nullopt, so the table can tell that no scale
            // was reported from a reported -1.
            const std::optional<std::int32_t> mvPerDiv =
                hasIntField(m, "VDIVV") ? std::optional(intField(m, "VDIVV", -1)) : std::nullopt;
            // A missing channel index is passed as -1, and the table decides what that yields.
            switch (channels.applyRange(intField(m, "S", -1), mvPerDiv)) {
                case ChannelTable::RangeResult::applied:
                    out.stateChanged = true;
                    break;
                case ChannelTable::RangeResult::abnormal:
                    // Abnormal reports are only counted; they do not mark the state as changed.
                    ++abnormalCount_;
                    break;
                case ChannelTable::RangeResult::ignored:
                    break;
            }
            return out;
        }
        case DeviceParam::RunState: {
            const std::int32_t c = intField(m, "C", -1);
            if (c < 0)
                return out;
            runState_ = c;
            out.stateChanged = true;
            return out;
        }
        case DeviceParam::Identity: {
            const auto id = identityFromMessage(m);
            if (!id)
                return out;
            // Identity reports update only the board type, firmware and name. The device number
            // and channel count stay as identify set them, so the channel types are not resized
            // here.
            if (boardType_ != id->boardType || firmwareVersion_ != id->firmwareVersion) {
                boardType_ = id->boardType;
                firmwareVersion_ = id->firmwareVersion;
                out.stateChanged = true;
            }
            // As in identify, an empty name never clears the one held.
            if (!id->name.empty() && id->name != name_) {
                name_ = id->name;
                out.stateChanged = true;
            }
            return out;
        }
        case DeviceParam::ChannelType: {
            const auto result = channels.setType(intField(m, "S", -1), intField(m, "ChType", -1));
            if (result == ChannelTable::TypeResult::ignored)
                return out;
            // Both a partial and a complete typing mark the data as changed; only the completing
            // one sets channelsTyped.
            out.channelsTyped = result == ChannelTable::TypeResult::complete;
            out.dataChanged = true;
            return out;
        }
        case DeviceParam::ChannelCalibration: {
            if (const auto cst = boolField(m, "bCst"))
                channels.setContinuous(*cst);
            // A calibration returns with no flag set, so the session is not notified of it.
            channels.applyCalibration(intField(m, "S", -1), intField(m, "VAcc", -1),
                                      intField(m, "Zero", -1));
            return out;
        }
        default:
            return out;
    }
}

}  // namespace zivra
