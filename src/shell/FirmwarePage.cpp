// Runs on the user-interface thread only.
#include "shell/FirmwarePage.h"

#include "firmware/VersionCode.h"
#include "shell/DeviceKeyParts.h"

namespace zivra {
namespace {

// Only checks that a session object exists, not that it is ready.
bool hasSession(const DeviceTab* tab) {
    return tab && tab->session;
}

// Done maps to Succeeded, and Failed or Cancelled map to Ended. Any other state falls back to
// whether the run is still going.
FwPanelPhase phaseOf(FlashRun::State state, bool running) {
    switch (state) {
        case FlashRun::State::Done:
            return FwPanelPhase::Succeeded;
        case FlashRun::State::Failed:
        case FlashRun::State::Cancelled:
            return FwPanelPhase::Ended;
        default:
            return running ? FwPanelPhase::Busy : FwPanelPhase::Idle;
    }
}

}  // namespace

FirmwarePage::FirmwarePage(Collaborators c) : c_(std::move(c)) {}

// A second open only refreshes. A first open closes the settings page, marks the page as shown to
// the device controller, rebuilds the state and relayouts so the page takes the content area.
void FirmwarePage::open() {
    if (s_.pageOpen) {
        refresh();
        return;
    }
    if (c_.closeOtherPages)
        c_.closeOtherPages();
    s_.pageOpen = true;
    c_.devices.firmwarePageShown = true;
    reset();
    refresh();
    c_.devices.view().relayout();
}

// Does not touch a flashing run, its image or its target. A page reopened while a run continues
// therefore still shows that run.
void FirmwarePage::reset() {
    s_.list.clear();
    s_.selectedEntry = {};
    s_.selectedVersion = -1;
    s_.status.clear();
    s_.listMessage.clear();
    s_.listMessageIsError = false;
    s_.downloading = false;
    s_.cancelRequested = false;
    s_.inBootLoader = false;
    s_.listLoading = false;
    s_.boardType = -1;
    s_.currentVersion = -1;
    const DeviceTab* tab = c_.devices.tabs().current();
    if (!tab || !tab->sessionReady()) {
        s_.listMessage = L"设备未连接";
        return;
    }
    s_.currentVersion = tab->session->firmwareVersion();
    const std::int32_t board = tab->session->boardType();
    // A device in its boot loader reports no usable board type, so no list is requested; the user
    // must pick a board, which arrives as SelectBoard.
    if (board == kBootLoaderBoard) {
        s_.inBootLoader = true;
        return;
    }
    s_.boardType = board;
    // A negative board type leaves the list empty without asking the server.
    if (board >= 0) {
        s_.listLoading = true;
        c_.server.requestList(board);
    }
}

// A run that is still flashing is kept rather than released, so it goes on and reappears when the
// page is opened again. Only a run that has stopped gives its session back here.
void FirmwarePage::close() {
    s_.pageOpen = false;
    c_.devices.firmwarePageShown = false;
    if (s_.downloading) {
        c_.server.cancelDownload();
        s_.downloading = false;
    }
    s_.cancelRequested = false;
    s_.targetVersion = -1;
    s_.status.clear();
    if (s_.updater && !s_.updater->isRunning())
        releaseUpdater();
    s_.image.clear();
    s_.deviceTitle.clear();
    s_.deviceDetail.clear();
    s_.list.clear();
    s_.selectedEntry = {};
    s_.selectedVersion = -1;
    s_.boardType = -1;
    s_.listMessage.clear();
    s_.listMessageIsError = false;
    s_.inBootLoader = false;
    s_.listLoading = false;
    s_.currentVersion = -1;
    c_.devices.view().relayout();
}

// The name falls back from the session to the name saved in settings for the device number, then
// to a placeholder. For example, an unnamed device number 12 gives "(未命名) · ID 12". Non-USB rows
// show the host from the key, or the key's id when there is no host.
void FirmwarePage::updateDeviceTexts(const DeviceTab& tab) {
    std::wstring name = tab.session ? tab.session->name() : std::wstring();
    const std::int32_t number = tab.session ? tab.session->deviceNumber() : 0;
    if (name.empty())
        name = c_.devices.settings().deviceName(number);
    if (name.empty())
        name = L"(未命名)";
    s_.deviceTitle = name + L" · ID " + std::to_wstring(number);
    if (tab.key.kind == kKindUsb) {
        s_.deviceDetail = L"USB";
    } else {
        const std::wstring host = keyHost(tab.key);
        s_.deviceDetail = L"WiFi · " + (host.empty() ? tab.key.id : host);
    }
}

void FirmwarePage::refresh() {
    buildModel();
    c_.view.showFirmwareModel(model_);
}

void FirmwarePage::buildModel() {
    FwPanelModel m;
    const DeviceTab* tab = c_.devices.tabs().current();
    // After a successful flash the session's version is read again, so the version text and the
    // row marks reflect the new firmware.
    if (s_.updater && s_.updater->state() == FlashRun::State::Done && hasSession(tab)) {
        const std::int32_t version = tab->session->firmwareVersion();
        if (version >= 0)
            s_.currentVersion = version;
    }
    bool described = true;
    if (tab) {
        updateDeviceTexts(*tab);
        m.title = s_.deviceTitle;
        m.detail = s_.deviceDetail;
        m.canChoose = !s_.updater;
    } else if (s_.updater) {
        m.title = s_.deviceTitle;
        m.detail = s_.deviceDetail;
    } else {
        m.title = L"未连接设备";
        described = false;
    }
    if (described) {
        m.versionText = s_.currentVersion < 0
                            ? L"当前版本未知"
                            : L"当前版本 v" + formatVersionCode(s_.currentVersion);
    }
    m.rows.reserve(s_.list.size());
    for (const FirmwareEntry& entry : s_.list) {
        FwVersionRow row;
        row.version = entry.version;
        row.text = formatVersionCode(entry.version);
        row.size = entry.size;
        // With a current version of 5, an entry of 3 is a downgrade, 5 is current and 7 is an
        // upgrade. An unknown current version marks nothing.
        if (s_.currentVersion < 0)
            row.mark = VersionMark::None;
        else if (entry.version == s_.currentVersion)
            row.mark = VersionMark::Current;
        else if (s_.currentVersion > entry.version)
            row.mark = VersionMark::Downgrade;
        else
            row.mark = VersionMark::Upgrade;
        m.rows.push_back(std::move(row));
    }
    m.selectedVersion = s_.selectedVersion;
    m.listLoading = s_.listLoading;
    m.listMessage = s_.listMessage;
    m.listMessageIsError = s_.listMessageIsError;
    m.inBootLoader = s_.inBootLoader;
    // The status comes from the download first, then from the run, then from the idle notice or
    // invitation.
    if (s_.downloading) {
        m.progress = 0;
        m.status = L"正在下载固件…";
        m.phase = FwPanelPhase::Busy;
    } else if (s_.updater) {
        m.progress = s_.updater->progress();
        m.status = s_.updater->message();
        m.phase = phaseOf(s_.updater->state(), s_.updater->isRunning());
    } else {
        m.statusIsNotice = !s_.status.empty();
        m.status = s_.status.empty() ? L"选择固件版本后开始升级" : s_.status;
        m.phase = FwPanelPhase::Idle;
    }
    model_ = std::move(m);
}

void FirmwarePage::onAction(FwPanelAction action, std::int32_t value) {
    switch (action) {
        // One button does four jobs in turn: cancel a download, cancel a running flash, leave the
        // page after a run has ended, or start a download.
        case FwPanelAction::Primary:
            if (s_.downloading) {
                // The flag makes a download that still completes count as cancelled when its
                // result arrives.
                s_.cancelRequested = true;
                c_.server.cancelDownload();
            } else if (s_.updater && s_.updater->isRunning()) {
                s_.updater->cancel();
            } else if (s_.updater) {
                close();
                return;
            } else {
                startDownload();
                return;
            }
            refresh();
            return;
        // A version missing from the list leaves the entry empty, and starting then reports that
        // there is nothing to download.
        case FwPanelAction::SelectVersion: {
            s_.selectedVersion = value;
            s_.image.clear();
            s_.status.clear();
            s_.selectedEntry = {};
            for (const FirmwareEntry& entry : s_.list) {
                if (entry.version == value) {
                    s_.selectedEntry = entry;
                    break;
                }
            }
            refresh();
            return;
        }
        // Choosing a board leaves boot-loader mode. A negative board clears the list without a
        // request.
        case FwPanelAction::SelectBoard:
            s_.inBootLoader = false;
            s_.boardType = value;
            s_.list.clear();
            s_.selectedEntry = {};
            s_.selectedVersion = -1;
            s_.status.clear();
            if (value >= 0) {
                s_.listLoading = true;
                s_.listMessage.clear();
                s_.listMessageIsError = false;
                c_.server.requestList(value);
            }
            refresh();
            return;
        case FwPanelAction::Close:
            close();
            return;
    }
}

void FirmwarePage::startDownload() {
    const DeviceTab* tab = c_.devices.tabs().current();
    // Nothing starts without a session, with a run or download already active, or with no version
    // chosen.
    if (!hasSession(tab) || s_.updater || s_.downloading || s_.selectedVersion < 0)
        return;
    // With a current version of 5, choosing 3 asks about a downgrade and choosing 5 asks about a
    // re-flash. An unknown current version skips the question.
    if (s_.currentVersion >= 0 && s_.currentVersion >= s_.selectedVersion) {
        const std::wstring selected = formatVersionCode(s_.selectedVersion);
        const std::wstring question = s_.currentVersion > s_.selectedVersion
                                          ? L"从 v" + formatVersionCode(s_.currentVersion) +
                                                L" 降到 v" + selected + L"，确定吗？"
                                          : L"重刷同一版本 v" + selected + L"，确定吗？";
        if (!c_.view.confirmFirmware(question))
            return;
        // The question is modal: the device may have gone or a download begun meanwhile.
        if (!hasSession(c_.devices.tabs().current()) || s_.updater || s_.downloading ||
            !s_.pageOpen)
            return;
    }
    s_.status.clear();
    if (!s_.selectedEntry.name.empty()) {
        s_.image.clear();
        s_.downloading = true;
        s_.cancelRequested = false;
        // The target is kept apart because the selection can change while the download runs.
        s_.targetVersion = s_.selectedVersion;
        c_.server.requestDownload(s_.selectedEntry);
    } else {
        s_.status = L"没有可下载的固件";
    }
    refresh();
}

void FirmwarePage::onListMessage() {
    FirmwareListResult result;
    // Does not check that the page is open; a late list still replaces the stored list.
    if (!c_.server.takeListResult(result))
        return;
    s_.listLoading = false;
    s_.list = std::move(result.entries);
    // An incomplete result still keeps whatever entries came back, alongside its error message.
    if (result.complete) {
        s_.listMessage.clear();
        s_.listMessageIsError = false;
    } else {
        s_.listMessage = result.noFirmware ? L"该型号没有可升级固件" : result.error;
        s_.listMessageIsError = true;
    }
    refresh();
}

void FirmwarePage::onDownloadMessage() {
    FirmwareDownloadResult result;
    // A result is always taken, so it does not linger; one arriving after the page closed is
    // dropped.
    if (!c_.server.takeDownloadResult(result) || !s_.pageOpen)
        return;
    s_.downloading = false;
    if (result.cancelled || s_.cancelRequested) {
        s_.cancelRequested = false;
        s_.status = L"已取消下载";
        refresh();
        return;
    }
    s_.cancelRequested = false;
    if (result.ok) {
        s_.image = std::move(result.image);
        beginFlashing(s_.targetVersion);
        return;
    }
    s_.status = result.error.empty() ? L"下载固件失败" : result.error;
    refresh();
}

// The tab may have gone while the download ran, so the session is checked again here.
void FirmwarePage::beginFlashing(std::int32_t target) {
    const DeviceTab* tab = c_.devices.tabs().current();
    if (!hasSession(tab) || s_.image.empty()) {
        s_.status = L"设备已断开，未开始升级";
        refresh();
        return;
    }
    updateDeviceTexts(*tab);
    s_.updater = c_.flasher.create(*tab->session);
    if (!s_.updater) {
        s_.status = L"设备已断开，未开始升级";
        refresh();
        return;
    }
    // The image is moved into the run. Clearing it afterwards empties the page's copy on both
    // paths.
    if (!s_.updater->start(std::move(s_.image), target)) {
        // The run says why it refused (an oversized image); that stays on the page in red
        // instead of the page going back to its invitation as if nothing had happened.
        s_.status = s_.updater->message();
        if (s_.status.empty())
            s_.status = L"设备已断开，未开始升级";
        releaseUpdater();
    }
    s_.image.clear();
    refresh();
}

// The session is given back before the pointer is dropped, which keeps release to once per run.
void FirmwarePage::releaseUpdater() {
    if (s_.updater)
        s_.updater->release();
    s_.updater.reset();
}

// Progress messages are ignored while downloading or when no run exists.
void FirmwarePage::onProgressMessage() {
    if (!s_.downloading && s_.updater)
        refresh();
}

// Releases the run whether or not it ended within the wait, and reports which of the two happened.
bool FirmwarePage::shutdown() {
    if (!s_.updater)
        return true;
    s_.updater->cancel();
    const bool ended = s_.updater->waitFinished(kShutdownWaitMs);
    releaseUpdater();
    return ended;
}

}  // namespace zivra
