#pragma once
// Where an InstrumentEngine's output goes: the pty link or the UDP link. Runs on the
// simulator's single thread.

#include <string>
#include <vector>

namespace zivra::sim {

class MessageSink {
  public:
    virtual ~MessageSink() = default;

    // One protocol message (a report or a lone data chunk). A link that cannot take it drops it,
    // as a real instrument's USB buffer would.
    virtual void sendMessage(const std::string& text) = 0;

    // True when a whole frame can go out now; a slow host loses whole frames, never parts.
    virtual bool readyForFrame() const = 0;

    // The chunks of one frame, all or none; true when they went out.
    virtual bool sendFrame(const std::vector<std::string>& chunks) = 0;

    // Bytes that are no message at all (fault injection).
    virtual void sendRaw(const std::string& bytes) = 0;
};

}  // namespace zivra::sim
