#pragma once
// The client's side of the rendezvous server's messages: the request and its token. Pure
// functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace zivra {

inline constexpr int kRendezvousRequestCode = 10;
inline constexpr int kRendezvousAddressesCode = 8;
inline constexpr int kRendezvousRelayAcceptedCode = 248;
inline constexpr std::uint16_t kRendezvousServerPort = 1258;
// The port the request tells the server we listen on.
inline constexpr std::uint16_t kRendezvousClientPort = 1258;

// md5Hex of the key prefix immediately followed by the device number in decimal; empty when
// the digest fails.
std::string rendezvousToken(std::string_view clientKeyPrefix, std::int32_t deviceNumber);

// {"I":d,"LNETADDR":local or "0.0.0.0","LNETPORT":1258,"M":10,"PASSWD":p,"S":1|0,"TK":token}.
// askAddresses true asks for the instrument's addresses (S 1), false for relaying (S 0).
std::string makeRendezvousRequest(std::int32_t deviceNumber, bool askAddresses, int clientPassword,
                                  const std::string& token, const std::string& localAddress);

}  // namespace zivra
