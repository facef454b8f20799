// Drives the real zivra-instrument program: its switchable faults, its life as a process, and
// its UDP link. Runs on the test thread.

#include "InstrumentProcessFixture.h"

namespace zivra::sim::test {
namespace {

// ---- faults ------------------------------------------------------------------------------

TEST_F(InstrumentProcessTest, SilentModeAnswersNothing) {
    // --verbose is passed here as in every test that waits for RECV lines; the silent switch goes
    // through the simulator's command channel, so it takes effect before the pty carries any
    // query.
    start({"--verbose"});
    ASSERT_EQ(sim_->command("silent on"), "OK silent");
    ASSERT_TRUE(port_.send(kIdentityQuery));
    // Once the instrument has taken the query in, switch back and ask something else: the first
    // answer the host gets is to the second question, so the first one went unanswered.
    ASSERT_TRUE(sim_->waitForExact(std::string("RECV ") + kIdentityQuery, deadline()))
        << sim_->history();
    // Switching off answers "OK silent", the same reply as switching on, so the reply only shows
    // that the command was taken, not which state it set.
    ASSERT_EQ(sim_->command("silent off"), "OK silent");
    ASSERT_TRUE(port_.send(R"({"M":5,"P":27,"S":1})"));
    // nextMessage takes the very next whole object, so a late identity answer still in the pty
    // would appear here instead of the channel report.
    const auto msg = port_.nextMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, R"({"ChType":1,"M":4,"P":27,"S":1})");
}

TEST_F(InstrumentProcessTest, SilentFromStartNeverIdentifiesOrStreams) {
    // --autorun would start a stream once the instrument is identified; with --silent from the
    // start, the identity query is swallowed, so it never reaches that point.
    start({"--silent", "--autorun", "--verbose"});
    ASSERT_TRUE(port_.send(kIdentityQuery));
    ASSERT_TRUE(sim_->waitForExact(std::string("RECV ") + kIdentityQuery, deadline()));
    ASSERT_EQ(sim_->command("silent off"), "OK silent");
    ASSERT_TRUE(port_.send(R"({"M":5,"P":4})"));
    // Even with autorun set, the object that follows silent off is this sample-interval report,
    // not a data chunk.
    const auto msg = port_.nextMessage();
    ASSERT_TRUE(msg);
    EXPECT_EQ(*msg, R"({"C":500,"M":4,"P":4,"S":false})");  // no chunk: not identified yet
}

TEST_F(InstrumentProcessTest, WrongFirstPutsADataChunkBeforeTheIdentity) {
    start({"--wrong-first"});
    ASSERT_TRUE(port_.send(kIdentityQuery));
    const auto first = port_.nextMessage();
    ASSERT_TRUE(first);
    // parse runs with exceptions off, so text that is not JSON gives a discarded value that
    // isChunk rejects rather than an exception.
    const Json j = parse(*first);
    ASSERT_TRUE(isChunk(j)) << *first;
    // A non-empty D tells a real data chunk apart from the end-of-frame marker, whose D is empty.
    EXPECT_FALSE(j["D"].get<std::string>().empty());
    const auto second = port_.nextMessage();
    ASSERT_TRUE(second);
    EXPECT_EQ(parse(*second).value("P", -1), 26);

    // With the fault off, the next identity answer must come first, with no chunk ahead of it.
    ASSERT_EQ(sim_->command("wrong-first off"), "OK wrong-first");
    ASSERT_TRUE(port_.send(kIdentityQuery));
    const auto third = port_.nextMessage();
    ASSERT_TRUE(third);
    EXPECT_EQ(parse(*third).value("P", -1), 26) << *third;
}

TEST_F(InstrumentProcessTest, GarbageBurstComesBeforeLaterAnswers) {
    start({});
    // The garbage command only queues the junk; it goes out ahead of whatever the instrument
    // answers next.
    ASSERT_EQ(sim_->command("garbage"), "OK garbage");
    ASSERT_TRUE(port_.send(kIdentityQuery));
    const std::string answer =
        R"({"A":3,"B":105,"CHAMOUNT":2,"CHECKONLINE":true,"I":4711,"M":4,"N":"Zivra Sim","P":26})";
    // Raw bytes are read rather than framed messages, so the junk before the answer is kept for
    // inspection.
    const auto bytes = port_.readUntilContains(answer);
    ASSERT_TRUE(bytes) << sim_->history();
    // find gives the first position of the answer, so before holds exactly the bytes that arrived
    // ahead of it.
    const std::string before = bytes->substr(0, bytes->find(answer));
    EXPECT_GE(before.size(), 32u);
    // The burst must hold at least 32 bytes and contain an opening brace, so it also tests how a
    // host framer copes with stray braces.
    EXPECT_NE(before.find('{'), std::string::npos);
}

TEST_F(InstrumentProcessTest, DropClosesThePortAndServeOpensANewOne) {
    // tempDir makes one mkdtemp directory per fixture; TearDown removes it with rmdir, which fails
    // on a non-empty directory, so the symlink must be gone by then.
    const std::string link = tempDir() + "/ttyZivra";
    start({"--link", link});
    char target[256] = {};
    // readlink does not add a terminating NUL; the zeroed buffer and the one byte held back keep
    // target terminated.
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), path_);
    identify();
    ASSERT_TRUE(port_.send(kRun));
    ASSERT_TRUE(port_.nextMessage());

    // drop closes the instrument's pty; the event history then carries a DROPPED line.
    ASSERT_EQ(sim_->command("drop"), "OK drop");
    EXPECT_NE(sim_->history().find("| DROPPED"), std::string::npos) << sim_->history();
    // waitClosed returns true when a read on the slave gives EOF or EIO.
    EXPECT_TRUE(port_.waitClosed()) << "the host's end still reads normally";
    struct stat st {};
    // lstat fails once the symlink is gone, so the link leaves together with the pty.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "symlink left behind";
    port_.close();

    // With no pty served, a second drop is refused instead of being ignored.
    ASSERT_EQ(sim_->command("drop"), "ERR drop: no pty is served");
    ASSERT_EQ(sim_->command("serve"), "OK serve");
    const std::string hist = sim_->history();
    const auto pos = hist.rfind("| PTY ");
    ASSERT_NE(pos, std::string::npos);
    // rfind picks the PTY line that serve announced, not the one from start; the path is the text
    // after the six characters "| PTY " up to the end of that line, so "| PTY /dev/pts/9\n" gives
    // "/dev/pts/9".
    const std::string newPath = hist.substr(pos + 6, hist.find('\n', pos) - pos - 6);
    // Clearing target keeps a shorter new link target from inheriting bytes of the old one.
    std::fill(std::begin(target), std::end(target), '\0');
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), newPath);
    // The link name is enough to reach the new port, and the instrument is fresh: paused.
    ASSERT_TRUE(port_.open(link));
    identify();
    ASSERT_TRUE(port_.send(R"({"M":5,"P":10})"));
    // C 1 is the pause state that RunAndPause reports, so the new session is paused although the
    // old one was running.
    EXPECT_EQ(*port_.nextMessage(), R"({"C":1,"M":4,"P":10})");
    port_.close();

    ASSERT_EQ(sim_->command("quit"), "OK quit");
    EXPECT_EQ(sim_->waitExit(deadline()), 0);
    // A quit ends with status 0 and also removes the link.
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "symlink left behind at exit";
}

