#pragma once
// A record sink whose storage is a string and whose failures are scripted: a byte budget after
// which writes stop short (a full disk), and flushes or the close that fail. Test thread.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "capture/CsvRecorder.h"
#include "capture/RecordSink.h"

namespace zivra::test {

struct SinkScript {
    std::size_t byteBudget = std::numeric_limits<std::size_t>::max();
    bool failFlush = false;
    bool failClose = false;
    // Filled by the sink.
    std::string bytes;
    int writes = 0;
    int flushes = 0;
    int truncations = 0;
    bool closed = false;
};

class ScriptedSink : public RecordSink {
  public:
    explicit ScriptedSink(SinkScript& script) : script_(script) {}

    std::size_t write(const char* data, std::size_t size) override {
        ++script_.writes;
        const std::size_t room =
            script_.byteBudget - std::min(script_.byteBudget, script_.bytes.size());
        const std::size_t n = std::min(room, size);
        script_.bytes.append(data, n);
        return n;
    }
    bool flush() override {
        ++script_.flushes;
        return !script_.failFlush;
    }
    bool truncate(std::uint64_t size) override {
        ++script_.truncations;
        script_.bytes.resize(static_cast<std::size_t>(size));
        return true;
    }
    bool close() override {
        script_.closed = true;
        return !script_.failClose;
    }

  private:
    SinkScript& script_;
};

inline CsvRecorder::SinkOpener openerFor(SinkScript& script) {
    return [&script](const std::wstring&) { return std::make_unique<ScriptedSink>(script); };
}

}  // namespace zivra::test
