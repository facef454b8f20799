#pragma once
// Reads a board type's firmware list from a found server, page by page. Runs on the firmware
// server client's worker thread.

#include <cstdint>
#include <string>

#include "firmware/FirmwareTypes.h"
#include "firmware/FwChannel.h"

namespace zivra {

class FwListOperation {
  public:
    // A list ends after this many pages even when the server's total was not reached.
    static constexpr int kMaxPages = 40;

    static FirmwareListResult run(FwChannel& server, std::int32_t boardType,
                                  const std::string& key);
};

}  // namespace zivra
