// The calculator and curve-fit windows reached from the rest of the program. The main frame is looked up at
// every call, so nothing dangles while the program shuts down; the windows are made hidden when missing.
#include "app/CalculatorWindowHooks.h"

#include "app/DisplayItem.h"
#include "app/MainFrame.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/curvefit/CurveFit.h"
#include "toolwindows/CalculatorWindow.h"
#include "toolwindows/CurveFitWindow.h"

namespace {

// Gives null while there is no application object or its main window is no CMainFrame, so each
// caller tests the result.
CMainFrame* CalcHookMain() {
    platform::gui::WinApp* app = platform::gui::WinApp::Get();
    return app ? dynamic_cast<CMainFrame*>(app->MainWnd()) : nullptr;
}

// Passing false for show still makes a missing calculator, hidden, and leaves an existing one as
// it is; true also brings it to the front. Null means no main frame, a window that could not be
// made, or an active view of another class.
CalculatorView* CalcHookView(bool show) {
    CMainFrame* main = CalcHookMain();
    platform::gui::FrameWnd* f = main ? main->ShowCalculator(show) : nullptr;
    return f ? dynamic_cast<CalculatorView*>(f->GetActiveView()) : nullptr;
}

CurveFitView* FitHookView(bool show) {
    CMainFrame* main = CalcHookMain();
    return main ? dynamic_cast<CurveFitView*>(main->GetCurveFitView(show ? 1 : 0)) : nullptr;
}

class MainToolWindows : public DisplayToolWindows, public CurveFitObserver {
public:
    // The view is fetched before input is tested, so a null input still makes the hidden curve-fit
    // window and then returns null.
    Publisher* FitFromDisplay(DataHandle* input, int model) override {
        CurveFitView* view = FitHookView(false);
        if (!view || !input) return nullptr;
        return view->FitFromDisplay(input->publisher, input->dataSet, model);
    }
    void RemoveFit(Publisher* fit) override {
        if (CurveFitView* view = FitHookView(false)) view->RemoveData(dynamic_cast<CurveFit*>(fit));
    }
    Publisher* ShowCalculation(Publisher* calculation) override {
        // The calculator comes to the front before the type is tested: a publisher that is no
        // Calculation shows the window, selects nothing and returns null.
        CalculatorView* view = CalcHookView(true);
        auto* c = dynamic_cast<Calculation*>(calculation);
        if (!view || !c) return nullptr;
        view->SelectCalculation(c);
        return c;
    }
    Publisher* NewCalculationFrom(Publisher* publisher, DataStore* dataSet) override {
        // The publisher decides both steps: with one, the calculator is shown and the calculation
        // starts from that data; with null, the window keeps its state and a plain new calculation
        // is made.
        CalculatorView* view = CalcHookView(publisher != nullptr);
        if (!view) return nullptr;
        return publisher ? view->NewCalculationFrom(publisher, dataSet) : view->NewCalculation();
    }
    void ShowFit(Publisher* fit) override {
        if (CurveFitView* view = FitHookView(true)) view->SelectData(dynamic_cast<CurveFit*>(fit));
    }
    void OnDataChanged(CurveFit* fit) override {
        CMainFrame* main = CalcHookMain();
        // Only a window that exists is told; a fit never makes one.
        platform::gui::FrameWnd* f = main ? main->FindCurveFitFrame() : nullptr;
        if (auto* view = f ? dynamic_cast<CurveFitView*>(f->GetActiveView()) : nullptr) view->OnDataChanged(fit);
    }
};

MainToolWindows mainToolWindows;

}  // namespace

// Must run before the calculator or curve fit is first asked for, because the main frame makes
// them from the templates it finds in the application and gets null without one.
void InstallCalculatorWindows(platform::gui::WinApp& app, const platform::modules::Module* language) {
    app.AddDocTemplate(MakeCurveFitTemplate(language));
    app.AddDocTemplate(MakeCalculatorTemplate(language));
    SetDisplayToolWindows(&mainToolWindows);
    SetCurveFitObserver(&mainToolWindows);
}

void CalculatorNewIfNone(platform::gui::FrameWnd* calculatorFrame) {
    if (auto* view = calculatorFrame ? dynamic_cast<CalculatorView*>(calculatorFrame->GetActiveView()) : nullptr)
        view->NewIfNone();
}

// Goes through the application's main window rather than this frame, so it returns null while this
// frame is not yet installed there.
Calculation* CMainFrame::NewCalculatorCalculation() {
    CalculatorView* view = CalcHookView(false);
    return view ? view->NewCalculation() : nullptr;
}
