// Tonesmith's keyboard mode: three octaves of piano keys in the voice panel, each key played on one of the
// generator's voices; with held keys up to the voice count sound at once, the oldest giving way to a new
// one. The readout beside the keys names the note last played and its frequency.
#include <algorithm>
#include <string_view>

#include "SoundDisplay.h"
#include "platform/gui/window.h"

using platform::Rect;

namespace {
// The fields stand in the order Create takes them, so the first number of each constant below is
// the pressed picture. The flag is set for the three white shapes and clear for the black key.
struct KeyPicture {
    uint16_t down, up, hover;
    bool transparent;
};
// C, F: room on the right for the black key; D, G, A: on both sides; E, B: on the left; then the black keys.
constexpr KeyPicture kLeftShaped{342, 341, 348, true}, kMiddleShaped{345, 344, 343, true},
    kRightShaped{340, 347, 346, true}, kBlackKey{337, 338, 339, false};
// Indexed by semitone from C, so the order must agree with kWhiteKeys and kBlackKeys: entry 3 is
// the black key between D and E, entry 4 is E with its room on the left.
constexpr KeyPicture kKeyPictures[Sound::kKeys] = {kLeftShaped,  kBlackKey,     kMiddleShaped, kBlackKey,
                                                   kRightShaped, kLeftShaped,   kBlackKey,     kMiddleShaped,
                                                   kBlackKey,    kMiddleShaped, kBlackKey,     kRightShaped};
// Ascending order matters: PlaceKeyboard lays these keys out from left to right as it meets them.
constexpr int kWhiteKeys[7] = {0, 2, 4, 5, 7, 9, 11};
// Each entry has a white key directly before it (0, 2, 5, 7, 9), which PlaceKeyboard uses as the
// black key's anchor.
constexpr int kBlackKeys[5] = {1, 3, 6, 8, 10};
// A black key sits this far right of the left edge of the white key before it.
constexpr int kBlackKeyInset = 16;
}  // namespace

// Null stands both for a row or key outside the table and for a slot without a button, so callers
// can pass a voice record's fields unchecked and test the result once.
ImageButton* Sound::Key(int row, int key) const {
    if (row < 0 || row >= kRows || key < 0 || key >= kKeys) return nullptr;
    return keyboardRows[row].keys[key];
}

// Each row is one octave above the row before it: a base octave of 3 gives 3, 4 and 5. The octave
// is set even where a row has no buttons, since PressKey and the readout take the pitch from it.
void Sound::SetUpKeyboard() {
    for (int r = 0; r < kRows; ++r) {
        keyboardRows[r].octave = settings.baseOctave + r;
        for (int k = 0; k < kKeys; ++k)
            if (ImageButton* b = keyboardRows[r].keys[k]) {
                const KeyPicture& p = kKeyPictures[k];
                b->Create(p.down, p.up, p.hover, 0, p.transparent, ImageButton::kToggleOnPress, surface.window);
            }
    }
}

// Lays the rows side by side from the given corner. The enclosing rectangle starts empty at that
// corner and grows with the white keys; its left edge later limits the room for the note readout.
void Sound::PlaceKeyboard(int x, int y) {
    keyboardRect = {x, y, x, y};
    for (int r = 0; r < kRows; ++r) {
        for (int k : kWhiteKeys)
            if (ImageButton* b = keyboardRows[r].keys[k]) {
                b->SetPosition(x, y);
                // The next white key starts where this one ends. x is not reset between rows, so
                // the next octave carries on to the right.
                x = b->Area().right;
                keyboardRect.right = std::max(keyboardRect.right, b->Area().right);
                keyboardRect.bottom = std::max(keyboardRect.bottom, b->Area().bottom);
            }
        // Runs after the row's white keys because it reads their final position: a white key at
        // 100 puts its black key at 116. Without that white key the black one is not moved.
        for (int k : kBlackKeys)
            if (ImageButton* b = keyboardRows[r].keys[k])
                if (ImageButton* before = keyboardRows[r].keys[k - 1])
                    b->SetPosition(before->Area().left + kBlackKeyInset, y);
    }
}

// Within a row the white keys must come first, as the black keys overlap them and have to be
// painted on top.
void Sound::DrawKeyboard() {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc) return;
    for (const KeyboardRow& row : keyboardRows) {
        for (int k : kWhiteKeys)
            if (row.keys[k]) row.keys[k]->Draw(*dc);
        for (int k : kBlackKeys)
            if (row.keys[k]) row.keys[k]->Draw(*dc);
    }
}

