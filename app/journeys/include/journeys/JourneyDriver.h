// The journey driver: the real Veltrix (its application object through InitInstance, the staged plug-ins,
// language modules and datasheets, the settings the setup step writes) started in this process on the
// offscreen window system, with devicesim as a real process, and driven only as a person drives it:
// menu items (refused when greyed), tool-bar and accelerator commands, keys, answers given inside the
// program's own message boxes and dialogs, files chosen in the file and print dialogs, drops of the
// program's drag records. What it records is what the person would see: the messages and their pictures,
// the dialogs shown, the files chosen, and pictures of windows.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "display/DisplayRecords.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/Sandbox.h"
#include "testsupport/VeltrixModuleSource.h"
#include "testsupport/Waits.h"

class CTarvoldApp;
class CMainFrame;
class DataManager;
class ProgramParts;
class Publisher;
class DataStore;

namespace journeys {

// A message the program showed in its message box (or the window layer's), as the person saw it.
struct ShownMessage {
    std::u16string text;
    int picture = 0;          // the program's message picture; 0 for the window layer's message box
    int answer = 0;           // the button chosen (1-3, or the layer's IDOK ...)
    uint32_t shownAt = 0;     // the program's tick when it came up
    uint32_t answeredAt = 0;  // and when its button was clicked (0 until then)
};

// A file or print dialog the program opened, and what it offered.
struct ShownFileDialog {
    bool save = false;
    bool print = false;
    std::u16string title, filter, initialDir, fileName, defaultExt;
    bool answered = false;
};

// How devicesim runs for a journey: on the stepped clock (time moves with the driver's Advance) or the wall
// clock, and whether it serves SCSI targets too.
struct DeviceClock {
    bool wall = false;
    bool scsi = false;
};

class JourneyDriver {
public:
    // Each journey's settings, user folder, temporary and runtime folders live in a fresh scratch folder;
    // the setup step is run into it. The program's clock is a manual clock (time moves by Advance).
    JourneyDriver();
    ~JourneyDriver();
    JourneyDriver(const JourneyDriver&) = delete;
    JourneyDriver& operator=(const JourneyDriver&) = delete;

    // ---- Before the start ----
    // The setup step (bin/veltrix-setup) writing the settings into the sandbox (run once per test program and
    // copied: testsupport::CopyOfVeltrixSetup); false with *error.
    bool RunSetup(std::string* error);
    // devicesim with those scenario lines ("$STAGE" in a line becomes the stage tree's folder), on a clock
    // that moves with Advance, or on the wall clock (boxes on a serial line talk while the program waits
    // for them). False with *error when it does not serve.
    bool StartDevices(const std::vector<std::string>& lines, std::string* error, DeviceClock clock = {});
    testsupport::DevicesimLauncher& Devices() { return devices_; }
    // Not the first start for this user: the welcome question is not asked.
    void MarkStartedBefore();
    // Whether the start-up dialog shows, and the start action it remembers.
    void SetStartupDialog(bool ask, int action);

    // ---- The program ----
    // InitInstance with these arguments, then the deferred start-up (first-run question, start-up dialog,
    // start choices) as the program's idle time runs it. False when InitInstance refused.
    bool Start(std::vector<std::u16string> arguments = {});
    // A second application object in this process, as a second copy of the program starts: whether its
    // InitInstance went on, and the status its main would end with.
    bool StartSecondCopy(int* exitStatus);
    // ExitInstance and the frame's end (as the program's main does); idempotent.
    void End();
    CTarvoldApp* App() const { return app_.get(); }
    CMainFrame* Frame() const;
    DataManager* Dm() const;

