// The setup window: an MDI tool window (document, frame, form view) with the picture of the interfaces
// and their sensors, the selected sensor's pages (sampling beside the tab control, measurements in groups
// of six, the sensor's own page or its constants) and the buttons that add sensors, set up timers,
// calibrate, open the sampling options and choose the interface. There is one; closing it hides it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gui/docview.h"
#include "platform/gui/frame.h"
#include "toolwindows/SetupDiagram.h"
#include "toolwindows/SetupPages.h"

class TaggedFile;

// What the setup window needs of the main frame (the application implements it).
class SetupWindowHost {
public:
    virtual ~SetupWindowHost() = default;
    // The setup frame, made hidden when missing; null when it cannot be had.
    virtual platform::gui::FrameWnd* GetSetupFrame() = 0;
    // Fits a window's place into the main window's client area (all four may change).
    virtual void FitToMainClient(int* x, int* y, int* width, int* height, platform::gui::Window* window) = 0;
    // Shows the signal generator window when the main window is the main frame.
    virtual void ShowSignalGenerator() = 0;
};
void SetSetupWindowHost(SetupWindowHost* host);
SetupWindowHost* GetSetupWindowHost();

class SetupWindowDoc : public platform::gui::Document {
public:
    // Hides (and minimises) every setup frame instead of closing: the window lives as long as the program.
    bool CanCloseFrame(platform::gui::FrameWnd* frame) override;
    bool OnSaveDocument(std::u16string_view) override { return true; }
};

class SetupWindowFrame : public platform::gui::MDIChildWnd {
public:
    // Without the sizing border and the maximize box.
    bool LoadFrame(const platform::modules::Module* module, uint32_t resourceId, uint32_t style,
                   platform::gui::Window* parent, platform::gui::CreateContext* ctx) override;
    int SaveLayout(TaggedFile& file);
    int LoadLayout(TaggedFile& file);

    uint32_t identity = 0;  // read back from a saved layout
};

class SetupWindowView : public platform::gui::FormView {
public:
    static constexpr uint32_t kForm = 1541, kDiagramList = 1677, kTabs = 1668, kSensorName = 1669, kSensorText = 1673,
                              kTimerButton = 1718, kAddSensor = 1038, kTimerSetup = 1040, kCalibrate = 1049,
                              kSamplingOptions = 1050, kChooseInterface = 1051;
    static constexpr uint32_t kCmdSelection = 32831, kCmdCopy = 57634;

    SetupWindowView();
    ~SetupWindowView() override;

    void OnInitialUpdate() override;
    void SetRunState(int runState);
    int SaveLayout(TaggedFile& file);
    int LoadLayout(TaggedFile& file);

    void OnSensorSelected();
    void OnTabChanged();
    void OnEditCopy();

    bool OnCmdMsg(uint32_t id, int code, platform::gui::CmdUI* ui, platform::gui::Window* sender) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;
    bool OnPreparePrinting(platform::gui::PrintInfo* info) override;
    void OnPrint(platform::gui::DeviceContext& dc, platform::gui::PrintInfo* info) override;
    // The header of a printed page; the y below it.
    int PrintHeader(platform::gui::DeviceContext& dc, int x, int y);

    CommonSetupDiagram diagram;
    SetupSamplingPage samplingPage;
    SetupMeasurementPage measurementPage;
    SetupConstantPage constantPage;
    SetupMotionSensorPage motionPage;
    SetupRotaryMotionPage rotaryPage;
    std::vector<SetupPropertyPage*> tabPages;

private:
    void OnButton(uint32_t id);
    void ReleaseRecords();
    SetupPropertyPage* AllPages(int i);
};

// The setup window's document template (template 131, document name "Setup").
platform::gui::DocTemplate* MakeSetupWindowTemplate(const platform::modules::Module* module);
