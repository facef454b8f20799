// Runs on the user-interface thread only.
#include "shell/StatusLine.h"

#include <string_view>

#include "common/TextConv.h"
#include "engine/Scales.h"
#include "engine/ValueFormat.h"

namespace zivra {
namespace {

// The prefix a device's waveform chunk starts with; a reply that begins with it is shown as a
// fixed marker instead of its text.
constexpr std::string_view kChunkStart = "{\"D\":";
const std::wstring kBar = L"    |    ";

// A text shorter than the prefix compares unequal, so a short reply is never taken for a chunk.
bool isChunk(const std::string& text) {
    return text.compare(0, kChunkStart.size(), kChunkStart) == 0;
}

// The first n characters of a UTF-8 text, as wide text. Characters are UTF-16 units on Windows
// and code points elsewhere; a cut never splits a surrogate pair.
std::wstring firstChars(const std::string& utf8, std::size_t n) {
    std::wstring text = utf8ToWide(utf8);
    if (text.size() <= n)
        return text;
    // Keeps surrogate pairs whole: with n = 200 and a high surrogate at index 199, the cut moves
    // back to 199 so half a pair is never left at the end.
    std::size_t cut = n;
    if constexpr (sizeof(wchar_t) == 2) {
        const wchar_t last = text[cut - 1];
        if (last >= 0xD800 && last <= 0xDBFF)
            --cut;
    }
    text.resize(cut);
    return text;
}

// The link step shown in the counters: 2 for Ready, 3 for Failed, 1 for every other state.
int step(const SessionHandle& s) {
    switch (s.state()) {
        case SessionState::Ready:
            return 2;
        case SessionState::Failed:
            return 3;
        default:
            return 1;
    }
}

std::wstring number(std::int64_t v) {
    return std::to_wstring(v);
}

std::wstring linkCounters(const SessionHandle& s, const SessionStatistics& st) {
    return L"步" + number(step(s)) + L" 发" + number(st.sentOk) + L" 收" + number(st.receivedBytes);
}

// Puts " / " only between entries, so one entry gets no separator and an empty list gives an empty
// text.
std::wstring joined(const std::vector<std::wstring>& parts) {
    std::wstring out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += L" / ";
        out += parts[i];
    }
    return out;
}

}  // namespace

void StatusLine::setNotice(std::wstring text, TimePoint now) {
    notice_ = std::move(text);
    deadline_ = now + kNoticeDuration;
}

// Expiry is checked before composing, so a notice disappears on the first tick at or after its
// deadline. A flag is set only when a text differs from the stored one. Neither composed text can
// be empty, so the first update reports both as changed.
StatusLine::Changes StatusLine::update(const Inputs& in, TimePoint now) {
    if (!notice_.empty() && now >= deadline_)
        notice_.clear();
    Changes changes;
    std::wstring status = composeStatus(in, notice_);
    if (status != status_) {
        status_ = std::move(status);
        changes.status = true;
    }
    std::wstring diagnostics = composeDiagnostics(in);
    if (diagnostics != diagnostics_) {
        diagnostics_ = std::move(diagnostics);
        changes.diagnostics = true;
    }
    return changes;
}

std::wstring StatusLine::composeStatus(const Inputs& in, const std::wstring& notice) {
    // Each state needs the one before it: not ready means not running, and triggered needs running
    // plus at least one frame in the last second.
    const bool ready = in.current && in.current->isReady();
    const bool running = ready && in.running;
    const bool triggered = running && in.framesLastSecond > 0;
    std::wstring rate = kPlaceholder;
    if (ready) {
        const double interval = in.current->sampleIntervalUs();
        // 1e6 / interval turns an interval of 0.5 into a rate of 2,000,000; a zero or negative
        // interval formats 0.0 instead of dividing.
        rate = formatSampleRate(interval > 0 ? 1e6 / interval : 0.0);
    }
    // The LAN listener's text leads; a notice follows it after a dot and comes before the fixed
    // fields.
    std::wstring text = in.lanStatus;
    if (!notice.empty())
        text += L" · " + notice;
    text += kBar;
    text += L"采样率: " + rate + kBar + L"运行状态: " + (running ? L"正在采集" : L"已暂停") + kBar +
            L"触发状态: " + (triggered ? L"已触发" : L"等待");
    return text;
}

std::wstring StatusLine::composeDiagnostics(const Inputs& in) {
    std::wstring text;
    if (const SessionHandle* s = in.current) {
        const SessionStatistics st = s->statistics();
        text = L"A=" + number(s->boardType()) + L" I=" + number(s->deviceNumber()) + L" CH=" +
               number(s->channelCount()) + L" 帧=" + number(st.frames) + L" D=" +
               number(st.lastDataLength) + L" 点=" + number(st.lastPoints) + L" 坏=" +
               number(st.badChunks) + L" 异常=" + number(s->abnormalCount());
        // The current session's reply is cut at 200 characters; port probes are cut at 40.
        const std::string last = s->lastText();
        if (!last.empty())
            text += L" · " + (isChunk(last) ? std::wstring(L"<波形数据>") : firstChars(last, 200));
    } else {
        text = L"未连接";
    }

    std::vector<std::wstring> probes;
    for (const SessionHandle* s : in.probes) {
        const SessionStatistics st = s->statistics();
        std::wstring entry = linkCounters(*s, st);
        // A probe that has received no bytes shows no reply text, whatever lastText holds.
        const std::string last = st.receivedBytes > 0 ? s->lastText() : std::string();
        if (!last.empty())
            entry += isChunk(last) ? std::wstring(L" <波形数据>") : L" " + firstChars(last, 40);
        probes.push_back(std::move(entry));
    }
    // The probe and network sections are added only when they have entries, and each starts with
    // its entry count.
    if (!probes.empty())
        text +=
            L" · USB×" + number(static_cast<std::int64_t>(probes.size())) + L" " + joined(probes);

    std::vector<std::wstring> network;
    for (const NetworkTab& tab : in.networkTabs) {
        const SessionStatistics st = tab.session->statistics();
        network.push_back(number(tab.session->deviceNumber()) + L"@" + tab.host + L" " +
                          linkCounters(*tab.session, st));
    }
    if (!network.empty())
        text += L" · WiFi×" + number(static_cast<std::int64_t>(network.size())) + L" " +
                joined(network);
    return text;
}

}  // namespace zivra
