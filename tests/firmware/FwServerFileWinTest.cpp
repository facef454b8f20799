// Where the candidate file is looked for on Windows: "\Zivra\fwserver.txt" below %APPDATA%.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "firmware/FwServerFile.h"

namespace zivra {
namespace {

// Sets or removes APPDATA for a scope and puts back the previous value when it ends.
class ScopedAppData {
  public:
    explicit ScopedAppData(const std::optional<std::wstring>& value) {
        wchar_t buffer[32768];
        // The call returns 0 when the variable is absent, or a size too big for the buffer when
        // the value does not fit. In both cases old_ stays empty, so the destructor removes the
        // variable.
        const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
        if (n > 0 && n < 32768)
            old_ = std::wstring(buffer, n);
        ::SetEnvironmentVariableW(L"APPDATA", value ? value->c_str() : nullptr);
    }
    // A null value removes the variable instead of setting it.
    ~ScopedAppData() { ::SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr); }

  private:
    std::optional<std::wstring> old_;
};

// The path is APPDATA plus "\Zivra\fwserver.txt", and there is none without APPDATA. "C:\" plus
// 256 letters is 259 characters and still gives a path, while 260 characters gives none.
TEST(FwServerFileWin, LivesBelowAppData) {
    {
        ScopedAppData appData(L"C:\\Users\\u\\AppData\\Roaming");
        EXPECT_EQ(FwServerFile::path(),
                  std::filesystem::path(L"C:\\Users\\u\\AppData\\Roaming\\Zivra\\fwserver.txt"));
    }
    {
        ScopedAppData appData(std::nullopt);
        EXPECT_EQ(FwServerFile::path(), std::nullopt);
    }
    {
        // 259 characters is still a folder; 260 is too long.
        ScopedAppData appData(L"C:\\" + std::wstring(256, L'a'));
        EXPECT_TRUE(FwServerFile::path().has_value());
    }
    {
        ScopedAppData appData(L"C:\\" + std::wstring(257, L'a'));
        EXPECT_EQ(FwServerFile::path(), std::nullopt);
    }
}

TEST(FwServerFileWin, ReadsTheFileBelowAppData) {
    // The process id keeps parallel test processes out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zivra-fwfile-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(folder / "Zivra");
    ScopedAppData appData(folder.wstring());
    EXPECT_EQ(FwServerFile::read(), "");
    {
        std::ofstream out(folder / "Zivra" / "fwserver.txt", std::ios::binary);
        // The file's CR LF comes back unchanged, so read returns the raw bytes.
        out << "fw.example:1259\r\n";
    }
    EXPECT_EQ(FwServerFile::read(), "fw.example:1259\r\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zivra
