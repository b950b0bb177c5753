// The editor of the classic interface's user-defined timers (template 241 of the language module). The
// user picks or creates a timer, names it and builds its event sequence from the two events of the gate
// sensors on plugs 0-3 (pairs of plug digit and '/' or '\'); the sequence shows as a list of icons with
// texts. Edits are applied before switching timers, creating one, showing properties and on OK.
#pragma once

#include <cstdint>

#include "acquisition/sources/QXSensor.h"
#include "base/WString.h"
#include "platform/gui/dialog.h"
#include "platform/gui/imagelist.h"

class DigitalTimer;
class Publisher;
class SignalInterface;

namespace acquisition_ui {

class TimerSetupDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 241;
    static constexpr uint32_t kName = 1233, kEvents = 1234, kNewTimer = 1236, kDeleteTimer = 1237, kTimerMenu = 1239,
                              kProperties = 1240, kHelp = 1543;
    static constexpr uint32_t kPlugButtons[4] = {1235, 1241, 1242, 1243};
    static constexpr uint32_t kPlugIcons[4] = {1245, 1246, 1247, 1248};
    static constexpr uint32_t kPlugLabels[4] = {1249, 1250, 1251, 1252};
    static constexpr uint32_t kAddFallEvent = 32952, kAddRiseEvent = 32953, kFirstTimerCommand = 32962,
                              kLastTimerCommand = 32982;
    static constexpr unsigned kMenuIcon = 227;
    static constexpr unsigned kNewBitmap = 229, kNewBitmapDisabled = 231, kDeleteBitmap = 228,
                              kDeleteBitmapDisabled = 230;
    static constexpr uint32_t kHelpContext = 191;

    TimerSetupDlg(SignalInterface* source, const QXSensorList& sensors, Publisher* timer);

    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    bool OnNotify(platform::gui::NMHDR* hdr, platform::gui::LRESULT* result) override;
    bool OnHelp(const platform::gui::HelpInfo& info) override;
    void OnOK() override;

    DigitalTimer* Timer() const { return timer_; }
    const WString& EditedDefinition() const { return definition_; }
    const QXDigitalSensor* PlugSensor(int plug) const { return plug >= 0 && plug < 4 ? plugSensors_[plug] : nullptr; }

private:
    void ShowTimer(DigitalTimer* timer);
    void RebuildList();
    void ApplyEdits();
    void OpenPlugMenu(int plug);
    void OpenTimerMenu();
    void AddEvent(char16_t edge);
    void DeleteSelectedEvents();
    void NewTimer();
    void DeleteTimer();
    void EditProperties();
    platform::gui::Icon SensorIcon(const QXDigitalSensor& sensor, int iconNumber) const;

    SignalInterface* source_;
    const QXSensorList& sensors_;
    DigitalTimer* timer_ = nullptr;
    WString definition_;
    int menuPlug_ = -1;
    const QXDigitalSensor* plugSensors_[4] = {};
    platform::gui::ImageList images_;
};

// The classic source's timer editor: opens the dialog on a timer (null: the first, or a new one).
void EditTimers(SignalInterface& source, Publisher* timer);

}  // namespace acquisition_ui
