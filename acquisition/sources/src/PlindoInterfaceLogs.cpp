// Logged data retrieval: a Plindo interface that recorded on its own keeps datasheet files (handles
// 0x1000 + n) and data files (0x2000 + n). The data files are read whole, parsed block by block, each
// data set fitted into an overlapping run or a new one, and the samples fed through the sensors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "VeltrixTexts.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "base/LanguageResources.h"
#include "base/TimeStamp.h"
#include "datamodel/manager/UiServices.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "platform/bytes.h"
#include "platform/text.h"

namespace {

// Handle n of a group is the zero-based file index plus 1, cut to 12 bits and combined with the
// base: index 0 gives 0x1001 for a datasheet and 0x2001 for data. The mask keeps a large index
// from changing the group.
constexpr uint16_t kLogDataSheetBase = 0x1000;
constexpr uint16_t kLogDataBase = 0x2000;
// Bytes asked for in one read. Between reads the progress moves and a cancel is noticed, so a
// 10000-byte file is read as 4096, 4096 and 1808.
constexpr uint32_t kLogPiece = 4096;
// The largest log file taken: the transfer limit of the datalogger's files.
constexpr uint32_t kMaxLogFileSize = 64u * 1024u * 1024u;
// Runs beyond this count are not compared with the files, so a file is never merged into them.
constexpr int kMaxLogRuns = 100;
// Room for the source keys GetRunInfo lists per run (one per manager with data in it).
constexpr size_t kMaxRunKeys = 4096;
// Size of the per-file table from port to sensor. Port numbers from the file are clamped to 15 and
// portCount to 16, so neither can index past it.
constexpr int kLogSlots = 16;
// Bit 15 marks a block whose length field is 32 bits wide instead of 16.
constexpr uint16_t kTagSamples = 0x8001;

// A run that existed before the retrieval, in the same seconds as the file stamps so that both can
// be compared directly. A start or stop that does not parse is held as 0.
struct LogRun {
    int number = 0;
    double start = 0.0;
    double stop = 0.0;
    std::vector<int32_t> keys;
};

// How the parse of one data file ended.
enum class LogParse { Done, SkipFile, StopAll, Abort };

// The answer is the button's number, so 2 means "skip file" in the three-button form but "stop" in
// the two-button form. Callers must test the answer against the form they asked for.
void LogMessageOptions(MessageOptions& options, bool skipFile) {
    options = MessageOptions{};
    CopyText(options.detail, 256, LoadResString(veltrix_texts::kTextLogErrorDetail).c_str());
    CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextLogContinue).c_str());
    if (skipFile) {
        CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextLogSkipFile).c_str());
        CopyText(options.button3, 128, LoadResString(veltrix_texts::kTextLogStop).c_str());
    } else {
        CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextLogStop).c_str());
    }
}

// These sensors deliver events to timers rather than samples of their own, so RetrieveLogData
// begins data sets for their timers too and sends their blocks through DeliverTimerEvents.
bool IsTimingLogSensor(const PlindoSensor* s) {
    return s->GetSensorId() == PlindoSensor::kDropTimer || s->GetSensorId() == PlindoSensor::kDigitalAdapter;
}

// True for names that begin with "run #" or "set #" in either case, such as "RUN #3". Only ASCII
// letters are folded, and anything shorter than the five-character prefix is not a default name.
bool IsDefaultSetName(std::u16string_view name) {
    if (name.size() < 5) return false;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (const std::u16string_view prefix : {std::u16string_view(u"run #"), std::u16string_view(u"set #")}) {
        bool same = true;
        for (size_t i = 0; i < 5 && same; ++i) same = lower(name[i]) == prefix[i];
        if (same) return true;
    }
    return false;
}

}  // namespace

// A period from a log file: whole seconds from 1 s, else the nearest of the steps the interfaces
// offer (the first on a tie). Compared in the file's single precision, as it was written.
double PlindoInterface::RoundLogPeriod(float p) {
    if (p >= 1.0f) return std::floor(double(p));
    static constexpr float kSteps[] = {0.001f, 0.002f, 0.005f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f};
    // The matching steps in double precision. Returning the float step itself would turn 0.1 into
    // about 0.1000000015 and carry that error into the sample times.
    static constexpr double kExact[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0};
    size_t best = 0;
    // The strict comparison keeps the earlier step on a tie: 0.75 lies 0.25 from both 0.5 and 1.0
    // and gives 0.5. A period of 0.03 gives 0.02.
    for (size_t i = 1; i < std::size(kSteps); ++i)
        if (std::fabs(p - kSteps[i]) < std::fabs(p - kSteps[best])) best = i;
    return kExact[best];
}

