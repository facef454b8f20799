#pragma once
// Used on the user-interface thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "shell/DeviceTab.h"

namespace zivra {

// The open device tabs in opening order, the current tab id (-1 none, 0 the virtual tab,
// positive a device tab) and the next id, which starts at 1 and is never reused.
class TabList {
  public:
    static constexpr std::int32_t kNone = -1;
    static constexpr std::int32_t kVirtual = 0;

    // Appends a tab with the next id and the initial values of a new tab.
    DeviceTab& add(const DeviceKey& key, std::shared_ptr<SessionHandle> session);
    // Takes the tab out, keeping the others' order; position receives where it stood.
    std::unique_ptr<DeviceTab> remove(std::int32_t id, std::size_t* position = nullptr);

    DeviceTab* find(std::int32_t id) const;
    DeviceTab* findByKey(const DeviceKey& key) const;
    // The first tab, other than except, whose session reports this device number.
    DeviceTab* findByDeviceNumber(std::int32_t deviceNumber, std::int32_t exceptId) const;
    // The first tab with a Ready session of this device number.
    DeviceTab* readyWithDeviceNumber(std::int32_t deviceNumber) const;
    // The current device tab, if the current id names one.
    DeviceTab* current() const { return currentId_ > 0 ? find(currentId_) : nullptr; }

    std::int32_t currentId() const { return currentId_; }
    void setCurrentId(std::int32_t id) { currentId_ = id; }
    std::int32_t nextId() const { return nextId_; }

    std::size_t size() const { return tabs_.size(); }
    bool empty() const { return tabs_.empty(); }
    DeviceTab& at(std::size_t i) const { return *tabs_[i]; }
    std::int32_t positionOf(std::int32_t id) const;  // -1 when absent

    // Empties the list (shutdown); the tabs are handed back in order.
    std::vector<std::unique_ptr<DeviceTab>> takeAll();

  private:
    std::vector<std::unique_ptr<DeviceTab>> tabs_;
    std::int32_t currentId_ = kNone;
    std::int32_t nextId_ = 1;
};

}  // namespace zivra
