// Runs on the calling thread.
#include "cli/ImageFile.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace zivra {
namespace {

std::filesystem::path pathOf(const std::string& utf8) {
    // UTF-8 in, the system's own encoding out (UTF-16 on Windows, the same bytes elsewhere).
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace

bool ImageFile::read(const std::string& utf8Path, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out, std::string& error) {
    const auto path = pathOf(utf8Path);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error = "cannot read " + utf8Path + ": it is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + utf8Path + ": no such file or no permission";
        return false;
    }
    out.assign(maxBytes + 1, 0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (in.bad()) {
        error = "cannot read " + utf8Path;
        return false;
    }
    out.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

bool ImageFile::write(const std::string& utf8Path, const std::vector<std::uint8_t>& bytes,
                      std::string& error) {
    const auto path = pathOf(utf8Path);
    // The plain ".part" name first; when something is already there (a leftover, or a name
    // somebody else put there) a fresh one each further try.
    std::random_device entropy;
    std::filesystem::path temp;
    Created created = Created::Exists;
    for (int tries = 0; tries < 16 && created == Created::Exists; ++tries) {
        temp = path;
        temp += tries == 0 ? std::string(".part")
                           : "." + std::to_string(entropy() % 1000000u) + ".part";
        created = writeNew(temp, bytes);
    }
    if (created != Created::Written) {
        error = "cannot write " + utf8Path;
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        error = "cannot write " + utf8Path + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace zivra
