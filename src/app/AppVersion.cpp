#include "app/AppVersion.h"

#include <cstdio>

namespace zivra {

std::wstring formatAppVersion(const AppVersion& version) {
    // Digits, dots and a minus sign only, so formatting narrow and widening byte by byte is exact
    // on every platform (wide printf differs between the C runtimes).
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%d.%02d.%02d.%02d", version.year, version.month,
                                version.day, version.build);
    if (n <= 0)
        return {};
    return std::wstring(text, text + n);
}

std::wstring formatAppTitle(const AppVersion& version) {
    return L"Zivra " + formatAppVersion(version);
}

std::wstring appVersionText() {
    return formatAppVersion(kAppVersion);
}

std::wstring appTitle() {
    return formatAppTitle(kAppVersion);
}

}  // namespace zivra
