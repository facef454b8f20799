/*
 * Turns host JSON messages into reports and a sampled waveform stream for one link. handleMessage
 * parses a text, pulls the integer members M, P, S and C, and sends queries to handleQuery, which
 * answers through the sink, and settings to handleSet, which mostly change state without a reply.
 * tick, scheduled by the caller through nextWake, sends one frame per 1/fps while streaming()
 * holds: the host has sent an identity query, the run state is 0, the silent fault is off and, in
 * trigger mode 2, the engine is armed. buildFrame synthesises samples with sampleCode, cuts them
 * into chunks sized by codesPerChunk and ends every frame with an empty chunk.
 */
#include "InstrumentEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>

#include "SimTables.h"
#include "WireFormat.h"

namespace zivra::sim {
namespace {

using Json = nlohmann::json;

// Message codes and parameters, as the instrument's firmware numbers them.
constexpr int kReport = 4;
constexpr int kQuery = 5;
constexpr int kSet = 6;

constexpr int kSampleInterval = 4;
constexpr int kChannelRange = 5;
constexpr int kRunState = 10;
constexpr int kTimebaseStep = 12;
constexpr int kRangeStep = 13;
constexpr int kCoupling = 15;
constexpr int kTriggerMode = 21;
constexpr int kTriggerEdge = 22;
constexpr int kTriggerLevel = 23;
constexpr int kTriggerSource = 24;
constexpr int kTriggerPosition = 25;
constexpr int kIdentity = 26;
constexpr int kChannelType = 27;
constexpr int kLimitHigh = 28;
constexpr int kLimitLow = 29;
constexpr int kRecordLength = 31;
constexpr int kChannelCalibration = 36;

constexpr double kPi = 3.14159265358979323846;

// Every report goes through here, so all replies share one compact layout with no spaces, e.g.
// {"C":1,"M":4,"P":10} from runStateReport while paused.
std::string dumpCompact(const Json& j) {
    // Keys come out in ascending byte order (std::map); invalid UTF-8 in a name is replaced
    // rather than thrown about.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The member as an int when it is a JSON integer that fits; otherwise nothing.
std::optional<int> intMember(const Json& msg, const char* key) {
    // A missing key, a float such as 3.0, a string, a boolean or an out-of-range number all yield
    // nothing, which callers turn into -1 or skip.
    const auto it = msg.find(key);
    if (it == msg.end())
        return std::nullopt;
    // nlohmann stores non-negative integers as unsigned, so they land here; 3000000000 exceeds
    // INT_MAX and is rejected rather than wrapped.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

template <typename T>
T listValue(const std::vector<T>& list, std::size_t i, T fallback) {
    // An empty list gives the fallback; a short list repeats its last entry, so gain {400, 600}
    // over three active channels gives 400, 600, 600.
    if (list.empty())
        return fallback;
    return i < list.size() ? list[i] : list.back();
}

// Waveform shapes over one period, frac in [0, 1); each crosses zero upwards (or, the square,
// rises) at frac 0.
double shapeValue(int shape, double frac, double duty) {
    switch (shape) {
        case kSine:
            return std::sin(2.0 * kPi * frac);
        case kSquare:
            // With duty 0.5, frac 0.5 is already low; the 1e-9 margin also sends a frac that
            // rounding left just below the duty edge to the low half.
            return frac + 1e-9 < duty ? 1.0 : -1.0;
        // The triangle is continuous: 1 at frac 0.25, 0 at 0.5, -1 at 0.75 and back to 0 at 1.
        case kTriangle:
            if (frac < 0.25)
                return 4.0 * frac;
            if (frac < 0.75)
                return 2.0 - 4.0 * frac;
            return 4.0 * frac - 4.0;
        // Any other shape is a sawtooth that climbs towards 1 just before frac 0.5 and jumps to -1
        // there.
        default:
            return frac < 0.5 ? 2.0 * frac : 2.0 * frac - 2.0;
    }
}

// Only the square has a non-zero mean over a period; duty 0.25 gives 2*0.25-1 = -0.5, three
// quarters of the period at -1.
double shapeMean(int shape, double duty) {
    return shape == kSquare ? 2.0 * duty - 1.0 : 0.0;
}

}  // namespace

// runState_ starts at 0 (running) only with autorun. channelTypes_ has one entry per device
// channel, defaulting to 1 and overridden by as many options as fit. channels_ gets an entry only
// for each channel whose type is not kNoChannelType, so indexes into channels_ and into the
// per-channel option lists count active channels only.
InstrumentEngine::InstrumentEngine(const SimOptions& options, const FaultSwitches& faults,
                                   MessageSink& sink, std::string eventPrefix, EventFn emit)
    : options_(options),
      faults_(faults),
      sink_(sink),
      prefix_(std::move(eventPrefix)),
      emit_(std::move(emit)),
      runState_(options.autorun ? 0 : 1),
      timebaseIndex_(options.timebaseIndex),
      recordLength_(options.recordLength),
      rng_(options.seed) {
    channelTypes_.assign(static_cast<std::size_t>(options.channels), 1);
    for (std::size_t i = 0; i < options.channelTypes.size() && i < channelTypes_.size(); ++i) {
        channelTypes_[i] = options.channelTypes[i];
    }
    std::size_t active = 0;
    for (const int type : channelTypes_) {
        if (type == kNoChannelType)
            continue;
        Channel ch{};
        ch.rangeIndex = listValue(options.rangeIndex, active, kDefaultRangeIndex);
        ch.gain = listValue(options.gain, active, 500);
        ch.zero = listValue(options.zero, active, 2048);
        ch.amplitudeMv = listValue(options.amplitudeMv, active, 2000.0);
        ch.offsetMv = listValue(options.offsetMv, active, 0.0);
        // Without a shapes list, active channels 0, 1 and 2 take shape 0, 1 and 2, and every later
        // one takes 3.
        ch.shape = listValue(options.shapes, active, std::min(static_cast<int>(active), 3));
        channels_.push_back(ch);
        ++active;
    }
}

// The event is the prefix plus the word, plus a space and rest when rest is not empty, e.g. prefix
// "UDP-" gives "UDP-RUNSTATE 1"; with no callback nothing is printed.
void InstrumentEngine::emit(const std::string& word, const std::string& rest) const {
    if (!emit_)
        return;
    emit_(rest.empty() ? prefix_ + word : prefix_ + word + " " + rest);
}

// In trigger mode 2 this streams only while singleArmed_ is set, which handleSet does and tick
// undoes after one sent frame.
bool InstrumentEngine::streaming() const {
    if (!identified_ || runState_ != 0 || faults_.silent)
        return false;
    if (triggerMode_ == 2 && !singleArmed_)
        return false;
    return true;
}

void InstrumentEngine::handleMessage(const std::string& text) {
    if (faults_.silent)
        return;
    // Parsed without exceptions: malformed text becomes a discarded value and, like a non-object,
    // is ignored.
    const Json msg = Json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object())
        return;
    // Absent or non-integer members become -1, which matches no code, parameter or channel, so
    // such messages do nothing; a set without an integer C is dropped whole.
    const int code = intMember(msg, "M").value_or(-1);
    const int param = intMember(msg, "P").value_or(-1);
    const int sub = intMember(msg, "S").value_or(-1);
    if (code == kQuery) {
        handleQuery(param, sub);
    } else if (code == kSet) {
        if (const auto value = intMember(msg, "C"))
            handleSet(param, *value, sub);
    }
    // LanHello (251), KeepAlive (253) and anything unknown: accepted silently.
}

void InstrumentEngine::handleQuery(int param, int sub) {
    const int active = static_cast<int>(channels_.size());
    switch (param) {
        case kIdentity:
            // The first chunk of a freshly built frame goes out ahead of the identity answer;
            // building it runs sampleCode and, in continuous mode, advances continuousSample_ just
            // as a sent frame would.
            if (faults_.wrongFirst) {
                const auto frame = buildFrame();
                if (!frame.empty())
                    sink_.sendMessage(frame.front());
            }
            sink_.sendMessage(identityReport());
            // Only the first identity query emits IDENTIFIED and satisfies streaming(); later ones
            // just answer again.
            if (!identified_) {
                identified_ = true;
                emit("IDENTIFIED");
            }
            break;
        case kChannelType:
            // Channel types are indexed by device channel, unused ones included, whereas
            // calibration and range below are indexed by active channel.
            if (sub >= 0 && sub < static_cast<int>(channelTypes_.size())) {
                sink_.sendMessage(channelTypeReport(sub));
            }
            break;
        case kChannelCalibration:
            if (sub >= 0 && sub < active)
                sink_.sendMessage(calibrationReport(sub));
            break;
        case kChannelRange:
            if (sub >= 0 && sub < active)
                sink_.sendMessage(channelRangeReport(sub));
            break;
        case kSampleInterval:
            sink_.sendMessage(sampleIntervalReport());
            break;
        case kRunState:
            sink_.sendMessage(runStateReport());
            break;
        default:
            break;
    }
}

void InstrumentEngine::handleSet(int param, int value, int sub) {
    const int active = static_cast<int>(channels_.size());
    const bool channelOk = sub >= 0 && sub < active;
    switch (param) {
        case kRunState:
            // 10 (boot loader) is the BootLoader's; it gets here only when the switch is ignored.
            if (value == 0 || value == 1)
                setRunState(value);
            break;
        case kTimebaseStep: {
            if (value != 0 && value != 1)
                break;
            // Value 1 moves one table entry up and 0 one down, clamped to the table, so stepping
            // past either end keeps the end entry; the new interval is reported at once.
            const int last = static_cast<int>(kSampleIntervalCentiUs.size()) - 1;
            timebaseIndex_ = std::clamp(timebaseIndex_ + (value == 1 ? 1 : -1), 0, last);
            sink_.sendMessage(sampleIntervalReport());
            break;
        }
        case kRangeStep: {
            if (!channelOk || (value != 1 && value != 2))
                break;
            // Value 2 steps the range index up and 1 steps it down, clamped to the table like the
            // timebase.
            auto& ch = channels_[static_cast<std::size_t>(sub)];
            const int last = static_cast<int>(kRangeMvPerDiv.size()) - 1;
            // Applied without an answer, as every setting but the sample interval and the run
            // state; the host learns the range only when it asks.
            ch.rangeIndex = std::clamp(ch.rangeIndex + (value == 2 ? 1 : -1), 0, last);
            break;
        }
        case kCoupling:
            if (channelOk && (value == 0 || value == 1)) {
                channels_[static_cast<std::size_t>(sub)].coupling = value;
            }
            break;
        case kTriggerMode:
            // Mode 2 needs singleArmed_ for streaming(); modes 0 and 1 clear it.
            if (value >= 0 && value <= 2) {
                triggerMode_ = value;
                singleArmed_ = value == 2;  // 2 again re-arms
            }
            break;
        case kTriggerEdge:
            if (value >= 0 && value <= 2)
                triggerEdge_ = value;
            break;
        case kTriggerLevel:
            // The level is stored without a range check; the channel changes only when S was
            // given, since a missing S reads as -1.
            triggerLevelMv_ = value;
            if (sub >= 0)
                triggerLevelChannel_ = sub;
            break;
        case kTriggerSource:
            if (value >= 0)
                triggerSource_ = value;
            break;
        case kTriggerPosition:
            // The position may exceed the current record length; buildFrame clamps it when it is
            // used.
            if (value >= 0 && value <= kMaxRecordLength)
                triggerPosition_ = value;
            break;
        case kLimitHigh:
            if (channelOk)
                channels_[static_cast<std::size_t>(sub)].limitHigh = value;
            break;
        case kLimitLow:
            if (channelOk)
                channels_[static_cast<std::size_t>(sub)].limitLow = value;
            break;
        case kRecordLength:
            // The length must lie in 1..kMaxRecordLength; zero or negative values are ignored, so
            // buildFrame never sees an empty record.
            if (value >= 1 && value <= kMaxRecordLength)
                recordLength_ = value;
            break;
        default:
            break;
    }
}

void InstrumentEngine::setRunState(int state) {
    if (state != 0 && state != 1)
        return;
    // Repeating the current state does nothing, so neither the event nor the report is sent twice.
    if (state == runState_)
        return;
    runState_ = state;
    emit("RUNSTATE", std::to_string(state));
    // Unsolicited reports only once the host has identified us, so they cannot come first.
    if (identified_ && !faults_.silent)
        sink_.sendMessage(runStateReport());
}

void InstrumentEngine::hostGone() {
    // Clearing wasStreaming_ makes the next streaming tick restart its schedule from that moment
    // instead of resuming the old one.
    identified_ = false;
    wasStreaming_ = false;
}

std::string InstrumentEngine::identityReport() const {
    Json j = Json::object();
    j["A"] = options_.boardType;
    j["B"] = options_.firmware;
    j["CHAMOUNT"] = options_.channels;
    j["CHECKONLINE"] = options_.checkOnline;
    j["I"] = options_.deviceNumber;
    j["M"] = kReport;
    j["N"] = options_.name;
    j["P"] = kIdentity;
    return dumpCompact(j);
}

std::string InstrumentEngine::channelTypeReport(int index) const {
    Json j = Json::object();
    j["ChType"] = channelTypes_[static_cast<std::size_t>(index)];
    j["M"] = kReport;
    j["P"] = kChannelType;
    j["S"] = index;
    return dumpCompact(j);
}

std::string InstrumentEngine::channelRangeReport(int channel) const {
    Json j = Json::object();
    j["M"] = kReport;
    j["P"] = kChannelRange;
    j["S"] = channel;
    // The range goes out as the table value at the channel's rangeIndex, not as the index itself.
    j["VDIVV"] = kRangeMvPerDiv[static_cast<std::size_t>(
        channels_[static_cast<std::size_t>(channel)].rangeIndex)];
    return dumpCompact(j);
}

std::string InstrumentEngine::calibrationReport(int channel) const {
    const auto& ch = channels_[static_cast<std::size_t>(channel)];
    Json j = Json::object();
    j["M"] = kReport;
    j["P"] = kChannelCalibration;
    j["S"] = channel;
    j["VAcc"] = ch.gain;
    j["Zero"] = ch.zero;
    // bCst here and S in the sample interval report both carry the continuous option.
    j["bCst"] = options_.continuous;
    return dumpCompact(j);
}

std::string InstrumentEngine::sampleIntervalReport() const {
    Json j = Json::object();
    // C is the raw table entry in the table's own unit; sampleSeconds converts the same entry to
    // seconds.
    j["C"] = kSampleIntervalCentiUs[static_cast<std::size_t>(timebaseIndex_)];
    j["M"] = kReport;
    j["P"] = kSampleInterval;
    j["S"] = options_.continuous;
    return dumpCompact(j);
}

std::string InstrumentEngine::runStateReport() const {
    Json j = Json::object();
    j["C"] = runState_;
    j["M"] = kReport;
    j["P"] = kRunState;
    return dumpCompact(j);
}

double InstrumentEngine::sampleSeconds() const {
    // The table entry times 1e-8 gives seconds, e.g. an entry of 100 gives 1e-6 s per sample.
    return kSampleIntervalCentiUs[static_cast<std::size_t>(timebaseIndex_)] * 1e-8;
}

std::uint16_t InstrumentEngine::sampleCode(int c, double t) {
    const auto& ch = channels_[static_cast<std::size_t>(c)];
    // dutyPercent 25 gives 0.25. cycles counts periods since the trigger point, and frac is the
    // position within the current period; because floor rounds down, this also holds for negative
    // t, e.g. -0.25 cycles gives frac 0.75.
    const double duty = options_.dutyPercent / 100.0;
    const double cycles = options_.freqHz * t;
    double frac = cycles - std::floor(cycles);
    // Sample times are exact multiples of the interval; keep rounding noise from moving a
    // sample across a period or duty boundary.
    constexpr double kEps = 1e-9;
    if (frac > 1.0 - kEps)
        frac = 0.0;
    double mv = ch.amplitudeMv * shapeValue(ch.shape, frac, duty);
    // DC adds the configured offset; AC ignores the offset and removes the shape's mean instead,
    // e.g. a square at duty 0.25 and amplitude 2000 mV is raised by 1000 mV.
    if (ch.coupling == 1) {
        mv += ch.offsetMv;
    } else {
        mv -= ch.amplitudeMv * shapeMean(ch.shape, duty);  // AC: the mean is blocked
    }
    if (options_.noiseMv > 0) {
        // Noise is uniform within ±noiseMv and comes from the seeded generator, so a given seed
        // repeats the same noise for the same sequence of calls.
        std::uniform_real_distribution<double> noise(-options_.noiseMv, options_.noiseMv);
        mv += noise(rng_);
    }
    // mV become a code as zero plus mV*100/gain, rounded; with the defaults zero 2048 and gain
    // 500, +2000 mV gives 2048 + 400 = 2448. The clamp keeps results in 12 bits, 0..4095.
    const double code = ch.zero + std::round(mv * 100.0 / ch.gain);
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, 4095.0));
}

