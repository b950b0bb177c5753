// The registered display plug-ins as the user meets them outside a workbook page: the chooser of the
// main window's "New Display..." command.
#pragma once
#include "base/WString.h"
#include "toolwindows/OptionSheets.h"

// The display chooser (template 154): every display plug-in registered for the user, the newest first.
// OK takes the chosen display's "ID" number and class identifier; a display without an "ID" keeps the
// dialog open with an error.
class DisplayPluginDlg : public ToolSmallDialog {
public:
    explicit DisplayPluginDlg(platform::gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    void PaintHeader(platform::gui::DeviceContext& dc) override;

    WString chosenName;
    WString baseKey;
    WString chosenClassId;
    int chosenId = 0;
};
