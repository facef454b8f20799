#pragma once
// Reading and writing firmware image files for zivra-cli, by UTF-8 path. A written file appears
// whole or not at all: it is written beside its place under a new name of its own (created
// exclusively, so a file or link already there under that name is never written through) and
// renamed into it. Runs on the calling thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zivra {

class ImageFile {
  public:
    // Reads at most maxBytes + 1 bytes (enough to see that a file is too large). False with a
    // reason in error when the file cannot be read.
    static bool read(const std::string& utf8Path, std::size_t maxBytes,
                     std::vector<std::uint8_t>& out, std::string& error);

    // Replaces the file's contents; nothing is left behind on failure.
    static bool write(const std::string& utf8Path, const std::vector<std::uint8_t>& bytes,
                      std::string& error);

  private:
    enum class Created { Written, Exists, Failed };
    // Per OS: creates path only when nothing (not even a dangling link) is there yet, and writes
    // bytes into it. A failed write removes what it created.
    static Created writeNew(const std::filesystem::path& path,
                            const std::vector<std::uint8_t>& bytes);
};

}  // namespace zivra
