/*
 * Builds the path of a new record file from a folder, a printf time pattern and an extension,
 * adding a "-k" suffix until the existence test finds the name free.
 */
#include "capture/RecordFileName.h"

#include <cwchar>

namespace zivra {

std::wstring nextRecordFileName(const std::wstring& folder, const std::wstring& pattern,
                                const std::wstring& extension) {
    return nextRecordFileName(folder, pattern, extension, FileSystem::localTime(),
                              &FileSystem::exists);
}

std::wstring nextRecordFileName(const std::wstring& folder, const std::wstring& pattern,
                                const std::wstring& extension, const LocalTime& time,
                                const std::function<bool(const std::wstring&)>& exists) {
    std::wstring base = folder;
    if (!base.empty() && !FileSystem::isSeparator(base.back()))
        base.push_back(FileSystem::separator());
    wchar_t stamp[128];
    const int n = std::swprintf(stamp, sizeof stamp / sizeof stamp[0], pattern.c_str(), time.year,
                                time.month, time.day, time.hour, time.minute, time.second);
    // A negative or zero count from swprintf leaves the stamp out, so the name is the folder and
    // the extension alone.
    if (n > 0)
        base.append(stamp, static_cast<std::size_t>(n));

    std::wstring candidate = base + extension;
    // An empty exists callback skips the test and returns the first name.
    for (int k = 2; k < 1000 && exists && exists(candidate); ++k)
        candidate = base + L"-" + std::to_wstring(k) + extension;
    return candidate;
}

}  // namespace zivra
