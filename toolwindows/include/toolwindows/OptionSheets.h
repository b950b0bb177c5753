// The sampling options pages (keep, start and stop conditions), the measurement properties pages and
// the small dialogs of the tool windows (publisher list, movie time), and the object through which the
// data manager runs them. Every page edits only the record it is lent; the caller copies the record
// back after OK.
#pragma once
#include <cstdint>
#include <memory>

#include "widgets/NumberEdit.h"
#include "datamodel/DataManagerSheets.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/store/MeasurementProperties.h"
#include "platform/gui/gdi.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/propsheet.h"

class Publisher;
class DataStore;

// ---- Sampling options ------------------------------------------------------------------------------

// The start (template 1539) and stop (1540) pages share their logic; the ids and fields differ.
class CConditionPage : public platform::gui::PropertyPage {
public:
    struct Ids {
        uint32_t none, time, data, timeEdit, timeLabel, list, condition, threshold, units;
    };
    void SetSamplingOptions(SamplingOptions* record) { options = record; }

    bool OnInitDialog() override;
    bool OnSetActive() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    SamplingOptions* options = nullptr;

protected:
    CConditionPage(uint32_t templateId, bool start);
    int& Mode();
    Publisher*& ConditionPublisher();
    double& Value();
    void FillMeasurementList();
    void ShowUnits();
    void ApplyNone();
    void ApplyTime();
    void ApplyData();
    void ApplyPreTrigger();
    int SelectedCondition();

    const bool start_;
    const Ids ids_;
    NumberEdit timeEdit_, preTriggerEdit_;
    // The numbers the fields hold, each taken whole when its field is left.
    double time_ = 10, threshold_ = 0, preTrigger_ = 0;
};

class CStartPage : public CConditionPage {
public:
    CStartPage();
};

class CStopPage : public CConditionPage {
public:
    CStopPage();
};

// The keep page (template 1538): keep mode and the column of entered data that receives a value with
// each kept sample.
class CManualPage : public platform::gui::PropertyPage {
public:
    static constexpr int kMaxCreated = 16;
    CManualPage();
    void SetSamplingOptions(SamplingOptions* record) { options = record; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    SamplingOptions* options = nullptr;

private:
    void ApplyKeepMode();
    void ApplyColumnBox();
    void FillColumnList();
    void ShowColumn();
    void SaveColumn();
    void ColumnChanged();
    void EditColumnProperties();
    void PreparedList();

    bool initializing_ = true;
    bool filling_ = false;
    bool resolutionEdited_ = false;
    double resolution_ = 0;  // taken whole when its field is left
};

// ---- Measurement properties ------------------------------------------------------------------------

// What the general and number format pages share: the dimension list (names, item data = index) with
// its default dimension (the first that is not the independent one) and renaming in its edit field.
class MeasurementDimensionPage : public platform::gui::PropertyPage {
public:
    void SetProperties(MeasurementProperties* record) { properties = record; }

    MeasurementProperties* properties = nullptr;
    int dimensionIndex = 0;
    int selectedEntry = 0;
    bool nameEdited = false;

protected:
    explicit MeasurementDimensionPage(uint32_t templateId);
    void FillDimensionList();
    // Handles the dimension list's notices; true when it was one.
    bool DimensionListCommand(uint32_t code);
    virtual void ShowDimension(int d) = 0;
    bool HasDimension() const;
    // Set while the page writes its own boxes: their change notices are not the user's edits.
    bool filling_ = false;
};

// The general page (template 369): name, description, and per dimension its name, units, kind, range,
// resolution and decimals. A control's value reaches the record only from the user's own edits.
class CMeasurementPropGeneralSettings : public MeasurementDimensionPage {
public:
    CMeasurementPropGeneralSettings();
    ~CMeasurementPropGeneralSettings() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    void DoDataExchange(platform::gui::DataExchange& dx) override;

    bool initialized = false;
    std::u16string measurementName;
    std::u16string measurementDescription;

private:
    void ShowDimension(int d) override;
    double decimals_ = 0;  // taken whole when its field is left
};

// The number format page (template 368): per dimension its notation and digits, the automatic
// scientific range and the zero band, with a ladder of ten sample values as the format writes them.
class CMeasurementPropNumericSettings : public MeasurementDimensionPage {
public:
    CMeasurementPropNumericSettings();

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;

private:
    void ShowDimension(int d) override;
    void RedrawPreview();
    NumberFormat* Format();
    // The numbers of the fields (digits per notation, exponent ends, zero band ends), each taken whole
    // when its field is left.
    double digits_[4] = {}, exponentLow_ = 0, exponentHigh_ = 0, zeroLow_ = 0, zeroHigh_ = 0;
};

// The appearance page (template 370): per data set its name, colour and symbol, or one colour and one
// symbol for all data sets (written into the record when the page goes), a preview and the run times.
class CMeasuremenPropVisualSettings : public platform::gui::PropertyPage {
public:
    CMeasuremenPropVisualSettings();
    ~CMeasuremenPropVisualSettings() override;
    void SetProperties(MeasurementProperties* record) { properties = record; }

    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    // Draws the preview into a context of the page.
    void DrawPreview(platform::gui::DeviceContext& dc);
    // The program run's custom colours of the colour dialog.
    static platform::gui::COLORREF* CustomColours();

