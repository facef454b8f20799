// Pure functions; any thread.
#include "reach/RendezvousMessages.h"

#include <nlohmann/json.hpp>

#include "common/Md5.h"

namespace zivra {

// For example, a prefix "ab" and device 42 give the digest of "ab42". A negative device number
// keeps its minus sign.
std::string rendezvousToken(std::string_view clientKeyPrefix, std::int32_t deviceNumber) {
    const std::string text = std::string(clientKeyPrefix) + std::to_string(deviceNumber);
    return md5Hex(text).value_or(std::string());
}

std::string makeRendezvousRequest(std::int32_t deviceNumber, bool askAddresses, int clientPassword,
                                  const std::string& token, const std::string& localAddress) {
    nlohmann::json j = nlohmann::json::object();
    j["I"] = deviceNumber;
    j["LNETADDR"] = localAddress.empty() ? std::string("0.0.0.0") : localAddress;
    j["LNETPORT"] = static_cast<unsigned>(kRendezvousClientPort);
    j["M"] = kRendezvousRequestCode;
    j["PASSWD"] = clientPassword;
    j["S"] = askAddresses ? 1 : 0;
    j["TK"] = token;
    // The output is compact with no indentation. The replace handler substitutes invalid UTF-8 in
    // the token or address instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zivra
