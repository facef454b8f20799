/*
 * Loads a record file by opening it through FileSystem, reading it in blocks of kBlockBytes and
 * feeding each block to a CsvParser. A read error or a parser failure stops the load with a
 * message. On success, CsvParser::finish builds the PlaybackFile and the loader names it after the
 * last path component. The caller's out is replaced only after every step succeeded.
 */
#include "capture/CsvLoader.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "capture/CsvParser.h"
#include "capture/FileSystem.h"

namespace zivra {
namespace {

struct FileCloser {
    // The file is closed on every return path through the unique_ptr that owns it.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool CsvLoader::load(const std::wstring& path, PlaybackFile& out, std::wstring& message) {
    const std::unique_ptr<std::FILE, FileCloser> file(FileSystem::openRead(path));
    if (!file) {
        message = kLoadCannotOpen;
        return false;
    }
    std::vector<char> block(kBlockBytes);
    CsvParser parser;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
        if (n > 0 && !parser.feed(block.data(), n)) {
            message = parser.message();
            return false;
        }
        // A short read means end of file or a read error; ferror below tells the two apart.
        if (n < block.size())
            break;
    }
    // A read error (a folder, a vanished medium) is not the end of the file.
    if (std::ferror(file.get())) {
        message = kLoadCannotOpen;
        return false;
    }
    PlaybackFile loaded;
    if (!parser.finish(loaded)) {
        message = parser.message();
        return false;
    }
    loaded.fileName = fileNameOf(path);
    out = std::move(loaded);
    return true;
}

std::wstring CsvLoader::fileNameOf(const std::wstring& path) {
    std::size_t start = path.size();
    // The scan walks back to just after the last separator, so a path ending in a separator gives
    // an empty name.
    while (start > 0 && !FileSystem::isSeparator(path[start - 1]))
        --start;
    return path.substr(start);
}

}  // namespace zivra
