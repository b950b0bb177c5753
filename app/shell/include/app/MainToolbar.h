// The main tool bar across the top of the main window: large captioned buttons for the experiment
// window, the setup window, the run controls (start, stop, keep), the calculator, the curve fit, data
// entry and import, and the run clock. The user chooses which groups show; the choice is saved with the
// experiment and in option sets. The data manager drives it during runs (run buttons, clock).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "widgets/ToolBarButton.h"
#include "widgets/ToolbarTimer.h"
#include "platform/gui/bars.h"
#include "platform/gui/tooltip.h"

class ShellFrame;
class TaggedFile;

inline constexpr uint32_t kMainToolbarTemplate = 104;  // dialog template and control id of the bar
inline constexpr uint32_t kRunClockId = 1078;
inline constexpr int kMainToolbarButtonCount = 10;
inline constexpr int kMainToolbarGroupCount = 8;

// One button of the bar, by index.
struct MainToolbarButtonInfo {
    uint32_t command;
    unsigned caption;  // 0: none
    uint16_t bitmap;
    uint16_t disabledBitmap;  // 0: none
    unsigned toolTip;         // 0: none
    int type;
};
extern const MainToolbarButtonInfo kMainToolbarButtons[kMainToolbarButtonCount];

class MainToolbar : public platform::gui::DialogBar {
public:
    // Button indexes.
    enum : int {
        kExperimentButton = 0,
        kSetupButton = 1,
        kStartButton = 2,
        kCalculatorButton = 3,
        kCurveFitButton = 4,
        kStopButton = 5,
        kKeepButton = 6,
        kKeepStopButton = 7,
        kDataEntryButton = 8,
        kImportButton = 9,
    };
    // Commands of the buttons (the frame handles them; the bar answers the update of the start command).
    static constexpr uint32_t kExperimentCommand = 32793, kSetupCommand = 32794, kStartCommand = 32795,
                              kStopCommand = 32796, kCalculatorCommand = 32797, kKeepCommand = 32798,
                              kCurveFitCommand = 32799, kImportCommand = 32816, kDataEntryCommand = 32875;

    MainToolbar();
    ~MainToolbar() override;

    // 0; 2 when the bar cannot be created; -1 when the clock or a button cannot be created.
    int Create(ShellFrame* parent);
    // The button's state (its caption stays).
    void SetButtonState(int index, bool state, bool repaint);
    void ShowButton(int index, bool show);
    // Which run buttons show (0 not running), then the setup view is told.
    void ShowRunState(int running);
    void SetClockMode(int mode);
    void SetClockTime(double seconds);
    void SetClockMonitor(const WString& displayName);
    // The eight group flags in the array order: experiment window, setup, run controls, data entry,
    // import, calculator, curve fit, clock. Setting re-lays out the bar.
    void GetGroupFlags(uint8_t out[kMainToolbarGroupCount]) const;
    void SetGroupFlags(const uint8_t in[kMainToolbarGroupCount]);
    // The tagged record: one bool per flag, tags 0 experiment window, 1 setup, 2 run controls,
    // 3 calculator, 4 curve fit, 5 data entry, 6 import, 7 clock. Both answer the record's error code
    // when it is not 0 and below 100 (negative included), else 0; Load re-lays out the bar and leaves the
    // flags of missing tags as they were.
    int Save(TaggedFile* file);
    int Load(TaggedFile* file);
    // Places the shown buttons and the clock from the left, hides the bar when nothing shows, then lets
    // the frame lay out again.
    void RecalcLayout();
    platform::Size GetBarSize() const { return {barWidth, barHeight}; }

    platform::Size CalcFixedLayout(bool stretch, bool horz) override;
    platform::Size CalcDynamicLayout(int length, uint32_t mode) override;
    void OnUpdateCmdUI(platform::gui::CommandTarget* target, bool disableIfNoHandler) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // Members, in the order the bar knows them.
    ToolbarTimer clock;
    ToolBarButton buttons[kMainToolbarButtonCount];
    std::unique_ptr<platform::gui::ToolTipCtrl> tooltip;
    bool showExperimentButton = true;
    bool showSetupButton = true;
    bool showRunButtons = true;
    bool showCalculatorButton = true;
    bool showCurveFitButton = false;
    bool showDataEntryButton = false;
    bool showImportButton = false;
    bool showClock = true;
    int barWidth = platform::gui::kSpanFrame;
    int barHeight = 0;

private:
    void SetDefaultGroups();
    // The first visible button (by index) under a point of the bar's client area, -1 when none.
    int ButtonAt(platform::Point client) const;
    // The tip of the button under the pointer (the run tip on Start while a run records or waits); empty
    // when no button is there.
    std::u16string TipText() const;
    WString monitorName;  // the display that makes the running run a monitor
    ShellFrame* shellFrame_ = nullptr;
};
