#pragma once
// Runs on the test's main thread, which owns the windows under test. Windows only.

#include <windows.h>

#include <chrono>
#include <functional>

namespace zivra::test {

// Dispatches this thread's messages until done() holds or the time is up (false then). A
// WM_QUIT met on the way is put back for the caller. The longest single dispatch is kept in
// *longest when given: how long the window was unresponsive at most.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(5),
                      std::chrono::milliseconds* longest = nullptr) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                return done();
            }
            const auto start = Clock::now();
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (longest) {
                const auto took =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                if (took > *longest)
                    *longest = took;
            }
        }
    }
    return true;
}

}  // namespace zivra::test
