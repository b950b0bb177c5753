/*
 * Answers questions and commands about workbook pages by casting each page to its DisplayContainer
 * and going on to the document, child frame or current page behind it. One static host object does
 * this for the program, and its only state is the main frame, set through MainFrameExperimentHost.
 * Activating a page and opening tool windows need that frame; titles, closing and display images
 * work without it. A page of another class gets an empty, false or -1 answer, or nothing happens.
 */
#include "app/ExperimentWindowHooks.h"

#include "app/ChildFrame.h"
#include "app/DisplayContainer.h"
#include "app/MainFrame.h"
#include "datamodel/PluginImageListsImpl.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"

using namespace platform::gui;

namespace {

DisplayContainer* Window(WorkbookPage* page) { return dynamic_cast<DisplayContainer*>(page); }

class FrameTreesHost : public ExperimentWindowHost {
public:
    // Not owned, and null until MainFrameExperimentHost is first called.
    CMainFrame* frame = nullptr;

    WString GetWindowTitle(WorkbookPage* page) override {
        DisplayContainer* w = Window(page);
        Document* doc = w ? w->GetDocument() : nullptr;
        return doc ? WString(std::u16string_view(doc->GetTitle())) : WString();
    }
    void SetWindowTitle(WorkbookPage* page, const WString& title) override {
        DisplayContainer* w = Window(page);
        Document* doc = w ? w->GetDocument() : nullptr;
        // An equal title ends here, so that confirming a name without editing it does not mark the
        // experiment as changed.
        if (!doc || WString(std::u16string_view(doc->GetTitle())) == title) return;
        doc->SetTitle(title.View());
        // The window's title is saved with its page.
        DisplayContainer::MarkChanged();
    }
    bool IsDisplayWindow(WorkbookPage* page) override {
        DisplayContainer* w = Window(page);
        return w && w->displayWindow;
    }
    int FirstItemDisplayType(WorkbookPage* page) override {
        DisplayContainer* w = Window(page);
        // Only slot 0 counts: a page whose first item is no PageDisplay gives -1 even when its
        // second item is one, as does an empty page.
        if (!w || !w->currentPage || w->currentPage->count < 1 || !w->currentPage->items[0]) return -1;
        auto* display = dynamic_cast<PageDisplay*>(w->currentPage->items[0]);
        return display ? display->displayTypeIndex : -1;
    }
    void ActivateWindow(WorkbookPage* page) override {
        DisplayContainer* w = Window(page);
        CChildFrame* child = w ? w->GetChildFrame() : nullptr;
        if (!child || !frame) return;
        // Shown before it is activated, since a workbook window may only have been hidden when it
        // was closed.
        child->Show(SW_SHOW);
        frame->MDIActivate(child);
    }
    void CloseWindow(WorkbookPage* page) override {
        DisplayContainer* w = Window(page);
        auto* doc = w ? dynamic_cast<CTarvoldDoc*>(w->GetDocument()) : nullptr;
        if (!doc) return;
        // Asked already: the window goes without a question of its own.
        doc->closeConfirmed = true;
        // The flag has to be set by now, or a workbook would only hide. This call stays last
        // because the window goes with it.
        doc->OnCloseDocument();
    }
    // The pointer is that of the DisplayContainer, so a receiver must cast it back to exactly that
    // type; a base class may lie at another address.
    void* DropTargetOf(WorkbookPage* page) override { return static_cast<void*>(Window(page)); }
    ImageList DisplayImages(bool large) override {
        DataManager* dm = DataManager::Get();
        PluginRegistry* registry = dm ? dm->GetPluginRegistry() : nullptr;
        auto* lists = registry ? dynamic_cast<PluginImageListsImpl*>(registry->GetImageLists()) : nullptr;
        if (!lists) return ImageList();
        return large ? lists->DisplayLarge() : lists->DisplaySmall();
    }
    // The tool window shown, with the double-clicked calculation or fit made current.
    void ShowCalculation(Publisher* publisher) override {
        // The null rectangle and position leave the window where it is. It is shown even when the
        // publisher turns out to be no Calculation.
        View* view = frame ? frame->ShowCalculatorAt(nullptr, nullptr, 1) : nullptr;
        auto* calculator = dynamic_cast<CalculatorView*>(view);
        if (auto* calculation = dynamic_cast<Calculation*>(publisher); calculator && calculation)
            calculator->SelectCalculation(calculation);
    }
    void ShowCurveFit(Publisher* publisher) override {
        auto* fits = frame ? dynamic_cast<CurveFitView*>(frame->GetCurveFitView(1)) : nullptr;
        if (auto* fit = dynamic_cast<CurveFit*>(publisher); fits && fit) fits->SelectData(fit);
    }
    void ShowSignalGenerator() override {
        // Activates a signal generator window that exists; a missing one is not made here.
        if (frame) frame->FindSignalGeneratorFrame(true);
    }
};

FrameTreesHost gFrameTreesHost;

}  // namespace

// More than a lookup: each call points the one shared host at the given frame, so the last frame
// passed is the one served, and the returned address is the same for every frame.
ExperimentWindowHost* MainFrameExperimentHost(CMainFrame* frame) {
    gFrameTreesHost.frame = frame;
    return &gFrameTreesHost;
}
