// The plug-and-play source in the experiment file (its sensors with their datasheets and
// calibrations, timers, instruments and key counter), the full-screen data file's sensors, and what
// the manager keeps of an Ostro datalogger across a firmware upgrade: its settings file, and the
// sensor files it is given back.
#include <cmath>
#include <memory>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/link/PlindoDriver.h"
#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"

#include <cmath>
#include "acquisition/sources/PlindoSensor.h"
#include "base/DiskFile.h"
#include "base/FileSearch.h"
#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/files/ExperimentFile.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// Upper bound of the sensor loop in Load for a full-screen data file; the loop ends sooner at the
// first occurrence that can't be read.
constexpr int kMaxSnapDeckSensors = 9;

// Tags of the manager record and of a sensor record.
constexpr uint16_t kManagerTagSensor = 1, kManagerTagNextKey = 2, kManagerTagTimer = 3, kManagerTagBalance = 4,
                   kManagerTagSpectro = 5;
// Tags are local to the record that holds them. The numbers from 1000 up sit inside one sensor
// record, and 2001 and 2002 sit one level deeper, inside a 2000 calibration record. Changing a
// number makes fields in existing experiment files unreadable.
constexpr uint16_t kManagerTagSensorId = 1000, kManagerTagPeriod = 1001, kManagerTagKey = 1002,
                   kManagerTagSheetLength = 1004, kManagerTagSheet = 1005, kManagerTagZeroAtStart = 1006,
                   kManagerTagCalibration = 2000, kManagerTagCalibrationId = 2001,
                   kManagerTagCalibrationConstant = 2002;
// These tags apply to the full-screen data file, where 1000 is a nested record and not the sensor
// id field it is in a sensor record. Load picks the layout by signature before it uses either set.
constexpr uint16_t kManagerTagSnapDeckSensor = 1000, kManagerTagSnapDeckSensorId = 1001;

// The datalogger's files.
constexpr const char16_t* kOstroSettings = u"\\settings\\OstroSettings";
constexpr const char16_t* kOstroSheets = u"\\\\__flash\\datasheets";
constexpr uint32_t kSettingsReadLimit = 3500;
// Kept at or above kSettingsReadLimit, so whatever SaveDataloggerSettings stored fits in one read
// and one write when it goes back.
constexpr uint32_t kSettingsWriteLimit = 4096;
// Bounds the directory walk, so a driver that keeps returning entries cannot hold the loop
// forever.
constexpr int kMaxDeviceEntries = 1000;
constexpr uint32_t kCopyPiece = 1024;
constexpr uint32_t kCreateParameter = 100;

// The definitions that get a calibration record.
bool HasCalibrationRecord(const PlindoSensor* sensor, const MeasurementDefinition* d) {
    // The rotary sensor is decided by definition id alone, whatever the conversion. SaveSensor
    // writes only two constants for it.
    if (sensor->GetSensorId() == kRotarySensor) return d->id == 7;
    return d->conversion == kCalibratedConversion;
}

// The store's own "Sensor<digit>..." files are not copied to the datalogger.
bool IsStoreSheetName(const WString& name) {
    static constexpr char16_t kPrefix[] = u"sensor";
    // At least seven characters are needed, because the character after the six-letter prefix is
    // read below.
    if (name.GetLength() <= 6) return false;
    for (int i = 0; i < 6; ++i) {
        char16_t c = name[i];
        // Folds ASCII letters only, which is enough to compare with an all-lowercase ASCII prefix.
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != kPrefix[i]) return false;
    }
    // "Sensor12.sds" matches because name[6] is '1'; "SensorX.sds" does not and is copied.
    return name[6] >= u'0' && name[6] <= u'9';
}

// Cuts at the last separator of either kind: in "C:\data\abc.sds" it is at index 7, so the name
// starts at 8. A path without a separator comes back whole.
WString FileNameOf(const WString& path) {
    const std::u16string_view v = path.View();
    const size_t slash = v.find_last_of(u"/\\");
    return WString(slash == std::u16string_view::npos ? v : v.substr(slash + 1));
}

}  // namespace

