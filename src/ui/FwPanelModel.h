#pragma once
// Value types; built on the user-interface thread.
//
// What the firmware page shows: the device, its version, the server's versions with their
// marks, the boot-loader board choice, and the state of a download or flashing run. The main
// window builds it from its page state; the panel only displays it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zivra {

enum class VersionMark : std::int32_t { None = 0, Current = 1, Upgrade = 2, Downgrade = 3 };

enum class FwPanelPhase : std::int32_t { Idle = 0, Busy = 1, Succeeded = 2, Ended = 3 };

// What a click on the page reports (with an integer argument), and the kinds of its targets.
enum class FwPanelAction : std::int32_t {
    Primary = 1,
    SelectVersion = 2,
    SelectBoard = 3,
    Close = 4
};

struct FwVersionRow {
    std::int32_t version = -1;
    std::wstring text;       // the formatted version
    std::uint64_t size = 0;  // bytes
    VersionMark mark = VersionMark::None;

    friend bool operator==(const FwVersionRow&, const FwVersionRow&) = default;
};

struct FwPanelModel {
    std::wstring title;
    std::wstring detail;
    std::wstring versionText;
    bool canChoose = false;  // a device is shown and no flashing run exists
    std::vector<FwVersionRow> rows;
    std::int32_t selectedVersion = -1;
    bool listLoading = false;
    std::wstring listMessage;
    bool listMessageIsError = false;
    bool inBootLoader = false;
    int progress = 0;  // percent
    bool statusIsNotice = false;
    std::wstring status;
    FwPanelPhase phase = FwPanelPhase::Idle;

    friend bool operator==(const FwPanelModel&, const FwPanelModel&) = default;
};

struct BoardTypeChoice {
    std::int32_t id;
    const wchar_t* model;
};

// The board types a device in its boot loader can be flashed as, in grid order.
inline constexpr std::array<BoardTypeChoice, 7> kBoardTypes{{
    {0, L"LX50W"},
    {1, L"LQ900"},
    {4, L"AmpGauge"},
    {5, L"LRX1"},
    {7, L"LX50WENC"},
    {8, L"LX50Motor"},
    {9, L"LRX"},
}};

}  // namespace zivra
