/*
 * Turns a MeasureReport into aligned "Label: value" text or a one-line JSON object. The plain
 * output prefers the text the measurement cards show, found by title suffix, and appends the raw
 * number when that result is valid. RMS, minimum and maximum come straight from lastFrame. Numbers
 * go through to_chars, so the decimal point never depends on the locale. JSON writes null for any
 * result not marked valid.
 */
#include "cli/MeasureReport.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "cli/TerminalText.h"
#include "common/TextConv.h"
#include "engine/MeasureCards.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kLabelWidth = 18;

// Pads "label:" to 18 columns so the values line up, and a longer head still gets one space.
// "Peak-to-peak:" is 13 characters, so the value starts at column 18.
void line(std::string& out, const std::string& label, const std::string& value) {
    std::string head = label + ":";
    head.resize(std::max(kLabelWidth, head.size() + 1), ' ');
    out += head + value + "\n";
}

// Fixed decimals with a full stop whatever the C locale says.
std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A to_chars failure gives "--" rather than a partial string; 1e300 in fixed notation, for
    // example, needs more than 64 characters.
    return ec == std::errc() ? std::string(buffer, end) : std::string("--");
}

// Card text, then the number it shows when there is one.
std::string shown(const std::wstring& card, bool valid, double value, int decimals,
                  const char* unit) {
    std::string out = wideToUtf8(card);
    if (valid)
        out += " (" + fixed(value, decimals) + " " + unit + ")";
    return out;
}

std::string millivolts(bool valid, double mv) {
    return valid ? fixed(mv, 3) + " mV" : std::string("--");
}

Json number(bool valid, double value) {
    return valid ? Json(value) : Json(nullptr);
}

}  // namespace

// The first measurement card whose title ends with suffix and that has a value wins; other cards
// are skipped.
std::wstring MeasureReport::cardValue(const std::wstring& suffix) const {
    for (const MeasureCard& card : cards) {
        if (card.isMeasurement && card.title.ends_with(suffix) && !card.values.empty())
            return card.values.front();
    }
    return kPlaceholder;
}

std::string MeasureReport::plain() const {
    std::string out;
    line(out, "Port", terminalText(port));
    line(out, "Channel",
         channelFound ? terminalText(channelName) + ", " + wideToUtf8(formatRange(rangeIndex))
                      : "CH" + std::to_string(channel + 1) + " not in the last frame");
    line(out, "Frames", std::to_string(frames));
    line(out, "Sample interval", wideToUtf8(formatMicroseconds(sampleIntervalUs)));
    line(out, "Frequency",
         shown(cardValue(kFrequencyCardSuffix), pwm.valid, pwm.frequency, 3, "Hz"));
    line(out, "Duty cycle", shown(cardValue(kDutyCardSuffix), pwm.valid, pwm.duty, 3, "%"));
    line(out, "Peak-to-peak",
         shown(cardValue(kPeakToPeakCardSuffix), levels.valid, levels.peakToPeakMv, 3, "mV"));
    line(out, "Mean", shown(cardValue(kMeanCardSuffix), levels.valid, levels.meanMv, 3, "mV"));
    line(out, "RMS", millivolts(lastFrame.valid, lastFrame.rmsMv));
    line(out, "Minimum", millivolts(lastFrame.valid, lastFrame.minMv));
    line(out, "Maximum", millivolts(lastFrame.valid, lastFrame.maxMv));
    return out;
}

std::string MeasureReport::json() const {
    Json out = Json::object();
    out["port"] = wideToUtf8(port);
    // As in the plain text the channel counts from 1; rangeIndex and mvPerDiv are written even
    // when channelFound is false.
    out["channel"] = channel + 1;
    out["channelName"] = channelFound ? Json(wideToUtf8(channelName)) : Json(nullptr);
    out["rangeIndex"] = rangeIndex;
    out["mvPerDiv"] = mvPerDiv;
    out["sampleIntervalUs"] = sampleIntervalUs;
    out["frames"] = frames;
    Json cardList = Json::array();
    for (const MeasureCard& card : cards) {
        Json c = Json::object();
        c["title"] = wideToUtf8(card.title);
        // A card without values gets an empty string here, not cardValue's placeholder.
        c["value"] = card.values.empty() ? std::string() : wideToUtf8(card.values.front());
        cardList.push_back(std::move(c));
    }
    out["cards"] = std::move(cardList);
    out["frequencyHz"] = number(pwm.valid, pwm.frequency);
    out["dutyPercent"] = number(pwm.valid, pwm.duty);
    out["peakToPeakMv"] = number(levels.valid, levels.peakToPeakMv);
    out["meanMv"] = number(levels.valid, levels.meanMv);
    out["rmsMv"] = number(lastFrame.valid, lastFrame.rmsMv);
    out["minMv"] = number(lastFrame.valid, lastFrame.minMv);
    out["maxMv"] = number(lastFrame.valid, lastFrame.maxMv);
    // An indent of -1 gives one line. The replace handler substitutes invalid UTF-8 rather than
    // throwing from dump.
    return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace zivra
