// The graph page's two form popups: the Trigger Settings dialog (enabled, edge, level, stop condition) and
// the Coordinate Marker dialog (the marker's X and Y typed in the source's number formats).
#pragma once
#include <cstdint>

#include "base/NumberFormat.h"
#include "fw/ui/form_list.h"
#include "fw/ui/popup.h"

namespace fw {

class LoggerDataSource;

// A popup around one focusable form list on its client area inset by 2 pixels.
class GraphFormPopup : public PopupWindow, public FormObserver {
public:
    FormList* list = nullptr;

    GraphFormPopup(const char16_t* title, uint16_t height, uint16_t listId);
    bool OnActivate() override;
    void Draw() override;
    void OnFormItemChanged(uint16_t) override {}

protected:
    void AddList();

private:
    uint16_t listId_;
};

// Rows 2 to 5; the values are read back after OK.
class TriggerSettingsDialog : public GraphFormPopup {
public:
    int32_t enabled = 0;
    int32_t edge = 1;  // 1 rising
    float level = 0;
    int32_t stop = 0;  // 1 "On"
    ::NumberFormat levelFormat;

    TriggerSettingsDialog();
    bool OnCreate() override;
};

class CoordinateMarkerDialog : public GraphFormPopup {
public:
    double x = 0, y = 0;
    LoggerDataSource* source = nullptr;
    ::NumberFormat xFormat, yFormat;

    CoordinateMarkerDialog(double x, double y, LoggerDataSource* source);
    bool OnCreate() override;
};

// The form list's decimals and exponent rule for a number format.
FormNumberFormat ToFormFormat(const ::NumberFormat& format);

}  // namespace fw