    // ---- Acting ----
    // A menu item of the frame's current menu bar, picked as a person picks it: its popup is opened (the
    // update handlers run), and a missing or greyed item is refused (false).
    bool Menu(uint32_t id);
    // Whether the item is on the current menu bar and not greyed, after its popup opened.
    bool MenuEnabled(uint32_t id);
    // A command as a tool-bar button or accelerator sends it to the frame (no enable check).
    void Command(uint32_t id);
    // A click of the left button at a point of the window's client area (delivered by the loop, to the
    // deepest child there); a click in the middle of a dialog's control.
    static void Click(platform::gui::Window* window, platform::Point client);
    // A double click of the left button there (the press and release of the first click, then the second).
    static void DoubleClick(platform::gui::Window* window, platform::Point client);
    static void ClickControl(platform::gui::Window* dialog, uint32_t controlId);
    // Selects the line of a list box or combo box that reads `text`; false when there is none.
    static bool SelectLine(platform::gui::Window* dialog, uint32_t controlId, std::u16string_view text);
    // A key press and release to the focus window; text typed there.
    void Key(uint32_t vk);
    // A key pressed while a modifier (VK_CONTROL, VK_SHIFT, VK_MENU) is held, as a person presses Ctrl+O:
    // the loop (and the frames' accelerator tables) sees the key with the modifier down.
    void KeyWith(uint32_t modifier, uint32_t vk);
    void Type(std::u16string_view text);
    // The program's own drag record (MakeDataDropRecord) dragged as the experiment window drags it and
    // released at a point of the target window's client area; answers the drop's effect.
    uint32_t Drop(const DataDropRecord& record, platform::gui::Window* target, platform::Point client);

    // ---- Answers, given when the program asks ----
    // The next modal dialog of type T runs `act` (inside its modal loop, as the person's clicks do); act
    // ends the dialog or leaves it to the dialog's own buttons. Handlers are used once, in order per type.
    template <class T>
    void OnDialog(std::function<void(T&)> act) {
        dialogHandlers_.push_back({typeid(T).name(), [act](platform::gui::Dialog& d) {
                                       if (auto* t = dynamic_cast<T*>(&d)) {
                                           act(*t);
                                           return true;
                                       }
                                       return false;
                                   }});
    }
    // The program's message box showing the text `textId` (its format directives match anything) is
    // answered with button 1-3, or by pressing Enter in it (kPressEnter: whatever its default button
    // does) or Esc (kPressEscape: whatever the box makes of it). Unscripted messages are answered with
    // button 1.
    void AnswerMessage(unsigned textId, int button);
    static constexpr int kPressEnter = 0;
    static constexpr int kPressEscape = -1;
    // While the program's message box showing `textId` is up, `meanwhile` runs on a thread of its own: what
    // other programs do while this one waits for the person. The question's own loop runs meanwhile (what
    // reaches the program then, it handles there); once `meanwhile` is done and `until` holds (checked
    // in the question's loop, on the program's thread), the person clicks the button of the scripted answer
    // at its place on the screen, a moment later by the program's clock. An `until` that still does not hold
    // a hang's bound of the program's own time after `meanwhile` is done fails the journey by name, and the
    // question is answered then. Used once.
    void WhileAsking(unsigned textId, std::function<void()> meanwhile, std::function<bool()> until = {});
    // The same for the next modal dialog of type T: it stays up, its loop running, while `meanwhile` runs
    // beside it; once that is done and `until` holds, `act` runs in the dialog's loop (the person's keys or
    // clicks there) a moment later by the program's clock. `until` is looked at whenever the dialog's loop
    // idles, bounded as WhileAsking's. A dialog the program ends itself meanwhile is not acted on. *shownAt and
    // *closedAt get the program's ticks when it came up and when it ended (by the person's act or by the program).
    template <class T>
    void WhileShowing(std::function<void()> meanwhile, std::function<bool()> until, std::function<void(T&)> act,
                      uint32_t* shownAt = nullptr, uint32_t* closedAt = nullptr) {
        dialogWaits_.push_back({typeid(T).name(),
                                [](platform::gui::Dialog& d) { return dynamic_cast<T*>(&d) != nullptr; },
                                std::move(meanwhile), std::move(until),
                                [act](platform::gui::Dialog& d) { act(*dynamic_cast<T*>(&d)); }, shownAt, closedAt});
    }
    // The next file dialog gets this path (cancelled when none is queued).
    void ChooseFile(const std::filesystem::path& path);
    // The next file dialog is the window layer's own chooser, which the person works inside `act` with the
    // keyboard (platform::gui::testing::KeyboardKey): what the chooser answers is the dialog's answer.
    void UseLayerFileDialog(std::function<void()> act);
    // The next print dialog prints to this PDF file (cancelled when none is queued).
    void PrintToFile(const std::filesystem::path& pdf);
    // The window layer's next message box is answered with this button id (IDYES, IDNO, ...); unscripted
    // boxes get their first button.
    void AnswerLayerBox(int button);

