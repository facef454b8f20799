// Owner-thread entry points and the worker's flashing procedure.
#include "firmware/FirmwareUpdater.h"

#include <algorithm>

#include "firmware/BootLoaderMessages.h"
#include "firmware/VersionCode.h"
#include "link/DeviceSession.h"
#include "link/MessageCodec.h"

namespace zivra {
namespace {

using Clock = std::chrono::steady_clock;
using State = FirmwareUpdater::State;

long long microsecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
}

const wchar_t* const kCancelled = L"已取消";

}  // namespace

// Per-block timings: the current window of blocks and the whole run.
struct FirmwareUpdater::Stats {
    Clock::time_point started;
    // First block of the current window; each writeWindow moves it past the block just logged, so
    // with kStatsWindow = 200 the lines cover blocks 0-199, 200-399 and so on.
    int windowFirst = 0;
    int windowBlocks = 0;
    long long windowWriteUs = 0;
    long long windowAckUs = 0;
    int windowRetries = 0;
    int blocks = 0;
    long long writeUs = 0;
    long long ackUs = 0;

    void add(long long write, long long ack, int retries) {
        ++windowBlocks;
        windowWriteUs += write;
        windowAckUs += ack;
        windowRetries += retries;
        ++blocks;
        writeUs += write;
        ackUs += ack;
    }
    void writeWindow(const FlashStatsLog& log, int last) {
        // An empty window writes no line, so a flush right after a full-window flush logs nothing
        // twice.
        if (windowBlocks == 0)
            return;
        log.append(FlashStatsLog::windowLine(windowFirst, last, windowWriteUs / windowBlocks,
                                             windowAckUs / windowBlocks, windowRetries));
        windowFirst = last + 1;
        windowBlocks = 0;
        windowWriteUs = windowAckUs = 0;
        windowRetries = 0;
    }
    void writeTotal(const FlashStatsLog& log) const {
        const long long elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        // The blocks check keeps a run that ended before any block from dividing by zero.
        log.append(FlashStatsLog::totalLine(blocks, blocks ? writeUs / blocks : 0,
                                            blocks ? ackUs / blocks : 0, elapsed));
    }
};

FirmwareUpdater::FirmwareUpdater(std::shared_ptr<DeviceSession> session)
    : FirmwareUpdater(std::move(session), Options{}) {}

FirmwareUpdater::FirmwareUpdater(std::shared_ptr<DeviceSession> session, Options options)
    : session_(std::move(session)), options_(std::move(options)), log_(options_.logFolder) {}

// Cancelling and waking the inbox makes a worker blocked in a wait return and end its run. The
// join keeps the worker from touching members after they are destroyed.
FirmwareUpdater::~FirmwareUpdater() {
    cancel_ = true;
    inbox_.wake();
    if (worker_.joinable())
        worker_.join();
}

void FirmwareUpdater::setProgressCallback(ProgressCallback callback) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    callback_ = std::move(callback);
}

FirmwareUpdater::State FirmwareUpdater::state() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

int FirmwareUpdater::progress() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return progress_;
}

std::wstring FirmwareUpdater::message() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return message_;
}

// The callback is copied under the lock and called after it is released. A callback that reads
// state() therefore does not deadlock, and setProgressCallback cannot swap the function mid-call.
void FirmwareUpdater::report(State state, int progress, const std::wstring& message) {
    ProgressCallback callback;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = state;
        progress_ = progress;
        message_ = message;
        callback = callback_;
    }
    if (callback)
        callback(state, progress, message);
}

bool FirmwareUpdater::start(std::vector<std::uint8_t> image, std::int32_t expectedVersion) {
    if (running_)
        return false;
    if (image.empty()) {
        report(State::Failed, 0, L"固件文件为空，未发送任何报文");
        return false;
    }
    if (image.size() > kMaxImageBytes) {
        report(State::Failed, 0, L"固件超过 1 MB，可能选错了文件，未发送任何报文");
        return false;
    }
    if (worker_.joinable())
        worker_.join();
    // Replies to an earlier (cancelled or failed) run must not acknowledge this run's steps.
    inbox_.clear();
    // cancel_ is reset before the thread starts, so a cancel left over from the last run cannot
    // end this one at its first wait.
    cancel_ = false;
    running_ = true;
    report(State::Preparing, 0, L"准备升级…");
    worker_ = std::thread(&FirmwareUpdater::run, this, std::move(image), expectedVersion);
    return true;
}

// The worker notices the flag at its next wait or loop check and makes the Cancelled report
// itself.
void FirmwareUpdater::cancel() {
    cancel_ = true;
    inbox_.wake();
}

