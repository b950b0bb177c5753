// The main frame's part in importing datalogger experiments and hand-off files: the importers rebuild
// the experiment; the frame gives their pages a title, lays out the datalogger's notes, cascades the
// workbook windows and names the area a hand-off graph fills.
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "app/import/ExperimentImport.h"
#include "datamodel/manager/DataManager.h"
#include "platform/gui/docview.h"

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

private:
    CMainFrame& frame_;
};

}  // namespace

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
