// Note markers on a user column's row: the bubble on either side of the marker, the texts it shows, the
// sound played while the marker is selected, and the note editor's recording kept on OK and dropped on
// Cancel; and the amplifier calibration's progress popup on the screen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor_port.h"
#include "fw/measurement/signal_generator.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"
#include "fw/platform/volume.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/popup.h"
#include "platform/devices/sound.h"
#include "generator_world.h"
#include "ui_fixture.h"

namespace {

using namespace fw;
using fw::WString;

// Stands in for the screen that owns the markers. It counts the reports it gets, so a test can
// compare the count before and after a step.
class Screen : public NoteMarkerOwner {
public:
    int changes = 0;
    void Changed(NoteMarkerControl*, const MarkerSnapshot::Changes&) override { ++changes; }
};

// Gives each test a base window, a running sound generator and a user column with five values and
// one run. Markers go on the base window and notes go into the run.
class FwNoteMarker : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(world_.Start());
        InstallSignalGeneratorHooks(gen_.get());
        ShowBase();
        // Rows 0 to 4 hold 0, 1, 4, 9 and 16. The newest row is therefore row 4 with value 16,
        // which the note key test relies on.
        for (uint32_t i = 0; i < 5; ++i) user_.SetValue(i, float(i * i));
        run_ = user_.GetRun(1, true);
        ASSERT_NE(run_, nullptr);
    }
    void TearDown() override {
        // The markers hold pointers to notes kept in the column's run, so they are deleted before
        // the column is cleared. The generator's world stops after both.
        base.children.DeleteAll();
        user_.Clear();
        world_.Stop();
        UiTest::TearDown();
    }
    // Places the note at the value SetUp stored for that row: row 3 gives the point (3, 9). The
    // run takes the note, so tests keep the returned pointer without deleting it.
    DataNote* AddNote(uint32_t row, const char16_t* text) {
        auto* note = new DataNote(row, float(row), float(row * row));
        note->SetText(WString(text));
        run_->AddNote(row, note);
        return note;
    }
    // The id is 40 plus the number of controls already on the base window, so markers added one
    // after another get different ids. The x and y given are the marked point, not the corner of
    // the control's rectangle.
    NoteMarkerControl* AddMarker(DataNote* note, uint16_t x, uint16_t y) {
        auto* m = new NoteMarkerControl(&screen_, uint16_t(40 + base.children.size()), x, y, note);
        base.AddControl(m);
        return m;
    }
    // A short recording under the note's name, as the note recorder leaves it.
    WString RecordSound(const DataNote* note) {
        // The false asks for the note's final sound name; the editor test passes true to get the
        // temporary one.
        const WString name = QualifyNoteSoundName(MakeNoteSoundName(note->number(), false));
        gen_->RecordWave(NoteSoundPath(name).c_str(), 0, 0, 8000, 8, nullptr);
        // The test drives the generator itself: these 200 ticks give the recording its content
        // before StopSound ends it.
        for (int i = 0; i < 200; ++i) gen_->Tick();
        gen_->StopSound();
        return name;
    }

    fwtest::GeneratorWorld world_;
    // Refers to the world's pointer itself, not to the generator behind it, so it follows whatever
    // generator the world holds at the time of use. It must stay declared after world_, which it
    // is bound to.
    std::unique_ptr<SignalGenerator>& gen_ = world_.generator;
    UserDataSource user_;
    // Borrowed from user_ and set again for each test; not to be deleted here.
    RunData* run_ = nullptr;
    Screen screen_;
};

