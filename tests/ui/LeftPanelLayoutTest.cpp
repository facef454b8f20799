// Runs on the test's main thread.
#include "ui/LeftPanelLayout.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "FakePanelMeasurer.h"
#include "LeftPanelTestSupport.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using C = LeftPanelColors;
using test::FakePanelMeasurer;
using test::findButton;
using test::findHit;
using test::findText;
using test::readyModel;

LeftPanelScene lay(const LeftPanelModel& m, int width = 300, unsigned dpi = 96,
                   std::int32_t expanded = -1) {
    FakePanelMeasurer measurer(dpi);
    return layoutLeftPanel(m, {width, dpi, expanded}, measurer);
}

struct PlaceCase {
    const char* name;
    A action;
    std::int32_t argument;
    PixelRect rect;
};

void expectPlaces(const LeftPanelScene& scene, std::initializer_list<PlaceCase> cases) {
    for (const PlaceCase& c : cases) {
        const PanelHit* hit = findHit(scene, c.action, c.argument);
        ASSERT_NE(hit, nullptr) << c.name;
        EXPECT_EQ(hit->rect, c.rect) << c.name << ": " << hit->rect.left << "," << hit->rect.top
                                     << "," << hit->rect.right << "," << hit->rect.bottom;
    }
}

TEST(LeftPanelLayout, CardsAndRowsStandWhereTheyBelongAt96Dpi) {
    const LeftPanelScene scene = lay(readyModel());
    expectPlaces(scene, {
                            {"refresh", A::RefreshDevices, -1, {12, 128, 108, 156}},
                            {"connect", A::ConnectToggle, -1, {116, 128, 212, 156}},
                            {"chip CH1", A::ToggleChannel, 0, {12, 212, 46, 232}},
                            {"coupling CH1", A::ExpandChannel, 0, {186, 210, 282, 234}},
                            {"range - CH1", A::RangeDown, 0, {212, 238, 244, 262}},
                            {"range + CH1", A::RangeUp, 0, {250, 238, 282, 262}},
                            {"chip CH2", A::ToggleChannel, 1, {12, 276, 46, 296}},
                            {"range + CH2", A::RangeUp, 1, {250, 302, 282, 326}},
                            {"time base +", A::TimebaseUp, -1, {250, 382, 282, 406}},
                            {"cursor source CH1", A::CursorSource, 0, {40, 486, 104, 510}},
                            {"cursor source CH2", A::CursorSource, 1, {112, 486, 176, 510}},
                            {"cursor voltage", A::CursorVoltage, -1, {184, 514, 248, 538}},
                            {"trigger auto", A::TriggerAuto, -1, {40, 622, 104, 646}},
                            {"edge both", A::EdgeBoth, -1, {184, 650, 248, 674}},
                            {"trigger level +", A::TriggerLevelUp, 0, {250, 678, 282, 702}},
                            {"PWM box square", A::MeasurePwm, -1, {5, 784, 33, 812}},
                            {"mean box square", A::MeasureMean, -1, {5, 840, 33, 868}},
                            {"upper switch", A::UpperLimitToggle, -1, {5, 948, 33, 976}},
                            {"upper +", A::UpperLimitUp, -1, {250, 950, 282, 974}},
                            {"lower -", A::LowerLimitDown, -1, {212, 978, 244, 1002}},
                            {"choose folder", A::ChooseRecordDir, -1, {226, 1086, 282, 1110}},
                            {"record", A::RecordToggle, -1, {12, 1112, 282, 1140}},
                            {"load", A::LoadRecording, -1, {226, 1142, 282, 1166}},
                            {"source A option 1", A::SynthSourceA, 0, {40, 1222, 94, 1246}},
                            {"source A option 4", A::SynthSourceA, 3, {226, 1222, 280, 1246}},
                            {"source A option 5 wraps", A::SynthSourceA, 4, {40, 1250, 94, 1274}},
                            {"operation I", A::SynthOperation, 3, {226, 1278, 280, 1302}},
                            {"synth add", A::SynthAdd, -1, {12, 1360, 282, 1388}},
                            {"synth remove", A::SynthRemove, 0, {250, 1390, 282, 1414}},
                            {"source X option 5", A::XySourceX, 4, {40, 1498, 94, 1522}},
                            {"XY add", A::XyAdd, -1, {12, 1580, 282, 1608}},
                        });
    ASSERT_EQ(scene.cards.size(), 10u);
    EXPECT_EQ(scene.cards[0], (PixelRect{0, 0, 294, 168}));
    EXPECT_EQ(scene.cards[1], (PixelRect{0, 176, 294, 340}));
    EXPECT_EQ(scene.cards[9].bottom, 1620);
    EXPECT_EQ(scene.contentHeight, 1620);
    const PanelHit* row = findHit(scene, A::DeviceRow);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->rect, (PixelRect{0, 32, 294, 76}));
    EXPECT_EQ(row->deviceRow, 0);
    ASSERT_EQ(scene.dots.size(), 2u);
    EXPECT_EQ(scene.dots[0].rect, (PixelRect{12, 50, 20, 58}));
    ASSERT_EQ(scene.checks.size(), 5u);
    EXPECT_EQ(scene.checks[0].rect, (PixelRect{12, 791, 26, 805}));
}

