/*
 * Creates a uniquely named folder under the system temporary folder for one test and removes the
 * whole tree when the object is destroyed. Names join a steady-clock stamp with a random number,
 * and up to 100 names are tried. read and write are static helpers that go through the capture
 * code's FileSystem and FileSink, so tests touch files the same way that code does.
 */
#include "TempFolder.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "capture/FileSink.h"
#include "capture/FileSystem.h"

namespace zivra::test {
namespace {

std::filesystem::path asPath(const std::wstring& wide) {
    return std::filesystem::path(wide);
}

}  // namespace

TempFolder::TempFolder() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The stamp is the same on every attempt and only the random number changes. create_directory
    // answers false for an existing name, and after 100 failures path_ stays empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / ("zivra-capture-" + std::to_string(stamp) + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.wstring();
            return;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Errors are collected in ec, so the destructor never throws. An empty path means no folder
    // was created, so nothing is removed.
    if (!path_.empty())
        std::filesystem::remove_all(asPath(path_), ec);
}

std::wstring TempFolder::file(const std::wstring& name) const {
    return path_ + FileSystem::separator() + name;
}

std::string TempFolder::read(const std::wstring& path) {
    std::string bytes;
    std::FILE* f = FileSystem::openRead(path);
    if (!f)
        return bytes;
    char block[65536];
    std::size_t n = 0;
    // Reads 64 KiB at a time until fread returns 0, whether at end of file or on an error.
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

bool TempFolder::write(const std::wstring& path, const std::string& bytes) {
    auto sink = FileSink::create(path);
    // close runs only after a full-length write, and the result is true only when the sink was
    // created, every byte was written and close succeeded.
    return sink && sink->write(bytes.data(), bytes.size()) == bytes.size() && sink->close();
}

}  // namespace zivra::test
