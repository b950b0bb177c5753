// Data sources: the columns every screen reads (sensor measurements, formulas, merged groups, typed-in
// data) behind one set of virtual operations, the global list they register in, their runs and notes.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/NumberFormat.h"
#include "fw/graphics/uitext.h"
#include "fw/string/wstring.h"

namespace fw {

class RecordSink;

enum DataSourceKind : uint16_t {
    kSourceSensor = 1,
    kSourceCalculation = 2,
    kSourceGroup = 3,
    kSourceUser = 4,
};

struct XRange {
    float min = 0;
    float max = 0;
    float step = 1.0f;
    int32_t count = 0;
};

// Entries {object, function}; removing clears the function, so a list may change while it notifies.
class ListenerList {
public:
    using Function = void (*)(void* object, void* sender, void* argument);
    void Add(void* object, Function function);
    void Remove(void* object, Function function);
    void Notify(void* sender, void* argument);

private:
    struct Entry {
        void* object;
        Function function;
    };
    std::vector<Entry> entries_;
    size_t cursor_ = 0;
};

class RunData;

// A note pinned to one data point of a run.
class DataNote {
public:
    DataNote() = default;
    DataNote(uint32_t key, float x, float y) : x_(x), y_(y), key_(key) {}
    ~DataNote();
    DataNote(const DataNote&) = delete;
    DataNote& operator=(const DataNote&) = delete;

    void SetText(const WString& text);
    void SetSoundFile(const WString& name);
    void SetPoint(uint32_t key, const float point[2]);
    void SetFlag(uint8_t flag);
    // The note's record; its sound file's bytes go with it unless the application keeps contents out.
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    uint16_t number() const { return number_; }
    const WString& text() const { return text_; }
    const WString& soundFile() const { return soundFile_; }
    int32_t style() const { return style_; }
    float x() const { return x_; }
    float y() const { return y_; }
    uint32_t key() const { return key_; }
    RunData* owner() const { return owner_; }
    uint8_t flag() const { return flag_; }

    ListenerList changeListeners, pointListeners, textListeners;

private:
    friend class RunData;
    uint16_t number_ = 0;
    WString text_;
    WString soundFile_;
    int32_t style_ = 2;
    float x_ = 0, y_ = 0;
    uint32_t key_ = 0;
    RunData* owner_ = nullptr;
    uint8_t flag_ = 0;
};

// A sound name under the sounds folder: leading backslashes dropped, "sounds\" put in front unless there.
WString QualifyNoteSoundName(const WString& name);
// The first "Ano_<number><n>" ("TEMP_Ano_..." when temporary) not yet in the RAM disk's sounds folder.
WString MakeNoteSoundName(uint16_t number, bool temporary);

class LoggerDataSource;

// What a source keeps per run: its notes, keyed by row number and owned here.
class RunData {
public:
    RunData(LoggerDataSource* source, uint16_t run) : source_(source), run_(run) {}
    virtual ~RunData();
    RunData(const RunData&) = delete;
    RunData& operator=(const RunData&) = delete;

    void AddNote(uint32_t key, DataNote* note);
    DataNote* FindNote(uint32_t key) const;
    void MoveNote(DataNote* note, uint32_t newKey, const float point[2]);
    void RemoveNote(uint32_t key);
    virtual void Clear();
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    LoggerDataSource* source() const { return source_; }
    uint16_t run() const { return run_; }
    int GetCount() const { return int(notes_.size()); }
    // Notes in row order.
    std::vector<DataNote*> Notes() const;

    ListenerList addedListeners, removedListeners;

private:
    // Stops a note's sound being played or recorded.
    static void StopAnySound();
    void DeleteNotes();

    std::map<uint32_t, DataNote*> notes_;
    LoggerDataSource* source_;
    uint16_t run_;
};

// The run that notes belonging to no source go to.
RunData& UnattachedRun();
// The experiment's note counter: advanced by every AddNote, raised by every loaded note.
uint16_t& NoteCounter();

class LoggerDataSource {
public:
    LoggerDataSource();
    virtual ~LoggerDataSource();
    LoggerDataSource(const LoggerDataSource&) = delete;
    LoggerDataSource& operator=(const LoggerDataSource&) = delete;

