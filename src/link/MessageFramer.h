#pragma once
// Cuts a byte stream back into whole JSON objects. Used from one thread at a time.
//
// Up to 8 candidate "{" positions are tried per call; bytes before a completed object are
// dropped with it, and an unfinished head is given up as soon as a later candidate completes.
// The buffer is bounded at 64 KiB of unconsumed text.

#include <cstddef>
#include <string>

namespace zivra {

class MessageFramer {
  public:
    static constexpr std::size_t kMaxBuffered = 65536;
    static constexpr int kMaxCandidates = 8;

    void append(const char* bytes, std::size_t length);
    // On success out holds the object's text, from its "{" through the matching "}".
    bool next(std::string& out);
    void reset();

    // Bytes received and not yet taken or dropped.
    std::size_t buffered() const { return buffer_.size() - head_; }

  private:
    // Where the walk of the first candidate stopped, so that a large object arriving in many
    // small reads is scanned once instead of once per read.
    struct Walk {
        bool valid = false;
        std::size_t brace = 0;    // candidate's "{" (absolute index into buffer_)
        std::size_t scanned = 0;  // next byte to look at
        int depth = 0;
        bool inString = false;
        bool escaped = false;
    };

    // Continues walk to the end of the buffer; returns the index of the closing "}" or npos.
    std::size_t continueWalk(Walk& walk) const;
    void consumeThrough(std::size_t index);

    std::string buffer_;
    std::size_t head_ = 0;  // bytes before head_ are already consumed
    Walk first_;
};

}  // namespace zivra
