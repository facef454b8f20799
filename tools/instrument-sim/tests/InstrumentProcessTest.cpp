// Drives the real zivra-instrument program over its pseudo-terminal the way a host would:
// identity, settings and the stream. Runs on the test thread.

#include "InstrumentProcessFixture.h"

namespace zivra::sim::test {
namespace {

// ---- identity ----------------------------------------------------------------------------

struct IdentityCase {
    // The label that SCOPED_TRACE shows when a case fails.
    const char* label;
    std::vector<std::string> args;
    // The exact answer expected, compared as a string, so key order and escaping count too.
    const char* expected;
};

TEST_F(InstrumentProcessTest, IdentityQueryIsAnsweredWithTheConfiguredIdentity) {
    // In the configured case the three channel types give CHAMOUNT 3, and the name with non-ASCII
    // text and quotes must come back JSON-escaped.
    const IdentityCase cases[] = {
        {"defaults",
         {},
         R"({"A":3,"B":105,"CHAMOUNT":2,"CHECKONLINE":true,"I":4711,"M":4,"N":"Zivra Sim","P":26})"},
        {"configured",
         {"--name", "示波器 \"Sim\"", "--device-number", "99", "--channel-types", "1,6,1",
          "--board-type", "5", "--firmware", "321", "--check-online", "off"},
         R"({"A":5,"B":321,"CHAMOUNT":3,"CHECKONLINE":false,"I":99,"M":4,"N":"示波器 \"Sim\"","P":26})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        start(c.args);
        ASSERT_TRUE(port_.send(kIdentityQuery));
        const auto answer = port_.nextMessage();
        ASSERT_TRUE(answer) << sim_->history();
        EXPECT_EQ(*answer, c.expected);
        EXPECT_TRUE(sim_->waitForExact("IDENTIFIED", deadline())) << sim_->history();
        // Closing and resetting before the next case makes the next start open a fresh pty and
        // process.
        port_.close();
        sim_.reset();
    }
}

// ---- channel burst -----------------------------------------------------------------------

TEST_F(InstrumentProcessTest, ChannelQueriesAreAnsweredInOrderWithTheirReports) {
    // Gain, zero and range index are given per channel: 500, 2048 and 6 for channel 0; 250, 2000
    // and 3 for channel 1.
    start({"--channel-types", "1,6,1", "--gain", "500,250", "--zero", "2048,2000", "--range-index",
           "6,3"});
    identify();
    struct Row {
        const char* query;
        const char* answer;  // nullptr: no answer (channel out of range)
    };
    const Row rows[] = {
        {R"({"M":5,"P":27,"S":0})", R"({"ChType":1,"M":4,"P":27,"S":0})"},
        {R"({"M":5,"P":27,"S":1})", R"({"ChType":6,"M":4,"P":27,"S":1})"},
        {R"({"M":5,"P":27,"S":2})", R"({"ChType":1,"M":4,"P":27,"S":2})"},
        {R"({"M":5,"P":27,"S":3})", nullptr},
        {R"({"M":5,"P":36,"S":0})", R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048,"bCst":false})"},
        {R"({"M":5,"P":5,"S":0})", R"({"M":4,"P":5,"S":0,"VDIVV":1000})"},
        {R"({"M":5,"P":36,"S":1})", R"({"M":4,"P":36,"S":1,"VAcc":250,"Zero":2000,"bCst":false})"},
        {R"({"M":5,"P":5,"S":1})", R"({"M":4,"P":5,"S":1,"VDIVV":100})"},
        {R"({"M":5,"P":36,"S":2})", nullptr},
        {R"({"M":5,"P":4})", R"({"C":500,"M":4,"P":4,"S":false})"},
    };
    // All queries in one write, the way a burst may arrive joined.
    std::string burst;
    // All the queries are joined into one string, so the instrument must split them itself.
    for (const auto& r : rows)
        burst += r.query;
    ASSERT_TRUE(port_.send(burst));
    // Rows without an answer are skipped, because nextMessage takes the next object in turn; a
    // missing or extra answer would shift every later comparison.
    for (const auto& r : rows) {
        if (r.answer == nullptr)
            continue;
        const auto msg = port_.nextMessage();
        ASSERT_TRUE(msg) << "no answer to " << r.query;
        EXPECT_EQ(*msg, r.answer) << "answer to " << r.query;
    }
}

