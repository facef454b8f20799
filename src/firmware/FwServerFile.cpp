// Reading the candidate file, the same on every system; its place is in the _win / _posix file.
// Any thread.
#include "firmware/FwServerFile.h"

#include <algorithm>
#include <fstream>

#include "firmware/FwServerCandidates.h"

namespace zivra {

std::string FwServerFile::read() {
    const auto file = path();
    if (!file)
        return {};
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        return {};
    std::string bytes(FwServerCandidates::kMaxFileBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

}  // namespace zivra
