// A DeviceSession over the Linux SerialTransport against the instrument simulator on a real
// pseudo-terminal: identification, the start-up and channel bursts, waveforms, ranges, a lost
// and restored link, and instruments that answer nothing useful.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "SimulatedInstrument.h"
#include "reach/UsbPorts.h"

namespace zivra::test {
namespace {

// Simulator settings the checks below are derived from. Screen units of a voltage are
// -mV * 50 / (mV per division): the sign flips because samples count downwards.
const std::vector<std::string> kSignal = {
    "--gain",      "400",        // 4 mV per code on both channels
    "--zero",      "2000,2100",  // different zero codes, so a channel mix-up shows
    "--amplitude", "1500,2500",  // CH1 sine +-1500 mV, CH2 square +-2500 mV
    "--freq",      "2000",       // 500 us period: 100 samples of 5 us, 6 periods a frame
    "--duty",      "25",         // CH2 high a quarter of each period
    "--fps",       "50",
};
constexpr int kPeriod = 100;   // samples
constexpr int kTrigger = 300;  // the rising zero crossing (square: rising edge) sits here

struct Shape {
    int min = 0;
    int max = 0;
    int signChanges = 0;
    int below = 0;  // samples above the zero line on screen (positive voltage)
};

Shape shapeOf(const std::vector<std::int16_t>& s) {
    Shape shape;
    if (s.empty())
        return shape;
    shape.min = *std::min_element(s.begin(), s.end());
    shape.max = *std::max_element(s.begin(), s.end());
    int last = 0;
    for (const std::int16_t v : s) {
        const int sign = (v > 0) - (v < 0);
        if (sign != 0 && last != 0 && sign != last)
            ++shape.signChanges;
        if (sign != 0)
            last = sign;
        shape.below += v < 0 ? 1 : 0;
    }
    return shape;
}

class SerialEndToEndTest : public SimulatedInstrumentTest {
  protected:
    // Ready, both channels known, calibration and sample interval answered, and two frames
    // drawn with them.
    void startStreaming() {
        ASSERT_NO_FATAL_FAILURE(startSession());
        ASSERT_TRUE(events_.waitForChange(SessionState::Ready, 1)) << sim_->history();
        ASSERT_TRUE(events_.waitFor([&] {
            return session_->activeChannelCount() == 2 && session_->sampleIntervalUs() > 0;
        }));
        const auto frames = events_.frames();
        ASSERT_TRUE(events_.waitForFrames(frames + 1));
        ASSERT_TRUE(events_.waitForFrames(frames + 2));
    }
};

TEST_F(SerialEndToEndTest, TheSessionIdentifiesTheInstrumentAndShowsItsWaveforms) {
    ASSERT_NO_FATAL_FAILURE(startSimulator(kSignal));
    ASSERT_NO_FATAL_FAILURE(startStreaming());

    EXPECT_EQ(session_->name(), L"Zivra Sim");
    EXPECT_EQ(session_->deviceNumber(), 4711);
    EXPECT_EQ(session_->boardType(), 3);
    EXPECT_EQ(session_->firmwareVersion(), 105);
    EXPECT_EQ(session_->channelCount(), 2);
    EXPECT_DOUBLE_EQ(session_->sampleIntervalUs(), 5.0);
    EXPECT_DOUBLE_EQ(session_->timePerDivUs(), 250.0);
    EXPECT_EQ(session_->runState(), 0);

    const auto channels = session_->channelSnapshot();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, L"CH1");
    EXPECT_EQ(channels[1].name, L"CH2");
    for (const auto& c : channels) {
        EXPECT_EQ(c.mvPerDiv, 1000);
        EXPECT_EQ(c.rangeIndex, 6);
        EXPECT_DOUBLE_EQ(c.sampleIntervalUs, 5.0);
        ASSERT_EQ(c.samples.size(), 600u);
    }

