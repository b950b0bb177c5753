// The data manager's window operations: workbook pages and displays, the start-up actions, changing
// the interface, hints and title, the dialogs that edit parts of the data model, and the signal
// generator calls. The windows themselves belong to the shell (WorkbookShell) and the tool windows
// (ToolWindowDialogs); here is what they are handed and what is done with their answers.
#include <algorithm>

#include "base/WString.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/store/MeasurementProperties.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/manager/UiServices.h"
#include "platform/com.h"
#include "VeltrixTexts.h"

namespace {

// FindDisplayPluginName compares these ids as text with the registered CLSID, so braces and upper
// case have to match the registry entry; the same GUID in lower case would parse but find nothing,
// and neither table nor graph would open.
constexpr const char16_t* kTableClsid = u"{1D3D2003-AD5E-11D1-918B-006008C60881}";
constexpr const char16_t* kGraphClsid = u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";

// Pages of the measurement property sheet, in the order they are added.
constexpr int kVisualSettingsPage = 2;

bool IsClassIdText(const WString& text) {
    platform::com::GUID g{};
    return platform::com::ParseGuid(text.View(), &g);
}

}  // namespace

// ---------------------------------------------------------------- start-up services

void DataManager::SetStartupServices(OptionHost* optionHost, PluginImageLists* lists, SensorIconIndex* sensors,
                                     ExperimentFileHost* fileHost) {
    // Until this has run, options_ and document_ are empty and the methods below turn to host_, or
    // to a fixed answer when that is missing too. The sensor index is shared: the registry fills
    // it through the same pointer that sensorIndex_ keeps, so it must outlive both.
    plugins_ = std::make_unique<PluginRegistry>(lists, sensors);
    sensorIndex_ = sensors;
    options_ = std::make_unique<DataManagerOptions>(optionHost);
    document_ = std::make_unique<ExperimentDocument>(*this, fileHost);
}

int DataManager::GetStartAction() const { return options_ ? options_->GetStartAction() : kStartNone; }

// The document comes first, the host's hook second. With neither, saving answers 0 while loading
// answers -1: having nothing to save is no failure, but a file that was asked for and not read is.
int DataManager::SaveExperiment() {
    if (document_) return document_->SaveExperiment(false);
    return host_ ? host_->SaveExperiment() : 0;
}

int DataManager::LoadExperiment(const WString& path) {
    if (document_) return document_->LoadExperiment(path);
    return host_ ? host_->LoadExperiment(path) : -1;
}

int DataManager::LoadHandedExperiment(const WString& path, const WString& question) {
    if (document_) return document_->LoadExperiment(path, question);
    return host_ ? host_->LoadExperiment(path) : -1;
}

// 0 lets the caller go on and -1 stops it, so the document's true is turned into 0;
// ChangeInterface gives up on any value other than 0.
int DataManager::QuerySave() {
    if (document_) return document_->QuerySave() ? 0 : -1;
    return host_ ? host_->QuerySave() : 0;
}

void DataManager::ReadOptionFile() {
    if (options_)
        options_->LoadOptions();
    else if (host_)
        host_->ReadOptionFile();
}

// ---------------------------------------------------------------- pages and displays

WorkbookPage* DataManager::NewWorkbookPage(const WString& classId, const WString& title, int displayId,
                                           const platform::Rect* rect, bool visible) {
    // An empty class id is allowed and means a page without a display. One that is not a GUID is
    // refused here, before the shell is touched, so no window opens and nothing is marked as
    // changed.
    if (!classId.IsEmpty() && !IsClassIdText(classId)) return nullptr;
    WorkbookPage* page = shell_ ? shell_->OpenWorkbookDocument(title, visible) : nullptr;
    if (page) {
        shell_->MakeUniqueDisplayTitle(page, classId.IsEmpty() ? nullptr : &classId, displayId);
        if (shell_->HasWorkbookFrame(page)) {
            // The shell wants a width and height, not the far corner: left 10 and right 110 go in
            // as 10 and 100. Without a rect the frame is not moved from where the shell opened it.
            if (rect) shell_->MoveWorkbookFrame(page, rect->left, rect->top, rect->Width(), rect->Height());
            if (shell_->IsWorkbookFrameMaximized(page) && shell_->HasMainWindow()) shell_->RestoreMaximizedFrames(page);
        }
        // With every place used the page is shown but not listed.
        AddDisplayContainer(page);
    }
    SetChangeFlags(kChangeDisplayList);
    SetModified();
    return page;
}

