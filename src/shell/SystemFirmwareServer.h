/*
 * Adapts the program's FirmwareServerClient to the firmware page's FirmwareServer interface by
 * passing every request, the cancel and both result polls straight to the client.
 */
#pragma once
// Called on the user-interface thread.

#include "firmware/FirmwareServerClient.h"
#include "shell/FirmwareServer.h"

namespace zivra {

// The firmware page's server: the program's FirmwareServerClient.
class SystemFirmwareServer final : public FirmwareServer {
  public:
    explicit SystemFirmwareServer(FirmwareServerClient& client) : client_(client) {}

    void requestList(std::int32_t boardType) override { client_.requestList(boardType); }
    void requestDownload(const FirmwareEntry& entry) override { client_.requestDownload(entry); }
    void cancelDownload() override { client_.cancelDownload(); }
    bool takeListResult(FirmwareListResult& out) override { return client_.takeListResult(out); }
    bool takeDownloadResult(FirmwareDownloadResult& out) override {
        return client_.takeDownloadResult(out);
    }

  private:
    // Only a reference is held, so the client must outlive this adapter.
    FirmwareServerClient& client_;
};

}  // namespace zivra