TEST_F(InstrumentProcessTest, MessagesSplitIntoSingleBytesAndJoinedWithNoiseAreFramed) {
    start({});
    // A stray close brace and quote come first and "junk" sits between messages; sending one byte
    // per write makes the instrument put each object together across many reads.
    const std::string stream = std::string("xx}\"") + kIdentityQuery + R"({"M":5,"P":27,"S":0})" +
                               "junk" + R"({"M":5,"P":4})";
    for (const char c : stream)
        ASSERT_TRUE(port_.send(std::string(1, c)));
    const char* expected[] = {
        R"({"A":3,"B":105,"CHAMOUNT":2,"CHECKONLINE":true,"I":4711,"M":4,"N":"Zivra Sim","P":26})",
        R"({"ChType":1,"M":4,"P":27,"S":0})",
        R"({"C":500,"M":4,"P":4,"S":false})",
    };
    for (const char* e : expected) {
        const auto msg = port_.nextMessage();
        ASSERT_TRUE(msg) << sim_->history();
        EXPECT_EQ(*msg, e);
    }
}

TEST_F(InstrumentProcessTest, ACutShortMessageIsGivenUpForTheNextWholeOne) {
    start({});
    // The cut object runs straight into a whole one, and the only answer expected is to the whole
    // identity query.
    ASSERT_TRUE(port_.send(R"({"M":5,"P")" + std::string(kIdentityQuery)));
    const auto msg = port_.nextMessage();
    ASSERT_TRUE(msg) << sim_->history();
    EXPECT_EQ(parse(*msg).value("P", -1), 26) << *msg;
}

// ---- settings ----------------------------------------------------------------------------

TEST_F(InstrumentProcessTest, RangeStepsMoveThroughTheRangeTableAndClampWithoutAnAnswer) {
    // Two channels; each step below is sent to channel 1 (S 1), so channel 0 keeps its range of
    // 1000.
    start({"--channels", "2"});
    identify();
    struct Step {
        int up;  // 2 up, 1 down
        int repeat;
        int vdivv;  // the range after the last repetition
    };
    // From channel 1's start of 1000: up gives 2000, up 5000, down 2000, three downs 1000, 500,
    // 200; twenty downs stop at 10, twenty ups stop at 500000, and one down gives 200000.
    const Step steps[] = {{2, 1, 2000}, {2, 1, 5000},    {1, 1, 2000},  {1, 3, 200},
                          {1, 20, 10},  {2, 20, 500000}, {1, 1, 200000}};
    int row = 0;
    for (const auto& s : steps) {
        for (int i = 0; i < s.repeat; ++i) {
            const std::string set = R"({"C":)" + std::to_string(s.up) + R"(,"M":6,"P":13,"S":1})";
            ASSERT_TRUE(port_.send(set));
        }
        // The steps are applied without an answer: the first report after them is the one
        // asked for first, of the other channel, which kept its range.
        ASSERT_TRUE(port_.send(R"({"M":5,"P":5,"S":0})"
                               R"({"M":5,"P":5,"S":1})"));
        // Every step goes without an answer, so the first report read is channel 0's, still at
        // 1000.
        EXPECT_EQ(nextReport(), R"({"M":4,"P":5,"S":0,"VDIVV":1000})") << "row " << row;
        const Json j = parse(nextReport());
        EXPECT_EQ(j.value("S", -1), 1) << "row " << row;
        EXPECT_EQ(j.value("VDIVV", -1), s.vdivv) << "row " << row;
        ++row;
    }
    // A step for a channel that does not exist is ignored.
    ASSERT_TRUE(port_.send(R"({"C":2,"M":6,"P":13,"S":7})"
                           R"({"M":5,"P":5,"S":0})"));
    EXPECT_EQ(nextReport(), R"({"M":4,"P":5,"S":0,"VDIVV":1000})");
}