// One marker has free space to its right, the other stands near the right and bottom edges, so
// both placements are seen in one picture.
TEST_F(FwNoteMarker, TheBubbleStandsRightOfTheMarkerWhenItFitsElseLeft) {
    DataNote* left = AddNote(1, u"Overshoot at the second peak");
    DataNote* right = AddNote(3, u"Sensor moved");
    left->SetFlag(1);  // always shown
    right->SetFlag(1);
    NoteMarkerControl* a = AddMarker(left, 60, 60);
    // At x 300 there is too little width left for the bubble, so it flips to the left. At y 221 it
    // would also run past the bottom, so it is raised until its lower edge meets the client
    // area's.
    NoteMarkerControl* b = AddMarker(right, 300, 221);
    base.Draw();
    base.DrawControls();
    ASSERT_TRUE(a->BubbleShown() && b->BubbleShown());
    // The rectangle starts 3 pixels left of the marked point and 20 above it: (60, 60) gives (57,
    // 40).
    EXPECT_EQ(a->rect.x, 57);
    EXPECT_EQ(a->rect.y, 40);
    EXPECT_EQ(a->BubbleRect().x, a->rect.x + a->rect.width) << "right of the marker";
    EXPECT_EQ(a->BubbleRect().y, a->rect.y);
    EXPECT_EQ(b->BubbleRect().x + b->BubbleRect().width, b->rect.x) << "left of the marker";
    EXPECT_EQ(b->BubbleRect().y + b->BubbleRect().height, base.client.height) << "raised to the window's bottom";
    EXPECT_TRUE(ScreenMatches("note-bubbles"));
    EXPECT_GT(screen_.changes, 0);
}

// The three checks climb the order of preference: no text and no sound, then a sound alone, then a
// text, which wins although the sound is still attached.
TEST_F(FwNoteMarker, ShownTextFallsBackToTheSoundOrEmpty) {
    DataNote* note = AddNote(2, u"");
    NoteMarkerControl* m = AddMarker(note, 100, 100);
    EXPECT_EQ(std::u16string(m->GetShownText().c_str()), u"<Empty>");
    note->SetSoundFile(RecordSound(note));
    EXPECT_EQ(std::u16string(m->GetShownText().c_str()), u"<Audio Only>");
    note->SetText(WString(u"Peak"));
    EXPECT_EQ(std::u16string(m->GetShownText().c_str()), u"Peak");
}

// State 3 is the selected state that starts the sound. Leaving it for state 2 must silence the
// generator, and the inactivity time-out is held at 0 for as long as the sound lasts.
TEST_F(FwNoteMarker, SelectingANotedSoundPlaysItAndMovingAwayStopsIt) {
    DataNote* note = AddNote(2, u"Listen");
    note->SetSoundFile(RecordSound(note));
    NoteMarkerControl* m = AddMarker(note, 100, 100);
    // A known time-out is set first, so the test can see it replaced by 0 during playback and put
    // back afterwards.
    App().SetInactivityTimeout(kFocusTimeoutMs);
    m->SetState(3);
    EXPECT_EQ(gen_->state(), kPlayingWave);
    EXPECT_EQ(App().inactivityTimeout, 0u) << "no time-out while the note plays";
    gen_->StopSound();
    EXPECT_EQ(App().inactivityTimeout, kFocusTimeoutMs) << "the sound ended while the marker is selected";
    // The marker is still in state 3 after the sound ended, so it leaves and enters that state
    // again to start a new playback.
    m->SetState(0);
    m->SetState(3);
    EXPECT_EQ(gen_->state(), kPlayingWave);
    m->SetState(2);
    EXPECT_EQ(gen_->state(), 0u) << "moving away stops it";

    DataNote* silent = AddNote(3, u"No sound");
    NoteMarkerControl* quiet = AddMarker(silent, 150, 100);
    // Selecting a note without a sound file must leave the generator idle.
    quiet->SetState(3);
    EXPECT_EQ(gen_->state(), 0u);
}