int InstrumentEngine::codesPerChunk() const {
    // Every chunk must start with the first channel (the host restarts its count per chunk)
    // and hold whole 3-byte groups: a multiple of lcm(2, active channels) codes.
    const int active = std::max(1, static_cast<int>(channels_.size()));
    // chunkBytes 3000 leaves room for 2000 codes; with 3 active channels the cycle is 6, so 1998
    // codes fit. A chunkBytes too small for one cycle still yields one cycle, so those chunks
    // exceed chunkBytes.
    const int cycle = std::lcm(2, active);
    const int fit = options_.chunkBytes / 3 * 2;
    return std::max(cycle, fit / cycle * cycle);
}

std::string InstrumentEngine::chunkText(const std::vector<std::uint16_t>& codes) const {
    // A chunk is a one-member object whose D is the base64 of the packed codes; the end marker is
    // the same object with an empty D.
    return "{\"D\":\"" + base64Encode(packCodes12(codes)) + "\"}";
}

std::vector<std::string> InstrumentEngine::buildFrame() {
    const int active = static_cast<int>(channels_.size());
    std::vector<std::string> chunks;
    // Every frame ends with the empty chunk, in continuous mode as well.
    if (active == 0) {
        chunks.emplace_back("{\"D\":\"\"}");
        return chunks;
    }
    const double dt = sampleSeconds();
    const int perChunk = codesPerChunk();
    if (options_.continuous) {
        // perChunk is a multiple of active, so points*active fills the chunk exactly: 1998 codes
        // for 3 channels are 666 points of each.
        const int points = perChunk / active;
        std::vector<std::uint16_t> codes;
        codes.reserve(static_cast<std::size_t>(perChunk));
        for (int k = 0; k < points; ++k) {
            // Time comes from a sample counter kept across chunks, so the waveform continues from
            // one frame to the next without a phase jump.
            const double t =
                static_cast<double>(continuousSample_ + static_cast<std::uint64_t>(k)) * dt;
            for (int c = 0; c < active; ++c)
                codes.push_back(sampleCode(c, t));
        }
        continuousSample_ += static_cast<std::uint64_t>(points);
        chunks.push_back(chunkText(codes));
        chunks.emplace_back("{\"D\":\"\"}");
        return chunks;
    }
    const int n = recordLength_;
    // Sample k is taken at (k - trigger) intervals, so the trigger sample sits at t = 0, where
    // every shape starts its period; with trigger 300 the first 300 samples come before it.
    const int trigger = std::clamp(triggerPosition_, 0, n);
    std::vector<std::uint16_t> all;
    all.reserve(static_cast<std::size_t>(n * active + 1));
    for (int k = 0; k < n; ++k) {
        const double t = (k - trigger) * dt;
        for (int c = 0; c < active; ++c)
            all.push_back(sampleCode(c, t));
    }
    // An odd total cannot fill the last group: one more first-channel sample completes it.
    if (all.size() % 2 != 0)
        all.push_back(sampleCode(0, (n - trigger) * dt));
    // Slices of perChunk codes, the last possibly shorter; since the total and perChunk are both
    // even, every slice holds whole groups, e.g. 3000 codes at 1998 per chunk give chunks of 1998
    // and 1002.
    for (std::size_t pos = 0; pos < all.size(); pos += static_cast<std::size_t>(perChunk)) {
        const auto end = std::min(all.size(), pos + static_cast<std::size_t>(perChunk));
        chunks.push_back(
            chunkText(std::vector<std::uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(pos),
                                                 all.begin() + static_cast<std::ptrdiff_t>(end))));
    }
    chunks.emplace_back("{\"D\":\"\"}");
    return chunks;
}

