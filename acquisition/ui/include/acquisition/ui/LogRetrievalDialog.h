// The question how logged data is to be retrieved from a plug-and-play interface (template 208 of the
// language module, without owner): boxes 205 and 207 start checked; OK writes the three option bytes.
#pragma once

#include <cstdint>

#include "platform/gui/dialog.h"

namespace acquisition_ui {

class LogRetrievalDialog : public platform::gui::Dialog {
public:
    static constexpr uint32_t kEraseBox = 205;
    static constexpr uint32_t kMergeBox = 207;
    explicit LogRetrievalDialog(uint8_t* options);
    bool OnInitDialog() override;
    void OnOK() override;

private:
    uint8_t* options_;
};

// options[0] = 1, [1] = box 207 checked, [2] = box 205 checked; true when closed with OK. Cancel
// leaves the options unwritten.
bool AskLogRetrieval(uint8_t options[3]);

// Makes the data sources ask through this dialog.
void InstallLogRetrievalDialog();

}  // namespace acquisition_ui
