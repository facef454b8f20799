#pragma once
// Main thread. Command-line options of zivra-account-sim and their parser.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zivra::accountsim {

struct Address {
    std::uint32_t ip = 0x7F000001;  // host byte order, always in 127.0.0.0/8
    std::uint16_t port = 0;         // 0: any free port
};

struct AccountEntry {
    std::string tel;
    std::int64_t password = 0;
    std::vector<std::int64_t> deviceIds;
};

struct AccountSimOptions {
    Address listen;
    std::string key = "00000000000000000000000000000000";
    std::vector<AccountEntry> accounts;
    std::optional<std::string> devicesText;  // "C" of every accepted login
    std::optional<std::string> throttleRt;   // JSON text of "RT"; "" leaves RT out
    std::optional<std::string> reply;        // answer every request with exactly this
    std::size_t padTo = 0;
    int lateMs = 0;
    bool silent = false;
    bool junk = false;
    std::optional<Address> decoyFrom;
    std::optional<Address> answerFrom;
    bool help = false;
};

bool parseOptions(int argc, char** argv, AccountSimOptions& out, std::string& error);
std::string usage();

}  // namespace zivra::accountsim
