// The column of one sensor measurement: its runs as run files on the RAM disk (shared with the columns
// of the measurement's linear children), the column, range and point queries answered from them, and the
// live latest sample merged in while sampling.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/measurement/data_source.h"

namespace fw {

class RunFile;
class SensorBase;
class SensorMeasurement;
class SpectrometerSensor;

class SensorDataSource : public LoggerDataSource {
public:
    SensorDataSource(SensorBase* sensor, SensorMeasurement* measurement, uint32_t key);
    ~SensorDataSource() override;

    // A new run file appended to the run list (run 0xFFFF: the existing one of that number, emptied);
    // null when the list is missing or the file cannot be made.
    RunFile* CreateRunFile(uint16_t run, bool variant);
    RunFile* FindRunData(uint16_t run) const;
    uint16_t GetMeasurementId() const;
    static SensorDataSource* FindByKey(uint32_t key);
    // An empty list of this source's own; or the list of a linear child's root, not owned.
    void OwnNewRunList();
    void ShareRunList(SensorDataSource& root);
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    uint16_t GetCurrentRun() override;
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t run) override { return FindRunData(run) != nullptr; }
    void DeleteRun(uint16_t run) override;
    void SetXRange(float, float, float, int32_t) override {}
    XRange GetXRange() override { return {0, 0, 1.0f, 0}; }
    bool ListRuns(GuiStringList& list) override;
    void SetName(const WString& name) override;
    WString GetRunLabel(uint16_t column, uint16_t run) override;
    WString GetColumnName(uint16_t column, uint16_t run) override;
    WString GetColumnUnits(uint16_t column, uint16_t run) override;
    bool ListLinkedSources(uint16_t column, GuiStringList& list) override;
    bool IsTimeBased(uint16_t run) override;
    void SetRunValue(uint16_t run, int32_t value) override;
    bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) override;
    bool HasDirectRows() override { return true; }
    int32_t GetLastIndex(uint16_t run) override;
    int32_t FindIndex(uint16_t run, float x) override;
    int32_t FindIndexEx(uint16_t run, float x, int32_t unused, int32_t mode) override;
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t run) override;
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override;
    bool GetLastPoint(uint16_t run, float* row) override;
    bool ConfigureSampling(bool trigger, bool levelOn, float level, bool rising, uint32_t periodMicros, uint32_t count,
                           uint32_t preCount) override;
    int32_t GetPeriodMicros() override;
    int32_t GetMinPeriodMicros() override;
    bool IsLive() override { return true; }
    bool GetRateInfo(int32_t* rate, int32_t* count) override;
    bool IsAlignmentExcluded() override;

    SensorMeasurement* measurement() const { return measurement_; }
    SensorBase* sensor() const { return sensor_; }
    uint32_t key() const { return key_; }
    bool ownsRunList() const { return ownsRunList_ != 0; }
    const std::vector<RunFile*>* runList() const { return runs_; }

private:
    // The run's file through the one-run cache.
    RunFile* CachedRun(uint16_t run);
    // The spectrometer this column belongs to, and whether its runs hold spectra over the wavelengths
    // (scope mode) rather than samples over time.
    SpectrometerSensor* Spectrometer() const;
    bool HoldsSpectrum() const;

    SensorMeasurement* measurement_;
    SensorBase* sensor_;
    uint32_t key_;
    uint16_t cachedRunNumber_ = 0;
    uint8_t ownsRunList_ = 0;
    std::vector<RunFile*>* runs_ = nullptr;
    RunFile* cachedRun_ = nullptr;
    uint8_t spectrometer_ = 0;
};

}  // namespace fw
