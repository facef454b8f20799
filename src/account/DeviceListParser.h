#pragma once
// Any thread; pure.
// Reads the account's device array from the text the server sends in "C": the array's length
// and the ids ("I" members of its object elements) that are whole numbers from 1 to 2^31 - 1.
// A streaming parse: memory grows only with the number of ids, never with nesting or with
// what the elements carry besides "I".

#include <optional>
#include <string_view>
#include <vector>

namespace zivra {

struct DeviceList {
    int count = 0;
    std::vector<int> ids;

    friend bool operator==(const DeviceList&, const DeviceList&) = default;
};

class DeviceListParser {
  public:
    // Empty when text is not exactly one JSON array.
    static std::optional<DeviceList> parse(std::string_view text);
};

}  // namespace zivra
