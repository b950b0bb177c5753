// Publisher and Subscriber: every flow of data runs from a publisher (one measurement with up to 100
// data sets, one per run) to its subscribers. AddDataPoint stores a sample in the current data set
// and hands it, synchronously and in the same call, to every subscriber following that data set;
// a subscriber that is itself a publisher (a transform) publishes on, so a sample runs down a whole
// chain before the data source's call returns. Notices are re-entrant: a subscriber called from
// AddDataPoint, BeginDataSet or DeleteDataSet may publish, subscribe or unsubscribe. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/NumberFormat.h"
#include "base/WString.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/store/Records.h"

class TaggedFile;
class Subscriber;

class Publisher {
public:
    static constexpr int kMaxSubscriptions = 150;
    static constexpr int kMaxDataSets = 100;

    // One entry of the subscription table.
    struct SubscriptionEntry {
        Subscriber* subscriber;             // null: free
        DataHandle* handle;                 // into the subscriber's own table
        uint32_t pendingRun;                // run remembered while a borrowed data set is released
        SubscriptionEntry* nextSubscriber;  // chain: one entry per distinct subscriber
        SubscriptionEntry* nextSame;        // that subscriber's further subscriptions
        SubscriptionEntry* nextListener;    // listener list: entries on the current data set
        uint32_t serial;                    // changes whenever the entry is filled (safe walks)
        bool listening;                     // in the listener list
        uint32_t toldInWalk;                // the sample's walk in which it was told its data set changed
    };

    explicit Publisher(int ownsDataSets);

    // Virtual operations, in slot order.
    virtual void ListenersChanged(DataStore* current);
    virtual ~Publisher();
    virtual int Register();
    virtual int AddDataPoint(const SampleRecord* sample);
    virtual int BeginDataSet(uint32_t run, DataStore** out, const DataSetStyleTable* styleTable);
    virtual int Unsubscribe(Subscriber* subscriber, DataHandle* handle);
    virtual int DeleteDataSet(DataStore* dataSet);
    virtual int GetKind() = 0;
    virtual void GetDisplayName(WString& out);

    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Description.
    void GetDescription(ChannelSensorInfo* out) const;
    const ChannelSensorInfo& Description() const { return description; }
    int GetDimension(int d, ChannelMeasurementInfo* out) const;
    const ChannelMeasurementInfo& Dimension(int d) const { return dimensions[d]; }
    void SetDescription(const ChannelSensorInfo* info);
    void SetName(const WString& name);
    void SetDimensionCount(int n);
    int GetDimensionCount() const { return description.dimensionCount; }
    int SetDimension(int d, const ChannelMeasurementInfo* info);
    int SetDimensionFormat(int d, TaggedFile* file);
    NumberFormat* GetFormat(int d) { return (d >= 0 && d < kMaxDimensions) ? &formats[d] : nullptr; }
    void AssignVariableName();
    void SetEnabled(int on);
    int IsEnabled() const { return description.enabled; }
    int GetSourceKey() const { return description.sourceKey; }
    void Activate();
    void Deactivate();
    int IsActive() const { return active; }
    void SetMonitorOnly(int on);
    int IsMonitorOnly() const { return monitorOnly; }

    // Data sets.
    DataStore* GetDataSet(int n) const;
    DataStore* FindDataSet(uint32_t run) const;
    int GetDataSetCount() const;
    DataStore* GetCurrentDataSet() const { return current; }
    bool HasDataSet(const DataStore* dataSet) const;
    void RebaseCurrentDataSet(double origin, double keep);
    int ShiftDataSet(uint32_t run, double shift);

    // A monitoring run (of the displays that drive sampling): its samples are passed on, never kept.
    // BeginMonitoring ends the current data set as BeginDataSet with run 0 does (its followers and the
    // inputs it gives the displays take the monitored samples live); EndMonitoring takes what it changed
    // back: the followers return to the data set they showed, the inputs it added go, and every input that
    // showed monitored samples is told its data set changed, so that no display keeps a curve of them.
    // The `keepers` (the displays that drove the run) keep what they made of it on an input that waited for
    // the next run; their inputs the monitoring added go, and those that showed a kept run show it again.
    // Meanwhile the monitored samples go to a data set of their own, in no run and in no list of data
    // sets, that the displays read as they read a kept run's (so a rescaled or repainted graph shows the
    // whole monitored curve); it goes when the monitoring ends. It holds at most kMaxMonitoredValues
    // values: past that the older half of it goes, so a monitor left on for hours keeps its newest part.
    static constexpr uint32_t kMaxMonitoredValues = 1u << 25;
    void BeginMonitoring();
    void EndMonitoring(Subscriber* const* keepers, int keeperCount);
    // The monitored samples while the publisher monitors; null otherwise.
    // A publisher that borrows its data sets shows those of the one it borrows from.
    DataStore* GetMonitoredDataSet() const {
        if (!monitoring_) return nullptr;
        return monitored_ || !parent ? monitored_.get() : parent->GetMonitoredDataSet();
    }

