// Record files on POSIX systems: open/write/ftruncate/close on a descriptor.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "capture/FileSink.h"
#include "common/TextConv.h"

namespace zivra {

std::unique_ptr<FileSink> FileSink::create(const std::wstring& path) {
    const int fd = ::open(wideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<FileSink>(new FileSink(fd));
}

FileSink::~FileSink() {
    close();
}

std::size_t FileSink::write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (handle_ >= 0 && done < size) {
        const ssize_t n = ::write(static_cast<int>(handle_), data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

bool FileSink::flush() {
    // Every write already reached the system's cache; a disk sync per 20 frames would cost a
    // stall on slow media for no gain in what the file holds.
    return handle_ >= 0;
}

bool FileSink::truncate(std::uint64_t size) {
    return handle_ >= 0 && ::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

bool FileSink::close() {
    if (handle_ < 0)
        return true;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    return ::close(fd) == 0;
}

}  // namespace zivra
