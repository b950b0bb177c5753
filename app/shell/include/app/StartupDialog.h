// The welcome dialog shown at start-up when there is no file to open: a title beside a picture and
// four large pictures with captions for the four ways to begin (open a file, reconnect the interface,
// enter data, start a calculation). Pointing at a picture highlights it; releasing the left button on
// it chooses it and closes the dialog. A check box says whether the dialog shows at the next start. The
// choice and the check box go to the registry and to the data manager's start options.
#pragma once
#include <cstdint>

#include "platform/gui/dialog.h"
#include "platform/gui/gdi.h"

inline constexpr uint32_t kStartupDialogTemplate = 324;
inline constexpr uint32_t kStartupTitlePicture = 1387;
inline constexpr uint32_t kStartupShowCheck = 1382;
inline constexpr uint32_t kStartupChoicePictures[4] = {1383, 1384, 1385, 1386};
inline constexpr unsigned kStartupNormalBitmaps[4] = {329, 331, 333, 335};
inline constexpr unsigned kStartupHighlightBitmaps[4] = {330, 332, 334, 336};
inline constexpr int kStartupHelpContext = 6;

class StartupDialog : public platform::gui::Dialog {
public:
    explicit StartupDialog(platform::gui::Window* parent = nullptr);
    ~StartupDialog() override;

    bool OnInitDialog() override;
    void DoDataExchange(platform::gui::DataExchange& dx) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;
    platform::gui::Brush OnCtlColor(platform::gui::DeviceContext& dc, platform::gui::Window* ctl,
                                    uint32_t ctlColorMsg) override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

    // The choice (0 to 3) whose picture contains a point of the dialog's client area, -1 when none.
    int ChoiceAt(platform::Point client) const;

    int showAtStart = 1;  // the check box (BST_CHECKED / BST_UNCHECKED)
    int highlighted = -1;
    platform::gui::Brush whiteBrush;
    int action = 0;  // 1 to 4 once chosen

private:
    void Paint(platform::gui::DeviceContext& dc);
    void MouseMove(platform::Point client);
    void SetPicture(int choice, bool highlight);
    // Writes the Ask values and the start option when the window goes.
    void SaveChoice();
    platform::gui::Window* parent_;
    bool saved_ = false;
};
