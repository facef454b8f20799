#pragma once
// Drives a zivra-instrument simulator from a Windows test (tests/wine/serial-e2e.sh starts it):
// command lines go into its command FIFO, its events are read back from its event log, both
// through Wine's Z: drive. Test thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zivra::test {

// Value of an environment variable; empty when unset.
std::wstring environmentText(const wchar_t* name);

class InstrumentSimControl {
  public:
    InstrumentSimControl() = default;
    InstrumentSimControl(std::wstring commandPath, std::wstring eventPath);

    // Byte position after everything logged so far: waits look only at lines after a mark.
    std::uint64_t mark() const;

    // Writes one command line ("drop", "serve", ...).
    bool command(const std::string& line);
    // Writes the command and waits for the simulator's "OK <command>" answer.
    bool commandAndWait(const std::string& line,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Asks "status" until the simulator reports the host side of its terminal as open: what
    // it sends before noticing an opening is lost (it only looks every 50 ms).
    bool waitForHostAttached(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // First complete event line after `from` that satisfies match, looked for until timeout
    // (the log is polled; there is no change notification for it).
    std::optional<std::string> waitForLine(std::uint64_t from,
                                           const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);
    bool waitForExactLine(std::uint64_t from, const std::string& line,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));

  private:
    std::string readFrom(std::uint64_t offset) const;

    std::wstring commandPath_;
    std::wstring eventPath_;
};

}  // namespace zivra::test
