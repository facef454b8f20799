#pragma once
// Main thread of zivra-cli. The password of a login, read from standard input: one line, never
// from the command line or the environment. On a terminal a prompt goes to stderr and the
// typed characters are not echoed (termios on Linux, the console mode on Windows;
// PasswordInput_posix.cpp, PasswordInput_win.cpp).

#include <functional>
#include <string>

namespace zivra {

class PasswordInput {
  public:
    enum class Result {
        Ok,
        Empty,        // end of input before any character
        TooLong,      // more than kMaxBytes before the end of the line
        Interrupted,  // interrupted() turned true while waiting
        Failed,       // standard input could not be read
    };

    // Far beyond any password the service takes; a longer line is refused, not cut.
    static constexpr std::size_t kMaxBytes = 256;

    // The line without its line end (\n or \r\n). interrupted is polled while waiting.
    static Result read(std::string& password, const std::function<bool()>& interrupted);
};

}  // namespace zivra
