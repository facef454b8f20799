// SerialTransport on Linux over a pseudo-terminal whose master the test holds in the
// instrument's place. Waits are bounded and wait for the callbacks' events.

#include "link/SerialTransport.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FakeSysfs.h"
#include "PtyPair.h"
#include "SlowOpenCheck.h"
#include "Waiter.h"

namespace zivra::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The one bound for every wait in this file: a callback that never comes fails the expectation
// after ten seconds instead of hanging the run.
constexpr auto kWait = 10s;

// Each call gives a fresh absolute deadline, so every PtyPair read gets its own full ten seconds
// rather than sharing one budget.
Clock::time_point deadline() {
    return Clock::now() + kWait;
}

// Counts this process's open descriptors by listing /proc/self/fd and skipping the "." and ".."
// entries. Tests compare a count taken before with one taken after to show that nothing leaked.
// For example, entries 0, 1, 2 plus the listing's own descriptor give 4, and the function returns
// 3. If opendir fails, the result is -1.
int openFdCount() {
    int n = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] != '.')
                ++n;
        }
        ::closedir(dir);
    }
    return n - 1;  // the directory stream itself
}

// Everything a transport reports, recorded for the test thread.
struct Recorder {
    // All access to chunks and states goes through the waiter. The callbacks write them from the
    // transport's side while the test thread reads and waits on them.
    Waiter waiter;
    std::vector<std::string> chunks;
    std::vector<bool> states;

    // Call this before open, so the state report that open makes is recorded. The lambdas capture
    // this, so the Recorder must outlive any callback the transport can still make.
    void attach(SerialTransport& t) {
        t.setOnReceive([this](const char* data, std::size_t size) {
            // Each callback becomes one stored chunk holding a copy of its bytes, so chunkList
            // shows exactly how the transport split the input.
            waiter.update([&] { chunks.emplace_back(data, size); });
        });
        t.setOnState([this](bool up) { waiter.update([&] { states.push_back(up); }); });
    }

    // Concatenates every chunk under the waiter, giving the received byte stream no matter where
    // it was cut.
    std::string joined() {
        return waiter.read<std::string>([&] {
            std::string all;
            for (const auto& c : chunks)
                all += c;
            return all;
        });
    }
    // Waits on the total byte count rather than on the number of chunks, because how a write is
    // split into reads is not fixed.
    bool waitForBytes(std::size_t n) {
        return waiter.waitFor(
            [&] {
                std::size_t total = 0;
                for (const auto& c : chunks)
                    total += c.size();
                return total >= n;
            },
            kWait);
    }
    // Takes a shorter timeout so a test can assert that nothing arrives within a short window
    // without waiting the full ten seconds.
    bool waitForChunks(std::size_t n, std::chrono::milliseconds timeout = kWait) {
        return waiter.waitFor([&] { return chunks.size() >= n; }, timeout);
    }
    bool waitForStates(std::size_t n) {
        return waiter.waitFor([&] { return states.size() >= n; }, kWait);
    }
    std::vector<std::string> chunkList() {
        return waiter.read<std::vector<std::string>>([&] { return chunks; });
    }
    std::vector<bool> stateList() {
        return waiter.read<std::vector<bool>>([&] { return states; });
    }
};

// An empty instance leaves the port name as the only way to find the device.
const DeviceKey kNoInstance{L"usb", L""};

class SerialTransportTest : public ::testing::Test {
  protected:
    // A failed pty setup ends the test here, before any transport touches a bad path.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // Widens the narrow slave path one char at a time, which is correct only for single-byte path
    // characters.
    std::wstring slave() const {
        return std::wstring(pty.slavePath().begin(), pty.slavePath().end());
    }

    PtyPair pty;
    Recorder rec;
};

// ---- open and close -----------------------------------------------------------------------------

