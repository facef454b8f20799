#pragma once
// Called on one thread at a time (the test's or the user-interface thread).

#include <map>
#include <string>
#include <utility>

#include "shell/SettingsStore.h"

namespace zivra {

// A settings store in memory, for tests and for running without a persistent store. Counts the
// writes so tests can tell a write that changed nothing from none.
class MemorySettingsStore final : public SettingsStore {
  public:
    std::wstring read(const std::wstring& section, const std::wstring& key) const override;
    bool write(const std::wstring& section, const std::wstring& key,
               const std::wstring& value) override;

    // Makes the next writes fail (a store that cannot be written).
    void setWritable(bool writable) { writable_ = writable; }
    int writeCount() const { return writes_; }
    bool contains(const std::wstring& section, const std::wstring& key) const;

  private:
    std::map<std::pair<std::wstring, std::wstring>, std::wstring> values_;
    int writes_ = 0;
    bool writable_ = true;
};

}  // namespace zivra
