// Exclusive creation of an image file, POSIX side; runs on the calling thread.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/ImageFile.h"

namespace zivra {

ImageFile::Created ImageFile::writeNew(const std::filesystem::path& path,
                                       const std::vector<std::uint8_t>& bytes) {
    // O_EXCL also refuses a symbolic link in the name's place, dangling or not.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errno == EEXIST ? Created::Exists : Created::Failed;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        ::unlink(path.c_str());
        return Created::Failed;
    }
    return Created::Written;
}

}  // namespace zivra
