#pragma once
// Called on the user-interface thread.
//
// What the firmware page asks of the firmware server client: list and download requests, the
// cancel of a download, and taking the finished results. The program's is the
// FirmwareServerClient (SystemFirmwareServer); tests script the results.

#include <cstdint>

#include "firmware/FirmwareTypes.h"

namespace zivra {

class FirmwareServer {
  public:
    virtual ~FirmwareServer() = default;
    virtual void requestList(std::int32_t boardType) = 0;
    virtual void requestDownload(const FirmwareEntry& entry) = 0;
    virtual void cancelDownload() = 0;
    // Move a finished result out; false when there is none.
    virtual bool takeListResult(FirmwareListResult& out) = 0;
    virtual bool takeDownloadResult(FirmwareDownloadResult& out) = 0;
};

}  // namespace zivra
