// Runs on the test's main thread.
#include "shell/ProfileSettings.h"

#include <gtest/gtest.h>

#include "ShellFakes.h"
#include "common/TextConv.h"
#include "shell/MemorySettingsStore.h"

namespace zivra {
namespace {

// Each test gets a fresh in-memory store and fake protector, and the ProfileSettings under test
// reads and writes through those two, so a test can seed or inspect the store directly.
class ProfileSettingsTest : public ::testing::Test {
  protected:
    MemorySettingsStore store;
    test::FakeProtector protector;
    ProfileSettings settings{store, protector};
};

TEST_F(ProfileSettingsTest, RecordFolderComesFromTheStoreElseTheProfileElseTheWorkingFolder) {
    struct Case {
        const char* name;
        std::wstring stored;
        std::wstring profile;
        std::wstring expected;
    };
    // The stored folder is returned as it is. Without one, the USERPROFILE value is joined with
    // Documents\Zivra, so C:\Users\a becomes C:\Users\a\Documents\Zivra. With neither, the result
    // is ".".
    const Case cases[] = {
        {"stored folder wins", L"D:\\scope", L"C:\\Users\\a", L"D:\\scope"},
        {"profile default", L"", L"C:\\Users\\a", L"C:\\Users\\a\\Documents\\Zivra"},
        {"no profile", L"", L"", L"."},
    };
    for (const Case& c : cases) {
        // Every case builds its own store, so a folder written for one row cannot leak into the
        // next.
        MemorySettingsStore s;
        // An empty stored value is not written at all, so these rows test an absent key rather
        // than an empty one.
        if (!c.stored.empty())
            s.write(L"Settings", L"RecordDir", c.stored);
        ProfileSettings p(s, protector);
        // This lambda replaces the environment lookup. It answers only USERPROFILE and gives an
        // empty text for any other name.
        const auto env = [&](const std::wstring& name) {
            return name == L"USERPROFILE" ? c.profile : std::wstring();
        };
        EXPECT_EQ(p.recordDir(env), c.expected) << c.name;
    }
}

TEST_F(ProfileSettingsTest, StoredZeroPositionsAreClampedAndEmptyOnesSkipped) {
    struct Case {
        const wchar_t* stored;  // nullptr: absent
        int expected;           // -1: not applied
    };
    // The rows pin the range to 14..386. For example, 5 is raised to 14 and 400 is lowered to 386.
    // "abc" and "-7" also land on 14, " 120x" keeps its leading number 120, and "99999999999" ends
    // at 386. An empty value and an absent key both give no entry.
    const Case cases[] = {
        {L"5", 14},      {L"400", 386}, {L"13", 14},          {L"387", 386}, {L"14", 14},
        {L"386", 386},   {L"250", 250}, {L"abc", 14},         {L"", -1},     {nullptr, -1},
        {L" 120x", 120}, {L"-7", 14},   {L"99999999999", 386}};
    for (const Case& c : cases) {
        MemorySettingsStore s;
        // Only channel 1 is stored, under the key "<device number>.<channel>", here "4711.1".
        if (c.stored)
            s.write(L"ZeroPos", L"4711.1", c.stored);
        ProfileSettings p(s, protector);
        // A count of 2 makes the lookup cover channels 0 and 1.
        const auto zeros = p.zeroPositions(4711, 2);
        const std::string row = c.stored ? wideToUtf8(c.stored) : "<absent>";
        if (c.expected < 0) {
            EXPECT_EQ(zeros.count(1), 0u) << row;
        } else {
            ASSERT_EQ(zeros.count(1), 1u) << row;
            EXPECT_EQ(zeros.at(1), c.expected) << row;
        }
        // Channel 0 has no stored value and must not appear, so a missing key is skipped rather
        // than filled with a default.
        EXPECT_EQ(zeros.count(0), 0u) << row;
    }
}

TEST_F(ProfileSettingsTest, ZeroPositionsAreKeyedByDeviceNumberAndChannel) {
    // Saving 5 stores "14", so the same clamp applies when writing as when reading.
    EXPECT_TRUE(settings.saveZeroPosition(4711, 0, 5));
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.0"), L"14");
    EXPECT_TRUE(settings.saveZeroPosition(4711, 1, 222));
    EXPECT_EQ(store.read(L"ZeroPos", L"4711.1"), L"222");
    const auto zeros = settings.zeroPositions(4711, 3);
    EXPECT_EQ(zeros, (std::map<std::int32_t, std::int32_t>{{0, 14}, {1, 222}}));
    // Channels beyond the count are not looked up.
    EXPECT_EQ(settings.zeroPositions(4711, 1).size(), 1u);
}

TEST_F(ProfileSettingsTest, DeviceNumberZeroNeverReadsOrWritesDeviceValues) {
    store.write(L"ZeroPos", L"0.0", L"100");
    store.write(L"DeviceName", L"0", L"ghost");
    // The write count is taken after seeding, so the later check counts only writes made by the
    // settings object.
    const int writes = store.writeCount();
    EXPECT_FALSE(settings.saveZeroPosition(0, 0, 100));
    settings.rememberDeviceName(0, L"Scope");
    EXPECT_EQ(store.writeCount(), writes);
    EXPECT_TRUE(settings.zeroPositions(0, 2).empty());
    EXPECT_EQ(settings.deviceName(0), L"");
}

TEST_F(ProfileSettingsTest, AReportedNameIsWrittenOnceAndAgainOnlyWhenItChanges) {
    // The three equal reports must cost one store write between them.
    settings.rememberDeviceName(12, L"Bench");
    settings.rememberDeviceName(12, L"Bench");
    settings.rememberDeviceName(12, L"Bench");
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(settings.deviceName(12), L"Bench");
    settings.rememberDeviceName(12, L"Lab");
    EXPECT_EQ(store.writeCount(), 2);
    settings.rememberDeviceName(12, L"");  // an empty report keeps the stored name
    EXPECT_EQ(settings.deviceName(12), L"Lab");
}

TEST_F(ProfileSettingsTest, ThePasswordIsStoredOnlyProtectedAndReadBack) {
    ASSERT_TRUE(settings.saveAccount(L"13800138000", L"246810"));
    EXPECT_EQ(store.read(L"Account", L"Tel"), L"13800138000");
    const std::wstring stored = store.read(L"Account", L"Passwd");
    EXPECT_FALSE(stored.empty());
    // The fake protector reverses the text behind a tag, so "018642" would be the raw reversed
    // password. Its absence shows the blob is encoded before it is stored.
    EXPECT_EQ(stored.find(L"246810"), std::wstring::npos);
    EXPECT_EQ(stored.find(L"018642"), std::wstring::npos) << "base64 hides even the blob's bytes";
    const auto account = settings.account();
    EXPECT_EQ(account.tel, L"13800138000");
    EXPECT_EQ(account.password, L"246810");
}

TEST_F(ProfileSettingsTest, APasswordThatCannotBeUnprotectedReadsAsEmpty) {
    struct Case {
        const char* name;
        std::wstring stored;
        bool unprotectFails;
    };
    ASSERT_TRUE(settings.saveAccount(L"1", L"2468"));
    const std::wstring good = store.read(L"Account", L"Passwd");
    // The fake refuses any blob without its tag, so the first three rows fail inside the settings
    // code. The last row is a genuine blob whose unprotect is forced to fail. In every row the
    // phone number must still read back.
    const Case cases[] = {
        {"clear text left by something else", L"123456", false},
        {"not base64", L"@@@@", false},
        {"base64 of a foreign blob", L"AAAA", false},
        {"blob of another user", good, true},
    };
    for (const Case& c : cases) {
        store.write(L"Account", L"Passwd", c.stored);
        // The switch is set on each pass, so only the last row runs with unprotect failing.
        protector.failUnprotect = c.unprotectFails;
        const auto account = settings.account();
        EXPECT_EQ(account.password, L"") << c.name;
        EXPECT_EQ(account.tel, L"1") << c.name;
    }
}

// A write count of zero shows the phone number is not written either when the password cannot be
// protected.
TEST_F(ProfileSettingsTest, NothingIsStoredWhenProtectionFails) {
    protector.failProtect = true;
    EXPECT_FALSE(settings.saveAccount(L"1", L"2468"));
    EXPECT_FALSE(store.contains(L"Account", L"Passwd"));
    EXPECT_EQ(store.writeCount(), 0);
}

TEST(ProfileNumberTest, ReadsLikeAPlainTextToIntegerConversion) {
    struct Case {
        const wchar_t* text;
        std::int32_t value;
    };
    // Parsing skips leading spaces, takes an optional sign and stops at the first non-digit. Text
    // with no digits gives 0, and values beyond the int32 limits saturate at those limits.
    const Case cases[] = {{L"0", 0},
                          {L"42", 42},
                          {L"-42", -42},
                          {L"+7", 7},
                          {L"  15", 15},
                          {L"12abc", 12},
                          {L"abc", 0},
                          {L"", 0},
                          {L"-", 0},
                          {L"2147483647", 2147483647},
                          {L"2147483648", 2147483647},
                          {L"-2147483648", -2147483647 - 1},
                          {L"-99999999999999", -2147483647 - 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ProfileSettings::parseNumber(c.text), c.value) << wideToUtf8(c.text);
}

}  // namespace
}  // namespace zivra
