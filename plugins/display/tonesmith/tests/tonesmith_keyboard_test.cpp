// Tonesmith's keyboard mode: which voice a key takes with and without held keys, a drag across the keys,
// the rows' octaves, F5, a saved keyboard coming back with its keys, and a picture of the keyboard.
#include <algorithm>

#include "base/TaggedFile.h"
#include "tonesmith_test_support.h"

namespace {

using tonesmith_test::SoundFixture;

class TonesmithKeyboard : public SoundFixture {
protected:
    // Keyboard mode with this many voices, as a restore or the settings dialog brings it.
    void Keyboard(int voices, bool hold) {
        sound->Settings().mode = Sound::kKeyboard;
        sound->Settings().holdKeys = hold;
        sound->DestroyControls();
        sound->SetVoiceCount(voices);
    }
    // A point on a key: the middle of a black key, the lower end of a white one (below the black keys).
    platform::Point KeyPoint(int row, int key) {
        ImageButton* b = sound->Key(row, key);
        EXPECT_NE(b, nullptr) << row << " " << key;
        if (!b) return {-1, -1};
        const platform::Rect& r = b->Area();
        const bool black = key == 1 || key == 3 || key == 6 || key == 8 || key == 10;
        return {(r.left + r.right) / 2, black ? (r.top + r.bottom) / 2 : r.bottom - 6};
    }
    void Press(int row, int key) {
        const platform::Point p = KeyPoint(row, key);
        sound->MouseButton(1, 1, 1, p.x, p.y);
    }
    void Release(int row, int key) {
        const platform::Point p = KeyPoint(row, key);
        sound->MouseButton(1, 0, 0, p.x, p.y);
    }
    void ClickKey(int row, int key) { Press(row, key), Release(row, key); }
    void DragTo(int row, int key) {
        const platform::Point p = KeyPoint(row, key);
        sound->MouseMove(1, p.x, p.y);
    }
    double NoteHz(int key, double octave) {
        WString name;
        double hz = 0;
        sound->Generator().GetNote(key, octave, name, hz);
        return hz;
    }
    bool Down(int row, int key) { return sound->Key(row, key) && sound->Key(row, key)->IsDown(); }
};
using TonesmithState = SoundFixture;

constexpr int kC = 0, kCSharp = 1, kD = 2, kE = 4, kG = 7, kA = 9;

TEST_F(TonesmithKeyboard, WithoutHoldOneKeySoundsOnVoiceZeroWhileTheButtonIsHeld) {
    Keyboard(1, false);
    // Base octave 3: rows in octaves 3, 4 and 5; the middle row's A is 440 Hz.
    EXPECT_EQ(sound->RowOctave(0), 3);
    EXPECT_EQ(sound->RowOctave(2), 5);
    EXPECT_EQ(sound->Control(Sound::kFrequencyHandle), nullptr);
    ToneGenerator& g = sound->Generator();
    EXPECT_FALSE(g.IsVoiceOn(0));
    Press(1, kA);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 440.0);
    EXPECT_TRUE(g.IsVoiceOn(0));
    EXPECT_TRUE(Down(1, kA));
    Release(1, kA);
    EXPECT_FALSE(g.IsVoiceOn(0));
    EXPECT_FALSE(Down(1, kA));

    // A second key while the first sounds takes voice 0 and lets the first key up; a black key wins over
    // the white keys beneath it.
    Press(0, kC);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kC, 3));
    DragTo(0, kCSharp);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kCSharp, 3));
    EXPECT_FALSE(Down(0, kC));
    EXPECT_TRUE(Down(0, kCSharp));
    // The drag plays each key once, as it enters it.
    g.SetFrequency(0, 1000);
    DragTo(0, kCSharp);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 1000);
    DragTo(0, kD);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kD, 3));
    // Without the button the pointer plays nothing.
    const platform::Point e = KeyPoint(0, kE);
    sound->MouseMove(0, e.x, e.y);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kD, 3));
    Release(0, kD);
    EXPECT_FALSE(g.IsVoiceOn(0));
}