// ---- The experiment file -------------------------------------------------------------------------

int PlindoManager::Save(TaggedFile* record) {
    if (!record) return -1;
    std::vector<PlindoSensor*> sensors;
    // The pointers are gathered first, so the walk through NextSensor is finished before any
    // saving starts.
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) sensors.push_back(s);
    for (PlindoSensor* s : sensors) {
        const int id = s->GetSensorId();
        if (id == PlindoSensor::kAnalogAdapter || id == PlindoSensor::kDropTimer || id == PlindoSensor::kDigitalAdapter)
            continue;
        // The first item that fails ends the save with -1. The record then holds only the items
        // written so far, without the next key, and keepUnplugged is unchanged.
        if (SaveSensor(s, *record) != 0) return -1;
    }
    for (auto& t : Timers())
        if (SaveTimer(t.get(), *record) != 0) return -1;
    for (auto& b : Balances())
        if (SaveBalance(b.get(), *record) != 0) return -1;
    for (auto& s : Spectrophotometers())
        if (SaveSpectrophotometer(s.get(), *record) != 0) return -1;
    record->WriteLong(kManagerTagNextKey, nextKey);
    keepUnplugged = 1;
    return 0;
}

// Builds a separate record and adds it to the parent as the last step, so a failed Create leaves
// the parent untouched.
int PlindoManager::SaveSensor(PlindoSensor* sensor, TaggedFile& parent) {
    TaggedFile record;
    if (record.Create(0, true) != 0) return -1;
    record.WriteLong(kManagerTagSensorId, sensor->GetSensorId());
    record.WriteDouble(kManagerTagPeriod, sensor->GetSamplePeriod());
    record.WriteLong(kManagerTagKey, sensor->GetId());
    // The datasheet travels with the sensor so that LoadSensor can rebuild it where the local
    // store lacks that sheet. When there is no sheet or it does not serialize, both fields are
    // left out, and loading then depends on a local sheet.
    if (std::unique_ptr<SensorDataSheet> sheet = ReadDataSheet(sensor->GetSensorId())) {
        uint8_t buffer[kMaxDataSheetSize];
        size_t produced = 0;
        if (sheet->Serialize(buffer, sizeof buffer, &produced)) {
            record.WriteLong(kManagerTagSheetLength, int32_t(produced));
            record.WriteBlock(kManagerTagSheet, uint32_t(produced), buffer);
        }
    }
    // Written only for sensors that can continue, so LoadSensor treats the field as optional.
    if (sensor->IsContinueCapable()) record.WriteBool(kManagerTagZeroAtStart, sensor->GetZeroAtStart());
    for (MeasurementDefinition* d = sensor->FirstDefinition(); d; d = d->next) {
        if (!HasCalibrationRecord(sensor, d)) continue;
        TaggedFile calibration;
        if (calibration.Create(0, true) != 0) continue;
        calibration.WriteUShort(kManagerTagCalibrationId, d->id);
        const int constants = sensor->GetSensorId() == kRotarySensor ? 2 : 4;
        // Each constant repeats the same tag, so its position is its only index: occurrence 1 is
        // constants[0], occurrence 2 is constants[1]. Writing them in another order would swap the
        // values on load.
        for (int i = 0; i < constants; ++i)
            calibration.WriteDouble(kManagerTagCalibrationConstant, d->constants[size_t(i)]);
        record.WriteRecord(kManagerTagCalibration, calibration);
    }
    parent.WriteRecord(kManagerTagSensor, record);
    return 0;
}

void PlindoManager::ReportSkippedRecords(int skipped) {
    // Stored before the early return, so a load that skipped nothing also records its zero.
    lastLoadSkipped_ = skipped;
    if (skipped <= 0) return;
    WString text;
    text.FormatId(veltrix_texts::kTextPlindoItemsNotLoaded, skipped);
    MessageOptions options{};
    CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextOk).c_str());
    ShowMessage(text.c_str(), 1, &options, nullptr);
}

