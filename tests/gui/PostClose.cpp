// zivra_post_close TITLE: closes the top-level window with exactly that title the way a user's
// click on its close button does, by posting WM_CLOSE, and returns without waiting. Used by the
// GUI scripts under Wine, where no window manager is there to send the close request.
//
// Exit codes: 0 posted, 1 usage, 2 no such window, 3 more than one such window (which one the
// caller meant is unknown, so none is touched), 4 posting failed.

#include <windows.h>

#include <cwchar>
#include <string>

namespace {

struct Search {
    const wchar_t* title;
    HWND found = nullptr;
    int count = 0;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return TRUE;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    if (text == search->title) {
        search->found = hwnd;
        ++search->count;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: zivra_post_close TITLE\n");
        return 1;
    }
    Search search{argv[1]};
    EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
    if (search.count == 0) {
        std::fwprintf(stderr, L"zivra_post_close: no window titled \"%ls\"\n", argv[1]);
        return 2;
    }
    if (search.count > 1) {
        std::fwprintf(stderr, L"zivra_post_close: %d windows titled \"%ls\"\n", search.count,
                      argv[1]);
        return 3;
    }
    if (!PostMessageW(search.found, WM_CLOSE, 0, 0)) {
        std::fwprintf(stderr, L"zivra_post_close: PostMessage failed (%lu)\n", GetLastError());
        return 4;
    }
    return 0;
}
