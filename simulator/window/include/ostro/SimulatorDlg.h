// The simulator's window: the device's face with its LCD, the firmware on its own thread driven by a
// 100 ms timer, clicks and PC keys turned into the device's keys and pointer, and the print preview of
// the simulated printer. It is also the firmware's host: the system lock, sleeps, the thread's end and
// the dialogs the firmware asks for (shown on the window's thread while the firmware waits).
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fw/platform/host.h"
#include "ostro/face.h"
#include "ostro/firmware_thread.h"
#include "ostro/screen.h"
#include "ostro/sensor_links.h"
#include "ostro/system_lock.h"
#include "ostro/tick_pump.h"
#include "ostro/unit_links.h"
#include "ostro/unit_mirror.h"
#include "platform/geometry.h"
#include "platform/gui/dialog.h"
#include "platform/gui/loop.h"
#include "platform/gui/treeview.h"
#include "platform/sync.h"

namespace ostro {

class LcdView;

// The about box (template 100).
class CAboutDlg : public platform::gui::Dialog {
public:
    explicit CAboutDlg(const platform::modules::Module* module) : Dialog(module, kTemplate) {}
    static constexpr uint32_t kTemplate = 100;
};

class CSimulatorDlg : public platform::gui::Dialog, public fw::FirmwareHost {
public:
    static constexpr uint32_t kTemplate = 102;
    static constexpr uint32_t kTickTimer = 1, kCloseTimer = 119;
    static constexpr uint32_t kTickPeriodMs = 100, kClosePeriodMs = 500, kEndThreadPeriodMs = 1000;
    static constexpr uint32_t kCloseFirings = 31;
    // How long the window, as it goes, waits for a firmware that has not ended yet, whose loops it ends.
    static constexpr uint32_t kEndThreadBoundMs = 30000;
    static constexpr int kEndLoopsPosted = 4;
    static constexpr uint32_t kIdFace = 1071, kIdScreenView = 2000, kIdCopyScreen = 1036, kIdLargeScreen = 1066,
                              kIdUtilities = 1063, kIdMirror = 1060, kIdTree = 1067, kIdHint = 1070,
                              kIdStatusLine = 1068, kIdProgress = 1069, kIdLoadDatasheets = 1064,
                              kIdSensorStatus = 1055, kIdVirtualMotion = 1057, kIdRefreshTree = 1065,
                              kIdUpgradeFirmware = 1058, kIdUpgradeCore = 1059, kIdUpgradePowerManager = 1061,
                              kIdVerify = 1062;
    // The file tree's pop-up menu and its commands.
    static constexpr uint32_t kMenuTree = 139, kCommandDownload = 32772, kCommandUpload = 32773, kCommandDelete = 32774;
    static constexpr uint32_t kCommandAbout = 16;
    // A stop asked of the program (SIGTERM or SIGINT, as when the run command ends) closes the window as its
    // close button does, so the datalogger powers down and keeps its files. A second stop while the window
    // closes changes nothing. Off: the signals' default handling again, and no stop noted.
    static void CloseOnEndSignals(bool on = true);
    // The face's pixels a dialog unit (its picture is drawn for that), and the gap before the utilities.
    static constexpr int kFaceScaleNum = 3, kFaceScaleDen = 2, kPaneGap = 16;
    // The circle around a key held on a mirrored unit, and how far above "Menu 1" its erasing begins.
    static constexpr int kKeyCirclePen = 8, kKeyCircleGrow = 7, kKeyAreaAbove = 10;

    // `firmwareMain` runs on the firmware thread (the firmware's own main in the program).
    CSimulatorDlg(const platform::modules::Module* module, std::function<void()> firmwareMain);
    ~CSimulatorDlg() override;

