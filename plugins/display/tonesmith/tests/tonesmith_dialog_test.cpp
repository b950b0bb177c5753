// Tonesmith's settings dialog, scripted: cancel after edits on every page, a change of view, keyboard
// mode and back, the preferences of new displays, and which double clicks open it.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TaggedFile.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialog.h"
#include "platform/gui/tabctrl.h"
#include "tonesmith_test_support.h"

namespace {

namespace gui = platform::gui;
using tonesmith_test::SoundFixture;

class TonesmithDialog : public SoundFixture {
protected:
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        SoundFixture::TearDown();
    }
    static gui::Dialog* ShownPage(gui::Dialog& d) { return display_test::ShownPage(d); }
    static void Command(gui::Window* dialog, int id) { display_test::SendCommand(dialog, id, gui::BN_CLICKED); }
    // A check box or radio button set as a click leaves it, then the page told.
    static void Set(gui::Dialog* page, int id, bool on, std::initializer_list<int> others = {}) {
        ASSERT_NE(page, nullptr);
        ASSERT_NE(page->GetDlgItem(id), nullptr) << id;
        for (int o : others) page->CheckDlgButton(uint32_t(o), 0);
        page->CheckDlgButton(uint32_t(id), on ? 1 : 0);
        Command(page, id);
    }
    static void Tab(gui::Dialog& d, int index) { display_test::ChooseTab(d, index, 203); }
    // Answers the next dialog with `act` and counts the dialogs shown.
    void Answer(std::function<void(gui::Dialog&)> act) {
        gui::SetModalDialogHook([this, act](gui::Dialog& d) {
            ++dialogs;
            EXPECT_EQ(d.TemplateId(), 334u);
            act(d);
        });
    }
    static std::vector<uint8_t> Bytes(TaggedFile& f) {
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> all = f.ReadAll(&size);
        return all ? std::vector<uint8_t>(all.get(), all.get() + size) : std::vector<uint8_t>{};
    }
    int dialogs = 0;
};
using TonesmithStateInDialog = TonesmithDialog;

TEST_F(TonesmithDialog, CancelAfterEditsOnEveryPageChangesNothing) {
    sound->SetVoiceCount(2);
    const SoundSettings before = sound->Settings();
    TaggedFile was;
    ASSERT_EQ(was.Create(0, false), 0);
    ASSERT_EQ(sound->SaveState(&was), 0);
    std::vector<int> topics;
    Answer([&](gui::Dialog& d) {
        gui::Dialog* page = ShownPage(d);
        topics.push_back(sound->HelpTopic());
        Set(page, 226, true, {225});
        page->SetDlgItemText(224, u"4");
        Set(page, 216, true, {214, 215});
        Tab(d, 1);
        topics.push_back(sound->HelpTopic());
        Set(ShownPage(d), 209, true);
        Tab(d, 2);
        topics.push_back(sound->HelpTopic());
        Set(ShownPage(d), 204, true);
        Set(ShownPage(d), 233, true, {229, 230, 231, 232});
        Command(&d, 202);  // Help shows the open page's topic
        Command(&d, gui::IDCANCEL);
    });
    EXPECT_EQ(sound->RunSettingsDialog(0), 4);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(topics, (std::vector<int>{2030, 1037, 1036}));
    EXPECT_EQ(std::count(log.begin(), log.end(), "svc:ShowHelp(Tonesmith.hlp,1036)"), 1);
    EXPECT_EQ(sound->HelpTopic(), 2040);
    TaggedFile now;
    ASSERT_EQ(now.Create(0, false), 0);
    ASSERT_EQ(sound->SaveState(&now), 0);
    EXPECT_EQ(Bytes(now), Bytes(was));
    EXPECT_EQ(sound->Settings().mode, before.mode);
    EXPECT_NE(sound->Control(Sound::kFrequencyHandle), nullptr);
}

