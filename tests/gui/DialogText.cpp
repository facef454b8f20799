// zivra_dialog TITLE [--press ok|yes|no|cancel]: prints, one a line in UTF-8, the texts of the
// static controls of the visible dialog box (a message box) titled exactly TITLE, and with
// --press clicks one of its buttons. Used by the GUI scripts under Wine to read what a message
// box says and to answer it.
//
// Exit codes: 0 done, 1 usage, 2 no such dialog, 3 no such button.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring textOf(HWND hwnd) {
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
    return text;
}

std::wstring classOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

struct Search {
    const wchar_t* title;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    if (IsWindowVisible(hwnd) && classOf(hwnd) == L"#32770" && textOf(hwnd) == search->title) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK printStatic(HWND hwnd, LPARAM) {
    if (classOf(hwnd) != L"Static")
        return TRUE;
    const std::wstring text = textOf(hwnd);
    if (text.empty())
        return TRUE;
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n,
                        nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fputc('\n', stdout);
    return TRUE;
}

int buttonId(const wchar_t* name) {
    if (std::wcscmp(name, L"ok") == 0)
        return IDOK;
    if (std::wcscmp(name, L"yes") == 0)
        return IDYES;
    if (std::wcscmp(name, L"no") == 0)
        return IDNO;
    if (std::wcscmp(name, L"cancel") == 0)
        return IDCANCEL;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool press = argc == 4 && std::wcscmp(argv[2], L"--press") == 0;
    if (argc != 2 && !press) {
        std::fwprintf(stderr, L"usage: zivra_dialog TITLE [--press ok|yes|no|cancel]\n");
        return 1;
    }
    Search search{argv[1]};
    EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::fwprintf(stderr, L"zivra_dialog: no dialog titled \"%ls\"\n", argv[1]);
        return 2;
    }
    EnumChildWindows(search.found, &printStatic, 0);
    std::fflush(stdout);
    if (!press)
        return 0;
    const int id = buttonId(argv[3]);
    HWND button = id ? GetDlgItem(search.found, id) : nullptr;
    if (!button) {
        std::fwprintf(stderr, L"zivra_dialog: no button \"%ls\"\n", argv[3]);
        return 3;
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    return 0;
}