    MeasurementProperties* properties = nullptr;
    int dataSetIndex = 0;
    bool oneColour = false;
    bool oneSymbol = false;
    platform::gui::COLORREF commonColour = 0;
    char16_t commonSymbol = 0;
    bool nameEdited = false;
    int selectedEntry = 0;

private:
    bool HasDataSet() const;
    void ShowRunTimes();
    bool filling_ = false;
    platform::gui::Font symbolFont_;
};

// ---- Small dialogs ---------------------------------------------------------------------------------

// The look of Veltrix's small dialogs: a light yellow background for the dialog and its statics and a
// header bitmap drawn with white as the transparent colour.
class ToolSmallDialog : public platform::gui::Dialog {
public:
    static constexpr platform::gui::COLORREF kBackground = 0xCEFFFF;  // RGB(255, 255, 206)
    ToolSmallDialog(uint32_t templateId, uint32_t bitmapId, platform::Point bitmapAt);
    platform::gui::Brush OnCtlColor(platform::gui::DeviceContext& dc, platform::gui::Window* ctl,
                                    uint32_t ctlColorMsg) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

protected:
    // Draws what the dialog shows above its controls (after the header bitmap).
    virtual void PaintHeader(platform::gui::DeviceContext& /*dc*/) {}

private:
    uint32_t bitmapId_;
    platform::Point bitmapAt_;
    platform::gui::Brush background_;
};

// The publisher list (template 132): enabled publishers as branches, their data sets as leaves.
class PublisherListDlg : public ToolSmallDialog {
public:
    PublisherListDlg(platform::gui::Window* parent, int excludedSourceKey, Publisher* excludedPublisher);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    void PaintHeader(platform::gui::DeviceContext& dc) override;

    int excludedSourceKey = 0;
    Publisher* excludedPublisher = nullptr;
    Publisher* chosenPublisher = nullptr;
    DataStore* chosenDataSet = nullptr;
};

// The movie time (template 367): one time in seconds.
class SyncMovieTimeDialog : public ToolSmallDialog {
public:
    SyncMovieTimeDialog(const double* time, platform::gui::Window* parent);
    bool OnInitDialog() override;
    void OnOK() override;

    double syncTime = 0.0;
};

// The keyboard entry (template 358): the value of a column of entered data at a keep. OK stores the
// typed number; an exponent switches the column's format to scientific notation and more digits than
// it shows (or a first value) make it show the typed count.
class KeyboardPrompt : public ToolSmallDialog {
public:
    KeyboardPrompt();
    bool OnInitDialog() override;
    void OnOK() override;

    Publisher* publisher = nullptr;
    double* value = nullptr;
    bool showValue = false;

private:
    double typed_ = 0;  // the number typed, taken whole at OK
};

// The export choice (template 220): a quantity or one of its runs, and the file to write. OK closes the
// dialog even without a choice or a file; an empty file name means there is nothing to export.
class ExportDialog : public ToolSmallDialog {
public:
    ExportDialog();
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;
    // The export file's name: the path as chosen, with "." and the text files' extension added when
    // the file name itself has no dot.
    static WString ExportFileName(const std::u16string& chosen);

    Publisher* chosenPublisher = nullptr;
    DataStore* chosenDataSet = nullptr;
    WString fileName;

protected:
    void PaintHeader(platform::gui::DeviceContext& dc) override;

private:
    platform::gui::ImageList images_;
};

// ---- The data manager's dialogs --------------------------------------------------------------------

// The pages of both sheets, made on demand and kept until the next sheet.
class OptionSheetPages : public SamplingOptionsPages, public MeasurementPropertiesPages {
public:
    platform::gui::PropertyPage* ManualPage(SamplingOptions* options, unsigned helpNumber) override;
    platform::gui::PropertyPage* StartPage(SamplingOptions* options, unsigned helpNumber) override;
    platform::gui::PropertyPage* StopPage(SamplingOptions* options, unsigned helpNumber) override;
    platform::gui::PropertyPage* GeneralPage(MeasurementProperties* properties) override;
    platform::gui::PropertyPage* NumericPage(MeasurementProperties* properties) override;
    platform::gui::PropertyPage* VisualPage(MeasurementProperties* properties) override;

    std::unique_ptr<CManualPage> manual;
    std::unique_ptr<CStartPage> start;
    std::unique_ptr<CStopPage> stop;
    std::unique_ptr<CMeasurementPropGeneralSettings> general;
    std::unique_ptr<CMeasurementPropNumericSettings> numeric;
    std::unique_ptr<CMeasuremenPropVisualSettings> visual;
};

// The tool windows' answers to the data manager's dialog calls that this library owns: the program's one
// ToolWindowDialogs (the setup window's choosers come from SetupToolDialogs).
class OptionSheetDialogs : public ToolWindowDialogs {
public:
    bool ChooseDisplayPlugin(WString& classId, int& displayId, WString& name) override;
    bool ChooseInterface(const std::function<void()>& beforeConnecting) override;
    bool ChooseSensor(const SensorList& sensors, int& sensorType) override;
    bool EditSamplingOptions(const WString& title, int firstPage, SamplingOptions& options) override;
    bool EditMeasurementProperties(const WString& title, int firstPage, MeasurementProperties& record) override;
    bool ChoosePublisher(int excludedSourceKey, Publisher* excluded, Publisher*& publisher,
                         DataStore*& dataSet) override;
    // The constant chooser of the calculator window.
    bool ChooseConstant(CalculatorConstant*& constant) override;
    bool KeyboardPrompt(Publisher* keepPublisher, double* value, int fromStored) override;
    bool EditKeepValue(Publisher* keepPublisher, double* value, int fromStored);
    // The movie item's synchronise command: true, with the time, after OK.
    bool SyncMovieTime(double& seconds) override;
    // The main window's export command: the quantity or run and the file; false without a file.
    bool ChooseExport(WString& path, Publisher*& publisher, DataStore*& dataSet);
};