// The editor records into a temporary file; OK gives it the note's own name, Cancel deletes it.
TEST_F(FwNoteMarker, TheEditorsRecordingIsRenamedOnOkAndDeletedOnCancel) {
    DataNote* note = AddNote(2, u"Before");
    NoteMarkerControl* m = AddMarker(note, 100, 100);
    // Built the same way as the editor's own temporary name, so the test can look for that file
    // after each answer.
    const WString temporary = QualifyNoteSoundName(MakeNoteSoundName(note->number(), true));
    // Cancel comes first, while the note still has its old text and no sound to compare with. OK
    // comes second, so its result is what the checks after the loop see.
    for (uint16_t answer : {uint16_t(kButtonCancel), uint16_t(kButtonOk)}) {
        int step = 0;
        // Runs whenever the popup's modal loop is idle. Returning true keeps the script for the
        // next idle call, and false ends it.
        host.onIdle = [&] {
            auto* editor = dynamic_cast<NoteEditorPopup*>(CurrentWindow());
            if (!editor) return true;
            // Counts the idle calls made while the editor is the current window. Step 0 starts
            // recording, step 300 stops it and step 500 answers; the calls between let the
            // recording grow and the editor settle back to its normal menu.
            switch (step++) {
                case 0:
                    editor->SetEditorText(u"After");
                    editor->OnMenuCommand(kNoteRecordSound, false);
                    EXPECT_EQ(editor->activity, NoteEditorPopup::kRecording);
                    EXPECT_EQ(App().softKeyBar.menu, editor->RecordingMenu());
                    return true;
                case 1:
                    Post(kEventCharacter, u'x');  // swallowed while recording
                    return true;
                case 300: editor->OnMenuCommand(kNoteStopSound, false); return true;
                case 500:
                    EXPECT_EQ(App().softKeyBar.menu, editor->NormalMenu());
                    EXPECT_GT(editor->sizeSamples, 0u);
                    editor->OnMenuCommand(answer, false);
                    return false;
                default: return true;
            }
        };
        // Blocks until the script has answered the editor, so everything below sees the finished
        // result.
        m->Edit();
        // The answer is given at step 500 and the counter has already moved on by then, so 501
        // shows that the script ran to its end and no further.
        EXPECT_EQ(step, 501);
        // The temporary file must be gone either way: Cancel deletes it and OK moves it to the
        // final name.
        EXPECT_FALSE(PathExists(NoteSoundPath(temporary).c_str())) << answer;
        if (answer == kButtonCancel) {
            EXPECT_TRUE(note->soundFile().IsEmpty());
            EXPECT_EQ(std::u16string(note->text().c_str()), u"Before");
        }
    }
    // Spelled out by hand instead of calling MakeNoteSoundName, so the format of the name is
    // checked too: note number 3 gives Ano_30 before qualification.
    const WString final =
        QualifyNoteSoundName(WString(u"Ano_") + WString(std::to_string(note->number()).c_str()) + WString(u"0"));
    EXPECT_EQ(std::u16string(note->soundFile().c_str()), std::u16string(final.c_str()));
    EXPECT_TRUE(PathExists(NoteSoundPath(final).c_str()));
    // The x posted during the recording would show up here if the editor had accepted it.
    EXPECT_EQ(std::u16string(note->text().c_str()), u"After");
    WaveInfo info;
    EXPECT_TRUE(SignalGenerator::GetWaveInfo(NoteSoundPath(final).c_str(), info));
}

// Playback in the editor ends by itself once its time has passed; the keys are the editor's again.
TEST_F(FwNoteMarker, TheEditorsPlaybackEndsAfterTheSoundsDuration) {
    DataNote* note = AddNote(2, u"Play me");
    note->SetSoundFile(RecordSound(note));
    NoteEditorPopup editor(note->text(), note->soundFile());
    int step = 0;
    float duration = 0;
    uint32_t playingFor = 0;
    // The first call starts playback and notes the time; later calls wait until the generator is
    // quiet and the normal soft keys are back, then Esc closes the editor.
    host.onIdle = [&] {
        if (CurrentWindow() != &editor) return true;
        if (step++ == 0) {
            editor.OnMenuCommand(kNotePlaySound, false);
            EXPECT_EQ(editor.activity, NoteEditorPopup::kPlaying);
            EXPECT_EQ(App().softKeyBar.menu, editor.PlayingMenu());
            duration = editor.duration;
            playingFor = Now();
            return true;
        }
        if (gen_->IsPlaying() || App().softKeyBar.menu != editor.NormalMenu()) {
            // Bounds the wait. After 5000 steps the failure is recorded and the code falls through
            // to Esc, so the modal loop ends instead of hanging the test.
            if (step < 5000) return true;
            ADD_FAILURE() << "the playback did not end";
        }
        // Until here the variable held the start time; from here on it holds the elapsed
        // milliseconds.
        playingFor = Now() - playingFor;
        Press(kKeyEsc);
        return false;
    };
    EXPECT_EQ(editor.DoModal(), kButtonCancel);
    // Makes sure there is a sound of real length, as the lower time bound below would mean nothing
    // for an empty one.
    EXPECT_GT(duration, 0.1f);
    EXPECT_GE(playingFor, uint32_t(duration * 1000));
    // The end is noticed from the editor's periodic idle work, hence the allowance of two periods
    // and 5 ms. A sound of 0.5 s must take at least 500 ms and less than 505 ms plus two periods.
    EXPECT_LT(playingFor, uint32_t(duration * 1000) + 2 * NoteEditorPopup::kIdlePeriodMs + 5);
    EXPECT_EQ(editor.activity, NoteEditorPopup::kIdle);
}

