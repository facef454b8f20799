// Pure functions; any thread.
#include "firmware/BootLoaderMessages.h"

#include <nlohmann/json.hpp>

#include "common/Base64.h"
#include "link/MessageCodec.h"

namespace zivra {

std::string BootLoaderMessages::switchToBootLoader() {
    return makeSet(DeviceParam::RunState, 10, -1);
}

std::string BootLoaderMessages::identityQuery() {
    return makeQuery(DeviceParam::Identity, -1);
}

std::string BootLoaderMessages::erase() {
    return nlohmann::json{{"M", kErase}}.dump();
}

std::string BootLoaderMessages::finish() {
    return nlohmann::json{{"M", kFinish}}.dump();
}

std::string BootLoaderMessages::block(std::int32_t index, const std::uint8_t* data,
                                      std::size_t size) {
    // The checksum is the plain byte sum in 32 unsigned bits. For a full block of kBlockBytes it
    // is at most 60 × 255 = 15300.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += data[i];
    // nlohmann's default object keeps its keys sorted, so the text reads C, CK, M, P whatever the
    // assignment order.
    nlohmann::json j = nlohmann::json::object();
    j["C"] = base64Encode(data, size);
    j["CK"] = sum;
    j["M"] = kBlock;
    j["P"] = index;
    return j.dump();
}

bool BootLoaderMessages::isEraseAck(std::string_view text) {
    nlohmann::json reply;
    if (!tryParseMessage(text, reply) || !reply.is_object())
        return false;
    // M0 must be an integer field equal to kErase. Any other reply, including a block
    // acknowledgement, is refused here.
    if (!hasIntField(reply, "M0") || intField(reply, "M0", -1) != kErase)
        return false;
    // An erase the boot loader reports as failed leaves old contents under the new blocks.
    return !hasIntField(reply, "C") || intField(reply, "C", -1) == 0;
}

bool BootLoaderMessages::isBlockAck(std::string_view text, std::int32_t index) {
    nlohmann::json reply;
    if (!tryParseMessage(text, reply) || !reply.is_object())
        return false;
    // Unlike the erase acknowledgement, "C" must be present and 0. "P" must equal index, so an
    // acknowledgement carrying another block's index is not taken for this one.
    return hasIntField(reply, "M0") && intField(reply, "M0", -1) == kBlock &&
           hasIntField(reply, "P") && intField(reply, "P", -1) == index &&
           hasIntField(reply, "C") && intField(reply, "C", -1) == 0;
}

}  // namespace zivra
