// Runs on the test's main thread.
#include "shell/ScreenshotCommand.h"

#include <gtest/gtest.h>

#include <vector>

#include "ShellFakes.h"
#include "TempFolder.h"
#include "capture/FileSystem.h"

namespace zivra {
namespace {

using namespace std::chrono_literals;

// Bundles a manual clock and a ScreenshotCommand wired to recording callbacks. The capture
// callback logs each requested path, then either writes a small file or fails with a message. The
// two view callbacks log every bar text and every warning.
struct Screen {
    test::ManualClock clock;
    std::vector<std::wstring> saved;     // every text the bar was given
    std::vector<std::wstring> warnings;  // every warning box
    std::vector<std::wstring> paths;     // every capture asked for
    bool fail = false;

    // The constructor takes the clock, a capture function that returns false and fills the message
    // on failure, and a pair of sinks: the bar text first, then the warning box.
    ScreenshotCommand command{clock,
                              [this](const std::wstring& path, std::wstring& message) {
                                  paths.push_back(path);
                                  if (fail) {
                                      message = L"写 PNG 失败（0x80070003）：" + path;
                                      return false;
                                  }
                                  // A successful capture writes a real file, so the existence
                                  // checks in the tests see it.
                                  return test::TempFolder::write(path, "png");
                              },
                              {[this](const std::wstring& t) { saved.push_back(t); },
                               [this](const std::wstring& m) { warnings.push_back(m); }}};
};

TEST(ScreenshotCommand, ShowsTheFileNameForThreeSeconds) {
    test::TempFolder folder;
    Screen s;
    // take is given the folder, and the capture callback receives the full file path the command
    // built inside it.
    ASSERT_TRUE(s.command.take(folder.path()));
    ASSERT_EQ(s.paths.size(), 1u);
    const std::wstring name = ScreenshotCommand::fileNameOf(s.paths[0]);
    // An rfind starting at position 0 checks only the prefix.
    EXPECT_EQ(name.rfind(L"Zivra_", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), L".png");
    EXPECT_EQ(s.saved, std::vector<std::wstring>{name});

    // At 2999 ms the name is still up. At 3000 ms one tick clears it by sending an empty text, and
    // later ticks send nothing more.
    s.clock.advance(2999ms);
    s.command.onTick();
    EXPECT_EQ(s.saved.size(), 1u) << "still shown";
    s.clock.advance(1ms);
    s.command.onTick();
    EXPECT_EQ(s.saved, (std::vector<std::wstring>{name, L""}));
    s.command.onTick();
    EXPECT_EQ(s.saved.size(), 2u) << "cleared once";
    EXPECT_TRUE(s.warnings.empty());
}

TEST(ScreenshotCommand, ASecondShotNeverOverwritesTheFirst) {
    test::TempFolder folder;
    Screen s;
    ASSERT_TRUE(s.command.take(folder.path()));
    // Two shots in a row, with the clock not advanced, must still get different paths, and both
    // files must survive.
    ASSERT_TRUE(s.command.take(folder.path()));
    ASSERT_EQ(s.paths.size(), 2u);
    EXPECT_NE(s.paths[0], s.paths[1]);
    EXPECT_TRUE(FileSystem::exists(s.paths[0]));
    EXPECT_TRUE(FileSystem::exists(s.paths[1]));
}

TEST(ScreenshotCommand, AFailureShowsItsMessageAndKeepsTheShownName) {
    test::TempFolder folder;
    Screen s;
    ASSERT_TRUE(s.command.take(folder.path()));
    const std::wstring shown = s.command.shownName();
    s.fail = true;
    EXPECT_FALSE(s.command.take(folder.path()));
    ASSERT_EQ(s.warnings.size(), 1u);
    // The warning is exactly the message the capture callback produced, and no new bar text is
    // sent.
    EXPECT_EQ(s.warnings[0], L"写 PNG 失败（0x80070003）：" + s.paths.back());
    EXPECT_EQ(s.command.shownName(), shown);
    EXPECT_EQ(s.saved.size(), 1u);
}

TEST(ScreenshotCommand, FileNameIsWhatFollowsTheLastSeparator) {
    const std::wstring sep(1, FileSystem::separator());
    EXPECT_EQ(ScreenshotCommand::fileNameOf(L"a" + sep + L"b" + sep + L"c.png"), L"c.png");
    EXPECT_EQ(ScreenshotCommand::fileNameOf(L"c.png"), L"c.png");
    // A path that ends in a separator has an empty file name.
    EXPECT_EQ(ScreenshotCommand::fileNameOf(L"a" + sep), L"");
}

}  // namespace
}  // namespace zivra