    // CH1: sine of 1500 mV = 75 units, six periods, rising through zero at the trigger point.
    const auto& sine = channels[0].samples;
    const Shape s1 = shapeOf(sine);
    EXPECT_NEAR(s1.min, -75, 1);
    EXPECT_NEAR(s1.max, 75, 1);
    EXPECT_NEAR(s1.signChanges, 12, 1);
    EXPECT_NEAR(sine[kTrigger], 0, 1);
    EXPECT_NEAR(sine[kTrigger + kPeriod / 4], -75, 1);  // positive peak, drawn upwards
    EXPECT_NEAR(sine[kTrigger + 3 * kPeriod / 4], 75, 1);

    // CH2: square of 2500 mV = 125 units, high (drawn upwards) a quarter of the time, rising
    // at the trigger point.
    const auto& square = channels[1].samples;
    const Shape s2 = shapeOf(square);
    EXPECT_EQ(s2.min, -125);
    EXPECT_EQ(s2.max, 125);
    EXPECT_NEAR(s2.below, 150, 6);
    EXPECT_EQ(square[kTrigger - 1], 125);
    EXPECT_EQ(square[kTrigger], -125);
    EXPECT_EQ(square[kTrigger + kPeriod / 4], 125);

    const auto stats = session_->statistics();
    EXPECT_EQ(stats.badChunks, 0);
    EXPECT_EQ(stats.sentFailed, 0);

    // Stopping pauses the instrument and closes the port.
    stopSession();
    EXPECT_TRUE(sim_->waitForPrefix("RUNSTATE 1", e2eDeadline())) << sim_->history();
    EXPECT_TRUE(sim_->waitForPrefix("HOST-CLOSED", e2eDeadline())) << sim_->history();
}

// The instrument applies the step without answering: the session keeps the range it stepped to.
TEST_F(SerialEndToEndTest, ARangeStepChangesTheReportedRangeAndTheRenderedAmplitude) {
    ASSERT_NO_FATAL_FAILURE(startSimulator(kSignal));
    ASSERT_NO_FATAL_FAILURE(startStreaming());

    ASSERT_TRUE(session_->stepRange(0, true));
    EXPECT_EQ(session_->rangeIndex(0), 7);
    // The step reached the instrument (it is paced behind other messages)...
    const auto until = e2eDeadline();
    bool stepped = false;
    while (!stepped && Clock::now() < until) {
        const auto status = sim_->command("status", until);
        ASSERT_TRUE(status) << sim_->history();
        stepped = status->find("pty.vdiv=2000,1000") != std::string::npos;
    }
    ASSERT_TRUE(stepped) << sim_->history();
    // ...and a frame is drawn at the new range.
    const auto frames = events_.frames();
    ASSERT_TRUE(events_.waitForFrames(frames + 1));

    const auto channels = session_->channelSnapshot();
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].rangeIndex, 7);
    EXPECT_EQ(channels[0].mvPerDiv, 2000);
    EXPECT_EQ(channels[1].mvPerDiv, 1000);
    const Shape s1 = shapeOf(channels[0].samples);
    EXPECT_NEAR(s1.min, -37, 1);  // 1500 mV at 2000 mV/div
    EXPECT_NEAR(s1.max, 37, 1);
    const Shape s2 = shapeOf(channels[1].samples);
    EXPECT_EQ(s2.max, 125);  // the other channel is unchanged
}

TEST_F(SerialEndToEndTest, ContinuousModeScrollsChunkByChunkAndEndsFramesWithMarkers) {
    std::vector<std::string> options = kSignal;
    options.push_back("--continuous");
    ASSERT_NO_FATAL_FAILURE(startSimulator(options));
    ASSERT_NO_FATAL_FAILURE(startSession());
    ASSERT_TRUE(events_.waitForChange(SessionState::Ready, 1)) << sim_->history();
    // Frame ends arrive (the instrument ends every frame with one, continuous or not), and
    // each frame counts once as a frame with samples.
    ASSERT_TRUE(events_.waitFor([&] {
        const auto stats = session_->statistics();
        return session_->continuous() && stats.frames >= 5 && stats.sampleFrames >= 5;
    })) << sim_->history();
    const auto stats = session_->statistics();
    EXPECT_LE(stats.sampleFrames, stats.frames + 1) << "a frame counted twice";
    EXPECT_EQ(stats.badChunks, 0);

    // What was received scrolls in within the signals' amplitudes.
    const auto channels = session_->receivedSnapshot();
    ASSERT_EQ(channels.size(), 2u);
    for (std::size_t c = 0; c < channels.size(); ++c) {
        ASSERT_FALSE(channels[c].samples.empty()) << "channel " << c;
        const Shape shape = shapeOf(channels[c].samples);
        const int amplitude = c == 0 ? 75 : 125;
        EXPECT_GE(shape.min, -amplitude - 1) << "channel " << c;
        EXPECT_LE(shape.max, amplitude + 1) << "channel " << c;
    }
}

