#pragma once
// Command-line options of zivra-instrument's boot loader and firmware images. Parsed by
// parseSimOptions through parseBootLoaderOption.

#include <string>
#include <string_view>
#include <vector>

namespace zivra::sim {

struct BootLoaderOptions {
    struct Image {
        int version = 0;
        std::string path;
    };

    bool startInBootLoader = false;
    std::vector<Image> images;     // the version the instrument reports after flashing each image
    int unknownVersion = 0;        // reported after flashing any other image
    std::string flashOut;          // the flash is written here at every finish (empty: nowhere)
    int rebootMs = 200;            // from the finish (or the switch) to the other mode
    bool rebootDropsLink = false;  // the pty goes away and comes back at every restart
    std::vector<std::string> faults;  // boot-loader commands run at start
};

enum class OptionParse { NotMine, Taken, Bad };

// Looks at argv[i] (and its value, advancing i); error says what is wrong when Bad.
OptionParse parseBootLoaderOption(int argc, const char* const* argv, int& i, BootLoaderOptions& out,
                                  std::string& error);

// The options and commands for --help.
std::string bootLoaderUsage();

}  // namespace zivra::sim