int PlindoManager::Load(TaggedFile* record) {
    if (!record) return -1;
    lastLoadSkipped_ = 0;
    // Tag 1 holds text in a full-screen data file but a nested sensor record in an experiment
    // file. The text read therefore tells the two apart, and its failure is the normal case for an
    // experiment.
    char16_t signature[64] = {};
    // A full-screen data file names its sensors.
    if (record->ReadText(1, signature, 64) == 0 && ExperimentFile::IsHandOffSignature(signature)) {
        // Occurrences count from 1. The first missing or unreadable one ends the list without
        // making the load fail, and each id found goes through SensorPlugged instead of
        // LoadSensor.
        for (int j = 1; j <= kMaxSnapDeckSensors; ++j) {
            TaggedFile* child = nullptr;
            if (record->ReadRecord(kManagerTagSnapDeckSensor, &child, j) != 0 || !child) break;
            std::unique_ptr<TaggedFile> owned(child);
            int32_t sensorId = 0;
            if (child->ReadLong(kManagerTagSnapDeckSensorId, &sensorId) != 0) break;
            SensorPlugged(sensorId);
        }
    } else {
        // The failed text read of a nested field leaves a sticky type error behind.
        record->SetError(0);
        // Pairs each tag with its limit and loader, so all four kinds share one loop. Sensors come
        // first, as in Save.
        struct List {
            uint16_t tag;
            int limit;
            int (PlindoManager::*load)(TaggedFile&);
        };
        const List lists[] = {{kManagerTagSensor, kMaxLoadedSensors, &PlindoManager::LoadSensor},
                              {kManagerTagTimer, kMaxLoadedOthers, &PlindoManager::LoadTimer},
                              {kManagerTagBalance, kMaxLoadedOthers, &PlindoManager::LoadBalance},
                              {kManagerTagSpectro, kMaxLoadedOthers, &PlindoManager::LoadSpectrophotometer}};
        int skipped = 0;
        for (const List& list : lists) {
            int occurrence = 1;
            for (; occurrence <= list.limit; ++occurrence) {
                TaggedFile* child = nullptr;
                if (record->ReadRecord(list.tag, &child, occurrence) != 0 || !child) break;
                std::unique_ptr<TaggedFile> owned(child);
                // One bad item fails the whole load. Items loaded before it are not taken back
                // here, and the next key and keepUnplugged keep their earlier values.
                if ((this->*list.load)(*child) != 0) return -1;
                refreshRequest_ = true;
            }
            // The list normally ends on a failed read, whose error would otherwise carry over into
            // the next list.
            record->SetError(0);
            // The limits stay; what lies beyond them is counted and reported, not dropped silently.
            if (occurrence > list.limit) {
                // Occurrence passes the limit only when every allowed item was loaded; a break
                // leaves it at or below. With a limit of 10 and 13 records, occurrences 11, 12 and
                // 13 are found and three are added to the skipped count.
                TaggedFieldEntry entry;
                for (int extra = list.limit + 1; record->FindField(list.tag, extra, &entry) == 0; ++extra) ++skipped;
                record->SetError(0);
            }
        }
        int32_t key = 0;
        // Optional: a record without this field leaves nextKey as it is.
        if (record->ReadLong(kManagerTagNextKey, &key) == 0)
            nextKey = key;
        else
            record->SetError(0);
        ReportSkippedRecords(skipped);
    }
    keepUnplugged = 1;
    noSensorNoticePending = 0;
    return 0;
}

