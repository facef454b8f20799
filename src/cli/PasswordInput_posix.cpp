// Main thread of zivra-cli.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "cli/PasswordInput.h"
#include "common/SecureWipe.h"

namespace zivra {
namespace {

// Echo off while it lives; the terminal's settings come back on every way out.
class EchoOff {
  public:
    // If tcgetattr fails, active_ stays false and the destructor restores nothing. ECHONL is
    // cleared too, so not even the newline echoes; read writes one itself. TCSAFLUSH also discards
    // input that was typed before echo went off.
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0)
            return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_)
            ::tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// Retries on EINTR and continues after partial writes. Any other error, or a zero-byte write,
// gives up silently.
void writeAll(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

PasswordInput::Result PasswordInput::read(std::string& password,
                                          const std::function<bool()>& interrupted) {
    password.clear();
    // Whether stdin is a terminal decides the echo change, the prompt and the final newline.
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    Result result = Result::Ok;
    bool any = false;
    {
        // Echo goes off before the prompt asks for anything.
        std::unique_ptr<EchoOff> echoOff;
        if (terminal) {
            echoOff = std::make_unique<EchoOff>(STDIN_FILENO);
            writeAll(STDERR_FILENO, "Password: ", 10);
        }
        // One byte at a time: nothing after the line is taken from the stream.
        while (true) {
            if (interrupted && interrupted()) {
                result = Result::Interrupted;
                break;
            }
            pollfd pfd{STDIN_FILENO, POLLIN, 0};
            // A 50 ms timeout means interrupted() is checked at least that often while no input
            // arrives. A timeout and EINTR both loop back to that check.
            const int ready = ::poll(&pfd, 1, 50);
            if (ready < 0 && errno != EINTR) {
                result = Result::Failed;
                break;
            }
            if (ready <= 0)
                continue;
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                result = Result::Failed;
                break;
            }
            if (n == 0) {
                // End of input after some bytes returns them as Ok; with none it is Empty. A lone
                // "\n" sets any and breaks, which gives Ok with an empty password.
                result = any ? Result::Ok : Result::Empty;
                break;
            }
            any = true;
            if (c == '\n')
                break;
            // The limit is checked before appending: 256 bytes are accepted, and a 257th byte that
            // is not a newline gives TooLong.
            if (password.size() >= kMaxBytes) {
                result = Result::TooLong;
                break;
            }
            password += c;
        }
    }
    // The block above has closed by now, so the terminal settings are already restored when this
    // newline is written.
    if (terminal)
        writeAll(STDERR_FILENO, "\n", 1);  // the Enter the terminal did not echo
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    // On any result but Ok the partial input is wiped, so the caller gets nothing usable.
    if (result != Result::Ok)
        secureWipe(password);
    return result;
}

}  // namespace zivra
