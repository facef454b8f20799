// Runs on the server's single thread.
#include "FwCatalog.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "FwSimCodec.h"

namespace zivra::fwsim {

// An empty md5 is filled in from the bytes, and a given one is kept. Each call appends, so a board
// can hold the same name twice.
void FwCatalog::add(int board, FwImage image) {
    if (image.md5.empty())
        image.md5 = md5Text(image.bytes);
    boards_[board].push_back({std::move(image), {}});
}

// A raw element carries only its JSON text, beside a default image that find never returns.
void FwCatalog::addRaw(int board, std::string json) {
    boards_[board].push_back({{}, std::move(json)});
}

// Versions fall as the index rises: count 3 gives 1000300, 1000200 and 1000100. The bytes come
// from a linear congruential generator seeded from board and index, so every run produces the same
// images.
void FwCatalog::generate(int board, int count, int size) {
    for (int i = 0; i < count; ++i) {
        FwImage image;
        image.name = "gen-" + std::to_string(board) + "-" + std::to_string(i) + ".bin";
        image.version = 1000000 + (count - i) * 100;
        image.bytes.resize(static_cast<std::size_t>(size));
        std::uint32_t x = 2166136261u ^ static_cast<std::uint32_t>(board * 7919 + i);
        for (auto& b : image.bytes) {
            x = x * 1664525u + 1013904223u;
            // Each byte is the top byte of the generator's state.
            b = static_cast<std::uint8_t>(x >> 24);
        }
        add(board, std::move(image));
    }
}

// Returns nullptr when nothing was ever added for that board.
const std::vector<FwCatalog::Element>* FwCatalog::board(int board) const {
    const auto it = boards_.find(board);
    return it == boards_.end() ? nullptr : &it->second;
}

// Returns the first image with that name, skipping raw elements; boards are searched in the
// container's order.
FwImage* FwCatalog::find(const std::string& name) {
    for (auto& [board, elements] : boards_) {
        for (auto& element : elements) {
            if (element.raw.empty() && element.image.name == name)
                return &element.image;
        }
    }
    return nullptr;
}

// The non-const overload only reads while it searches, so it does the work for both.
const FwImage* FwCatalog::find(const std::string& name) const {
    return const_cast<FwCatalog*>(this)->find(name);
}

// Reads the whole file as binary; out is replaced only on success, and error is set only on
// failure.
bool FwCatalog::load(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace zivra::fwsim
