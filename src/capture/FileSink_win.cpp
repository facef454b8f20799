// Record files on Windows: CreateFileW/WriteFile/SetEndOfFile/CloseHandle, UTF-16 paths.

#include <windows.h>

#include <algorithm>

#include "capture/FileSink.h"

namespace zivra {
namespace {

HANDLE asHandle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::unique_ptr<FileSink> FileSink::create(const std::wstring& path) {
    // Others may read (and open for writing) the file while it grows, as with _wfopen "wb".
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::unique_ptr<FileSink>(new FileSink(reinterpret_cast<std::intptr_t>(h)));
}

FileSink::~FileSink() {
    close();
}

std::size_t FileSink::write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (handle_ != -1 && done < size) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(asHandle(handle_), data + done, chunk, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    return done;
}

bool FileSink::flush() {
    // Every write already reached the system's cache; FlushFileBuffers would force a disk
    // sync per 20 frames, a stall on slow media for no gain in what the file holds.
    return handle_ != -1;
}

bool FileSink::truncate(std::uint64_t size) {
    if (handle_ == -1)
        return false;
    LARGE_INTEGER pos;
    pos.QuadPart = static_cast<LONGLONG>(size);
    return SetFilePointerEx(asHandle(handle_), pos, nullptr, FILE_BEGIN) &&
           SetEndOfFile(asHandle(handle_));
}

bool FileSink::close() {
    if (handle_ == -1)
        return true;
    const HANDLE h = asHandle(handle_);
    handle_ = -1;
    return CloseHandle(h) != 0;
}

}  // namespace zivra
