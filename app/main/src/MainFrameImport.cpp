// The main frame's part in importing datalogger experiments, hand-off files and older text experiments: the importers
// rebuild the experiment; the frame gives their pages a title, lays out the datalogger's notes, cascades the workbook
// windows, names the area a hand-off graph fills and shows the tool windows an older experiment asks for.
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "app/import/ExperimentImport.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/docview.h"
#include "toolwindows/SignalGenerator.h"

namespace {

class FrameImportPages : public ImportPageHost {
public:
    explicit FrameImportPages(CMainFrame& frame) : frame_(frame) {}
    void SetPageTitle(WorkbookPage* page, const WString& title) override {
        auto* container = dynamic_cast<DisplayContainer*>(page);
        if (platform::gui::Document* doc = container ? container->GetDocument() : nullptr) doc->SetTitle(title.View());
    }
    void ImportNotes(WorkbookPage* page, TaggedFile& notes) override {
        if (auto* container = dynamic_cast<DisplayContainer*>(page)) container->ImportNotes(notes);
    }
    void CascadeWorkbookWindows() override { frame_.MDICascade(); }
    bool GetDocumentArea(platform::Rect* area) override {
        platform::gui::Window* client = frame_.MDIClient();
        *area = client ? client->GetClientRect() : frame_.GetMDIClientArea();
        return true;
    }
    void ShowSignalGenerator(bool show) override { frame_.ShowSignalGenerator(show); }
    void ShowSetupWindow(bool show) override { frame_.ShowSetupWindow(show, false); }
    void ShowCalculator(bool show) override { frame_.ShowCalculatorAt(nullptr, nullptr, show ? 1 : 0); }
    void LoadSignalGeneratorLegacy(int waveform, double volts, double frequency, double level,
                                   bool automatic) override {
        if (SignalGeneratorView* view = AsSignalGeneratorView(frame_.ShowSignalGenerator(false)))
            view->LoadLegacy(waveform, volts, frequency, level, automatic);
    }
    bool AddTextItem(WorkbookPage* page, const WString& text, int x, int y, int, int) override {
        auto* container = dynamic_cast<DisplayContainer*>(page);
        return container && container->AddTextItem(&text, x, y, false) == 0;
    }

private:
    CMainFrame& frame_;
};

}  // namespace

bool CMainFrame::CheckImportedFile(int kind, const WString& path, WString& problem) {
    if (kind == ExperimentFile::kKindOstro) return CheckOstroFile(path, problem);
    if (kind == ExperimentFile::kKindHandOff) return CheckQuickdeckFile(path, problem);
    // The older text experiment is read line by line and keeps what it read, once it is one at all.
    return kind != ExperimentFile::kKindLegacyText || CheckLegacyTextFile(path, problem);
}

int CMainFrame::ImportOstroFile(const WString& path) {
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    FrameImportPages pages(*this);
    return ::ImportOstroFile(*dm, path, &pages);
}

int CMainFrame::ImportQuickdeckFile(const WString& path) {
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    FrameImportPages pages(*this);
    return ::ImportQuickdeckFile(*dm, path, &pages);
}

int CMainFrame::ImportLegacyTextExperiment(const WString& path) {
    DataManager* dm = DataManager::Get();
    if (!dm) return -1;
    FrameImportPages pages(*this);
    std::unique_ptr<LegacyClassicPort> classic = MakeClassicPort(*dm);
    return ::ImportLegacyTextExperiment(*dm, path, classic.get(), &pages);
}