    // Samples.
    const SampleRecord& GetLatest() const { return latest; }
    void KeepLatestSample(double keepTime);

    // Subscriptions and notices.
    int Subscribe(Subscriber* subscriber, DataHandle* handle);
    SubscriptionEntry* NextSubscriber(SubscriptionEntry* entry) const;
    SubscriptionEntry* NextSubscription(SubscriptionEntry* entry) const;
    int CountSubscriptions() const;
    void NotifyDataSetChanged(DataStore* dataSet, Subscriber* only);
    void NotifySubscribers(DataStore* dataSet, int code);
    void NotifyDescriptionChanged(DataStore* dataSet);
    void MoveSubscribers(DataStore* from, Publisher* to, DataStore* toSet);
    int CountEndSubscriptions(DataStore* dataSet) const;
    bool IsReadyToSave(bool start);
    bool DependsOn(Publisher* target, bool start);
    void RebuildListeners();

    // Borrowing.
    void SetBorrowing(int borrow);
    int BorrowDataSets(Publisher* parentPublisher, DataStore* one, const DataSetStyleTable* styles);
    int ReleaseParent();
    int OwnsDataSets() const { return ownsDataSets; }
    Publisher* GetParent() const { return parent; }
    Publisher* GetChild() const { return child; }

    // Persistence.
    int Save(TaggedFile* file, bool withData);
    int Load(TaggedFile* file, bool createDataSets);
    // A measurement compartment of a datalogger experiment file (its storage node).
    int LoadFromOstro(TaggedFile* node);

    // Small state.
    Subscriber* GetOwner() const { return owner; }
    void SetOwner(Subscriber* s) { owner = s; }
    uint8_t GetWindowFlag() const { return windowFlag; }
    void SetWindowFlag(uint8_t f) { windowFlag = f; }
    bool IsSaved() const { return savedFlag != 0; }
    void SetSaved(bool saved) { savedFlag = saved ? 1 : 0; }
    bool HasOwnColour() const { return ownColour != 0; }
    bool HasOwnSymbol() const { return ownSymbol != 0; }
    COLORREF GetOwnColour() const { return colour; }
    char16_t GetOwnSymbol() const { return symbol; }
    void SetOwnColour(bool on, COLORREF c);
    void SetOwnSymbol(bool on, char16_t s);
    int32_t GetImportId() const { return importId; }
    void SetImportId(int32_t id) { importId = id; }
    const WString& GetFirstName() const { return firstName; }
    // The name the publishers of one measurement (one for each unit) keep in common through renames.
    const char16_t* SharedName() const { return firstName.IsEmpty() ? description.name : firstName.c_str(); }
    void PropagateRename(const WString& newName);

protected:
    // A walk over subscriptions that survives the publisher being deleted by a subscriber.
    struct WalkFrame {
        WalkFrame* outer;
        bool destroyed;
    };
    // Snapshot of (entry, serial) pairs; an entry is visited only when still filled by the same
    // subscription.
    struct Snapshot;
    struct Walk;
    bool StillSubscribed(Subscriber* s, DataHandle* h, SubscriptionEntry* hint, bool mustListen) const;

    SubscriptionEntry* FreeEntry();
    void FreeEntryAt(SubscriptionEntry* e);
    SubscriptionEntry* FindChainEntry(Subscriber* s) const;
    // Activate and Deactivate: this publisher and, to a bounded depth, those its subscribers publish.
    void SetActiveAlongChain(int on);
    void StyleBorrowed(DataStore* store, const DataSetStyleTable* styles);
    void ApplyOwnStyle(DataStore* store);
    void ForgetDataSet(DataStore* dataSet);
    // Moves the subscribers of a data set off it (ChangeSubscription to none); false when one of them
    // deleted this publisher on the way.
    bool DetachDataSetSubscribers(DataStore* dataSet);
    void RemoveSlot(int slot);