    // ---- The firmware's host ----
    bool AcquireSystemLock() override { return lock_.Acquire(); }
    void ReleaseSystemLock() override { lock_.Release(); }
    bool HoldsSystemLock() override { return lock_.HeldByCurrentThread(); }
    void SleepMs(uint16_t ms) override;
    void OnFirmwareThreadEnding() override;
    bool ShowPrintPreview(const uint8_t* page) override;
    bool ChoosePcFile(bool save, const std::u16string& title, const std::u16string& filter,
                      const std::u16string& defaultExtension, std::u16string* fileName) override;
    bool ChoosePcFolder(const std::u16string& title, std::u16string* folder) override;
    void WarpCursor(int x, int y) override;
    // A failure the firmware reports (a save of the disks' archive that failed), shown in a message box.
    void ReportFailure(const std::string& message) override;
    // The archive not saved as the firmware ends: the user is told the files were not kept and where, and
    // may try again or choose another folder for them.
    bool RetryArchiveSave(const std::string& error) override;
    void ArchiveSavedAfterRetry(const std::filesystem::path& archive) override;
    // A real unit on the computer's link (found by the link poll at every timer firing) answers the
    // firmware's pass-through requests.
    bool HasRealUnit() override { return links_.HasUnit(); }
    bool ForwardDeviceCommand(int wait, uint16_t code, const uint8_t* data, uint16_t length, uint8_t* reply,
                              uint16_t replyLength, uint16_t* got) override {
        return links_.ForwardDeviceCommand(wait, code, data, length, reply, replyLength, got);
    }
    int ForwardVendorRequest(bool in, uint8_t request, uint16_t value, uint16_t index, uint8_t* data, uint16_t length,
                             uint16_t* received) override {
        return links_.ForwardVendorRequest(in, request, value, index, data, length, received);
    }
    bool RealUnitPrinterWrite(const uint8_t* data, uint32_t length, const uint8_t* setup) override {
        return links_.PrinterWrite(data, length, setup);
    }
    bool RealUnitPrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t* setup) override {
        return links_.PrinterRead(buffer, length, received, setup);
    }
    RealUnitLinks& realUnitLinks() { return links_; }
    // The sensor links the link poll found: their channels back the firmware's sensor ports.
    fw::SensorLinkTransport* SensorLinks() override { return &sensorLinks_; }

    // ---- The window ----
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // The unit's file tree (1067): "Ostro Root" and the folders listed under it as they open.
    platform::gui::TreeView* Tree() const;
    // The unit path of a tree item: "\" for the root, else a backslash before each level's text.
    std::u16string TreeItemPath(platform::gui::HTREEITEM item) const;

    // The LCD in the contrast's greys into dc at (x, y), with the pointer layer while the mouse is over it.
    void DrawScreen(platform::gui::DeviceContext& dc, int x, int y);
    // The key bit under a client point: the first control in z-order whose rectangle holds it (the
    // screen's own views left out); 0 for the face picture and anything that is no key.
    uint32_t KeyBitAt(platform::Point client) const;
    int ControlAt(platform::Point client) const;
    // Keyboard of the PC, before the dialog sees it: answers true when the message was used.
    bool PreTranslate(platform::gui::Msg& msg);
    // Writes the picture dump (F8) into the current folder; false (after telling the user) when the file
    // cannot be written.
    bool DumpBitmaps();
    // The layout step: the window's width for the utilities and the large screen.
    void Layout();
    // Where the large screen lies (client point).
    platform::Point largeScreenOrigin() const { return largeOrigin_; }