TEST_F(FwNoteMarker, TheMenuOffersTheSoundsCommandsAndTheScreensOwn) {
    DataNote* note = AddNote(2, u"Menu");
    NoteMarkerControl* m = AddMarker(note, 100, 100);
    // Waits until the menu has become the current window, then moves down one row and chooses it.
    host.onIdle = [&] {
        if (CurrentWindow() == &base) return true;
        Press(kKeyDown);
        Press(kKeyEnter);
        return false;
    };
    EXPECT_EQ(m->RunMenu(), kNoteAlwaysShow) << "the second row";
    m->OnCommand();  // no script: the list times out
    // Starts from a cleared flag, so one toggle has to end at 1.
    note->SetFlag(0);
    host.onIdle = [&] {
        if (CurrentWindow() == &base) return true;
        Press(kKeyDown);
        Press(kKeyEnter);
        return false;
    };
    m->OnCommand();
    EXPECT_EQ(note->flag(), 1) << "Always Show Text toggles the flag";
    EXPECT_TRUE(m->BubbleShown());
}

TEST_F(FwNoteMarker, TheSoundMenuListsTheSoundsAndPlaysTheChosenFile) {
    // SoundMenu and the askNumber hook used below need these popups in place first.
    InstallSignalGeneratorPopups();
    DataNote* note = AddNote(2, u"");
    const WString name = RecordSound(note);  // sounds\Ano_<n>0 on the RAM disk
    host.onIdle = [&] {
        if (CurrentWindow() == &base) return true;
        Press(kKeyDown);
        Press(kKeyDown);
        Press(kKeyEnter);  // the third row: the first file
        return false;
    };
    gen_->SoundMenu();
    EXPECT_EQ(gen_->state(), kPlayingWave);
    // The same call acts by the generator's state: with a sound running it stops the sound, so no
    // script is needed to answer a menu.
    gen_->SoundMenu();  // while a sound runs the menu stops it
    EXPECT_EQ(gen_->state(), 0u);

    // An arbitrary start value within the range: Esc must make the hook return false and leave it
    // as it was.
    int32_t value = 7;
    host.onIdle = [&] {
        if (CurrentWindow() == &base) return true;
        Press(kKeyEsc);
        return false;
    };
    EXPECT_FALSE(Hooks().askNumber(u"Enter Command... (from 0 to 255)", 0, 255, value));
    EXPECT_EQ(value, 7);
}

TEST_F(FwNoteMarker, BackspaceAsksAndYesRemovesTheNote) {
    DataNote* note = AddNote(4, u"Gone soon");
    NoteMarkerControl* m = AddMarker(note, 120, 80);
    // Yes has to come last because it removes the note. The key counts as handled after either
    // answer.
    for (uint16_t key : {uint16_t(kKeyEsc), uint16_t(kKeyEnter)}) {  // No, then Yes
        host.onIdle = [&] {
            if (CurrentWindow() == &base) return true;
            Press(key);
            return false;
        };
        EXPECT_TRUE(m->OnKeyDown(kKeyBackspace, 0));
    }
    // The old note pointer is not used after the removal; the run and the marker are asked
    // instead.
    EXPECT_EQ(run_->FindNote(4), nullptr);
    EXPECT_EQ(m->Note(), nullptr);
}

TEST_F(FwNoteMarker, MovingReportsOnlyARealChange) {
    DataNote* note = AddNote(1, u"Moves");
    NoteMarkerControl* m = AddMarker(note, 100, 100);
    // Taken after the marker is added, so reports made while adding it do not count.
    const int before = screen_.changes;
    m->MoveTo(100, 100);
    EXPECT_EQ(screen_.changes, before);
    m->MoveTo(140, 90);
    EXPECT_EQ(screen_.changes, before + 1);
    // The same offset as for a new marker: 140 - 3 and 90 - 20.
    EXPECT_EQ(m->rect.x, 137);
    EXPECT_EQ(m->rect.y, 70);
}

