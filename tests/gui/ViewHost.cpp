// Runs on the user-interface thread (the process's only thread).
//
// zivra_view_host [options]: a plain window holding the top bar, the waveform view and the
// measurement bar, fed with fixed synthetic signals, that prints every callback of the views as
// one line on stdout. The GUI tests drive it with xdotool and check its pixels.
//
// Signals: a device (source id 7) with CH1 sine (zero 120), CH2 square (zero 280), CH3 triangle
// (zero 395, its tab clamped to the bottom), CH4 flat (zero -30, its tab clamped to the top),
// CH5..CH8 sines with --channels 8; the virtual set (id 0) with XY1, a 1024-point circle of
// radius 100 around the middle. 600 points 20 µs apart, 1 V/div. Trigger on CH1 at 300, 500 mV.
//
// Options:
//   --cursor off|time|voltage   cursor mode (channel CH1)
//   --current ID                the current source: 7 (the device, default) or 0 (the set)
//   --limits                    CH1 upper 1000 mV and lower -1000 mV, both on (both hit)
//   --ready / --running         top bar device state
//   --login STATE,COUNT         top bar login display
//   --recording N / --saved NAME / --status TEXT   measurement bar right-hand item
//   --channels N                device channels (4 or up to 8)
//   --paint-median N            after showing, paint the waveform view N times, print the median
//                               paint time and the resources created, and exit
//
// Lines printed: "ready dpi=D topbar=X,Y,W,H waveform=... measurebar=... plot=L,T,R,B" (pixels,
// plot in DIP); "trigger-level MV", "trigger-position P", "limit CH upper|lower MV",
// "zero ID CH Z", "origin ID CH X Y", "hits A,B,..." (per channel: u, l, ul or -),
// "cards TITLE=VALUE|..." when the cursor cards change, "action NAME", "paint-median MS",
// "paint-resources N".

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "display/MeasureBar.h"
#include "display/WaveformView.h"
#include "ui/Dpi.h"
#include "ui/TopBarView.h"
#include "win/Window.h"

namespace zivra {
namespace {

constexpr int kWidthDip = 616;
constexpr int kTopDip = 48;
constexpr int kWaveDip = 444;
constexpr int kBarDip = 64;

struct Options {
    int cursor = 0;
    int current = 7;
    bool limits = false;
    bool ready = false;
    bool running = false;
    int login = 0;
    int devices = 0;
    long long recording = -1;
    std::wstring saved;
    std::wstring status;
    int channels = 4;
    int paintMedian = 0;
};

std::string utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class SyntheticDevice : public ChannelSnapshotSource {
  public:
    std::vector<ChannelModel> channels;
    std::vector<ChannelModel> channelSnapshot() const override { return channels; }
};

class SyntheticSet : public ChannelListProvider {
  public:
    std::vector<ChannelModel> channels;
    std::vector<ChannelModel> channelList() const override { return channels; }
};

ChannelModel makeChannel(const wchar_t* name, int index, int n, double (*shape)(int, int)) {
    ChannelModel c;
    c.name = name;
    c.sampleIntervalUs = 20.0;
    c.mvPerDiv = 1000;
    c.samples.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        c.samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(shape(i, index)));
    return c;
}

// CH1 has a period of 200 samples; the extra channels CH5..CH8 get shorter ones.
double sine(int i, int index) {
    const double period = index < 4 ? 200.0 : 200.0 - 20.0 * (index - 3);
    return -80.0 * std::sin(2.0 * std::numbers::pi * i / period);
}
double square(int i, int) {
    return (i / 50) % 2 == 0 ? -40.0 : 40.0;
}
double triangle(int i, int) {
    const int p = i % 100;
    return p < 50 ? p - 25.0 : 75.0 - p;
}
double flat(int, int) {
    return 0.0;
}

class HostWindow : public Window {
  public:
    explicit HostWindow(Options options) : options_(std::move(options)) {}

    bool create() {
        const UINT dpi = GetDpiForSystem();
        RECT rc{0, 0, scaleForDpi(kWidthDip, dpi), scaleForDpi(kTopDip + kWaveDip + kBarDip, dpi)};
        return Window::create(L"Zivra view host", WS_POPUP | WS_CLIPCHILDREN, rc);
    }

    void showAndReport() {
        ShowWindow(hwnd(), SW_SHOW);
        UpdateWindow(hwnd());
        UpdateWindow(wave_.hwnd());
        const auto rect = [](const Window& w) {
            RECT r{};
            GetWindowRect(w.hwnd(), &r);
            return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                   std::to_string(r.right - r.left) + "," + std::to_string(r.bottom - r.top);
        };
        const RectF plot = wave_.model().scene().hits().plot.rect();
        char p[96];
        std::snprintf(p, sizeof p, "%g,%g,%g,%g", plot.left, plot.top, plot.right, plot.bottom);
        say("ready dpi=" + std::to_string(dpi()) + " topbar=" + rect(top_) +
            " waveform=" + rect(wave_) + " measurebar=" + rect(bar_) + " plot=" + p);
    }