    bool pointerEnabled() const { return face_.pointerEnabled; }
    bool largeScreen() const { return largeScreen_; }
    bool cursorOverLcd() const { return cursorOverLcd_; }
    bool computerConnected() const { return computerConnected_; }
    // The face shows a real unit's screen and keys instead of the simulated firmware's.
    bool mirroring() const { return mirrorMode_; }
    // A job on the real unit (Load Datasheets) runs on a thread of its own while the window goes on.
    bool unitJobRunning() const { return unitJobRunning_; }
    FirmwareThread& firmwareThread() { return thread_; }
    TickPump& pump() { return pump_; }
    uint32_t lastTicks() const { return lastTicks_; }
    // Client point where the LCD (and, while shown, the large screen) is painted.
    platform::gui::Window* ScreenView() const;
    platform::gui::Window* LargeScreenView() const;

private:
    // The face and its keys at fixed pixels, the utilities beside it, the large screen's place.
    void PlaceControls();
    void OnTickTimer();
    // The link poll after painting; the firmware's USB host goes through the unit while there is one.
    void PollLinks();
    // A sensor link came or a link went: the sensor group's line and the virtual motion sensor's box.
    void OnSensorLinkChanged(bool connected);
    // A real unit came or went: the check boxes that act on it, mirror mode ending with it.
    void OnUnitChanged(bool present);
    // One firing of mirror mode: the next piece of the unit's frame; a whole frame is painted with the
    // unit's held key circled on the face.
    void MirrorStep();
    void EndMirror();
    void ShowHeldKey(int key);
    // The file tree: emptied down to its root, a folder listed as it opens, and the pop-up menu's
    // transfers of the selected item. Failures are told in message boxes.
    void RefreshTree();
    // Lists the tree afresh from the unit, its open folders open again (after a delete, and after a job
    // that restarted the unit).
    void ReloadTree();
    void ListTreeFolder(platform::gui::HTREEITEM item);
    void OnTreeRightClick();
    void DownloadSelected();
    void UploadToSelected();
    void DeleteSelected();
    void Tell(const std::u16string& text);
    // An upgrade of the unit (kind 0 firmware, 1 core, 2 power manager) on the job thread, while the
    // firmware does not tick; its question and failures are asked and told on the window's thread.
    void UpgradeUnit(int kind);
    // The datasheet upload, all of them (Load Datasheets, `asked`) or those a unit just plugged in lacks:
    // the upload and the unit's restart run on the job thread; the window keeps answering, its lines and
    // progress reach the status line, which keeps the outcome of an asked load.
    void LoadDatasheets(bool asked);
    // A job on the unit: `work` runs on the job thread; the window hears of its end (OnUnitJobDone).
    void StartUnitJob(std::function<void()> work);
    void OnUnitJobDone();
    // The status line and its progress bar: in the utilities' column while they show, else (with a unit
    // there) in the hint's place below the upgrade buttons.
    void PlaceStatusLine();
    void ShowStatus(const std::u16string& text, int progress);
    // Runs fn on the window's thread: at once when called there, else posted and waited for.
    void OnWindowThread(const std::function<void()>& fn);
    void OnCloseTimer();
    void RequestClose();
    void OnMouse(uint32_t msg, platform::Point client);
    void CopyScreen();
    // The window's menu at a screen point: "About Wayvin Ostro...".
    void ShowWindowMenu(platform::Point screen);
    // Runs fn on the window's thread and waits for it (timers and ticks go on meanwhile); false when the
    // window is going away.
    bool RunOnWindowThread(const std::function<void()>& fn);

    const platform::modules::Module* module_;
    std::function<void()> firmwareMain_;
    SystemLock lock_;
    TickPump pump_{lock_};
    FirmwareThread thread_;
    FaceMouse face_;
    platform::Event stop_{true};
    std::atomic<bool> closing_{false};
    bool largeScreen_ = false;
    platform::Point largeOrigin_{0, 0};
    bool utilities_ = false;
    bool cursorOverLcd_ = false;
    bool cursorHidden_ = false;
    bool computerConnected_ = false;
    bool linkTrace_ = false;
    uint32_t closeTimerCount_ = 0;
    bool closeRequested_ = false;
    uint32_t lastTicks_ = 0;
    ostro::SensorLinks sensorLinks_;  // before the poll that binds them, so that they outlive it
    RealUnitLinks links_;
    bool unitTransport_ = false;
    bool mirrorMode_ = false;
    UnitMirror mirror_;
    LcdView* view_ = nullptr;
    LcdView* large_ = nullptr;
    std::array<uint8_t, kLcdWidth * kLcdHeight> pixels_{};
    std::vector<uint8_t> doubled_ = std::vector<uint8_t>(size_t(4) * kLcdWidth * kLcdHeight);  // the large screen
    std::thread::id windowThread_;
    // Where the template puts the status line and the progress bar (the utilities' column).
    platform::Rect statusHome_, progressHome_;
    std::atomic<bool> unitJobRunning_{false};
    bool upgradeRunning_ = false;
    uint32_t jobDoneText_ = 0;  // the text that tells a job's success, once the unit is back
    std::u16string jobOutcome_;
    platform::Thread unitJob_;  // last: joined before the links it works on go
};

// The print preview of the simulated printer (template 170): the page at (10, 40), copied to the
// clipboard or printed on one page with its aspect kept.
class CSimPrintDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 170;
    static constexpr uint32_t kIdCopy = 1072, kIdPrint = 1073;
    CSimPrintDlg(const platform::modules::Module* module, const uint8_t* page);

    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // The page as a picture (w x h).
    platform::gui::Bitmap PageImage() const;
    // Prints the page through the print dialog; false when the user cancelled or printing failed.
    bool Print();
    int pageWidth() const { return width_; }
    int pageHeight() const { return height_; }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    platform::gui::DibInfo Dib() const;
};

}  // namespace ostro
