// Runs on the user-interface thread only.
#include "ui/LeftPanelLayout.h"

#include <cstdio>

#include "engine/ValueFormat.h"
#include "ui/Dpi.h"
#include "ui/PanelRowBuilder.h"

namespace zivra {
namespace {

using A = LeftPanelAction;
using Choice = PanelRowBuilder::Choice;
using C = LeftPanelColors;

// Below this card width, after the scrollbar's room, the panel lays out nothing.
constexpr int kMinCardWidth = 80;
// All sizes here are pixels at 96 DPI; each one passes through s() where it is used.
constexpr int kDeviceRow = 44;
constexpr int kDeviceNameHeight = 22;
constexpr int kDot = 8;
constexpr int kDeviceTextLeft = 32;
constexpr int kDeviceButtonWidth = 96;
constexpr int kDeviceButtonGap = 8;  // second button at 116
constexpr int kChannelGroup = 56;
constexpr int kChannelGap = 8;
constexpr int kChipWidth = 34;
constexpr int kChipHeight = 20;
constexpr int kCouplingWidth = 96;
constexpr int kCouplingBox = 52;
constexpr int kCouplingLine = 26;
constexpr int kCouplingInset = 8;
constexpr int kValueLabelWidth = 56;  // "量程", "时基", "采样率", "触发电平"
constexpr int kValueLeft = 68;
constexpr int kSampleRateRow = 24;
constexpr int kLimitLabelWidth = 40;
constexpr int kFolderLabelWidth = 44;
constexpr int kFolderLeft = 60;
constexpr int kFolderButton = 56;
constexpr int kRemoveButton = 32;
constexpr int kGap = 6;

// swprintf writes at most 64 characters, buffer end included, so longer output is cut short.
std::wstring printed(const wchar_t* format, double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, format, value);
    return buffer;
}

// "1.50 V" from 1000 mV on, else "-200 mV".
std::wstring limitText(std::int32_t mv) {
    // From ±1000 mV on the value is shown in volts: 1000 gives "1.00 V" and -2300 gives "-2.30 V",
    // while 999 stays "999 mV".
    if (mv >= 1000 || mv <= -1000)
        return printed(L"%.2f V", mv / 1000.0);
    return std::to_wstring(mv) + L" mV";
}

// One choice per channel in model order, with the channel index as argument; a selected value of
// -1 marks none.
std::vector<Choice> channelChoices(const LeftPanelModel& m, A action, std::int32_t selected) {
    std::vector<Choice> out;
    for (std::size_t i = 0; i < m.channels.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        out.push_back({m.channels[i].name, action, index, index == selected});
    }
    return out;
}

// Same as channelChoices, for a list of source options.
std::vector<Choice> sourceChoices(const std::vector<SourceOption>& options, A action,
                                  std::int32_t selected) {
    std::vector<Choice> out;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        out.push_back({options[i].label, action, index, index == selected});
    }
    return out;
}

// Wraps PanelRowBuilder: each card method adds its items at the builder's current y and advances
// it, so the order of calls sets the order of cards down the panel.
class Layout {
  public:
    Layout(LeftPanelScene& scene, const LeftPanelModel& m, const LeftPanelLayoutInput& in,
           PanelTextMeasurer& measurer)
        : b_(scene, m, in.width, in.dpi, measurer), scene_(scene), m_(m), in_(in) {}

    // Scales a 96-DPI length to the layout's DPI.
    int s(int v) const { return b_.s(v); }

    void devices() {
        b_.beginCard(L"设备管理");
        for (std::size_t i = 0; i < m_.devices.size(); ++i) {
            const DeviceListEntry& d = m_.devices[i];
            const int y = b_.y();
            // Centres the dot in the row: at 96 DPI (44 - 8) / 2 = 18, so the dot spans y + 18 to
            // y + 26.
            const int dotTop = y + (s(kDeviceRow) - s(kDot)) / 2;
            scene_.dots.push_back({{s(12), dotTop, s(12) + s(kDot), dotTop + s(kDot)}, d.online});
            b_.text({s(kDeviceTextLeft), y, b_.r(), y + s(kDeviceNameHeight)},
                    d.name.empty() ? L"(未命名)" : d.name, PanelFont::title14,
                    d.online ? C::kText : C::kDim);
            // A status blinks only while the device is busy and has status text; it is then drawn
            // in the accent colour.
            const bool blinking = d.busy && !d.status.empty();
            b_.text({s(kDeviceTextLeft), y + s(kDeviceNameHeight), b_.r(), y + s(kDeviceRow)},
                    d.status, PanelFont::small11, blinking ? C::kAccent : C::kDim, false, blinking);
            // The whole row is one target that carries the device's index in devices.
            b_.hit({0, y, b_.a(), y + s(kDeviceRow)}, A::DeviceRow, -1,
                   static_cast<std::int32_t>(i));
            b_.advance(s(kDeviceRow));
        }
        // The gap before the buttons comes only after a non-empty device list.
        if (!m_.devices.empty())
            b_.advance(s(8));
        const int y = b_.y();
        const int second = s(12) + s(kDeviceButtonWidth) + s(kDeviceButtonGap);
        b_.button({s(12), y, s(12) + s(kDeviceButtonWidth), y + s(28)}, L"刷新设备",
                  A::RefreshDevices, -1);
        b_.button({second, y, second + s(kDeviceButtonWidth), y + s(28)},
                  m_.deviceReady ? L"断开设备" : L"连接设备", A::ConnectToggle, -1);
        b_.advance(s(28));
        b_.endCard();
    }

