// The datasheet store on the flash disk, its index and the classic sensor database read from it.
#include "fw/measurement/datasheet_store.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "acquisition/link/ByteCursor.h"
#include "fw/measurement/sensor_port.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/canvas.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/flash_volume.h"
#include "fw/platform/host.h"
#include "fw/platform/kernel.h"
#include "fw/platform/port_links.h"
#include "fw/platform/startup.h"
#include "fw/platform/volume.h"
#include "platform/context.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "platform/path.h"

namespace fw {

namespace {

// Keeps sensor data sheets as files on the flash disk and settles whether a sensor works from its
// own sheet or the stored one. InstallDataSheetsFromPc fills the folder, RebuildDataSheetIndex
// scans it into the shared SheetStore(), and lookups by sensor id go through that index, so a file
// is not found before a rebuild has taken it in. TransferSensorDataSheet brings both sides
// together: it reads the sensor's sheet, loads the stored one of that id, picks one, configures
// the sensor and updates the side that lags. The classic database is separate, held whole in
// memory with an index of record offsets into it.
constexpr unsigned kEnglishPrimary = 9;
// FileStream counts bytes in 16 bits, so whole files are read and written in pieces of this size.
constexpr uint16_t kPieceBytes = 1024;
constexpr uint32_t kDataSheetFileType = 4;
// What the index reads of a sheet file.
constexpr uint32_t kIconOffset = 26, kIconBytes = 32, kNameOffset = 58, kNameBytes = 64;
// 58 + 64 = 122 bytes, so a single read from the start of a file gives the id, the icon and the
// name.
constexpr uint32_t kIndexedBytes = kNameOffset + kNameBytes;
// Larger files in the store are not the store's (the flash region holds 3 MiB).
constexpr uint32_t kMaxStoreFile = FlashVolume::kRegionBytes;

struct StoreState {
    std::vector<DataSheetIndexEntry> index;
    QXSensorIndex classic;
    std::vector<uint8_t> classicBytes;  // the database the classic index points into
};
const char kSheetStoreKey = 0;
StoreState& SheetStore() { return platform::ContextState<StoreState>(&kSheetStoreKey); }

// The low 10 bits are the primary language and the bits above them the sublanguage: 0x0C07 gives 7
// here and 3 from CurrentSub.
unsigned CurrentPrimary() { return LanguageId() & 0x3FFu; }
unsigned CurrentSub() { return unsigned(LanguageId()) >> 10; }

WString StorePath(const char16_t* name) {
    WString path = DataSheetFolder(true);
    path += name;
    return path;
}

// A whole file of the flash disk (at most kMaxStoreFile bytes), read in pieces; false when it cannot
// be opened or a read fails.
bool ReadStoreFile(const WString& path, std::vector<uint8_t>& out, uint32_t limit = kMaxStoreFile) {
    FileStream s;
    if (!s.Open(path.c_str())) return false;
    const uint32_t size = s.GetSize();
    // Tested before the resize, so an oversized file costs no memory.
    if (size > limit) return false;
    out.resize(size);
    uint32_t got = 0;
    while (got < size) {
        uint16_t count = 0;
        const uint16_t piece = uint16_t(std::min<uint32_t>(kPieceBytes, size - got));
        // A read that succeeds with no bytes counts as a failure, or a file shorter than its
        // stated size would keep the loop running for ever. After a failure out may be sized and
        // only partly filled.
        if (!s.Read(out.data() + got, piece, &count) || count == 0) return false;
        got += count;
    }
    return true;
}

// Creates the file (replacing one of that name) and writes the bytes in pieces; the size is set to
// what was written. False at the first failure.
bool WriteStoreFile(const WString& path, uint32_t attributes, const uint8_t* bytes, size_t length) {
    FileStream s;
    // WriteDataSheetFile passes the sensor id as the attributes; files copied from the PC get 0.
    if (!s.Create(path.c_str(), kDataSheetFileType, attributes, true)) return false;
    size_t done = 0;
    while (done < length) {
        const uint16_t piece = uint16_t(std::min<size_t>(kPieceBytes, length - done));
        if (!s.Write(bytes + done, piece)) return false;
        done += piece;
    }
    return s.SetSize(uint32_t(done));
}

bool ReadLanguageFile(std::vector<uint8_t>& bytes) { return ReadStoreFile(StorePath(u"datasheet.lang"), bytes); }

// "...\sensor<digit>..." in any case: the PC's own per-sensor copies, never installed.
bool IsSensorCopy(const std::filesystem::path& path) {
    // The generic form has forward slashes on every platform, so one pattern is enough. The whole
    // path is tested, folders included.
    std::string p = path.generic_string();
    std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // "/sensor" is 7 characters, so at + 7 is the one after it: "/Sensor3/a.sds" matches, while
    // "/sensors/a.sds" does not and the search goes on from there.
    for (size_t at = p.find("/sensor"); at != std::string::npos; at = p.find("/sensor", at + 1))
        if (at + 7 < p.size() && std::isdigit(static_cast<unsigned char>(p[at + 7]))) return true;
    return false;
}

std::vector<std::filesystem::path> SortedFiles(const std::filesystem::path& folder, bool recursive,
                                               bool (*wanted)(const std::filesystem::path&)) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A missing folder gives an empty list; the error_code forms keep the file system from
    // throwing.
    if (!std::filesystem::is_directory(folder, ec)) return files;
    auto take = [&](const std::filesystem::directory_entry& e) {
        if (e.is_regular_file(ec) && wanted(e.path())) files.push_back(e.path());
    };
    if (recursive) {
        for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            take(*it);
    } else {
        for (auto it = std::filesystem::directory_iterator(folder, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            take(*it);
    }
    // Directory order is unspecified. Sorting fixes which language file comes first and which of
    // several files with one name is copied last.
    std::sort(files.begin(), files.end());
    return files;
}

void CopyToStore(const std::filesystem::path& from) {
    std::string bytes;
    // A file that is too large or cannot be read is passed over silently; only a failed write is
    // reported.
    if (!platform::ReadWholeFile(from, kMaxStoreFile, &bytes).ok()) return;
    // Only the file name is kept, so files of the same name from different folders land on one
    // store file and the last one copied stays.
    const WString path = StorePath(platform::FromHostPath(from.filename()).c_str());
    if (!WriteStoreFile(path, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        Host().ReportFailure("Error writing datasheet file to FLASH");
}

}  // namespace

WString DataSheetFolder(bool withSlash) {
    return WString(withSlash ? u"\\\\__flash\\datasheets\\" : u"\\\\__flash\\datasheets");
}

void InstallDataSheetsFromPc() {
    std::filesystem::path root = Host().InstallationFolder();
    // Without a configured folder, the parent of the executable's folder is used:
    // /opt/app/bin/tool gives /opt/app.
    if (root.empty()) root = platform::ExecutablePath().parent_path().parent_path();
    InstallDataSheetsFromPc(root);
}

void InstallDataSheetsFromPc(const std::filesystem::path& installation) {
    // The old store goes first, including sheets saved from sensors, so that only the
    // installation's files remain. The path is the volume's own, without the "\\__flash" prefix.
    // The index still describes the old files until RebuildDataSheetIndex runs.
    if (FlashDisk()) FlashDisk()->DeletePath(u"\\datasheets", true);
    const auto sheets = SortedFiles(installation / "datasheets", false,
                                    [](const std::filesystem::path& p) { return p.extension() == ".sds"; });
    const auto languages = SortedFiles(installation / "lang", true,
                                       [](const std::filesystem::path& p) { return p.filename() == "datasheet.lang"; });
    const auto databases = SortedFiles(installation / "lang", true,
                                       [](const std::filesystem::path& p) { return p.extension() == ".qkr"; });
    for (const auto& f : sheets)
        if (!IsSensorCopy(f)) CopyToStore(f);
    // The store holds one datasheet.lang, so only the first in sorted order is considered.
    if (!languages.empty() && !IsSensorCopy(languages.front())) CopyToStore(languages.front());
    for (const auto& f : databases)
        if (!IsSensorCopy(f)) CopyToStore(f);
}

void ClearDataSheetIndex() { SheetStore().index.clear(); }
const std::vector<DataSheetIndexEntry>& DataSheetIndex() { return SheetStore().index; }

void RebuildDataSheetIndex() {
    auto& index = SheetStore().index;
    // Emptied before the folder is opened, so a store that cannot be opened leaves an empty index,
    // not a stale one.
    index.clear();
    FileStream folder;
    if (!folder.Open(DataSheetFolder(false).c_str())) return;
    VolumeFindState state;
    while (folder.FindNext(&state)) {
        if (std::u16string_view(state.name.c_str()).find(u".sds") == std::u16string_view::npos) continue;
        FileStream file;
        uint8_t head[kIndexedBytes];
        uint16_t got = 0;
        uint32_t at = 0;
        // A short read is accepted as long as at least one byte of the name came. Requiring more
        // than 58 bytes also means that the id and icon taken from head below were really read, as
        // the buffer is not initialised.
        if (!file.Open(StorePath(state.name.c_str()).c_str()) || !file.ReadAt(head, kIndexedBytes, &at, &got) ||
            got <= kNameOffset)
            continue;  // too short to be a sheet
        DataSheetIndexEntry e;
        e.fileName = state.name;
        e.sensorId = platform::LoadLe16(head);
        uint16_t rows[kIconBytes / 2];
        // The icon is 16 rows of 16 bits; its 32 bytes are turned into words before the glyph is
        // registered under the sensor id.
        for (uint32_t r = 0; r < kIconBytes / 2; ++r) rows[r] = platform::LoadLe16(head + kIconOffset + 2 * r);
        AddUserGlyph(e.sensorId, rows);
        // The name is the sheet's 8-bit text; the index reads no more than its 64 bytes.
        ByteCursor nameBytes(head + kNameOffset, got - kNameOffset);
        ::WString name;
        nameBytes.GetText8Cut(name, int(kNameBytes));
        e.sensorName = WString(name.c_str());
        // The sensor id with bit 15 set: id 18 gives 0x8012.
        e.iconId = uint32_t(e.sensorId) | 0x8000u;
        index.push_back(std::move(e));
    }
    std::vector<uint8_t> lang;
    // Without a language file the index is still usable, with the names the sheets themselves
    // carry.
    if (!ReadLanguageFile(lang)) return;
    // The language file's sensor names, through the one reader of its records.
    for (auto& e : index) {
        if (e.sensorId == 0) continue;
        SensorDataSheet names;
        // A temporary sheet with nothing but the id set is enough for ApplyDataSheetTexts to look
        // up the name. An entry whose localized name stays empty keeps the sheet's own.
        names.sensorId = e.sensorId;
        ApplyDataSheetTexts(names, lang.data(), lang.size(), CurrentPrimary(), CurrentSub(), true);
        if (!names.localizedName.IsEmpty()) e.sensorName = WString(names.localizedName.c_str());
    }
}

// Copies the start of the stored sheet file, as it lies on the disk, into buffer. The first index
// entry with the id decides: if its file fails, later entries are not tried. A file shorter than
// length still succeeds, so the caller has to go by outLength, which is 0 on failure.
bool ReadDataSheetBlock(uint16_t sensorId, uint8_t* buffer, uint16_t length, uint16_t* outLength) {
    if (outLength) *outLength = 0;
    for (const auto& e : SheetStore().index) {
        if (e.sensorId != sensorId) continue;
        FileStream s;
        uint16_t got = 0;
        if (!s.Open(StorePath(e.fileName.c_str()).c_str()) || !s.Read(buffer, length, &got)) return false;
        if (outLength) *outLength = got;
        return true;
    }
    return false;
}

std::unique_ptr<SensorDataSheet> LoadDataSheetById(uint16_t sensorId) {
    for (const auto& e : SheetStore().index) {
        if (e.sensorId != sensorId) continue;
        const WString path = StorePath(e.fileName.c_str());
        std::vector<uint8_t> bytes;
        // The limit is that of a single sheet, well apart from the general one for store files, so
        // an oversized file is refused before it is parsed.
        if (!ReadStoreFile(path, bytes, kMaxStoredDataSheet)) return nullptr;
        auto sheet = std::make_unique<SensorDataSheet>();
        if (!sheet->Parse(bytes.data(), bytes.size())) return nullptr;
        // The path marks the sheet as stored: passed to WriteDataSheetFile as existing, it makes
        // the new content go over this same file.
        sheet->SetFilePath(::WString(path.c_str()));
        return sheet;
    }
    return nullptr;
}

bool WriteDataSheetFile(const SensorDataSheet* existing, SensorDataSheet* sheet) {
    if (!sheet) return false;
    // existing only chooses the file, and sheet supplies the content. Without a path to go over, a
    // new file is named after the id.
    const bool isNew = !existing || existing->FilePath().IsEmpty();
    WString path;
    if (isNew) {
        WString name;
        // Id 42 gives "Sensor42.sds", a name of the pattern IsSensorCopy keeps out when installing
        // from the PC.
        name.Format(u"Sensor%d.sds", int(sheet->sensorId));
        path = StorePath(name.c_str());
    } else {
        path = WString(existing->FilePath().c_str());
    }
    std::vector<uint8_t> bytes(kMaxStoredDataSheet);
    size_t produced = 0;
    // Serialized before the file is touched, so a sheet that cannot be packed leaves the stored
    // file as it was.
    const bool ok = sheet->Serialize(bytes.data(), bytes.size(), &produced) &&
                    WriteStoreFile(path, sheet->sensorId, bytes.data(), produced);
    if (!ok) {
        ScreenPrintf(6, u"Error writing datasheet file!");
        return false;
    }
    // An overwritten file keeps its name, so its index entry still leads to it. A new one cannot
    // be found by id until the index is rebuilt.
    if (isNew) {
        sheet->SetFilePath(::WString(path.c_str()));
        RebuildDataSheetIndex();
    }
    return true;
}

bool ApplyDataSheetLanguage(SensorDataSheet* sheet) {
    std::vector<uint8_t> lang;
    if (!sheet || !ReadLanguageFile(lang)) return false;
    return ApplyDataSheetTexts(*sheet, lang.data(), lang.size(), CurrentPrimary(), CurrentSub(), true);
}

// Brings the sheet's texts to the current language. True means the texts were changed in a way
// worth storing, and TransferSensorDataSheet then writes the sheet back to the sensor.
bool LocalizeDataSheet(SensorDataSheet* sheet) {
    if (!sheet) return false;
    if (CurrentPrimary() == kEnglishPrimary) {
        const unsigned own = sheet->textLanguage & 0x3FFu;
        // In English the language file is not used: a sheet marked with no language or any English
        // (0x0409 masks to 9) stays as it is, and another one only has its localized texts reset.
        if (own == 0 || own == kEnglishPrimary) return false;
        sheet->ResetLocalizedTexts();
        return true;
    }
    if (sheet->textLanguage != CurrentPrimary() || sheet->textSublanguage != CurrentSub()) {
        // Reset first, so texts of the previous language do not linger where the language file has
        // no replacement.
        sheet->ResetLocalizedTexts();
        return ApplyDataSheetLanguage(sheet);
    }
    // The language already matches, so the texts are refreshed in memory only; false keeps this
    // from causing a write to the sensor.
    ApplyDataSheetLanguage(sheet);
    return false;
}

namespace {

// Header words of a sheet's first 8 bytes: the length is word 2, plus word 3 when that is a real extension.
constexpr uint16_t kSheetHeadBytes = 8;
// A sheet of this size word that fails to parse carries no calibration block worth reading.
constexpr uint16_t kNoCalibrationSize = 1536;
// The pause between two transfers with a sensor: after the header is read, and between writing a
// sheet and reading it back.
constexpr uint16_t kSensorSettleMs = 100;
constexpr uint16_t kMessagePauseMs = 1000;
constexpr uint32_t kCalibrationBlockBytes = 16;

// The sheet a sensor holds, read through its port; null when it cannot be read or parsed.
std::unique_ptr<SensorDataSheet> ReadSensorSheet(SensorPort& port, uint16_t& id, bool& noCalibrationRead,
                                                 int16_t& line) {
    uint8_t head[kSheetHeadBytes] = {};
    if (!port.ReadDataSheetBlock(head, kSheetHeadBytes)) {
        ScreenPrintf(line++, u"Failed to read the sensor id and data sheet size.");
        return nullptr;
    }
    // Handed to the caller as soon as the header is in, so the stored sheet can be looked up by
    // this id even if the rest cannot be read or parsed.
    id = platform::LoadLe16(head);
    const uint16_t size = platform::LoadLe16(head + 4), extension = platform::LoadLe16(head + 6);
    uint32_t length = size;
    // An extension of 3 or less is not counted: size 128 with extension 64 gives 192, with
    // extension 3 it stays 128.
    if (extension > 3) length += extension;
    // An impossible length falls back to 4, which bounds the buffer and the second read; Parse
    // then judges what came.
    if (length < 4 || length > kMaxStoredDataSheet) length = 4;
    SleepMs(kSensorSettleMs);
    std::vector<uint8_t> bytes(length);
    if (!port.ReadDataSheetBlock(bytes.data(), uint16_t(length))) {
        ScreenPrintf(line++, u"Failed to read the sensor data sheet.");
        return nullptr;
    }
    auto sheet = std::make_unique<SensorDataSheet>();
    if (!sheet->Parse(bytes.data(), bytes.size())) {
        ScreenPrintf(line++, u"Failed to parse the sensor data sheet.");
        if (size == kNoCalibrationSize) noCalibrationRead = true;
        return nullptr;
    }
    return sheet;
}

// The stored sheet takes the sensor's calibrations: from the sensor's own sheet, or read from the sensor
// as four 16.16 values per block.
void KeepSensorCalibrations(SensorDataSheet& stored, const SensorDataSheet* fromSensor, SensorPort* port,
                            bool noCalibrationRead, int16_t& line) {
    DataSheetParams* storedBlocks[kMaxDataSheetMeasurements];
    DataSheetParams* sensorBlocks[kMaxDataSheetMeasurements];
    // The collected pointers lead into the sheets themselves, so writing through storedBlocks
    // changes the stored sheet.
    const int n = stored.CollectCalibrations(storedBlocks, kMaxDataSheetMeasurements);
    const int m = fromSensor ? fromSensor->CollectCalibrations(sensorBlocks, kMaxDataSheetMeasurements) : 0;
    if (n > 0 && m > 0) {
        // Blocks are paired by position up to the shorter list: with 3 stored and 2 in the sensor,
        // the third keeps the stored file's constants.
        for (int i = 0; i < std::min(n, m); ++i) {
            storedBlocks[i]->constantCount = sensorBlocks[i]->constantCount;
            storedBlocks[i]->constants = sensorBlocks[i]->constants;
        }
        return;
    }
    // Reached when the sensor's sheet is missing or has no calibrations. Nothing is read if the
    // stored sheet has no place for them.
    if (n == 0 || noCalibrationRead) return;
    uint8_t bytes[kMaxDataSheetMeasurements * kCalibrationBlockBytes] = {};
    const uint32_t wanted = uint32_t(n) * kCalibrationBlockBytes;
    uint32_t got = 0;
    // All or nothing: a short read leaves every stored constant unchanged, so blocks of two
    // origins are not mixed.
    if (!port || !port->ReadDeviceBlock(bytes, uint16_t(wanted), &got) || got < wanted) {
        ScreenPrintf(line++, u"Failed to read cal data!");
        return;
    }
    for (int i = 0; i < n; ++i) {
        storedBlocks[i]->constantCount = 4;
        // Cast to signed before the division so that negative values survive: 0x00018000 gives 1.5
        // and 0xFFFF8000 gives -0.5.
        for (uint32_t k = 0; k < 4; ++k)
            storedBlocks[i]->constants[k] =
                int32_t(platform::LoadLe32(bytes + uint32_t(i) * kCalibrationBlockBytes + 4 * k)) / 65536.0;
    }
}

// The chosen sheet written into the sensor and read back for comparison.
void RewriteSensor(SensorDataSheet& sheet, SensorPort& port, int16_t& line) {
    std::vector<uint8_t> bytes(kMaxStoredDataSheet);
    size_t produced = 0;
    // Failures from here on are shown on the screen but not returned; the caller has already
    // configured the sensor from this sheet.
    if (!sheet.Serialize(bytes.data(), bytes.size(), &produced)) {
        ScreenPrintf(line++, u"Failed to pack the data sheet for writing.");
        return;
    }
    if (!port.WriteDataSheetBlock(bytes.data(), uint16_t(produced))) {
        ScreenPrintf(line++, u"Failed to write data sheet to sensor.");
        return;
    }
    SleepMs(kSensorSettleMs);
    std::vector<uint8_t> back(produced);
    if (!port.ReadDataSheetBlock(back.data(), uint16_t(produced))) {
        ScreenPrintf(line++, u"Failed to read data sheet after writing to sensor.");
        return;
    }
    if (!std::equal(back.begin(), back.end(), bytes.begin()))
        ScreenPrintf(line++, u"Failed to verify data sheet after writing to sensor.");
}

}  // namespace

// Returns 1 if the sensor was configured from a sheet, and 0 for a null sensor or when neither
// side has a usable one.
int TransferSensorDataSheet(DataSheetSensor* sensor) {
    if (!sensor) return 0;
    // The screen row for the next message. The helpers advance it with each one, so a value above
    // 0 at the end means there is something to read.
    int16_t line = 0;
    uint16_t id = sensor->SensorId();
    bool noCalibrationRead = false;
    const int32_t portNumber = sensor->Port();
    SensorPort* port = GetSensorPort(portNumber);
    std::unique_ptr<SensorDataSheet> fromSensor;
    if (port) fromSensor = ReadSensorSheet(*port, id, noCalibrationRead, line);
    // Only after the sensor was read, since that may have replaced the id.
    std::unique_ptr<SensorDataSheet> stored = LoadDataSheetById(id);

    SensorDataSheet* chosen = nullptr;
    bool rewriteSensor = false;
    const SensorDataSheet* replaced = nullptr;  // the stored file the sensor's newer sheet goes over
    bool storeSensorSheet = false;
    if (!fromSensor && !stored) {
        sensor->SetSensorId(id);
    } else if (fromSensor && !stored) {
        chosen = fromSensor.get();
        storeSensorSheet = true;
    } else if (fromSensor && fromSensor->ParseVersion() >= stored->ParseVersion()) {
        // Equal versions favour the sensor's own sheet. With 3 in the sensor and 2 stored, the
        // stored file is overwritten; with 3 and 3 the store is left alone; with 2 and 3 the last
        // branch uses the stored sheet and rewrites the sensor.
        chosen = fromSensor.get();
        if (fromSensor->ParseVersion() > stored->ParseVersion()) {
            storeSensorSheet = true;
            replaced = stored.get();
        }
    } else {
        chosen = stored.get();
        rewriteSensor = true;
        // Done before the sheet is used or written, or the sensor would lose its own calibration
        // to the constants in the stored file.
        KeepSensorCalibrations(*stored, fromSensor.get(), port, noCalibrationRead, line);
    }
    if (chosen) {
        // Before the three uses below, so the sensor's configuration, its memory and the stored
        // file get the same texts.
        const bool localized = LocalizeDataSheet(chosen);
        sensor->ConfigureFromDataSheet(*chosen, 0, 0);
        // The simulated sensor has no memory to write.
        const bool simulated = portNumber == 0 && Sampling().simulationActive;
        if ((rewriteSensor || localized) && port && portNumber < kPortLinkPorts && !simulated)
            RewriteSensor(*chosen, *port, line);
        // With replaced null this creates a new file and rebuilds the index; otherwise it goes
        // over the stored sheet's file.
        if (storeSensorSheet) WriteDataSheetFile(replaced, chosen);
    }
    // Holds the messages on the screen long enough to be read.
    if (line > 0) SleepMs(kMessagePauseMs);
    return chosen ? 1 : 0;
}

// Appends to out without clearing it. The three ids left out stay in the index and can still be
// loaded by id.
void ListAvailableDataSheets(std::vector<DataSheetIndexEntry>& out) {
    for (const auto& e : SheetStore().index)
        if (e.sensorId != 221 && e.sensorId != 1128 && e.sensorId != 1129) out.push_back(e);
}

void LoadQXSensorDatabase() {
    StoreState& s = SheetStore();
    // The index is dropped together with the bytes, because its offsets mean nothing without them.
    ClearQXSensorIndex(s.classic);
    s.classicBytes.clear();
    const WString path = StorePath(GetUiText(texts::kTextQxsensorsEnuQkr));
    if (!ReadStoreFile(path, s.classicBytes)) {
        // A failed read may leave part of the file behind, so it is cleared and the database
        // counts as empty.
        s.classicBytes.clear();
        return;
    }
    BuildQXSensorIndex(s.classicBytes.data(), s.classicBytes.size(), ::WString(path.c_str()), s.classic);
}

void ListQXSensors(std::vector<QXSensorIndexEntry*>& out) {
    // The entries stay owned by the index; the pointers must be given up before
    // LoadQXSensorDatabase builds it anew.
    for (auto& e : SheetStore().classic) out.push_back(e.get());
}

std::unique_ptr<QXSensor> FindQXSensor(int number) {
    StoreState& s = SheetStore();
    for (auto& e : s.classic)
        if (e->sensorType == number) return LoadQXSensor(s.classicBytes.data(), s.classicBytes.size(), e->recordOffset);
    return nullptr;
}

std::unique_ptr<QXSensor> LoadQXSensorEntry(const QXSensorIndexEntry& entry) {
    StoreState& s = SheetStore();
    // The offset counts into the bytes now loaded, so the entry has to come from the current
    // index.
    return LoadQXSensor(s.classicBytes.data(), s.classicBytes.size(), entry.recordOffset);
}

}  // namespace fw