TEST_F(InstrumentProcessTest, DropAfterFramesCutsTheNextFrame) {
    start({"--drop-after-frames", "2", "--verbose"});
    identify();
    ASSERT_TRUE(port_.send(kRun));
    // Two whole frames, then the port goes away. (Closing a pty master discards what the host
    // had not read yet, so the host may see fewer end markers, never more.)
    int endMarkers = 0;
    // The loop ends when nextMessage gets nothing before the deadline or the port reads as closed.
    while (auto msg = port_.nextMessage()) {
        if (*msg == kEndOfFrame)
            ++endMarkers;
    }
    EXPECT_LE(endMarkers, 2);
    EXPECT_TRUE(port_.waitClosed());
    // The event history, unlike the pty, keeps every frame, so it shows that the second frame was
    // really produced.
    ASSERT_TRUE(sim_->waitForExact("FRAME 2", deadline())) << sim_->history();
    // The first event of either kind after FRAME 2 must be DROPPED; a third frame started before
    // the drop would show up here as a FRAME line.
    const auto next = sim_->waitForLine(
        [](const std::string& l) { return l == "DROPPED" || l.rfind("FRAME ", 0) == 0; },
        deadline());
    ASSERT_TRUE(next) << sim_->history();
    EXPECT_EQ(*next, "DROPPED");
}

