// The interface chooser: the modal dialog in which the user says how the sensors are connected (the
// plug-and-play interfaces with the wireless link's port, one of the four classic interface models, or the
// sound card). OK takes the choice; Connect then switches the three interface sources on or off, connects
// them, and keeps the wireless link's port for the next start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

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

    // Switches and connects the sources as chosen on OK, and keeps the port text.
    void Connect();

    uint32_t lastCommandId = 0;
    // What OK took from the dialog: the classic model (0 none), the plug-and-play and sound-card boxes and
    // the port field's text.
    int chosenModel = 0;
    bool chosePlugAndPlay = false, choseSoundCard = false;
    std::u16string chosenPort;
};

// Runs the interface chooser; on OK runs beforeConnecting (when given), then connects the choice. False
// when cancelled: nothing changed.
bool ChooseInterface(const std::function<void()>& beforeConnecting = nullptr);