TEST_F(TonesmithStateInDialog, TimeToSpectrumInTheDialogGivesThreePeriodsUnsnapped) {
    ASSERT_DOUBLE_EQ(sound->TimeAxis().maximum, 0.01);
    Answer([&](gui::Dialog& d) {
        Set(ShownPage(d), 216, true, {214, 215});
        Command(&d, gui::IDOK);
    });
    EXPECT_EQ(sound->RunSettingsDialog(0), 0);
    EXPECT_EQ(sound->Settings().view, Sound::kSpectrumView);
    EXPECT_DOUBLE_EQ(sound->FrequencyAxis().maximum, 300.0);
    EXPECT_EQ(sound->CurrentXAxis(), &sound->FrequencyAxis());
    EXPECT_TRUE(sound->Settings().autoRange);
    // One voice in the spectrum keeps the voice panel.
    EXPECT_TRUE(sound->Settings().showVoicePanel);
}

TEST_F(TonesmithDialog, KeyboardModeAndBackWhilePlaying) {
    sound->SetActive(1);
    Click(Sound::kPlay);
    ASSERT_TRUE(sound->Generator().IsPlaying());
    Answer([&](gui::Dialog& d) {
        gui::Dialog* page = ShownPage(d);
        Set(page, 226, true, {225});
        page->SetDlgItemText(224, u"1");
        Tab(d, 2);
        Set(ShownPage(d), 204, true);
        Set(ShownPage(d), 230, true, {229, 231, 232, 233});
        Command(&d, gui::IDOK);
    });
    EXPECT_EQ(sound->RunSettingsDialog(0), 0);
    const SoundSettings& s = sound->Settings();
    EXPECT_EQ(s.mode, Sound::kKeyboard);
    EXPECT_EQ(s.voiceCount, 1);
    EXPECT_TRUE(s.holdKeys);
    EXPECT_EQ(s.baseOctave, 2);
    EXPECT_EQ(sound->RowOctave(1), 3);
    ASSERT_NE(sound->Key(2, 11), nullptr);
    EXPECT_FALSE(sound->Key(2, 11)->IsHidden());
    EXPECT_EQ(sound->Control(Sound::kFrequencyHandle), nullptr);
    EXPECT_FALSE(sound->Generator().IsVoiceOn(0));
    // The remade play button still shows the sound on: one click stops it.
    EXPECT_TRUE(sound->Button(Sound::kPlay)->IsDown());
    Click(Sound::kPlay);
    EXPECT_FALSE(sound->Generator().IsPlaying());

    // Back to the synthesizer with three voices in the spectrum view: the voices sound again and the
    // keys are gone.
    Answer([&](gui::Dialog& d) {
        gui::Dialog* page = ShownPage(d);
        Set(page, 225, true, {226});
        page->SetDlgItemText(224, u"3");
        Command(page, 224);
        Command(&d, gui::IDOK);
    });
    EXPECT_EQ(sound->RunSettingsDialog(0), 0);
    EXPECT_EQ(s.mode, Sound::kSynthesizer);
    EXPECT_EQ(s.voiceCount, 3);
    EXPECT_EQ(sound->Key(0, 0), nullptr);
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(sound->Generator().IsVoiceOn(v)) << v;
    EXPECT_NE(sound->Control(Sound::kSelect + 2), nullptr);
}

