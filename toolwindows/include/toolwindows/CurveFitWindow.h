// The curve-fit window: an MDI tool window of fixed size in which the user chooses a model and its input,
// types start values, fits, and keeps several fits side by side. The fits themselves are the data
// manager's; the window edits the current one and shows its state. There is one; closing it hides it.
#pragma once
#include <cstdint>
#include <memory>

#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/formnumbers.h"
#include "toolwindows/CalculatorWindow.h"

class TaggedFile;

class CurveFitView : public ToolFormView, public CurveFitObserver {
public:
    static constexpr uint32_t kForm = 102;
    static constexpr uint32_t kModelList = 1255, kPicture = 1258, kName = 1259, kInput = 1264, kChooseInput = 1257,
                              kFitList = 1285, kNew = 1261, kDelete = 1262, kFit = 1263, kAutomatic = 1253,
                              kManual = 1254, kOffset = 1610, kShowUncertainty = 1611, kProperties = 1667,
                              kTermsLabel = 1289, kTermsValue = 1293, kMoreTerms = 1291, kFewerTerms = 1292,
                              kFormula = 1286, kFunctions = 1288, kRadians = 1399, kDegrees = 1400, kStatus = 1260;
    static constexpr uint32_t kRowName = 1265, kRowResult = 1544, kRowValue = 1275, kRowCheck = 1600;
    static constexpr uint32_t kCmdFitFirst = 1024;
    static constexpr int kFrameWidth = 405, kFrameHeight = 440;

    CurveFitView();
    ~CurveFitView() override;
    void OnInitialUpdate() override;

    // ---- Operations of the rest of the program ----
    CurveFit* FitFromDisplay(Publisher* publisher, DataStore* dataSet, int model);
    void SelectData(CurveFit* fit);
    void RemoveData(CurveFit* fit);
    void OnDataChanged(CurveFit* fit) override;
    void ExperimentChanged() override;

    // ---- Commands ----
    void OnFit();
    void OnNewFit();
    void OnDeleteFit();
    void OnModelChange();
    void OnChooseInput();
    void OnFitList();
    void ChooseFit(int n);
    void OnRename();
    void OnFunctionMenu();
    void OnMeasurementProperties();
    void Refresh();
    void Layout(int row);
    bool FilterKey(platform::gui::Msg& msg) override;

    // ---- Drops ----
    uint32_t DragOver(const platform::gui::DataObject& data) const;
    bool Drop(const platform::gui::DataObject& data);

    // ---- Printing (layout record: tags 400 to 403) ----
    void ResetPrintCursor() override;

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    CurveFit* current = nullptr;
    int namingCounter = 1;
    bool dataChanged = false;
    CurveFit* printFit = nullptr;  // print cursor

protected:
    void PrintPage(ToolPrintPage& page) override;
    bool HasMoreToPrint() const override { return printFit != nullptr; }

private:
    void SelectModelInList(int model);
    void Fill();
    // The start values shown; a row typed in is judged whole when it is left and at Fit (no key is
    // dropped while typing: "1,5" is refused whole, never read as 15).
    platform::gui::FormNumberFields numbers_{this};
    double startValues_[10] = {};
    std::unique_ptr<CalcPopupButton> functionButton_;
    std::unique_ptr<CalcToolButton> toolButtons_[3];
    class FitDropTarget;
    std::unique_ptr<FitDropTarget> dropTarget_;
};

// The curve fit's document template (151, document name "Curve").
platform::gui::DocTemplate* MakeCurveFitTemplate(const platform::modules::Module* module);