TEST(LeftPanelLayout, EveryConstantScalesWithTheDpi) {
    // 450 pixels at 144 DPI is the same 300 device-independent pixels.
    const LeftPanelScene scene = lay(readyModel(), 450, 144);
    expectPlaces(scene, {
                            {"refresh", A::RefreshDevices, -1, {18, 192, 162, 234}},
                            {"connect", A::ConnectToggle, -1, {174, 192, 318, 234}},
                            {"chip CH1", A::ToggleChannel, 0, {18, 318, 69, 348}},
                            {"coupling CH1", A::ExpandChannel, 0, {279, 315, 423, 351}},
                            {"range - CH1", A::RangeDown, 0, {318, 357, 366, 393}},
                            {"range + CH1", A::RangeUp, 0, {375, 357, 423, 393}},
                            {"time base +", A::TimebaseUp, -1, {375, 573, 423, 609}},
                            {"cursor source CH1", A::CursorSource, 0, {60, 729, 156, 765}},
                            {"cursor source CH2", A::CursorSource, 1, {168, 729, 264, 765}},
                        });
    EXPECT_EQ(scene.cards[0], (PixelRect{0, 0, 441, 252}));
    const PanelHit* row = findHit(scene, A::DeviceRow);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->rect, (PixelRect{0, 48, 441, 114}));
    // The order and number of everything laid out do not depend on the DPI.
    const LeftPanelScene at96 = lay(readyModel());
    ASSERT_EQ(scene.hits.size(), at96.hits.size());
    for (std::size_t i = 0; i < scene.hits.size(); ++i)
        EXPECT_EQ(scene.hits[i].action, at96.hits[i].action) << "hit " << i;
    EXPECT_EQ(scene.texts.size(), at96.texts.size());
}

TEST(LeftPanelLayout, APanelTooNarrowShowsNothing) {
    // The cards would be 80 wide at 86 pixels; one pixel more lays them out.
    const struct {
        int width;
        unsigned dpi;
        bool laidOut;
    } cases[] = {
        {0, 96, false}, {86, 96, false}, {87, 96, true}, {129, 144, false}, {130, 144, true}};
    for (const auto& c : cases) {
        const LeftPanelScene scene = lay(readyModel(), c.width, c.dpi);
        EXPECT_EQ(!scene.hits.empty(), c.laidOut) << c.width << " px at " << c.dpi;
        EXPECT_EQ(!scene.cards.empty(), c.laidOut) << c.width << " px at " << c.dpi;
        if (!c.laidOut) {
            EXPECT_EQ(scene.contentHeight, 0);
        }
    }
}

TEST(LeftPanelLayout, UnfoldedCouplingChoiceGrowsItsGroupAndPushesTheRestDown) {
    const LeftPanelScene folded = lay(readyModel());
    const LeftPanelScene open = lay(readyModel(), 300, 96, 0);
    ASSERT_TRUE(open.coupling.has_value());
    EXPECT_FALSE(folded.coupling.has_value());
    EXPECT_EQ(open.coupling->box, (PixelRect{12, 266, 282, 318}));
    EXPECT_EQ(open.hits[static_cast<std::size_t>(open.coupling->dcHit)].rect,
              (PixelRect{12, 266, 282, 292}));
    const PanelHit* ac = findHit(open, A::CouplingAC, 0);
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->rect, (PixelRect{12, 292, 282, 318}));
    // CH2 is AC-coupled, CH1 DC: the current one of CH1's choice is the blue one.
    const PanelText* dc = findText(open, L"DC 耦合");
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->color, C::kAccent);
    EXPECT_EQ(dc->rect.left, 20);
    EXPECT_EQ(findHit(open, A::RangeUp, 1)->rect.top,
              findHit(folded, A::RangeUp, 1)->rect.top + 56);
    EXPECT_EQ(open.contentHeight, folded.contentHeight + 56);
}

