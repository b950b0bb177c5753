// The marker a data screen shows for each note: a small control on the note's data point that opens the
// note's menu, shows its text in a bubble and plays its sound; and the note editor, in which the user types
// the text and records, plays or deletes the sound.
#pragma once
#include <cstdint>
#include <memory>

#include "fw/graphics/uitext.h"
#include "fw/measurement/note_markers.h"
#include "fw/measurement/signal_generator.h"
#include "fw/ui/app.h"
#include "fw/ui/control.h"
#include "fw/ui/popup.h"

namespace fw {

class NoteMarkerControl;

// The data screen that owns the markers.
class NoteMarkerOwner {
public:
    virtual ~NoteMarkerOwner() = default;
    // What changed since the marker's last report.
    virtual void Changed(NoteMarkerControl* marker, const MarkerSnapshot::Changes& what) = 0;
    // The screen's own rows after the marker's (icon in the row's id, command in value 1).
    virtual void AddMenuItems(NoteMarkerControl*, GuiStringList&) {}
    // True when the screen handled the chosen command.
    virtual bool HandleMenuResult(NoteMarkerControl*, int, int) { return false; }
};

// The marker's menu commands.
enum : int16_t {
    kNoteEdit = 1,
    kNoteDelete = 2,
    kNoteAlwaysShow = 3,
    kNotePlay = 4,
    kNoteStop = 5,
    kNoteOwnerHandled = -2,
};

class TextEditControl;

// The note marker control. (The name NoteMarker is the marker as the note set sees it; this control is
// that marker.)
class NoteMarkerControl : public GuiControl, public NoteMarker, public SoundClient {
public:
    static constexpr int kFrame = 2, kLeftOffset = 3, kTail = 18;
    static constexpr int kWidth = 16, kHeight = kFrame + 16;
    static constexpr uint16_t kNormalBitmap = 1007, kSelectedBitmap = 1109;
    static constexpr uint32_t kMenuTimeoutMs = 15000;

    NoteMarkerControl(NoteMarkerOwner* owner, uint16_t id, uint16_t x, uint16_t y, DataNote* note);
    ~NoteMarkerControl() override;

    void MoveTo(uint16_t x, uint16_t y);
    void Draw() override;
    void SetState(int32_t s) override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    // The menu's chosen command, kNoteOwnerHandled when the screen took it, -1 for none.
    int16_t RunMenu();
    // The screen calls this for the marker's control command.
    bool OnCommand();
    void Edit();
    void DeleteNote();
    WString GetShownText() const;

    // As the note set sees it.
    int ControlState() const override { return state; }
    MarkerRect Rect() const override;
    MarkerRect SecondRect() const override;
    uint8_t Flag() const override { return textHidden_; }
    DataNote* Note() const override { return note_; }
    uint32_t SecondKey() const override { return anchorX_; }  // the anchor's x: left to right

    // The generator's news about the note's sound.
    void OnPlaying(bool started) override;
    void OnRecording(bool) override {}

    const GuiRect& BubbleRect() const { return bubbleRect_; }
    bool BubbleShown() const { return bubble_ != nullptr; }

private:
    static void NoteChanged(void* self, void* sender, void* argument);
    void Place();
    void PlaceBubble();
    bool TextShown() const;
    void ShowBubble(GuiCanvas& c);
    void HideBubble();
    void Report();
    void Play();
    bool Playing() const;
    GuiRect ScreenRect() const;

    NoteMarkerOwner* owner_;
    DataNote* note_;
    uint16_t anchorX_, anchorY_;
    int32_t previousState_ = 0;
    uint8_t textHidden_ = 1;
    bool destroying_ = false;
    std::unique_ptr<TextEditControl> bubble_;
    GuiRect bubbleRect_{};
    MarkerSnapshot reported_;
};

// The note editor's commands.
enum : uint16_t {
    kNotePlaySound = 103,
    kNoteRecordSound = 104,
    kNoteStopSound = 105,
    kNoteDeleteSound = 106,
    kNoteQuality = 107,
    kNoteQualityFirst = 108,  // .. 113
    kNoteLevel = 114,
    kNoteLevelFirst = 115,  // .. 125
    kNoteShift = 126,
    kNoteCapsLock = 127,
    kNoteNumLock = 128,
    kNoteDeleteText = 129,
    kNoteVolumeDown = 130,
    kNoteVolumeUp = 131,
};

class NoteEditorPopup : public TextInputPopup, public SoundClient, public ShiftOwner {
public:
    static constexpr int kStripHeight = 50;
    static constexpr uint32_t kIdlePeriodMs = 91;
    static constexpr uint16_t kSecondsField = 2, kSizeField = 3, kSecondsLabel = 4, kSizeLabel = 5;
    enum Activity { kIdle = 0, kRecording = 1, kPlaying = 2 };

    NoteEditorPopup(const WString& text, const WString& soundFile);
    ~NoteEditorPopup() override;

    bool OnCreate() override;
    bool OnActivate() override;
    void Draw() override;
    void OnIdle() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    bool OnKeyDown(uint16_t key, uint16_t repeat) override;
    bool OnKeyUp(uint16_t key) override;
    bool OnChar(char16_t ch, bool replace) override;
    bool OnPointerDown(int16_t x, int16_t y, uint16_t flag) override;
    bool OnPointerUp(int16_t x, int16_t y) override;
    bool OnPointerMove(int16_t x, int16_t y) override;

    void OnPlaying(bool) override {}
    void OnRecording(bool) override {}
    void OnShiftEnded() override {}

    // The sound recorded or kept (qualified, "sounds\..."), the note's number for new names.
    WString soundFile;
    uint16_t noteNumber = 0;
    uint16_t quality = kNoteQualityFirst;
    uint16_t level = kNoteLevelFirst;
    uint32_t sampleRate = 8000;
    uint8_t bits = 8;
    float duration = 0.01f;
    uint32_t sizeSamples = 0;
    Activity activity = kIdle;
    uint32_t playStart = 0;

    GuiMenu* NormalMenu() { return normalMenu_.get(); }
    GuiMenu* RecordingMenu() { return recordingMenu_.get(); }
    GuiMenu* PlayingMenu() { return playingMenu_.get(); }
    GuiRect StripRect() const;

private:
    void BuildMenus();
    GuiMenu* Submenu(uint16_t id);
    void UseMenu(GuiMenu* m);
    void Stop();
    void ReadSoundFacts();
    void ShowFacts(float seconds, uint32_t samples);
    void ChangeVolume(int step);
    bool Running() const { return activity != kIdle; }

    SignalGenerator* generator_;
    std::unique_ptr<GuiMenu> normalMenu_, recordingMenu_, playingMenu_;
    uint32_t lastIdle_ = 0;
    bool wasRunning_ = false;
};

// Fills the signal generator's menu entries of the measurement hooks: its lists as list popups over the
// screen's middle and its number prompts as number popups (a value outside the range is refused).
void InstallSignalGeneratorPopups();

// A note sound's path on the RAM disk, and whether its name is a temporary one ("TEMP_...").
WString NoteSoundPath(const WString& qualified);
bool IsTemporaryNoteSound(const WString& qualified);

}  // namespace fw