void InstrumentEngine::tick(Clock::time_point now) {
    if (!streaming()) {
        wasStreaming_ = false;
        return;
    }
    // The first due tick after streaming starts sends at once; from then on nextFrame_ advances by
    // whole periods.
    if (!wasStreaming_) {
        wasStreaming_ = true;
        nextFrame_ = now;
    }
    if (now < nextFrame_)
        return;
    // fps 20 gives a 50 ms period. Advancing from the previous due time keeps the rate steady
    // despite late ticks; only a due time already in the past restarts the schedule from now.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / options_.fps));
    nextFrame_ += period;
    if (nextFrame_ <= now)
        nextFrame_ = now + period;  // fell behind: no catch-up burst

    // A frame refused here counts as dropped and is not kept for a later tick.
    if (!sink_.readyForFrame()) {
        ++framesDropped_;
        if (options_.continuous)
            buildFrame();  // the signal runs on while the host lags
        return;
    }
    if (!sink_.sendFrame(buildFrame())) {
        ++framesDropped_;
        return;
    }
    ++framesSent_;
    // Mode 2 disarms only after a frame actually went out, so a dropped frame leaves it armed.
    if (triggerMode_ == 2)
        singleArmed_ = false;
    if (options_.verbose)
        emit("FRAME", std::to_string(framesSent_));
}

