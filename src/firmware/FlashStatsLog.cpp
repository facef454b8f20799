// Line formats of the statistics log, the same on every system; runs on the updater's worker.
#include "firmware/FlashStatsLog.h"

#include <cstdio>

namespace zivra {

FlashStatsLog::FlashStatsLog(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::string FlashStatsLog::windowLine(int first, int last, long long writeAvgUs, long long ackAvgUs,
                                      int retries) {
    // snprintf would truncate a longer line, but the fixed text plus the widest int and long long
    // values stays under 160 characters.
    char line[160];
    std::snprintf(line, sizeof line, "blocks=%d-%d write_avg_us=%lld ack_avg_us=%lld retries=%d",
                  first, last, writeAvgUs, ackAvgUs, retries);
    return line;
}

std::string FlashStatsLog::totalLine(int blocks, long long writeAvgUs, long long ackAvgUs,
                                     long long elapsedMs) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "total blocks=%d write_avg_us=%lld ack_avg_us=%lld elapsed_ms=%lld", blocks,
                  writeAvgUs, ackAvgUs, elapsedMs);
    return line;
}

std::filesystem::path FlashStatsLog::path() const {
    // An empty folder means the system temporary folder. When that is unknown too, the empty path
    // makes append return false without touching the disk.
    const auto folder = folder_.empty() ? systemTempFolder() : folder_;
    if (folder.empty())
        return {};
    return folder / kFileName;
}

bool FlashStatsLog::append(const std::string& line) const {
    const auto file = path();
    if (file.empty())
        return false;
    // Each line is opened, appended and closed on its own, so a failed line is lost and the next
    // one is tried afresh.
    return appendBytes(file, line + "\r\n");
}

}  // namespace zivra
