// Runs on the calling thread; the client's notifier only records and wakes it.
#include "cli/FwCommand.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/ImageFile.h"
#include "cli/TerminalText.h"
#include "common/KeySettings.h"
#include "common/TextConv.h"
#include "firmware/FirmwareServerClient.h"
#include "firmware/VersionCode.h"

namespace zivra {
namespace {

// Message codes the client posts when a list or a download is finished; wait compares posted_
// against them.
constexpr std::uint32_t kListDone = 1;
constexpr std::uint32_t kDownloadDone = 2;

std::string errorLine(const std::string& text) {
    return "zivra-cli: " + text + "\n";
}

// Digits only, so signs, spaces and hex are refused; from_chars still rejects values too large for
// int32.
bool parseBoard(const std::string& text, std::int32_t& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The client with its notifications turned into a wait on this thread.
class ClientRun {
  public:
    // The notifier only stores the code and wakes wait; start runs in the constructor body, when
    // the mutex, condition variable and posted_ are already built.
    ClientRun(const CliEnvironment& env, FirmwareServerClient::Config config)
        : env_(env), client_(std::move(config)) {
        client_.start(
            [this](std::uint32_t message) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    posted_ = message;
                }
                cv_.notify_all();
            },
            kListDone, kDownloadDone);
    }

    // Until the message is posted (true) or Ctrl+C (false; onInterrupt ran once).
    bool wait(std::uint32_t message, const std::function<void()>& onInterrupt) {
        bool interrupted = false;
        std::unique_lock<std::mutex> lock(mutex_);
        // A posted code other than message does not end the wait; the loop keeps waiting for the
        // one asked for.
        while (posted_ != message) {
            // Ctrl+C is acted on once: without onInterrupt the wait gives up at once, otherwise
            // the handler runs and the wait still continues until message is posted, then returns
            // false.
            if (!interrupted && env_.interrupted && env_.interrupted()) {
                interrupted = true;
                if (!onInterrupt)
                    return false;
                // The lock is released around onInterrupt so the notifier can still post while the
                // handler runs.
                lock.unlock();
                onInterrupt();
                lock.lock();
            }
            // Polls every 50 ms so Ctrl+C is noticed even when no notification arrives.
            cv_.wait_for(lock, std::chrono::milliseconds(50));
        }
        // Reset so a later wait for the same code needs a fresh post.
        posted_ = 0;
        return !interrupted;
    }

    FirmwareServerClient& client() { return client_; }