WorkbookPage* DataManager::OpenDisplayPage(const WString& classId, const WString* title) {
    // 1 is the index of the empty page's picture, the second that LoadDisplayPlugins adds to the
    // display list, after the unknown-display one at 0. A class id that is found replaces it with
    // the plug-in's own index.
    int displayId = 1;
    WString name;
    if (!classId.IsEmpty()) {
        // Before SetStartupServices there is no registry object. A temporary one does as well,
        // since FindDisplayPlugin reads the registry keys and needs neither image lists nor
        // sensors.
        PluginRegistry lookup;
        PluginRegistry& plugins = plugins_ ? *plugins_ : lookup;
        if (plugins.FindDisplayPlugin(classId, nullptr, &displayId, &name) != 0) return nullptr;
    }
    return NewWorkbookPage(classId, title ? *title : name, displayId, nullptr, true);
}

// The result 0 says that the display name was accepted, not that a window came up: without a shell
// the page is null and the answer still 0. A caller that needs the page must test pageOut, as
// OpenDisplayOf and OpenTableOf do.
int DataManager::CreateDisplay(const WString& displayName, Publisher* publisher, DataStore* dataSet,
                               const platform::Rect* rect, WorkbookPage** pageOut) {
    if (pageOut) *pageOut = nullptr;
    if (displayName.IsEmpty()) {
        WorkbookPage* page = NewWorkbookPage(WString(), LoadResString(veltrix_texts::kTextEmptyPage), 1, rect, true);
        if (pageOut) *pageOut = page;
        return 0;
    }
    WString classId;
    int displayId = 0;
    if (ReadDisplayPluginEntry(displayName, classId, displayId) != 0) return -1;
    WorkbookPage* page = NewWorkbookPage(classId, displayName, displayId, rect, true);
    if (page && publisher) page->AddData(publisher, dataSet);
    if (pageOut) *pageOut = page;
    return 0;
}

int DataManager::OpenDisplayOf(const WString& classId, Publisher* publisher, DataStore* dataSet) {
    WString name;
    if (!publisher || !shell_ || !shell_->HasMainWindow() || !FindDisplayPluginName(classId, name)) return -1;
    WorkbookPage* page = nullptr;
    return CreateDisplay(name, publisher, dataSet, nullptr, &page) == 0 && page ? 0 : -1;
}

int DataManager::OpenTableOf(Publisher* publisher, DataStore* dataSet) {
    WString name;
    if (!publisher || !shell_ || !shell_->HasMainWindow() || !FindDisplayPluginName(WString(kTableClsid), name))
        return -1;
    // In the left quarter of the main window, where data entry puts its table.
    platform::Rect table;
    // The client area is divided only in the main frame. Otherwise no rectangle is passed on and
    // NewWorkbookPage leaves the page where the shell puts it.
    const bool placed = shell_->IsMainFrame();
    if (placed) DataEntryRectangles(shell_->GetMDIClientArea(), &table, nullptr);
    WorkbookPage* page = nullptr;
    return CreateDisplay(name, publisher, dataSet, placed ? &table : nullptr, &page) == 0 && page ? 0 : -1;
}

int DataManager::ChooseDisplayPlugin(WString& classId, int& displayId, WString& name) {
    if (!dialogs_) return -1;
    WString chosenClass, chosenName;
    int chosenId = 0;
    if (!dialogs_->ChooseDisplayPlugin(chosenClass, chosenId, chosenName)) return -1;
    classId = chosenClass;
    displayId = chosenId;
    name = chosenName;
    return 0;
}

void DataManager::NewDisplayPage() {
    WString classId, name;
    int displayId = 0;
    if (ChooseDisplayPlugin(classId, displayId, name) == 0) NewWorkbookPage(classId, name, displayId, nullptr, true);
}

// ---------------------------------------------------------------- start-up actions

int DataManager::RunStartAction() {
    switch (GetStartAction()) {
        case kStartReconnect: ReconnectLastInterface(); return kStartReconnect;
        case kStartDataEntry: StartDataEntry(true); return kStartDataEntry;
        case kStartCalculation: StartCalculation(); return kStartCalculation;
        default: return 0;
    }
}