TEST_F(InstrumentProcessTest, TimebaseStepsAreAnnouncedWithASampleIntervalReport) {
    start({});
    identify();
    struct Step {
        int up;
        int repeat;
        int interval;
    };
    // Here C 1 steps up and C 0 down, unlike the range steps. From the default 500: up gives 1000,
    // down 500, down 200; thirty downs stop at 2, thirty ups at 1000000.
    const Step steps[] = {{1, 1, 1000}, {0, 1, 500}, {0, 1, 200}, {0, 30, 2}, {1, 30, 1000000}};
    int row = 0;
    for (const auto& s : steps) {
        for (int i = 0; i < s.repeat; ++i) {
            ASSERT_TRUE(port_.send(R"({"C":)" + std::to_string(s.up) + R"(,"M":6,"P":12})"));
            // Every step draws a report and each one is read, so none pile up; only the last of
            // each run is checked.
            const std::string msg = nextReport();
            if (i + 1 == s.repeat) {
                EXPECT_EQ(msg,
                          R"({"C":)" + std::to_string(s.interval) + R"(,"M":4,"P":4,"S":false})")
                    << "row " << row;
            }
        }
        ++row;
    }
}

TEST_F(InstrumentProcessTest, RunStateChangesAreReportedOnceAndOtherSettingsAreKept) {
    start({});
    identify();
    // The second trigger-level set overrides the first, so the status reads -250 with channel 1;
    // the keep-alive and the LAN probe draw no report.
    const std::string sets = R"({"C":0,"M":6,"P":15,"S":1})"
                             R"({"C":0,"M":6,"P":23,"S":1})"
                             R"({"C":-250,"M":6,"P":23,"S":1})"
                             R"({"C":1,"M":6,"P":24})"
                             R"({"C":450,"M":6,"P":25})"
                             R"({"C":800,"M":6,"P":31})"
                             R"({"C":-40,"M":6,"P":28,"S":0})"
                             R"({"C":40,"M":6,"P":29,"S":0})"
                             R"({"C":1,"M":6,"P":22})"
                             R"({"M":253})"
                             R"({"M":251})";
    // Two run commands follow, but only the first changes the state, so only one run report
    // appears.
    ASSERT_TRUE(port_.send(sets + kRun + kRun));
    EXPECT_EQ(nextReport(), R"({"C":0,"M":4,"P":10})");
    ASSERT_TRUE(sim_->waitForExact("RUNSTATE 0", deadline()));
    ASSERT_TRUE(port_.send(R"({"C":1,"M":6,"P":10})"));
    // The second run changed nothing, so the next report is the pause.
    EXPECT_EQ(nextReport(), R"({"C":1,"M":4,"P":10})");

    const auto status = sim_->command("status");
    ASSERT_TRUE(status);
    for (const char* kv :
         {"pty.coupling=1,0", "pty.trigger-level=-250", "pty.trigger-level-channel=1",
          "pty.trigger-source=1", "pty.trigger-position=450", "pty.record-length=800",
          "pty.limit-high=-40,0", "pty.limit-low=40,0", "pty.trigger-edge=1", "pty.run=1"}) {
        // Spaces on both sides keep a key from matching a longer one, such as pty.trigger-level
        // within pty.trigger-level-channel.
        EXPECT_NE(status->find(std::string(" ") + kv + " "), std::string::npos)
            << kv << " in " << *status;
    }
}

// ---- data --------------------------------------------------------------------------------

