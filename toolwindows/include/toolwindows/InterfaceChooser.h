// The interface chooser: the modal dialog in which the user says how the sensors are connected (the
// plug-and-play interfaces with the wireless link's port, one of the four classic interface models, or the
// sound card). OK switches the three interface sources on or off, connects them, and keeps the wireless
// link's port for the next start.
#pragma once
#include <cstdint>

#include "platform/gui/dialog.h"

class ChooseIfaceDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 1542, kPlugAndPlay = 1685, kDorvix = 1686, kCorvix = 1687, kBrovix = 1688,
                              kSoundCard = 1689, kArdix = 1690, kPortLabel = 65535, kPortCombo = 10000;
    static constexpr const char16_t* kPortKey = u"Software\\Zarvo Scientific\\Veltrix\\SkyvanePort";
    static constexpr const char16_t* kNameKey = u"Software\\Zarvo Scientific\\Veltrix\\SkyvaneName";

    ChooseIfaceDlg();
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;

    uint32_t lastCommandId = 0;
};

// Runs the interface chooser.
void ChooseInterface();
