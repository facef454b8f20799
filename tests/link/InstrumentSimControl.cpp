/*
 * Lets a Windows test drive an external simulator through two files: each command is written as
 * one line to the command path, and the simulator's answers are read back from the event log by
 * byte offset. `mark` records the log's size before a command is sent, so every wait reads only
 * what was appended after it. The waits poll: they re-read the tail from that offset every 20 ms,
 * split it on '\n', drop a trailing '\r', and test each complete line until one matches or the
 * deadline passes.
 */
#include "InstrumentSimControl.h"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace zivra::test {

// The first call, with no buffer, returns the length needed including the terminating null, or 0
// when the variable is unset. The second call returns the count copied without the null; for "abc"
// needed is 4 and got is 3. A got of needed or more means the value grew between the calls, and
// then empty is returned rather than a cut-off value.
std::wstring environmentText(const wchar_t* name) {
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return {};
    std::vector<wchar_t> value(needed);
    const DWORD got = GetEnvironmentVariableW(name, value.data(), needed);
    if (got == 0 || got >= needed)
        return {};
    return std::wstring(value.data(), got);
}

InstrumentSimControl::InstrumentSimControl(std::wstring commandPath, std::wstring eventPath)
    : commandPath_(std::move(commandPath)), eventPath_(std::move(eventPath)) {}

// The 64-bit size is built from the two 32-bit halves. A log that cannot be queried gives 0, so a
// later wait from that mark reads the whole log.
std::uint64_t InstrumentSimControl::mark() const {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(eventPath_.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// OPEN_EXISTING makes this fail, returning false, when the command path does not exist yet. The
// handle is opened for each line and closed before returning. Success needs the whole line and its
// newline to be written.
bool InstrumentSimControl::command(const std::string& line) {
    const HANDLE fifo =
        CreateFileW(commandPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (fifo == INVALID_HANDLE_VALUE)
        return false;
    const std::string text = line + "\n";
    DWORD written = 0;
    const BOOL ok =
        WriteFile(fifo, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(fifo);
    return ok && written == text.size();
}

bool InstrumentSimControl::commandAndWait(const std::string& line,
                                          std::chrono::milliseconds timeout) {
    // The mark is taken before the command is written, so an answer the simulator logs at once
    // still lies after `from` and cannot be missed.
    const std::uint64_t from = mark();
    return command(line) && waitForExactLine(from, "OK " + line, timeout);
}

// Each round marks the log, sends "status" and waits out the remaining time for a line beginning
// "OK status". An answer without " host-attached=1" starts another round after 20 ms, until the
// deadline.
bool InstrumentSimControl::waitForHostAttached(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::uint64_t from = mark();
        if (!command("status"))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is clamped at zero, so a round that starts late still reads the log
        // once.
        const auto answer = waitForLine(
            from, [](const std::string& l) { return l.rfind("OK status", 0) == 0; },
            std::max(left, std::chrono::milliseconds(0)));
        if (answer && answer->find(" host-attached=1") != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string InstrumentSimControl::readFrom(std::uint64_t offset) const {
    // The share flags let the simulator keep writing to the log, or delete it, while it is read
    // here. An unopenable file or a failed seek gives empty text.
    const HANDLE file = CreateFileW(eventPath_.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
            text.append(buffer, got);
    }
    CloseHandle(file);
    return text;
}

// The whole text after `from` is read again on each poll. Only lines ended by '\n' are tested, so
// a line the simulator is still writing is checked on a later poll, once it is complete. The first
// match in log order wins. A zero timeout still makes one pass.
std::optional<std::string> InstrumentSimControl::waitForLine(
    std::uint64_t from, const std::function<bool(const std::string&)>& match,
    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string text = readFrom(from);
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (match(line))
                return line;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool InstrumentSimControl::waitForExactLine(std::uint64_t from, const std::string& line,
                                            std::chrono::milliseconds timeout) {
    // The line must be equal to the expected text once its trailing '\r' has been removed; a
    // longer line that only starts with that text does not match.
    return waitForLine(
               from, [&](const std::string& l) { return l == line; }, timeout)
        .has_value();
}

}  // namespace zivra::test
