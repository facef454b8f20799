#pragma once
// Value type; any thread.
// The time rules of a login. The defaults are what the service expects; tests that talk to a
// real socket may shorten the windows so that a silent peer does not cost seconds.

#include <chrono>

namespace zivra {

struct AccountTiming {
    // Consecutive requests start at least this far apart.
    std::chrono::milliseconds spacing{2200};
    // The whole exchange over all candidates.
    std::chrono::milliseconds deadline{8000};
    // Receiving from one candidate, counted from its send.
    std::chrono::milliseconds candidateWindow{3000};
    // Name resolution of one candidate.
    std::chrono::milliseconds resolveLimit{5000};
    // Longest single wait, so that stop is seen promptly.
    std::chrono::milliseconds slice{50};

    friend bool operator==(const AccountTiming&, const AccountTiming&) = default;
};

}  // namespace zivra