// Reads the sensor id from the first two bytes of a datasheet file, low byte first. 0 stands for a
// file that could not be positioned or read.
int PlindoInterface::GetLogFileSensorID(int index) {
    const uint16_t handle = uint16_t(((index + 1) & 0xFFF) | kLogDataSheetBase);
    WString line;
    if (!driver.SetLogFilePosition(handle, 0)) {
        ShowStatus(u"PlindoInterface::GetLogFileSensorID: failed to set file position.");
        line.Format(u"logFileHandle = %04X, error = x%08X", unsigned(handle), unsigned(driver.GetDriverError()));
        ShowStatus(line);
        return 0;
    }
    uint8_t id[2] = {};
    if (driver.ReadLogFile(handle, id, 2) != 2) {
        ShowStatus(u"PlindoInterface::GetLogFileSensorID: Failed to read sensor ID from data sheet file.");
        line.Format(u"logFileHandle = %04X, error = x%08X", unsigned(handle), unsigned(driver.GetDriverError()));
        ShowStatus(line);
        return 0;
    }
    return platform::LoadLe16(id);
}

// Finds a sensor of this id that no port of the current file holds yet, so two equal sensors on
// two ports get separate objects. It looks in this interface, then in the store, then has the
// manager make one; null means none could be had.
PlindoSensor* PlindoInterface::FindLogSensor(int sensorId, PlindoSensor* const* slots) {
    const int ports = std::clamp<int>(info.portCount, 0, kLogSlots);
    for (PlindoSensor* s : sensors) {
        if (s->GetSensorId() != sensorId) continue;
        if (std::find(slots, slots + ports, s) == slots + ports) return s;
    }
    if (!interfaceManager) return nullptr;
    PlindoSensor* taken = interfaceManager->TakeStoredSensor(sensorId);
    // SensorPlugged makes the sensor on the manager's side, and the second take moves it from the
    // store to this interface.
    if (!taken && interfaceManager->SensorPlugged(sensorId)) taken = interfaceManager->TakeStoredSensor(sensorId);
    if (taken) sensors.push_back(taken);
    return taken;
}

