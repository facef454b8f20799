// Windows serial link: one overlapped port handle, a manual-reset event per direction, one reader
// thread per opening.
//
// Threads: open on the session's identification worker, close on its stop thread (or on the
// reader itself when the last session reference drops inside a callback, see close), send on
// the sender thread, setReadTimeout on the firmware updater, readerLoop on the reader thread.

#include <windows.h>

#include <array>
#include <chrono>
#include <climits>
#include <utility>

#include "link/SerialTransport.h"
#include "reach/UsbPorts.h"

namespace zivra {

struct SerialTransport::Handles {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    // One flag per opening, shared with its reader thread. Set when close ran on that reader
    // thread itself: the thread was detached instead of joined and must not touch the
    // transport once its callback returns, because the transport may already be destroyed.
    std::shared_ptr<std::atomic<bool>> readerAbandoned;
    // Serialises open() and close(): a close() during a slow open() waits for it and closes
    // what it opened, rather than returning at once and leaving the port to the open.
    std::mutex lifeLock;
    // Per opening, guarded by lock_: its reader's id, and a flag set once a close() on another
    // thread has taken it over (that close() may hold lifeLock while it waits for the reader).
    std::thread::id readerId;
    std::shared_ptr<std::atomic<bool>> closing;
};

namespace {

constexpr DWORD kDriverBufferBytes = 65536;

bool portValid(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

COMMTIMEOUTS timeoutsFor(std::uint32_t readWaitMs) {
    COMMTIMEOUTS t{};
    // A chunk ends 1 ms after the line went quiet, after readWaitMs at the latest.
    t.ReadIntervalTimeout = 1;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = readWaitMs;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = SerialTransport::kWriteTimeoutMs;
    return t;
}

// 115 200 baud 8N1, binary, no modem-line handshaking; the rest of the driver's settings stay.
bool configurePort(HANDLE port, std::uint32_t readWaitMs) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb))
        return false;
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    if (!SetCommState(port, &dcb))
        return false;
    COMMTIMEOUTS timeouts = timeoutsFor(readWaitMs);
    if (!SetCommTimeouts(port, &timeouts))
        return false;
    if (!SetupComm(port, kDriverBufferBytes, kDriverBufferBytes))
        return false;
    return PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE;
}

void closeIfValid(HANDLE& h) {
    if (portValid(h))
        CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
}

// Cancels one overlapped operation and waits until the driver has let go of its OVERLAPPED
// and buffer, which live on the caller's stack.
void cancelAndWait(HANDLE port, OVERLAPPED& overlapped) {
    CancelIoEx(port, &overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(port, &overlapped, &ignored, TRUE);
}

}  // namespace

SerialTransport::SerialTransport(std::wstring portName)
    : portName_(std::move(portName)), handles_(std::make_unique<Handles>()) {}

SerialTransport::~SerialTransport() {
    close();
    std::lock_guard<std::mutex> lock(lock_);
    onReceive_ = nullptr;
    onState_ = nullptr;
}

bool SerialTransport::open(const DeviceKey& key) {
    std::unique_lock<std::mutex> life(handles_->lifeLock);
    if (open_)
        return true;
    bool staleReader = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        staleReader = readerThread_.joinable();
    }
    if (staleReader) {
        // The reader of an earlier opening ended after an error; collect it first.
        life.unlock();
        close();
        life.lock();
        if (open_)
            return true;
    }

    // The instrument may have come back under another COM number since the key was made.
    std::wstring port = portForInstance(key.id);
    if (port.empty())
        port = portName_;
    if (port.empty())
        return false;

    const std::wstring path = L"\\\\.\\" + port;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (!portValid(handle))
        return false;

    std::uint32_t readWaitMs = 0;
    {
        std::lock_guard<std::mutex> lock(lock_);
        readWaitMs = readWaitMs_;
    }
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    if (configurePort(handle, readWaitMs)) {
        readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    if (readEvent == nullptr || writeEvent == nullptr) {
        if (readEvent != nullptr)
            CloseHandle(readEvent);
        if (writeEvent != nullptr)
            CloseHandle(writeEvent);
        CloseHandle(handle);
        return false;
    }
    runOpeningHook();

    StateCallback onState;
    {
        std::lock_guard<std::mutex> lock(lock_);
        handles_->port = handle;
        handles_->readEvent = readEvent;
        handles_->writeEvent = writeEvent;
        handles_->readerAbandoned = std::make_shared<std::atomic<bool>>(false);
        handles_->closing = std::make_shared<std::atomic<bool>>(false);
        open_ = true;
        running_ = true;
        readerThread_ = std::thread(&SerialTransport::readerLoop, this);
        handles_->readerId = readerThread_.get_id();
        onState = onState_;
    }
    life.unlock();
    if (onState)
        onState(true);
    return true;
}

