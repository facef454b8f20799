/*
 * Checks nextRecordFileName, which joins a folder, a pattern filled with a LocalTime, and an
 * extension. If the exists predicate says a name is taken, it tries "-2", "-3" and so on up to
 * "-999". Most tests pass their own predicates. Others use FileSystem::exists on a TempFolder, or
 * the short overload that uses the current time.
 */
#include "capture/RecordFileName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TempFolder.h"
#include "capture/FileSystem.h"

namespace zivra {
namespace {

// The fields fill the pattern with zero padding: 2026, 3, 7, 9, 5, 4 becomes "20260307_090504".
constexpr LocalTime kTime{2026, 3, 7, 9, 5, 4};

std::wstring sep() {
    return std::wstring(1, FileSystem::separator());
}

TEST(RecordFileName, PatternFilledWithLocalTime) {
    const auto none = [](const std::wstring&) { return false; };
    EXPECT_EQ(nextRecordFileName(L"rec", kRecordPattern, kRecordExtension, kTime, none),
              L"rec" + sep() + L"zivra_20260307_090504.csv");
    EXPECT_EQ(nextRecordFileName(L"rec", kScreenshotPattern, kScreenshotExtension, kTime, none),
              L"rec" + sep() + L"Zivra_20260307_090504.png");
}

TEST(RecordFileName, SeparatorOnlyWhenNeeded) {
    const auto none = [](const std::wstring&) { return false; };
    // An empty folder names a file in the current folder; a folder ending in a separator
    // gets no second one.
    EXPECT_EQ(nextRecordFileName(L"", kRecordPattern, kRecordExtension, kTime, none),
              L"zivra_20260307_090504.csv");
    EXPECT_EQ(nextRecordFileName(L"rec" + sep(), kRecordPattern, kRecordExtension, kTime, none),
              L"rec" + sep() + L"zivra_20260307_090504.csv");
}

TEST(RecordFileName, TakenNamesGetNumberedSuffixesUpTo999) {
    const std::wstring base = L"d" + sep() + L"zivra_20260307_090504";
    std::set<std::wstring> taken = {base + L".csv", base + L"-2.csv", base + L"-3.csv"};
    const auto exists = [&](const std::wstring& p) { return taken.count(p) > 0; };
    // The plain name, -2 and -3 are taken, so the first free suffix is -4.
    EXPECT_EQ(nextRecordFileName(L"d", kRecordPattern, kRecordExtension, kTime, exists),
              base + L"-4.csv");

    // Everything taken: the search ends at 999, which is returned although it exists.
    int asked = 0;
    const auto all = [&](const std::wstring&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(nextRecordFileName(L"d", kRecordPattern, kRecordExtension, kTime, all),
              base + L"-999.csv");
    // The predicate is asked once for the plain name and 997 times for -2 through -998, 998 calls
    // in all. The name -999 is never asked about.
    EXPECT_EQ(asked, 998);  // the plain name and -2 ... -998
}

TEST(RecordFileName, RealFilesAndFoldersCountAsTaken) {
    test::TempFolder dir;
    const auto first = nextRecordFileName(dir.path(), kRecordPattern, kRecordExtension, kTime,
                                          &FileSystem::exists);
    ASSERT_TRUE(test::TempFolder::write(first, "x"));
    const auto second = nextRecordFileName(dir.path(), kRecordPattern, kRecordExtension, kTime,
                                           &FileSystem::exists);
    // The file written just before counts as taken through FileSystem::exists.
    EXPECT_EQ(second, dir.file(L"zivra_20260307_090504-2.csv"));
    // A folder of the next name is taken as well.
    ASSERT_TRUE(FileSystem::createDirectories(second));
    EXPECT_EQ(nextRecordFileName(dir.path(), kRecordPattern, kRecordExtension, kTime,
                                 &FileSystem::exists),
              dir.file(L"zivra_20260307_090504-3.csv"));
}

TEST(RecordFileName, LocalTimeIsPlausible) {
    const LocalTime t = FileSystem::localTime();
    EXPECT_GE(t.year, 2024);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12) << t.month;
    EXPECT_TRUE(t.day >= 1 && t.day <= 31) << t.day;
    EXPECT_TRUE(t.hour >= 0 && t.hour <= 23) << t.hour;
    // The overload without a time or predicate fills in the current local time, so only the length
    // is compared with a fixed name. That length assumes a four-digit year.
    const std::wstring name = nextRecordFileName(L"", kRecordPattern, kRecordExtension);
    EXPECT_EQ(name.size(), std::wstring(L"zivra_20260307_090504.csv").size()) << name.size();
}

}  // namespace
}  // namespace zivra