TEST_F(SerialTransportTest, OpenAndCloseReportTheLinkOnceEach) {
    // The count is taken before the transport exists. The inner block makes its destructor run
    // before the second count.
    const int fdsBefore = openFdCount();
    {
        SerialTransport t(slave());
        rec.attach(t);
        EXPECT_FALSE(t.isOpen());
        EXPECT_FALSE(t.isLan());
        ASSERT_TRUE(t.open(kNoInstance));
        EXPECT_TRUE(t.isOpen());
        // Checked without waiting, so the up report must already have been made when open returns.
        EXPECT_EQ(rec.stateList(), std::vector<bool>{true});

        t.close();
        EXPECT_FALSE(t.isOpen());
        t.close();  // a second close has nothing left to report
        EXPECT_EQ(rec.stateList(), (std::vector<bool>{true, false}));
    }
    // Equal counts show that close and destruction released the port's descriptor and anything
    // else the transport opened.
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(SerialTransportTest, OpenOnAnOpenTransportKeepsThePort) {
    SerialTransport t(slave());
    rec.attach(t);
    ASSERT_TRUE(t.open(kNoInstance));
    const int fds = openFdCount();
    // A second open succeeds without opening a new descriptor and without a second up report.
    EXPECT_TRUE(t.open(kNoInstance));
    EXPECT_EQ(openFdCount(), fds);
    EXPECT_EQ(rec.stateList(), std::vector<bool>{true});

    // Still the same working port.
    ASSERT_TRUE(pty.write("ping"));
    ASSERT_TRUE(rec.waitForBytes(4));
    EXPECT_EQ(rec.joined(), "ping");
}

TEST_F(SerialTransportTest, ASecondOpenerOfThePortIsRefusedUntilTheFirstCloses) {
    // The same device under another name (as a --link symlink would be) is the same port.
    const std::string dir = ::testing::TempDir() + "serial-busy-" + std::to_string(::getpid());
    // The removal clears a leftover link from an earlier run, because create_symlink fails on an
    // existing path.
    std::filesystem::create_directories(dir);
    const std::string alias = dir + "/ttyACM0";
    std::filesystem::remove(alias);
    std::filesystem::create_symlink(pty.slavePath(), alias);

    SerialTransport first(slave());
    ASSERT_TRUE(first.open(kNoInstance));

    // Both the direct path and the symlink are refused. This shows the lock belongs to the device,
    // not to the name used to open it.
    for (const std::wstring& name : {slave(), std::wstring(alias.begin(), alias.end())}) {
        SerialTransport second(name);
        Recorder secondRec;
        secondRec.attach(second);
        EXPECT_FALSE(second.open(kNoInstance))
            << "opened again as " << std::string(name.begin(), name.end());
        EXPECT_FALSE(second.isOpen());
        // A refused open reports no link state at all, not even a down.
        EXPECT_TRUE(secondRec.stateList().empty());
    }

    // Once the first transport closes, a new opener gets the port. This shows the refusal came
    // from the first holder.
    first.close();
    SerialTransport second(slave());
    EXPECT_TRUE(second.open(kNoInstance));
    second.close();
    std::filesystem::remove_all(dir);
}

TEST_F(SerialTransportTest, ACloseDuringASlowOpenWaitsForItAndClosesWhatItOpened) {
    const int fdsBefore = openFdCount();
    {
        SerialTransport t(slave());
        // The probe opens a separate transport on the same port and closes it at once. It reports
        // whether the port was free at that moment.
        checkCloseDuringSlowOpen(t, kNoInstance, [&] {
            SerialTransport other(slave());
            const bool free = other.open(kNoInstance);
            other.close();
            return free;
        });
    }
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST(SerialTransportOpen, PortsThatCannotBeOpenedLeaveTheTransportClosed) {
    const std::string dir = ::testing::TempDir() + "serial-bad-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string plainFile = dir + "/notatty";
    // The temporary ofstream is destroyed at the end of this statement, so its descriptor is
    // closed before fdsBefore is taken.
    std::ofstream(plainFile) << "x";

    struct Case {
        const char* what;
        std::string port;
    };
    const Case cases[] = {
        {"missing device", dir + "/ttyACM9"},
        {"no port name and no instance", ""},
        {"regular file (refuses the line settings)", plainFile},
        {"directory", dir},
    };
    const int fdsBefore = openFdCount();
    for (const Case& c : cases) {
        SerialTransport t(std::wstring(c.port.begin(), c.port.end()));
        Recorder rec;
        rec.attach(t);
        // The instance names no real device, so the instance lookup also fails and each case shows
        // only how its port name is refused.
        EXPECT_FALSE(t.open(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\NOSUCH"})) << c.what;
        EXPECT_FALSE(t.isOpen()) << c.what;
        EXPECT_TRUE(rec.stateList().empty()) << c.what;
        // A transport whose open failed also refuses to send.
        EXPECT_FALSE(t.send("x")) << c.what;
    }
    EXPECT_EQ(openFdCount(), fdsBefore);
    std::filesystem::remove_all(dir);
}

// ---- send --------------------------------------------------------------------------------------

TEST_F(SerialTransportTest, SendWritesExactlyTheTextAndNothingForAnEmptyOne) {
    SerialTransport t(slave());
    EXPECT_FALSE(t.send("before open"));
    ASSERT_TRUE(t.open(kNoInstance));

    const std::string identity = R"({"M":5,"P":26})";
    ASSERT_TRUE(t.send(identity));
    EXPECT_EQ(pty.readAtLeast(identity.size(), deadline()), identity);

    // An empty text is refused, and the following "|" shows that it wrote nothing.
    EXPECT_FALSE(t.send(""));
    ASSERT_TRUE(t.send("|"));  // the first byte after the empty send is the marker
    EXPECT_EQ(pty.readAtLeast(1, deadline()), "|");

    // Bytes that are not text pass unchanged (no line processing).
    const std::string binary("\r\n\x11\x13\x03\x00\xff", 7);
    ASSERT_TRUE(t.send(binary));
    EXPECT_EQ(pty.readAtLeast(binary.size(), deadline()), binary);

    t.close();
    EXPECT_FALSE(t.send("after close"));
}

TEST_F(SerialTransportTest, AWriteThatCannotFinishFailsAndLeavesNothingHalfWritten) {
    SerialTransport t(slave());
    ASSERT_TRUE(t.open(kNoInstance));
    // The master does not read: the pty's buffers fill up long before a megabyte.
    const std::string big(1 << 20, 'x');
    const auto start = Clock::now();
    EXPECT_FALSE(t.send(big));
    // The send must have waited at least the transport's write timeout before it gave up.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(SerialTransport::kWriteTimeoutMs));
    // A timed-out write fails only that message; the port stays open.
    EXPECT_TRUE(t.isOpen());

    // What was still queued is gone; the next message arrives whole and alone.
    pty.readAvailable();
    ASSERT_TRUE(t.send("{}"));
    const std::string after = pty.readAtLeast(2, deadline());
    EXPECT_EQ(after, "{}");
}

TEST_F(SerialTransportTest, CloseDuringAStalledWriteEndsTheWrite) {
    SerialTransport t(slave());
    ASSERT_TRUE(t.open(kNoInstance));
    const std::string big(1 << 20, 'x');
    // The send runs on another thread so the test thread stays free to call close while the write
    // is stuck.
    auto writer = std::async(std::launch::async, [&] { return t.send(big); });
    // The master sees data once the write started; without reading it all (a drained pty
    // would let the write finish) the write soon fills the pty and waits.
    pollfd p{pty.masterFd(), POLLIN, 0};
    // Waits up to ten seconds until the master becomes readable, which shows the write has begun.
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    t.close();
    // Close must free the blocked writer within kWait, and the interrupted send reports failure.
    ASSERT_EQ(writer.wait_for(kWait), std::future_status::ready);
    EXPECT_FALSE(writer.get());
}

// ---- receive -----------------------------------------------------------------------------------

TEST_F(SerialTransportTest, BytesArriveInChunksAsTheyComeWithNothingLostOrAdded) {
    SerialTransport t(slave());
    rec.attach(t);
    ASSERT_TRUE(t.open(kNoInstance));

    // Separate writes with the line quiet in between: separate chunks.
    ASSERT_TRUE(pty.write("abc"));
    // Waiting for the first chunk before the second write keeps "abc" and "def" in separate reads.
    ASSERT_TRUE(rec.waitForChunks(1));
    ASSERT_TRUE(pty.write("def"));
    ASSERT_TRUE(rec.waitForChunks(2));
    EXPECT_EQ(rec.chunkList(), (std::vector<std::string>{"abc", "def"}));

    // A burst larger than one chunk is split at the chunk size and joined back exactly.
    std::string burst;
    // Builds {"D":"0"}{"D":"1"}… until the burst reaches at least 10000 bytes.
    for (int i = 0; burst.size() < 10000; ++i)
        burst += R"({"D":")" + std::to_string(i) + R"("})";
    ASSERT_TRUE(pty.write(burst));
    // The 6 counts "abcdef" from before.
    ASSERT_TRUE(rec.waitForBytes(6 + burst.size()));
    EXPECT_EQ(rec.joined(), "abcdef" + burst);
    const auto chunks = rec.chunkList();
    // The two earlier chunks plus a ceiling division for the burst. For example, 10000 bytes in
    // chunks of at most 4096 bytes need at least three.
    EXPECT_GE(chunks.size(),
              2u + (burst.size() + SerialTransport::kReadChunk - 1) / SerialTransport::kReadChunk);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_FALSE(chunks[i].empty()) << "chunk " << i;
        EXPECT_LE(chunks[i].size(), SerialTransport::kReadChunk) << "chunk " << i;
    }
}

TEST_F(SerialTransportTest, MessagesCutAcrossWritesArriveInOrder) {
    SerialTransport t(slave());
    rec.attach(t);
    ASSERT_TRUE(t.open(kNoInstance));
    // The pieces cut inside keys, values and between objects. The transport does no framing, so
    // only byte order and completeness are checked.
    const std::vector<std::string> pieces = {R"({"M":4,"P":)", R"(26,"N":"Sc)", R"(ope"}{"D":"")",
                                             R"(}{"M":4,"P":10,"C":0})"};
    std::string all;
    for (const auto& p : pieces) {
        ASSERT_TRUE(pty.write(p));
        all += p;
    }
    ASSERT_TRUE(rec.waitForBytes(all.size()));
    EXPECT_EQ(rec.joined(), all);
}

TEST_F(SerialTransportTest, ASilentLineDeliversNothing) {
    SerialTransport t(slave());
    rec.attach(t);
    t.setReadTimeout(1);  // the reader wakes every millisecond
    ASSERT_TRUE(t.open(kNoInstance));
    // For 200 ms the reader wakes about every millisecond and must not report any of those empty
    // wakes as a chunk.
    EXPECT_FALSE(rec.waitForChunks(1, 200ms));
    // Quiet waits do not count as a lost link either.
    EXPECT_EQ(rec.stateList(), std::vector<bool>{true});

    ASSERT_TRUE(pty.write("x"));
    ASSERT_TRUE(rec.waitForChunks(1));
    EXPECT_EQ(rec.chunkList(), std::vector<std::string>{"x"});
}

TEST_F(SerialTransportTest, AZeroReadWaitIsIgnored) {
    SerialTransport t(slave());
    rec.attach(t);
    // Zero is set both before and after open, and each call must be ignored so the reader keeps
    // its previous wait.
    t.setReadTimeout(0);
    ASSERT_TRUE(t.open(kNoInstance));
    t.setReadTimeout(0);
    // With the wait unchanged the reader neither spins out empty chunks nor stops delivering.
    EXPECT_FALSE(rec.waitForChunks(1, 100ms));
    ASSERT_TRUE(pty.write("abc"));
    ASSERT_TRUE(rec.waitForChunks(1));
    EXPECT_EQ(rec.chunkList(), std::vector<std::string>{"abc"});
    // A nonzero change on an open transport takes effect without disturbing delivery.
    t.setReadTimeout(5);
    ASSERT_TRUE(pty.write("def"));
    ASSERT_TRUE(rec.waitForBytes(6));
    EXPECT_EQ(rec.joined(), "abcdef");
}

// ---- link loss, reopening, closing ------------------------------------------------------------

TEST_F(SerialTransportTest, TheOtherEndClosingReportsTheLinkDownOnce) {
    const int fdsBefore = openFdCount();
    {
        SerialTransport t(slave());
        rec.attach(t);
        t.setReadTimeout(60000);  // the hang-up must wake the reader, not its wait running out
        ASSERT_TRUE(t.open(kNoInstance));
        // Closing the master hangs up the slave the transport holds.
        pty.closeMaster();
        ASSERT_TRUE(rec.waitForStates(2));
        EXPECT_EQ(rec.stateList(), (std::vector<bool>{true, false}));
        EXPECT_FALSE(t.isOpen());
        // After the reported loss, the transport counts as closed and refuses to send.
        EXPECT_FALSE(t.send("x"));
        // Close after a loss has nothing left to report: the states stay up then down.
        t.close();
        EXPECT_EQ(rec.stateList(), (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(openFdCount(), fdsBefore - 1);  // the master is closed too
}

TEST_F(SerialTransportTest, DataBeforeTheHangUpIsStillDelivered) {
    SerialTransport t(slave());
    rec.attach(t);
    ASSERT_TRUE(t.open(kNoInstance));
    ASSERT_TRUE(pty.write("last words"));
    // The bytes are delivered before the hang-up. The check after the down report shows the loss
    // neither drops them nor repeats them.
    ASSERT_TRUE(rec.waitForBytes(10));
    pty.closeMaster();
    ASSERT_TRUE(rec.waitForStates(2));
    EXPECT_EQ(rec.joined(), "last words");
}

TEST_F(SerialTransportTest, ReopensAfterTheLinkWasLost) {
    // A stable name that is pointed at each new pty, as the simulator's --link does.
    const std::string dir = ::testing::TempDir() + "serial-reopen-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string link = dir + "/ttyACM0";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.slavePath(), link);

    SerialTransport t(std::wstring(link.begin(), link.end()));
    rec.attach(t);
    ASSERT_TRUE(t.open(kNoInstance));
    pty.closeMaster();
    ASSERT_TRUE(rec.waitForStates(2));

    // The first pty's master is already closed. The new pair stands for the reconnected instrument
    // behind the same link name.
    PtyPair next;
    ASSERT_TRUE(next.ok());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(next.slavePath(), link);
    // The same transport object reopens after a loss and reports up a second time.
    ASSERT_TRUE(t.open(kNoInstance));
    EXPECT_EQ(rec.stateList(), (std::vector<bool>{true, false, true}));
    ASSERT_TRUE(next.write("again"));
    ASSERT_TRUE(rec.waitForBytes(5));
    EXPECT_EQ(rec.joined(), "again");
    ASSERT_TRUE(t.send("out"));
    EXPECT_EQ(next.readAtLeast(3, deadline()), "out");
    t.close();
    std::filesystem::remove_all(dir);
}

TEST_F(SerialTransportTest, CloseFromAnotherThreadWakesAParkedReader) {
    SerialTransport t(slave());
    rec.attach(t);
    t.setReadTimeout(120000);  // parked far longer than the test waits
    ASSERT_TRUE(t.open(kNoInstance));
    // Close runs on another thread and must return within kWait even though the reader's wait is
    // two minutes.
    auto closer = std::async(std::launch::async, [&] { t.close(); });
    ASSERT_EQ(closer.wait_for(kWait), std::future_status::ready);
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(rec.stateList(), (std::vector<bool>{true, false}));
    // The slave is really closed: the master sees the hang-up.
    pollfd p{pty.masterFd(), 0, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
}

TEST_F(SerialTransportTest, DroppingTheLastReferenceInsideTheReceiveCallbackIsSafe) {
    // The way a session can die on the reader thread: its owner let go and the reader's
    // callback held the last reference.
    struct Holder {
        std::mutex mutex;
        // The transport holds the callback, the callback holds the Holder, and the Holder holds
        // the transport. This cycle is broken only by the move inside the callback.
        std::shared_ptr<SerialTransport> transport;
    };
    auto holder = std::make_shared<Holder>();
    // done and finished are shared with the callback so they stay valid even when it runs late on
    // the reader thread.
    auto done = std::make_shared<Waiter>();
    auto finished = std::make_shared<bool>(false);
    const int fdsBefore = openFdCount();

    holder->transport = std::make_shared<SerialTransport>(slave());
    holder->transport->setOnReceive([holder, done, finished](const char*, std::size_t) {
        std::shared_ptr<SerialTransport> last;
        {
            std::lock_guard<std::mutex> lock(holder->mutex);
            last = std::move(holder->transport);
        }
        last.reset();  // the transport is destroyed here, on its own reader thread
        done->update([&] { *finished = true; });
    });
    ASSERT_TRUE(holder->transport->open(kNoInstance));
    ASSERT_TRUE(pty.write("bye"));
    // Waits until the callback has destroyed the transport and reported that it finished.
    ASSERT_TRUE(done->waitFor([&] { return *finished; }, kWait));

    // POLLHUP on the master shows that destroying the transport on its own reader thread still
    // closed the slave.
    pollfd p{pty.masterFd(), 0, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(SerialTransportTest, TheDeviceIsLookedUpByInstanceBeforeTheStoredName) {
    FakeSysfs sysfs;
    ASSERT_TRUE(sysfs.ok());
    // Builds a fake USB device with serial 205F3385 at bus path 1-4, an ACM tty under it, and a
    // device node that points at the pty slave.
    ASSERT_TRUE(sysfs.addUsbDevice({.busPath = "1-4", .serial = "205F3385"}));
    ASSERT_TRUE(sysfs.addAcmTty("1-4", "ttyACM3"));
    ASSERT_TRUE(sysfs.linkDevNode("ttyACM3", pty.slavePath()));
    sysfs.exportRoots();

    // The stored name is stale (the instrument moved to another socket).
    SerialTransport t(L"/nonexistent/ttyACM0");
    rec.attach(t);
    // The serial differs only in letter case, and the open fails: the instance match is
    // case-sensitive.
    EXPECT_FALSE(t.open(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\205f3385"}))
        << "the instance lookup compares exactly";
    // The stored name does not exist, so this open can only succeed by finding the device through
    // its instance.
    ASSERT_TRUE(t.open(DeviceKey{L"usb", L"USB\\VID_0483&PID_5740\\205F3385"}));
    ASSERT_TRUE(pty.write("found"));
    ASSERT_TRUE(rec.waitForBytes(5));
    EXPECT_EQ(rec.joined(), "found");
    t.close();
}

}  // namespace
}  // namespace zivra::test