void Sound::DrawNoteReadout() {
    platform::gui::DeviceContext* dc = surface.CurrentDC();
    if (!dc || currentVoiceSlot < 0 || currentVoiceSlot >= 4) return;
    // The slot is an index into the key records, not a generator voice number; an emptied or
    // out-of-range record draws nothing.
    const SoundSettings::KeyVoice& record = settings.keyVoices[currentVoiceSlot];
    if (record.row < 0 || record.row >= kRows || record.key < 0 || record.key >= kKeys) return;
    WString name;
    double hz = 0;
    const double octave = keyboardRows[record.row].octave;
    if (!generator.GetNote(record.key, octave, name, hz)) return;
    WString octaveText;
    octaveText.Format(u"%d", static_cast<int>(octave));
    name += octaveText;
    WString frequencyText;
    frequencyText.SetDouble(hz, 1, false);
    surface.ApplyAppearance(15);
    const WString& unit = frequencyAxis.unitText;
    // Only where the words fit left of the first key.
    if (surface.GetTextWidth(std::u16string_view(unit.c_str(), unit.GetLength())) >=
        keyboardRect.left - voicePanelRect.left)
        return;
    dc->SetBkMode(platform::gui::TRANSPARENT);
    dc->SetTextColor(0);
    const int x = voicePanelRect.left + 5;
    DrawTextAt(*dc, x, voicePanelRect.top + 20, name);
    DrawTextAt(*dc, x, voicePanelRect.top + 40, frequencyText);
    DrawTextAt(*dc, x, voicePanelRect.top + 55, unit);
}

// Hands each existing key to visit and then hit-tests it. row and key are written only on a hit,
// so callers set them beforehand. In each row the black keys go first, because a hit there decides
// which point the white keys are given.
template <class Visit>
bool Sound::VisitKeys(int x, int y, Visit visit, int* row, int* key) {
    bool found = false;
    for (int r = 0; r < kRows; ++r) {
        bool black = false;
        for (int k : kBlackKeys)
            if (ImageButton* b = keyboardRows[r].keys[k]) {
                visit(b, r, k, x, y);
                if (b->HitTest(x, y)) black = found = true, *row = r, *key = k;
            }
        // A black key lies over the white keys beside it: they are not under the point.
        const int wx = black ? -1 : x, wy = black ? -1 : y;
        // A covered white key still gets its visit, with -1, -1 in place of the point, so it takes
        // part in the event without counting as hit.
        for (int k : kWhiteKeys)
            if (ImageButton* b = keyboardRows[r].keys[k]) {
                visit(b, r, k, wx, wy);
                if (b->HitTest(wx, wy)) found = true, *row = r, *key = k;
            }
    }
    return found;
}

// Returns the index of the record, which may differ from the voice playing the key; that number is
// in the record's voice field. Records beyond the voice count are not searched.
int Sound::FindVoiceOfKey(int row, int key) const {
    for (int i = 0; i < settings.voiceCount && i < 4; ++i)
        if (settings.keyVoices[i].row == row && settings.keyVoices[i].key == key) return i;
    return kNoKey;
}

// Lets the mouse glide over the keys with the button held. The comparison with the last key
// matters after a held key was stopped by a second press: it has no record any more, and the next
// small move inside it would start it again.
void Sound::KeyboardMouseMove(int keyFlags, int x, int y) {
    int row = 0, key = 0;
    const bool under = VisitKeys(
        x, y, [&](ImageButton* b, int, int, int px, int py) { b->MouseMove(keyFlags, px, py); }, &row, &key);
    if (!under || !(keyFlags & 1) || (row == settings.lastRow && key == settings.lastKey)) return;
    // A key that already sounds is merely noted as the last one, since PressKey would stop it when
    // keys are held.
    if (FindVoiceOfKey(row, key) == kNoKey) {
        PressKey(row, key);
        // The button saw a move and no press, and PressKey does not lower the new key's button, so
        // it is lowered here.
        if (ImageButton* b = Key(row, key)) b->SetDown(true);
    } else {
        settings.lastRow = row, settings.lastKey = key;
    }
}

// A key whose button reports a change on a press is played. In the other cases the oldest key is
// released unless keys are held, so letting the mouse button go ends the note; with held keys the
// release leaves it sounding.
void Sound::KeyboardMouseButton(int button, int down, int keyFlags, int x, int y) {
    int row = 0, key = 0, changedRow = -1, changedKey = -1;
    VisitKeys(
        x, y,
        [&](ImageButton* b, int r, int k, int px, int py) {
            if (b->MouseButton(button, down, keyFlags, px, py)) changedRow = r, changedKey = k;
        },
        &row, &key);
    if (changedRow >= 0 && down == 1)
        PressKey(changedRow, changedKey);
    else if (!settings.holdKeys)
        ReleaseOldestKey();
    Invalidate(voicePanelRect);
    Invalidate(plotRect);
}

