// Temporary folder and appending, POSIX side; runs on the updater's worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "firmware/FlashStatsLog.h"

namespace zivra {

std::filesystem::path FlashStatsLog::systemTempFolder() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);  // $TMPDIR, else /tmp
    return ec ? std::filesystem::path() : folder;
}

bool FlashStatsLog::appendBytes(const std::filesystem::path& file, const std::string& bytes) {
    // O_APPEND: each line lands whole at the end even when two runs write at once.
    // O_NOFOLLOW: the temporary folder is shared; a link planted under the log's name must not
    // make us append to a file it points at. O_NONBLOCK and the regular-file check: a FIFO put
    // there would otherwise hold the flashing worker in open() or write() for good.
    const int fd = ::open(
        file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

}  // namespace zivra
