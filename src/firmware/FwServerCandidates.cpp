// Pure functions; any thread.
#include "firmware/FwServerCandidates.h"

#include <algorithm>
#include <cstdint>

#include "common/TextConv.h"

namespace zivra {
namespace {

std::string_view trimBlanks(std::string_view line) {
    const auto first = line.find_first_not_of(" \t");
    if (first == line.npos)
        return {};
    const auto last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// Five digits at most keep value below 100000, so it cannot overflow; leading zeros pass ("080" is
// 80), while 0 and 65536 fail. port is written only on success.
bool portValue(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5)
        return false;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// The port is the whole text after the first colon, so "h:1:2" is refused because "1:2" holds a
// non-digit.
bool isCandidate(std::string_view line) {
    const auto colon = line.find(':');
    std::uint16_t port = 0;
    return colon != line.npos && colon != 0 && portValue(line.substr(colon + 1), port);
}

}  // namespace

// The <= lets the piece after the last line end be read. A CR LF pair yields an empty piece
// between its two bytes, which is dropped, and a line cut by the size limit is judged as cut.
// "a:1\r\nb:2" gives a:1 and b:2.
std::vector<std::string> FwServerCandidates::parseFile(std::string_view bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), kMaxFileBytes));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= bytes.size()) {
        const auto end = bytes.find_first_of("\r\n", start);
        const auto line =
            trimBlanks(bytes.substr(start, end == bytes.npos ? bytes.npos : end - start));
        if (!line.empty() && isCandidate(line))
            lines.emplace_back(line);
        if (end == bytes.npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Each built-in is searched for in the growing list, so a repeated built-in is added once, while
// repeats inside the file stay.
std::vector<std::string> FwServerCandidates::build(std::vector<std::string> fileLines,
                                                   const std::vector<std::string>& builtins) {
    for (const auto& builtin : builtins) {
        if (std::find(fileLines.begin(), fileLines.end(), builtin) == fileLines.end())
            fileLines.push_back(builtin);
    }
    return fileLines;
}

void FwServerCandidates::preferLastGood(std::vector<std::string>& candidates,
                                        const std::string& lastGood) {
    if (lastGood.empty())
        return;
    // rotate over [begin, it + 1) puts the match first and shifts the entries before it one place
    // back: {a,b,c} with c gives {c,a,b}. Only the first equal entry moves.
    const auto it = std::find(candidates.begin(), candidates.end(), lastGood);
    if (it != candidates.end())
        std::rotate(candidates.begin(), it, it + 1);
}

// The separator goes only between neighbours; an empty list leaves nothing between the brackets.
std::wstring FwServerCandidates::unreachableText(const std::vector<std::string>& candidates) {
    std::wstring text = L"无法连接升级服务器（";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i > 0)
            text += L"、";
        text += utf8ToWide(candidates[i]);
    }
    text += L"）";
    return text;
}

std::wstring FwServerCandidates::serverText(const std::string& server) {
    return L"无法连接升级服务器（" + utf8ToWide(server) + L"）";
}

bool FwServerCandidates::split(const std::string& candidate, std::string& host,
                               std::uint16_t& port) {
    const auto colon = candidate.find(':');
    // host is left untouched on failure; an empty host, from a leading colon, is refused.
    if (colon == std::string::npos || colon == 0)
        return false;
    if (!portValue(std::string_view(candidate).substr(colon + 1), port))
        return false;
    host = candidate.substr(0, colon);
    return true;
}

}  // namespace zivra