void FirmwareUpdater::deliver(const std::string& text) {
    inbox_.push(text);
}

bool FirmwareUpdater::waitFinished(std::uint32_t timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        // running_ is set under this same mutex in finishRun, so the notify cannot fall between
        // the predicate check and the wait.
        if (!finished_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return !running_; }))
            return false;
    }
    // A callback running on the worker may call this, and a thread cannot join itself, so the join
    // is then skipped.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    return true;
}

void FirmwareUpdater::finishRun() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        running_ = false;
    }
    finished_.notify_all();
}

// The inbox sleep is given the cancel flag; a false result ends the callers' polling loops.
bool FirmwareUpdater::sleepFor(Duration duration) {
    return inbox_.sleepUntil(Clock::now() + duration, cancel_);
}

void FirmwareUpdater::run(std::vector<std::uint8_t> image, std::int32_t expectedVersion) {
    Stats stats;
    stats.started = Clock::now();
    // The steps are chained with &&, so the first step returning false, having made the final
    // report, stops the run. awaitReboot runs only after every block was acknowledged.
    if (waitForSession() && enterBootLoader() && erase() && writeBlocks(image, stats))
        awaitReboot(expectedVersion);
    // The image memory is released before finishRun, so it is already free when waitFinished
    // returns.
    image.clear();
    image.shrink_to_fit();
    finishRun();
}

bool FirmwareUpdater::waitForSession() {
    report(State::Preparing, 0, L"正在连接设备…");
    const auto deadline = Clock::now() + options_.timing.sessionWait;
    while (!session_->isReady() && !cancel_ && Clock::now() < deadline)
        sleepFor(options_.timing.sessionPoll);
    // The session is checked again after the loop, so one that opens exactly at the deadline still
    // lets the run go on.
    if (session_->isReady())
        return true;
    report(cancel_ ? State::Cancelled : State::Failed, 0,
           cancel_ ? kCancelled : L"设备未连接：会话没有打开");
    return false;
}

bool FirmwareUpdater::enterBootLoader() {
    report(State::Preparing, 0, L"正在读取板型…");
    if (session_->boardType() == kBootLoaderBoardType)
        return true;
    report(State::EnteringBootLoader, 0, L"正在切换到 BootLoader…");
    if (!session_->enqueue(BootLoaderMessages::switchToBootLoader())) {
        report(State::Failed, 0, L"发送切换 BootLoader 命令失败");
        return false;
    }
    const auto deadline = Clock::now() + options_.timing.bootLoaderWait;
    while (!cancel_ && Clock::now() < deadline) {
        // While the session is open but not yet in the boot loader, the identity query is re-sent
        // every bootLoaderPoll until bootLoaderWait passes.
        if (session_->isReady()) {
            if (session_->boardType() == kBootLoaderBoardType)
                return true;
            session_->enqueue(BootLoaderMessages::identityQuery());
        }
        if (!sleepFor(options_.timing.bootLoaderPoll))
            break;
    }
    report(cancel_ ? State::Cancelled : State::Failed, 0,
           cancel_ ? kCancelled : L"设备没有进入 BootLoader");
    return false;
}

bool FirmwareUpdater::erase() {
    report(State::Erasing, 0, L"正在擦除 Flash…");
    bool acknowledged = false;
    // The erase command is sent up to eraseTries times, each waiting eraseAckWait for an
    // isEraseAck reply. A closed session or a failed enqueue stops the tries, and the run fails.
    for (int i = 0; i < options_.timing.eraseTries && !acknowledged && !cancel_; ++i) {
        if (!session_->isReady() || !session_->enqueue(BootLoaderMessages::erase()))
            break;
        acknowledged = inbox_.waitFor(Clock::now() + options_.timing.eraseAckWait,
                                      &BootLoaderMessages::isEraseAck, cancel_);
    }
    // Checked before acknowledged, so a cancel during the wait reports Cancelled rather than
    // Failed.
    if (cancel_) {
        report(State::Cancelled, 0, kCancelled);
        return false;
    }
    if (!acknowledged) {
        report(State::Failed, 0, L"擦除失败：10 次都没等到应答");
        return false;
    }
    return true;
}

