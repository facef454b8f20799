#pragma once
// The instrument's firmware side: the switch into its boot loader, the boot loader's exchange
// (identity with board type 6, erase, checked blocks, finish), the flash it keeps, and the
// restart into normal mode with the version of the image flashed. While the boot loader runs
// (or the instrument restarts) it takes every host message; in normal mode only the switch
// command. Faults: refused, lost, late and duplicated blocks and acknowledgements, a link that
// drops at a chosen stage, an instrument that never comes back. Runs on the simulator's single
// thread; the simulator carries out the link and power actions it asks for.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "BootLoaderOptions.h"
#include "MessageSink.h"

namespace zivra::sim {

class BootLoader {
  public:
    using Clock = std::chrono::steady_clock;
    using EventFn = std::function<void(const std::string&)>;

    enum class Action {
        DropLink,         // close the pty (the host sees the port vanish)
        ServeLink,        // serve the pty again
        EnterBootLoader,  // the normal engines stop (they forget the host)
        PowerUp,          // fresh normal engines reporting firmwareVersion()
    };

    BootLoader(const BootLoaderOptions& options, int firmwareVersion, int deviceNumber,
               std::string name, EventFn emit);

    // False when an option's image cannot be read or a fault command is wrong (error says why).
    bool setUp(std::string& error);

    // True while the normal engines must neither answer nor stream.
    bool active() const { return mode_ != Mode::Normal; }
    int firmwareVersion() const { return version_; }

    // A whole host message from the link behind sink; true when the firmware side took it.
    bool intercept(const std::string& text, MessageSink& sink);
    // Runs what is due (delayed acknowledgements, restarts, link returns).
    void tick(Clock::time_point now);
    Clock::time_point nextWake() const;
    // Actions for the simulator, oldest first; the queue is emptied.
    std::vector<Action> takeActions();
    // A link went away: acknowledgements still held for it are lost with it.
    void linkGone(const MessageSink& sink);

    // A stdin command; false when it is none of the boot loader's.
    bool command(const std::vector<std::string>& words, std::string& reply);

  private:
    enum class Mode { Normal, BootLoader, Restarting, Silent };

    struct Delayed {
        Clock::time_point at;
        MessageSink* sink;
        std::string text;
    };

    void handleBootLoader(int code, const std::string& text, MessageSink& sink);
    void handleBlock(const std::string& text, MessageSink& sink);
    void finish();
    void restart(Mode target, bool dropLink);
    void dropLinkNow(const std::string& stage);
    void sendAck(MessageSink& sink, const std::string& text);
    bool chance(int percent);
    bool dropAt(const std::string& stage, int block = -1);
    bool complete() const;
    std::vector<std::uint8_t> image() const;
    int versionFor(const std::vector<std::uint8_t>& image) const;
    bool writeFile(const std::string& path, std::string& error) const;
    std::string identityReport() const;
    void emit(const std::string& line) const;

    const BootLoaderOptions options_;
    int version_;
    const int deviceNumber_;
    const std::string name_;
    EventFn emit_;
    Mode mode_;
    Mode restartTarget_ = Mode::Normal;
    Clock::time_point restartAt_ = Clock::time_point::max();
    Clock::time_point serveAt_ = Clock::time_point::max();
    std::deque<Action> actions_;
    std::vector<Delayed> delayed_;
    std::vector<std::pair<MessageSink*, std::string>> held_;

    std::vector<std::pair<int, std::vector<std::uint8_t>>> imageFiles_;  // version, bytes
    std::map<int, std::vector<std::uint8_t>> blocks_;  // written since the last erase
    bool finishedWhole_ = false;                       // the last finish found a whole image

    // Faults
    int nakPercent_ = 0;
    int losePercent_ = 0;
    int latePercent_ = 0;
    int dupPercent_ = 0;
    std::string dropStage_;
    int dropBlock_ = -1;
    bool neverBack_ = false;
    bool ignoreSwitch_ = false;
    int eraseMs_ = 0;
    std::mt19937 rng_{1};

    // Counters
    int erases_ = 0;
    int blocksTaken_ = 0;
    int naks_ = 0;
    int lost_ = 0;
};

}  // namespace zivra::sim
