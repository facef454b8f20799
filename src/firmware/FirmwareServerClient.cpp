// Owner-thread entry points and the worker thread of the firmware server client.
#include "firmware/FirmwareServerClient.h"

#include "common/BuiltinConfig.h"
#include "common/KeySettings.h"
#include "firmware/FwDownloadOperation.h"
#include "firmware/FwListOperation.h"
#include "firmware/FwProtocol.h"
#include "firmware/FwServerCandidates.h"
#include "firmware/FwServerFile.h"

namespace zivra {

FirmwareServerClient::Config FirmwareServerClient::defaultConfig() {
    Config config;
    // Each built-in entry is converted into a std::string candidate.
    for (const auto server : builtin::kFirmwareServers)
        config.builtinCandidates.emplace_back(server);
    // The user's key setting, else the built-in key; a malformed setting leaves the built-in
    // one (the program reports it at start).
    config.appKey = KeySettings::process().lookup(KeySettings::Key::FirmwareAppKey).value;
    // candidates() calls this again for every request, so edits to the file apply without a
    // restart.
    config.readCandidateFile = &FwServerFile::read;
    return config;
}

FirmwareServerClient::FirmwareServerClient(Config config) : config_(std::move(config)) {}

FirmwareServerClient::~FirmwareServerClient() {
    stop();
}

void FirmwareServerClient::start(Notifier notifier, std::uint32_t listMessage,
                                 std::uint32_t downloadMessage) {
    std::lock_guard<std::mutex> lock(mutex_);
    // These are replaced even when the worker already runs, so a repeated start redirects later
    // results.
    notifier_ = std::move(notifier);
    listMessage_ = listMessage;
    downloadMessage_ = downloadMessage;
    if (worker_.joinable())
        return;
    // Clearing the flags lets a client that was stopped start a new worker. stop moved the old
    // thread out, so worker_ is not joinable here.
    stop_ = false;
    stopFlag_ = false;
    worker_ = std::thread(&FirmwareServerClient::workerLoop, this);
}

void FirmwareServerClient::requestList(std::int32_t boardType) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable() || stop_)
            return;
        // pending_ is a single slot, so this replaces any request the worker has not yet taken,
        // including a download.
        pending_ = FirmwareRequestKind::List;
        pendingBoard_ = boardType;
    }
    wake_.notify_all();
}

void FirmwareServerClient::requestDownload(const FirmwareEntry& entry) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!worker_.joinable() || stop_)
            return;
        pending_ = FirmwareRequestKind::Download;
        pendingEntry_ = entry;
        // Cleared so that a cancelDownload aimed at an earlier download does not end this one.
        cancel_ = false;
    }
    wake_.notify_all();
}

void FirmwareServerClient::cancelDownload() {
    // This is atomic and takes no lock. The running download reads it through the reference given
    // to FwDownloadOperation::run.
    cancel_ = true;
}

bool FirmwareServerClient::takeListResult(FirmwareListResult& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listReady_)
        return false;
    out = std::move(listResult_);
    listResult_ = {};
    listReady_ = false;
    return true;
}

bool FirmwareServerClient::takeDownloadResult(FirmwareDownloadResult& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!downloadReady_)
        return false;
    out = std::move(downloadResult_);
    downloadResult_ = {};
    downloadReady_ = false;
    return true;
}

void FirmwareServerClient::stop() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        stopFlag_ = true;
        pending_ = FirmwareRequestKind::None;
        cancel_ = true;
        // When stop runs on the worker itself, for example from the notifier, a thread cannot join
        // itself. There it only sets the flags and leaves worker_ in place.
        if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
            worker = std::move(worker_);
    }
    // The notify comes after the lock is released. The worker's wait predicate sees stop_, and
    // stopFlag_ and cancel_ end the waits inside a running operation.
    wake_.notify_all();
    if (worker.joinable())
        worker.join();
}

