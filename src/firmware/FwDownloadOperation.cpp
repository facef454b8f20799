// Runs on the firmware server client's worker thread.
#include "firmware/FwDownloadOperation.h"

#include "common/Md5.h"
#include "firmware/FwProtocol.h"
#include "firmware/FwServerCandidates.h"

namespace zivra {

std::optional<std::wstring> FwDownloadOperation::refusal(const FirmwareEntry& entry) {
    // Checked before any request: downloading and verifying need a name, a size of 1 to
    // kMaxFirmwareImageBytes bytes and a 32-character MD5.
    if (entry.name.empty() || entry.size < 1 || entry.size > kMaxFirmwareImageBytes)
        return L"固件条目信息不完整";
    if (entry.md5.size() != 32)
        return L"列表里没有 MD5，无法校验固件";
    return std::nullopt;
}

std::string FwDownloadOperation::probe(const FirmwareEntry& entry, const std::string& key) {
    return FwProtocol::downloadRequest(entry.name, 0, key);
}

FirmwareDownloadResult FwDownloadOperation::run(FwChannel& server, const FirmwareEntry& entry,
                                                const std::string& key,
                                                const std::atomic<bool>& cancel) {
    FirmwareDownloadResult result;
    const std::uint64_t size = entry.size;
    bool complete = false;
    // Each attempt restarts at offset 0 with an emptied image. Only an inconsistent block leads to
    // the next attempt; no reply or a server error ends the download at once.
    for (int attempt = 0; attempt < kImageAttempts && !complete; ++attempt) {
        result.image.clear();
        result.image.reserve(static_cast<std::size_t>(size));
        std::uint64_t offset = 0;
        bool voided = false;
        while (offset < size) {
            // Checked before every block; a cancelled download carries no error text and no image.
            if (cancel) {
                result.image.clear();
                result.cancelled = true;
                return result;
            }
            // The filter binds the requested offset, so a late reply for an earlier block is
            // skipped rather than appended at the wrong place.
            const auto reply = server.exchange(
                FwProtocol::downloadRequest(entry.name, offset, key),
                [offset](const nlohmann::json& r) { return FwProtocol::answersBlock(r, offset); });
            if (!reply) {
                result.error = L"下载固件失败（第 " + std::to_wstring(offset / 900) +
                               L" 块，已下 " + std::to_wstring(offset * 100 / size) + L"%）：" +
                               FwServerCandidates::serverText(server.server());
                result.image.clear();
                return result;
            }
            if (FwProtocol::hasNumber(*reply, "E")) {
                result.error = L"下载固件失败：服务器返回错误 E=" +
                               std::to_wstring(FwProtocol::number(*reply, "E", 0));
                result.image.clear();
                return result;
            }
            // A block that blockBytes rejects against the entry and offset voids only this
            // attempt, and the image is started over.
            const auto bytes = FwProtocol::blockBytes(*reply, entry, offset);
            if (!bytes) {
                voided = true;
                break;
            }
            result.image.insert(result.image.end(), bytes->begin(), bytes->end());
            // offset advances by the bytes actually received.
            offset += bytes->size();
        }
        complete = !voided;
    }
    if (!complete) {
        result.error = L"固件数据与列表不一致，整份镜像已作废";
        result.image.clear();
        return result;
    }
    // md5Hex gives nothing when it cannot hash; both that and a mismatch with the list's MD5
    // discard the image.
    const auto digest = md5Hex(result.image.data(), result.image.size());
    if (!digest) {
        result.error = L"无法计算固件 MD5";
        result.image.clear();
        return result;
    }
    if (!FwProtocol::sameMd5(*digest, entry.md5)) {
        result.error = L"MD5 校验失败，固件内容与列表不符";
        result.image.clear();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace zivra
