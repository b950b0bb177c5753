// Plindowatch's program: the application object and its hidden dialog, which carries the tray icon,
// answers the family's messages on the bus, runs the detection from device notices and its one-second
// timer, and shows the chooser for a newly connected sensor.
#pragma once
#include <atomic>
#include <thread>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"
#include "platform/gui/loop.h"
#include "platform/gui/winapp.h"
#include "platform/ipc/bus.h"
#include "platform/ipc/single_instance.h"
#include "plindowatch/SensorDetection.h"
#include "plindowatch/SensorWorkbookMap.h"
#include "quickdeck/QuickdeckHandOff.h"

namespace platform::gui {
class ListView;
}

inline constexpr uint32_t kTrayIconId = 100;
inline constexpr uint32_t kTrayCallbackMessage = 0x9ABC;
inline constexpr uintptr_t kPollTimer = 1;
inline constexpr uint32_t kPollTimerMs = 1000;
// How long FindRunningApp waits for the family's answers, in all.
inline constexpr uint32_t kQueryTimeoutMs = 1000;

class PlindowatchWnd : public platform::gui::Dialog, public DetectionHost {
public:
    explicit PlindowatchWnd(const platform::modules::Module* module);
    ~PlindowatchWnd() override;

    // Opens the bus endpoint and creates the hidden dialog (template 102, no owner).
    bool CreateWindowAndEndpoint();

    // DetectionHost.
    RunningAppList FindRunningApp(uint32_t wanted) override;
    void SetForeground(const RunningApp& app) override;
    // A running Veltrix gets the open request; one that holds it without answering in time is busy (asking a
    // question, say) and opens the workbook once it is free: that is no failure.
    int StartVeltrix(const WString& workbookPath) override;
    int OpenWithFullScreenApp(int32_t sensorId) override;
    void ShowChooser(int32_t sensorId, bool hasProgram) override;

    void FillWorkbookList(int32_t sensorId);
    // Rebuilds the index files on a thread of its own and loads the map when they are done; one asked
    // for while a build runs follows it.
    void RebuildSensorMaps();
    // Whether the map is loaded (no index build is running). Until then the detection's decisions wait.
    bool MapReady() const { return mapReady_; }
    void ShowAndActivate();
    void Exit();

    // How long a running Veltrix has to answer the open request.
    uint32_t openRequestAnswerMs = kHandOffAnswerMs;

    SensorDetection& Detection() { return detection_; }
    SensorWorkbookMap& Map() { return map_; }
    const platform::ipc::Endpoint* Endpoint() const { return bus_.get(); }
    platform::gui::ListView* ListControl() const;
    int32_t CurrentSensorId() const { return currentSensorId_; }

    // The family's messages as they come from the bus (the sender's process for the status).
    int64_t OnBusMessage(const platform::ipc::Message& message);

protected:
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    platform::gui::Brush OnCtlColor(platform::gui::DeviceContext& dc, platform::gui::Window* ctl,
                                    uint32_t ctlColorMsg) override;
    void OnOK() override {}
    void OnCancel() override;

private:
    int OnCreate();
    void OnTrayNotify(uint32_t id, uint32_t mouseMessage);
    void RemoveTrayIcon();
    int64_t OnSetForeground();
    void OnWorkbookActivate();
    void OnOpenVeltrix();
    void OnOpenFullScreenApp();
    void ShowText(uint32_t id);
    // The index files the last build could not write and those the map could not read, in a message box.
    void ShowIndexProblems();
    void MoveControls(int dy);
    void StartIndexing();
    void OnIndexingDone();
    void StopIndexing();

    const platform::modules::Module* module_;
    SensorWorkbookMap map_;
    SensorDetection detection_;
    int32_t currentSensorId_ = 0;
    platform::gui::Icon icon_;
    platform::gui::Brush brush_;
    std::unique_ptr<platform::ipc::Endpoint> bus_;
    uintptr_t busWatch_ = 0;
    uint32_t queryId_ = 0, setForegroundId_ = 0, killId_ = 0, statusId_ = 0;
    bool exiting_ = false;
    // The index build off the window's thread: it walks the workbook folders and writes their index
    // files; the map is loaded on the window's thread when it is done.
    std::thread indexer_;
    std::atomic<bool> cancelIndexing_{false};
    std::vector<std::string> unsavedIndexes_;    // what the last build could not write, one message a file
    std::vector<WString> leftOutWorkbooks_;      // workbooks the last build's index could not hold
    std::vector<std::string> refusedWorkbooks_;  // workbooks the last build refused, each "<file>: <why>"
    std::u16string indexProblems_;               // the message box's text about them, until shown
    std::u16string problemsUp_;                  // that text while its box is up
    bool problemsSetAside_ = false;              // its box gave way to the chooser: shown again when it hides
    bool mapReady_ = false, rebuildAgain_ = false, detectionPending_ = false;
    int32_t listSensorId_ = 0;  // whose workbooks the list shows (0: all)
};

class PlindowatchApp : public platform::gui::WinApp {
public:
    PlindowatchApp();
    ~PlindowatchApp() override;
    bool InitInstance() override;
    int ExitInstance() override;
    PlindowatchWnd* Window() const { return window_.get(); }

private:
    std::unique_ptr<platform::ipc::SingleInstance> instance_;
    std::unique_ptr<PlindowatchWnd> window_;
};
