// Teaching a user-defined timer (kind 9) its gate sequence (template 1548 of the language module, no
// owner). While it records, the dialog runs the interface manager's acquisition itself: every 100 ms it
// polls, and each gate change the learning timer turns into a step shows up in the owner-drawn step list;
// at 100 steps recording stops. A busy animation (icons 2000-2010) turns every 500 ms. OK keeps the new
// sequence, Cancel gives the timer back the sequence it had. One dialog runs at a time: its state is
// module-wide.
#pragma once

#include <cstdint>

#include "acquisition/sources/PlindoTimer.h"
#include "platform/gui/dialog.h"

class InterfaceManager;
struct PlindoManagerServices;

namespace acquisition_ui {

class TimerSequenceDlg : public platform::gui::Dialog {
public:
    static constexpr uint32_t kTemplate = 1548;
    static constexpr uint32_t kStatus = 226, kSteps = 228, kStart = 229, kStop = 230, kAnimation = 231,
                              kDeleteCommand = 232, kDeleteButton = 1055;
    static constexpr uint32_t kPollTimer = 1, kAnimationTimer = 2;
    static constexpr uint32_t kPollMs = 100, kAnimationMs = 500;
    static constexpr int kMaxSteps = 100;
    static constexpr int kFirstFrame = 2000, kLastFrame = 2010;
    static constexpr int kItemHeight = 20;
    static constexpr unsigned kBlockedIcon = 403, kUnblockedIcon = 404;

    // The dialog's state, one for the module.
    struct State {
        InterfaceManager* manager = nullptr;
        PlindoTimer* timer = nullptr;
        TimingPattern saved;
        int stepsShown = 0;
        uint8_t recording = 0;
        int animationFrame = kFirstFrame;
    };
    static const State& CurrentState();

    // Shows the dialog modal on a learning timer; true unless it ended with Cancel.
    static bool Run(platform::gui::Window* owner, InterfaceManager* manager, PlindoTimer* timer);
    // Rebuilds list 228 from a sequence.
    static void FillStepList(platform::gui::Dialog* dialog, const TimingPattern& sequence);
    // Puts the icon of the current animation frame into control 231.
    static void ShowAnimationFrame(platform::gui::Dialog* dialog);

    TimerSequenceDlg();
    bool OnInitDialog() override;
    bool OnCommand(uint32_t id, uint32_t code, platform::gui::Window* ctl) override;
    void OnOK() override;
    void OnCancel() override;
    platform::gui::LRESULT WindowProc(uint32_t msg, platform::gui::WPARAM wParam,
                                      platform::gui::LPARAM lParam) override;

private:
    void StartRecording();
    void StopRecording();
    void OnPollTimer();
    void DrawStep(const platform::gui::DrawItemStruct& item);
};

// Makes the plug-and-play manager use this dialog to teach its user-defined timers; the interface manager
// is the one given, or else the data manager's plug-and-play source when the dialog opens.
void InstallSequenceDialog(PlindoManagerServices& services, InterfaceManager* manager = nullptr);

}  // namespace acquisition_ui
