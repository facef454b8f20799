/*
 * Loads a record file through CsvLoader::load, first widening the UTF-8 path, and formats the
 * result either as aligned "Label: value" lines or as one compact JSON object. On failure only err
 * is set, from the loader's wide message, and out stays untouched. The samples option adds the
 * sample values to either form.
 */
#include "cli/LoadCommand.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "capture/CsvLoader.h"
#include "cli/TerminalText.h"
#include "common/TextConv.h"

namespace zivra {
namespace {

void line(std::string& out, const char* label, const std::string& value) {
    std::string head = std::string(label) + ":";
    // resize both pads and truncates. "Sample interval:" (16 characters) is the longest head used
    // here, so every value starts at column 18; a head longer than 18 would lose its end.
    head.resize(18, ' ');
    out += head + value + "\n";
}

// Shortest form that reads back the same: "20", "0.5".
std::string number(double value) {
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back to the same double. "?"
    // stands in only if the conversion reports an error.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string plain(const PlaybackFile& file, bool withSamples) {
    std::string out;
    line(out, "File", terminalText(file.fileName));
    line(out, "Channel", terminalText(file.channelName));
    line(out, "Sample interval", number(file.sampleIntervalUs) + " us");
    line(out, "mV/div", std::to_string(file.mvPerDiv));
    line(out, "Samples", std::to_string(file.samples.size()));
    if (withSamples) {
        std::string values;
        // The values are separated by single spaces with none at the start, so an empty record
        // prints the label with nothing after it.
        for (const std::int16_t s : file.samples) {
            if (!values.empty())
                values += ' ';
            values += std::to_string(s);
        }
        line(out, "Sample values", values);
    }
    return out;
}

std::string json(const PlaybackFile& file, bool withSamples) {
    nlohmann::json out = nlohmann::json::object();
    out["fileName"] = wideToUtf8(file.fileName);
    out["channelName"] = wideToUtf8(file.channelName);
    out["sampleIntervalUs"] = file.sampleIntervalUs;
    out["mvPerDiv"] = file.mvPerDiv;
    // sampleCount is present even when the samples array is left out.
    out["sampleCount"] = file.samples.size();
    if (withSamples)
        out["samples"] = file.samples;
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

CliExitCode LoadCommand::run(const CliOptions& options, std::string& out, std::string& err) {
    PlaybackFile file;
    std::wstring message;
    if (!CsvLoader::load(utf8ToWide(options.device), file, message)) {
        err = "zivra-cli: " + wideToUtf8(message) + "\n";
        return CliExitCode::Device;
    }
    out = options.json ? json(file, options.samples) : plain(file, options.samples);
    return CliExitCode::Ok;
}

}  // namespace zivra
