// Any thread.
#include "account/DeviceListParser.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace zivra {
namespace {

using json = nlohmann::json;

constexpr std::int64_t kMaxId = std::numeric_limits<int>::max();

// Nesting levels: 0 outside, 1 inside the top array, 2 inside one of its elements.
class DeviceArrayHandler final : public nlohmann::json_sax<json> {
  public:
    DeviceList list;
    bool sawArray = false;

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t value) override { return scalar(idFrom(value)); }
    bool number_unsigned(number_unsigned_t value) override {
        return scalar(value <= static_cast<std::uint64_t>(kMaxId)
                          ? idFrom(static_cast<std::int64_t>(value))
                          : std::nullopt);
    }
    bool number_float(number_float_t value, const string_t&) override {
        // 12.0 is the id 12; 12.5 is no id.
        if (!(value >= 1 && value <= static_cast<double>(kMaxId)) || std::floor(value) != value)
            return scalar(std::nullopt);
        return scalar(static_cast<int>(value));
    }
    bool string(string_t&) override { return scalar(std::nullopt); }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 2 && elementIsObject_)
            valueIsId_ = name == "I";
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    static std::optional<int> idFrom(std::int64_t value) {
        if (value < 1 || value > kMaxId)
            return std::nullopt;
        return static_cast<int>(value);
    }

    // A value that opens nothing: an element itself at level 1, a member at level 2.
    bool scalar(std::optional<int> id) {
        if (depth_ == 0)
            return false;  // the text is not an array
        if (depth_ == 1)
            ++list.count;
        else if (depth_ == 2)
            member(id);
        return true;
    }

    bool open(bool isObject) {
        if (depth_ == 0) {
            if (isObject || sawArray)
                return false;
            sawArray = true;
        } else if (depth_ == 1) {
            ++list.count;
            elementIsObject_ = isObject;
            elementId_.reset();
            valueIsId_ = false;
        } else if (depth_ == 2) {
            member(std::nullopt);  // "I" holding an object or an array is no id
        }
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1 && elementIsObject_ && elementId_)
            list.ids.push_back(*elementId_);
        if (depth_ == 1)
            elementIsObject_ = false;
        return true;
    }

    // The value of a member of an element; the last "I" of an object counts.
    void member(std::optional<int> id) {
        if (elementIsObject_ && valueIsId_)
            elementId_ = id;
        valueIsId_ = false;
    }

    int depth_ = 0;
    bool elementIsObject_ = false;
    bool valueIsId_ = false;
    std::optional<int> elementId_;
};

}  // namespace

std::optional<DeviceList> DeviceListParser::parse(std::string_view text) {
    DeviceArrayHandler handler;
    const bool ok = json::sax_parse(text.begin(), text.end(), &handler);
    if (!ok || !handler.sawArray)
        return std::nullopt;
    return std::move(handler.list);
}

}  // namespace zivra
