#pragma once
// The instrument's USB virtual COM port, played by a pseudo-terminal: the host opens the slave,
// the simulator holds the master. Runs on the simulator's single thread.
//
// The master is non-blocking. Output that the host does not read stays in the kernel buffer
// until it is full; after that, whole frames are dropped (like a USB CDC device whose host stops
// reading), while a message cut by a partial write is finished from a small queue so the stream
// stays well-formed.

#include <cstddef>
#include <string>
#include <vector>

#include "MessageSink.h"

namespace zivra::sim {

class PtyLink : public MessageSink {
  public:
    static constexpr std::size_t kMaxPending = 256 * 1024;

    explicit PtyLink(std::string linkPath);
    ~PtyLink() override;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Opens a new pseudo-terminal (raw line settings) and points the symlink at its slave.
    bool open(std::string& error);
    // Closes the master (the host then reads EOF/EIO) and removes the symlink.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& slavePath() const { return slavePath_; }

    // Whether the host currently holds the slave open (as far as the master can tell: a pty
    // that was never opened counts as attached).
    bool hostAttached() const { return attached_; }
    void markHostClosed();
    // Polls the master once; true when the host has opened the slave again.
    bool checkReattached();

    bool hasPending() const { return !pending_.empty(); }
    // Reads what the host wrote. Returns false when the host closed the slave.
    bool readInto(std::string& out);
    // Writes queued bytes as far as the master takes them.
    void flush();

    // Writes the first half of the frame's bytes (what the master takes of it).
    void writeHalf(const std::vector<std::string>& chunks);

    // After that many frames of this serving, the next frame is cut in half and a drop is
    // requested (0 = never).
    void setDropAfterFrames(int frames) { dropAfterFrames_ = frames; }
    bool dropRequested() const { return dropRequested_; }

    // MessageSink
    void sendMessage(const std::string& text) override;
    bool readyForFrame() const override;
    bool sendFrame(const std::vector<std::string>& chunks) override;
    void sendRaw(const std::string& bytes) override;

  private:
    // Writes directly; returns how many bytes the master took (0 when full or the host is gone).
    std::size_t writeSome(const char* data, std::size_t size);
    // Writes text, keeping an unwritten tail in the queue.
    void writeWhole(const std::string& text);
    bool placeLink(std::string& error);
    void removeLink();

    std::string linkPath_;
    int fd_ = -1;
    std::string slavePath_;
    bool attached_ = true;
    std::string pending_;
    int dropAfterFrames_ = 0;
    int framesThisServing_ = 0;
    bool dropRequested_ = false;
};

}  // namespace zivra::sim