// Takes one of three ways: without holding, the new key replaces the one in record 0; a held key
// pressed again stops; another held key gets a free voice or the oldest key's. The records stay
// packed from the front, oldest first, and ReleaseOldestKey depends on that.
void Sound::PressKey(int row, int key) {
    if (row < 0 || row >= kRows || key < 0 || key >= kKeys) return;
    SoundSettings::KeyVoice* records = settings.keyVoices;
    // Keeps the index used - 1 inside the four records whatever the setting holds: 0 counts as 1,
    // 9 as 4.
    const int used = std::clamp(settings.voiceCount, 1, 4);
    int voice = 0;
    if (!settings.holdKeys) {
        // The earlier key's button is lifted unless the same key was pressed again, as that would
        // lift the button just pressed.
        if (ImageButton* b = Key(records[0].row, records[0].key);
            b && !(records[0].row == row && records[0].key == key))
            b->SetDown(false);
        records[0] = {row, key, 0};
        currentVoiceSlot = 0;
    } else if (const int sounding = FindVoiceOfKey(row, key); sounding != kNoKey) {
        // Pressed again: the key stops and the keys after it move up.
        generator.SetVoiceOn(records[sounding].voice, false);
        // With four records A, B, C, D, stopping B leaves A, C, D and an empty last one.
        for (int i = sounding; i + 1 < used; ++i) records[i] = records[i + 1];
        records[used - 1] = {kNoKey, kNoKey, 0};
        settings.lastRow = row, settings.lastKey = key;
        // The readout moves to the newest key still sounding.
        for (int i = used - 1; i >= 0; --i)
            if (records[i].key != kNoKey) {
                currentVoiceSlot = i;
                break;
            }
        Invalidate(voicePanelRect);
        Invalidate(plotRect);
        return;
    } else {
        // Voice and record are searched separately because they drift apart: with A on voice 0 and
        // B on voice 1, stopping A moves B to record 0 while it stays on voice 1. The next key
        // then gets voice 0 and record 1.
        int freeVoice = -1, freeRecord = -1;
        for (int v = 0; v < used && freeVoice < 0; ++v)
            if (!generator.IsVoiceOn(v)) freeVoice = v;
        for (int i = 0; i < used && freeRecord < 0; ++i)
            if (records[i].key == kNoKey) freeRecord = i;
        if (freeVoice >= 0 && freeRecord >= 0) {
            voice = freeVoice;
            currentVoiceSlot = freeRecord;
        } else {
            // Every voice sounds: the oldest key gives its voice to the new one.
            voice = records[0].voice;
            // The voice is read before this call, which shifts the records; with all records in
            // use, the last one is then free for the new key.
            ReleaseOldestKey();
            currentVoiceSlot = used - 1;
        }
        records[currentVoiceSlot] = {row, key, voice};
    }
    // PlayNote is given only the key and the voice, so the octave has to be set before it.
    generator.SetOctave(keyboardRows[row].octave);
    generator.PlayNote(key, voice);
    settings.lastRow = row, settings.lastKey = key;
    Invalidate(voicePanelRect);
    Invalidate(plotRect);
}

// The button and the voice are dealt with before the shift, which overwrites record 0. With one
// record in use the loop does nothing and the line after it empties the record. currentVoiceSlot
// is left to the caller.
void Sound::ReleaseOldestKey() {
    SoundSettings::KeyVoice* records = settings.keyVoices;
    const int used = std::clamp(settings.voiceCount, 1, 4);
    if (records[0].key != kNoKey) {
        if (ImageButton* b = Key(records[0].row, records[0].key)) b->SetDown(false);
        settings.lastRow = records[0].row, settings.lastKey = records[0].key;
        generator.SetVoiceOn(records[0].voice, false);
        for (int i = 0; i + 1 < used; ++i) records[i] = records[i + 1];
        records[used - 1] = {kNoKey, kNoKey, 0};
    }
    Invalidate(voicePanelRect);
    Invalidate(plotRect);
}

void Sound::ReleaseAllKeys() {
    settings.lastRow = settings.lastKey = kNoKey;
    for (KeyboardRow& row : keyboardRows)
        for (ImageButton* b : row.keys)
            if (b) b->SetDown(false);
    // Every voice, also those beyond the count shown.
    const int count = generator.GetVoiceCount();
    // The count is raised just for the loop and then put back, so the caller's voice count
    // survives.
    generator.SetVoiceCount(ToneGenerator::kVoices);
    for (int v = 0; v < ToneGenerator::kVoices; ++v) generator.SetVoiceOn(v, false);
    generator.SetVoiceCount(count);
    for (SoundSettings::KeyVoice& record : settings.keyVoices) record = {kNoKey, kNoKey, 0};
    currentVoiceSlot = 0;
}

// Only lowers buttons: it starts no voice, and keys without a record keep the state they have.
void Sound::ShowSoundingKeys() {
    for (int i = 0; i < settings.voiceCount && i < 4; ++i)
        if (ImageButton* b = Key(settings.keyVoices[i].row, settings.keyVoices[i].key)) b->SetDown(true);
}
