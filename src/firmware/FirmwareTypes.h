#pragma once
// Value types of the firmware server client: one firmware on the server, and the results of a
// list and of a download. Copied freely between the client's worker and its owner.

#include <cstdint>
#include <string>
#include <vector>

namespace zivra {

struct FirmwareEntry {
    std::string name;           // UTF-8 file name on the server ("N"), sent back as "F"
    std::int32_t version = -1;  // version code ("B"); every listed entry has version >= 0
    std::uint64_t size = 0;     // image size in bytes ("S"), 0 when absent
    std::string md5;            // hexadecimal MD5 of the image ("MD5"), empty when absent

    friend bool operator==(const FirmwareEntry&, const FirmwareEntry&) = default;
};

struct FirmwareListResult {
    bool complete = false;               // the whole list was read
    bool noFirmware = false;             // the server has no firmware for the board type
    std::wstring error;                  // empty on success
    std::vector<FirmwareEntry> entries;  // at most kMaxFirmwareEntries, in the server's order

    friend bool operator==(const FirmwareListResult&, const FirmwareListResult&) = default;
};

struct FirmwareDownloadResult {
    bool ok = false;  // image complete and verified against the entry's MD5
    bool cancelled = false;
    std::wstring error;
    std::vector<std::uint8_t> image;

    friend bool operator==(const FirmwareDownloadResult&, const FirmwareDownloadResult&) = default;
};

enum class FirmwareRequestKind : int { None = 0, List = 1, Download = 2 };

inline constexpr std::size_t kMaxFirmwareEntries = 256;
inline constexpr std::uint64_t kMaxFirmwareImageBytes = 1048576;

}  // namespace zivra
