// An image file written beside a folder others can write to (/tmp): a link planted under the
// name of the file being written never makes zivra-cli write through it.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "cli/ImageFile.h"
#include "common/TextConv.h"

namespace zivra::test {
namespace {

TEST(ImageFilePosix, LinksPlantedBesideTheTargetAreNotWrittenThrough) {
    TempFolder folder;
    const std::wstring victim = folder.file(L"victim.txt");
    ASSERT_TRUE(TempFolder::write(victim, "keep"));
    // The name the image is written under before it is renamed into place.
    std::filesystem::create_symlink(victim, folder.file(L"fw.bin.part"));
    const std::vector<std::uint8_t> image(100, 0xAB);
    std::string error;
    EXPECT_TRUE(ImageFile::write(wideToUtf8(folder.file(L"fw.bin")), image, error)) << error;
    EXPECT_EQ(TempFolder::read(victim), "keep");
    EXPECT_EQ(TempFolder::read(folder.file(L"fw.bin")), std::string(100, '\xAB'));
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file(L"fw.bin")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file(L"fw.bin.part")));
}

}  // namespace
}  // namespace zivra::test