void SerialTransport::close() {
    bool onReader = false;
    std::shared_ptr<std::atomic<bool>> closing;
    {
        std::lock_guard<std::mutex> lock(lock_);
        onReader = handles_->readerId == std::this_thread::get_id();
        closing = handles_->closing;
    }
    std::unique_lock<std::mutex> life(handles_->lifeLock, std::defer_lock);
    if (onReader) {
        // On the reader thread. A close() on another thread may hold the lock while it waits for
        // this reader; it has marked the opening as taken over and finishes the close itself.
        // Otherwise the holder is only passing through (an open() of the running link).
        while (!life.try_lock()) {
            if (closing && *closing)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else {
        life.lock();
    }

    running_ = false;
    open_ = false;
    std::thread reader;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (handles_->closing)
            *handles_->closing = true;
        // Wakes the reader out of its pending read at once.
        if (portValid(handles_->port))
            CancelIoEx(handles_->port, nullptr);
        reader = std::move(readerThread_);
        handles_->readerId = std::thread::id();
    }
    if (reader.joinable()) {
        if (reader.get_id() == std::this_thread::get_id()) {
            // Reached from inside one of the reader's own callbacks, typically because the last
            // reference to the session (and with it to this transport) dropped there. A thread
            // cannot join itself; it is detached and told not to come back to this object,
            // which may be destroyed as soon as this call returns.
            std::lock_guard<std::mutex> lock(lock_);
            if (handles_->readerAbandoned)
                *handles_->readerAbandoned = true;
            reader.detach();
        } else {
            reader.join();
        }
    }

    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    StateCallback onState;
    {
        std::lock_guard<std::mutex> lock(lock_);
        port = std::exchange(handles_->port, INVALID_HANDLE_VALUE);
        readEvent = std::exchange(handles_->readEvent, nullptr);
        writeEvent = std::exchange(handles_->writeEvent, nullptr);
        onState = onState_;
    }
    const bool hadPort = portValid(port);
    closeIfValid(readEvent);
    closeIfValid(writeEvent);
    closeIfValid(port);
    life.unlock();
    if (hadPort && onState)
        onState(false);
}

bool SerialTransport::send(const std::string& text) {
    if (!open_ || text.empty() || text.size() > MAXDWORD)
        return false;
    std::lock_guard<std::mutex> lock(lock_);
    const HANDLE port = handles_->port;
    const HANDLE event = handles_->writeEvent;
    if (!portValid(port) || event == nullptr)
        return false;
    ResetEvent(event);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(text.size());
    if (!WriteFile(port, text.data(), size, &written, &overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(event, kWriteTimeoutMs) != WAIT_OBJECT_0) {
            cancelAndWait(port, overlapped);
            return false;
        }
    }
    written = 0;
    if (!GetOverlappedResult(port, &overlapped, &written, FALSE))
        return false;
    return written == size;
}

void SerialTransport::setReadTimeout(std::uint32_t milliseconds) {
    if (milliseconds == 0)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    readWaitMs_ = milliseconds;
    if (portValid(handles_->port)) {
        COMMTIMEOUTS timeouts = timeoutsFor(milliseconds);
        SetCommTimeouts(handles_->port, &timeouts);
    }
}

// Reader thread: delivers each completed read as one chunk; a failed read or wait closes the
// port and reports the link down.
void SerialTransport::readerLoop() {
    HANDLE port = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    std::shared_ptr<std::atomic<bool>> abandoned;
    {
        std::lock_guard<std::mutex> lock(lock_);
        port = handles_->port;
        event = handles_->readEvent;
        abandoned = handles_->readerAbandoned;
    }
    if (!portValid(port) || event == nullptr || !abandoned)
        return;

    enum class Start { Completed, Pending, Failed };
    std::array<char, kReadChunk> buffer;
    OVERLAPPED overlapped{};
    const auto startRead = [&] {
        ResetEvent(event);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        DWORD got = 0;
        if (ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &overlapped))
            return Start::Completed;
        return GetLastError() == ERROR_IO_PENDING ? Start::Pending : Start::Failed;
    };

    Start start = startRead();
    for (;;) {
        if (start == Start::Failed)
            break;
        if (start == Start::Pending) {
            bool completed = false;
            bool waitFailed = false;
            while (running_) {
                DWORD waitMs = 0;
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    waitMs = readWaitMs_;
                }
                const DWORD r = WaitForSingleObject(event, waitMs);
                if (!running_)
                    break;
                if (r == WAIT_OBJECT_0) {
                    completed = true;
                    break;
                }
                if (r != WAIT_TIMEOUT) {
                    waitFailed = true;
                    break;
                }
            }
            if (!completed) {
                cancelAndWait(port, overlapped);
                if (!waitFailed)
                    return;  // close() asked us to stop; it owns the handles
                break;
            }
        }

        DWORD got = 0;
        if (!GetOverlappedResult(port, &overlapped, &got, FALSE)) {
            const DWORD error = GetLastError();
            if (error == ERROR_IO_INCOMPLETE) {
                cancelAndWait(port, overlapped);
                break;
            }
            // A read that reached its time-out ended normally: Windows reports that as success,
            // Wine's serial driver as ERROR_TIMEOUT. Either way it carries what arrived, if any.
            if (error != ERROR_TIMEOUT)
                break;
            got = static_cast<DWORD>(overlapped.InternalHigh);
        }
        if (got > 0) {
            ReceiveCallback onReceive;
            {
                std::lock_guard<std::mutex> lock(lock_);
                onReceive = onReceive_;
            }
            if (onReceive)
                onReceive(buffer.data(), got);
            if (*abandoned)
                return;  // closed from inside the callback; this object may be gone
        }
        if (!running_)
            return;
        start = startRead();
    }

    // A read cut short by close() is no error: close() owns the handles then.
    if (!running_)
        return;
    // Error end: the device went away or the driver failed; this thread closes the port and
    // reports the link down.
    running_ = false;
    open_ = false;
    HANDLE ownPort = INVALID_HANDLE_VALUE;
    HANDLE readEvent = nullptr;
    HANDLE writeEvent = nullptr;
    StateCallback onState;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ownPort = std::exchange(handles_->port, INVALID_HANDLE_VALUE);
        readEvent = std::exchange(handles_->readEvent, nullptr);
        writeEvent = std::exchange(handles_->writeEvent, nullptr);
        onState = onState_;
    }
    const bool hadPort = portValid(ownPort);
    closeIfValid(readEvent);
    closeIfValid(writeEvent);
    closeIfValid(ownPort);
    if (hadPort && onState)
        onState(false);
}

}  // namespace zivra
