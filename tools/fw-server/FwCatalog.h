#pragma once
// What the simulated firmware server offers: per board type, firmware entries in list order,
// each with its image bytes, and raw list elements that stand for broken entries. Runs on the
// server's single thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zivra::fwsim {

struct FwImage {
    std::string name;
    int version = 0;
    std::vector<std::uint8_t> bytes;
    std::string md5;  // of bytes, lower-case hex
};

class FwCatalog {
  public:
    // One list element: a real image, or (raw non-empty) a JSON text sent as it is.
    struct Element {
        FwImage image;
        std::string raw;
    };

    void add(int board, FwImage image);
    void addRaw(int board, std::string json);
    // count images of `size` bytes each, named "gen-<board>-<i>.bin", newest version first.
    void generate(int board, int count, int size);

    const std::vector<Element>* board(int board) const;
    // The image with this name on any board; null when there is none.
    FwImage* find(const std::string& name);
    const FwImage* find(const std::string& name) const;

    // Reads an image file; false with error when it cannot be read.
    static bool load(const std::string& path, std::vector<std::uint8_t>& out, std::string& error);

  private:
    std::map<int, std::vector<Element>> boards_;
};

}  // namespace zivra::fwsim
