#pragma once
// Names of new record files (CSV recordings, screenshots) in the record folder: the local
// date and time, made unique with "-2", "-3", ... Callable from any thread.

#include <functional>
#include <string>

#include "capture/FileSystem.h"

namespace zivra {

// printf patterns taking year, month, day, hour, minute and second.
inline constexpr wchar_t kRecordPattern[] = L"zivra_%04d%02d%02d_%02d%02d%02d";
inline constexpr wchar_t kRecordExtension[] = L".csv";
inline constexpr wchar_t kScreenshotPattern[] = L"Zivra_%04d%02d%02d_%02d%02d%02d";
inline constexpr wchar_t kScreenshotExtension[] = L".png";

// folder + separator (unless the folder is empty or already ends in one) + the pattern filled
// with the local time + extension; while that name exists, "-k" is inserted before the
// extension for k = 2, 3, ...; at k = 1000 the name with k = 999 is returned even if it exists.
std::wstring nextRecordFileName(const std::wstring& folder, const std::wstring& pattern,
                                const std::wstring& extension);

// The same with the time and the existence test supplied by the caller.
std::wstring nextRecordFileName(const std::wstring& folder, const std::wstring& pattern,
                                const std::wstring& extension, const LocalTime& time,
                                const std::function<bool(const std::wstring&)>& exists);

}  // namespace zivra
