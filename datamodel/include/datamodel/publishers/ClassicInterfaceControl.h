// What run control needs of the classic interface data source beyond DataSource: whether its box
// answered, its signal output, its driver's trigger and the placed sensors of a source key. The
// classic interface source implements this beside DataSource.
#pragma once
#include <cstdint>

#include "base/WString.h"

class Publisher;
class TaggedFile;
class QXSensor;

class ClassicInterfaceControl {
public:
    virtual ~ClassicInterfaceControl() = default;
    // The box answered the connection.
    virtual bool HardwareAnswered() = 0;
    virtual void ClearHardwareAnswered() = 0;
    // A run stopped because the box was lost: the text that says so, naming the box and where it was
    // connected (empty: the data manager's own text); a run only monitored kept nothing, and its text says
    // so. The source repeats it when the box answers again, so the reason stays on screen until the person
    // acts.
    virtual WString RunStoppedByDisconnection(bool /*monitored*/) { return WString(); }
    virtual bool SignalOutputEnabled() = 0;
    // The rate a display paced a run at given back while no run goes: the person's rate, in the box and in
    // what the windows show.
    virtual void ReturnToSampleRate(double /*hz*/) {}
    virtual bool HasDriver() = 0;
    // The driver's trigger support (its GetTriggerSupport); non-zero result: not answered.
    virtual int GetTriggerSupport(int* supported, int* other) = 0;
    // The driver's trigger set-up (its SetTrigger): kind 0 off, 1 analog channel, 2 digital plug, 3 the
    // output voltage; the level in volts and the condition go to the driver unchanged.
    virtual int SetTriggerParameters(int kind, int channel, double level, int condition) = 0;
    // The placed sensor of a source key: false when none; else whether it is analog and its channel.
    virtual bool FindPlacedSensor(int sourceKey, bool* analog, int* channel) = 0;
    // The driver reports a voltage output.
    virtual bool HasVoltageOutput() = 0;
    // The placed sensor of a kind on a channel, or of a key; null when none.
    virtual QXSensor* FindQXSensor(int /*kind*/, int /*channel*/) { return nullptr; }
    virtual QXSensor* FindQXSensorById(int /*key*/) { return nullptr; }
    // A digital sensor with gate events is placed (its timers are made in the timer set-up).
    virtual bool HasTimingSensors() { return false; }
    // The classic source's timer set-up, modal, on a timer (null: a new one).
    virtual void ShowTimerSetup(Publisher* /*timer*/) {}

    // Remote logging through the driver; 0 is success, as the driver answers. Without a driver -1.
    virtual int SupportsRemoteLogging(int* /*out*/) { return -1; }
    virtual int GetRemoteSetupSize(int* /*out*/) { return -1; }
    virtual int WriteRemoteSetup(const uint8_t* /*block*/, int /*length*/) { return -1; }
    // `length` holds the buffer's size on entry and the block's length on return.
    virtual int ReadRemoteSetup(uint8_t* /*block*/, int* /*length*/) { return -1; }
    virtual int GetRemoteDataInfo(int* /*amount*/, int* /*runs*/) { return -1; }
    // Prepares the logged data; ProcessData then delivers it, answering 716 at the end of each run.
    virtual int UploadRemoteData() { return -1; }
    // Whether a set-up stored in the box is the present one.
    virtual bool CompareSetup(TaggedFile* /*stored*/) { return false; }
};

// ProcessData's answer at the end of each logged run while uploading remote data.
inline constexpr int kRemoteRunEnd = 716;
