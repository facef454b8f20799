// Runs on the user-interface thread only.
#include "shell/VirtualActions.h"

#include <algorithm>

#include "capture/Playback.h"
#include "capture/Recording.h"
#include "shell/LeftPanelModelBuilder.h"

namespace zivra {

// Maps each panel action to one handler; argument is an option index for source and operation
// choices, an entry index for removals, and unused otherwise.
void VirtualActions::apply(LeftPanelAction action, std::int32_t argument) {
    using A = LeftPanelAction;
    switch (action) {
        case A::ChooseRecordDir:
            chooseRecordDir();
            break;
        case A::RecordToggle:
            toggleRecording();
            break;
        case A::LoadRecording:
            loadRecording();
            break;
        case A::CloseRecording:
            closeRecording();
            break;
        case A::SynthSourceA:
        case A::SynthSourceB:
            // Both source actions share one handler; the flag tells which of the two panel
            // selections to set.
            chooseSynthSource(argument, action == A::SynthSourceA);
            break;
        case A::SynthOperation:
            chooseSynthOperation(argument);
            break;
        case A::SynthAdd:
            addSynth();
            break;
        case A::SynthRemove:
            removeSynth(argument);
            break;
        case A::XySourceX:
        case A::XySourceY:
            chooseXySource(argument, action == A::XySourceX);
            break;
        case A::XyAdd:
            addXy();
            break;
        case A::XyRemove:
            removeXy(argument);
            break;
        default:
            break;
    }
}

// ---- recording ----------------------------------------------------------------------------------

void VirtualActions::chooseRecordDir() {
    const std::optional<std::wstring> folder = host_.chooseFolder(kFolderTitle);
    // A cancelled or empty choice leaves the folder unchanged.
    if (!folder || folder->empty())
        return;
    devices_.panel.recordDir = *folder;
    // The folder is used for this run even when saving the setting fails; only a notice is shown.
    if (!devices_.settings().setRecordDir(*folder))
        devices_.showNotice(kFolderNotSaved);
    devices_.refreshLeftPanel();
}

void VirtualActions::toggleRecording() {
    DeviceTab* tab = devices_.tabs().current();
    if (!tab)
        return;
    // Recording can neither start nor stop while the firmware page is shown.
    if (devices_.firmwarePageShown) {
        devices_.showNotice(kCloseFirmwarePage);
        return;
    }
    if (tab->recorder) {
        devices_.stopRecording(*tab);
    } else {
        devices_.startRecording(*tab);
    }
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

// ---- playback -----------------------------------------------------------------------------------

void VirtualActions::loadRecording() {
    const std::optional<std::wstring> path = host_.chooseRecording(devices_.panel.recordDir);
    if (!path || path->empty())
        return;
    // Arrow repeat and playback are stopped before the set changes, and stay stopped even if the
    // load then fails.
    host_.stopArrowRepeat();
    devices_.playback().stop();
    std::wstring message;
    if (!devices_.virtualSet().loadPlayback(*path, message)) {
        // The recording shown before, if any, stays.
        host_.showWarning(message);
        return;
    }
    // Cursor cards are cleared and the playback position reported before the lists and view are
    // rebuilt for the new entries.
    devices_.measureBar().clearCursorCards();
    devices_.playbackMoved();
    entriesChanged();
}

void VirtualActions::closeRecording() {
    VirtualChannelSet& vs = devices_.virtualSet();
    if (!vs.hasPlayback())
        return;
    host_.stopArrowRepeat();
    devices_.playback().stop();
    // Read before unloading: leaveEmptyVirtualTab needs to know whether the virtual tab was
    // current while the set still held the recording.
    const bool wasVirtual = devices_.tabs().currentId() == TabList::kVirtual;
    vs.unloadPlayback();
    devices_.measureBar().clearCursorCards();
    devices_.playbackMoved();
    leaveEmptyVirtualTab(wasVirtual);
    entriesChanged();
}

// ---- synthesized and XY channels ----------------------------------------------------------------

void VirtualActions::chooseSynthSource(std::int32_t option, bool sourceA) {
    // With no source options there is nothing to choose; otherwise the option index goes through
    // clampIndex against the current option count.
    const auto count = static_cast<std::int32_t>(panelSourceOptions(devices_).size());
    if (count == 0)
        return;
    (sourceA ? devices_.panel.synthA : devices_.panel.synthB) = clampIndex(option, count);
    devices_.refreshLeftPanel();
}

void VirtualActions::chooseSynthOperation(std::int32_t operation) {
    // The operation index is kept between 0 and 3; addSynth clamps it again before casting to
    // SynthOp.
    devices_.panel.synthOp = std::clamp(operation, 0, 3);
    devices_.refreshLeftPanel();
}

void VirtualActions::addSynth() {
    const std::vector<SourceOption> options = panelSourceOptions(devices_);
    const auto count = static_cast<std::int32_t>(options.size());
    // At least two source options are required before a channel is added.
    if (count <= 1)
        return;
    const PanelSelections& p = devices_.panel;
    // The stored selections are clamped again, since the option count can differ from when they
    // were chosen.
    devices_.virtualSet().addSynth(
        static_cast<SynthOp>(std::clamp(p.synthOp, 0, 3)),
        options[static_cast<std::size_t>(clampIndex(p.synthA, count))].source,
        options[static_cast<std::size_t>(clampIndex(p.synthB, count))].source);
    entriesChanged();
}

void VirtualActions::removeSynth(std::int32_t entryIndex) {
    VirtualChannelSet& vs = devices_.virtualSet();
    // Entry indexes count the playback entry first when one is loaded, then synthesized channels:
    // with playback loaded, entry 1 is synth 0, and entry 0 gives k = -1, which is ignored.
    const std::int32_t k = entryIndex - (vs.hasPlayback() ? 1 : 0);
    if (k < 0 || k >= vs.synthCount())
        return;
    const bool wasVirtual = devices_.tabs().currentId() == TabList::kVirtual;
    vs.removeSynth(k);
    leaveEmptyVirtualTab(wasVirtual);
    entriesChanged();
}

void VirtualActions::chooseXySource(std::int32_t option, bool horizontal) {
    const auto count = static_cast<std::int32_t>(panelSourceOptions(devices_).size());
    if (count == 0)
        return;
    (horizontal ? devices_.panel.xyX : devices_.panel.xyY) = clampIndex(option, count);
    devices_.refreshLeftPanel();
}

void VirtualActions::addXy() {
    const std::vector<SourceOption> options = panelSourceOptions(devices_);
    const auto count = static_cast<std::int32_t>(options.size());
    if (count <= 1)
        return;
    const PanelSelections& p = devices_.panel;
    devices_.virtualSet().addXy(options[static_cast<std::size_t>(clampIndex(p.xyX, count))].source,
                                options[static_cast<std::size_t>(clampIndex(p.xyY, count))].source);
    entriesChanged();
}

void VirtualActions::removeXy(std::int32_t entryIndex) {
    VirtualChannelSet& vs = devices_.virtualSet();
    // XY entries follow the playback entry and the synthesized channels: with playback loaded and
    // 2 synths, entry 3 is XY 0.
    const std::int32_t k = entryIndex - (vs.hasPlayback() ? 1 : 0) - vs.synthCount();
    if (k < 0 || k >= vs.xyCount())
        return;
    const bool wasVirtual = devices_.tabs().currentId() == TabList::kVirtual;
    vs.removeXy(k);
    leaveEmptyVirtualTab(wasVirtual);
    entriesChanged();
}

// ---- shared steps -------------------------------------------------------------------------------

void VirtualActions::leaveEmptyVirtualTab(bool wasVirtual) {
    // The selection is cleared only when the virtual tab was current and the set is now empty.
    if (!wasVirtual || !devices_.virtualSetEmpty())
        return;
    // Both the tab list and the view are set to no source; entriesChanged afterwards selects the
    // first tab if any remain.
    devices_.tabs().setCurrentId(TabList::kNone);
    devices_.view().setCurrentSource(TabList::kNone);
}

void VirtualActions::entriesChanged() {
    devices_.rebuildDisplayList();
    // With nothing selected and tabs left, the first tab is selected, which completes the fallback
    // of leaveEmptyVirtualTab.
    if (devices_.tabs().currentId() == TabList::kNone && !devices_.tabs().empty())
        devices_.selectTab(devices_.tabs().at(0).id);
    devices_.view().repaintWaveform();
    devices_.view().relayout();
    devices_.refreshLeftPanel();
    devices_.refreshMeasureBar();
}

}  // namespace zivra
