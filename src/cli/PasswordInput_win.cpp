// Main thread of zivra-cli.
#include <windows.h>

#include "cli/PasswordInput.h"
#include "common/SecureWipe.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

// Echo off while it lives; the console's mode comes back on every way out.
class EchoOff {
  public:
    // Only echo is cleared. Line input stays on, which console echo control needs, and processed
    // input lets Ctrl+C reach the process's handler.
    explicit EchoOff(HANDLE console) : console_(console) {
        if (!::GetConsoleMode(console_, &saved_))
            return;
        const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                            ENABLE_PROCESSED_INPUT;
        active_ = ::SetConsoleMode(console_, quiet) != 0;
    }
    ~EchoOff() {
        if (active_)
            ::SetConsoleMode(console_, saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    HANDLE console_;
    DWORD saved_ = 0;
    bool active_ = false;
};

// A console gets UTF-16 through WriteConsoleW. A redirected stderr gets UTF-8 bytes through
// WriteFile. With no handle nothing is written.
void writeError(const wchar_t* text) {
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (err != INVALID_HANDLE_VALUE && err != nullptr && ::GetConsoleMode(err, &mode)) {
        ::WriteConsoleW(err, text, static_cast<DWORD>(::lstrlenW(text)), &written, nullptr);
    } else if (err != INVALID_HANDLE_VALUE && err != nullptr) {
        const std::string utf8 = wideToUtf8(text);
        ::WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

// A console: whole lines through ReadConsoleW, echo off.
PasswordInput::Result readConsole(HANDLE in, std::string& password,
                                  const std::function<bool()>& interrupted) {
    std::wstring line;
    PasswordInput::Result result = PasswordInput::Result::Ok;
    {
        // Echo goes off before the prompt asks for anything.
        EchoOff echoOff(in);
        writeError(L"Password: ");
        while (true) {
            if (interrupted && interrupted()) {
                result = PasswordInput::Result::Interrupted;
                break;
            }
            wchar_t c = 0;
            DWORD n = 0;
            if (!::ReadConsoleW(in, &c, 1, &n, nullptr)) {
                // Ctrl+C ends the read; the handler has set the flag by now or will soon.
                result = interrupted && interrupted() ? PasswordInput::Result::Interrupted
                                                      : PasswordInput::Result::Failed;
                break;
            }
            if (n == 0) {
                // Empty only when nothing was read; a bare Enter ends at the '\n' check instead,
                // with Ok and an empty line.
                result = line.empty() ? PasswordInput::Result::Empty : PasswordInput::Result::Ok;
                break;
            }
            if (c == L'\n')
                break;
            // The limit counts UTF-16 units, so 256 characters outside ASCII convert to more than
            // 256 UTF-8 bytes.
            if (line.size() >= PasswordInput::kMaxBytes) {
                result = PasswordInput::Result::TooLong;
                break;
            }
            line += c;
        }
    }
    // Written on every way out, after the console mode is restored.
    writeError(L"\r\n");
    if (!line.empty() && line.back() == L'\r')
        line.pop_back();
    // Converted whatever the result, because read() wipes password itself on failure; the wide
    // copy is zeroed here.
    password = wideToUtf8(line);
    ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return result;
}

// A pipe or a file: bytes up to the line end.
PasswordInput::Result readStream(HANDLE in, std::string& password) {
    bool any = false;
    while (true) {
        char c = 0;
        DWORD n = 0;
        if (!::ReadFile(in, &c, 1, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF)
                n = 0;
            else
                return PasswordInput::Result::Failed;
        }
        if (n == 0)
            return any ? PasswordInput::Result::Ok : PasswordInput::Result::Empty;
        any = true;
        if (c == '\n')
            break;
        if (password.size() >= PasswordInput::kMaxBytes)
            return PasswordInput::Result::TooLong;
        password += c;
    }
    // A line ending in "\r\n" loses its "\r" here.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return PasswordInput::Result::Ok;
}

}  // namespace

PasswordInput::Result PasswordInput::read(std::string& password,
                                          const std::function<bool()>& interrupted) {
    password.clear();
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    // No standard input handle is reported as Empty, not Failed.
    if (in == INVALID_HANDLE_VALUE || in == nullptr)
        return Result::Empty;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which separates a console from a pipe or a
    // file.
    const Result result = ::GetConsoleMode(in, &mode) ? readConsole(in, password, interrupted)
                                                      : readStream(in, password);
    if (result != Result::Ok)
        secureWipe(password);
    return result;
}

}  // namespace zivra
