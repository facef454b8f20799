// Where the candidate file is looked for outside Windows: $XDG_CONFIG_HOME, else ~/.config.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "firmware/FwServerFile.h"

namespace zivra {
namespace {

// Sets (or with nullopt unsets) a variable for the test's lifetime.
class ScopedEnv {
  public:
    // The old value is saved before it is overwritten, so the destructor can restore it or unset
    // the variable again.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Nested guards in one block are destroyed in reverse order, so each restores the value the
    // previous one found.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Only the pointer is kept; the names passed here are string literals that outlive the guard.
    const char* name_;
    std::optional<std::string> old_;
};

// An absolute XDG_CONFIG_HOME is used as given. A relative one is ignored in favour of
// $HOME/.config. With neither, there is no path and read gives an empty string.
TEST(FwServerFile, FollowsTheXdgConfigFolder) {
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg/here");
        EXPECT_EQ(FwServerFile::path(), std::filesystem::path("/cfg/here/zivra/fwserver.txt"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(FwServerFile::path(),
                  std::filesystem::path("/home/u/.config/zivra/fwserver.txt"));
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(FwServerFile::path(), std::nullopt);
        EXPECT_EQ(FwServerFile::read(), "");
    }
}

TEST(FwServerFile, ReadsAtMost2047Bytes) {
    // The process id keeps parallel test processes out of each other's folders.
    const auto folder =
        std::filesystem::temp_directory_path() / ("zivra-fwfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "zivra");
    ScopedEnv xdg("XDG_CONFIG_HOME", folder.string());
    // A missing file reads as an empty string, not an error.
    EXPECT_EQ(FwServerFile::read(), "");  // missing file
    {
        std::ofstream out(folder / "zivra" / "fwserver.txt", std::ios::binary);
        out << std::string(3000, 'x');
    }
    // A 3000-byte file yields only its first 2047 bytes.
    EXPECT_EQ(FwServerFile::read(), std::string(2047, 'x'));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zivra