TEST_F(InstrumentProcessTest, FramesCarryEveryChannelsPointsInterleaved) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        // How many channels carry data; with types 1,1,6,1 the test expects three of the four.
        int active;
        std::size_t maxChunkBytes;
    };
    const Case cases[] = {
        {"one channel", {"--channels", "1"}, 1, 600},
        {"two channels", {"--channels", "2"}, 2, 600},
        {"three of four, small chunks",
         {"--channel-types", "1,1,6,1", "--chunk-bytes", "90"},
         3,
         90},
        {"two channels, one tiny chunk size", {"--chunk-bytes", "3"}, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto args = c.args;
        args.push_back("--verbose");
        start(args);
        identify();
        ASSERT_TRUE(port_.send(kRun));
        const Frame f = readFrame();
        // Each active channel gives 600 points per frame.
        EXPECT_EQ(f.codes.size(), 600u * static_cast<std::size_t>(c.active));
        for (std::size_t i = 0; i < f.chunkCodes.size(); ++i) {
            // Chunks hold whole points of every active channel: at 90 bytes a chunk holds 60
            // codes, 20 points of 3 channels; at 3 bytes, 2 codes, one point of 2 channels.
            EXPECT_EQ(f.chunkCodes[i] % static_cast<std::size_t>(c.active), 0u) << "chunk " << i;
            EXPECT_LE(f.chunkBytes[i], c.maxChunkBytes) << "chunk " << i;
        }
        EXPECT_TRUE(sim_->waitForExact("FRAME 1", deadline())) << sim_->history();
        port_.close();
        sim_.reset();
    }
}

TEST_F(InstrumentProcessTest, FrameShowsSineSquareAndTriangleTriggeredAtTheTriggerPosition) {
    // 5 us per sample and 1 kHz: 200 samples per period, 3 periods per frame; 5 mV per code.
    start({"--channels", "3", "--duty", "30"});
    identify();
    ASSERT_TRUE(port_.send(kRun));
    const Frame f = readFrame();
    ASSERT_EQ(f.codes.size(), 1800u);
    // Codes are interleaved by point, so channel c of point k sits at index k * 3 + c.
    auto code = [&](int channel, int k) {
        return static_cast<int>(f.codes[static_cast<std::size_t>(k * 3 + channel)]);
    };

    const double kPi = 3.14159265358979323846;
    int squareHigh = 0;
    for (int k = 0; k < 600; ++k) {
        // The sine is 400 codes high, phase-shifted so it crosses 2048 rising at point 300; at k =
        // 350 the sine is 1, which gives 2448.
        const double expectedSine = 2048 + std::round(400 * std::sin(2 * kPi * (k - 300) / 200.0));
        ASSERT_NEAR(code(0, k), expectedSine, 1.0) << "sine sample " << k;
        const int sq = code(1, k);
        // The square has only two levels, 2048 plus or minus 400.
        ASSERT_TRUE(sq == 2448 || sq == 1648) << "square sample " << k << " = " << sq;
        if (sq == 2448)
            ++squareHigh;
        ASSERT_GE(code(2, k), 1648) << "triangle sample " << k;
        ASSERT_LE(code(2, k), 2448) << "triangle sample " << k;
    }
    EXPECT_EQ(squareHigh, 180);  // 30 % of 600
    // The trigger point (300) sits on the rising zero crossing / rising edge of every channel.
    EXPECT_EQ(code(0, 300), 2048);
    EXPECT_EQ(code(1, 299), 1648);
    EXPECT_EQ(code(1, 300), 2448);
    EXPECT_EQ(code(2, 300), 2048);
    EXPECT_LT(code(2, 299), code(2, 301));

    // Every frame starts at the same phase.
    const Frame second = readFrame();
    // Both frames must be identical code for code, not only the same length.
    EXPECT_EQ(second.codes, f.codes);
}

TEST_F(InstrumentProcessTest, ShapeOptionPutsTheGivenSignalOnEachChannel) {
    // CH1 a 25 % square of 1 V, CH2 (the list's last value carries on) as well, at 2 kHz:
    // 100 samples per period, 6 periods per frame.
    start({"--channels", "2", "--shape", "square", "--duty", "25", "--freq", "2000", "--amplitude",
           "1000"});
    identify();
    ASSERT_TRUE(port_.send(kRun));
    const Frame f = readFrame();
    ASSERT_EQ(f.codes.size(), 1200u);
    for (int channel = 0; channel < 2; ++channel) {
        int high = 0;
        for (int k = 0; k < 600; ++k) {
            // 1000 mV at 5 mV per code is 200 codes, so the levels are 2048 plus or minus 200:
            // 2248 and 1848.
            const int code = f.codes[static_cast<std::size_t>(k * 2 + channel)];
            ASSERT_TRUE(code == 2248 || code == 1848) << "channel " << channel << " sample " << k;
            high += code == 2248 ? 1 : 0;
        }
        // A 25 % duty over 600 points gives 150 high points per channel.
        EXPECT_EQ(high, 150) << "channel " << channel;
    }
}