// The editor's soft keys: every id, text and icon of the three menus.
TEST_F(FwNoteMarker, TheNoteKeyDuringARunAnchorsANoteAndKeepsOnlyALongEnoughSound) {
    // Puts the program into its sampling state, in which the note key anchors a note to the
    // incoming data.
    Sampling().samplingActive.store(1);
    // Held for `ticks` generator ticks: the note at the newest row, and what is left of its sound.
    auto hold = [&](int ticks) {
        Post(kEventKeyDown, kKeyNote);
        // The key press must be handled before the ticks start, or they would pass with no
        // recording running to receive them.
        App().PumpEvents();
        for (int i = 0; i < ticks; ++i) gen_->Tick();
        Post(kEventKeyUp, kKeyNote);
        App().PumpEvents();
        // Typed-in data has no runs of its own: its notes go to its current run.
        RunData* current = user_.GetRun(0, false);
        return current ? current->FindNote(uint32_t(user_.GetLastIndex(0))) : nullptr;
    };
    const DataNote* note = hold(2);
    ASSERT_NE(note, nullptr) << "anchored at the newest row";
    // The newest row is row 4, whose value is 4 * 4.
    EXPECT_FLOAT_EQ(note->y(), 16.0f);
    EXPECT_TRUE(note->soundFile().IsEmpty()) << "a short press keeps no sound";
    EXPECT_FALSE(gen_->IsRecording());

    // Adds a sixth value, so the second note lands on row 5 and cannot be mistaken for the first.
    user_.SetValue(5, 25.0f);
    note = hold(4000);
    ASSERT_NE(note, nullptr);
    EXPECT_FLOAT_EQ(note->y(), 25.0f);
    const WString kept = note->soundFile();
    ASSERT_FALSE(kept.IsEmpty()) << "held long enough";
    WaveInfo info;
    ASSERT_TRUE(SignalGenerator::GetWaveInfo(NoteSoundPath(kept).c_str(), info));
    // A kept sound lasts at least 0.75 s, read back from the file's own header data.
    EXPECT_GE(info.duration, 0.75f);
    Sampling().samplingActive.store(0);
}

TEST_F(FwNoteMarker, TheEditorsMenus) {
    NoteEditorPopup editor(WString(u""), WString());
    struct Item {
        uint16_t id;
        std::u16string text;
        uint16_t icon;
    };
    // Copies the id, text and icon out of a menu, so that it can be compared with a plain list.
    auto items = [](GuiMenu* menu) {
        std::vector<Item> out;
        for (const GuiMenuItem& i : menu->items) out.push_back({i.id, i.text, i.icon});
        return out;
    };
    auto same = [](const std::vector<Item>& a, const std::vector<Item>& b) {
        // The lengths are compared first, which keeps the loop within both lists and also catches
        // missing or extra rows.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].id != b[i].id || a[i].text != b[i].text || a[i].icon != b[i].icon) return false;
        return true;
    };
    GuiMenu* normal = editor.NormalMenu();
    ASSERT_EQ(normal->GetCount(), 4);
    EXPECT_EQ(normal->items[0].text, u"Audio Note");
    EXPECT_EQ(normal->items[1].text, u"Text");
    GuiMenu* audio = normal->items[0].submenu;
    GuiMenu* text = normal->items[1].submenu;
    EXPECT_TRUE(same(items(audio), {{104, u"Record Audio Note", 1097},
                                    {103, u"Play Audio Note", 1096},
                                    {106, u"Delete Audio Note", 1094},
                                    {107, u"Record Quality", 0},
                                    {114, u"Record Level", 0}}));
    EXPECT_TRUE(same(items(audio->FindSubmenu(107)), {{108, u"  8000Hz,  8 bits", 0},
                                                      {109, u"22050Hz,  8 bits", 0},
                                                      {110, u"44100Hz,  8 bits", 0},
                                                      {111, u"  8000Hz, 16 bits", 0},
                                                      {112, u"22050Hz, 16 bits", 0},
                                                      {113, u"44100Hz, 16 bits", 0}}));
    std::vector<Item> levels = {{115, u"Automatic", 0}};
    // Level g has id 115 + g, so 116 is 1/10 and 124 is 9/10. With Automatic before them and Max
    // after them the list has eleven rows.
    for (int g = 1; g <= 9; ++g)
        levels.push_back({uint16_t(115 + g), std::u16string(1, char16_t(u'0' + g)) + u"/10", 0});
    levels.push_back({125, u"Max", 0});
    EXPECT_TRUE(same(items(audio->FindSubmenu(114)), levels));
    EXPECT_TRUE(same(
        items(text),
        {{126, u"Shift", 1095}, {127, u"Caps Lock", 1051}, {128, u"Num Lock", 1022}, {129, u"Delete Text", 1094}}));
    // The two blank items hold the first two soft keys, so Stop sits on the third key here just as
    // it does during playback.
    EXPECT_TRUE(same(items(editor.RecordingMenu()), {{0, u"", 0}, {0, u"", 0}, {105, u"Stop", 1098}}));
    EXPECT_TRUE(same(items(editor.PlayingMenu()), {{130, u"Vol -", 0}, {131, u"Vol +", 0}, {105, u"Stop", 1098}}));
}