bool FirmwareUpdater::writeBlocks(const std::vector<std::uint8_t>& image, Stats& stats) {
    report(State::Writing, 0, L"正在写入固件…");
    const std::size_t size = image.size();
    const std::size_t step = BootLoaderMessages::kBlockBytes;
    int lastReported = 0;
    std::int32_t index = 0;
    // Blocks are numbered from 0. A 150-byte image in 60-byte steps gives offsets 0, 60, 120 and
    // lengths 60, 60, 30, and index ends at 3.
    for (std::size_t offset = 0; offset < size; offset += step, ++index) {
        const std::size_t length = std::min(step, size - offset);
        const std::string message = BootLoaderMessages::block(index, image.data() + offset, length);
        // The filter binds this block's index, so a late acknowledgement of the previous block
        // does not count.
        const auto isAck = [index](const std::string& text) {
            return BootLoaderMessages::isBlockAck(text, index);
        };
        bool acknowledged = false;
        long long writeUs = 0;
        long long ackUs = 0;
        int retries = 0;
        for (int tries = 0; tries < options_.timing.blockTries && !acknowledged && !cancel_;
             ++tries) {
            if (!session_->isReady())
                break;
            const auto sendStart = Clock::now();
            const bool sent = session_->enqueue(message);
            const auto sendEnd = Clock::now();
            // writeUs sums the enqueue time over all tries and ackUs the acknowledgement waits.
            writeUs += microsecondsBetween(sendStart, sendEnd);
            if (!sent)
                break;
            if (tries > 0)
                ++retries;
            acknowledged = inbox_.waitFor(sendEnd + options_.timing.blockAckWait, isAck, cancel_);
            ackUs += microsecondsBetween(sendEnd, Clock::now());
        }
        stats.add(writeUs, ackUs, retries);
        // The percent after this block is 40, 80, then 100 in the example above.
        const int percent = static_cast<int>((offset + length) * 100 / size);
        if (cancel_) {
            stats.writeWindow(log_, index);
            stats.writeTotal(log_);
            report(State::Cancelled, percent, kCancelled);
            return false;
        }
        if (!acknowledged) {
            stats.writeWindow(log_, index);
            stats.writeTotal(log_);
            report(State::Failed, percent,
                   L"写入失败：第 " + std::to_wstring(index) + L" 块没等到确认");
            return false;
        }
        // lastReported starts at 0 to match the Writing report above, so each percent value is
        // reported at most once.
        if (percent != lastReported) {
            lastReported = percent;
            report(State::Writing, percent, L"正在写入固件…");
        }
        if (stats.windowBlocks == kStatsWindow)
            stats.writeWindow(log_, index);
    }
    // After the loop index is one past the last block, so the trailing window ends at index - 1.
    stats.writeWindow(log_, index - 1);
    stats.writeTotal(log_);
    report(State::Finishing, 100, L"写入完成，正在收尾…");
    session_->enqueue(BootLoaderMessages::finish());
    return true;
}

void FirmwareUpdater::awaitReboot(std::int32_t expectedVersion) {
    report(State::WaitingReboot, 100, L"等待设备重启…");
    const auto deadline = Clock::now() + options_.timing.rebootWait;
    for (int pass = 0; !cancel_ && Clock::now() < deadline; ++pass) {
        // The wait ends once the open session reports a non-boot-loader board type; the version
        // read back then picks Done or Failed.
        if (session_->isReady() && session_->boardType() != kBootLoaderBoardType) {
            const std::int32_t version = session_->firmwareVersion();
            if (version < 0) {
                report(State::Done, 100, L"升级完成，设备未上报版本，无法确认");
            } else if (expectedVersion < 0) {
                report(State::Done, 100,
                       L"升级完成，目标版本未知，无法核对（设备回读 v" +
                           formatVersionCode(version) + L"）");
            } else if (version == expectedVersion) {
                report(State::Done, 100, L"升级成功");
            } else {
                report(State::Failed, 100,
                       L"升级未生效：设备回读 v" + formatVersionCode(version) + L"，目标 v" +
                           formatVersionCode(expectedVersion));
            }
            return;
        }
        // Over a relay the poke is rearmed on every fourth pass: 0, 4, 8 and so on.
        if (pass % 4 == 0 && session_->isRelay())
            session_->rearmRelayPoke();
        if (session_->isReady())
            session_->enqueue(BootLoaderMessages::identityQuery());
        if (!sleepFor(options_.timing.rebootPoll))
            break;
    }
    // Once rebootWait passes, a relay run is reported as unconfirmed, and any other as the device
    // not returning to normal mode.
    if (cancel_) {
        report(State::Cancelled, 100, kCancelled);
    } else if (session_->isRelay()) {
        report(State::Failed, 100, L"写入完成，未能确认（请重新连接核对版本）");
    } else {
        report(State::Failed, 100, L"设备没有回到正常工作模式，请重新上电确认");
    }
}

}  // namespace zivra