int PlindoManager::LoadSensor(TaggedFile& record) {
    int32_t key = 0, sensorId = 0;
    double period = 0.0;
    // These three fields are required. Errors are sticky, so one check after the last read covers
    // all of them.
    record.ReadLong(kManagerTagKey, &key);
    record.ReadLong(kManagerTagSensorId, &sensorId);
    record.ReadDouble(kManagerTagPeriod, &period);
    if (record.GetError() != 0) return -1;
    // Held by a unique_ptr until StoreSensor takes it, so each early return below frees the
    // half-built sensor.
    auto sensor = std::make_unique<PlindoSensor>(this, -1, key);
    // A saved period is outside input: one that is not a positive number keeps the sensor's own.
    if (std::isfinite(period) && period > 0.0) sensor->SetSamplePeriod(period);

    // A sheet in the local store wins over the one in the file; the embedded copy is read only
    // when the store has none for this id.
    std::unique_ptr<SensorDataSheet> sheet = ReadDataSheet(sensorId);
    if (!sheet) {
        int32_t length = 0;
        record.ReadLong(kManagerTagSheetLength, &length);
        if (record.GetError() != 0) return -1;
        // A sheet never exceeds the buffer: a longer claim is refused, not read past the end.
        if (length < 0 || length > int32_t(kMaxDataSheetSize)) return -1;
        // Allocated at full size even when the length is 0, so the pointer handed to ReadBlock and
        // Parse is valid. Parse then decides whether the bytes make a sheet.
        std::vector<uint8_t> buffer(kMaxDataSheetSize);
        record.ReadBlock(kManagerTagSheet, buffer.data(), uint32_t(length));
        if (record.GetError() != 0) return -1;
        sheet = std::make_unique<SensorDataSheet>();
        if (!sheet->Parse(buffer.data(), size_t(length))) return -1;
        // The embedded sheet is added to the local store and the folder is scanned again. This
        // happens only after Parse accepted it, so a damaged sheet is not stored.
        WriteDataSheet(nullptr, sheet.get());
        WString folder;
        if (GetDataSheetFolder(folder)) ScanDataSheets(folder);
    }
    const unsigned programPrimary = GetPrimaryLanguageId() & 0x3FFu;
    const unsigned programSub = GetSubLanguageId();
    // A Windows language id keeps the primary language in its low 10 bits and the sublanguage
    // above them: 0x0409 gives primary 9 and sublanguage 1.
    const unsigned sheetPrimary = sheet->textLanguage & 0x3FFu;
    const unsigned sheetSub = unsigned(sheet->textLanguage) >> 10;
    if (programPrimary == kEnglish) {
        // A sheet with language 0 carries no language mark and keeps its texts, as does an English
        // one.
        if (sheet->textLanguage != 0 && sheetPrimary != kEnglish) sheet->ResetLocalizedTexts();
    } else if (programPrimary != sheetPrimary && programSub != sheetSub) {
        LoadDataSheetTexts(*sheet);
    }
    sensor->LoadFromDataSheet(*sheet);
    bool zero = false;
    // A missing flag is no failure: the sensor keeps its own setting, and the error is cleared so
    // that the calibration reads below can work.
    if (record.ReadBool(kManagerTagZeroAtStart, &zero) == 0)
        sensor->SetZeroAtStart(zero);
    else
        record.SetError(0);
    sheet.reset();
    // Ownership passes to StoreSensor here; the raw pointer stays in use below for the icon,
    // calibration and displays.
    PlindoSensor* s = sensor.release();
    StoreSensor(s);
    s->LookupIcon(Folder());
    // Calibration comes after LoadFromDataSheet because the definitions it looks up come from the
    // sheet, and the saved constants must replace the sheet's values. A record with no readable id
    // or no matching definition is passed over.
    for (int k = 1;; ++k) {
        TaggedFile* child = nullptr;
        if (record.ReadRecord(kManagerTagCalibration, &child, k) != 0 || !child) break;
        std::unique_ptr<TaggedFile> owned(child);
        uint16_t id = 0;
        if (child->ReadUShort(kManagerTagCalibrationId, &id) != 0) continue;
        MeasurementDefinition* d = s->FindMeasurement(id);
        if (!d) continue;
        // Stops at the first absent constant. A rotary sensor has two saved, so the third read
        // fails and constants[2] and constants[3] keep their datasheet values.
        for (int i = 1; i <= 4; ++i) {
            double c = 0.0;
            if (child->ReadDouble(kManagerTagCalibrationConstant, &c, i) != 0) break;
            d->constants[size_t(i - 1)] = c;
        }
    }
    // The calibration loop can end only on a failed read, so the error it leaves is cleared.
    record.SetError(0);
    // Both notifications are sent after the constants are in place, so listeners find the
    // calibrated sensor; the second follows the display assignment.
    Notify(2, s, 0);
    s->AssignDisplays();
    Notify(3, s, 0);
    return 0;
}

