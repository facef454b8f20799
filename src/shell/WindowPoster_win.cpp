// Worker threads: post and atomics only.
#include "shell/WindowPoster.h"

namespace zivra {

void WindowPoster::post(AppMessage message, std::intptr_t wParam) {
    if (HWND hwnd = hwnd_.load())
        PostMessageW(hwnd, static_cast<UINT>(message), static_cast<WPARAM>(wParam), 0);
}

}  // namespace zivra
