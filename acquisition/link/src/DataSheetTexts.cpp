// "datasheet.lang": localized names, units and extra texts of sensors and measurements, in blocks per
// language and per sensor.
#include <filesystem>
#include <vector>

#include "acquisition/link/ByteCursor.h"
#include "acquisition/link/SensorDataSheet.h"
#include "base/LanguageResources.h"
#include "platform/file.h"

namespace {

// Compared with the low ten bits of a language word, the primary language; the bits above them
// hold the sublanguage.
constexpr unsigned kEnglish = 9;
constexpr int kMaxLanguageName = 64;  // 63 characters and the NUL
constexpr int kMaxSensorName = 64;

// Fails only when the file cannot be opened or its size cannot be told. A read that stops early
// still returns true with the bytes that came, so the parser behind it must cope with a record cut
// off in the middle.
bool ReadWholeFile(const WString& path, std::vector<uint8_t>& out) {
    std::filesystem::path native(reinterpret_cast<const char8_t*>(path.ToUtf8().c_str()));
    // A datasheet folder may be one others can write: a link or a file another user put there is not read.
    platform::Result opened;
    platform::File file =
        platform::OpenRefusingPlantedLink(native, platform::ShareRead, &opened, platform::FileAccess::Read,
                                          platform::FileDisposition::OpenExisting, platform::Trust::Own);
    if (!file.IsOpen()) return false;
    int64_t size = file.Size();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    size_t got = 0;
    // One read may deliver less than asked for, so the loop goes on from where the last one
    // stopped until the size is reached or nothing more comes.
    while (got < out.size()) {
        int64_t n = file.Read(out.data() + got, out.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace

namespace {

constexpr unsigned kArabic = 1;

// Arabic texts may carry a bracketed remark the datalogger's screen has no room for.
void CutAtBracket(WString& text) {
    const char16_t* t = text.c_str();
    for (int i = 0; t[i]; ++i)
        if (t[i] == u'[') {
            // t points into the text replaced here, so the function must return at once and not go
            // on with the loop.
            text = text.Left(i);
            return;
        }
}

}  // namespace

// Walks the records once, front to back. Type 0 opens a language block, type 1 a sensor within it,
// and types 2 to 5 take effect only while both the block and the sensor match, so the record order
// matters. Returns true only if a measurement's name was replaced; a new sensor name, unit or
// extra text does not count.
bool ApplyDataSheetTexts(SensorDataSheet& sheet, const uint8_t* bytes, size_t length, unsigned programPrimary,
                         unsigned programSub, bool cutArabicRemarks) {
    ByteCursor c(bytes, length);
    bool nameReplaced = false;
    bool cutTexts = false;  // the section's types 1..3 end before their first '['
    bool blockApplies = false;
    bool sensorMatches = false;
    while (c.Remaining() > 0 && !c.Overflowed()) {
        uint16_t type = c.GetU16();
        if (c.Overflowed()) break;
        if (type == 0 && c.Remaining() == 0) break;  // a closing record
        switch (type) {
            case 0: {
                uint16_t word = c.GetU16();
                char languageName[kMaxLanguageName];
                c.GetText8(languageName, kMaxLanguageName);
                // This break leaves only the switch; the loop condition then sees the overflow and
                // ends the walk.
                if (c.Overflowed()) break;
                // 0x0407 gives primary 7 and sublanguage 1.
                unsigned primary = word & 0x3FFu, sub = word >> 10;
                // A program sublanguage of 0 accepts any sublanguage of the block. Primary 0 is
                // never applied, even when the program's own is 0.
                blockApplies = primary != 0 && primary == programPrimary && (programSub == 0 || programSub == sub);
                // The sensor chosen in the previous block must not carry over: each block needs
                // its own type 1 record before its texts count.
                sensorMatches = false;
                cutTexts = cutArabicRemarks && primary == kArabic;
                if (blockApplies) {
                    // Noted as soon as the block matches, even if no text for this sensor follows.
                    // LocalizeDataSheet compares this value to decide whether to load again.
                    sheet.textLanguage = static_cast<uint16_t>(primary);
                    sheet.textSublanguage = static_cast<uint16_t>(sub);
                }
                break;
            }
            case 1: {
                uint16_t id = c.GetU16();
                char16_t sensorName[kMaxSensorName];
                c.GetText16(sensorName, kMaxSensorName);
                if (c.Overflowed()) break;
                sensorMatches = id == sheet.sensorId;
                if (blockApplies && sensorMatches) {
                    sheet.localizedName = sensorName;
                    if (cutTexts) CutAtBracket(sheet.localizedName);
                }
                break;
            }
            case 2:
            case 3:
            case 4: {
                uint16_t id = c.GetU16();
                WString text;
                // The fields are read before the block and sensor are checked, so the cursor
                // stands at the next record even when this one is not wanted.
                c.GetText16Cut(text, kMaxDataSheetText);
                if (c.Overflowed() || !blockApplies || !sensorMatches) break;
                if (DataSheetMeasurement* m = sheet.FindMeasurement(id)) {
                    WString& target = type == 2   ? m->localizedName
                                      : type == 3 ? m->localizedUnits
                                                  : m->localizedExtraText;
                    target = text;
                    if (cutTexts && type != 4) CutAtBracket(target);
                    if (type == 2) nameReplaced = true;
                }
                break;
            }
            case 5: {
                uint16_t id = c.GetU16();
                uint16_t flags = c.GetU16();
                if (c.Overflowed() || !blockApplies || !sensorMatches) break;
                if (DataSheetMeasurement* m = sheet.FindMeasurement(id)) {
                    // Bit 0 goes to flags[4] and bit 1 to flags[5]: a word of 2 clears the first
                    // and sets the second. Higher bits are ignored.
                    m->flags[4] = flags & 1;
                    m->flags[5] = (flags >> 1) & 1;
                }
                break;
            }
            default: break;  // unknown records have no body
        }
    }
    return nameReplaced;
}

namespace {

// A missing or unreadable file leaves the sheet's texts as they were.
void LoadTextsFor(SensorDataSheet& sheet, unsigned programPrimary, unsigned programSub) {
    WString path;
    if (!LanguageResources::Instance().FindLanguageFile(path, WString(u"datasheet"), WString(u"lang"), false)) return;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return;
    ApplyDataSheetTexts(sheet, bytes.data(), bytes.size(), programPrimary, programSub);
}

}  // namespace

void LoadDataSheetTexts(SensorDataSheet& sheet) {
    LoadTextsFor(sheet, GetPrimaryLanguageId() & 0x3FFu, GetSubLanguageId());
}

// English uses the sheet's own texts, so localized ones in another language are dropped. For other
// languages the file is read only if the sheet is not in that language yet: sheet 7 with program 7
// does nothing, sheet 9 with program 7 loads, and sheet 7 with program 9 resets.
void LocalizeDataSheet(SensorDataSheet& sheet, unsigned programPrimary, unsigned programSub) {
    unsigned sheetPrimary = sheet.textLanguage & 0x3FFu;
    if (programPrimary == kEnglish) {
        if (sheetPrimary != 0 && sheetPrimary != kEnglish) sheet.ResetLocalizedTexts();
    } else if (programPrimary != sheetPrimary) {
        LoadTextsFor(sheet, programPrimary, programSub);
    }
}

void LocalizeDataSheet(SensorDataSheet& sheet) {
    LocalizeDataSheet(sheet, GetPrimaryLanguageId() & 0x3FFu, GetSubLanguageId());
}

void PickLocalizedText(const WString& own, const WString& localized, char16_t* out, int capacity) {
    CopyText(out, capacity, localized.IsEmpty() ? own.c_str() : localized.c_str());
}
