// The calculator window: an MDI tool window (document, fixed-size frame, form view) in which the user
// writes formulas, binds their variables to numbers, constants, data sets or a generated range and sees
// the status of each calculation; its lower panel edits the user's named constants, and a small dialog
// chooses one constant. There is one calculator window; closing it hides it.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/BtnMenu.h"
#include "platform/gui/formnumbers.h"
#include "widgets/ToolBarButton.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "platform/gui/dialog.h"
#include "platform/gui/docview.h"
#include "platform/gui/dragdrop.h"
#include "platform/gui/frame.h"
#include "toolwindows/OptionSheets.h"
#include "toolwindows/ToolFrames.h"

class Calculation;
class CalculatorConstant;
class DataStore;
class Publisher;
class TaggedFile;

class CalculatorView;

// Puts the forms' popup-menu button (a caption and an arrow) in place of a template's push button: same
// number, place, caption and state. Null when the form has no such control.
std::unique_ptr<CalcPopupButton> MakePopupButton(platform::gui::Window* form, uint32_t id);

// The forms' picture tool buttons. They also answer BM_GETCHECK and BM_SETCHECK from their state, so that
// a two-state button reads like the push-like check box it replaces.
class CalcToolButton : public ToolBarButton {
public:
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
};

// The tool buttons' pictures in the language module (normal and disabled looks) and the menu arrow icon.
inline constexpr uint16_t kToolPictureAccept = 236, kToolPictureAcceptOff = 237, kToolPictureNew = 229,
                          kToolPictureNewOff = 231, kToolPictureDelete = 228, kToolPictureDeleteOff = 230,
                          kToolPictureAlignTime = 239, kToolPictureAlignIndex = 316, kToolPicturePanel = 238,
                          kToolPictureMenuArrow = 227;

// Puts a picture tool button in place of a template's push button: same number, place, state and tab
// order. Type 1 is a two-state button showing `pressed` while on, type 0 a plain one showing `disabled`
// while disabled; a default button gets a default button's dark frame (the form itself takes Enter). The
// template's caption stays only when the picture is missing. Null when the form has no such control.
std::unique_ptr<CalcToolButton> MakeToolButton(platform::gui::Window* form, uint32_t id, int type, uint16_t normal,
                                               uint16_t pressed, uint16_t disabled, bool defaultButton = false);
// Gives a template's icon button its picture: the menu arrow (icon 227) of the lists and kind menus.
void SetMenuArrowIcon(platform::gui::Window* form, uint32_t id);

// The constant chooser (template 222): the user's constants, newest first; OK needs a selection.
class ChooseConstantDlg : public ToolSmallDialog {
public:
    static constexpr uint32_t kTemplate = 222, kList = 1232, kBitmap = 218;
    ChooseConstantDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    CalculatorConstant* chosen = nullptr;

protected:
    void PaintHeader(platform::gui::DeviceContext& dc) override;
};
// Runs the chooser; true with the chosen constant after OK.
bool RunChooseConstantDialog(CalculatorConstant*& constant, platform::gui::Window* owner);

class CalculatorView : public ToolFormView {
public:
    static constexpr uint32_t kForm = 242;
    // Controls.
    static constexpr uint32_t kFormula = 1236, kStatus = 1024, kAccept = 1017, kNew = 1015, kDelete = 1016,
                              kList = 1233, kProperties = 1234, kDegrees = 1205, kRadians = 1206, kAlign = 1546,
                              kScientific = 1202, kStatistics = 1203, kSpecial = 1204, kPanelToggle = 1218,
                              kRowsBox = 1235, kRefreshNotice = 1014;
    static constexpr uint32_t kLabels[10] = {1022, 1026, 1027, 1028, 1029, 1023, 1030, 1031, 1032, 1033};
    static constexpr uint32_t kValueEdits[10] = {1062, 1063, 1064, 1065, 1066, 1077, 1080, 1083, 1086, 1089};
    static constexpr uint32_t kEndEdits[10] = {1067, 1068, 1069, 1070, 1071, 1078, 1081, 1084, 1087, 1090};
    static constexpr uint32_t kCountEdits[10] = {1072, 1073, 1074, 1075, 1076, 1079, 1082, 1085, 1088, 1091};
    static constexpr uint32_t kKindButtons = 1208;
    // Constants panel.
    static constexpr uint32_t kConstName = 1241, kConstDescription = 1231, kConstValue = 1229, kConstUnits = 1346,
                              kConstList = 1242, kConstNew = 1019, kConstDelete = 1020, kConstAccept = 1021,
                              kConstRefresh = 1228, kConstValueLabel = 1238;
    // Commands.
    static constexpr uint32_t kCmdKindUndefined = 32882, kCmdKindNumber = 32883, kCmdKindConstant = 32884,
                              kCmdKindDataSet = 32885, kCmdKindRange = 32886, kCmdFunctionFirst = 32887,
                              kCmdFunctionLast = 32915, kCmdCalculationFirst = 1424, kCmdConstantFirst = 1524;

