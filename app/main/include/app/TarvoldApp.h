// CTarvoldApp: Veltrix's application object. One copy per user (the bus's instance lock), the command line,
// the language module, the profile with four recent files, the document templates, the main frame, the
// splash, and the status broadcast to the family. The heavy start-up (the data manager's initialisation,
// the first-run question, the start-up dialog and the start action) runs from the idle handler once the main
// window shows. It also installs what the data model leaves to its host: the maker of calculations,
// constants, calibrations and curve fits, the calculator's output hooks, and the data sources' factory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/WString.h"
#include "datamodel/calculator/FormulaProgram.h"
#include "acquisition/sources/AcquisitionObjects.h"
#include "platform/gui/winapp.h"
#include "toolwindows/OptionSheets.h"

namespace platform::ipc {
class SingleInstance;
class ExecuteServer;
class Endpoint;
enum class ExecuteAnswer;
}  // namespace platform::ipc
class CMainFrame;
class DataSourceFactory;
class StartupDialog;
class DataManager;

// Start-up states of the idle handler.
enum StartupState : int {
    kStartupDone = 0,
    kStartupWaitMainWindow = 1,
    kStartupInitialize = 2,
    kStartupChoices = 3,
};

// The calculator's output functions reach the signal generator and the plug-and-play digital outputs
// through the data manager, while a run records or waits.
class AppCalcOutputs : public CalcOutputHooks {
public:
    bool IsRunActive() override;
    void OutputSwitch(bool on) override;
    void OutputVoltage(double value) override;
    void OutputState(int interfaceNumber, int output, bool on) override;
};

class CTarvoldApp : public platform::gui::WinApp {
public:
    CTarvoldApp();
    ~CTarvoldApp() override;
    static CTarvoldApp* Get();

    // The parameters after the program name (main hands them over before InitInstance).
    void SetArguments(std::vector<std::u16string> args) { args_ = std::move(args); }
    // The plug-and-play, classic and sound-card sources come from here (null: none); not owned.
    void SetDataSourceFactory(DataSourceFactory* factory) { sourceFactory_ = factory; }
    DataSourceFactory* GetDataSourceFactory() const { return sourceFactory_; }

    bool InitInstance() override;
    // The class library's status, or kStartFailedStatus for a copy whose InitInstance failed.
    int ExitInstance() override;
    static constexpr int kStartFailedStatus = 1;
    bool OnIdle(long count) override;
    bool IsFirstInstance();
    // Hands the path to the data manager's loader; never a class-library document.
    platform::gui::Document* OpenDocumentFile(std::u16string_view path) override;

    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(uint32_t id);
    void OnAppAbout();
    // The execute service's command: an open command waits (its sender keeps waiting for the answer) until
    // Veltrix is free, then the main window comes to the front and the file opens (TakeWaitingOpens).
    // Refused when the command is not an open command.
    platform::ipc::ExecuteAnswer OnExecute(std::u16string_view command, uint64_t ticket);
    // Whether Veltrix may carry out another program's request now: no question, dialog or menu of its own is
    // open (a request read inside one would ask its own questions above it) and the start-up has finished.
    bool IsFreeForRequests() const;
    // Opens the files handed over meanwhile, in the order they came, each request answered with whether its
    // file was taken (a hand-off file is removed once its content is in the experiment). Only when free.
    void TakeWaitingOpens();
    bool HasWaitingOpens() const { return !waitingOpens_.empty(); }
    // The open requests carried out, with the program's tick when each arrived and when it was carried out.
    struct CarriedOutOpen {
        std::u16string path;
        uint32_t arrived = 0;
        uint32_t taken = 0;
        bool accepted = false;
    };
    const std::vector<CarriedOutOpen>& CarriedOutOpens() const { return carriedOut_; }

    CMainFrame* GetMainFrame() const;
    // Wiring of a new data manager: objects, output hooks, sources.
    void InstallDataModelServices(DataManager& dm);

    // ---- Fields, in the application's order ----
    WString fileToOpen;
    int startupState = kStartupWaitMainWindow;
    bool newExperiment = false;
    bool movieSupport = false;

    // The execute service's name (the program's file name).
    static constexpr const char16_t* kServiceName = u"veltrix";
    static constexpr const char16_t* kServiceTopic = u"system";
    // How long a second copy waits for the running copy to take the file it was asked to open.
    static constexpr uint32_t kHandOverTimeoutMs = 5000;

private:
    void RunInitialize();
    void RunStartChoices();
    void BroadcastStatus(uint64_t status);
    void CarryOutOpen(const std::u16string& path, uint64_t ticket, uint32_t arrived);
    // A file handed over while the start-up dialog is the only thing Veltrix asks is the person's answer to
    // how to begin: the dialog ends (from its loop's idle time) and the file is what the experiment starts
    // with. The request itself is carried out after the dialog, never inside its loop.
    void AnswerStartupWithHandOff();

    struct WaitingOpen {
        std::u16string path;
        uint64_t ticket = 0;
        uint32_t arrived = 0;
    };
    std::vector<WaitingOpen> waitingOpens_;
    std::vector<CarriedOutOpen> carriedOut_;
    StartupDialog* startupDialog_ = nullptr;  // while it is up
    int startupDialogDepth_ = 0;              // the modal depth inside its loop
    bool startupAnsweredByHandOff_ = false;

    std::vector<std::u16string> args_;
    DataSourceFactory* sourceFactory_ = nullptr;
    AcquisitionObjects objects_;
    AppCalcOutputs outputs_;
    // The option sheets and small dialogs that the data manager and the main frame open.
    OptionSheetDialogs toolDialogs_;
    std::unique_ptr<platform::ipc::SingleInstance> instance_;
    std::unique_ptr<platform::ipc::ExecuteServer> execute_;
    std::unique_ptr<platform::ipc::Endpoint> bus_;
    uintptr_t executeWatch_ = 0;
    uintptr_t busWatch_ = 0;
    bool refused_ = false;
    bool started_ = false;
    bool languageLoaded_ = false;
    bool startupRunning_ = false;
};