    void channels() {
        b_.beginCard(L"通道设置");
        for (std::size_t i = 0; i < m_.channels.size(); ++i) {
            const LeftPanelChannel& c = m_.channels[i];
            const auto index = static_cast<std::int32_t>(i);
            // The gap goes between channel groups, not above the first one.
            if (i > 0)
                b_.advance(s(kChannelGap));
            const int y = b_.y();
            // Centres the chip in a 28-pixel line: (28 - 20) / 2 = 4 at 96 DPI.
            const int chipTop = y + (s(28) - s(kChipHeight)) / 2;
            const PixelRect chip{s(12), chipTop, s(12) + s(kChipWidth), chipTop + s(kChipHeight)};
            // A hidden channel keeps its chip, drawn grey.
            scene_.chips.push_back({chip, c.name, c.visible ? c.color : C::kGrey});
            b_.hit(chip, A::ToggleChannel, index);
            // The button shows the current coupling and sends ExpandChannel, which opens the
            // choice below rather than switching the coupling.
            b_.rightButton(s(kCouplingWidth), s(28), c.acCoupled ? L"AC 耦合" : L"DC 耦合",
                           A::ExpandChannel, index);
            b_.advance(s(28));
            valueRow(L"量程", formatRange(c.rangeIndex), A::RangeUp, A::RangeDown, index);
            // The coupling box appears only under the range row of the channel whose index equals
            // expandedChannel; a value matching no index shows none.
            if (index == in_.expandedChannel)
                couplingBox(c, index);
        }
        b_.endCard();
    }

    void timebase() {
        b_.beginCard(L"时基设置");
        // The timebase is common to all channels, so its step buttons carry -1.
        valueRow(L"时基", formatTimePerDiv(m_.timePerDivUs), A::TimebaseUp, A::TimebaseDown, -1);
        const int y = b_.y();
        b_.label(s(12), s(kValueLabelWidth), s(kSampleRateRow), L"采样率");
        b_.text({s(kValueLeft), y, b_.r(), y + s(kSampleRateRow)},
                formatSampleRate(m_.sampleRateHz), PanelFont::mono14, C::kDim);
        b_.advance(s(kSampleRateRow));
        b_.endCard();
    }

    void cursors() {
        b_.beginCard(L"光标测量");
        b_.choiceRow(L"源", channelChoices(m_, A::CursorSource, m_.cursorChannel));
        // Any mode other than 0 or 1 shows as voltage, so exactly one of the three choices is
        // always marked.
        const std::int32_t mode = m_.cursorMode == 0 || m_.cursorMode == 1 ? m_.cursorMode : 2;
        b_.choiceRow(L"模式", {{L"关闭", A::CursorOff, -1, mode == 0},
                               {L"时间", A::CursorTime, -1, mode == 1},
                               {L"电压", A::CursorVoltage, -1, mode == 2}});
        b_.endCard();
    }