    virtual ::NumberFormat GetNumberFormat(uint16_t column);
    virtual void SetNumberFormat(const ::NumberFormat& format, uint16_t column);
    virtual uint16_t GetCurrentRun() = 0;
    virtual bool IsSampled() = 0;
    virtual bool HasRun(uint16_t run) = 0;
    virtual void DeleteRun(uint16_t run);
    virtual void SetXRange(float min, float max, float step, int32_t count) = 0;
    virtual XRange GetXRange() = 0;
    virtual bool ListRuns(GuiStringList& list) = 0;
    virtual void SetName(const WString& name) { name_ = name; }
    virtual const WString& GetName() const { return name_; }
    virtual WString GetRunLabel(uint16_t column, uint16_t run) = 0;
    virtual WString GetColumnName(uint16_t column, uint16_t run) = 0;
    virtual void SetUnits(const WString& units) { units_ = units; }
    virtual const WString& GetUnits() const { return units_; }
    virtual WString GetColumnUnits(uint16_t column, uint16_t run) = 0;
    virtual bool ListLinkedSources(uint16_t column, GuiStringList& list) = 0;
    virtual bool IsTimeBased(uint16_t run);
    virtual void SetRunValue(uint16_t run, int32_t value);
    virtual bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) = 0;
    virtual int32_t GetLastIndex(uint16_t run) = 0;
    virtual int32_t FindIndex(uint16_t run, float x) = 0;
    virtual int32_t FindIndexEx(uint16_t run, float x, int32_t unused, int32_t mode);
    virtual uint16_t GetColumnCount() = 0;
    virtual int32_t GetCount(uint16_t run) = 0;
    virtual bool GetRange(uint16_t column, uint16_t run, float& min, float& max) = 0;
    virtual bool IsText(uint16_t column);
    virtual bool GetLastPoint(uint16_t run, float* row);
    virtual bool ConfigureSampling(bool trigger, bool levelOn, float level, bool rising, uint32_t periodMicros,
                                   uint32_t count, uint32_t preCount);
    virtual bool ResetLive();
    virtual int32_t GetPeriodMicros();
    virtual int32_t GetMinPeriodMicros();
    virtual RunData* GetRun(uint16_t run, bool create);
    virtual bool IsLive();
    virtual bool GetRateInfo(int32_t* rate, int32_t* count);
    // Sensor sources whose measurement stays out of a group's time alignment answer true.
    virtual bool IsAlignmentExcluded();
    // Sources whose position n is their row n, every row below GetCount readable (fixed-size records): a
    // group may place its cursor on them directly instead of reading the rows between.
    virtual bool HasDirectRows() { return false; }

    RunData* CreateRun(uint16_t run);
    // The base record every kind nests in its own: handle, name, units, formats, runs.
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);
    // Runs in run-number order.
    std::vector<RunData*> Runs() const;

    uint32_t handle() const { return handle_; }
    uint16_t kind() const { return kind_; }
    double minimumSpanFactor() const { return minimumSpanFactor_; }

    static LoggerDataSource* Lookup(uint32_t handle);
    static std::vector<LoggerDataSource*> ListByKind(uint16_t kind);
    static LoggerDataSource* FindByLabel(const WString& label);
    static bool IsListed(const LoggerDataSource* source);

protected:
    uint16_t kind_ = 0;
    // A loaded handle replaces the counter's; the counter stays above it.
    void SetLoadedHandle(uint32_t handle);

private:
    uint32_t handle_;
    WString name_;
    WString units_;
    ::NumberFormat formats_[2];
    double minimumSpanFactor_ = 2.0;
    std::map<uint16_t, std::unique_ptr<RunData>> runs_;
};

// Every live source in construction order.
const std::vector<LoggerDataSource*>& DataSourceList();

}  // namespace fw
