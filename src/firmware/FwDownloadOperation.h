#pragma once
// Downloads one firmware image from a found server, block by block (stop-and-wait), checks
// every block against the list entry, retries the whole image once after an inconsistent
// block, and verifies the MD5 of the result. Runs on the firmware server client's worker
// thread; cancel is read between blocks.

#include <atomic>
#include <optional>
#include <string>

#include "firmware/FirmwareTypes.h"
#include "firmware/FwChannel.h"

namespace zivra {

class FwDownloadOperation {
  public:
    static constexpr int kImageAttempts = 2;

    // The error of an entry that cannot be downloaded at all (no name, size outside
    // 1..1048576, no 32-character MD5); nothing when it can.
    static std::optional<std::wstring> refusal(const FirmwareEntry& entry);

    // The probe that finds the server: the request for the first block.
    static std::string probe(const FirmwareEntry& entry, const std::string& key);

    static FirmwareDownloadResult run(FwChannel& server, const FirmwareEntry& entry,
                                      const std::string& key, const std::atomic<bool>& cancel);
};

}  // namespace zivra
