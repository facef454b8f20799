// Runs on the user-interface thread only.
#include "shell/ScreenshotCommand.h"

#include "capture/FileSystem.h"
#include "capture/RecordFileName.h"

namespace zivra {

ScreenshotCommand::ScreenshotCommand(const ShellClock& clock, Capture capture, Outlet outlet)
    : clock_(clock), capture_(std::move(capture)), outlet_(std::move(outlet)) {}

std::wstring ScreenshotCommand::fileNameOf(const std::wstring& path) {
    // Scans backward for the last separator, e.g. "C:\\rec\\shot.png" gives "shot.png"; a path
    // ending in a separator gives an empty name.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (FileSystem::isSeparator(path[i - 1]))
            return path.substr(i);
    }
    return path;
}

bool ScreenshotCommand::take(const std::wstring& folder) {
    const std::wstring path = nextRecordFileName(folder, kScreenshotPattern, kScreenshotExtension);
    std::wstring message;
    // With no capture installed the warning shows the still-empty message.
    if (!capture_ || !capture_(path, message)) {
        if (outlet_.showWarning)
            outlet_.showWarning(message);
        return false;
    }
    shown_ = fileNameOf(path);
    // The name stays until the first onTick at or after this expiry.
    expiry_ = clock_.now() + kShownFor;
    if (outlet_.setSavedText)
        outlet_.setSavedText(shown_);
    return true;
}

void ScreenshotCommand::onTick() {
    // Nothing is shown or the time is not over: no update, so the bar is not cleared on every
    // tick.
    if (shown_.empty() || clock_.now() < expiry_)
        return;
    shown_.clear();
    if (outlet_.setSavedText)
        outlet_.setSavedText(shown_);
}

}  // namespace zivra
