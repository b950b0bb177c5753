// The note editor: the note's text in a one-line editor, the sound's soft-key menus (record, play, delete,
// quality and level), the recording's level meter and the playback's progress in a strip under the text,
// and the seconds and bytes of the sound.
#include <algorithm>
#include <cstdio>
#include <string>

#include "fw/graphics/UiTextIds.h"
#include "fw/measurement/data_source.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/event_queue.h"
#include "fw/platform/volume.h"
#include "fw/ui/note_marker.h"
#include "fw/ui/text_edit.h"

namespace fw {

namespace {

constexpr uint16_t kNoteEditorIcon = 1087;
// Tags under which the chosen rate, sample size and input gain are handed to the
// storeDeviceSetting hook.
constexpr uint16_t kSettingAudioRate = 11, kSettingAudioBits = 12, kSettingInputGain = 13;
// Both ids lie below 100, so OnMenuCommand passes them on to TextInputPopup.
constexpr uint16_t kTextOkButton = 1, kTextCancelButton = 8;

// One recording quality. The format takes two texts, the unit of the rate and then that of the
// sample size.
struct Quality {
    const char16_t* format;
    uint32_t rate;
    uint8_t bits;
};
// The position in this table is the offset from kNoteQualityFirst, so reordering the rows changes
// what each menu id selects.
constexpr Quality kQualities[6] = {{u"  8000%s,  8 %s", 8000, 8},  {u"22050%s,  8 %s", 22050, 8},
                                   {u"44100%s,  8 %s", 44100, 8},  {u"  8000%s, 16 %s", 8000, 16},
                                   {u"22050%s, 16 %s", 22050, 16}, {u"44100%s, 16 %s", 44100, 16}};

void StoreNoteSetting(uint16_t tag, int32_t value) {
    // Without a hook the value isn't stored, and the choice lasts only as long as this editor's
    // own fields.
    if (auto& hook = Hooks().storeDeviceSetting) hook(tag, value);
}

// The radio items of a submenu: only `chosen` checked.
void CheckRadio(GuiMenu* sub, uint16_t first, uint16_t last, uint16_t chosen) {
    if (!sub) return;
    for (uint16_t id = first; id <= last; ++id) {
        // SetItemFlags only adds bits, so the old check mark has to be cleared first.
        sub->ClearItemFlags(id, kItemChecked);
        sub->SetItemFlags(id, kItemCheckStyle | (id == chosen ? kItemChecked : 0));
    }
}

}  // namespace

NoteEditorPopup::NoteEditorPopup(const WString& text, const WString& sound)
    : TextInputPopup(u"", kPopupFullHeight, kButtonOk | kButtonCancel,
                     uint16_t(kEditStyleText) | uint16_t(kEditSingleLine), 1),
      soundFile(sound),
      generator_(CurrentSignalGenerator()) {
    initialText = text;
    title = GetUiText(texts::kTextNoteEditor);
    icon = kNoteEditorIcon;
    AudioSettings s;
    if (auto& hook = Hooks().audioSettings) hook(s);
    // If no row matches both rate and bits, quality keeps its initial value. The rate and bits are
    // then taken from the table, so the three fields agree in either case.
    for (uint16_t i = 0; i < 6; ++i)
        if (kQualities[i].rate == uint32_t(s.sampleRate) && kQualities[i].bits == s.bits)
            quality = uint16_t(kNoteQualityFirst + i);
    sampleRate = kQualities[quality - kNoteQualityFirst].rate;
    bits = kQualities[quality - kNoteQualityFirst].bits;
    // The generator's current gain takes precedence over the setting. The clamp keeps the id
    // inside the level submenu: a gain of 4 gives kNoteLevelFirst + 4, and 12 gives the last item,
    // kNoteLevelFirst + 10.
    level = uint16_t(kNoteLevelFirst + std::clamp(generator_ ? generator_->inputGain() : s.inputGain, 0, 10));
    // Must follow the choice of quality and level, because the submenus are built with those items
    // checked.
    BuildMenus();
    menu = normalMenu_.get();
}

NoteEditorPopup::~NoteEditorPopup() {
    // The generator was given this popup when the sound started, so the sound is stopped before
    // the popup goes away.
    if (Running()) Stop();
    SoftKeyBar& bar = App().softKeyBar;
    // The bar holds a plain pointer to one of these menus, which are destroyed together with the
    // popup.
    for (GuiMenu* m : {normalMenu_.get(), recordingMenu_.get(), playingMenu_.get()})
        if (bar.menu == m) bar.menu = nullptr;
    menu = nullptr;  // the popup's own menus
}

// Builds the three key sets that UseMenu switches between: normal, recording and playing. Submenus
// are created with new and handed to their parent menu.
void NoteEditorPopup::BuildMenus() {
    normalMenu_ = std::make_unique<GuiMenu>();
    auto* audio = new GuiMenu;
    audio->AddItem(kNoteRecordSound, GetUiText(texts::kTextRecordAudioNote), 1097);
    audio->AddItem(kNotePlaySound, GetUiText(texts::kTextPlayAudioNote623), 1096);
    audio->AddItem(kNoteDeleteSound, GetUiText(texts::kTextDeleteAudioNote), 1094);
    auto* qualities = new GuiMenu;
    for (uint16_t i = 0; i < 6; ++i) {
        WString text;
        text.Format(kQualities[i].format, GetUiText(texts::kTextHz), GetUiText(texts::kTextBits));
        qualities->AddItem(uint16_t(kNoteQualityFirst + i), text.c_str());
    }
    CheckRadio(qualities, kNoteQualityFirst, kNoteQualityFirst + 5, quality);
    audio->AddSubmenu(kNoteQuality, GetUiText(texts::kTextRecordQuality), qualities);
    auto* levels = new GuiMenu;
    // The offset from kNoteLevelFirst is the gain itself: 0 is automatic, 1 to 9 are tenths, and
    // 10 is the maximum.
    levels->AddItem(kNoteLevelFirst, GetUiText(texts::kTextAutomatic));
    for (int g = 1; g <= 9; ++g) {
        WString text;
        text.Format(u"%d/10", g);
        levels->AddItem(uint16_t(kNoteLevelFirst + g), text.c_str());
    }
    levels->AddItem(kNoteLevelFirst + 10, GetUiText(texts::kTextMax596));
    CheckRadio(levels, kNoteLevelFirst, kNoteLevelFirst + 10, level);
    audio->AddSubmenu(kNoteLevel, GetUiText(texts::kTextRecordLevel), levels);
    // The audio submenu must stay the first item, because Submenu looks for it at items[0]. An id
    // of 0 is enough here, as the key opens a list and posts no command of its own.
    normalMenu_->AddSubmenu(0, GetUiText(texts::kTextAudioNote), audio);

    auto* text = new GuiMenu;
    text->AddItem(kNoteShift, GetUiText(texts::kTextShift), 1095);
    text->AddItem(kNoteCapsLock, GetUiText(texts::kTextCapsLock), 1051);
    text->AddItem(kNoteNumLock, GetUiText(texts::kTextNumLock), 1022);
    text->AddItem(kNoteDeleteText, GetUiText(texts::kTextDeleteText), 1094);
    text->SetItemFlags(kNoteCapsLock, kItemCheckStyle);
    text->SetItemFlags(kNoteNumLock, kItemCheckStyle);
    normalMenu_->AddSubmenu(0, GetUiText(texts::kTextText), text);
    normalMenu_->AddItem(kTextOkButton, GetUiText(texts::kTextOk));
    normalMenu_->AddItem(kTextCancelButton, GetUiText(texts::kTextCancel));

    recordingMenu_ = std::make_unique<GuiMenu>();
    // Two blank keys move Stop to the third position, the same key as in the playing menu. Their
    // id 0 keeps them from posting a command.
    recordingMenu_->AddItem(0, u"");
    recordingMenu_->AddItem(0, u"");
    recordingMenu_->AddItem(kNoteStopSound, GetUiText(texts::kTextStop628), 1098);

    playingMenu_ = std::make_unique<GuiMenu>();
    playingMenu_->AddItem(kNoteVolumeDown, GetUiText(texts::kTextVol));
    playingMenu_->AddItem(kNoteVolumeUp, GetUiText(texts::kTextVol630));
    playingMenu_->AddItem(kNoteStopSound, GetUiText(texts::kTextStop628), 1098);
}

// Finds the quality or level list inside the audio submenu. It returns null if the menus aren't
// built, which CheckRadio accepts.
GuiMenu* NoteEditorPopup::Submenu(uint16_t id) {
    GuiMenu* audio = normalMenu_ && !normalMenu_->items.empty() ? normalMenu_->items[0].submenu : nullptr;
    return audio ? audio->FindSubmenu(id) : nullptr;
}

GuiRect NoteEditorPopup::StripRect() const {
    // Matches the top of the fields as OnCreate lays them out: 2 pixels below the editor, or the
    // inset while there is no editor yet.
    const int fieldsTop = editor ? editor->rect.y + editor->rect.height + 2 : inset;
    // The fields are the font height plus 2 tall, so adding 4 leaves a gap of 2 pixels. With a
    // font height of 12, the fields take 14 and the strip starts 16 below their top.
    const int stripTop = fieldsTop + GetFontHeightById(1) + 4;
    return {int16_t(inset), int16_t(stripTop), int16_t(client.width - 2 * inset), kStripHeight};
}

bool NoteEditorPopup::OnCreate() {
    // The base class has to run first, since the editor resized below comes from it.
    if (!TextInputPopup::OnCreate()) return false;
    // One line of text; the seconds and bytes under it, the strip under those.
    const int lineHeight = GetFontHeightById(1) + 2 * TextEditControl::DefaultInsetY() + 2;
    editor->SetRect({int16_t(inset), int16_t(inset), int16_t(client.width - 2 * inset), int16_t(lineHeight)});
    GuiCanvas measure;
    measure.SelectFont(1);
    const int top = inset + lineHeight + 2, h = GetFontHeightById(1) + 2;
    // The sample texts have the same number of characters as the formats in ShowFacts. Change the
    // two together, or the numbers may no longer fit their fields.
    const int secondsWidth = measure.TextWidth(u"00.00") + 4, sizeWidth = measure.TextWidth(u"0000000") + 4;
    const int secondsLabel = measure.TextWidth(GetUiText(texts::kTextSeconds)) + 4;
    int x = inset;
    AddControl(new TextField({int16_t(x), int16_t(top), int16_t(secondsWidth), int16_t(h)}, kSecondsField, 0, u"",
                             kFieldRight, &canvas));
    x += secondsWidth + 2;
    AddControl(new TextField({int16_t(x), int16_t(top), int16_t(secondsLabel), int16_t(h)}, kSecondsLabel, 0,
                             GetUiText(texts::kTextSeconds), 0, &canvas));
    x += secondsLabel + 8;
    AddControl(new TextField({int16_t(x), int16_t(top), int16_t(sizeWidth), int16_t(h)}, kSizeField, 0, u"",
                             kFieldRight, &canvas));
    x += sizeWidth + 2;
    AddControl(new TextField(
        {int16_t(x), int16_t(top), int16_t(measure.TextWidth(GetUiText(texts::kTextBytes)) + 4), int16_t(h)},
        kSizeLabel, 0, GetUiText(texts::kTextBytes), 0, &canvas));
    // Only reads the facts into the members; OnActivate puts them on the screen.
    ReadSoundFacts();
    return true;
}

bool NoteEditorPopup::OnActivate() {
    TextInputPopup::OnActivate();
    // Without a sound, duration still holds its floor of 0.01, so 0 is passed explicitly.
    ShowFacts(soundFile.IsEmpty() ? 0 : duration, sizeSamples);
    return true;
}

void NoteEditorPopup::Draw() {
    TextInputPopup::Draw();
    canvas.SetPenColor(3);
    canvas.DrawRect(StripRect());
}

void NoteEditorPopup::ReadSoundFacts() {
    // The floor of 0.01 seconds is kept for missing and very short sounds too, because OnIdle
    // divides by duration.
    duration = 0.01f;
    sizeSamples = 0;
    WaveInfo info;
    if (soundFile.IsEmpty() || !SignalGenerator::GetWaveInfo(NoteSoundPath(soundFile).c_str(), info)) return;
    duration = std::max(info.duration, 0.01f);
    // Takes off the 44 bytes of a plain WAV header and divides by the bytes per sample. A 16-bit
    // file of 16044 bytes gives 16000 / 2 = 8000, and a file with nothing after the header gives
    // 0.
    sizeSamples = info.size > 44 ? (info.size - 44) / (info.bits / 8) : 0;
}

void NoteEditorPopup::ShowFacts(float seconds, uint32_t samples) {
    char narrow[2][24];
    // Pads with zeros to a steady width: 3.5 seconds becomes 03.50, and 8000 samples become
    // 0008000.
    std::snprintf(narrow[0], sizeof narrow[0], "%05.2f", double(seconds));
    std::snprintf(narrow[1], sizeof narrow[1], "%07u", unsigned(samples));
    for (int f = 0; f < 2; ++f) {
        // Widens character by character, which is enough because the formatted numbers are plain
        // ASCII.
        std::u16string text(narrow[f], narrow[f] + std::char_traits<char>::length(narrow[f]));
        SetControlText(f == 0 ? kSecondsField : kSizeField, text.c_str());
    }
    RedrawControl(kSecondsField);
    RedrawControl(kSizeField);
}

// The window's menu and the bar's menu have to change together: the bar checks the window's menu
// before drawing a pressed key, but takes the items from its own.
void NoteEditorPopup::UseMenu(GuiMenu* m) {
    menu = m;
    App().SetSoftKeyMenu(m);
}

// Leaves wasRunning_ set on purpose: the next OnIdle sees it and brings back the facts, the
// waveform and the normal keys.
void NoteEditorPopup::Stop() {
    if (generator_) generator_->StopSound();
    activity = kIdle;
}

void NoteEditorPopup::ChangeVolume(int step) {
    if (!generator_) return;
    generator_->SetVolume(std::clamp(generator_->volume() + step, 0, 10));
}

bool NoteEditorPopup::OnMenuCommand(uint16_t id, bool flag) {
    // While a sound runs, other commands are swallowed and reported as handled, so OK or Cancel
    // can't close the editor in the middle of a recording.
    if (Running() && id != kNoteStopSound && id != kNoteVolumeDown && id != kNoteVolumeUp) return true;
    if (id <= 99) return TextInputPopup::OnMenuCommand(id, flag);
    const GuiRect strip = StripRect();
    switch (id) {
        case kNotePlaySound:
            if (soundFile.IsEmpty() || !generator_) break;
            // Read again so that the duration driving the progress bar belongs to the file about
            // to be played.
            ReadSoundFacts();
            generator_->PlayWave(NoteSoundPath(soundFile).c_str(), this);
            // The state and the keys change only once the generator is really playing. After a
            // failed start the editor stays idle with its normal menu.
            if (!generator_->IsPlaying()) break;
            playStart = Now();
            activity = kPlaying;
            wasRunning_ = true;
            UseMenu(playingMenu_.get());
            break;
        case kNoteRecordSound: {
            const SensorPort* port7 = GetSensorPort(7);
            // Recording doesn't start while a sensor is present on port 7.
            if (!generator_ || (port7 && port7->IsPresent())) break;
            const WString name = QualifyNoteSoundName(MakeNoteSoundName(noteNumber, true));
            generator_->SetMonitor(true);
            generator_->RecordWave(NoteSoundPath(name).c_str(), 0, level - kNoteLevelFirst, sampleRate, bits, this);
            // Everything below waits until the recording runs, so a failed start leaves the
            // previous sound and its name untouched. If the new name equals the old one, the file
            // is not deleted, because it is the one now being written.
            if (!generator_->IsRecording()) break;
            // A sound recorded before in this editor and not kept goes.
            if (IsTemporaryNoteSound(soundFile) && !SameName(soundFile.c_str(), name.c_str()))
                DeletePath(NoteSoundPath(soundFile).c_str());
            soundFile = name;
            activity = kRecording;
            wasRunning_ = true;
            UseMenu(recordingMenu_.get());
            break;
        }
        case kNoteStopSound: Stop(); break;
        case kNoteDeleteSound:
            if (ShowMessageF(u"%s", GetUiText(texts::kTextAreYouSureYou631)) != kButtonOk) break;
            // Only a temporary sound loses its file. For any other sound, the editor just drops
            // the name.
            if (IsTemporaryNoteSound(soundFile)) DeletePath(NoteSoundPath(soundFile).c_str());
            soundFile = WString();
            duration = 0.01f;
            sizeSamples = 0;
            canvas.SetBackColor(0);
            // Erases one pixel inside the strip, so the frame from Draw stays.
            canvas.EraseRect(
                {int16_t(strip.x + 1), int16_t(strip.y + 1), int16_t(strip.width - 2), int16_t(strip.height - 2)});
            ShowFacts(0, 0);
            break;
        case kNoteShift: App().SetShiftMode(2, this); break;
        // Flips the lowest shift flag and leaves digit mode either way, so the next keys give
        // letters.
        case kNoteCapsLock:
            App().shiftFlags ^= 0x1;
            App().digitsFirst = false;
            break;
        case kNoteNumLock: App().digitsFirst = !App().digitsFirst; break;
        case kNoteDeleteText:
            if (ShowMessageF(u"%s", GetUiText(texts::kTextAreYouSureYou632)) == kButtonOk) SetEditorText(u"");
            break;
        case kNoteVolumeDown:
        case kNoteVolumeUp: ChangeVolume(id == kNoteVolumeUp ? 1 : -1); break;
        default:
            // The quality and level ids are ranges and not single cases, so they are told apart
            // here. A new quality applies from the next recording on, since RecordWave reads the
            // rate and bits when it starts.
            if (id >= kNoteQualityFirst && id < kNoteQualityFirst + 6) {
                quality = id;
                sampleRate = kQualities[id - kNoteQualityFirst].rate;
                bits = kQualities[id - kNoteQualityFirst].bits;
                CheckRadio(Submenu(kNoteQuality), kNoteQualityFirst, kNoteQualityFirst + 5, quality);
                StoreNoteSetting(kSettingAudioRate, int32_t(sampleRate));
                StoreNoteSetting(kSettingAudioBits, bits);
            } else if (id >= kNoteLevelFirst && id <= kNoteLevelFirst + 10) {
                level = id;
                CheckRadio(Submenu(kNoteLevel), kNoteLevelFirst, kNoteLevelFirst + 10, level);
                const int gain = id - kNoteLevelFirst;
                // Gain 0 is the automatic level and goes with a second argument of 2; the fixed
                // gains go with 0.
                if (generator_) generator_->SetInputGain(gain, gain == 0 ? 2 : 0);
                StoreNoteSetting(kSettingInputGain, gain);
            }
            break;
    }
    return true;
}

// Drives the display while a sound runs and notices its end. Recording and playing return early;
// any other state falls through to the clean-up, which runs once per sound.
void NoteEditorPopup::OnIdle() {
    const uint32_t now = Now();
    // Unsigned subtraction gives the right distance even when the clock wraps: 5 minus 0xFFFFFFFB
    // is 10.
    if (now - lastIdle_ < kIdlePeriodMs) return;
    lastIdle_ = now;
    const GuiRect strip = StripRect();
    const GuiRect inner{int16_t(strip.x + 1), int16_t(strip.y + 1), int16_t(strip.width - 2),
                        int16_t(strip.height - 2)};
    if (activity == kRecording && generator_ && generator_->IsRecording()) {
        generator_->DrawTrace(inner, canvas);
        const uint32_t perSample = generator_->bits() / 8;
        // The seconds come from the amount of data recorded and not from the clock. At 8000 Hz and
        // 16 bits, 32000 bytes are 16000 samples, or 2 seconds. The inner test avoids a division
        // by zero if the generator reports fewer than 8 bits.
        const uint32_t samples = generator_->dataBytes() / (perSample ? perSample : 1);
        ShowFacts(float(samples) / float(generator_->sampleRate()), samples);
        return;
    }
    if (activity == kPlaying && generator_ && generator_->IsPlaying()) {
        const float elapsed = float(now - playStart) / 1000.0f;
        // The bar grows with the played share and is capped at the full width. After 1 second of a
        // 4-second sound, an inner width of 200 gives 50 pixels.
        const int width = int(std::min(1.0f, elapsed / duration) * float(inner.width));
        canvas.SetBackColor(0);
        canvas.EraseRect(inner);
        canvas.SetPenColor(2);
        canvas.FillRect({inner.x, inner.y, int16_t(width), inner.height});
        ShowFacts(elapsed, sizeSamples);
        // Ends the playback by the clock if the generator still reports playing after the file's
        // duration. The next idle pass then restores the normal state.
        if (elapsed > duration) Stop();
        return;
    }
    // Reached when nothing runs, after Stop, or when the generator ended by itself while activity
    // still said otherwise.
    activity = kIdle;
    if (!wasRunning_) return;
    // The sound ended (or was stopped): its facts and the normal keys come back.
    wasRunning_ = false;
    // A new recording has its final length only now, so the facts are read from the finished file.
    ReadSoundFacts();
    if (!soundFile.IsEmpty()) SignalGenerator::DrawWaveFile(NoteSoundPath(soundFile).c_str(), inner, canvas);
    ShowFacts(soundFile.IsEmpty() ? 0 : duration, sizeSamples);
    UseMenu(normalMenu_.get());
}

// While a sound runs, no key reaches the text editor. Plus and minus change the volume during
// playback only, the note key stops either kind of sound, and the rest are swallowed.
bool NoteEditorPopup::OnKeyDown(uint16_t key, uint16_t repeat) {
    if (!Running()) return TextInputPopup::OnKeyDown(key, repeat);
    if (activity == kPlaying && (key == kKeyPlus || key == kKeyMinus)) ChangeVolume(key == kKeyPlus ? 1 : -1);
    if (key == kKeyNote) Stop();
    return true;
}

// The remaining input handlers follow the same rule: swallowed and reported as handled while a
// sound runs, otherwise passed to TextInputPopup. Soft-key commands aren't held up here, as they
// arrive through OnMenuCommand.
bool NoteEditorPopup::OnKeyUp(uint16_t key) { return Running() ? true : TextInputPopup::OnKeyUp(key); }
bool NoteEditorPopup::OnChar(char16_t ch, bool replace) {
    return Running() ? true : TextInputPopup::OnChar(ch, replace);
}
bool NoteEditorPopup::OnPointerDown(int16_t x, int16_t y, uint16_t flag) {
    return Running() ? true : TextInputPopup::OnPointerDown(x, y, flag);
}
bool NoteEditorPopup::OnPointerUp(int16_t x, int16_t y) { return Running() ? true : TextInputPopup::OnPointerUp(x, y); }
bool NoteEditorPopup::OnPointerMove(int16_t x, int16_t y) {
    return Running() ? true : TextInputPopup::OnPointerMove(x, y);
}

}  // namespace fw
