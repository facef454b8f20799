#pragma once
// Constants; any thread.
//
// The configuration the shipped program carries: server candidates, application keys and client
// credentials, all in this one place. The values here are placeholders for the real service's
// values and point at this machine's loopback, so that nothing ever reaches another host by
// accident. Users and tests point the clients at real or simulated servers through per-user
// settings and environment variables (README), which replace the built-in candidates; the keys
// are settings too, with these as their defaults.

#include <array>
#include <string_view>

namespace zivra::builtin {

// Account server (UDP 6996): two host:port candidates, tried in order; the environment variable
// ZIVRA_ACCOUNT_SERVERS or the per-user setting "Account"/"Servers" replaces them
// (account/AccountServers.h).
inline constexpr std::array<std::string_view, 2> kAccountServers{"127.0.0.1:6996",
                                                                 "localhost:6996"};
// 32 lower-case hexadecimal characters.
inline constexpr std::string_view kAccountAppKey = "00000000000000000000000000000000";

// Rendezvous and relay server (UDP 1258): a local-network address given numerically, then a
// public host given by name.
inline constexpr std::array<std::string_view, 2> kRendezvousServers{"127.0.0.1:1258",
                                                                    "localhost:1258"};
// 22 ASCII characters, used only inside the connection token's digest.
inline constexpr std::string_view kRendezvousClientKeyPrefix = "zivra-placeholder-key-";
inline constexpr int kRendezvousClientPassword = 0;

// Firmware server (UDP 1259): a local-network address given numerically, then a public host.
inline constexpr std::array<std::string_view, 2> kFirmwareServers{"127.0.0.1:1259",
                                                                  "localhost:1259"};
// 32 lower-case hexadecimal characters.
inline constexpr std::string_view kFirmwareAppKey = "00000000000000000000000000000000";

// The service web address shown on the settings page and opened on a click. Only web
// addresses are ever handed to the shell.
inline constexpr std::string_view kServiceWebAddress = "http://127.0.0.1/";

// Extra entropy of the per-user protection of the stored account password: another program of
// the same user cannot unprotect the value without it.
inline constexpr std::string_view kPasswordProtectionEntropy = "Zivra.Account.Passwd";

}  // namespace zivra::builtin