// Quality and level are the device's settings: rate (tag 11), bits (12) and input gain (13).
TEST_F(FwNoteMarker, TheEditorStoresQualityAndLevel) {
    // Static, so the hook below can reach it without capturing anything. It outlives the test,
    // which is why it is emptied first.
    static std::vector<std::pair<uint16_t, int32_t>> stored;
    stored.clear();
    Hooks().audioSettings = [](AudioSettings& s) { s.sampleRate = 22050, s.bits = 16; };
    Hooks().storeDeviceSetting = [](uint16_t tag, int32_t value) { stored.emplace_back(tag, value); };
    // The hooks must be set before the editor is made, as it takes its starting quality from them:
    // 22050 Hz with 16 bits selects id 112.
    NoteEditorPopup editor(WString(u""), WString());
    EXPECT_EQ(editor.quality, 112);
    EXPECT_EQ(editor.sampleRate, 22050u);
    // Id 110 is 44100 Hz with 8 bits, stored under tags 11 and 12. Id 118 in the next call is
    // level 118 - 115 = 3, stored under tag 13.
    editor.OnMenuCommand(110, false);
    editor.OnMenuCommand(118, false);
    EXPECT_EQ(stored, (std::vector<std::pair<uint16_t, int32_t>>{{11, 44100}, {12, 8}, {13, 3}}));
    EXPECT_EQ(editor.bits, 8);
    EXPECT_EQ(gen_->inputGain(), 3);
    const GuiMenuItem* chosen = editor.NormalMenu()->items[0].submenu->FindSubmenu(107)->FindItem(110);
    // The check mark has moved: the new quality carries it, and the starting one, 112, no longer
    // does.
    EXPECT_TRUE(chosen->flags & kItemChecked);
    EXPECT_FALSE(editor.NormalMenu()->items[0].submenu->FindSubmenu(107)->FindItem(112)->flags & kItemChecked);
}

// The calibration's progress popup half way, on the screen.
class FwSignalGeneratorScreen : public FwNoteMarker {};

// Holds the popup's own step function. It lives outside the test because the replacement hook is a
// plain function pointer and cannot capture local variables.
bool (*popupStep)(int32_t, const char16_t*) = nullptr;
bool halfWayMatched = false;

TEST_F(FwSignalGeneratorScreen, CalibrationShowsItsProgress) {
    // The popup's hooks must be installed before the step function is saved, as the wrapper below
    // passes every step on to it.
    InstallPopupHooks();
    popupStep = Kernel().hooks.stepProgress;
    halfWayMatched = false;
    Kernel().hooks.stepProgress = [](int32_t n, const char16_t* status) {
        // The real step runs first, so the popup already shows step 50 when the picture is
        // compared.
        const bool go = popupStep(n, status);
        if (n == 50) halfWayMatched = ScreenMatches("calibration-half-way");
        return go;
    };
    gen_->SetOutputRoute(3);
    GetSensorPort(6)->SetPresence(true, 2005);
    // Runs the whole calibration before it returns, so the results can be checked straight away.
    gen_->ServiceSound();
    EXPECT_TRUE(halfWayMatched);
    EXPECT_EQ(CurrentWindow(), &base) << "the popup closed at the end";
    const std::vector<uint16_t>& words = gen_->Port().Words();
    ASSERT_GE(words.size(), 3u);
    // Two words follow the end of the calibration, which makes its last word the third from the
    // end.
    EXPECT_EQ(words[words.size() - 3], 42368) << "the end of the calibration, then offset and amplitude again";
    EXPECT_FALSE(gen_->outputOn());
}

}  // namespace