    SubscriptionEntry entries[kMaxSubscriptions];
    SubscriptionEntry* subscriberChain = nullptr;
    SubscriptionEntry* listeners = nullptr;
    // The walk of a stored sample under way (its number, 0 for none) and the data set that holds the sample.
    uint32_t walkCounter_ = 0;
    uint32_t sampleWalk_ = 0;
    DataStore* walkedDataSet_ = nullptr;
    DataStore* dataSets[kMaxDataSets];
    int32_t ownsDataSets = 1;
    Publisher* parent = nullptr;
    Publisher* child = nullptr;
    int32_t monitorOnly = 0;
    SampleRecord latest{};
    ChannelSensorInfo description{};
    ChannelMeasurementInfo dimensions[kMaxDimensions];
    WString firstName;
    uint8_t windowFlag = 1;
    uint8_t savedFlag = 0;
    uint8_t ownColour = 0;
    uint8_t ownSymbol = 0;
    COLORREF colour = 0;
    char16_t symbol = u' ';
    DataStore* current = nullptr;
    int32_t active = 1;
    Subscriber* owner = nullptr;
    NumberFormat formats[kMaxDimensions];
    int32_t importId = 0;

    WalkFrame* walks = nullptr;
    uint32_t serialCounter = 0;
    bool renaming = false;

    // What BeginMonitoring changed: the data set that was current, and each subscription that takes the
    // monitored samples with the data set it showed before (null: it was waiting already) or whether the
    // monitoring added it.
    struct MonitoredInput {
        Subscriber* subscriber;
        DataHandle* handle;
        DataStore* before;
        bool added;
    };
    bool monitoring_ = false;
    DataStore* currentBeforeMonitoring_ = nullptr;
    std::unique_ptr<DataStore> monitored_;
    uint32_t maxMonitoredValues_ = kMaxMonitoredValues;
    // Appends a monitored sample, making room first by dropping the older half (its displays are told).
    void KeepMonitoredSample(const SampleRecord* sample);
    // The publishers whose subscriptions follow this one's current data set, each once.
    std::vector<Publisher*> Followers() const;
    MonitoredInput monitoredInputs_[kMaxSubscriptions];
    int monitoredCount_ = 0;
};

// Raw measured or entered data.
class DataPublisher : public Publisher {
public:
    DataPublisher();
    ~DataPublisher() override;
    int AddDataPoint(const SampleRecord* sample) override;
    int GetKind() override { return PublisherKind::RawData; }

    int32_t GetMeasurementId() const { return measurementId; }
    void SetMeasurementId(int32_t id) { measurementId = id; }

protected:
    int32_t measurementId = -1;
};

class Subscriber {
public:
    static constexpr int kMaxHandles = 100;

    Subscriber();

    // Virtual operations, in slot order.
    virtual ~Subscriber();
    virtual int Initialize() { return 0; }
    virtual int Subscribe(Publisher* publisher, DataStore* dataSet);
    virtual int ChangeSubscription(DataHandle* handle, Publisher* newPublisher, DataStore* newDataSet);
    // 0 accepts the new subscription; anything else undoes it.
    virtual int OnSubscribed(DataHandle* handle) = 0;
    virtual void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) = 0;
    virtual void DataSetChanged(DataHandle* handle) = 0;
    virtual void Notify(DataHandle* handle, int code);
    virtual void DescriptionChanged(DataHandle* handle);
    virtual void OnSubscriptionChanged(DataHandle* handle) = 0;
    virtual void MonitorOnlyChanged(DataHandle* handle, int on);
    virtual int IsActive() { return active; }

    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;

    DataHandle* FindOrSubscribe(Publisher* publisher, DataStore* dataSet);
    DataHandle* NextSubscription(DataHandle* after);
    DataHandle* NextPublisher(DataHandle* after);
    DataHandle* FindSubscription(Publisher* publisher, DataHandle* after);
    int CountSubscriptions(Publisher* publisher);
    DataHandle* FindEntry(Publisher* publisher, DataStore* dataSet);
    DataHandle* GetHandle(int i) { return (i >= 0 && i < kMaxHandles) ? &handles[i] : nullptr; }

    void SetActive(int on) { active = on; }
    int GetFollowsCurrent() const { return followsCurrent; }
    void SetFollowsCurrent(int on) { followsCurrent = on; }
    Publisher* GetOwnPublisher() const { return ownPublisher; }
    void SetOwnPublisher(Publisher* p) { ownPublisher = p; }

protected:
    DataHandle handles[kMaxHandles];
    int32_t active = 1;
    int32_t followsCurrent = 0;
    Publisher* ownPublisher = nullptr;
};
