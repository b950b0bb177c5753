/*
 * Runs the sampling options property sheet: it has no Apply button, and its help commands and help
 * requests lead to one topic, shown through the UI services if these exist.
 */
#include "datamodel/SamplingOptionsSheet.h"

#include "base/WString.h"
#include "datamodel/manager/UiServices.h"

using namespace platform::gui;

namespace {
constexpr int kSamplingHelpTopic = 220;
}  // namespace

void ShowVeltrixHelp(int topic) {
    if (UiServices* ui = GetUiServices()) ui->ShowHelp(WString(u"Veltrix.hlp"), topic);
}

CSamplingOptions::CSamplingOptions(std::u16string_view caption, int startPage, bool keepMode)
    : PropertySheet(caption, nullptr, startPage), keepModeChecked(keepMode) {
    Flags() |= PSH_HASHELP | PSH_NOAPPLYNOW;
}

// Null for a null page, and for a page that sits in some other kind of sheet.
CSamplingOptions* CSamplingOptions::Of(PropertyPage* page) {
    return page ? dynamic_cast<CSamplingOptions*>(page->GetSheet()) : nullptr;
}

bool CSamplingOptions::OnCommand(uint32_t id, uint32_t code, Window* ctl) {
    if (id == ID_HELP || id == IDHELP) {
        ShowVeltrixHelp(kSamplingHelpTopic);
        return true;
    }
    return PropertySheet::OnCommand(id, code, ctl);
}

bool CSamplingOptions::OnHelp(const HelpInfo&) {
    ShowVeltrixHelp(kSamplingHelpTopic);
    return true;
}