InstrumentEngine::Clock::time_point InstrumentEngine::nextWake(Clock::time_point now) const {
    if (!streaming())
        return Clock::time_point::max();
    // Streaming without a started schedule means tick will send at once, so the wake time is now.
    return wasStreaming_ ? nextFrame_ : now;
}

// List values are joined by commas, one per active channel, e.g. "vdiv=100,200" for two channels;
// with no active channels those keys have empty values. vdiv gives table values, not indexes.
std::string InstrumentEngine::status(const std::string& keyPrefix) const {
    auto join = [](const std::vector<int>& v) {
        std::string s;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i > 0)
                s += ',';
            s += std::to_string(v[i]);
        }
        return s;
    };
    std::vector<int> ranges, couplings, highs, lows;
    for (const auto& ch : channels_) {
        ranges.push_back(kRangeMvPerDiv[static_cast<std::size_t>(ch.rangeIndex)]);
        couplings.push_back(ch.coupling);
        highs.push_back(ch.limitHigh);
        lows.push_back(ch.limitLow);
    }
    const std::string& p = keyPrefix;
    std::string s;
    s += p + "identified=" + (identified_ ? "1" : "0");
    s += " " + p + "run=" + std::to_string(runState_);
    s += " " + p + "interval=" +
         std::to_string(kSampleIntervalCentiUs[static_cast<std::size_t>(timebaseIndex_)]);
    s += " " + p + "record-length=" + std::to_string(recordLength_);
    s += " " + p + "vdiv=" + join(ranges);
    s += " " + p + "coupling=" + join(couplings);
    s += " " + p + "trigger-mode=" + std::to_string(triggerMode_);
    s += " " + p + "trigger-edge=" + std::to_string(triggerEdge_);
    s += " " + p + "trigger-level=" + std::to_string(triggerLevelMv_);
    s += " " + p + "trigger-level-channel=" + std::to_string(triggerLevelChannel_);
    s += " " + p + "trigger-source=" + std::to_string(triggerSource_);
    s += " " + p + "trigger-position=" + std::to_string(triggerPosition_);
    s += " " + p + "limit-high=" + join(highs);
    s += " " + p + "limit-low=" + join(lows);
    s += " " + p + "frames=" + std::to_string(framesSent_);
    s += " " + p + "frames-dropped=" + std::to_string(framesDropped_);
    return s;
}

}  // namespace zivra::sim