TEST_F(InstrumentProcessTest, HostClosingThePortStopsTheStreamUntilIdentifiedAgain) {
    start({});
    identify();
    ASSERT_TRUE(port_.send(kRun));
    ASSERT_TRUE(port_.nextMessage());
    // Closing the host's end is seen by the instrument, which logs HOST-CLOSED; reopening the same
    // path gives HOST-OPENED.
    port_.close();
    ASSERT_TRUE(sim_->waitForExact("HOST-CLOSED", deadline())) << sim_->history();
    ASSERT_TRUE(port_.open(path_));
    ASSERT_TRUE(sim_->waitForExact("HOST-OPENED", deadline())) << sim_->history();
    // Still running, but nothing flows before the identity answer.
    ASSERT_TRUE(port_.send(R"({"M":5,"P":10})" + std::string(kIdentityQuery)));
    EXPECT_EQ(*port_.nextMessage(), R"({"C":0,"M":4,"P":10})");
    const auto answer = port_.nextMessage();
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse(*answer).value("P", -1), 26) << *answer;
    EXPECT_TRUE(sim_->waitForExact("IDENTIFIED", deadline()));
    // Once identified again, the stream resumes without a new run command: a default frame of 600
    // points times 2 channels, 1200 codes.
    EXPECT_EQ(readFrame().codes.size(), 1200u);
}

TEST_F(InstrumentProcessTest, StallBlocksTheHostsWritesUntilReleased) {
    start({});
    ASSERT_EQ(sim_->command("stall on"), "OK stall");
    // Fill the line until the pty refuses more (bounded: a pty buffer is far below 16 MiB).
    const std::string keepAlive = R"({"M":253})";
    std::size_t written = 0;
    bool blocked = false;
    // The 16 MiB cap (16 << 20 bytes) keeps the loop finite if the pty never fills.
    while (written < (16u << 20)) {
        // trySend does not block; 0 means the pty took nothing, so the line is full.
        const std::size_t n = port_.trySend(keepAlive);
        if (n == 0) {
            blocked = true;
            break;
        }
        written += n;
        // A short write cut a keep-alive in two; stall must be switched off first, or the blocking
        // send of its tail could not finish.
        if (n < keepAlive.size()) {
            // Finish the cut message once there is room, so the stream stays well-formed.
            ASSERT_EQ(sim_->command("stall off"), "OK stall");
            ASSERT_TRUE(port_.send(keepAlive.substr(n)));
            blocked = true;
            break;
        }
    }
    ASSERT_TRUE(blocked) << "writes never blocked";
    // Sent in every case and not checked: on the cut-message path stall is already off.
    sim_->command("stall off");
    // An identity answer after the flood shows that the instrument took in all the keep-alives and
    // still frames correctly.
    ASSERT_TRUE(port_.send(kIdentityQuery));
    const auto answer = port_.nextMessage();
    ASSERT_TRUE(answer) << sim_->history();
    EXPECT_EQ(parse(*answer).value("P", -1), 26) << *answer;
}

// ---- process -----------------------------------------------------------------------------

TEST_F(InstrumentProcessTest, EndsCleanlyOnStdinEofAndOnSigterm) {
    // Each pass starts a fresh process with the same link name, so the second pass also depends on
    // the first having removed its link.
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "stdin EOF");
        const std::string link = tempDir() + "/ttyEnd";
        start({"--link", link});
        if (bySignal) {
            sim_->signal(SIGTERM);
        } else {
            sim_->closeStdin();
        }
        EXPECT_EQ(sim_->waitExit(deadline()), 0);
        struct stat st {};
        EXPECT_NE(::lstat(link.c_str(), &st), 0) << "symlink left behind";
        EXPECT_TRUE(port_.waitClosed());
        port_.close();
        // Resetting sim_ before the next pass lets start build a new process.
        sim_.reset();
    }
}

