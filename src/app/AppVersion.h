#pragma once
// The application's version and the window title built from it. Portable: no Windows types, so
// the texts are checked by the native tests as well.

#include <string>

namespace zivra {

// Year, month, day and build number of a release.
struct AppVersion {
    int year = 0;
    int month = 0;
    int day = 0;
    int build = 0;
};

inline constexpr AppVersion kAppVersion{2026, 11, 3, 1};

// "%d.%02d.%02d.%02d" of the four numbers, for example "2026.11.03.01".
std::wstring formatAppVersion(const AppVersion& version);

// "Zivra " followed by the version text.
std::wstring formatAppTitle(const AppVersion& version);

// The texts of this build (kAppVersion).
std::wstring appVersionText();
std::wstring appTitle();

}  // namespace zivra
