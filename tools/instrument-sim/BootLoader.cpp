// Runs on the simulator's single thread.
#include "BootLoader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace zivra::sim {
namespace {

using Json = nlohmann::json;

// Codes are compared with a message's "M" member and parameter numbers with "P". intercept takes M
// 6 with P 10 and C 10 as the switch into the boot loader. kBootLoaderBoard is the board type sent
// in the identity reply.
constexpr int kQuery = 5;
constexpr int kSet = 6;
constexpr int kRunState = 10;
constexpr int kIdentity = 26;
constexpr int kBootLoaderRunState = 10;
constexpr int kFinish = 244;
constexpr int kBlock = 245;
constexpr int kErase = 246;
constexpr int kBootLoaderBoard = 6;
// Every block but the last must hold exactly this many bytes, and block i is placed at byte i * 60
// of the flash.
constexpr std::size_t kBlockBytes = 60;
// Valid block indexes run from 0 to 17476 (1048576 / 60 is 17476 in integer division, plus 1).
// This bounds both the block map and the flash image that handleBlock can build.
constexpr int kMaxBlocks = 1048576 / 60 + 1;

// A missing key, a non-integer value (floats and strings included) or a value outside int range
// all give nullopt. Callers comparing the result with a code then simply see no match.
std::optional<int> intMember(const Json& msg, const char* key) {
    const auto it = msg.find(key);
    if (it == msg.end() || !it->is_number_integer())
        return std::nullopt;
    const auto v = it->get<long long>();
    if (v < INT_MIN || v > INT_MAX)
        return std::nullopt;
    return static_cast<int>(v);
}

// The boot loader's own strict base64 reader: whole quartets, "=" only at the end.
bool decodeBase64(const std::string& text, std::vector<std::uint8_t>& out) {
    // Maps one base64 character to its 6-bit value. Any other character, '=' included, gives -1,
    // which fails the decode.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    out.clear();
    // Empty text passes this check and decodes to no bytes; handleBlock rejects that case
    // separately.
    if (text.size() % 4 != 0)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            // Padding is accepted only in the third or fourth position of the final quartet. A '='
            // anywhere else falls through to value() and fails.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // Once padding has started, any further non-'=' character is rejected. So "AQ=A"
            // fails, while "AQ==" decodes to the single byte 1.
            if (pad > 0 || (v[k] = value(c)) < 0)
                return false;
        }
        // Four 6-bit values form 24 bits. For example, "AQID" gives 0, 16, 8, 3, so bits =
        // 0x010203 and the output is 1, 2, 3. One '=' drops the last byte; two drop the last two.
        const std::uint32_t bits =
            static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        out.push_back(static_cast<std::uint8_t>(bits >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(bits >> 8 & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    }
    return true;
}

// Reads the whole file as bytes. Only a failure to open is reported, with the system's reason
// taken from errno.
bool readFile(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Parses a whole base-10 string into lo..hi and writes out only on success. Trailing characters
// fail. strtoll's clamped value on overflow falls outside hi and fails too. strtoll skips leading
// whitespace, so " 5" is accepted.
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

// The instrument powers up in the boot loader only when startInBootLoader is set. version_ starts
// at the given firmware version and changes only when a finish finds a whole image.
BootLoader::BootLoader(const BootLoaderOptions& options, int firmwareVersion, int deviceNumber,
                       std::string name, EventFn emit)
    : options_(options),
      version_(firmwareVersion),
      deviceNumber_(deviceNumber),
      name_(std::move(name)),
      emit_(std::move(emit)),
      mode_(options.startInBootLoader ? Mode::BootLoader : Mode::Normal) {}

// Image files are read before the fault commands run, so a fault such as fw-image appends after
// the option images, and versionFor prefers the earlier ones. Each fault is split on whitespace
// and run through command(). It must be a known command whose reply starts with "OK", so "bl-nak
// 150", which gets an ERR reply, fails set-up.
bool BootLoader::setUp(std::string& error) {
    for (const auto& image : options_.images) {
        std::vector<std::uint8_t> bytes;
        if (!readFile(image.path, bytes, error))
            return false;
        imageFiles_.emplace_back(image.version, std::move(bytes));
    }
    for (const auto& fault : options_.faults) {
        std::istringstream in(fault);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        std::string reply;
        if (!command(words, reply) || reply.rfind("OK", 0) != 0) {
            error = "bad --bl-fault \"" + fault + "\"";
            return false;
        }
    }
    return true;
}

void BootLoader::emit(const std::string& line) const {
    if (emit_)
        emit_(line);
}

// Draws from rng_ only when percent is positive, so faults left at 0 consume nothing of the
// sequence set by bl-seed. A value of 100 is always true because the draw is 0..99.
bool BootLoader::chance(int percent) {
    if (percent <= 0)
        return false;
    return std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
}

// Fires the armed drop at most once: the stage must match and, for "block", the index must match
// too. dropStage_ is cleared before the link drops, so the drop is disarmed. Returning true tells
// the caller to skip the rest of its step.
bool BootLoader::dropAt(const std::string& stage, int block) {
    if (dropStage_ != stage || (stage == "block" && block != dropBlock_))
        return false;
    dropStage_.clear();
    dropLinkNow(block >= 0 ? stage + " " + std::to_string(block) : stage);
    return true;
}

// Pending and held acknowledgements are discarded along with the link. The link is served again
// rebootMs later, through tick.
void BootLoader::dropLinkNow(const std::string& stage) {
    emit("BL-DROP " + stage);
    held_.clear();
    delayed_.clear();
    actions_.push_back(Action::DropLink);
    serveAt_ = Clock::now() + std::chrono::milliseconds(options_.rebootMs);
}

// Removes only the entries whose sink has this address, so neither queue keeps a pointer to the
// departed link.
void BootLoader::linkGone(const MessageSink& sink) {
    std::erase_if(held_, [&](const auto& h) { return h.first == &sink; });
    std::erase_if(delayed_, [&](const auto& d) { return d.sink == &sink; });
}

// While restarting or silent, every message is swallowed without an answer. In normal mode only
// the switch is taken, and not even that with bl-ignore-switch on; everything else returns false
// and goes to the normal engines. In the boot loader every message is taken, but only JSON objects
// are handled.
bool BootLoader::intercept(const std::string& text, MessageSink& sink) {
    if (mode_ == Mode::Restarting || mode_ == Mode::Silent)
        return true;
    // Parses without exceptions: malformed text yields a discarded value, which gives code -1.
    const Json msg = Json::parse(text, nullptr, false);
    const bool object = !msg.is_discarded() && msg.is_object();
    const int code = object ? intMember(msg, "M").value_or(-1) : -1;
    if (mode_ == Mode::Normal) {
        if (code != kSet || intMember(msg, "P") != kRunState ||
            intMember(msg, "C") != kBootLoaderRunState || ignoreSwitch_)
            return false;
        // If a switch-stage drop has already queued DropLink, restart must not queue a second one.
        // EnterBootLoader is queued after the link actions.
        const bool dropped = dropAt("switch");
        restart(Mode::BootLoader, options_.rebootDropsLink && !dropped);
        actions_.push_back(Action::EnterBootLoader);
        return true;
    }
    if (object)
        handleBootLoader(code, text, sink);
    return true;
}

// Dispatches on the message code. Unknown codes, and a Query for any parameter other than
// identity, get no answer.
void BootLoader::handleBootLoader(int code, const std::string& text, MessageSink& sink) {
    const Json msg = Json::parse(text, nullptr, false);
    if (code == kQuery && intMember(msg, "P") == kIdentity) {
        sink.sendMessage(identityReport());
    } else if (code == kErase) {
        // A drop at the erase stage happens before the flash is cleared, so the old blocks survive
        // and no acknowledgement is sent.
        if (dropAt("erase"))
            return;
        blocks_.clear();
        finishedWhole_ = false;
        ++erases_;
        emit("ERASED");
        const std::string ack = Json{{"M0", kErase}}.dump();
        // With bl-erase-ms set, the acknowledgement waits in delayed_ until tick reaches its time,
        // and it still passes through sendAck's loss, lateness and duplication. The flash itself
        // is cleared at once.
        if (eraseMs_ > 0) {
            delayed_.push_back({Clock::now() + std::chrono::milliseconds(eraseMs_), &sink, ack});
        } else {
            sendAck(sink, ack);
        }
    } else if (code == kBlock) {
        handleBlock(text, sink);
    } else if (code == kFinish) {
        if (dropAt("finish"))
            return;
        finish();
    }
}

void BootLoader::handleBlock(const std::string& text, MessageSink& sink) {
    const Json msg = Json::parse(text, nullptr, false);
    const auto index = intMember(msg, "P");
    // A block without an integer P is ignored silently, since there is no index to refuse.
    if (!index)
        return;
    if (dropAt("block", *index))
        return;
    // Loss is decided before validation, so a lost block counts in lost_ and not in naks_.
    if (chance(losePercent_)) {
        ++lost_;
        return;  // lost on the way in
    }
    const auto sum = intMember(msg, "CK");
    const auto data = msg.find("C");
    std::vector<std::uint8_t> bytes;
    // A block is good only with an index in 0..17476, an integer CK, a strict base64 C and 1 to 60
    // decoded bytes.
    bool good = *index >= 0 && *index < kMaxBlocks && sum && data != msg.end() &&
                data->is_string() && decodeBase64(data->get<std::string>(), bytes) &&
                !bytes.empty() && bytes.size() <= kBlockBytes;
    if (good) {
        // The checksum is the plain sum of the decoded bytes: "AQID" decodes to 1, 2, 3, so CK
        // must be 6.
        long long total = 0;
        for (const auto b : bytes)
            total += b;
        good = total == *sum;
    }
    // A refusal answers C 1 with the index and leaves any earlier copy of that block in place.
    // bl-nak refuses even good blocks.
    if (!good || chance(nakPercent_)) {
        ++naks_;
        sendAck(sink, Json{{"C", 1}, {"M0", kBlock}, {"P", *index}}.dump());
        return;
    }
    // A resent index overwrites the earlier bytes and still increments blocksTaken_. Any new block
    // means the flash no longer matches the last whole finish.
    blocks_[*index] = std::move(bytes);
    finishedWhole_ = false;
    ++blocksTaken_;
    sendAck(sink, Json{{"C", 0}, {"M0", kBlock}, {"P", *index}}.dump());
}

// Each acknowledgement is either lost, or held back, or sent, possibly twice. Held
// acknowledgements are flushed in order only when a later one is actually sent, so with bl-late
// 100 none goes out.
void BootLoader::sendAck(MessageSink& sink, const std::string& text) {
    if (chance(losePercent_)) {
        ++lost_;
        return;
    }
    if (chance(latePercent_)) {
        held_.emplace_back(&sink, text);
        return;
    }
    const bool twice = chance(dupPercent_);
    // Acknowledgements held back go out just before this one: they arrive late.
    for (auto& [heldSink, heldText] : held_)
        heldSink->sendMessage(heldText);
    held_.clear();
    sink.sendMessage(text);
    if (twice)
        sink.sendMessage(text);
}

// Whole means blocks 0..n with no gaps, and every block but the highest exactly 60 bytes. Sizes
// 60, 60, 17 at indexes 0, 1, 2 are whole (137 bytes). Blocks 0 and 2 fail at index 2, and an
// empty flash fails.
bool BootLoader::complete() const {
    if (blocks_.empty() || blocks_.begin()->first != 0)
        return false;
    int expected = 0;
    for (const auto& [index, bytes] : blocks_) {
        if (index != expected++)
            return false;
        if (index != blocks_.rbegin()->first && bytes.size() != kBlockBytes)
            return false;
    }
    return true;
}

// Lays block i at byte i * 60. resize zero-fills a gap or the tail of a short block before it, and
// never truncates, since no block exceeds 60 bytes. Blocks 0 and 2 of 60 bytes each give 180
// bytes, with zeros at 60..119.
std::vector<std::uint8_t> BootLoader::image() const {
    std::vector<std::uint8_t> out;
    for (const auto& [index, bytes] : blocks_) {
        out.resize(static_cast<std::size_t>(index) * kBlockBytes);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The first registered image with exactly these bytes wins; any other content reports
// unknownVersion.
int BootLoader::versionFor(const std::vector<std::uint8_t>& bytes) const {
    for (const auto& [version, file] : imageFiles_) {
        if (file == bytes)
            return version;
    }
    return options_.unknownVersion;
}

// The stream is checked only after close, which catches a failed open as well as a failed write or
// flush. The file is truncated even when the flash is empty.
bool BootLoader::writeFile(const std::string& path, std::string& error) const {
    const auto bytes = image();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

void BootLoader::finish() {
    // An incomplete flash keeps the boot loader running, so the host can send the missing blocks
    // and finish again.
    if (!complete()) {
        emit("FINISH-INCOMPLETE");
        return;
    }
    const auto bytes = image();
    if (!options_.flashOut.empty()) {
        std::string error;
        // A failure to write flash-out is reported as an event but does not stop the finish.
        if (!writeFile(options_.flashOut, error))
            emit("ERR flash-out: " + error);
    }
    finishedWhole_ = true;
    version_ = versionFor(bytes);
    emit("FINISH " + std::to_string(bytes.size()) + " " + std::to_string(version_));
    // With bl-never-back the instrument goes silent. Only the power-cycle command leaves that
    // mode, because intercept swallows every message while silent.
    if (neverBack_) {
        mode_ = Mode::Silent;
        emit("SILENT");
        return;
    }
    restart(Mode::Normal, options_.rebootDropsLink);
}

// Acknowledgements not yet sent are lost with the reboot. When the link drops, it is served again
// at the same moment the new mode begins.
void BootLoader::restart(Mode target, bool dropLink) {
    mode_ = Mode::Restarting;
    restartTarget_ = target;
    restartAt_ = Clock::now() + std::chrono::milliseconds(options_.rebootMs);
    held_.clear();
    delayed_.clear();
    if (dropLink) {
        actions_.push_back(Action::DropLink);
        serveAt_ = restartAt_;
    }
}

void BootLoader::tick(Clock::time_point now) {
    // Due delayed acknowledgements go out first. sendAck never adds to delayed_, so erasing from
    // it inside this loop keeps the iterator valid.
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->at <= now) {
            Delayed d = std::move(*it);
            it = delayed_.erase(it);
            sendAck(*d.sink, d.text);
        } else {
            ++it;
        }
    }
    if (mode_ == Mode::Restarting && now >= restartAt_) {
        // Resetting to max makes the restart fire only once. A "reboot" drop is checked on
        // entering normal mode and queues DropLink before PowerUp.
        restartAt_ = Clock::time_point::max();
        mode_ = restartTarget_;
        if (mode_ == Mode::Normal) {
            emit("NORMAL " + std::to_string(version_));
            dropAt("reboot");
            actions_.push_back(Action::PowerUp);
        } else {
            emit("BOOTLOADER");
        }
    }
    if (now >= serveAt_) {
        serveAt_ = Clock::time_point::max();
        actions_.push_back(Action::ServeLink);
    }
}

// Held acknowledgements have no time of their own and are not counted here. With nothing pending,
// the result is time_point::max().
BootLoader::Clock::time_point BootLoader::nextWake() const {
    auto wake = std::min(restartAt_, serveAt_);
    for (const auto& d : delayed_)
        wake = std::min(wake, d.at);
    return wake;
}

std::vector<BootLoader::Action> BootLoader::takeActions() {
    std::vector<Action> out(actions_.begin(), actions_.end());
    actions_.clear();
    return out;
}

std::string BootLoader::identityReport() const {
    Json j = Json::object();
    j["A"] = kBootLoaderBoard;
    j["CHAMOUNT"] = 0;
    j["I"] = deviceNumber_;
    j["M"] = 4;
    j["N"] = name_;
    j["P"] = kIdentity;
    // The dump replaces invalid UTF-8 in the name instead of throwing.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Returns false only for an empty line or an unknown command. A known command with bad arguments
// still returns true, with an "ERR cmd: why" reply.
bool BootLoader::command(const std::vector<std::string>& w, std::string& reply) {
    if (w.empty())
        return false;
    const std::string& cmd = w[0];
    const std::string arg = w.size() > 1 ? w[1] : "";
    auto ok = [&](const std::string& extra = {}) {
        reply = "OK " + cmd + (extra.empty() ? "" : " " + extra);
        return true;
    };
    auto err = [&](const std::string& why) {
        reply = "ERR " + cmd + ": " + why;
        return true;
    };
    auto percent = [&](int& field) {
        if (w.size() != 2 || !number(arg, 0, 100, field))
            return err("needs a percentage 0..100");
        return ok();
    };
    auto onOff = [&](bool& flag) {
        if (w.size() != 2 || (arg != "on" && arg != "off"))
            return err("needs on or off");
        flag = arg == "on";
        return ok();
    };
    if (cmd == "bl-nak")
        return percent(nakPercent_);
    if (cmd == "bl-lose")
        return percent(losePercent_);
    if (cmd == "bl-late")
        return percent(latePercent_);
    if (cmd == "bl-dup")
        return percent(dupPercent_);
    if (cmd == "bl-never-back")
        return onOff(neverBack_);
    if (cmd == "bl-ignore-switch")
        return onOff(ignoreSwitch_);
    if (cmd == "bl-seed") {
        int seed = 0;
        if (w.size() != 2 || !number(arg, 0, INT_MAX, seed))
            return err("needs a number");
        rng_.seed(static_cast<std::uint32_t>(seed));
        return ok();
    }
    if (cmd == "bl-erase-ms") {
        if (w.size() != 2 || !number(arg, 0, 600000, eraseMs_))
            return err("needs 0..600000");
        return ok();
    }
    if (cmd == "bl-drop-at") {
        static const std::vector<std::string> kStages = {"switch", "erase",  "block",
                                                         "finish", "reboot", "off"};
        // switch, erase, finish, reboot and off need exactly one argument; block needs exactly
        // two.
        if (std::find(kStages.begin(), kStages.end(), arg) == kStages.end() ||
            (arg == "block") != (w.size() == 3) || w.size() > 3)
            return err("needs switch, erase, block N, finish, reboot or off");
        dropBlock_ = -1;
        if (arg == "block" && !number(w[2], 0, kMaxBlocks, dropBlock_))
            return err("needs a block index");
        dropStage_ = arg == "off" ? "" : arg;
        return ok();
    }
    if (cmd == "bl-clear-faults") {
        // Resets the rates, the drop, the switch and never-back faults and the erase delay, and
        // drops held acknowledgements. The random generator's state and any delayed
        // acknowledgements are kept.
        nakPercent_ = losePercent_ = latePercent_ = dupPercent_ = 0;
        dropStage_.clear();
        neverBack_ = ignoreSwitch_ = false;
        eraseMs_ = 0;
        held_.clear();
        return ok();
    }
    if (cmd == "power-cycle") {
        if (w.size() != 1)
            return err("takes no argument");
        held_.clear();
        delayed_.clear();
        // The target depends on whether the last finish found a whole image, not on the current
        // mode. EnterBootLoader is queued at once, while PowerUp comes later from tick.
        restart(finishedWhole_ ? Mode::Normal : Mode::BootLoader, options_.rebootDropsLink);
        if (restartTarget_ == Mode::BootLoader)
            actions_.push_back(Action::EnterBootLoader);
        return ok();
    }
    if (cmd == "fw-image") {
        int version = 0;
        std::vector<std::uint8_t> bytes;
        std::string error;
        if (w.size() != 3 || !number(arg, 0, INT_MAX, version))
            return err("needs VERSION PATH");
        if (!readFile(w[2], bytes, error))
            return err(error);
        imageFiles_.emplace_back(version, std::move(bytes));
        return ok();
    }
    if (cmd == "flash-save") {
        std::string error;
        if (w.size() != 2)
            return err("needs PATH");
        if (!writeFile(arg, error))
            return err(error);
        return ok(std::to_string(image().size()));
    }
    if (cmd == "bl-status") {
        // Indexed by the Mode value, so this list must keep the order of the Mode enum.
        static const char* const kModes[] = {"normal", "boot-loader", "restarting", "silent"};
        return ok("mode=" + std::string(kModes[static_cast<int>(mode_)]) + " flash-bytes=" +
                  std::to_string(image().size()) + " erases=" + std::to_string(erases_) +
                  " blocks=" + std::to_string(blocksTaken_) + " naks=" + std::to_string(naks_) +
                  " lost=" + std::to_string(lost_) + " version=" + std::to_string(version_));
    }
    return false;
}

}  // namespace zivra::sim