TEST_F(InstrumentProcessTest, UnknownShapesAreRefused) {
    // One unknown name in the list is enough for status 2.
    SimProcess bad({"--shape", "sine,cosine"});
    EXPECT_EQ(bad.waitExit(deadline()), 2);
}

TEST_F(InstrumentProcessTest, RecordLengthAndTimebaseShapeTheNextFrames) {
    start({"--channels", "1"});
    identify();
    // Record length 200, trigger position 100 and one timebase step up from 500 to 1000 all come
    // before the run command.
    ASSERT_TRUE(port_.send(R"({"C":200,"M":6,"P":31})"
                           R"({"C":100,"M":6,"P":25})"
                           R"({"C":1,"M":6,"P":12})" +
                           std::string(kRun)));
    // The settings come before the run command, so the very first frame uses them.
    const Frame f = readFrame();
    ASSERT_EQ(f.codes.size(), 200u);
    // 10 us per sample: 100 samples per period; the rising crossing is at point 100.
    EXPECT_EQ(f.codes[100], 2048);
    EXPECT_EQ(f.codes[125], 2448);
    EXPECT_EQ(f.codes[175], 1648);
}

TEST_F(InstrumentProcessTest, NothingIsStreamedBeforeTheIdentityWasAsked) {
    start({"--autorun"});
    // Running from power-up, but other queries do not open the stream: no frame has gone out
    // once the answer is here.
    ASSERT_TRUE(port_.send(R"({"M":5,"P":4})"));
    const auto first = port_.nextMessage();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, R"({"C":500,"M":4,"P":4,"S":false})");
    const auto status = sim_->command("status");
    ASSERT_TRUE(status);
    // The frame counter at 0 shows that no frame was built, not just that none was read.
    EXPECT_NE(status->find(" pty.frames=0 "), std::string::npos) << *status;

    ASSERT_TRUE(port_.send(kIdentityQuery));
    const auto second = port_.nextMessage();
    ASSERT_TRUE(second);
    EXPECT_EQ(parse(*second).value("P", -1), 26) << *second;
    // After it the stream flows without a run command.
    const Frame f = readFrame();
    // A full default frame arrives with no run command, since autorun set the running state.
    EXPECT_EQ(f.codes.size(), 1200u);
}

TEST_F(InstrumentProcessTest, ContinuousModeEndsEveryChunkWithAnEndMarker) {
    // Continuous mode and autorun, with the identity asked in the same write as two reports.
    start({"--continuous", "--autorun", "--channels", "2"});
    ASSERT_TRUE(port_.send(std::string(kIdentityQuery) + R"({"M":5,"P":36,"S":0})"
                                                         R"({"M":5,"P":4})"));
    std::vector<std::string> reports;
    std::vector<bool> empties;  // per chunk: the end marker
    // Reads until there are 12 chunks and 3 reports; reports[0] is the identity answer.
    while (empties.size() < 12 || reports.size() < 3) {
        const auto msg = port_.nextMessage();
        ASSERT_TRUE(msg) << sim_->history();
        const Json j = parse(*msg);
        if (!isChunk(j)) {
            reports.push_back(*msg);
            continue;
        }
        const std::string payload = j["D"].get<std::string>();
        empties.push_back(payload.empty());
        if (payload.empty())
            continue;
        const auto bytes = decodeBase64(payload);
        ASSERT_TRUE(bytes);
        // Every data chunk carries whole points of both channels, so its code count is even.
        EXPECT_EQ(unpackCodes(*bytes).size() % 2, 0u);
    }
    // One chunk of samples and its end marker, frame after frame.
    for (std::size_t i = 0; i < empties.size(); ++i)
        EXPECT_EQ(empties[i], i % 2 == 1) << "chunk " << i;
    ASSERT_GE(reports.size(), 3u);
    // In continuous mode the bCst flag and the S flag of the interval report are true; they were
    // false in the earlier tests.
    EXPECT_EQ(reports[1], R"({"M":4,"P":36,"S":0,"VAcc":500,"Zero":2048,"bCst":true})");
    EXPECT_EQ(reports[2], R"({"C":500,"M":4,"P":4,"S":true})");
}

