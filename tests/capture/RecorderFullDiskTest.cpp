// A recording onto a file system that fills up: a small tmpfs mounted by the test (root only;
// skipped otherwise). Test thread.

#include <sched.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "TempFolder.h"
#include "capture/CsvLoader.h"
#include "capture/CsvRecorder.h"
#include "capture/FileSystem.h"
#include "capture/Recording.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

class SmallTmpfs {
  public:
    explicit SmallTmpfs(const std::wstring& where) : where_(wideToUtf8(where)) {
        // A private mount namespace keeps the mount away from everything else on the machine
        // and ends it with the process even if the test dies; without one the mount is
        // detached in the destructor.
        if (::unshare(CLONE_NEWNS) == 0)
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0) {
            mounted_ = true;
        } else {
            error_ = std::strerror(errno);
        }
    }
    ~SmallTmpfs() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }

  private:
    std::string where_;
    bool mounted_ = false;
    std::string error_;
};

TEST(RecorderFullDisk, StopsAtTheFirstFailedWriteWithALoadableFile) {
    test::TempFolder dir;
    SmallTmpfs fs(dir.path());
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << fs.error();

    RecordDevice device;
    device.ready = true;
    device.name = L"Scope";
    device.deviceNumber = 7;
    device.sampleIntervalUs = 20.0;
    device.channels.resize(1);
    device.channels[0].name = L"CH1";
    device.channels[0].rangeIndex = 6;
    std::int32_t channel = 0;
    RecordStart start = Recording::startAt(device, channel, dir.file(L"full.csv"));
    ASSERT_TRUE(start.recorder) << wideToUtf8(start.notice);
    CsvRecorder& recorder = *start.recorder;

    std::vector<ChannelModel> frame(1);
    frame[0].rangeIndex = 6;
    for (int i = 0; i < 600; ++i)
        frame[0].samples.push_back(static_cast<std::int16_t>(i % 200 - 100));

    // 64 KiB hold a few frames of 600 rows; the loop ends long before its bound.
    std::wstring notice;
    int frames = 0;
    while (notice.empty() && frames < 1000) {
        notice = Recording::appendFrame(recorder, frame, channel);
        ++frames;
    }
    ASSERT_FALSE(notice.empty()) << "the file system never filled up";
    EXPECT_GT(frames, 1);
    const std::int64_t rows = recorder.rows();
    EXPECT_EQ(notice, Recording::writeFailedNotice(dir.file(L"full.csv"), rows));

    // What is in the file is complete rows only, exactly as many as reported.
    const std::string bytes = test::TempFolder::read(dir.file(L"full.csv"));
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    PlaybackFile loaded;
    std::wstring message;
    ASSERT_TRUE(CsvLoader::load(dir.file(L"full.csv"), loaded, message)) << wideToUtf8(message);
    EXPECT_EQ(loaded.sampleCount(), rows);
    ASSERT_GT(rows, 0);
    for (std::int64_t i = 0; i < rows; ++i) {
        ASSERT_EQ(loaded.samples[static_cast<std::size_t>(i)], frame[0].samples[i % 600])
            << "row " << i;
    }
}

}  // namespace
}  // namespace zivra