    // ---- Time and the loop ----
    // Handles everything waiting; never waits.
    void Pump();
    // Moves the program's clock and devicesim's by ms, in the program's timer steps (with devicesim on the
    // wall clock, the program's clock follows real time for ms).
    void Advance(uint32_t ms);
    // Runs the loop (the program's clock moving in small steps) until `done` holds: what devicesim's reader
    // threads deliver comes in real time. Bounded by the program's own chance to run, not by real time: it
    // fails once boundMs of real time went by that this process and those it started (devicesim) were not
    // kept waiting for a processor (testsupport::ProcessorChance), so a loaded machine stretches the wait;
    // the bound is one only a hang reaches. A failure says how long it waited and how much of that the
    // program was kept waiting.
    ::testing::AssertionResult WaitUntil(const std::function<bool()>& done,
                                         uint32_t boundMs = testsupport::kHangBoundMs);

    // ---- What the person saw ----
    const std::vector<ShownMessage>& Messages() const { return messages_; }
    // Whether a message showing text `textId` was shown (format directives match anything).
    bool Asked(unsigned textId) const;
    const ShownMessage* FindMessage(unsigned textId) const;
    // What the desktop's opener was given to open (help pages), in order; nothing is really opened.
    const std::vector<std::string>& OpenedByDesktop() const { return opened_; }
    // What the program's help window shows now (messages without buttons go there); empty without one.
    std::u16string HelpWindowText() const;
    // Whether the help window shows text `textId` (format directives match anything).
    bool HelpWindowShows(unsigned textId) const;
    // What the help window showed on the screen, each time its text changed: looked at whenever the
    // program's loop had nothing left to do (every paint done), its text and a digest of its pixels.
    struct HelpWindowPicture {
        std::u16string text;
        uint64_t pixels = 0;
    };
    const std::vector<HelpWindowPicture>& HelpWindowPictures() const { return helpPictures_; }
    const std::vector<ShownFileDialog>& FileDialogs() const { return fileDialogs_; }
    // Dialogs no handler took (each was cancelled), by type name.
    const std::vector<std::string>& UnexpectedDialogs() const { return unexpected_; }
    // The dialogs shown, by type name, in order.
    const std::vector<std::string>& DialogsShown() const { return dialogsShown_; }
    // The window's picture as PNG into the journey's output folder (VX_JOURNEY_PNG_DIR, or the scratch
    // folder); answers the file.
    std::filesystem::path SavePng(const platform::gui::Window* window, const std::string& name);

    // A copy of a file the journey made, kept in the output folder when VX_JOURNEY_PNG_DIR names one.
    static void KeepCopy(const std::filesystem::path& file);

    // The share of the window's pixels (0 to 1) that differ clearly (by more than a quarter of the range in
    // a colour) from the reference picture `name`.png; 1 when the reference is missing or of another size.
    // The picture is saved as SavePng does first.
    double DifferenceFromReference(const platform::gui::Window* window, const std::string& name);
    // The same for a picture read from elsewhere (another program's window on a display of the journey's).
    double DifferenceFromReference(const platform::gui::Bitmap& shot, const std::string& name);