std::vector<std::string> FirmwareServerClient::candidates() const {
    // Without a reader, an empty text is parsed, so only the built-in candidates remain.
    const std::string file = config_.readCandidateFile ? config_.readCandidateFile() : "";
    auto list =
        FwServerCandidates::build(FwServerCandidates::parseFile(file), config_.builtinCandidates);
    // lastGood_ is read without the mutex because only the worker calls candidates().
    FwServerCandidates::preferLastGood(list, lastGood_);
    return list;
}

FwServerLocator::Opener FirmwareServerClient::opener() {
    if (config_.openChannel)
        return config_.openChannel;
    // The stop check lets connecting and resolving give up once stop sets stopFlag_.
    return [this](const std::string& candidate) -> std::unique_ptr<FwChannel> {
        return UdpFwChannel::connect(candidate, config_.timing, config_.resolveTimeout,
                                     [this] { return stopFlag_.load(); });
    };
}

FirmwareListResult FirmwareServerClient::runList(std::int32_t boardType) {
    FirmwareListResult result;
    // The probe asks for the list's first page.
    auto found = FwServerLocator::search(
        candidates(), opener(), FwProtocol::listRequest(boardType, 0, config_.appKey),
        [](const nlohmann::json& r) { return FwProtocol::answersList(r, 0); }, lastGood_);
    // With no answering candidate, the search's failure text becomes the result's error.
    if (!found.channel) {
        result.error = std::move(found.failure);
        return result;
    }
    return FwListOperation::run(*found.channel, boardType, config_.appKey);
}

FirmwareDownloadResult FirmwareServerClient::runDownload(const FirmwareEntry& entry) {
    FirmwareDownloadResult result;
    // A refused entry ends the request before any network traffic.
    if (auto refused = FwDownloadOperation::refusal(entry)) {
        result.error = std::move(*refused);
        return result;
    }
    auto found = FwServerLocator::search(
        candidates(), opener(), FwDownloadOperation::probe(entry, config_.appKey),
        [](const nlohmann::json& r) { return FwProtocol::answersBlock(r, 0); }, lastGood_);
    if (!found.channel) {
        result.error = std::move(found.failure);
        return result;
    }
    // The download runs on the channel whose probe answer was accepted.
    return FwDownloadOperation::run(*found.channel, entry, config_.appKey, cancel_);
}

void FirmwareServerClient::workerLoop() {
    while (true) {
        FirmwareRequestKind kind;
        std::int32_t board;
        FirmwareEntry entry;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // pending_ is checked under the lock, so a request posted before the worker starts
            // waiting is not lost.
            wake_.wait(lock, [this] { return stop_ || pending_ != FirmwareRequestKind::None; });
            if (stop_)
                return;
            kind = pending_;
            board = pendingBoard_;
            entry = pendingEntry_;
            // Clearing the slot here lets a request posted while this one runs be noticed as
            // overtaking below.
            pending_ = FirmwareRequestKind::None;
        }

        FirmwareListResult list;
        FirmwareDownloadResult download;
        if (kind == FirmwareRequestKind::List) {
            list = runList(board);
        } else {
            download = runDownload(entry);
        }

        Notifier notifier;
        std::uint32_t message = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Example: a list for board 1 is running when the owner requests board 2. pending_ is
            // List again, so the board-1 result is dropped and the loop runs board 2.
            if (stop_ || pending_ != FirmwareRequestKind::None)
                continue;  // overtaken: the newer request's result is the one wanted
            if (kind == FirmwareRequestKind::List) {
                listResult_ = std::move(list);
                listReady_ = true;
                message = listMessage_;
            } else {
                downloadResult_ = std::move(download);
                downloadReady_ = true;
                message = downloadMessage_;
            }
            // The notifier is copied under the lock and called with the lock released, so start
            // may replace it meanwhile.
            notifier = notifier_;
        }
        // An empty notifier given to start still publishes the result; it just posts nothing.
        if (notifier)
            notifier(message);
    }
}

}  // namespace zivra