// Reads options[1] as merge and options[2] as erase. Returns -1 when there are no data files, when
// the user cancels or when a data set is refused, and 0 otherwise, even if single files failed or
// the user chose to stop after an error.
int PlindoInterface::RetrieveLogData(const uint8_t options[3]) {
    if (dataFiles == 0) {
        ShowStatus(u"RetrieveLogData: No log data files to retrieve.");
        return -1;
    }
    // Each way out below this line must clear the flag again; abort, canceled and the end of the
    // method do so.
    busy = true;
    const bool merge = options[1] != 0;
    const bool erase = options[2] != 0;

    // Sensors: one per datasheet file, from this interface, the store, or made from the file.
    for (int i = 0; i < dataSheetFiles; ++i) {
        const uint16_t handle = uint16_t(((i + 1) & 0xFFF) | kLogDataSheetBase);
        const int id = GetLogFileSensorID(i);
        // A sensor that this interface already has keeps its datasheet; only stored and new ones
        // are loaded from the file.
        if (FindSensor(id)) continue;
        if (PlindoSensor* stored = interfaceManager ? interfaceManager->TakeStoredSensor(id) : nullptr) {
            sensors.push_back(stored);
            LoadSensorDataSheet(stored, handle);
            continue;
        }
        auto* sensor = new PlindoSensor(manager, -1, interfaceManager ? interfaceManager->NextManagerKey() : 0);
        if (!LoadSensorDataSheet(sensor, handle)) {
            // The sensor is not in any list yet, so it has to be freed here when its datasheet
            // cannot be loaded.
            delete sensor;
            continue;
        }
        sensors.push_back(sensor);
        if (interfaceManager) {
            // The name is made unique before others hear of the sensor, and the displays are
            // assigned between notifications 2 and 3, the same order PlindoManager::SensorPlugged
            // keeps.
            interfaceManager->MakeUniqueName(sensor);
            interfaceManager->Notify(2, sensor, 0);
        }
        sensor->AssignDisplays();
        if (interfaceManager) interfaceManager->Notify(3, sensor, 0);
    }

    // Each byte counts once when read and once when parsed.
    int64_t total = 0;
    for (int v = 0; v < dataFiles; ++v) {
        uint32_t size = 0;
        if (driver.GetLogFileSize(uint16_t(((v + 1) & 0xFFF) | kLogDataBase), &size)) total += size;
    }
    // BeginProgress takes a 32-bit range, so the doubled sum is capped. One file of 10000 bytes
    // gives a range of 20000.
    total = std::min<int64_t>(total * 2, 0x7FFFFFFF);

    std::vector<LogRun> runs;
    if (manager) {
        // One entry more than is read, and cleared before each run, so the key list ends in 0 and
        // keys of the previous run cannot be taken for this one's.
        std::vector<int32_t> keys(kMaxRunKeys + 1);
        for (int n = 0; n < kMaxLogRuns; ++n) {
            RunRecord record{};
            std::fill(keys.begin(), keys.end(), 0);
            // A non-zero result marks the end of the runs, so their count need not be known
            // beforehand.
            if (manager->GetRunInfo(n, &record, keys.data()) != 0) break;
            LogRun run;
            run.number = record.runNumber;
            if (!ParseTimeStamp(record.startTime, run.start)) run.start = 0.0;
            if (!ParseTimeStamp(record.stopTime, run.stop)) run.stop = 0.0;
            for (size_t k = 0; k < kMaxRunKeys && keys[k] != 0; ++k) run.keys.push_back(keys[k]);
            runs.push_back(std::move(run));
        }
        manager->BeginProgress(LoadResString(veltrix_texts::kTextRetrievingLogData).c_str(), 0, int32_t(total),
                               nullptr);
    }
    // A stop flag left from an earlier run would otherwise hold back the samples fed in below.
    SetAcquisitionStopping(false);
    int32_t progress = 0;
    // True when the user cancelled. Without a data manager there is no progress window and nothing
    // can cancel.
    auto step = [&]() { return manager && manager->StepProgress(progress, 0) != 0; };
    auto abort = [&]() {
        if (manager) manager->EndProgress();
        busy = false;
        return -1;
    };

    // Files are deleted afterwards only when every one was read and parsed to its end.
    bool complete = true;
    // stopAll ends the loop over the files but still runs the closing steps; cancelledReading only
    // turns the final result into -1.
    bool stopAll = false, cancelledReading = false;
    for (int v = 0; v < dataFiles && !stopAll; ++v) {
        const uint16_t h = uint16_t(((v + 1) & 0xFFF) | kLogDataBase);
        WString line;
        uint32_t size = 0;
        if (!driver.GetLogFileSize(h, &size)) {
            ShowStatus(u"RetrieveLogData: Failed to get log data file size.");
            line.Format(u"logFileHandle = %04X, error = x%08X", unsigned(h), unsigned(driver.GetDriverError()));
            ShowStatus(line);
            complete = false;
            continue;
        }
        if (!driver.SetLogFilePosition(h, 0)) {
            ShowStatus(u"RetrieveLogData: Failed to set log data file position.");
            line.Format(u"logFileHandle = %04X, error = x%08X", unsigned(h), unsigned(driver.GetDriverError()));
            ShowStatus(line);
            complete = false;
            continue;
        }
        // Checked before the allocation, so a damaged size cannot ask for gigabytes of memory.
        if (size > kMaxLogFileSize) {
            line.Format(u"RetrieveLogData: Log data file too large (%u bytes), logFileHandle = %04X.", unsigned(size),
                        unsigned(h));
            ShowStatus(line);
            complete = false;
            continue;
        }
        // At least one byte is allocated even for an empty file, and nothrow gives null on
        // failure, so the file can be skipped instead of an exception leaving busy set.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint32_t>(size, 1)]);
        if (!buffer) {
            ShowStatus(u"RetrieveLogData: Failed to allocate a buffer for the log data.");
            complete = false;
            continue;
        }
        uint32_t got = 0;
        bool cancelled = false, failed = false;
        while (got < size) {
            bool requestFailed = false;
            const uint32_t piece =
                driver.ReadLogFile(h, buffer.get() + got, std::min(kLogPiece, size - got), &requestFailed);
            // A failed request asks the user what to do, while an empty answer without an error
            // just ends the file early.
            if (requestFailed) {
                failed = true;
                break;
            }
            if (piece == 0) break;
            got += piece;
            progress += int32_t(piece);
            if (step()) {
                cancelled = true;
                break;
            }
        }
        if (cancelled) {
            // A cancel stops the whole retrieval at once; what earlier files fed stays.
            ShowStatus(u"RetrieveLogData: User aborted log file reading.");
            ShowStatus(u"RetrieveLogData: No data bytes after reading log data file.");
            complete = false;
            stopAll = cancelledReading = true;
            continue;
        }
        if (failed) {
            MessageOptions choice;
            LogMessageOptions(choice, false);
            // The answer comes back in the options (0 when nobody answered: stop).
            if (manager)
                manager->ShowMessage(LoadResString(veltrix_texts::kTextLogReadFailed).c_str(), 3, &choice, nullptr);
            const int answer = choice.answer;
            line.Format(u"bytes read = %d, bytes left to read = %d, logFileHandle = %04X, error = x%08X", int(got),
                        int(size - got), unsigned(h), unsigned(driver.GetDriverError()));
            ShowStatus(line);
            complete = false;
            // Continue goes on with the next file. The pieces already read of this one are not
            // parsed.
            if (answer != 1) stopAll = true;
            continue;
        }
        // A file cut short is still parsed as far as it came, but then no log file is erased. An
        // empty file does not count as short, since 0 < 0 is false.
        if (got < size) complete = false;
        if (got == 0) {
            ShowStatus(u"RetrieveLogData: No data bytes after reading log data file.");
            continue;
        }

        // ---- The blocks of one data file ----
        const uint8_t* bytes = buffer.get();
        // State of one file, begun afresh for the next. S is the start that offsets count from, E
        // the end stamp, R the seconds from S to the latest stamp, and r the run number, 0 until a
        // run is matched or created.
        double S = 0.0, E = 0.0, R = 0.0, period = 0.0;
        int r = 0;
        bool duplicate = false;
        // Points into runs, which must therefore not grow or shrink while the files are parsed.
        const LogRun* matched = nullptr;
        WString setName;
        PlindoSensor* slots[kLogSlots] = {};
        PlindoSensor* selected = nullptr;
        PlindoSensor* replacement = nullptr;
        LogParse ending = LogParse::Done;

        // Begins the sensor's data set in run r; false when the data model refuses.
        auto beginSet = [&](MeasurementManager* m) {
            // BeginDataSets may write a run number back. The first one is kept in r, so the other
            // sensors of this file join the same run instead of each opening one.
            int32_t run = r;
            if (m->BeginDataSets(&run, setName.c_str(), S) != 0) return false;
            if (r == 0) r = run;
            return true;
        };
        auto failSet = [&]() {
            MessageOptions ok{};
            CopyText(ok.button1, 128, LoadResString(veltrix_texts::kTextOk).c_str());
            if (manager)
                manager->ShowMessage(LoadResString(veltrix_texts::kTextLogDataSetFailed).c_str(), 2, &ok, nullptr);
            return abort();
        };
        auto canceled = [&]() {
            if (manager) manager->EndProgress();
            busy = false;
            ShowStatus(u"RetrieveLogData: User canceled log data processing.");
            return -1;
        };

        uint32_t pos = 0;
        // A block is a 16-bit tag, a length and the data. The header takes 4 bytes, or 6 when the
        // tag's bit 15 is set: tag 0x8001 with length 4096 has its data at pos + 6.
        while (pos < got && ending == LogParse::Done) {
            const uint32_t left = got - pos;
            if (left < 4) {
                ShowStatus(u"RetrieveLogData: Block count too large.");
                complete = false;
                break;
            }
            const uint16_t tag = platform::LoadLe16(bytes + pos);
            const bool wide = (tag & 0x8000) != 0;
            if (wide && left < 6) {
                ShowStatus(u"RetrieveLogData: Block count too large.");
                complete = false;
                break;
            }
            uint32_t length = wide ? platform::LoadLe32(bytes + pos + 2) : platform::LoadLe16(bytes + pos + 2);
            const uint32_t dataAt = pos + (wide ? 6 : 4);
            // Compared by subtraction because dataAt + length could wrap around in 32 bits. The
            // header checks above ensure that dataAt does not exceed got. A block that runs past
            // the end is cut to what is there and still parsed.
            if (length > got - dataAt) {
                ShowStatus(u"RetrieveLogData: Block count too large.");
                complete = false;
                length = got - dataAt;
            }
            const uint8_t* data = bytes + dataAt;
            // Moved on before the block is handled, so every way out of the switch, including
            // Continue after a bad block, reaches the next block and the loop ends.
            pos = dataAt + length;

            bool bad = false;
            bool counted = true;
            switch (tag) {
                // Data set name, ended by the first NUL if there is one. A default name is
                // replaced by an empty one, and all sensors are reset before the data that
                // follows.
                case 1: {
                    std::u16string name =
                        platform::ToWide(std::string_view(reinterpret_cast<const char*>(data), length));
                    if (const size_t nul = name.find(u'\0'); nul != std::u16string::npos) name.resize(nul);
                    setName = IsDefaultSetName(name) ? WString() : WString(name.c_str());
                    for (PlindoSensor* s : sensors) s->ResetForRun(false);
                    break;
                }
                // Time stamp. The first one of a file fixes the start and looks for a matching
                // run; later ones only move the offset.
                case 2: {
                    if (length != 5 && length != 6) {
                        bad = true;
                        break;
                    }
                    // Whole seconds in 32 bits, then a fraction: milliseconds in 16 bits for the
                    // six-byte form, hundredths in one byte for the five-byte form. A fraction of
                    // 250 or 25 both mean 0.25 s.
                    auto stampAt = [&](const uint8_t* p, bool sixBytes) {
                        return double(platform::LoadLe32(p)) +
                               (sixBytes ? platform::LoadLe16(p + 4) * 0.001 : p[4] * 0.01);
                    };
                    const double t = stampAt(data, length == 6);
                    // With a start of 1000 a stamp of 1012.5 gives an offset of 12.5 s.
                    if (S != 0.0) {
                        R = t - S;
                        if (selected) selected->SetRunTime(R);
                        break;
                    }
                    S = t;
                    // The last six bytes of the file are tried as its end stamp. If they lie
                    // before the start or more than 1000000 s after it, the start is used. In the
                    // five-byte form E stays 0, so no run matches and no stop time is set.
                    if (length == 6 && got >= 6) {
                        E = stampAt(bytes + got - 6, true);
                        if (E - t < 0.0 || E - t > 1000000.0) E = t;
                    }
                    for (const LogRun& run : runs) {
                        if (!(run.stop >= t && run.start <= E)) continue;
                        const double over = std::min(run.stop, E) - std::max(run.start, t);
                        const double all = std::max(run.stop, E) - std::min(run.start, t);
                        // The shared time must be at least half of the combined time. Run 100 to
                        // 200 against file 120 to 220 shares 80 of 120 and matches; against 160 to
                        // 260 it shares 40 of 160 and does not. When both are the same single
                        // instant the combined time is 0 and the division is avoided. The first
                        // match is taken.
                        if (all > 0.0 ? over / all < 0.5 : over < 0.0) continue;
                        // Both ends agree within 5 ms: the same recording was retrieved before.
                        // This has an effect only when merging, because matched stays null
                        // otherwise.
                        duplicate = std::fabs(run.start - t) < 0.005 && std::fabs(run.stop - E) < 0.005;
                        if (merge) {
                            matched = &run;
                            r = run.number;
                            // Offsets must count from the run's start. For a run from 100 and a
                            // file from 120, R becomes 20 and S becomes 100, so a later stamp of
                            // 130 gives 30. A file that begins earlier moves the run's start back
                            // instead.
                            if (t > run.start) {
                                R = t - run.start;
                                if (selected) selected->SetRunTime(R);
                                S = run.start;
                            } else if (t < run.start && manager) {
                                manager->MoveRunStart(r, t);
                            }
                        }
                        break;
                    }
                    break;
                }
                // Selects the sensor for the blocks that follow, by id and port. A port keeps its
                // sensor while the id stays the same; if none can be had, selected is null and
                // later blocks leave their data unused.
                case 3: {
                    if (length < 3) {
                        bad = true;
                        break;
                    }
                    const int id = platform::LoadLe16(data);
                    const int slot = std::min<int>(data[2], kLogSlots - 1);
                    if (!slots[slot] || slots[slot]->GetSensorId() != id) slots[slot] = FindLogSensor(id, slots);
                    selected = slots[slot];
                    // A sensor selected after the stamp was read has missed the offset and gets it
                    // here.
                    if (selected && selected->GetRunTime() == 0.0 && R > 0.0) selected->SetRunTime(R);
                    break;
                }
                case 4: {
                    if (length < 4) {
                        bad = true;
                        break;
                    }
                    float p;
                    std::memcpy(&p, data, 4);
                    // NaN, infinite, zero and negative periods become 0, which leaves the sensor's
                    // own period alone when samples arrive.
                    period = std::isfinite(p) && p > 0.0f ? PlindoInterface::RoundLogPeriod(p) : 0.0;
                    break;
                }
                case 5:
                    if (selected) {
                        // Run number 0 means the sensor has no data set in this run yet; one must
                        // exist before records are fed in.
                        if (selected->GetRunNumber() == 0 && !beginSet(selected)) return failSet();
                        selected->ProcessLogRecords(data, int(length), R);
                    }
                    break;
                case 6:
                case 7:
                case 8: {
                    if (length < 2) {
                        bad = true;
                        break;
                    }
                    // The first two bytes name the measurement and each constant takes four, so a
                    // length of 10 holds two. At most 16 are taken, whatever the length says.
                    const int n = std::min<int>(int((length - 2) / 4), 16);
                    MeasurementDefinition* d = selected ? selected->FindMeasurement(platform::LoadLe16(data)) : nullptr;
                    // Constants are signed 16.16 fixed point: 0x00018000 is 98304, and 98304 /
                    // 65536 is 1.5. An unknown measurement is passed over.
                    for (int i = 0; d && i < n; ++i)
                        d->constants[size_t(i)] = int32_t(platform::LoadLe32(data + 2 + 4 * i)) / 65536.0;
                    break;
                }
                case 9:
                    counted = false;
                    if (length < 2) {
                        bad = true;
                        break;
                    }
                    if (selected) {
                        selected->SetDigitalState(platform::LoadLe16(data));
                        if (interfaceManager) interfaceManager->Notify(9, selected, 0);
                    }
                    break;
                // The samples themselves. Progress is counted here and by the processing calls,
                // which get a pointer to it, so the general count after the switch leaves this
                // block out.
                case kTagSamples: {
                    counted = false;
                    progress += 2;
                    if (step()) return canceled();
                    if (!selected) break;
                    if (selected->GetRunNumber() == 0) {
                        // The matched run already holds data of this sensor. For a duplicate the
                        // samples are dropped; otherwise another sensor of the same type takes
                        // them, starting at the current offset, so the existing data is not mixed
                        // with the new.
                        if (matched && std::find(matched->keys.begin(), matched->keys.end(), selected->GetId()) !=
                                           matched->keys.end()) {
                            if (duplicate) break;
                            if (replacement) {
                                replacement->ResetForRun(false);
                            } else if (interfaceManager &&
                                       (replacement = interfaceManager->SensorPlugged(selected->GetSensorId()))) {
                                replacement->ResetForRun(false);
                            }
                            if (replacement) {
                                replacement->SetRunTime(R);
                                selected = replacement;
                            }
                        }
                        // The high four bits of the fifth byte mark the inputs in use: 0x50 means
                        // inputs 0 and 2. Each needs a timer, first one that already has the
                        // input, then one that accepts it, then a new one, and its data set must
                        // begin before the events arrive.
                        if (IsTimingLogSensor(selected) && interfaceManager && length >= 5) {
                            for (int input = 0; input < 4; ++input) {
                                if (!(data[4] & (0x10 << input))) continue;
                                MeasurementManager* timer = nullptr;
                                for (auto& m : interfaceManager->Timers())
                                    if (auto* t = dynamic_cast<PlindoTimer*>(m.get());
                                        t && t->FindInput(selected, input)) {
                                        timer = t;
                                        break;
                                    }
                                if (!timer) {
                                    auto* t = dynamic_cast<PlindoTimer*>(interfaceManager->FindTimerForInput(0));
                                    if (t && t->AddInput(selected, input)) timer = t;
                                }
                                if (!timer)
                                    timer = interfaceManager->AddTimer(0, selected, input,
                                                                       interfaceManager->NextManagerKey(), 0);
                                if (!timer || !beginSet(timer)) break;
                            }
                        }
                        // Looked at again because selected may be the replacement by now.
                        if (selected->GetRunNumber() == 0 && !beginSet(selected)) return failSet();
                    }
                    if (period > 0.0) selected->SetSamplePeriod(period);
                    int result = 0;
                    if (IsTimingLogSensor(selected) && interfaceManager) {
                        result = interfaceManager->DeliverTimerEvents(selected, data, int(length), &progress, 0);
                        if (!selected->IsReady())
                            for (auto& m : interfaceManager->Timers())
                                if (auto* t = dynamic_cast<PlindoTimer*>(m.get()))
                                    while (TimerInput* in = t->FindInput(selected)) t->RemoveInput(in);
                    } else {
                        result = selected->ProcessSamples(data, int(length), &progress, 0);
                    }
                    // Only -1, a cancel during processing, ends the retrieval here.
                    if (result == -1) return canceled();
                    break;
                }
                default: bad = true; break;
            }
            if (bad) {
                MessageOptions choice;
                LogMessageOptions(choice, true);
                // Stays 0 without a manager, which stops the whole retrieval rather than going on
                // unasked.
                int answer = 0;
                if (manager) {
                    manager->ShowMessage(LoadResString(veltrix_texts::kTextLogReadFailed).c_str(), 3, &choice, nullptr);
                    answer = choice.answer;
                    WString detail;
                    detail.Format(
                        u"An error was detected in the log data: Data Set Index = %d, Byte Offset = %d, Invalid Block "
                        u"Tag = %d",
                        v, int(dataAt), int(tag));
                    // A copy, so showing the detail text cannot change the choice already made.
                    MessageOptions again = choice;
                    manager->ShowMessage(detail.c_str(), 5, &again, nullptr);
                }
                if (answer == 2) {
                    ending = LogParse::SkipFile;
                    complete = false;
                } else if (answer != 1) {
                    ending = LogParse::StopAll;
                    complete = false;
                }
                continue;
            }
            // Blocks 1 to 8 add their length plus 2, so a 12-byte name counts 14.
            if (counted && tag <= 8) {
                progress += int32_t(length + 2);
                if (step()) return canceled();
            }
        }
        // Frees up to 64 MB before the next file is read.
        buffer.reset();
        if (ending == LogParse::StopAll) stopAll = true;
        // Set last, once the file's data is in. r is 0 when no run was matched or begun.
        if (r != 0 && E != 0.0 && manager) manager->SetRunStopTime(r, E);
    }

    if (manager) manager->EndProgress();
    // Collected first, so the walk over sensors is finished before RemoveSensor is called.
    std::vector<PlindoSensor*> unplugged;
    for (PlindoSensor* s : sensors)
        if (IsTimingLogSensor(s) && !s->IsReady()) unplugged.push_back(s);
    for (PlindoSensor* s : unplugged) RemoveSensor(s);

    if (erase) {
        if (!complete || stopAll) {
            ShowStatus(
                u"RetrieveLogData: The log files were kept on the interface: not every file was read and "
                u"parsed to its end.");
        } else {
            for (int v = 0; v < dataFiles; ++v)
                if (!driver.DeleteLogFile(kLogDataBase + 1))
                    ShowStatus(u"RetrieveLogData: Failed to delete a log file.");
            for (int i = 0; i < dataSheetFiles; ++i)
                if (!driver.DeleteLogFile(kLogDataSheetBase + 1))
                    ShowStatus(u"RetrieveLogData: Failed to delete a log file.");
            // The count of log files is out of date after the deletion and has to be taken again.
            recountLogs = true;
        }
    }
    busy = false;
    return cancelledReading ? -1 : 0;
}