    void trigger() {
        b_.beginCard(L"触发设置");
        b_.choiceRow(L"源", channelChoices(m_, A::TriggerChannelSelect, m_.triggerChannel));
        // A trigger mode outside 0..2 marks none of the three; the edge row does the same.
        b_.choiceRow(L"模式", {{L"自动", A::TriggerAuto, -1, m_.triggerMode == 0},
                               {L"正常", A::TriggerNormal, -1, m_.triggerMode == 1},
                               {L"单次", A::TriggerSingle, -1, m_.triggerMode == 2}});
        b_.choiceRow(L"边沿", {{L"上升", A::EdgeRising, -1, m_.triggerEdge == 0},
                               {L"下降", A::EdgeFalling, -1, m_.triggerEdge == 1},
                               {L"双沿", A::EdgeBoth, -1, m_.triggerEdge == 2}});
        // The level is given in millivolts and shown in volts with one decimal: 1500 gives "1.5V"
        // and -200 gives "-0.2V". The step buttons carry the trigger channel.
        valueRow(L"触发电平", printed(L"%.1fV", m_.triggerLevelMv / 1000.0), A::TriggerLevelUp,
                 A::TriggerLevelDown, m_.triggerChannel);
        b_.endCard();
    }

    void measurements() {
        b_.beginCard(L"测量");
        b_.choiceRow(L"源", channelChoices(m_, A::MeasureSource, m_.measureChannel));
        b_.checkBox(L"PWM", m_.pwmOn, A::MeasurePwm);
        // Here the caller advances one 28-pixel row after each check box.
        b_.advance(s(28));
        b_.checkBox(L"峰峰值", m_.peakToPeakOn, A::MeasurePeakToPeak);
        b_.advance(s(28));
        b_.checkBox(L"平均值", m_.meanOn, A::MeasureMean);
        b_.advance(s(28));
        b_.endCard();
    }

    void limits() {
        b_.beginCard(L"溢出检测");
        b_.choiceRow(L"源", channelChoices(m_, A::LimitSource, m_.limitChannel));
        limitRow(L"上限", m_.upperOn, m_.upperMv, m_.upperExceeded, A::UpperLimitToggle,
                 A::UpperLimitUp, A::UpperLimitDown);
        limitRow(L"下限", m_.lowerOn, m_.lowerMv, m_.lowerExceeded, A::LowerLimitToggle,
                 A::LowerLimitUp, A::LowerLimitDown);
        b_.endCard();
    }

    void recording() {
        b_.beginCard(L"记录波形");
        b_.choiceRow(L"源", channelChoices(m_, A::RecordSource, m_.recordChannel));
        // An empty directory shows a placeholder.
        fileRow(L"目录", m_.recordDir.empty() ? L"(默认)" : m_.recordDir, L"选择…",
                A::ChooseRecordDir);
        b_.wideButton(m_.recording ? L"停止记录" : L"开始记录", A::RecordToggle, m_.recording);
        // A loaded file offers closing; otherwise the row offers loading. A loaded file without a
        // name still shows the placeholder.
        if (m_.fileLoaded) {
            fileRow(L"回放", m_.loadedFile.empty() ? L"(未加载)" : m_.loadedFile, L"关闭",
                    A::CloseRecording);
        } else {
            fileRow(L"回放", L"(未加载)", L"加载…", A::LoadRecording);
        }
        b_.endCard();
    }

    void synthesized() {
        b_.beginCard(L"合成通道");
        b_.choiceRow(L"源 A", sourceChoices(m_.synthSources, A::SynthSourceA, m_.synthA));
        // All four operations share one action and differ only by their argument 0..3.
        b_.choiceRow(L"运算", {{L"U", A::SynthOperation, 0, m_.synthOp == 0},
                               {L"\u2212", A::SynthOperation, 1, m_.synthOp == 1},
                               {L"+", A::SynthOperation, 2, m_.synthOp == 2},
                               {L"I", A::SynthOperation, 3, m_.synthOp == 3}});
        b_.choiceRow(L"源 B", sourceChoices(m_.synthSources, A::SynthSourceB, m_.synthB));
        b_.wideButton(L"添加", A::SynthAdd);
        entryLines(m_.synthLabels, m_.synthIndices, A::SynthRemove);
        b_.endCard();
    }

    void xy() {
        b_.beginCard(L"XY 点阵");
        b_.choiceRow(L"源 X", sourceChoices(m_.xySources, A::XySourceX, m_.xyX));
        b_.choiceRow(L"源 Y", sourceChoices(m_.xySources, A::XySourceY, m_.xyY));
        b_.wideButton(L"添加", A::XyAdd);
        entryLines(m_.xyLabels, m_.xyIndices, A::XyRemove);
        b_.endCard();
    }

  private:
    // A 28-pixel row: label, a value in the mono font up to the step pair, the step pair.
    void valueRow(const std::wstring& label, const std::wstring& value, A up, A down,
                  std::int32_t argument) {
        // stepPair places the step buttons at the right and returns their left edge; the value
        // text ends one gap before it.
        const int y = b_.y();
        b_.label(s(12), s(kValueLabelWidth), s(28), label);
        const int pair = b_.stepPair(s(28), up, down, argument);
        b_.text({s(kValueLeft), y, pair - s(kGap), y + s(28)}, value, PanelFont::mono14, C::kText);
        b_.advance(s(28));
    }

