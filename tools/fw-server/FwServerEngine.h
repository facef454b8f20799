#pragma once
// The firmware server's protocol engine: turns one request datagram into the datagrams sent
// back, with switchable faults (silence, loss, duplicates, late replies, error codes, wrong or
// inconsistent data, an image replaced in the middle of a download). Knows nothing of sockets.
// Runs on the server's single thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FwCatalog.h"

namespace zivra::fwsim {

struct FwFaults {
    bool silent = false;
    int lossPercent = 0;       // each request and each reply is lost with this chance
    int duplicatePercent = 0;  // a reply goes out twice
    int latePercent = 0;       // a reply is held back and sent after the next one
    std::optional<int> listError;
    std::optional<int> downloadError;
    int downloadErrorFrom = 0;   // first block index answered with downloadError
    bool wrongMd5 = false;       // the list and the blocks name an MD5 the image does not have
    bool upperMd5 = false;       // MD5 texts in upper case
    std::string inconsistent;    // offset, size, md5, oversize, empty, base64 (empty: none)
    int inconsistentFrom = 0;    // first block index served that way
    int inconsistentCount = -1;  // how many such replies (-1: all)
    int changeImageAt = -1;      // after this many blocks served, the image is replaced
    bool changeQuietly = false;  // ... while replies keep naming the old MD5
    int blockBytes = 900;        // most bytes served per block
    int pageSize = 100;          // most entries per page; a page also stays below 2000 bytes
    int totalExtra = 0;          // added to the list's total "T"
    bool listWithoutOffset = false;
};

class FwServerEngine {
  public:
    using EventFn = std::function<void(const std::string&)>;

    FwServerEngine(FwCatalog& catalog, std::string key, std::uint32_t seed, EventFn emit);

    // The datagrams to send back for one request datagram, in order.
    std::vector<std::string> handle(const std::string& request);

    // A stdin command split into words; false when it is none of the engine's. reply is the
    // "OK ..." or "ERR ..." line.
    bool command(const std::vector<std::string>& words, std::string& reply);

    FwFaults& faults() { return faults_; }
    std::string status() const;

  private:
    std::vector<std::string> answer(const std::string& request);
    std::string listReply(int board, int first);
    std::string blockReply(const std::string& name, long long offset, long long length);
    bool chance(int percent);
    void emit(const std::string& line) const;

    FwCatalog& catalog_;
    const std::string key_;
    std::mt19937 rng_;
    EventFn emit_;
    FwFaults faults_;
    std::vector<std::string> held_;  // late replies waiting for the next one
    std::uint64_t requests_ = 0;
    std::uint64_t lists_ = 0;
    std::uint64_t blocks_ = 0;
    std::uint64_t lostRequests_ = 0;
    std::uint64_t lostReplies_ = 0;
    std::uint64_t duplicates_ = 0;
    std::uint64_t late_ = 0;
    int inconsistentServed_ = 0;
    std::uint64_t blocksSinceChange_ = 0;
    bool changed_ = false;
    std::string changedMd5_;          // the MD5 replies name after a quiet change
    std::vector<FwImage> originals_;  // images as they were before a change, for clear-faults
};

}  // namespace zivra::fwsim
