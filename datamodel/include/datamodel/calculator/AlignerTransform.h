// AlignerTransform: combines several measured inputs into one data set whose samples carry one value
// per input at common instants. The first input sets the instants; the other inputs are matched to
// each of its samples either by time (linear interpolation) or by sample index. A calculation of two
// or more measurements computes from an aligner (with the time column); an X-Y display plots from
// one without it. UI thread only.
#pragma once

#include <cstdint>

#include "datamodel/store/Records.h"
#include "datamodel/calculator/Transform.h"

class TaggedFile;

class AlignerTransform : public Transform {
public:
    static constexpr int kMaxInputs = 100;
    static constexpr int kInterpolate = 1;  // match the other inputs by time
    static constexpr int kByIndex = 2;      // match sample for sample

    AlignerTransform(int timeColumn, int mode);
    ~AlignerTransform() override;

    // ---- Inputs ----
    // Adds an input: one data set of it, or (dataSet null) every data set of it, unless the publisher
    // has a special data set (run 0x10000000 and above, not -2), which is then taken. -1 when the
    // input cannot be subscribed, or when one sample could no longer carry every input's value.
    int SubscribeAll(Publisher* input, DataStore* dataSet) override;
    // The X-Y display's horizontal measurement: replaces the first input and rebuilds. -1 without inputs.
    int ReplaceFirstInput(Publisher* input, DataStore* dataSet);
    // Rebuilds every output data set (discard: delete them first). -1 without inputs.
    int RecomputeAll(bool discard);
    // Rebuilds the output data set of one run with the given styles (or none). -1 when an input has no
    // data for that run or the data set cannot be begun.
    int RecomputeRun(uint32_t run, const DataSetStyleTable* styles);

    int GetInputCount() const { return inputCount; }
    Publisher* GetInputPublisher(int i) const;
    DataStore* GetInputDataSet(int i) const;
    bool IsInputSpecific(int i) const { return i >= 0 && i < inputCount && inputs[i].specific != 0; }
    int GetMode() const { return mode; }
    bool HasTimeColumn() const { return timeColumn != 0; }
    // Most inputs one sample can carry: the values are assembled with the time in front.
    static constexpr int MaxInputs() { return kMaxDimensions - 1; }

    // ---- Persistence: the aligner's item body ----
    int Save(TaggedFile* file);
    int Load(TaggedFile* file);
    using Publisher::Load;
    using Publisher::Save;

    // ---- Subscriber side ----
    int OnSubscribed(DataHandle* handle) override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void DataSetChanged(DataHandle* handle) override;
    int ChangeSubscription(DataHandle* handle, Publisher* newPublisher, DataStore* newDataSet) override;
    void OnSubscriptionChanged(DataHandle* handle) override;
    void Reset() override;

    // ---- Publisher side ----
    void ListenersChanged(DataStore* current) override;
    int Unsubscribe(Subscriber* subscriber, DataHandle* handle) override;
    int GetKind() override { return PublisherKind::Aligner; }

private:
    struct Input {
        DataHandle* handle;
        int32_t specific;     // 1: one chosen data set; 0: every data set of its publisher
        int32_t received;     // monitor-only path
        int32_t fetched;      // stored path
        uint32_t searchHint;  // where the interpolation starts looking
    };

    int AddInput(Publisher* input, DataStore* dataSet, bool replaceFirst);
    int RebuildOrBegin(uint32_t run, const DataSetStyleTable* styles);
    static DataStore* SpecialDataSet(Publisher* input);
    void CopyInputDimension(int i);
    void RebuildName();
    void TakeHandle(DataHandle* handle);
    bool AllFollowingHaveRun(uint32_t run) const;
    bool CompleteNextSample();
    void ReceiveMonitored(DataHandle* handle, const SampleRecord* sample);
    void PublishOutput();
    int FindInputByHandle(const DataHandle* handle) const;
    void SetFollowAll(bool on);
    void AskForCleanup();

    uint8_t timeColumn = 1;
    int32_t mode = kInterpolate;
    Input inputs[kMaxInputs] = {};
    int32_t inputCount = 0;
    SampleRecord output{};
    uint32_t readIndex = 0;
};
