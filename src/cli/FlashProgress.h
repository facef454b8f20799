#pragma once
// The progress display of "zivra-cli flash": the updater's reports turned into one line that
// is rewritten in place on a terminal, or into plain lines (one per change) otherwise, with the
// blocks written per second while writing. Pure; runs on the command's thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/FirmwareUpdater.h"

namespace zivra {

class FlashProgress {
  public:
    using Clock = std::chrono::steady_clock;

    FlashProgress(std::size_t imageBytes, bool terminal)
        : imageBytes_(imageBytes), terminal_(terminal) {}

    // The text to write for one report (may be empty when nothing visible changed).
    std::string update(FirmwareUpdater::State state, int progress, const std::wstring& message,
                       Clock::time_point now);
    // What ends the display: the newline after an in-place line.
    std::string finish();

    // Blocks written so far at this percentage, rounded down.
    static std::size_t blocksAt(std::size_t imageBytes, int progress);

  private:
    std::size_t imageBytes_;
    bool terminal_;
    bool writingStarted_ = false;
    Clock::time_point writingSince_{};
    std::string lastLine_;
    std::size_t lastWidth_ = 0;
    bool open_ = false;  // an in-place line is on the screen
};

}  // namespace zivra