    void couplingBox(const LeftPanelChannel& c, std::int32_t index) {
        // The box starts 2 pixels below the range row; at 96 DPI its 52 pixels split into a
        // 26-pixel DC line on top and a 26-pixel AC line below.
        const int top = b_.y() + s(2);
        PanelCouplingBox box;
        box.box = {s(12), top, b_.r(), top + s(kCouplingBox)};
        box.dcLine = {s(12), top, b_.r(), top + s(kCouplingLine)};
        box.acLine = {s(12), top + s(kCouplingLine), b_.r(), top + s(kCouplingBox)};
        // The values hit returns are kept in the box for the scene.
        box.dcHit = b_.hit(box.dcLine, A::CouplingDC, index);
        box.acHit = b_.hit(box.acLine, A::CouplingAC, index);
        const auto line = [&](const PixelRect& r, const wchar_t* label, bool current) {
            b_.text({r.left + s(kCouplingInset), r.top, r.right - s(kCouplingInset), r.bottom},
                    label, PanelFont::body13, current ? C::kAccent : C::kText);
        };
        line(box.dcLine, L"DC 耦合", !c.acCoupled);
        line(box.acLine, L"AC 耦合", c.acCoupled);
        // A scene holds one coupling box, the expanded channel's.
        scene_.coupling = box;
        // At 96 DPI the 56 pixels cover the 2-pixel offset, the 52-pixel box and 2 pixels below
        // it.
        b_.advance(s(kChannelGroup));
    }

    void limitRow(const wchar_t* label, bool on, std::int32_t mv, bool exceeded, A toggle, A up,
                  A down) {
        const int y = b_.y();
        // checkBox returns the right end of its label, where the value text starts.
        const int labelEnd = b_.checkBox(label, on, toggle, s(kLimitLabelWidth));
        const int pair = b_.stepPair(s(28), up, down, -1);
        b_.text({labelEnd, y, pair - s(kGap), y + s(28)}, limitText(mv), PanelFont::mono14,
                exceeded ? C::kExceeded : C::kText);
        b_.advance(s(28));
    }

    void fileRow(const wchar_t* label, const std::wstring& path, const wchar_t* button, A action) {
        const int y = b_.y();
        b_.label(s(12), s(kFolderLabelWidth), s(28), label);
        // The path ends one gap before the button at the right.
        b_.text({s(kFolderLeft), y, b_.r() - s(kFolderButton) - s(kGap), y + s(28)}, path,
                PanelFont::small11, C::kText, true);
        b_.rightButton(s(kFolderButton), s(28), button, action, -1);
        b_.advance(s(28));
    }

    void entryLines(const std::vector<std::wstring>& labels,
                    const std::vector<std::int32_t>& indices, A remove) {
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const int y = b_.y();
            b_.text({s(12), y, b_.r() - s(kRemoveButton) - s(kGap), y + s(28)}, labels[i],
                    PanelFont::body13, C::kText);
            // Each remove button carries the matching entry of indices, or -1 when indices is
            // shorter than labels.
            b_.rightButton(s(kRemoveButton), s(28), L"×", remove,
                           i < indices.size() ? indices[i] : -1);
            b_.advance(s(28));
        }
    }

    PanelRowBuilder b_;
    LeftPanelScene& scene_;
    const LeftPanelModel& m_;
    const LeftPanelLayoutInput& in_;
};

}  // namespace

LeftPanelScene layoutLeftPanel(const LeftPanelModel& model, const LeftPanelLayoutInput& input,
                               PanelTextMeasurer& measurer) {
    LeftPanelScene scene;
    // The cards get the panel width less the scrollbar's room, both at the input DPI.
    const int cards = input.width - scaleForDpi(PanelRowBuilder::kScrollbarRoom, input.dpi);
    // A panel this narrow gets an empty scene, with no items or targets.
    if (cards <= scaleForDpi(kMinCardWidth, input.dpi))
        return scene;
    Layout layout(scene, model, input, measurer);
    // Each card starts where the one before it ended, so this order is the order of cards from the
    // top.
    layout.devices();
    layout.channels();
    layout.timebase();
    layout.cursors();
    layout.trigger();
    layout.measurements();
    layout.limits();
    layout.recording();
    layout.synthesized();
    layout.xy();
    return scene;
}

}  // namespace zivra