TEST(LeftPanelLayout, DeviceRowsShowNameStatusAndBlinkOnlyWhileBusyWithAStatus) {
    LeftPanelModel m = readyModel();
    m.devices[1].busy = true;  // the cloud row: busy, with a status
    DeviceListEntry quiet;
    quiet.key = {L"cloud", L"13"};
    quiet.name = L"Other";
    quiet.busy = true;  // busy but without a status: nothing blinks
    m.devices.push_back(quiet);
    const LeftPanelScene scene = lay(m);

    const PanelText* online = findText(scene, L"Scope · ID 7");
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->font, PanelFont::title14);
    EXPECT_EQ(online->color, C::kText);
    const PanelText* unnamed = findText(scene, L"(未命名)");
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->color, C::kDim);
    const PanelText* usb = findText(scene, L"USB");
    ASSERT_NE(usb, nullptr);
    EXPECT_FALSE(usb->blink);
    EXPECT_EQ(usb->color, C::kDim);
    EXPECT_EQ(usb->font, PanelFont::small11);
    const PanelText* cloud = findText(scene, L"云端");
    ASSERT_NE(cloud, nullptr);
    EXPECT_TRUE(cloud->blink);
    EXPECT_EQ(cloud->color, C::kAccent);
    for (const PanelText& t : scene.texts)
        EXPECT_FALSE(t.blink && t.text.empty()) << "an empty status blinks";
    ASSERT_EQ(scene.dots.size(), 3u);
    EXPECT_TRUE(scene.dots[0].on);
    EXPECT_FALSE(scene.dots[1].on);
}

TEST(LeftPanelLayout, TextsFollowTheModel) {
    LeftPanelModel m = readyModel();
    m.triggerLevelMv = -1240;
    m.upperExceeded = true;
    m.recording = true;
    m.fileLoaded = true;
    m.loadedFile = L"zivra_20260101_120000.csv";
    m.recordDir = L"D:\\rec";
    const LeftPanelScene scene = lay(m);

    const struct {
        const wchar_t* text;
        std::uint32_t color;
        PanelFont font;
    } cases[] = {
        {L"设备管理", C::kDim, PanelFont::small11},
        {L"1 V/div", C::kText, PanelFont::mono14},   // CH1 at range index 6
        {L"10 V/div", C::kText, PanelFont::mono14},  // CH2 at range index 9
        {L"1 ms/div", C::kText, PanelFont::mono14},
        {L"50 kSa/s", C::kDim, PanelFont::mono14},
        {L"-1.2V", C::kText, PanelFont::mono14},  // %.1f of -1.24
        {L"1.50 V", C::kExceeded, PanelFont::mono14},
        {L"-200 mV", C::kText, PanelFont::mono14},
        {L"D:\\rec", C::kText, PanelFont::small11},
        {L"zivra_20260101_120000.csv", C::kText, PanelFont::small11},
        {L"合成1\u3000CH1 + CH2", C::kText, PanelFont::body13},
        {L"量程", C::kDim, PanelFont::body13},
    };
    for (const auto& c : cases) {
        const PanelText* t = findText(scene, c.text);
        ASSERT_NE(t, nullptr) << "missing text "
                              << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(t->color, c.color) << "colour";
        EXPECT_EQ(t->font, c.font) << "font";
    }
    EXPECT_TRUE(findText(scene, L"D:\\rec")->pathEllipsis);
    EXPECT_EQ(findButton(scene, A::RecordToggle)->text, L"停止记录");
    EXPECT_TRUE(findButton(scene, A::RecordToggle)->latched);
    EXPECT_EQ(findButton(scene, A::ConnectToggle)->text, L"断开设备");
    EXPECT_EQ(findButton(scene, A::ExpandChannel, 0)->text, L"DC 耦合");
    EXPECT_EQ(findButton(scene, A::ExpandChannel, 1)->text, L"AC 耦合");
    EXPECT_TRUE(findButton(scene, A::RangeUp, 0)->step);
    EXPECT_EQ(findButton(scene, A::RangeUp, 0)->text, L"\uFF0B");
    EXPECT_EQ(findButton(scene, A::RangeDown, 0)->text, L"\u2212");
    // While a recording is loaded its row offers "关闭" instead of "加载…".
    EXPECT_EQ(findHit(scene, A::LoadRecording), nullptr);
    EXPECT_EQ(findButton(scene, A::CloseRecording)->text, L"关闭");
    // CH2 is hidden: its chip is grey; CH1 keeps its colour.
    ASSERT_EQ(scene.chips.size(), 2u);
    EXPECT_EQ(scene.chips[0].color, 0xFF2196F3u);
    EXPECT_EQ(scene.chips[1].color, C::kGrey);

    m = LeftPanelModel{};
    const LeftPanelScene empty = lay(m);
    EXPECT_NE(findText(empty, L"(默认)"), nullptr);
    EXPECT_NE(findText(empty, L"(未加载)"), nullptr);
    EXPECT_EQ(findButton(empty, A::ConnectToggle)->text, L"连接设备");
    EXPECT_EQ(findButton(empty, A::RecordToggle)->text, L"开始记录");
    EXPECT_NE(findText(empty, L"--"), nullptr);  // no sample rate
}

