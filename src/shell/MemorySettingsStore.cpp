// Runs on one thread at a time (the test's or the user-interface thread).
#include "shell/MemorySettingsStore.h"

namespace zivra {

std::wstring MemorySettingsStore::read(const std::wstring& section, const std::wstring& key) const {
    const auto it = values_.find({section, key});
    return it == values_.end() ? std::wstring() : it->second;
}

bool MemorySettingsStore::write(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value) {
    if (!writable_)
        return false;
    ++writes_;
    values_[{section, key}] = value;
    return true;
}

bool MemorySettingsStore::contains(const std::wstring& section, const std::wstring& key) const {
    return values_.count({section, key}) != 0;
}

}  // namespace zivra
