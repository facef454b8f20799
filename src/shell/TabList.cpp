// Runs on the user-interface thread only.
#include "shell/TabList.h"

#include <utility>

#include "engine/Scales.h"

namespace zivra {

DeviceTab& TabList::add(const DeviceKey& key, std::shared_ptr<SessionHandle> session) {
    auto tab = std::make_unique<DeviceTab>();
    // Ids come from a counter that only grows, so the id of a removed tab is never handed out
    // again.
    tab->id = nextId_++;
    tab->key = key;
    if (session) {
        const std::int32_t count = session->channelCount();
        // A negative channel count gives an empty coupling list, and the limit control is scaled
        // by channel 0's range. Without a session, both keep their defaults.
        tab->acCoupled.assign(static_cast<std::size_t>(count > 0 ? count : 0), false);
        tab->limits = LevelLimitControl(rangeMvPerDiv(session->rangeIndex(0)));
    }
    // The session is moved only after its channel count and range have been read.
    tab->session = std::move(session);
    tabs_.push_back(std::move(tab));
    return *tabs_.back();
}

std::unique_ptr<DeviceTab> TabList::remove(std::int32_t id, std::size_t* position) {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->id != id)
            continue;
        // The tab is moved out before the erase so it survives removal; position is written only
        // when the id is found.
        std::unique_ptr<DeviceTab> tab = std::move(tabs_[i]);
        tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(i));
        if (position)
            *position = i;
        return tab;
    }
    return nullptr;
}

DeviceTab* TabList::find(std::int32_t id) const {
    for (const auto& tab : tabs_) {
        if (tab->id == id)
            return tab.get();
    }
    return nullptr;
}

DeviceTab* TabList::findByKey(const DeviceKey& key) const {
    for (const auto& tab : tabs_) {
        if (tab->key == key)
            return tab.get();
    }
    return nullptr;
}

DeviceTab* TabList::findByDeviceNumber(std::int32_t deviceNumber, std::int32_t exceptId) const {
    for (const auto& tab : tabs_) {
        if (tab->id != exceptId && tab->session && tab->session->deviceNumber() == deviceNumber)
            return tab.get();
    }
    return nullptr;
}

DeviceTab* TabList::readyWithDeviceNumber(std::int32_t deviceNumber) const {
    for (const auto& tab : tabs_) {
        // sessionReady() is tested before session is dereferenced.
        if (tab->sessionReady() && tab->session->deviceNumber() == deviceNumber)
            return tab.get();
    }
    return nullptr;
}

std::int32_t TabList::positionOf(std::int32_t id) const {
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        if (tabs_[i]->id == id)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::vector<std::unique_ptr<DeviceTab>> TabList::takeAll() {
    // The current id and next id stay as they were, so ids are not reused after shutdown either.
    return std::exchange(tabs_, {});
}

}  // namespace zivra
