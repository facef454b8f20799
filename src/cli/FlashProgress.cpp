// Pure; runs on the flash command's thread.
#include "cli/FlashProgress.h"

#include <cstdio>

#include "common/TextConv.h"

namespace zivra {
namespace {

// Columns a terminal gives the text: East Asian wide characters take two.
std::size_t displayWidth(const std::wstring& text) {
    std::size_t width = 0;
    for (const wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        // Characters in these ranges count as two columns and every other character as one.
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace

std::size_t FlashProgress::blocksAt(std::size_t imageBytes, int progress) {
    if (progress <= 0)
        return 0;
    // E.g. 6000 bytes at 50% give 3000 bytes, 50 blocks of 60; multiplying first keeps small
    // percentages from rounding to zero.
    const std::size_t bytes = imageBytes * static_cast<std::size_t>(progress) / 100;
    return bytes / 60;
}

std::string FlashProgress::update(FirmwareUpdater::State state, int progress,
                                  const std::wstring& message, Clock::time_point now) {
    char head[16];
    // %3d pads the percentage, so "[  5%] " and "[100%] " line up.
    std::snprintf(head, sizeof head, "[%3d%%] ", progress);
    std::string line = head + wideToUtf8(message);
    if (state == FirmwareUpdater::State::Writing) {
        // The rate is measured from the first Writing report; that report itself has zero elapsed
        // time and shows no rate.
        if (!writingStarted_) {
            writingStarted_ = true;
            writingSince_ = now;
        }
        const double seconds = std::chrono::duration<double>(now - writingSince_).count();
        if (seconds > 0) {
            char rate[48];
            std::snprintf(rate, sizeof rate, " (%.1f blocks/s)",
                          static_cast<double>(blocksAt(imageBytes_, progress)) / seconds);
            line += rate;
        }
    }
    // Identical text is suppressed, so repeated reports print nothing.
    if (line == lastLine_)
        return {};
    lastLine_ = line;
    if (!terminal_)
        return line + "\n";
    // Columns, not bytes, decide what a shorter line must blank out.
    const std::size_t width = displayWidth(utf8ToWide(line));
    std::string text = "\r" + line;
    // E.g. a 12-column line after a 20-column one gets 8 trailing spaces to cover the old text.
    if (width < lastWidth_)
        text += std::string(lastWidth_ - width, ' ');
    lastWidth_ = width;
    // Lets finish know an unterminated line is on the screen.
    open_ = true;
    return text;
}

std::string FlashProgress::finish() {
    if (!open_)
        return {};
    open_ = false;
    return "\n";
}

}  // namespace zivra
