#pragma once
// TransportLink for an instrument on a USB virtual COM port: 115 200 baud 8N1, one message
// per write, one reader thread delivering received bytes in chunks as they arrive.
//
// Threads: the reader thread (onReceive; onState(false) on a read error), the session's sender
// (send), its identification worker (open) and its stop thread (close). The lock guards the
// OS handles, the read wait and the callbacks, and is held for the whole of a write; callbacks
// always run with it released. open() and close() are serialised by a second lock of their own
// (per OS file), so a close() that arrives during a slow open() waits for it and then closes
// what it opened.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/DeviceKey.h"
#include "link/TransportLink.h"

namespace zivra {

class SerialTransport : public TransportLink {
  public:
    using ReceiveCallback = std::function<void(const char* data, std::size_t size)>;
    using StateCallback = std::function<void(bool up)>;

    static constexpr std::uint32_t kDefaultReadWaitMs = 150;
    static constexpr std::uint32_t kWriteTimeoutMs = 1000;
    static constexpr std::size_t kReadChunk = 4096;

    // portName: COM port such as COM5 (Windows) or a tty path (Linux), used when the lookup by
    // instance ID finds nothing. Nothing is opened here.
    explicit SerialTransport(std::wstring portName);
    ~SerialTransport() override;

    // Looks the port up again by key.id (the USB instance ID) so a re-plugged instrument with a
    // new port is still found; falls back to portName. False leaves nothing open.
    bool open(const DeviceKey& key);
    void close();

    bool send(const std::string& text) override;
    bool isOpen() const override { return open_; }
    bool isLan() const override { return false; }

    // 0 is ignored.
    void setReadTimeout(std::uint32_t milliseconds);
    void setOnReceive(ReceiveCallback fn);
    void setOnState(StateCallback fn);
    // Test seam: runs inside open() once the port is open and set up, before the reader starts
    // and the link is reported up, so that a test can make an open as slow as a slow driver's.
    void setOpeningHook(std::function<void()> fn);

    const std::wstring& portName() const { return portName_; }

  private:
    struct Handles;  // per-OS port state, defined in the _win / _posix file

    void readerLoop();
    void runOpeningHook();

    const std::wstring portName_;
    std::unique_ptr<Handles> handles_;
    std::uint32_t readWaitMs_ = kDefaultReadWaitMs;
    std::atomic<bool> running_{false};
    std::atomic<bool> open_{false};
    std::thread readerThread_;
    mutable std::mutex lock_;
    ReceiveCallback onReceive_;
    StateCallback onState_;
    std::function<void()> openingHook_;
};

}  // namespace zivra
