// The sampling options sheet: the keep, start and stop pages on one record. The sheet remembers whether
// the keep page's keep-mode box is checked, so that the start and stop pages can refuse to be shown
// while samples are kept one at a time. Help (F1 or the Help button) opens topic 220.
#pragma once
#include "platform/gui/propsheet.h"

class CSamplingOptions : public platform::gui::PropertySheet {
public:
    // No parent; `keepMode` is the record's keep mode when the sheet is built.
    CSamplingOptions(std::u16string_view caption, int startPage, bool keepMode);

    void SetKeepModeChecked(bool checked) { keepModeChecked = checked; }
    // The sheet a page sits in, when it is a sampling options sheet (null otherwise).
    static CSamplingOptions* Of(platform::gui::PropertyPage* page);

    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;

    bool keepModeChecked = false;
};

// Opens topic `topic` of the program's help file.
void ShowVeltrixHelp(int topic);
