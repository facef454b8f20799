#pragma once
// The flashing statistics log "zivra_fw.log" in the temporary folder: one line per window of
// acknowledged blocks and one total line per run, each appended on its own (the file opened,
// written, closed) and ended with CR LF. A line that cannot be written is lost; flashing goes
// on. Runs on the updater's worker thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zivra {

class FlashStatsLog {
  public:
    static constexpr const char* kFileName = "zivra_fw.log";

    // folder: where the log lives; empty for the system's temporary folder.
    explicit FlashStatsLog(std::filesystem::path folder = {});

    // "blocks=%d-%d write_avg_us=%lld ack_avg_us=%lld retries=%d"
    static std::string windowLine(int first, int last, long long writeAvgUs, long long ackAvgUs,
                                  int retries);
    // "total blocks=%d write_avg_us=%lld ack_avg_us=%lld elapsed_ms=%lld"
    static std::string totalLine(int blocks, long long writeAvgUs, long long ackAvgUs,
                                 long long elapsedMs);

    // Appends line and CR LF; false when the file could not be written.
    bool append(const std::string& line) const;

    // The log's path; empty when the temporary folder is unknown.
    std::filesystem::path path() const;

  private:
    // Per OS: the temporary folder, and an append that shares the file with readers.
    static std::filesystem::path systemTempFolder();
    static bool appendBytes(const std::filesystem::path& file, const std::string& bytes);

    std::filesystem::path folder_;
};

}  // namespace zivra