    void paintMedian(int n) {
        const auto before = wave_.resourceCreations().total();
        LARGE_INTEGER freq{};
        QueryPerformanceFrequency(&freq);
        std::vector<double> ms;
        for (int i = 0; i < n; ++i) {
            LARGE_INTEGER a{};
            LARGE_INTEGER b{};
            QueryPerformanceCounter(&a);
            InvalidateRect(wave_.hwnd(), nullptr, FALSE);
            UpdateWindow(wave_.hwnd());
            QueryPerformanceCounter(&b);
            ms.push_back(static_cast<double>(b.QuadPart - a.QuadPart) * 1000.0 /
                         static_cast<double>(freq.QuadPart));
        }
        std::sort(ms.begin(), ms.end());
        char line[64];
        std::snprintf(line, sizeof line, "paint-median %.3f", ms[ms.size() / 2]);
        say(line);
        say("paint-resources " + std::to_string(wave_.resourceCreations().total() - before));
    }

  protected:
    WindowClass windowClass() const override {
        WindowClass wc;
        wc.name = L"ZivraViewHost";
        return wc;
    }

    bool onCreate(const CREATESTRUCTW&) override {
        const RECT none{0, 0, 0, 0};
        if (!top_.create(hwnd(), none) || !wave_.create(hwnd(), none, 1001) ||
            !bar_.create(hwnd(), none, 1002))
            return false;
        layout();
        wire();
        feed();
        return true;
    }

    void onSize(UINT, int, int) override { layout(); }
    void onDestroy() override { PostQuitMessage(0); }

  private:
    void layout() {
        RECT rc{};
        GetClientRect(hwnd(), &rc);
        const int top = dpiScale(kTopDip);
        const int bar = dpiScale(kBarDip);
        MoveWindow(top_.hwnd(), 0, 0, rc.right, top, TRUE);
        MoveWindow(wave_.hwnd(), 0, top, rc.right, std::max(0L, rc.bottom - top - bar), TRUE);
        MoveWindow(bar_.hwnd(), 0, std::max(0L, rc.bottom - bar), rc.right, bar, TRUE);
    }

    void wire() {
        WaveformCallbacks cb;
        cb.onTriggerLevelCommitted = [](int mv) { say("trigger-level " + std::to_string(mv)); };
        cb.onTriggerPositionCommitted = [](int p) { say("trigger-position " + std::to_string(p)); };
        cb.onLevelLimitCommitted = [](int ch, bool upper, int mv) {
            say("limit " + std::to_string(ch) + (upper ? " upper " : " lower ") +
                std::to_string(mv));
        };
        cb.onZeroCommitted = [](int id, int ch, int z) {
            say("zero " + std::to_string(id) + " " + std::to_string(ch) + " " + std::to_string(z));
        };
        cb.onXyOriginCommitted = [](int id, int ch, int x, int y) {
            say("origin " + std::to_string(id) + " " + std::to_string(ch) + " " +
                std::to_string(x) + " " + std::to_string(y));
        };
        cb.onLevelHitsChanged = [](const std::vector<LevelLimitChannel>& hits) {
            std::string line = "hits ";
            for (std::size_t i = 0; i < hits.size(); ++i) {
                if (i > 0)
                    line += ',';
                std::string h =
                    std::string(hits[i].upperHit ? "u" : "") + (hits[i].lowerHit ? "l" : "");
                line += h.empty() ? "-" : h;
            }
            say(line);
        };
        cb.onCursorCards = [this](const std::vector<MeasureCard>& cards) { showCards(cards); };
        wave_.setCallbacks(std::move(cb));

        top_.setActionCallback([](TopBarView::Action a) {
            static const char* const names[] = {"Settings", "Run", "Stop", "Firmware",
                                                "Screenshot"};
            say(std::string("action ") + names[static_cast<int>(a)]);
        });
    }

    void showCards(const std::vector<MeasureCard>& cursorCards) {
        if (cursorCards != lastCursorCards_) {
            lastCursorCards_ = cursorCards;
            std::wstring line = L"cards ";
            for (std::size_t i = 0; i < cursorCards.size(); ++i) {
                if (i > 0)
                    line += L'|';
                line += cursorCards[i].title + L"=" +
                        (cursorCards[i].values.empty() ? L"" : cursorCards[i].values[0]);
            }
            say(utf8(line));
        }
        std::vector<MeasureCard> all = cursorCards;
        all.push_back({L"CH1 峰峰值", {L"3.20 V"}, 0xFF4CAF50, true});
        all.push_back({L"CH1 平均值", {L"0.0 mV"}, 0xFF4CAF50, true});
        bar_.setCards(true, all);
    }