// The voice count, typed key by key, takes a whole number from 1 to 4; anything else is refused with a
// message naming the field (on leaving it and at OK), the text stays and the count is unchanged. The
// field takes digits only: other keys are refused as they are typed (the count's text stays "2").
TEST_F(TonesmithDialog, TheVoiceCountIsJudgedAsAWhole) {
    struct Case {
        const char16_t* typed;
        const char16_t* shown;  // the field's text once typed
        int voices;             // 0: refused
    } cases[] = {{u"3", u"3", 3}, {u"two", u"2", 2}, {u"1,5", u"15", 0}, {u"2.5", u"25", 0}, {u"1e999", u"1999", 0},
                 {u"", u"", 0},   {u"-0", u"0", 0},  {u"5", u"5", 0},    {u" 4 ", u"4", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WString(c.typed).ToUtf8());
        sound->SetVoiceCount(2);
        const display_test::TypedNumber r =
            display_test::TypeNumber([&] { sound->RunSettingsDialog(0); }, 0, 224, c.typed, 203);
        EXPECT_EQ(r.accepted, c.voices != 0);
        EXPECT_EQ(sound->Settings().voiceCount, c.voices ? c.voices : 2);
        ASSERT_EQ(r.messages.size(), c.voices ? 0u : 2u);
        for (const std::u16string& m : r.messages)
            EXPECT_NE(m.find(u"\"Voices (1 to 4)\" takes a number from 1 to 4"), std::u16string::npos);
        if (!c.voices) {
            EXPECT_EQ(r.textKept, c.shown);
        }
    }
}

TEST_F(TonesmithStateInDialog, PreferencesHoldOnlyTheSettingsAndANewDisplayStartsFromThem) {
    TaggedFile prefs;
    ASSERT_EQ(prefs.Create(0, false), 0);
    auto prefsObject = std::make_unique<tonesmith_test::TestSound>();
    Answer([&](gui::Dialog& d) {
        gui::Dialog* page = ShownPage(d);
        page->SetDlgItemText(224, u"2");
        Command(page, 224);
        Set(page, 215, true, {214, 216});
        Command(&d, gui::IDOK);
    });
    EXPECT_EQ(prefsObject->EditPreferences(&prefs, &services), 0);
    TaggedFile* voice = nullptr;
    EXPECT_NE(prefs.ReadRecord(kTonesmithTagVoice, &voice, 1), 0);
    EXPECT_EQ(voice, nullptr);
    int32_t count = 0;
    EXPECT_EQ(prefs.ReadInt(503, &count), 0);
    EXPECT_EQ(count, 2);
    // Cancelled, the record stays as it was.
    const std::vector<uint8_t> kept = Bytes(prefs);
    Answer([&](gui::Dialog& d) {
        Set(ShownPage(d), 216, true, {214, 215});
        Command(&d, gui::IDCANCEL);
    });
    EXPECT_EQ(prefsObject->EditPreferences(&prefs, &services), 4);
    EXPECT_EQ(Bytes(prefs), kept);
    prefsObject.reset();

    sound.reset();
    Make(&prefs);
    EXPECT_EQ(sound->Settings().voiceCount, 2);
    EXPECT_EQ(sound->Settings().view, Sound::kDistanceView);
    EXPECT_DOUBLE_EQ(sound->Generator().GetFrequency(0), 440.0);
    EXPECT_TRUE(sound->Generator().IsVoiceOn(1));
}

TEST_F(TonesmithDialog, ADoubleClickOffTheControlsOpensTheFirstPage) {
    Answer([&](gui::Dialog& d) {
        EXPECT_NE(ShownPage(d)->GetDlgItem(225), nullptr);
        // The page takes the pointer: with no input chooser nothing disables it.
        for (int tab : {0, 1, 2}) {
            Tab(d, tab);
            EXPECT_TRUE(ShownPage(d)->IsEnabled()) << tab;
        }
        Command(&d, gui::IDCANCEL);
    });
    const platform::Rect plot = sound->PlotRect();
    sound->MouseDoubleClick(0x40, plot.left + 5, plot.top + 5);  // the page keeps it for itself
    EXPECT_EQ(dialogs, 0);
    const platform::Rect play = sound->Control(Sound::kPlay)->Area();
    sound->MouseDoubleClick(0, (play.left + play.right) / 2, (play.top + play.bottom) / 2);
    EXPECT_EQ(dialogs, 0);
    sound->MouseDoubleClick(0, plot.left + 5, plot.top + 5);
    EXPECT_EQ(dialogs, 1);
}

}  // namespace
