// Runs on the user-interface thread.
#include <windows.h>

#include <vector>

#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

// Values longer than this are not ours (a record folder path is the longest we write).
constexpr DWORD kMaxValueBytes = 64 * 1024;

}  // namespace

std::wstring RegistrySettingsStore::read(const std::wstring& section,
                                         const std::wstring& key) const {
    const std::wstring path = base_ + L"\\" + section;
    DWORD bytes = 0;
    // The first call passes no buffer and only asks for the size in bytes; a missing value,
    // another type, zero bytes or more than 64 KiB reads as empty.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), key.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS ||
        bytes == 0 || bytes > kMaxValueBytes)
        return {};
    // One zero-filled character more than the reported size, so the buffer always holds a
    // terminator.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // The second call fails, giving empty, if the value no longer fits, e.g. it grew between the
    // two calls.
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), key.c_str(), RRF_RT_REG_SZ, nullptr,
                     buffer.data(), &size) != ERROR_SUCCESS)
        return {};
    // RRF_RT_REG_SZ guarantees the terminator inside size.
    return std::wstring(buffer.data());
}

bool RegistrySettingsStore::write(const std::wstring& section, const std::wstring& key,
                                  const std::wstring& value) {
    const std::wstring path = base_ + L"\\" + section;
    HKEY handle = nullptr;
    // Creates the section key when it is missing, opened only for setting values.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    // The byte count includes the terminating null, as REG_SZ data requires.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LONG rc = RegSetValueExW(handle, key.c_str(), 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

bool RegistrySettingsStore::removeAll() {
    // A base key that does not exist counts as already removed.
    const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return false;
    // A second delete of the base key itself; its result is ignored, so success rests on the tree
    // delete alone.
    RegDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
    return true;
}

}  // namespace zivra