    void feed() {
        device_ = std::make_shared<SyntheticDevice>();
        auto& ch = device_->channels;
        ch.push_back(makeChannel(L"CH1", 0, 600, sine));
        ch.push_back(makeChannel(L"CH2", 1, 600, square));
        ch.push_back(makeChannel(L"CH3", 2, 600, triangle));
        ch.push_back(makeChannel(L"CH4", 3, 600, flat));
        std::vector<std::int32_t> zeros{120, 280, 395, -30};
        for (int i = 4; i < std::clamp(options_.channels, 4, 8); ++i) {
            const std::wstring name = L"CH" + std::to_wstring(i + 1);
            ch.push_back(makeChannel(name.c_str(), i, 600, sine));
            zeros.push_back(60 + 40 * i);
        }
        ChannelModel xy;
        xy.name = L"XY1";
        xy.mvPerDiv = 1000;
        xy.mvPerDivY = 1000;
        for (int i = 0; i < 1024; ++i) {
            const double a = 2.0 * std::numbers::pi * i / 1024.0;
            xy.samples.push_back(static_cast<std::int16_t>(std::lround(100.0 * std::cos(a))));
            xy.samplesY.push_back(static_cast<std::int16_t>(std::lround(100.0 * std::sin(a))));
        }
        xy.pointsPerScreen = 1024;
        virtualSet_.channels.push_back(xy);

        std::vector<DisplayChannel> list;
        for (std::size_t i = 0; i < zeros.size(); ++i)
            list.push_back({0, static_cast<std::int32_t>(i), zeros[i]});
        list.push_back({1, 0, 200});
        wave_.setSources({ViewSource{7, device_, nullptr}, ViewSource{0, {}, &virtualSet_}}, list);
        wave_.setCurrentSource(options_.current);
        wave_.setTriggerChannel(0);
        wave_.setTriggerPosition(300);
        wave_.setTriggerLevel(500);
        wave_.setCursorMode(options_.cursor);
        if (options_.limits) {
            LevelLimitChannel l;
            l.upperOn = true;
            l.upper = 1000;
            l.lowerOn = true;
            l.lower = -1000;
            std::vector<LevelLimitChannel> limits(ch.size());
            limits[0] = l;
            wave_.setLevelLimits(limits);
        }

        top_.setDeviceState(options_.ready, options_.running);
        top_.setLoginDisplay(options_.login, options_.devices);
        if (options_.recording >= 0)
            bar_.setRecording(true, options_.recording);
        bar_.setSavedText(options_.saved);
        bar_.setStatusText(options_.status);
        showCards({});
    }

    Options options_;
    std::shared_ptr<SyntheticDevice> device_;
    SyntheticSet virtualSet_;
    std::vector<MeasureCard> lastCursorCards_{MeasureCard{L"-", {}, 0, false}};
    // Children last: they go before the members above.
    TopBarView top_;
    WaveformView wave_;
    MeasureBar bar_;
};

bool parse(int argc, wchar_t** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        const wchar_t* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == L"--cursor" && next) {
            const std::wstring m = argv[++i];
            o.cursor = m == L"time" ? 1 : (m == L"voltage" ? 2 : 0);
        } else if (a == L"--current" && next) {
            o.current = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (a == L"--limits") {
            o.limits = true;
        } else if (a == L"--ready") {
            o.ready = true;
        } else if (a == L"--running") {
            o.running = true;
        } else if (a == L"--login" && next) {
            if (std::swscanf(argv[++i], L"%d,%d", &o.login, &o.devices) != 2)
                return false;
        } else if (a == L"--recording" && next) {
            o.recording = std::wcstoll(argv[++i], nullptr, 10);
        } else if (a == L"--saved" && next) {
            o.saved = argv[++i];
        } else if (a == L"--status" && next) {
            o.status = argv[++i];
        } else if (a == L"--channels" && next) {
            o.channels = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else if (a == L"--paint-median" && next) {
            o.paintMedian = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace
}  // namespace zivra

int wmain(int argc, wchar_t** argv) {
    zivra::Options options;
    if (!zivra::parse(argc, argv, options)) {
        std::fprintf(stderr, "zivra_view_host: bad arguments (see the head of ViewHost.cpp)\n");
        return 2;
    }
    // Lines end in "\n" alone, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    // Wine reports failure although the process ends up per-monitor aware; either way is fine.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    zivra::HostWindow host(options);
    if (!host.create()) {
        std::fprintf(stderr, "zivra_view_host: the window could not be created\n");
        return 1;
    }
    host.showAndReport();
    if (options.paintMedian > 0) {
        host.paintMedian(options.paintMedian);
        host.destroy();
    }
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
