// Runs on the user-interface thread only.
#include "shell/ShellDialogs.h"

#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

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

// The classic folder browser: new dialog style with an edit box, file-system folders only.
std::optional<std::wstring> browseForFolder(HWND owner, const std::wstring& title) {
    wchar_t display[kPathChars] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen)
        return std::nullopt;
    std::optional<std::wstring> path;
    if (SHGetPathFromIDListW(chosen, display))
        path = std::wstring(display);
    CoTaskMemFree(chosen);
    return path;
}

}  // namespace

std::optional<std::wstring> ShellDialogs::chooseFolder(const std::wstring& title) {
    ComScope com;
    const HWND owner = owner_ ? owner_() : nullptr;
    // The shell's folder picker, whose name field takes a typed path; the classic folder
    // browser where that cannot be made.
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&dialog))))
        return browseForFolder(owner, title);
    DWORD options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(title.c_str());
    if (FAILED(dialog->Show(owner)))
        return std::nullopt;  // cancelled
    Microsoft::WRL::ComPtr<IShellItem> item;
    PWSTR buffer = nullptr;
    if (FAILED(dialog->GetResult(&item)) ||
        FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &buffer)) || !buffer)
        return std::nullopt;
    std::wstring path(buffer);
    CoTaskMemFree(buffer);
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
