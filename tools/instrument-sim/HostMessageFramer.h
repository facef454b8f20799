#pragma once
// Cuts the host's byte stream (objects back to back, split or joined arbitrarily by the link)
// into whole JSON object texts. Runs on the simulator's single thread.
//
// The host only sends flat objects, so a "{" outside a string inside an unfinished object means
// that object was cut short: collection restarts at that brace. An object that grows beyond
// kMaxObjectBytes is given up and the stream is skipped up to the next "{".

#include <cstddef>
#include <deque>
#include <string>

namespace zivra::sim {

class HostMessageFramer {
  public:
    static constexpr std::size_t kMaxObjectBytes = 16384;
    static constexpr std::size_t kMaxReady = 1024;

    void append(const char* data, std::size_t size);
    // Takes the oldest whole object; false when none is complete.
    bool next(std::string& out);
    void reset();

  private:
    void take(char ch);

    std::string current_;  // object being collected, starts with "{"; empty between objects
    bool inString_ = false;
    bool escaped_ = false;
    std::deque<std::string> ready_;
};

}  // namespace zivra::sim
