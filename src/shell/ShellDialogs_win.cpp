// Runs on the user-interface thread only.
#include "shell/ShellDialogs.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

namespace zivra {
namespace {

constexpr DWORD kPathChars = MAX_PATH;  // 260, the dialogs' file buffer

// COM for the calling thread for as long as the folder browser needs it; released only when
// this initialisation succeeded (a thread already in another apartment keeps its own).
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

}  // namespace

std::optional<std::wstring> ShellDialogs::chooseFolder(const std::wstring& title) {
    ComScope com;
    wchar_t display[kPathChars] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner_ ? owner_() : nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen)
        return std::nullopt;
    // Long paths do not fit the classic call; the allocating one takes any length.
    std::optional<std::wstring> path;
    PWSTR buffer = nullptr;
    if (SUCCEEDED(SHGetNameFromIDList(chosen, SIGDN_FILESYSPATH, &buffer)) && buffer) {
        path = std::wstring(buffer);
        CoTaskMemFree(buffer);
    } else if (SHGetPathFromIDListW(chosen, display)) {
        path = std::wstring(display);
    }
    CoTaskMemFree(chosen);
    return path;
}

std::optional<std::wstring> ShellDialogs::chooseRecording(const std::wstring& folder) {
    wchar_t file[kPathChars] = {};
    static const wchar_t kFilter[] = L"记录波形 (*.csv)\0*.csv\0所有文件 (*.*)\0*.*\0";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner_ ? owner_() : nullptr;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = kPathChars;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn))
        return std::nullopt;
    return std::wstring(file);
}

void ShellDialogs::showWarning(const std::wstring& text) {
    const HWND owner = owner_ ? owner_() : nullptr;
    wchar_t title[128] = {};
    if (owner)
        GetWindowTextW(owner, title, 128);
    MessageBoxW(owner, text.c_str(), title, MB_OK | MB_ICONWARNING);
}

void ShellDialogs::stopArrowRepeat() {
    if (stopArrow_)
        stopArrow_();
}

}  // namespace zivra