TEST_F(SerialEndToEndTest, TheInstrumentDroppingItsPortFailsTheSessionAndServeRestoresIt) {
    ASSERT_NO_FATAL_FAILURE(startSimulator(kSignal));
    ASSERT_NO_FATAL_FAILURE(startStreaming());
    const auto port = enumerateUsbPorts();

    ASSERT_EQ(sim_->command("drop", e2eDeadline()), "OK drop") << sim_->history();
    ASSERT_TRUE(events_.waitForChange(SessionState::Failed, 1)) << sim_->history();
    EXPECT_EQ(session_->state(), SessionState::Failed);
    const auto transport = transport_.lock();
    ASSERT_TRUE(transport);
    EXPECT_FALSE(transport->isOpen());

    ASSERT_EQ(sim_->command("serve", e2eDeadline()), "OK serve") << sim_->history();
    EXPECT_EQ(enumerateUsbPorts(), port) << "the port keeps its name";
    ASSERT_TRUE(session_->restartIdentify());
    ASSERT_TRUE(events_.waitForChange(SessionState::Ready, 2)) << sim_->history();
    EXPECT_TRUE(transport->isOpen());
    const auto frames = events_.frames();
    ASSERT_TRUE(events_.waitForFrames(frames + 1)) << sim_->history();
    EXPECT_EQ(session_->channelSnapshot().size(), 2u);
}

TEST_F(SerialEndToEndTest, ASilentInstrumentFailsAfterTheIdentifyTimeOut) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--silent", "--verbose"}));
    SessionTiming timing;
    timing.identifySliceMs = 5;
    timing.identifySlices = 10;  // 50 ms between identity queries
    ASSERT_NO_FATAL_FAILURE(startSession(timing));

    ASSERT_TRUE(events_.waitForChange(SessionState::Failed, 1)) << sim_->history();
    EXPECT_EQ(events_.changes(SessionState::Ready), 0u);
    // Every identity query reached the instrument.
    for (std::uint32_t i = 1; i <= timing.identifyAttempts; ++i) {
        EXPECT_TRUE(sim_->waitForPrefix(R"(RECV {"M":5,"P":26})", e2eDeadline()))
            << "query " << i << "\n"
            << sim_->history();
    }
    // Identification failing does not close the link; the owner stops the session.
    const auto transport = transport_.lock();
    ASSERT_TRUE(transport);
    EXPECT_TRUE(transport->isOpen());
}

TEST_F(SerialEndToEndTest, AnInstrumentSpeakingGarbageNeverBecomesReady) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--silent", "--verbose", "--seed", "7"}));
    SessionTiming timing;
    timing.identifySliceMs = 5;
    timing.identifySlices = 20;  // 100 ms between identity queries
    ASSERT_NO_FATAL_FAILURE(startSession(timing));

    // Once the port is open (the first query arrived), noise is all that comes back.
    ASSERT_TRUE(sim_->waitForPrefix(R"(RECV {"M":5,"P":26})", e2eDeadline())) << sim_->history();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(sim_->command("garbage", e2eDeadline()), "OK garbage") << sim_->history();

    ASSERT_TRUE(events_.waitForChange(SessionState::Failed, 1)) << sim_->history();
    EXPECT_EQ(events_.changes(SessionState::Ready), 0u);
    EXPECT_GT(session_->statistics().receivedBytes, 0);
}

}  // namespace
}  // namespace zivra::test