TEST(LeftPanelLayout, ChoiceRowsSelectTheModelsValue) {
    LeftPanelModel m = readyModel();
    m.cursorMode = 7;  // anything but 0 and 1 is the voltage cursor
    m.triggerMode = 2;
    m.triggerEdge = 1;
    m.measureChannel = 1;
    m.synthOp = 2;
    m.synthA = 4;
    m.xyY = 3;
    const LeftPanelScene scene = lay(m);
    const auto selected = [&](A action, std::int32_t argument) {
        const PanelHit* h = findHit(scene, action, argument);
        for (const PanelChoice& c : scene.choices) {
            if (h && c.rect == h->rect)
                return c.selected;
        }
        ADD_FAILURE() << "no choice for action " << static_cast<int>(action);
        return false;
    };
    EXPECT_TRUE(selected(A::CursorVoltage, -1));
    EXPECT_FALSE(selected(A::CursorOff, -1));
    EXPECT_TRUE(selected(A::TriggerSingle, -1));
    EXPECT_TRUE(selected(A::EdgeFalling, -1));
    EXPECT_TRUE(selected(A::MeasureSource, 1));
    EXPECT_FALSE(selected(A::MeasureSource, 0));
    EXPECT_TRUE(selected(A::SynthOperation, 2));
    EXPECT_TRUE(selected(A::SynthSourceA, 4));
    EXPECT_TRUE(selected(A::XySourceY, 3));
    EXPECT_TRUE(selected(A::TriggerChannelSelect, 0));
}

TEST(LeftPanelLayout, ButtonsBeyondTheRightEdgeWrapToAnotherLine) {
    // Eight channels on the narrowest panel: three 44-pixel buttons fit a line, the fourth
    // starts the next one, nothing passes the right edge.
    LeftPanelModel m = readyModel();
    m.channels.clear();
    for (int i = 0; i < 8; ++i)
        m.channels.push_back({L"CH" + std::to_wstring(i + 1), 0xFF00FF00, 6, false, true});
    for (unsigned dpi : {96u, 144u}) {
        const int width = dpi == 96 ? 240 : 360;  // the narrowest left panel
        const LeftPanelScene scene = lay(m, width, dpi);
        const int right = width - scaleForDpi(6 + 12, dpi);
        for (const PanelChoice& c : scene.choices)
            EXPECT_LE(c.rect.right, right) << c.text << " at " << dpi;
        const PanelHit* first = findHit(scene, A::TriggerChannelSelect, 0);
        const PanelHit* fourth = findHit(scene, A::TriggerChannelSelect, 3);
        EXPECT_EQ(fourth->rect.left, first->rect.left) << dpi;
        EXPECT_EQ(fourth->rect.top, first->rect.top + scaleForDpi(28, dpi)) << dpi;
    }
}

TEST(LeftPanelLayout, LongTextsAreShortenedToTheirRectangles) {
    LeftPanelModel m = readyModel();
    m.recordDir = L"C:\\Users\\someone\\Documents\\very\\deep\\folder\\records";
    m.devices[0].name = L"一个名字非常非常非常非常非常长的示波器设备 · ID 7";
    m.synthSources[0].label = L"很长的设备名字·CH1";
    FakePanelMeasurer measurer;
    const LeftPanelScene scene = layoutLeftPanel(m, {300, 96, -1}, measurer);

    const PanelText* folder = nullptr;
    for (const PanelText& t : scene.texts) {
        if (t.pathEllipsis && t.text.find(L"records") != std::wstring::npos)
            folder = &t;
    }
    ASSERT_NE(folder, nullptr);
    // The start and the last component stay; the middle gives way.
    EXPECT_EQ(folder->text.rfind(L"C:\\", 0), 0u) << "start kept";
    EXPECT_NE(folder->text.find(L"\u2026\\records"), std::wstring::npos);
    EXPECT_LE(measurer.textWidth(PanelFont::small11, folder->text), folder->rect.width());

    for (const PanelText& t : scene.texts) {
        EXPECT_LE(measurer.textWidth(t.font, t.text), std::max(0, t.rect.width()))
            << "text wider than its rectangle";
    }
    const PanelHit* a0 = findHit(scene, A::SynthSourceA, 0);
    for (const PanelChoice& c : scene.choices) {
        if (c.rect == a0->rect) {
            // The device's name gives way; the channel's name tells the choices apart.
            EXPECT_EQ(c.text.rfind(L"很", 0), 0u) << "start kept";
            EXPECT_NE(c.text.find(L"\u2026CH1"), std::wstring::npos) << "channel kept";
            EXPECT_LE(measurer.textWidth(PanelFont::body13, c.text), c.rect.width());
        }
    }
}

}  // namespace
}  // namespace zivra
