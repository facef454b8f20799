/*
 * Builds a DeviceReport by copying each session getter and a receivedSnapshot into one value, with
 * the caller's port moved in.
 */
#include "cli/DeviceReport.h"

namespace zivra {

DeviceReport DeviceReport::from(const DeviceSession& session, std::wstring port) {
    DeviceReport report;
    report.port = std::move(port);
    report.boardType = session.boardType();
    report.deviceNumber = session.deviceNumber();
    report.channelCount = session.channelCount();
    report.firmwareVersion = session.firmwareVersion();
    report.name = session.name();
    report.sampleIntervalUs = session.sampleIntervalUs();
    report.channels = session.receivedSnapshot();
    report.statistics = session.statistics();
    return report;
}

}  // namespace zivra