TEST_F(InstrumentProcessTest, CommandLineErrorsAndUnknownCommandsAreRefused) {
    {
        // Zero channels is refused with exit status 2, the status for command-line errors here.
        SimProcess bad({"--channels", "0"});
        EXPECT_EQ(bad.waitExit(deadline()), 2);
    }
    {
        // Unlike 3 and 90, which the frame tests accept, 100 bytes do not split into whole 3-byte
        // groups of two codes; it is refused with status 2.
        SimProcess bad({"--chunk-bytes", "100"});
        EXPECT_EQ(bad.waitExit(deadline()), 2);
    }
    {
        // --help prints the usage line and exits 0 without serving a pty.
        SimProcess help({"--help"});
        EXPECT_TRUE(help.waitForPrefix("Usage: zivra-instrument", deadline()));
        EXPECT_EQ(help.waitExit(deadline()), 0);
    }
    const std::string notALink = tempDir() + "/plain";
    {
        // A regular file sits where the link should go; the simulator must exit with status 1 and
        // leave the file in place.
        FILE* f = std::fopen(notALink.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        SimProcess clobber({"--link", notALink});
        EXPECT_EQ(clobber.waitExit(deadline()), 1);
        struct stat st {};
        ASSERT_EQ(::lstat(notALink.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a regular file was replaced";
        ::unlink(notALink.c_str());
    }
    // A bad command and a bad argument to a known command each get their own ERR text, and the
    // process keeps running.
    start({});
    EXPECT_EQ(sim_->command("frobnicate"), "ERR unknown command: frobnicate");
    EXPECT_EQ(sim_->command("silent maybe"), "ERR silent needs on or off");
}

// ---- UDP ---------------------------------------------------------------------------------

class UdpHost {
  public:
    // Binding with port 0 lets the system choose a free loopback port, and getsockname reads the
    // chosen port back.
    UdpHost() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpHost() { ::close(fd_); }
    int port() const { return port_; }

    // True only when the whole text went out as one datagram.
    bool sendTo(int port, const std::string& text) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        return ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&a),
                        sizeof a) == static_cast<ssize_t>(text.size());
    }

    // Waits at most until the deadline and returns one datagram per call, or nothing on time-out
    // or error.
    std::optional<std::string> receive(Clock::time_point until) {
        pollfd p{fd_, POLLIN, 0};
        // The time left is rounded up to whole milliseconds and clamped to 0 once the deadline has
        // passed, so poll never gets a negative wait.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
            return std::nullopt;
        // 64 KiB holds any IPv4 UDP datagram, so a single recv never cuts a message.
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0)
            return std::nullopt;
        return std::string(buf, static_cast<std::size_t>(n));
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(InstrumentProcessTest, UdpLinkAnswersDatagramsStreamsAndBeacons) {
    // Two sockets: one only receives the periodic beacons, the other talks to the instrument, so
    // beacons do not mix into the answers.
    UdpHost beacons;
    UdpHost host;
    // With --no-pty there is no PTY line for start to wait on, so the process is built directly;
    // --udp 0 makes it announce its chosen port on a "UDP " line.
    sim_ = std::make_unique<SimProcess>(
        std::vector<std::string>{"--no-pty", "--udp", "0", "--udp-host", "127.0.0.1", "--beacon",
                                 "127.0.0.1:" + std::to_string(beacons.port()),
                                 "--beacon-interval-ms", "100", "--name", "Net Sim"});
    const auto udpLine = sim_->waitForPrefix("UDP ", deadline());
    ASSERT_TRUE(udpLine) << sim_->history();
    // atoi reads the number after the four-character "UDP " prefix.
    const int simPort = std::atoi(udpLine->c_str() + 4);
    ASSERT_GT(simPort, 0);

    // At a 100 ms interval, a beacon should reach the beacon socket well within the deadline.
    const auto beacon = beacons.receive(deadline());
    ASSERT_TRUE(beacon);
    EXPECT_EQ(*beacon, R"({"I":4711,"M":252,"N":"Net Sim"})");

    // A LanHello (a punching probe) is answered with a beacon to its sender.
    ASSERT_TRUE(host.sendTo(simPort, R"({"M":251})"));
    const auto probeAnswer = host.receive(deadline());
    ASSERT_TRUE(probeAnswer);
    EXPECT_EQ(*probeAnswer, R"({"I":4711,"M":252,"N":"Net Sim"})");
    ASSERT_TRUE(host.sendTo(simPort, kIdentityQuery));
    const auto answer = host.receive(deadline());
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse(*answer).value("P", -1), 26) << *answer;
    EXPECT_TRUE(sim_->waitForExact("UDP-IDENTIFIED", deadline())) << sim_->history();

    // After run, the datagrams mix the run report with chunks, and the frame ends at the chunk
    // with an empty D.
    ASSERT_TRUE(host.sendTo(simPort, kRun));
    std::size_t codes = 0;
    bool sawRunReport = false;
    while (true) {
        const auto dgram = host.receive(deadline());
        ASSERT_TRUE(dgram) << "frame did not end";
        const Json j = parse(*dgram);
        ASSERT_TRUE(j.is_object()) << "one message per datagram: " << dgram->substr(0, 80);
        if (!isChunk(j)) {
            // The run report can arrive among the chunks, so it is noted instead of being required
            // first.
            sawRunReport = sawRunReport || *dgram == R"({"C":0,"M":4,"P":10})";
            continue;
        }
        const std::string d = j["D"].get<std::string>();
        if (d.empty())
            break;
        codes += unpackCodes(*decodeBase64(d)).size();
    }
    EXPECT_TRUE(sawRunReport);
    // 600 points of each of the two default channels make 1200 codes.
    EXPECT_EQ(codes, 1200u);
}

}  // namespace
}  // namespace zivra::sim::test