TEST_F(TonesmithKeyboard, HeldKeysShareTheVoicesAndTheOldestGivesWay) {
    Keyboard(2, true);
    ToneGenerator& g = sound->Generator();
    ClickKey(1, kC);
    ClickKey(1, kE);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kC, 4));
    EXPECT_DOUBLE_EQ(g.GetFrequency(1), NoteHz(kE, 4));
    EXPECT_TRUE(g.IsVoiceOn(0) && g.IsVoiceOn(1));
    EXPECT_EQ(sound->CurrentVoiceSlot(), 1);
    // The third key frees the first and takes its voice.
    ClickKey(1, kG);
    EXPECT_FALSE(Down(1, kC));
    EXPECT_TRUE(Down(1, kE) && Down(1, kG));
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), NoteHz(kG, 4));
    EXPECT_DOUBLE_EQ(g.GetFrequency(1), NoteHz(kE, 4));
    EXPECT_EQ(sound->FindVoiceOfKey(1, kE), 0);
    EXPECT_EQ(sound->FindVoiceOfKey(1, kG), 1);
    EXPECT_EQ(sound->FindVoiceOfKey(1, kC), Sound::kNoKey);
    // A sounding key clicked again stops, and its voice with it.
    ClickKey(1, kE);
    EXPECT_FALSE(Down(1, kE));
    EXPECT_FALSE(g.IsVoiceOn(1));
    EXPECT_TRUE(g.IsVoiceOn(0));
    EXPECT_EQ(sound->FindVoiceOfKey(1, kG), 0);
    EXPECT_EQ(sound->CurrentVoiceSlot(), 0);
    // A drag over a sounding key leaves it sounding; F5 lets every key go.
    Press(2, kA);
    DragTo(1, kG);
    EXPECT_TRUE(g.IsVoiceOn(0));
    EXPECT_EQ(sound->FindVoiceOfKey(1, kG), 0);
    Release(1, kG);
    sound->KeyDown(116, 0, 0);
    EXPECT_FALSE(g.IsVoiceOn(0) || g.IsVoiceOn(1));
    EXPECT_FALSE(Down(1, kG) || Down(2, kA));
    // A digit sets the generator's octave only until the next key.
    sound->KeyDown(0, '1', 0);
    ClickKey(1, kA);
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 440.0);
}

TEST_F(TonesmithKeyboard, TheKeyboardSitsInTheVoicePanelWithTheNoteBesideIt) {
    Keyboard(2, true);
    const platform::Rect k = sound->KeyboardRect(), panel = sound->VoicePanelRect();
    EXPECT_EQ(k.right - k.left, 21 * (sound->Key(0, kC)->Area().right - sound->Key(0, kC)->Area().left));
    EXPECT_GE(k.left, panel.left);
    EXPECT_LE(k.right, panel.right);
    EXPECT_GE(k.top, panel.top);
    EXPECT_LE(k.bottom, panel.bottom);
    // Black keys 16 pixels into the white key before them.
    EXPECT_EQ(sound->Key(1, kCSharp)->Area().left, sound->Key(1, kC)->Area().left + 16);
    sound->SetActive(1);
    Click(Sound::kPlay);
    ClickKey(1, kA);
    ClickKey(1, kE);
    Paint();
    SavePng("tonesmith_keyboard.png");
    // The readout names the last key (E4) left of the keyboard, in black.
    int ink = 0;
    for (int y = panel.top + 5; y < panel.top + 60; ++y)
        for (int x = panel.left + 5; x < k.left; ++x) ink += window->GetBackingImage().GetPixel(x, y) == 0;
    EXPECT_GT(ink, 20);
    Click(Sound::kPlay);
}

TEST_F(TonesmithState, AKeyboardSavedWithHeldKeysSoundsTheSameKeysAgain) {
    sound->Settings().mode = Sound::kKeyboard;
    sound->Settings().holdKeys = true;
    sound->Settings().baseOctave = 2;
    sound->DestroyControls();
    sound->SetVoiceCount(3);
    sound->PressKey(0, 9);
    sound->PressKey(2, 4);
    ASSERT_NO_FATAL_FAILURE(SaveAndReopen());
    EXPECT_EQ(sound->Settings().mode, Sound::kKeyboard);
    EXPECT_EQ(sound->RowOctave(0), 2);
    ToneGenerator& g = sound->Generator();
    EXPECT_DOUBLE_EQ(g.GetFrequency(0), 110.0);  // A2: 27.5 Hz x 2^2
    EXPECT_TRUE(g.IsVoiceOn(0) && g.IsVoiceOn(1));
    EXPECT_FALSE(g.IsVoiceOn(2));
    EXPECT_EQ(sound->FindVoiceOfKey(0, 9), 0);
    EXPECT_EQ(sound->FindVoiceOfKey(2, 4), 1);
    EXPECT_TRUE(sound->Key(0, 9)->IsDown() && sound->Key(2, 4)->IsDown());
    EXPECT_EQ(sound->Control(Sound::kAmplitudeHandle), nullptr);
}

}  // namespace
