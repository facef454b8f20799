// Exclusive creation of an image file, Windows side; runs on the calling thread.
#include <windows.h>

#include <algorithm>
#include <limits>

#include "cli/ImageFile.h"

namespace zivra {

ImageFile::Created ImageFile::writeNew(const std::filesystem::path& path,
                                       const std::vector<std::uint8_t>& bytes) {
    // CREATE_NEW fails on anything already under the name, a link included.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = ::GetLastError();
        return why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS ? Created::Exists
                                                                       : Created::Failed;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(
            std::min<std::size_t>(bytes.size() - done, std::numeric_limits<DWORD>::max() / 2));
        DWORD written = 0;
        ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    ok = ::CloseHandle(file) && ok && done == bytes.size();
    if (!ok) {
        ::DeleteFileW(path.c_str());
        return Created::Failed;
    }
    return Created::Written;
}

}  // namespace zivra
