// Image files written by zivra-cli fw download: whole or not at all, nothing left beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TempFolder.h"
#include "cli/ImageFile.h"
#include "common/TextConv.h"

namespace zivra::test {
namespace {

std::set<std::wstring> namesIn(const std::wstring& folder) {
    std::set<std::wstring> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.insert(e.path().filename().wstring());
    return names;
}

TEST(ImageFile, AppearsWholeOrNotAtAllAndLeavesNothingBeside) {
    const std::vector<std::uint8_t> image{0x00, 0x7F, 0x80, 0xFF, 0x0D, 0x0A, 0x1A};
    struct Case {
        const char* name;
        std::wstring target;  // relative to the folder
        const char* before;   // contents already there (nullptr: nothing)
        bool folderInPlace;   // a folder already holds the target's name
        bool written;
        std::set<std::wstring> left;  // names in the folder afterwards
    };
    const Case cases[] = {
        {"new file", L"fw.bin", nullptr, false, true, {L"fw.bin"}},
        {"replaces a file",
         L"fw.bin",
         "old contents, longer than the image",
         false,
         true,
         {L"fw.bin"}},
        {"missing folder", L"no-such-folder/fw.bin", nullptr, false, false, {}},
        {"a folder in its place", L"fw.bin", nullptr, true, false, {L"fw.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::wstring target = folder.file(c.target);
        if (c.before) {
            ASSERT_TRUE(TempFolder::write(target, c.before));
        }
        if (c.folderInPlace) {
            ASSERT_TRUE(std::filesystem::create_directory(target));
        }
        std::string error;
        EXPECT_EQ(ImageFile::write(wideToUtf8(target), image, error), c.written);
        if (c.written) {
            EXPECT_EQ(TempFolder::read(target), std::string(image.begin(), image.end()));
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error.rfind("cannot write " + wideToUtf8(target), 0), 0u) << error;
        }
        EXPECT_EQ(namesIn(folder.path()), c.left);
    }
}

}  // namespace
}  // namespace zivra::test
