// Runs on the firmware server client's worker thread.
#include "firmware/FwListOperation.h"

#include <algorithm>

#include "firmware/FwProtocol.h"
#include "firmware/FwServerCandidates.h"

namespace zivra {

FirmwareListResult FwListOperation::run(FwChannel& server, std::int32_t boardType,
                                        const std::string& key) {
    FirmwareListResult result;
    const std::wstring serverText = FwServerCandidates::serverText(server.server());
    std::int32_t next = 0;
    int pages = 0;
    while (true) {
        // first is the index of the first entry requested; the filter binds it so a late reply to
        // an earlier page is skipped.
        const std::int32_t first = next;
        const auto reply = server.exchange(
            FwProtocol::listRequest(boardType, first, key),
            [first](const nlohmann::json& r) { return FwProtocol::answersList(r, first); });
        if (!reply) {
            result.error = serverText;
            break;
        }
        if (FwProtocol::hasNumber(*reply, "E")) {
            if (FwProtocol::number(*reply, "E", 0) == FwProtocol::kNoFirmwareError) {
                result.noFirmware = true;
            } else {
                result.error = serverText;
            }
            break;
        }
        const auto list = reply->find("F");
        if (list == reply->end() || !list->is_array()) {
            result.error = serverText;
            break;
        }
        // Entries beyond kMaxFirmwareEntries are dropped, and elements that listEntry rejects are
        // skipped without error.
        for (const auto& element : *list) {
            if (result.entries.size() >= kMaxFirmwareEntries)
                break;
            if (auto entry = FwProtocol::listEntry(element))
                result.entries.push_back(std::move(*entry));
        }
        // 64-bit sums so that a server's huge "O" cannot overflow; held in the 32-bit range.
        const std::int64_t base = FwProtocol::hasNumber(*reply, "O")
                                      ? FwProtocol::number(*reply, "O", 0)
                                      : static_cast<std::int64_t>(next);
        // The next page starts after this one. A reply with O = 20 and 10 entries gives next = 30;
        // without "O" the previous next is the base.
        const std::int64_t sum = base + static_cast<std::int64_t>(list->size());
        next = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
        const std::int32_t total = FwProtocol::number(*reply, "T", 0);
        // A total of 30 ends the list at that point. A missing "T" reads as 0, so a single page
        // then counts as complete.
        if (next >= total) {
            result.complete = true;
            break;
        }
        // An empty page short of the total would only request the same page again, so it is an
        // error.
        if (list->empty()) {
            result.error = serverText;
            break;
        }
        if (++pages >= kMaxPages)
            break;
    }
    // A complete list with no usable entry is reported as no firmware.
    if (result.complete && result.entries.empty()) {
        result.complete = false;
        result.noFirmware = true;
    }
    // A list cut off by kMaxPages gets the server error and loses its entries, so a partial list
    // is never returned.
    if (!result.complete && !result.noFirmware && result.error.empty()) {
        result.error = serverText;
        result.entries.clear();
    }
    return result;
}

}  // namespace zivra
