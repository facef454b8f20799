// Runs on the server's single thread.
#include "FwServerEngine.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "FwSimCodec.h"

namespace zivra::fwsim {
namespace {

using Json = nlohmann::json;

// The server's error codes besides 2 (no firmware for the board).
constexpr int kNoFirmware = 2;
// Error codes sent in "E" replies: kBadKey when "K" is missing or differs from the server key,
// kUnknownName when no board offers the requested name, and kBadOffset for a block request with
// missing fields or an offset or length out of range.
constexpr int kBadKey = 4;
constexpr int kUnknownName = 5;
constexpr int kBadOffset = 6;

// Compact JSON text; invalid UTF-8, such as a file name taken from the command line, is replaced
// instead of making dump throw.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Only JSON integers count: a missing key, a string "32" or a float 32.0 all give nullopt, so the
// request is treated as having no value there.
std::optional<long long> integer(const Json& msg, const char* key) {
    const auto it = msg.find(key);
    if (it == msg.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<long long>();
}

// The unsigned char cast keeps toupper defined for bytes above 127.
std::string upper(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Strict base-10 parse of a whole word into lo..hi: "12x" fails because end stops at the "x", and
// a value strtoll clamps on overflow still fails the range check.
bool number(const std::string& text, long long lo, long long hi, int& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// emit may be empty, and emit() then drops events; the seed fixes the sequence of loss, duplicate
// and late choices.
FwServerEngine::FwServerEngine(FwCatalog& catalog, std::string key, std::uint32_t seed,
                               EventFn emit)
    : catalog_(catalog), key_(std::move(key)), rng_(seed), emit_(std::move(emit)) {}

void FwServerEngine::emit(const std::string& line) const {
    if (emit_)
        emit_(line);
}

// A zero percentage returns without drawing, so the random sequence advances only for faults that
// are switched on; 100 always succeeds because the draw is 0..99.
bool FwServerEngine::chance(int percent) {
    if (percent <= 0)
        return false;
    std::uniform_int_distribution<int> d(0, 99);
    return d(rng_) < percent;
}

// Every datagram counts in requests_, even when silent. Loss is drawn first for the request and
// then for each reply; a surviving reply may be held back, or sent once or twice.
std::vector<std::string> FwServerEngine::handle(const std::string& request) {
    ++requests_;
    if (faults_.silent)
        return {};
    if (chance(faults_.lossPercent)) {
        ++lostRequests_;
        return {};
    }
    std::vector<std::string> out;
    for (auto& reply : answer(request)) {
        if (chance(faults_.lossPercent)) {
            ++lostReplies_;
            continue;
        }
        // A held reply waits in held_ across calls until some later reply is actually sent, so
        // with one reply per request it comes out after the next request's reply.
        if (chance(faults_.latePercent)) {
            ++late_;
            held_.push_back(std::move(reply));
            continue;
        }
        // The duplicate goes out directly after the first copy, before any held replies.
        const bool twice = chance(faults_.duplicatePercent);
        out.push_back(reply);
        if (twice) {
            ++duplicates_;
            out.push_back(std::move(reply));
        }
        // Replies held back go out after this one, so they arrive late and out of order.
        for (auto& late : held_)
            out.push_back(std::move(late));
        held_.clear();
    }
    return out;
}

// Malformed JSON, a non-object or any "M" other than 32 or 33 yields no reply at all. The key is
// checked before a configured list error, so a wrong key always answers kBadKey.
std::vector<std::string> FwServerEngine::answer(const std::string& request) {
    const Json msg = Json::parse(request, nullptr, false);
    if (msg.is_discarded() || !msg.is_object())
        return {};
    const auto code = integer(msg, "M");
    const auto key = msg.find("K");
    const bool keyOk = key != msg.end() && key->is_string() && key->get<std::string>() == key_;
    if (code == 32) {
        ++lists_;
        if (!keyOk)
            return {dump({{"E", kBadKey}})};
        if (faults_.listError)
            return {dump({{"E", *faults_.listError}})};
        // A missing "A" asks for board -1 and a missing "O" for the first page.
        return {listReply(static_cast<int>(integer(msg, "A").value_or(-1)),
                          static_cast<int>(integer(msg, "O").value_or(0)))};
    }
    if (code == 33) {
        ++blocks_;
        if (!keyOk)
            return {dump({{"E", kBadKey}})};
        const auto name = msg.find("F");
        const auto offset = integer(msg, "O");
        const auto length = integer(msg, "L");
        // Every block field must be present with the right JSON type; otherwise the answer is
        // kBadOffset, not kUnknownName.
        if (name == msg.end() || !name->is_string() || !offset || !length)
            return {dump({{"E", kBadOffset}})};
        return {blockReply(name->get<std::string>(), *offset, *length)};
    }
    return {};
}

// Page of entries from index first; e.g. 250 entries, pageSize 100, first 200 gives entries
// 200..249 and "T" 250 plus totalExtra. A negative first starts at entry 0 but still ends before
// first + pageSize, and "O" echoes first as sent.
std::string FwServerEngine::listReply(int board, int first) {
    const auto* elements = catalog_.board(board);
    if (elements == nullptr || elements->empty())
        return dump({{"E", kNoFirmware}});
    const int total = static_cast<int>(elements->size());
    Json list = Json::array();
    // A page ends at pageSize entries or before its datagram would pass 2000 bytes.
    std::size_t bytes = 40;
    for (int i = std::max(first, 0); i < total && i < first + faults_.pageSize; ++i) {
        const auto& element = (*elements)[static_cast<std::size_t>(i)];
        Json item;
        // Raw elements are parsed without exceptions and placed as they are; the MD5 faults do not
        // touch them.
        if (!element.raw.empty()) {
            item = Json::parse(element.raw, nullptr, false);
        } else {
            const auto& image = element.image;
            std::string md5 = faults_.wrongMd5 ? md5Text({1, 2, 3}) : image.md5;
            if (faults_.upperMd5)
                md5 = upper(md5);
            item = {
                {"B", image.version}, {"MD5", md5}, {"N", image.name}, {"S", image.bytes.size()}};
        }
        bytes += dump(item).size() + 1;
        // The check runs after counting the entry, so an entry crossing 2000 bytes is left for the
        // next page; the first entry is kept whatever its size, so a page is never empty.
        if (bytes > 2000 && !list.empty())
            break;
        list.push_back(std::move(item));
    }
    Json reply = {{"F", list}, {"T", total + faults_.totalExtra}};
    if (!faults_.listWithoutOffset)
        reply["O"] = first;
    return dump(reply);
}

// Checks run in this order: unknown name, offset outside 0..size-1 or non-positive length, then
// the download error; none of these error replies count toward change-image.
std::string FwServerEngine::blockReply(const std::string& name, long long offset,
                                       long long length) {
    FwImage* image = catalog_.find(name);
    if (image == nullptr)
        return dump({{"E", kUnknownName}});
    const long long size = static_cast<long long>(image->bytes.size());
    if (offset < 0 || offset >= size || length <= 0)
        return dump({{"E", kBadOffset}});
    // Block index from the offset and the current block size: offset 1800 with blockBytes 900 is
    // block 2. It drives downloadErrorFrom and inconsistentFrom.
    const long long index = offset / std::max(faults_.blockBytes, 1);
    if (faults_.downloadError && index >= faults_.downloadErrorFrom)
        return dump({{"E", *faults_.downloadError}});

    // Fires at most once until change-image or clear-faults resets changed_; with change-image 3
    // the fourth served block already sees the new bytes, with 0 the first one does.
    if (faults_.changeImageAt >= 0 && !changed_ &&
        blocksSinceChange_ >= static_cast<std::uint64_t>(faults_.changeImageAt)) {
        // A new build replaces the file while a client is downloading it.
        const std::string oldMd5 = image->md5;
        // The original is kept before its bytes change, so clear-faults can restore it by name.
        originals_.push_back(*image);
        // XOR with a fixed mask keeps the size but changes the content and therefore the MD5.
        for (auto& b : image->bytes)
            b = static_cast<std::uint8_t>(b ^ 0x5A);
        image->md5 = md5Text(image->bytes);
        changed_ = true;
        // In quiet mode replies keep naming the old MD5, which no longer matches the bytes served.
        changedMd5_ = faults_.changeQuietly ? oldMd5 : image->md5;
        emit("IMAGE-CHANGED " + name);
    }
    ++blocksSinceChange_;

    // Bytes served are the smallest of what was asked, blockBytes and what remains: size 1000,
    // offset 900, length 900 gives 100 bytes.
    const long long count =
        std::min({length, static_cast<long long>(faults_.blockBytes), size - offset});
    std::vector<std::uint8_t> data(image->bytes.begin() + offset,
                                   image->bytes.begin() + offset + count);
    // wrongMd5 takes precedence over a changed image's MD5, which takes precedence over the
    // image's own.
    std::string md5 = faults_.wrongMd5 ? md5Text({1, 2, 3}) : changed_ ? changedMd5_ : image->md5;
    if (faults_.upperMd5)
        md5 = upper(md5);
    long long replyOffset = offset;
    long long replySize = size;
    std::string text;
    // inconsistentCount -1 means no limit; otherwise only that many replies from block
    // inconsistentFrom on are altered, counted in inconsistentServed_.
    const bool bad =
        !faults_.inconsistent.empty() && index >= faults_.inconsistentFrom &&
        (faults_.inconsistentCount < 0 || inconsistentServed_ < faults_.inconsistentCount);
    if (bad) {
        ++inconsistentServed_;
        const auto& mode = faults_.inconsistent;
        if (mode == "offset") {
            replyOffset += 1;
        } else if (mode == "size") {
            replySize += 1;
        } else if (mode == "md5") {
            md5 = md5Text({9, 9, 9});
        } else if (mode == "oversize") {
            // Pads the data to one byte more than remains in the image from this offset.
            data.resize(static_cast<std::size_t>(size - offset + 1), 0xEE);
        } else if (mode == "empty") {
            data.clear();
        } else if (mode == "base64") {
            // Fixed text used in place of the encoded data.
            text = "QUJD=A==";
        }
        emit("INCONSISTENT " + mode + " " + std::to_string(index));
    }
    if (text.empty())
        text = base64(data.data(), data.size());
    return dump({{"D", text}, {"MD5", md5}, {"O", replyOffset}, {"S", replySize}});
}

// Returns true for every command word it knows, even when the reply is an ERR line; false lets the
// caller try its own commands. Changes apply from the next request handled.
bool FwServerEngine::command(const std::vector<std::string>& w, std::string& reply) {
    if (w.empty())
        return false;
    const std::string& cmd = w[0];
    const std::string arg = w.size() > 1 ? w[1] : "";
    auto ok = [&] {
        reply = "OK " + cmd;
        return true;
    };
    auto err = [&](const std::string& why) {
        reply = "ERR " + cmd + ": " + why;
        return true;
    };
    auto onOff = [&](bool& flag) {
        if (w.size() != 2 || (arg != "on" && arg != "off"))
            return err("needs on or off");
        flag = arg == "on";
        return ok();
    };
    auto percent = [&](int& field) {
        if (w.size() != 2 || !number(arg, 0, 100, field))
            return err("needs a percentage 0..100");
        return ok();
    };
    // code looks only at the first argument and ignores further words, which leaves a third word
    // for download-error.
    auto code = [&](std::optional<int>& field) {
        int v = 0;
        if (w.size() >= 2 && arg == "off") {
            field.reset();
            return ok();
        }
        if (w.size() < 2 || !number(arg, INT_MIN, INT_MAX, v))
            return err("needs an error code or off");
        field = v;
        return ok();
    };

    if (cmd == "silent")
        return onOff(faults_.silent);
    if (cmd == "loss")
        return percent(faults_.lossPercent);
    if (cmd == "duplicate")
        return percent(faults_.duplicatePercent);
    if (cmd == "late")
        return percent(faults_.latePercent);
    if (cmd == "wrong-md5")
        return onOff(faults_.wrongMd5);
    if (cmd == "upper-md5")
        return onOff(faults_.upperMd5);
    if (cmd == "list-without-offset")
        return onOff(faults_.listWithoutOffset);
    if (cmd == "list-error")
        return code(faults_.listError);
    if (cmd == "download-error") {
        // FROM is reset first, so "download-error 7" without a block index applies from block 0.
        faults_.downloadErrorFrom = 0;
        if (w.size() == 3 && !number(w[2], 0, INT_MAX, faults_.downloadErrorFrom))
            return err("block index must be a number");
        return code(faults_.downloadError);
    }
    if (cmd == "inconsistent") {
        // inconsistent MODE [FROM [COUNT]] | inconsistent off
        static const std::vector<std::string> kModes = {"offset",   "size",  "md5",
                                                        "oversize", "empty", "base64"};
        if (arg == "off" && w.size() == 2) {
            faults_.inconsistent.clear();
            return ok();
        }
        if (std::find(kModes.begin(), kModes.end(), arg) == kModes.end() || w.size() > 4)
            return err("needs offset|size|md5|oversize|empty|base64 [FROM [COUNT]] or off");
        int from = 0, count = -1;
        if ((w.size() >= 3 && !number(w[2], 0, INT_MAX, from)) ||
            (w.size() == 4 && !number(w[3], -1, INT_MAX, count)))
            return err("FROM and COUNT must be numbers");
        faults_.inconsistent = arg;
        faults_.inconsistentFrom = from;
        faults_.inconsistentCount = count;
        // A new setting restarts the served count, so COUNT applies from now on.
        inconsistentServed_ = 0;
        return ok();
    }
    // Re-arms the replacement: the block count restarts, but an image already replaced keeps its
    // new bytes until clear-faults.
    if (cmd == "change-image" || cmd == "change-image-quietly") {
        int at = 0;
        if (w.size() != 2 || !number(arg, -1, INT_MAX, at))
            return err("needs a block count (-1: never)");
        faults_.changeImageAt = at;
        faults_.changeQuietly = cmd == "change-image-quietly";
        blocksSinceChange_ = 0;
        changed_ = false;
        return ok();
    }
    if (cmd == "block-bytes") {
        if (w.size() != 2 || !number(arg, 1, 900, faults_.blockBytes))
            return err("needs 1..900");
        return ok();
    }
    if (cmd == "page-size") {
        if (w.size() != 2 || !number(arg, 1, 10000, faults_.pageSize))
            return err("needs 1..10000");
        return ok();
    }
    if (cmd == "total-extra") {
        if (w.size() != 2 || !number(arg, -100000, 100000, faults_.totalExtra))
            return err("needs a number");
        return ok();
    }
    if (cmd == "seed") {
        int seed = 0;
        if (w.size() != 2 || !number(arg, 0, INT_MAX, seed))
            return err("needs a number");
        // Held replies are dropped so the reseeded sequence starts with nothing pending.
        rng_.seed(static_cast<std::uint32_t>(seed));
        held_.clear();
        return ok();
    }
    // Resets every fault and restores replaced images, but keeps the request counters that status
    // reports.
    if (cmd == "clear-faults") {
        faults_ = FwFaults{};
        for (auto& original : originals_) {
            // Restoration looks the image up by name on any board.
            if (FwImage* image = catalog_.find(original.name))
                *image = std::move(original);
        }
        originals_.clear();
        changed_ = false;
        held_.clear();
        inconsistentServed_ = 0;
        return ok();
    }
    return false;
}

std::string FwServerEngine::status() const {
    return "requests=" + std::to_string(requests_) + " lists=" + std::to_string(lists_) +
           " blocks=" + std::to_string(blocks_) +
           " lost-requests=" + std::to_string(lostRequests_) +
           " lost-replies=" + std::to_string(lostReplies_) +
           " duplicates=" + std::to_string(duplicates_) + " late=" + std::to_string(late_) +
           " held=" + std::to_string(held_.size());
}

}  // namespace zivra::fwsim
