#pragma once
// Loads a record file into a PlaybackFile: reads it in blocks through CsvParser, so a file of
// any size costs at most the sample limit and one line. User-interface thread (or any thread
// that owns the result).

#include <string>

#include "capture/PlaybackFile.h"

namespace zivra {

class CsvLoader {
  public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    // On success fills out (file name = last component of path, window at offset 0 and at
    // most 600 wide) and returns true; otherwise leaves out alone and sets message.
    static bool load(const std::wstring& path, PlaybackFile& out, std::wstring& message);

    // The part of path after its last separator (the whole path when it has none).
    static std::wstring fileNameOf(const std::wstring& path);
};

}  // namespace zivra