  private:
    const CliEnvironment& env_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint32_t posted_ = 0;
    FirmwareServerClient client_;  // last: stopped before the members its worker uses
};

std::string listJson(std::int32_t board, const FirmwareListResult& list) {
    // ordered_json keeps the keys in insertion order, the order the help text lists them in.
    nlohmann::ordered_json j;
    j["boardType"] = board;
    j["complete"] = list.complete;
    j["noFirmware"] = list.noFirmware;
    j["entries"] = nlohmann::ordered_json::array();
    for (const auto& e : list.entries) {
        j["entries"].push_back({{"name", e.name},
                                {"version", e.version},
                                {"versionText", wideToUtf8(formatVersionCode(e.version))},
                                {"size", e.size},
                                {"md5", e.md5}});
    }
    // Invalid UTF-8 from the server is replaced instead of making dump throw.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Names and digests come from the server: a newline, tab or escape sequence in them must not
// forge lines or columns of this table, nor drive the terminal.
std::string serverText(const std::string& utf8) {
    return terminalText(utf8ToWide(utf8));
}

// size is passed separately so a download line shows the bytes actually received rather than the
// listed size.
std::string entryLine(const FirmwareEntry& e, std::uint64_t size) {
    return serverText(e.name) + "\t" + wideToUtf8(formatVersionCode(e.version)) + "\t" +
           std::to_string(e.version) + "\t" + std::to_string(size) + "\t" + serverText(e.md5);
}

std::string listPlain(const FirmwareListResult& list) {
    std::string out;
    for (const auto& e : list.entries)
        out += entryLine(e, e.size) + "\n";
    return out;
}

// Fetches the list; on failure err is set and the exit code returned.
std::optional<FirmwareListResult> fetchList(ClientRun& run, std::int32_t board, std::string& err,
                                            CliExitCode& code) {
    // The request is issued before waiting; with no onInterrupt handler, Ctrl+C abandons the list
    // at once and returns Interrupted.
    run.client().requestList(board);
    if (!run.wait(kListDone, {})) {
        err = errorLine("interrupted");
        code = CliExitCode::Interrupted;
        return std::nullopt;
    }
    FirmwareListResult list;
    run.client().takeListResult(list);
    // A non-empty error from the client ends the command with exit code Server.
    if (!list.error.empty()) {
        err = errorLine(wideToUtf8(list.error));
        code = CliExitCode::Server;
        return std::nullopt;
    }
    return list;
}

}  // namespace

CliExitCode FwCommand::run(const std::vector<std::string>& args, const CliEnvironment& env,
                           std::string& out, std::string& err) {
    // Every usage error ends with the pointer to fw --help and exit code Usage.
    auto usage = [&](const std::string& why) {
        err = errorLine(why + " (see zivra-cli fw --help)");
        return CliExitCode::Usage;
    };
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            out = helpText();
            return CliExitCode::Ok;
        }
    }
    // The subcommand must come first; an option in its place is reported as an unknown fw command.
    if (args.empty())
        return usage("missing fw command (list or download)");
    const std::string& sub = args[0];
    if (sub != "list" && sub != "download")
        return usage("unknown fw command '" + sub + "'");

    std::vector<std::string> positional;
    bool json = false;
    std::string outPath;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each option is accepted only by its own subcommand; elsewhere it falls through to the
        // unknown-option error.
        if (a == "--json" && sub == "list") {
            json = true;
        } else if (a == "--out" && sub == "download") {
            if (i + 1 >= args.size())
                return usage("option --out needs a value");
            outPath = args[++i];
        } else if (a.rfind("--out=", 0) == 0 && sub == "download") {
            // 6 is the length of "--out="; an empty value leaves outPath empty and is refused
            // below.
            outPath = a.substr(6);
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option '" + a + "' for fw " + sub);
        } else {
            positional.push_back(a);
        }
    }
    const std::size_t wanted = sub == "list" ? 1 : 2;
    if (positional.size() < wanted)
        return usage(sub == "list" ? "missing BOARD for fw list"
                                   : "missing BOARD or NAME for fw download");
    if (positional.size() > wanted)
        return usage("unexpected argument '" + positional[wanted] + "'");
    std::int32_t board = 0;
    if (!parseBoard(positional[0], board))
        return usage("BOARD must be a board type number, not '" + positional[0] + "'");
    if (sub == "download" && outPath.empty())
        return usage("fw download needs --out FILE");

    // The key comes from the environment variable, else the user setting; a failed lookup is a
    // usage error, raised before any network access.
    auto appKey = KeySettings(env.environmentVariable, env.userSetting)
                      .lookup(KeySettings::Key::FirmwareAppKey);
    if (!appKey.ok()) {
        err = errorLine(appKey.error);
        return CliExitCode::Usage;
    }
    // A firmwareServer hook replaces the default server config; the app key is set on top of
    // either.
    auto config = env.firmwareServer ? env.firmwareServer() : FirmwareServerClient::defaultConfig();
    config.appKey = std::move(appKey.value);
    ClientRun run(env, std::move(config));
    CliExitCode code = CliExitCode::Ok;
    // download also fetches the list first, since the entry to download is taken from it.
    const auto list = fetchList(run, board, err, code);
    if (!list)
        return code;
    if (sub == "list") {
        // noFirmware is reported on err in plain mode only; JSON carries it as a field, and both
        // exit Ok.
        if (list->noFirmware && !json)
            err = errorLine("the firmware server has no firmware for board type " + positional[0]);
        out = json ? listJson(board, *list) : listPlain(*list);
        return CliExitCode::Ok;
    }

    const std::string& name = positional[1];
    const FirmwareEntry* entry = nullptr;
    // The first entry whose name matches exactly is used.
    for (const auto& e : list->entries) {
        if (e.name == name) {
            entry = &e;
            break;
        }
    }
    if (entry == nullptr) {
        // The name is echoed through serverText, so control characters in it cannot drive the
        // terminal.
        err = errorLine("no firmware named '" + serverText(name) + "' for board type " +
                        positional[0] + " (see zivra-cli fw list " + positional[0] + ")");
        return CliExitCode::Server;
    }
    run.client().requestDownload(*entry);
    // On Ctrl+C the download is cancelled and the wait goes on until the client posts completion,
    // so the result is taken only after that post.
    const bool completed = run.wait(kDownloadDone, [&] { run.client().cancelDownload(); });
    FirmwareDownloadResult result;
    run.client().takeDownloadResult(result);
    // Either an interrupt during the wait or a cancelled result ends as Interrupted.
    if (!completed || result.cancelled) {
        err = errorLine("download cancelled");
        return CliExitCode::Interrupted;
    }
    if (!result.ok) {
        // A failure without a message falls back to a fixed text.
        err = errorLine(wideToUtf8(result.error.empty() ? L"下载固件失败" : result.error));
        return CliExitCode::Server;
    }
    std::string error;
    // The file is written only after the download succeeded; a write error also uses exit code
    // Server, as the help states.
    if (!ImageFile::write(outPath, result.image, error)) {
        err = errorLine(error);
        return CliExitCode::Server;
    }
    // Prints the entry line with the received size, then outPath after a tab.
    out = entryLine(*entry, result.image.size()) + "\t" + outPath + "\n";
    return CliExitCode::Ok;
}

std::string FwCommand::helpText() {
    return "Usage: zivra-cli fw list BOARD [--json]\n"
           "       zivra-cli fw download BOARD NAME --out FILE\n"
           "\n"
           "Talks to the firmware server: the candidates in fwserver.txt (Windows:\n"
           "%APPDATA%\\Zivra\\fwserver.txt; elsewhere $XDG_CONFIG_HOME/zivra/fwserver.txt,\n"
           "by default ~/.config/zivra/fwserver.txt; one host:port a line), then the built-in\n"
           "servers. ZIVRA_FIRMWARE_APP_KEY, else the per-user setting Keys/FirmwareAppKey,\n"
           "replaces the built-in application key.\n"
           "\n"
           "fw list: the firmware for board type BOARD, one line each: name, version,\n"
           "version code, size in bytes and MD5, separated by tabs.\n"
           "  --json   one object {boardType, complete, noFirmware, entries: [{name, version,\n"
           "           versionText, size, md5}]}\n"
           "fw download: takes NAME's entry from BOARD's list, downloads it, checks every block\n"
           "and the MD5, and writes FILE (whole or not at all). Prints the entry's line with\n"
           "FILE appended. Ctrl+C cancels.\n"
           "\n"
           "Exit codes: 0 success; 2 usage error; 10 firmware server error (unreachable, error\n"
           "reply, inconsistent data, MD5 mismatch, no such NAME) or FILE not written;\n"
           "130 interrupted.\n";
}

}  // namespace zivra
