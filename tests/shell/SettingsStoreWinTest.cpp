// Runs on the test's main thread (Windows, under Wine in CI).
#include <windows.h>

#include <dpapi.h>

#include <gtest/gtest.h>

#include <string>

#include "shell/DpapiSecretProtector.h"
#include "shell/ProfileSettings.h"
#include "shell/RegistrySettingsStore.h"

namespace zivra {
namespace {

// Each test works under a key for this process below HKEY_CURRENT_USER. SetUp must clear leftovers
// successfully before the test starts, and TearDown clears again without checking the result.
class RegistrySettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store.removeAll()); }
    void TearDown() override { store.removeAll(); }

    // Adding the process id keeps test processes that run at the same time out of each other's
    // keys.
    std::wstring base = L"Software\\Zivra\\ZivraTest" + std::to_wstring(GetCurrentProcessId());
    RegistrySettingsStore store{base};
};

TEST_F(RegistrySettingsStoreTest, StringValuesBySectionAndKey) {
    EXPECT_EQ(store.read(L"Settings", L"RecordDir"), L"") << "absent";
    // The non-ASCII path checks that wide text round-trips through the registry.
    ASSERT_TRUE(store.write(L"Settings", L"RecordDir", L"C:\\记录\\Zivra"));
    ASSERT_TRUE(store.write(L"ZeroPos", L"4711.0", L"120"));
    EXPECT_EQ(store.read(L"Settings", L"RecordDir"), L"C:\\记录\\Zivra");
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.0"), L"120");
    // An empty written value reads back the same as an absent one.
    ASSERT_TRUE(store.write(L"ZeroPos", L"4711.0", L""));
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.0"), L"");

    // Written where the program keeps them: a REG_SZ under <base>\<section>.
    wchar_t buffer[64] = {};
    // RegGetValueW takes this size in bytes, not characters.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const std::wstring path = base + L"\\Settings";
    // RRF_RT_ANY accepts any type, so the stored type can be checked rather than filtered out.
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"RecordDir", RRF_RT_ANY, &type, buffer,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
}

TEST_F(RegistrySettingsStoreTest, AValueOfAnotherTypeReadsAsEmpty) {
    // This first write creates the ZeroPos key, so RegOpenKeyExW below can open it.
    ASSERT_TRUE(store.write(L"ZeroPos", L"x", L"1"));
    HKEY key = nullptr;
    const std::wstring path = base + L"\\ZeroPos";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD number = 150;
    // The value is replaced with a REG_DWORD, and the store must not turn that number into text.
    RegSetValueExW(key, L"4711.0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(key);
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.0"), L"");
}

TEST_F(RegistrySettingsStoreTest, ThePasswordIsStoredProtectedForTheUser) {
    DpapiSecretProtector protector;
    ProfileSettings settings(store, protector);
    ASSERT_TRUE(settings.saveAccount(L"13800138000", L"135790"));
    const std::wstring stored = store.read(L"Account", L"Passwd");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(L"135790"), std::wstring::npos);
    EXPECT_EQ(settings.account().password, L"135790");

    // A damaged blob, or one protected without our entropy, reads as no password.
    const std::wstring damaged = stored.substr(0, stored.size() - 8);
    store.write(L"Account", L"Passwd", damaged);
    EXPECT_EQ(settings.account().password, L"");

    std::string clear = "135790";
    DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(clear.data())};
    DATA_BLOB out{};
    // This blob comes straight from CryptProtectData with no entropy, and DpapiSecretProtector
    // must refuse it.
    ASSERT_TRUE(
        CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
    const std::string foreign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    EXPECT_FALSE(protector.unprotect(foreign));
    // The dereference relies on protect succeeding for the current user.
    EXPECT_EQ(protector.unprotect(*protector.protect("135790")), "135790");
    // Protecting the same text twice must give different blobs.
    EXPECT_NE(protector.protect("135790"), protector.protect("135790"))
        << "two protections of one text differ";
}

}  // namespace
}  // namespace zivra