// ---- The Ostro's settings and sensor files -------------------------------------------------------

void PlindoManager::SaveDataloggerSettings(PlindoInterface* device) {
    PlindoDriver& driver = device->Driver();
    const uint16_t handle = driver.FileOpen(kOstroSettings, 0, 0, false);
    // Handle 0 means the open failed. Any settings saved earlier then stay in savedSettings.
    if (handle == 0) return;
    auto file = std::make_unique<DiskFile>();
    bool kept = false;
    if (file->Open(WString(), true, true, TextEncoding(0)) == 0) {
        std::vector<uint8_t> bytes(kSettingsReadLimit);
        uint32_t count = 0;
        // The count is checked against the buffer size before it is used as a write length.
        // savedSettings is replaced only once the local copy has been written, so a failed read or
        // write leaves the earlier copy in place.
        if (driver.FileRead(handle, bytes.data(), kSettingsReadLimit, &count) && count <= kSettingsReadLimit &&
            file->Write(bytes.data(), count) == 0) {
            savedSettings = std::move(file);
            kept = true;
        }
    }
    // Reached whether or not the copy worked, so the device handle is released on each path after
    // a successful open.
    driver.FileClose(handle);
    (void)kept;
}

void PlindoInterface::CopySensorFilesToDevice(DiskFile* settings) {
    const WString lang = WString(kOstroSheets) + u"\\datasheet.lang";
    // The presence of this file marks an Ostro that already has its sensor files. Nothing is then
    // deleted, copied or written, the settings included.
    if (uint16_t h = driver.FileOpen(lang.c_str(), 0, 0, false); h != 0) {
        driver.FileClose(h);
        return;
    }
    // The local files: the store's sheets, the user language's sensor texts, the classic databases.
    std::vector<WString> local;
    WString folder;
    GetDatasheetsFolder(folder);
    FileSearch search;
    if (!folder.IsEmpty()) search.FindFiles(folder, u"*.sds", false, local);
    WString langFile;
    if (LanguageResources::Instance().FindLanguageFile(langFile, u"datasheet", u"lang", true))
        local.push_back(langFile);
    WString languages;
    // The search needs both a successful registry read, which returns 0, and a path that is not
    // empty.
    if (RegistryReadString(u"Software\\Zarvo Scientific\\Veltrix\\Languages", languages, kWholePathRoom, u"Path",
                           HKEY_LOCAL_MACHINE) == 0 &&
        !languages.IsEmpty())
        search.FindFiles(languages, u"*.qkr", true, local);

    // The datalogger's folder is emptied.
    if (uint16_t dir = driver.FileOpen(kOstroSheets, 0, 0, false); dir != 0) {
        // Names are collected first and deleted after the directory handle is closed, so the
        // folder does not change while it is being listed.
        std::vector<WString> names;
        while (int(names.size()) < kMaxDeviceEntries) {
            const uint16_t entry = driver.NextDirectoryEntry(dir);
            if (entry == 0) break;
            uint8_t raw[kPlindoFileRecordSize] = {};
            if (!driver.FindFile(entry, raw)) break;
            const PlindoFileRecord r = PlindoFileRecord::Decode(raw, sizeof raw);
            // The view is built from the decoded length and does not rely on a terminator in the
            // record's name field.
            names.emplace_back(std::u16string_view(r.name, size_t(r.NameLength())));
        }
        driver.FileClose(dir);
        for (const WString& name : names) {
            const WString path = WString(kOstroSheets) + u"\\" + name;
            // A file that can't be deleted is reported and the rest are still tried.
            if (!driver.FileDelete(path.c_str()))
                ShowStatus(WString(u"Unable to delete existing sensor file on Ostro: ") + name);
        }
    }

    std::vector<WString> copied;
    // Sizes are added up before copying so that the progress display has its end value. A negative
    // seek result counts as 0 and can't wrap the unsigned sum.
    uint64_t total = 0;
    for (const WString& path : local) {
        if (IsStoreSheetName(FileNameOf(path))) continue;
        copied.push_back(path);
        DiskFile f;
        if (f.Open(path, false, false, TextEncoding(0)) == 0)
            total += uint64_t(std::max<int64_t>(0, f.Seek(0, DiskFile::End)));
    }
    if (manager)
        manager->BeginProgress(LoadResString(veltrix_texts::kTextCopyingSensorFiles).c_str(), 0,
                               int32_t(std::min<uint64_t>(total, 0x7FFFFFFF)), nullptr);
    uint64_t done = 0;
    for (const WString& path : copied) {
        // Only the file name is kept, so files from different local folders all land side by side
        // in the one device folder.
        const WString target = WString(kOstroSheets) + u"\\" + FileNameOf(path);
        const uint16_t h = driver.FileOpen(target.c_str(), kCreateParameter, kCreateParameter, true);
        if (h == 0) {
            ShowStatus(WString(u"Unable to create sensor file on Ostro: ") + target);
            // A failed create or write ends the copying of all remaining files, but the settings
            // below are still restored and the progress display is still closed.
            break;
        }
        bool failed = false;
        DiskFile f;
        if (f.Open(path, false, false, TextEncoding(0)) == 0) {
            f.Seek(0, DiskFile::Begin);
            uint8_t piece[kCopyPiece];
            for (;;) {
                uint32_t n = 0;
                f.Read(piece, kCopyPiece, &n);
                if (n == 0) break;
                if (!driver.FileWrite(h, piece, n)) {
                    ShowStatus(WString(u"Error writing to sensor file on Ostro: ") + target);
                    failed = true;
                    break;
                }
                done += n;
                if (manager) manager->StepProgress(int32_t(std::min<uint64_t>(done, 0x7FFFFFFF)), 0);
                // A short piece is the last one: 2500 bytes go as 1024, 1024 and 452. A file of
                // exactly 2048 bytes needs a third read, which returns 0 and ends the loop above.
                if (n < kCopyPiece) break;
            }
        }
        driver.FileClose(h);
        if (failed) break;
    }
    if (settings) {
        // A file that has just been written stands at its end, so it is rewound before reading.
        settings->Seek(0, DiskFile::Begin);
        std::vector<uint8_t> bytes(kSettingsWriteLimit);
        uint32_t n = 0;
        settings->Read(bytes.data(), kSettingsWriteLimit, &n);
        // With nothing to restore, the device's settings file is not opened for creation at all.
        if (n > 0) {
            bool written = false;
            if (uint16_t h = driver.FileOpen(kOstroSettings, kCreateParameter, kCreateParameter, true); h != 0) {
                written = driver.FileWrite(h, bytes.data(), n);
                // FileClose stands first in the condition so that it runs even after a failed
                // write. The settings count as written only when both succeed.
                written = driver.FileClose(h) && written;
            }
            // The user learns that the datalogger lost its settings (a status would stay hidden).
            if (!written && manager) {
                MessageOptions options{};
                CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextOk).c_str());
                manager->ShowMessage(LoadResString(veltrix_texts::kTextOstroSettingsNotRestored).c_str(), 1, &options,
                                     nullptr);
            }
        }
    }
    if (manager) manager->EndProgress();
}