TEST_F(InstrumentProcessTest, SingleTriggerSendsOneFramePerArming) {
    start({"--verbose"});
    identify();
    // The P 21 set with C 2 arms single-trigger mode before the run, so the run yields just one
    // frame.
    ASSERT_TRUE(port_.send(R"({"C":2,"M":6,"P":21})" + std::string(kRun)));
    ASSERT_TRUE(sim_->waitForExact("FRAME 1", deadline()));
    readFrame();
    // Re-arming gives exactly one more frame: the next FRAME event is number 2, and after the
    // next re-arm number 3.
    for (const char* expected : {"FRAME 2", "FRAME 3"}) {
        ASSERT_TRUE(port_.send(R"({"C":2,"M":6,"P":21})"));
        // waitForPrefix must return the FRAME line that comes after those already read, so the
        // exact number shows that each arming gave one frame.
        const auto line = sim_->waitForPrefix("FRAME ", deadline());
        ASSERT_TRUE(line) << sim_->history();
        EXPECT_EQ(*line, expected);
        readFrame();
    }
}

TEST_F(InstrumentProcessTest, RunAndPauseCommandsActLikeTheInstrumentsButton) {
    start({});
    identify();
    // The run command on the control channel acts like the button: it logs RUNSTATE 0 and sends
    // the same run report a host would see.
    EXPECT_EQ(sim_->command("run"), "OK run");
    EXPECT_NE(sim_->history().find("| RUNSTATE 0"), std::string::npos) << sim_->history();
    EXPECT_EQ(nextReport(), R"({"C":0,"M":4,"P":10})");
    EXPECT_EQ(readFrame().codes.size(), 1200u);
    EXPECT_EQ(sim_->command("pause"), "OK pause");
    EXPECT_EQ(nextReport(), R"({"C":1,"M":4,"P":10})");
}

TEST_F(InstrumentProcessTest, ASlowHostLosesWholeFramesAndTheStreamStaysWellFormed) {
    // At 200 frames per second, with nothing read, the pty fills and the instrument has to drop
    // frames.
    start({"--fps", "200"});
    identify();
    ASSERT_TRUE(port_.send(kRun));
    // Read nothing until the instrument reports frames it could not send.
    bool dropped = false;
    const auto until = deadline();
    while (!dropped && Clock::now() < until) {
        const auto status = sim_->command("status");
        ASSERT_TRUE(status);
        // The status is polled until the drop counter is no longer 0.
        dropped = status->find(" pty.frames-dropped=0") == std::string::npos;
    }
    ASSERT_TRUE(dropped) << "the instrument never had to drop a frame";
    ASSERT_TRUE(port_.send(R"({"M":5,"P":27,"S":0})"));
    // Everything that arrives is whole: each frame has all its points, and the answer comes.
    bool answered = false;
    for (int frame = 0; frame < 10; ++frame) {
        Frame f;
        while (auto msg = port_.nextMessage()) {
            const Json j = parse(*msg);
            // Dropping must cut only whole frames, so every object that still arrives parses.
            ASSERT_TRUE(j.is_object()) << "cut message: " << msg->substr(0, 80);
            if (!isChunk(j)) {
                answered = answered || *msg == R"({"ChType":1,"M":4,"P":27,"S":0})";
                continue;
            }
            const std::string d = j["D"].get<std::string>();
            if (d.empty())
                break;
            const auto bytes = decodeBase64(d);
            ASSERT_TRUE(bytes);
            const auto codes = unpackCodes(*bytes);
            f.codes.insert(f.codes.end(), codes.begin(), codes.end());
        }
        // Each of ten frames in a row must carry all 1200 codes, even though frames were dropped
        // in between.
        ASSERT_EQ(f.codes.size(), 1200u) << "frame " << frame;
    }
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace zivra::sim::test
