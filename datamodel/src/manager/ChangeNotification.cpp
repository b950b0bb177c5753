// Change notices to the observers of the experiment, the idle-time removal of aligned copies nothing
// follows any more, and the editable copy of a measurement's description.
#include <cstring>

#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/store/MeasurementProperties.h"

DataManagerSlave::DataManagerSlave() {
    if (DataManager* dm = DataManager::Get()) dm->AddSlave(this);
}

DataManagerSlave::~DataManagerSlave() {
    if (DataManager* dm = DataManager::Get()) dm->RemoveSlave(this);
}

int DataManager::AddSlave(DataManagerSlave* slave) {
    if (!slave) return -1;
    for (DataManagerSlave*& place : slaves)
        if (place == slave) return 0;
    for (DataManagerSlave*& place : slaves) {
        if (!place) {
            place = slave;
            return 0;
        }
    }
    return -1;  // all places used: the object simply gets no notices
}

void DataManager::RemoveSlave(DataManagerSlave* slave) {
    for (DataManagerSlave*& place : slaves)
        if (place == slave) place = nullptr;
}

void DataManager::TakeEditsInProgress() {
    // Places are read afresh for each slave: one may leave while it enters its edit.
    for (int i = 0; i < kMaxSlaves; ++i)
        if (slaves[i]) slaves[i]->TakeEditsInProgress();
}

void DataManager::DispatchChanges() {
    // A slave that runs a modal loop may bring the idle handler back; the pending flags then wait
    // for the next idle call instead of being delivered twice in one pass.
    if (dispatching_) return;
    dispatching_ = true;

    if (alignerCleanup) {
        for (int i = 0; i < kMaxPublishers; ++i) {
            Publisher* p = publishers[i];
            if (p && p->GetSourceKey() == SourceKey::AlignedCopy && p->NextSubscriber(nullptr) == nullptr)
                delete p;  // the destructor also frees its place in the table
        }
        alignerCleanup = 0;
    }

    if (changeFlags != 0) {
        // Places are read afresh for each slave: a slave may leave (or delete another) while notified.
        for (int i = 0; i < kMaxSlaves; ++i) {
            if (!slaves[i]) continue;
            const uint8_t flags = changeFlags;
            if ((flags & kChangeRunState) && slaves[i]) slaves[i]->RunStateChanged();
            if ((flags & kChangeExperiment) && slaves[i]) slaves[i]->ExperimentChanged();
            if ((flags & kChangeSampleRate) && slaves[i]) {
                if (DataSource* source = FirstConnectedSource()) slaves[i]->SampleRateChanged(source->GetSampleRate());
            }
            if ((flags & kChangeDisplayList) && slaves[i]) slaves[i]->DisplayListChanged();
        }
        changeFlags = 0;
    }
    dispatching_ = false;
}

MeasurementProperties::MeasurementProperties() {
    for (NumberFormat*& f : formats) f = new NumberFormat();
    Clear();
}

MeasurementProperties::~MeasurementProperties() {
    for (NumberFormat* f : formats) delete f;
}

void MeasurementProperties::Clear() {
    publisher = nullptr;
    description = ChannelSensorInfo{};
    for (ChannelMeasurementInfo& d : dimensions) d = ChannelMeasurementInfo{};
    dimensionCount = 0;
    for (NumberFormat*& f : formats) {
        delete f;
        f = new NumberFormat();
    }
    selectedRun = 0;
    dataSetCount = 0;
    for (DataSetStyle& s : dataSetStyles) s = DataSetStyle{};
    std::memset(nameChanged, 0, sizeof nameChanged);
    std::memset(dataSetRuns, 0, sizeof dataSetRuns);
    ownColour = 0;
    ownSymbol = 0;
    colour = 0;
    symbol = 0;
}

MeasurementProperties& MeasurementProperties::LoadFromPublisher(Publisher* p, bool withDataSet, DataStore* dataSet) {
    Clear();
    publisher = p;
    if (!p) return *this;
    if (withDataSet && dataSet) selectedRun = dataSet->GetRunNumber();
    dimensionCount = p->GetDimensionCount();
    if (dimensionCount < 0) dimensionCount = 0;
    if (dimensionCount > kMaxDimensions) dimensionCount = kMaxDimensions;
    ownColour = p->HasOwnColour() ? 1 : 0;
    ownSymbol = p->HasOwnSymbol() ? 1 : 0;
    colour = p->GetOwnColour();
    symbol = p->GetOwnSymbol();
    p->GetDescription(&description);
    dataSetCount = p->GetDataSetCount();
    for (int d = 0; d < dimensionCount; ++d) {
        p->GetDimension(d, &dimensions[d]);
        if (NumberFormat* own = p->GetFormat(d)) *formats[d] = *own;
        dimensions[d].numberFormat = formats[d];
    }
    for (int n = 0; n < dataSetCount && n < kMaxDataSets; ++n) {
        DataStore* store = p->GetDataSet(n);
        if (!store) break;
        dataSetStyles[n] = store->Style();
        dataSetRuns[n] = store->GetRunNumber();
    }
    return *this;
}

void MeasurementProperties::ApplyTo(Publisher* p, DataManager& dm) const {
    if (!p) return;
    for (int d = 0; d < dimensionCount && d < kMaxDimensions; ++d) {
        p->SetDimension(d, &dimensions[d]);
        if (formats[d])
            if (NumberFormat* format = p->GetFormat(d)) *format = *formats[d];
    }
    for (int i = 0; i < dataSetCount && i < kMaxDataSets; ++i) {
        DataStore* set = p->FindDataSet(dataSetRuns[i]);
        if (!set) continue;
        set->SetColour(dataSetStyles[i].colour);
        set->SetSymbol(dataSetStyles[i].symbol);
        if (nameChanged[i]) dm.RenameRun(p, set, WString(dataSetStyles[i].name));
    }
    p->SetOwnColour(ownColour != 0, colour);
    p->SetOwnSymbol(ownSymbol != 0, char16_t(symbol));
    p->SetDescription(&description);
    dm.SetChangeFlags(kChangeExperiment);
}