// With arrange false the experiment bar is left alone and no graph is opened, only the table. The
// data publisher is made before the window is tested, so data to type into is asked for even when
// there is no main window to show it.
int DataManager::StartDataEntry(bool arrange) {
    DataStore* dataSet = nullptr;
    Publisher* publisher = NewDataPublisher(nullptr, nullptr, &dataSet, 2, false, true, false, false);
    if (!shell_ || !shell_->HasMainWindow()) return 0;
    WorkbookPage* tablePage = nullptr;
    if (shell_->IsMainFrame()) {
        if (arrange) shell_->HideExperimentBar();
        platform::Rect table, graph;
        DataEntryRectangles(shell_->GetMDIClientArea(), &table, &graph);
        WString name;
        if (publisher && FindDisplayPluginName(WString(kTableClsid), name))
            CreateDisplay(name, publisher, dataSet, &table, &tablePage);
        if (publisher && arrange && FindDisplayPluginName(WString(kGraphClsid), name))
            CreateDisplay(name, publisher, dataSet, &graph, nullptr);
    }
    UiServices* ui = GetUiServices();
    const int answer =
        ui ? ui->ShowMessageById(veltrix_texts::kTextDataEntryStarted, kMessageTip, nullptr, nullptr) : 0;
    // The person types into the table at once: it is the active window, with the keyboard (not the graph made
    // after it, nor the help window that shows the tip).
    if (tablePage) shell_->ActivateWorkbookFrame(tablePage);
    return answer;
}

int DataManager::StartCalculation() {
    if (!shell_ || !shell_->HasMainWindow() || !shell_->IsMainFrame()) return 0;
    shell_->HideExperimentBar();
    // The calculator goes to the top left corner, so its height is also the lower edge that the
    // graph must clear: with a calculator 200 high in a client area reaching from 0 to 800, the
    // graph gets 200 to 800. This is why the calculator has to be shown before the graph is
    // placed.
    const platform::Rect calculator = shell_->ShowCalculatorAt(0, 0);
    Calculation* calculation = shell_->NewCalculatorCalculation();
    WString name;
    if (calculation && FindDisplayPluginName(WString(kGraphClsid), name)) {
        platform::Rect area = shell_->GetMDIClientArea();
        area.top = calculator.Height();
        CreateDisplay(name, calculation, nullptr, &area, nullptr);
    }
    // Comes after the graph page, which would otherwise be left as the active window.
    shell_->ActivateCalculator();
    Message(veltrix_texts::kTextCalculationStarted, kMessageTip);
    return 0;
}

void DataManager::ReconnectLastInterface() {
    // Made at the first call and kept. The two callbacks read dialogs_ and sourceFactory_ when
    // they run, not now, so services set later are still found.
    if (!reconnector_) {
        reconnector_ = std::make_unique<InterfaceReconnector>(
            [this] {
                if (dialogs_) dialogs_->ChooseInterface(nullptr);
            },
            [this](const WString& type) {
                return sourceFactory_ ? sourceFactory_->FindInterfaceType(type) : InterfaceReconnector::kAutomaticModel;
            });
    }
    reconnector_->ReconnectLastInterface(plugAndPlay, signalInterface, microphone);
}

int DataManager::ChangeInterface() {
    if (QuerySave() != 0) return 0;
    bool close = true;
    // The question is put only when a display page or a calculation is there to keep; without
    // either, close stays true and the old experiment goes without asking.
    if (NextDisplayContainer(0, nullptr) || NextCalculation(nullptr, SourceKey::Calculation)) {
        UiServices* ui = GetUiServices();
        // The answer is the button's number: 1 keeps the experiment, 2 closes it, 3 gives up the
        // change. Without a user interface 1 stands, so the displays and calculations are kept.
        int answer = 1;
        if (ui) {
            MessageOptions options{};
            CopyText(options.detail, LoadResString(veltrix_texts::kTextKeepExperiment).c_str());
            CopyText(options.button1, LoadResString(veltrix_texts::kTextYes).c_str());
            CopyText(options.button2, LoadResString(veltrix_texts::kTextNo).c_str());
            CopyText(options.button3, LoadResString(veltrix_texts::kTextCancel).c_str());
            options.cancelButton = 3;
            options.answer = 1;
            answer = ui->ShowMessage(WString(), kMessageQuestion, &options, nullptr);
        }
        if (answer == 3) return 0;
        close = answer == 2;
    }
    // The experiment goes only once the user has chosen: a cancelled choice changes nothing.
    const auto closeFirst = [this, close] {
        if (close) CloseExperiment(false, false, true);
    };
    if (dialogs_) {
        if (!dialogs_->ChooseInterface(closeFirst)) return 0;
    } else {
        closeFirst();
    }
    if (shell_) shell_->PlaceSetupWindow(signalInterface && signalInterface->IsConnected());
    if (timers_) timers_->StartTimer(kServiceTimerId, kServiceTimerPeriod);
    return 1;
}

// ---------------------------------------------------------------- hints and title

// The hints are the data model's own: the host's hooks of the same names are kept for shells that
// called them, and are no longer needed.
void DataManager::ShowFirstMeasurementHint() { ::ShowFirstMeasurementHint(*this); }

void DataManager::ShowNoRunNotice() { ::ShowNoRunNotice(*this); }

