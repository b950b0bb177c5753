// DataSource: the data model's side of one way of getting measurements in (the classic interface, the
// plug-and-play sensor manager, the sound card). It implements IZarvoDataServices for itself and for
// the interface driver plug-ins, and indexes the publishers of its measurements: the index of a
// measurement is its place in the source's array; a removed measurement leaves a null entry, so
// indexes never shift. The data manager owns the sources and the publishers.
#pragma once
#include <cstdint>
#include <vector>

#include "datamodel/publishers/HostServiceObject.h"
#include "datamodel/store/Records.h"
#include "datamodel/store/SetupRecords.h"
#include "datamodel/publishers/ZarvoDataServices.h"

class TaggedFile;
class DataPublisher;

// IUnknown: IID_IUnknown only; the count never deletes (the data manager owns the source).
class DataSource : public HostServiceObject<IZarvoDataServices> {
public:
    DataSource();

    // IZarvoDataServices.
    int32_t AddMeasurement(int32_t measurementId, int32_t* index) override;
    int32_t AddSample(int32_t index, const SampleRecord* sample) override;
    int32_t UpdateMeasurement(int32_t index) override;
    int32_t RemoveMeasurement(int32_t index) override;
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options,
                        const void* helpReference) override;
    int32_t SetMonitorOnly(int32_t index, int32_t on) override;
    int32_t ShowHelp(const char16_t* helpFile, int32_t context) override;
    int32_t SetMeasurementEnabled(int32_t index, int32_t on) override;
    int32_t IsMeasurementEnabled(int32_t index, int32_t* out) override;
    int32_t SetMeasurementActive(int32_t index, int32_t on) override;
    int32_t ShowMeasurement(int32_t index, const char16_t* displayClassId) override;
    int32_t BeginDataSet(int32_t index, int32_t* runNumber, const char16_t* runName, double startTime) override;
    int32_t MoveRunStart(int32_t runNumber, double time) override;
    int32_t SetRunStopTime(int32_t runNumber, double time) override;
    int32_t HasData(int32_t sourceKey, int32_t* out) override;
    int32_t RemoteCommand(int32_t type) override;
    int32_t BeginProgress(const char16_t* text, int32_t low, int32_t high, int32_t* depth) override;
    int32_t StepProgress(int32_t position, int32_t flag) override;
    int32_t EndProgress() override;
    int32_t HideHelpWindow() override;
    int32_t GetRunInfo(int32_t n, RunRecord* out, int32_t* sourceKeys) override;
    int32_t ReplaceMeasurement(int32_t index, int32_t oldIndex) override;
    int32_t SetTimeOrigin(double time) override;
    int32_t ShowSetupWindow() override;

    // The source's own operations (overridden by the three sources).
    virtual ~DataSource();
    virtual bool Detect() { return false; }
    virtual bool AcceptsInterfaceType(const char16_t* /*typeId*/) { return false; }
    virtual void Connect(int interfaceKind) = 0;
    virtual int ConnectHardware() { return 0; }
    virtual int StartRemoteLogging() { return 0; }
    // The calls below answer 0, or non-zero when the source fails or does not know the measurement id.
    // StartSampling answers kStartRefusedAndTold when it did not start and has told the user why.
    static constexpr int kStartRefusedAndTold = 2;
    virtual int StartSampling() = 0;
    // Drains the device and feeds AddSample: 0 fine, 705 restart acquisition, other: failure.
    virtual int ProcessData() = 0;
    virtual int StopSampling() = 0;
    // The serial instruments a source keeps beside the interface another source runs (a balance and a
    // spectrophotometer beside a classic box): started, polled and stopped with that source's run. 0 when
    // the source has none; a failing instrument stops and says why itself, and the poll answers non-zero:
    // the run stops, keeping what came before.
    virtual int StartInstruments() { return 0; }
    virtual int PollInstruments() { return 0; }
    virtual int StopInstruments() { return 0; }
    virtual int LimitSampleRate(double* /*hz*/) { return 0; }
    // Non-zero when the hardware does not answer.
    virtual int ReadValue(int measurementId, SampleRecord* out) = 0;
    virtual double GetSampleRate() { return 0.0; }
    // The periodic service every 63 ms.
    virtual int Poll() { return 0; }
    virtual int Save(TaggedFile* /*record*/) { return 0; }
    virtual int Load(TaggedFile* /*record*/) { return 0; }
    virtual int RemoveAllSensors() { return 0; }
    virtual int DescribeSource(ChannelSensorInfo* out) = 0;
    virtual int GetMeasurementInfo(int measurementId, ChannelSensorInfo* out) = 0;
    virtual int GetMeasurementAxes(int measurementId, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) = 0;
    virtual int GetSensorPicture(int sourceKey, SensorIconInfo* out, bool flag) = 0;
    virtual void BuildSetupPicture(SetupPictureList* /*list*/) {}
    virtual void CollectCalibratableSensors(SensorSetupRecordList* /*list*/) {}
    virtual SensorSetupRecord* CreateSensorSetup(int sourceKey) = 0;
    virtual void SampleRateChanged(SensorSetupRecord* record, int code) = 0;
    virtual SensorList* ListSensors(int kind) = 0;
    virtual int AddSensor(int sensorId, SetupPictureItem* target) = 0;
    virtual void RemoveSensor(int sourceKey) = 0;
    virtual bool HasSensors() = 0;

    // Base helpers.
    bool OwnsPublisher(Publisher* publisher) const;
    DataPublisher* FindPublisherByMeasurementId(int id) const;
    // Every measurement's publisher drops what lies more than `keep` before the origin and shifts the
    // rest by -origin; then the origin is taken.
    void SetTimeOrigin(double origin, double keep);
    void ShiftRun(int runNumber, double shift);

    // Run times across a restart of sampling within one run (another rate asked while recording): the
    // restarted device counts its times from 0 again, but the run's go on one period of the new rate after
    // the last sample delivered, so the restart's own pause leaves no gap and no time repeats. A restart
    // before anything was delivered leaves the run starting at 0. MarkRunTimes begins a run's times.
    void MarkRunTimes();
    void ContinueTimesAfterRestart(double rate);

    double GetTimeOrigin() const { return timeOrigin; }
    bool IsConnected() const { return connected != 0; }
    int MeasurementCount() const { return static_cast<int>(measurements.size()); }
    // The publisher of an index, null for a bad or removed one.
    Publisher* GetMeasurement(int index) const;

    // Forgets every measurement (the publishers themselves belong to the data manager's table).
    void ClearMeasurements() { measurements.clear(); }
    // A publisher that is being deleted leaves a null entry, so no index ever points to it.
    void ForgetPublisher(Publisher* publisher) {
        for (Publisher*& p : measurements)
            if (p == publisher) p = nullptr;
    }

protected:
    double timeOrigin = 0.0;
    uint8_t enabled = 1;    // while 0, AddSample drops samples
    int32_t connected = 0;  // set by the subclass while connected to its hardware
    // Set by the data manager when it switches the source on or off, before it calls Connect.
    bool sourceActive_ = false;
    std::vector<Publisher*> measurements;

private:
    // The shift added to the device's times since the last restart, the latest run time delivered, and
    // the period the next sample after a restart lies beyond it (0: no restart waiting).
    double restartShift_ = 0.0;
    double lastDelivered_ = 0.0;
    bool anyDelivered_ = false;
    double restartPeriod_ = 0.0;

    // Applies the description and both axes of the publisher's measurement; -1 at the first failure.
    int ApplyDescription(DataPublisher* publisher, bool setDimensionCount);

    friend class DataManager;
    friend class InterfaceReconnector;
};