    // ---- Places ----
    const std::filesystem::path& Scratch() const { return scratch_.path(); }
    std::filesystem::path SettingsFolder() const { return Scratch() / "settings"; }
    std::filesystem::path RunFolder() const { return Scratch() / "run"; }
    std::filesystem::path UserFolder() const { return RunFolder() / "user"; }
    static std::filesystem::path StageFolder();
    // The journeys' reference pictures in the source tree.
    static std::filesystem::path ReferenceFolder();

    // The program's time step: how far Advance moves the clock per loop pass.
    static constexpr uint32_t kStepMs = 50;

private:
    class Dialogs;
    struct Handler {
        std::string type;
        std::function<bool(platform::gui::Dialog&)> act;
    };
    void OnModalDialog(platform::gui::Dialog& dialog);
    // The loop's idle time, in every loop: the program's own, then the person's click on a question whose
    // `meanwhile` is done.
    bool OnIdle(long count);
    struct Asking;
    std::unique_ptr<Asking> asking_;
    // Where a picture named `name` is saved (VX_JOURNEY_PNG_DIR, or the scratch folder).
    std::filesystem::path PngFile(const std::string& name) const;
    // One loop pass that moves the program's clock by the real time since *last (which it moves on).
    void FollowRealTime(std::chrono::steady_clock::time_point* last);

    // The program's clock, moved by Advance. A wait of the program's beside the window thread (a box's
    // connection or update, which the window thread does not wait for) moves devicesim's stepped clock with
    // it, as the box's time goes on while the program waits for it.
    class ProgramClock : public testsupport::InstalledClock {
    public:
        ProgramClock(JourneyDriver& driver, uint32_t tick, int64_t unixMillis)
            : InstalledClock(tick, unixMillis), driver_(driver) {}
        void Sleep(uint32_t ms) override;

    private:
        JourneyDriver& driver_;
    };

    testsupport::ScratchEnvironment scratch_{"journey"};
    ProgramClock clock_{*this, 1000, 1781596800000 /* 2026-06-16 08:00 UTC */};
    testsupport::VeltrixModuleSource languageSource_;
    testsupport::DevicesimLauncher devices_;
    bool devicesStepped_ = true;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<CTarvoldApp> app_;
    std::unique_ptr<ProgramParts> parts_;
    bool started_ = false;
    std::deque<Handler> dialogHandlers_;
    std::vector<std::pair<unsigned, int>> messageAnswers_;  // text id, button
    struct DialogWait {
        std::string type;
        std::function<bool(platform::gui::Dialog&)> matches;
        std::function<void()> work;
        std::function<bool()> until;
        std::function<void(platform::gui::Dialog&)> act;
        uint32_t* shownAt;
        uint32_t* closedAt;
    };
    std::deque<DialogWait> dialogWaits_;
    // Leaves `dialog` up while `work` runs beside its loop; `act` once it is done and `until` holds.
    void LeaveUp(platform::gui::Dialog& dialog, std::function<void()> work, std::function<bool()> until,
                 std::function<void(platform::gui::Dialog&)> act, uint32_t* closedAt);
    struct Meanwhile {
        unsigned textId;
        std::function<void()> work;
        std::function<bool()> until;
    };
    std::vector<Meanwhile> messageActions_;
    std::deque<std::filesystem::path> files_;
    std::deque<std::function<void()>> layerFileActs_;
    std::deque<std::filesystem::path> prints_;
    std::deque<int> layerAnswers_;
    std::vector<ShownMessage> messages_;
    std::vector<ShownFileDialog> fileDialogs_;
    std::vector<std::string> unexpected_;
    std::vector<std::string> dialogsShown_;
    std::vector<std::string> opened_;
    std::vector<HelpWindowPicture> helpPictures_;
    // Notes what the help window shows when its text changed and it is painted.
    void NoteHelpWindow();
};

// Whether `shown` is what the format `pattern` (the text of a resource, with %s, %d, %.2f ...) makes.
bool MatchesFormat(std::u16string_view pattern, std::u16string_view shown);

}  // namespace journeys