    CalculatorView();
    ~CalculatorView() override;

    void OnInitialUpdate() override;

    // ---- Operations of the rest of the program ----
    Calculation* NewCalculation();
    Calculation* NewCalculationFrom(Publisher* publisher, DataStore* dataSet);
    void SelectCalculation(Calculation* calculation);
    void NewIfNone();
    void ShowConstantsPanel(bool open);
    void RecalcLayout();
    void ExperimentChanged() override;
    // A formula or number typed and not yet entered is entered, as Enter does.
    void TakeEditsInProgress() override;

    // ---- Commands ----
    void OnNewCalculation();
    void OnDeleteCalculation();
    void OnAccept();
    void OnKindButton(int row);
    void OnKindCommand(uint32_t command);
    void OnFunctionMenu(uint32_t button);
    void InsertFunction(uint32_t command);
    void OnCalculationList();
    void ChooseCalculation(int n);
    void OnAlignToggle();
    void OnMeasurementProperties();
    void OnPanelToggle();
    void OnNewConstant();
    void OnAcceptConstant();
    void OnDeleteConstant();
    void OnConstantList();
    void ChooseConstant(int n);
    void Refresh();
    void RefreshConstants();
    void EnableControls(bool on);
    void SelectPlaceholder();
    bool FilterKey(platform::gui::Msg& msg) override;

    // ---- Drops of data onto a row ----
    int RowAt(platform::Point client) const;
    uint32_t DragOver(const platform::gui::DataObject& data, platform::Point client);
    void DragLeave();
    bool Drop(const platform::gui::DataObject& data, platform::Point client);

    // ---- Printing (layout record: tags 300 to 304) ----
    void ResetPrintCursor() override;

    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    Calculation* current = nullptr;
    int namingCounter = 1;
    CalculatorConstant* currentConstant = nullptr;
    int constantCounter = 1;
    int enterState = 0;  // 0 idle, 2 Enter being handled, 1 swallow the next accept click
    bool typed = false;  // the formula or a row's field was typed into since the calculation was last shown
    int dropRow = -1;
    bool dropShown = false;
    bool panelOpen = false;
    int popupRow = 0;
    // Print cursor.
    Calculation* printCalculation = nullptr;
    CalculatorConstant* printConstant = nullptr;
    bool calculationsHeadingDone = false;
    bool constantsHeadingDone = false;

protected:
    void PrintPage(ToolPrintPage& page) override;
    bool HasMoreToPrint() const override { return printCalculation || printConstant; }
    void SaveOwnLayout(TaggedFile& file) override;
    void LoadOwnLayout(TaggedFile& file) override;

private:
    void GiveDefaultName(Calculation* c);
    // What every new calculation goes through: made by the data manager, current and named; its two axes
    // named with the given limits; its source key, variable name and the window's angle unit.
    Calculation* CreateCalculation();
    void NameNewDimensions(Calculation* c, const double (&lower)[2], const double (&upper)[2]);
    void MarkNewCalculation(Calculation* c);
    void LayoutRows(int lastRow);
    void MovePanel(int top);
    void ApplyVariable(int row, const struct CalcVariableInfo& info);
    bool AskWholePublisher();
    void DrawDropHighlight(bool on);
    void Fill();
    // The rows' fields and the constant's value take every key and are judged whole when left, the rows'
    // at Enter and the value at the constant's accept ("1,5" is refused, never read as 15). Two sets, so
    // that accepting the one never judges the other.
    platform::gui::FormNumberFields numbers_{this};
    platform::gui::FormNumberFields constantNumbers_{this};
    std::unique_ptr<CalcPopupButton> popupButtons_[3];
    std::unique_ptr<CalcToolButton> toolButtons_[8];
    class RowDropTarget;
    std::unique_ptr<RowDropTarget> dropTarget_;
};

// The calculator's document template (148, document name "Calc").
platform::gui::DocTemplate* MakeCalculatorTemplate(const platform::modules::Module* module);