void DataManager::UpdateWindowTitle() {
    if (shell_ && shell_->HasMainWindow()) shell_->SetMainWindowTitle(MakeWindowTitle(experimentPath));
}

// ---------------------------------------------------------------- dialogs

int DataManager::EditSamplingOptions() {
    if (!dialogs_) return 0;
    // The dialog works on a copy, and the values before it are kept because ApplySamplingOptions
    // is given both. The edited copy is settled before it is applied; a cancelled dialog drops it
    // and leaves the experiment unmarked.
    const SamplingOptions before = FillSamplingOptions(*this);
    SamplingOptions edited = before;
    if (!dialogs_->EditSamplingOptions(LoadResString(veltrix_texts::kTextSamplingOptions), SamplingStartPage(before),
                                       edited))
        return 0;
    SettleSamplingOptions(edited);
    ApplySamplingOptions(*this, before, edited);
    SetModified();
    return 0;
}

bool DataManager::EditMeasurementProperties(MeasurementProperties* record) {
    if (!record) return false;
    bool accepted;
    if (dialogs_) {
        // A record with data sets opens at page 2, the visual settings; one with a dataSetCount of
        // 0 opens at page 0.
        const int first = record->dataSetCount != 0 ? kVisualSettingsPage : 0;
        accepted = dialogs_->EditMeasurementProperties(LoadResString(veltrix_texts::kTextMeasurementProperties), first,
                                                       *record);
    } else {
        // With neither dialogs nor a host there is no one to refuse: the record counts as accepted
        // unchanged, and the experiment is marked as modified.
        accepted = host_ ? host_->EditMeasurementProperties(record) : true;
    }
    if (accepted) SetModified();
    return accepted;
}

Publisher* DataManager::ShowPublisherList(DataStore** dataSet, int excludedSourceKey, Publisher* excluded) {
    if (dataSet) *dataSet = nullptr;
    if (!dialogs_) return nullptr;
    Publisher* publisher = nullptr;
    DataStore* chosenSet = nullptr;
    if (!dialogs_->ChoosePublisher(excludedSourceKey, excluded, publisher, chosenSet)) return nullptr;
    if (dataSet) *dataSet = chosenSet;
    return publisher;
}

CalculatorConstant* DataManager::ChooseConstant() {
    CalculatorConstant* constant = nullptr;
    if (!dialogs_ || !dialogs_->ChooseConstant(constant)) return nullptr;
    return constant;
}

bool DataManager::PromptForValue(Publisher* keepPublisher, double* value, int fromStored) {
    if (UiServices* ui = GetUiServices()) ui->HideHelpWindow();
    // The value is edited on a copy, so a cancelled prompt leaves it as it was.
    double edited = value ? *value : 0.0;
    // A null value is allowed: the prompt then starts at 0 and only the acceptance comes back.
    // Without dialogs and host the prompt counts as accepted and the value stays.
    bool accepted;
    if (dialogs_)
        accepted = dialogs_->KeyboardPrompt(keepPublisher, &edited, fromStored ? 1 : 0);
    else
        accepted = host_ ? host_->KeyboardPrompt(keepPublisher, &edited, fromStored != 0) : true;
    if (accepted && value) *value = edited;
    return accepted;
}

void DataManager::PrintSetupWindow() {
    if (shell_) {
        if (shell_->HasMainWindow() && shell_->IsMainFrame()) shell_->PrintSetupView();
    } else if (host_) {
        host_->PrintSetupWindow();
    }
}

// ---------------------------------------------------------------- signal generator

int DataManager::SignalGeneratorRunStarted() {
    // A shell decides alone: if it is not the main frame, or its generator call fails, the answer
    // is -1 and the host is not tried. The host's hook serves only when there is no shell.
    if (shell_) return shell_->IsMainFrame() && shell_->SignalGeneratorOnRunStarted() ? 0 : -1;
    return host_ && host_->SignalGeneratorRunStarted() ? 0 : -1;
}

int DataManager::SignalGeneratorRunStopped() {
    if (shell_) return shell_->IsMainFrame() && shell_->SignalGeneratorOnRunStopped() ? 0 : -1;
    if (!host_) return -1;
    host_->SignalGeneratorRunStopped();
    return 0;
}

void DataManager::SignalGeneratorBoxConnected() {
    if (shell_) {
        if (shell_->IsMainFrame()) shell_->SignalGeneratorOnBoxConnected();
    } else if (host_) {
        host_->SignalGeneratorBoxConnected();
    }
}

int DataManager::SetSignalOutputValue(double value) {
    if (!shell_ || !shell_->IsMainFrame()) return -1;
    shell_->SignalGeneratorSetOutputValue(value);
    return 0;
}
