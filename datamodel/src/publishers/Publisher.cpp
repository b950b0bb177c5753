/*
 * Passes data sets and live samples from a publisher to its subscribers and keeps the table of who
 * receives what. A subscriber's handle names a publisher and a data set, where null waits for the
 * next one; the publisher derives from these handles the listener list that AddDataPoint walks for
 * a sample. BeginDataSet makes a run current and binds the waiting handles, so it has to come
 * before samples can be stored. Subscribers may unsubscribe or even delete the publisher while
 * being called, so walks work from copies and check for that after a call. A publisher owns its
 * data sets or borrows them from a parent, and subscribers with a publisher of their own link
 * publishers into chains.
 */
#include "datamodel/publishers/Publisher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/TaggedFile.h"
#include "base/Utilities.h"
#include "datamodel/manager/DataModelHost.h"
#include "platform/context.h"
#include "VeltrixTexts.h"

namespace {

// Process-wide marks of the rename, save-order and dependency walks.
// Flags of the walks over all publishers: process context state.
struct PublisherWalkState {
    // Set while PropagateRename hands a name on, so that the SetName calls it makes do not start
    // walks of their own.
    bool renaming = false;
    // Set once a save-order walk has met a publisher that is still to be saved; cleared when
    // IsReadyToSave is called with start.
    bool saveFound = false;
    bool dependsFound = false;
    int walkDepth = 0;  // Activate/Deactivate and DependsOn through chains of transforms
};
// The state is looked up by the address of the static key, so the key's value does not matter.
// Callers change the shared marks through the reference.
PublisherWalkState& PublisherWalk() {
    static const char key = 0;
    return platform::ContextState<PublisherWalkState>(&key);
}
// Bounds the recursion when publishers feed each other in a circle. At this depth activation
// stops, the save-order walk answers false and the dependency walk answers true.
constexpr int kMaxChainDepth = 256;

// Copies at most n - 1 characters and fills the rest with zeros, so the text is terminated and
// nothing of a longer old text stays behind. With n = 4, "abcdef" becomes "abc" and a zero; a null
// source clears the field.
void CopyText16(char16_t* dst, int n, const char16_t* src) {
    int i = 0;
    if (src)
        for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
}

// Reads occurrence `occurrence` of a nested number-format record stored under `tag` into fmt, read
// where it stands in the file.
int LoadFormatRecord(TaggedFile* file, uint16_t tag, int occurrence, NumberFormat& fmt) {
    TaggedFile* raw = nullptr;
    if (int r = file->ReadRecord(tag, &raw, occurrence); r != 0 || !raw) {
        // A record may have been handed out although the read failed, so it is freed here;
        // deleting null does nothing. Success without a record is answered with -1.
        delete raw;
        return r != 0 ? r : -1;
    }
    std::unique_ptr<TaggedFile> child(raw);
    fmt.LoadFrom(*child);
    return 0;
}

// Reads a field by the type it is stored with; false when it is missing or not of a usable type.
bool ReadIntAny(TaggedFile* file, uint16_t tag, int32_t* out, int occurrence = 1) {
    int64_t v = 0;
    // On failure *out keeps its old value, which lets Load read optional fields over defaults.
    if (file->ReadInteger(tag, &v, occurrence) != 0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Looks at the stored type first: a double is read as it is, anything else goes through the
// integer read. A field holding the integer 5 thus gives 5.0, and *out is untouched on failure.
bool ReadDoubleAny(TaggedFile* file, uint16_t tag, double* out, int occurrence = 1) {
    TaggedFieldEntry e;
    if (file->FindField(tag, occurrence, &e) != 0) return false;
    if (e.type == kTfDouble) return file->ReadDouble(tag, out, occurrence) == 0;
    int32_t i = 0;
    if (!ReadIntAny(file, tag, &i, occurrence)) return false;
    *out = i;
    return true;
}

bool ReadTextInto(TaggedFile* file, uint16_t tag, char16_t* dst, int n, int occurrence = 1) {
    TaggedFieldEntry e;
    if (file->FindField(tag, occurrence, &e) != 0) return false;
    // Both storage types are accepted, and the text is cut to n - 1 characters. When the field is
    // missing or of another type, dst stays as it was.
    if (e.type != kTfText && e.type != kTfBytes) return false;
    WString text;
    if (file->ReadString(tag, text, occurrence) != 0) return false;
    CopyText16(dst, n, text.c_str());
    return true;
}

// Codes from 1 to 99 count as real failures. Load and LoadFromOstro clear other nonzero codes from
// the file instead of reporting them.
bool IsErrorCode(int e) { return e >= 1 && e <= 99; }

}  // namespace

// A walk that calls out to subscribers. The publisher may be deleted by one of them; its destructor
// marks every open walk so the walk stops without touching it again.
// The frame lives on the walker's stack and is unlinked by its destructor (gcc cannot see that).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
struct Publisher::Walk {
    Publisher* publisher;
    WalkFrame frame;
    // Puts the frame on top of the publisher's open walks; frame.outer keeps the previous top, so
    // nested walks form a list from the innermost to the outermost.
    explicit Walk(Publisher* p) : publisher(p), frame{p->walks, false} { p->walks = &frame; }
    ~Walk() {
        // A marked frame means the publisher is gone, so its walks member must not be written.
        // Otherwise the outer walk becomes the top again, which requires walks to end in the
        // reverse order of their start.
        if (!frame.destroyed) publisher->walks = frame.outer;
    }
    bool Dead() const { return frame.destroyed; }
};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The subscriptions a walk visits, taken before the first call-out: later subscriptions are not
// visited, ended ones are skipped.
struct Publisher::Snapshot {
    // Subscriber and handle are copied beside the entry because an entry can be freed and given to
    // another subscription during the walk. StillSubscribed compares the copies with the table.
    struct Item {
        SubscriptionEntry* entry;
        Subscriber* subscriber;
        DataHandle* handle;
    };
    Item items[kMaxSubscriptions];
    int count = 0;
    void Add(SubscriptionEntry* e) {
        if (count < kMaxSubscriptions) items[count++] = Item{e, e->subscriber, e->handle};
    }
};

// ---- life cycle -----------------------------------------------------------------------------------

Publisher::Publisher(int owns) : ownsDataSets(owns ? 1 : 0) {
    // A null subscriber marks a free entry, so zeroing the table makes it empty.
    std::memset(static_cast<void*>(entries), 0, sizeof entries);
    for (auto& d : dataSets) d = nullptr;
    description.enabled = 1;
    description.dimensionCount = 2;
    for (int d = 0; d < kMaxDimensions; ++d) {
        // The zeroing also clears numberFormat, so the pointer to this publisher's own format has
        // to be set after it.
        std::memset(static_cast<void*>(&dimensions[d]), 0, sizeof dimensions[d]);
        dimensions[d].numberFormat = &formats[d];
    }
}

Publisher::~Publisher() {
    for (WalkFrame* f = walks; f; f = f->outer) f->destroyed = true;
    walks = nullptr;
    GetDataModelHost()->RemovePublisher(this);
    // A publisher borrowing our data sets keeps only the run numbers of its subscriptions.
    if (child) {
        // ReleaseParent reads the run numbers from the stores the child borrowed, so it has to run
        // while these still exist. They are deleted at the end of this destructor.
        Publisher* c = child;
        child = nullptr;
        if (c->parent == this) c->ReleaseParent();
    }
    if (parent) {
        if (parent->child == this) parent->child = nullptr;
        parent = nullptr;
    }
    current = nullptr;
    // End every subscription; a subscriber that does not let go is unsubscribed here.
    while (subscriberChain) {
        SubscriptionEntry* e = subscriberChain;
        Subscriber* s = e->subscriber;
        DataHandle* h = e->handle;
        s->ChangeSubscription(h, nullptr, nullptr);
        // The loop ends only if each pass removes a subscription. The entry alone does not tell
        // whether that happened: when the subscriber has a second handle, Unsubscribe moves it
        // into the same entry. A changed handle therefore means the first one is already gone.
        if (subscriberChain == e && e->subscriber == s && e->handle == h) Publisher::Unsubscribe(s, h);
    }
    // Deleted last, so that subscribers letting go above can still look at their data sets.
    // Borrowed stores belong to the parent and are left alone.
    if (ownsDataSets) {
        for (auto& d : dataSets) {
            delete d;
            d = nullptr;
        }
    }
}

// Hook that RebuildListeners calls at its end with the current data set, which may be null; it
// does nothing here.
void Publisher::ListenersChanged(DataStore*) {}

int Publisher::Register() { return GetDataModelHost()->AddPublisher(this); }

void Publisher::GetDisplayName(WString& out) {
    const char16_t* units = dimensions[1].units;
    if (units[0]) {
        out.FormatId(veltrix_texts::kTextDisplayNameUnits, description.name, units);
        // Used when the text for that id gives nothing: the name Force with the units N becomes
        // "Force (N)".
        if (out.IsEmpty()) out.Format(u"%s (%s)", description.name, units);
    } else {
        out = description.name;
    }
}

// ---- description ----------------------------------------------------------------------------------

void Publisher::GetDescription(ChannelSensorInfo* out) const {
    if (out) *out = description;
}

int Publisher::GetDimension(int d, ChannelMeasurementInfo* out) const {
    if (d < 0 || d >= description.dimensionCount || !out) return -1;
    *out = dimensions[d];
    // The copy points at this publisher's own format, so it is valid only as long as the publisher
    // lives. SetDimension recognises this pointer when the record is handed back.
    out->numberFormat = const_cast<NumberFormat*>(&formats[d]);
    return 0;
}

void Publisher::SetDescription(const ChannelSensorInfo* info) {
    if (!info) return;
    // Runs before the description is replaced, because PropagateRename may still need the old name
    // as the first one.
    if (info->sourceKey != SourceKey::EnteredData) PropagateRename(WString(info->name));
    // The number of dimensions is not taken over from info; it is changed through
    // SetDimensionCount, which keeps it in range.
    const int32_t dims = description.dimensionCount;
    description = *info;
    description.dimensionCount = dims;
    // Null tells the subscriptions on every data set, the waiting ones included.
    NotifyDescriptionChanged(nullptr);
    GetDataModelHost()->SetChangeFlags(1);
    GetDataModelHost()->SetModified();
}

void Publisher::SetName(const WString& name) {
    // As in SetDescription, the new name is passed on while the old one is still in place.
    if (description.sourceKey != SourceKey::EnteredData) PropagateRename(name);
    CopyText16(description.name, 128, name.c_str());
    NotifyDescriptionChanged(nullptr);
    GetDataModelHost()->SetChangeFlags(1);
    GetDataModelHost()->SetModified();
}

void Publisher::SetDimensionCount(int n) {
    // Counts out of range are clamped, not refused, so that loops over the dimensions stay within
    // the arrays: 0 becomes 1.
    if (n < 1) n = 1;
    if (n > kMaxDimensions) n = kMaxDimensions;
    description.dimensionCount = n;
}

int Publisher::SetDimension(int d, const ChannelMeasurementInfo* info) {
    if (d < 0 || d >= description.dimensionCount || !info) return -1;
    ChannelMeasurementInfo& dim = dimensions[d];
    std::memcpy(dim.name, info->name, sizeof dim.name);
    // Ends the text even when the source filled the whole field.
    dim.name[127] = 0;
    std::memcpy(dim.units, info->units, sizeof dim.units);
    dim.units[127] = 0;
    dim.upperLimit = info->upperLimit;
    dim.lowerLimit = info->lowerLimit;
    dim.resolution = info->resolution;
    dim.kind = info->kind;
    // The pointer in info is not taken over, since the format it refers to belongs to the caller;
    // its contents are copied below.
    dim.numberFormat = &formats[d];
    // Three cases: a foreign format is copied, this publisher's own format as handed out by
    // GetDimension is left as it is, and without a format one is derived from the limits and the
    // resolution.
    if (info->numberFormat && info->numberFormat != &formats[d]) {
        formats[d] = *info->numberFormat;
    } else if (!info->numberFormat) {
        formats[d].SetLimits(info->lowerLimit, info->upperLimit);
        formats[d].SetDecimalPlaces(DecimalPlacesFor(info->resolution));
        // A resolution of 0.5 gives a zero band of 0.0005.
        formats[d].SetZeroBand(info->resolution * 0.001);
        formats[d].SetZeroSnap(true);
    }
    GetDataModelHost()->SetModified();
    return 0;
}

int Publisher::SetDimensionFormat(int d, TaggedFile* file) {
    if (d < 0 || d >= description.dimensionCount || !file) return -1;
    if (formats[d].Load(*file) != 0) return -1;
    GetDataModelHost()->SetModified();
    return 0;
}

void Publisher::AssignVariableName() {
    WString name;
    GetDataModelHost()->NewVariableName(name);
    // A name that is not empty also makes the publisher take part in PropagateRename. At most 31
    // characters are kept.
    CopyText16(description.variableName, 32, name.c_str());
}

void Publisher::SetEnabled(int on) {
    description.enabled = on;
    // Disabling leaves the styles alone. On enabling, data sets whose symbol is a blank count as
    // not styled yet and get a style below.
    if (!on) return;
    for (DataStore* d : dataSets)
        if (d && d->GetSymbol() == u' ') d->AssignStyle(nullptr);
}

void Publisher::Activate() { SetActiveAlongChain(1); }

void Publisher::Deactivate() { SetActiveAlongChain(0); }

// Sets the flag here and then goes on to the own publisher of each subscriber, so a transform fed
// by this publisher, and what it feeds in turn, follows.
void Publisher::SetActiveAlongChain(int on) {
    active = on;
    if (PublisherWalk().walkDepth >= kMaxChainDepth) return;
    ++PublisherWalk().walkDepth;
    Walk walk(this);
    // One pointer per subscriber is enough, as the recursion concerns the subscriber and not its
    // handles.
    Subscriber* subs[kMaxSubscriptions];
    int n = 0;
    for (SubscriptionEntry* e = subscriberChain; e && n < kMaxSubscriptions; e = e->nextSubscriber)
        subs[n++] = e->subscriber;
    for (int i = 0; i < n && !walk.Dead(); ++i) {
        // Only pointers are compared here. A subscriber that was deleted meanwhile has left the
        // chain through its destructor, so subs[i] is used only while it is still found.
        if (!FindChainEntry(subs[i])) continue;
        if (Publisher* p = subs[i]->GetOwnPublisher()) p->SetActiveAlongChain(on);
    }
    // The depth lives outside the publisher, so it can and must be lowered even when the publisher
    // was deleted during the walk.
    --PublisherWalk().walkDepth;
}

void Publisher::SetMonitorOnly(int on) {
    monitorOnly = on;
    Walk walk(this);
    Snapshot snap;
    // Follows nextSubscriber alone, so a subscriber with several subscriptions is told once, with
    // its first handle.
    for (SubscriptionEntry* e = subscriberChain; e; e = e->nextSubscriber) snap.Add(e);
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false))
            it.subscriber->MonitorOnlyChanged(it.handle, on);
    }
}

// Takes effect on data sets that BeginDataSet adds from now on, through ApplyOwnStyle; those
// already present keep their colour.
void Publisher::SetOwnColour(bool on, COLORREF c) {
    ownColour = on ? 1 : 0;
    colour = c;
}

void Publisher::SetOwnSymbol(bool on, char16_t s) {
    ownSymbol = on ? 1 : 0;
    symbol = s;
}

// Gives the new name to the other publishers with the same source key and the same first name. If
// two are called Force and one becomes Load, both record Force as first name and both become Load.
// A later rename to Weight still finds the pair by Force.
void Publisher::PropagateRename(const WString& newName) {
    if (PublisherWalk().renaming || description.sourceKey == SourceKey::AlignedCopy || description.variableName[0] == 0)
        return;
    // A publisher made with its name in place (a sensor's measurements) has that name as its first one, so
    // its first rename is passed on too.
    if (firstName.IsEmpty()) {
        // A publisher without a name takes the new one as its first. The comparison below then
        // ends the call, since there is no earlier name others could share.
        firstName = description.name[0] ? WString(description.name) : newName;
        if (firstName.View() == newName.View()) return;
    }
    PublisherWalk().renaming = true;
    DataModelHost* host = GetDataModelHost();
    for (Publisher* p = host->NextPublisher(nullptr); p; p = host->NextPublisher(p)) {
        if (p == this || p->description.sourceKey != description.sourceKey || p->description.variableName[0] == 0)
            continue;
        // Recorded before SetName overwrites the name, so that later renames can still match it.
        if (p->firstName.IsEmpty()) p->firstName = WString(p->description.name);
        if (p->firstName.View() == firstName.View()) p->SetName(newName);
    }
    PublisherWalk().renaming = false;
}

// ---- data sets ------------------------------------------------------------------------------------

DataStore* Publisher::GetDataSet(int n) const {
    if (n < 0 || n >= kMaxDataSets) return nullptr;
    return dataSets[n];
}

DataStore* Publisher::FindDataSet(uint32_t run) const {
    for (DataStore* d : dataSets)
        if (d && d->GetRunNumber() == run) return d;
    return nullptr;
}

int Publisher::GetDataSetCount() const {
    int n = 0;
    for (DataStore* d : dataSets)
        if (d) ++n;
    return n;
}

// Compares pointers without looking into the store, so it may be asked about a data set that has
// been deleted meanwhile. EndMonitoring relies on this.
bool Publisher::HasDataSet(const DataStore* dataSet) const {
    if (!dataSet) return false;
    for (DataStore* d : dataSets)
        if (d == dataSet) return true;
    return false;
}

// Makes origin the new zero of the current data set and drops what lies more than keep before it.
// With origin 10 and keep 2 the samples from 8 on stay, and 8 becomes -2.
void Publisher::RebaseCurrentDataSet(double origin, double keep) {
    if (!current || current->GetSampleCount() == 0) return;
    // A sample at the edge of the time kept, to the rounding of its time, is kept.
    current->DeleteBefore(origin - keep - 1e-6);
    // All offsets start at zero and only the first is set, so the other values of the samples do
    // not move.
    SampleRecord offsets{};
    offsets.valueCount = current->GetDimensionCount();
    offsets.values[0] = -origin;
    current->AddOffsets(&offsets);
    NotifyDataSetChanged(current, nullptr);
}

int Publisher::ShiftDataSet(uint32_t run, double shift) {
    DataStore* d = FindDataSet(run);
    // Works on any data set held here, not just the current one; an unknown run is answered with
    // -1.
    if (!d) return -1;
    SampleRecord offsets{};
    offsets.valueCount = d->GetDimensionCount();
    offsets.values[0] = shift;
    d->AddOffsets(&offsets);
    NotifyDataSetChanged(d, nullptr);
    return 0;
}

void Publisher::ApplyOwnStyle(DataStore* store) {
    if (ownColour) store->SetColour(colour);
    if (ownSymbol) store->SetSymbol(symbol);
}

// Looks the run up in the table and assigns null when it is not there. Should a run occur twice,
// the last entry counts, whereas BeginDataSet takes the first.
void Publisher::StyleBorrowed(DataStore* store, const DataSetStyleTable* styles) {
    const DataSetStyle* style = nullptr;
    if (styles) {
        const int n = styles->count < kMaxDataSets ? styles->count : kMaxDataSets;
        for (int i = 0; i < n; ++i)
            if (styles->runNumbers[i] == store->GetRunNumber()) style = &styles->styles[i];
    }
    store->AssignStyle(style);
}

// Handles three cases. None leaves no data set current and sets subscribers waiting for the next;
// a run already present becomes current again; a new run takes a free slot. The answer is 0 also
// when a subscriber deletes the publisher on the way.
int Publisher::BeginDataSet(uint32_t run, DataStore** out, const DataSetStyleTable* styleTable) {
    const int dims = description.dimensionCount;
    // Starts from zeros, so that KeepLatestSample cannot store values left over from the data set
    // before.
    latest = SampleRecord{};
    latest.valueCount = dims;
    Walk walk(this);

    if (run == RunNumber::None) {
        current = nullptr;
        Subscriber* subs[kMaxSubscriptions];
        int n = 0;
        for (SubscriptionEntry* e = subscriberChain; e && n < kMaxSubscriptions; e = e->nextSubscriber)
            subs[n++] = e->subscriber;
        for (int i = 0; i < n && !walk.Dead(); ++i) {
            Subscriber* s = subs[i];
            SubscriptionEntry* head = FindChainEntry(s);
            if (!head || !s->IsActive()) continue;
            // Three kinds of subscriber: one that already has a waiting handle is just told, one
            // that follows the current data set has its first handle turned to null, and any other
            // keeps its handles and gets an additional waiting one.
            bool hasNull = false;
            for (SubscriptionEntry* e = head; e; e = e->nextSame)
                if (e->handle->dataSet == nullptr) hasNull = true;
            // Telling the subscriber through a copy leaves its real handle on the run it shows.
            DataHandle copy = *head->handle;
            copy.dataSet = nullptr;
            if (hasNull) {
                s->DataSetChanged(&copy);
            } else if (s->GetFollowsCurrent()) {
                head->handle->dataSet = nullptr;
                s->DataSetChanged(head->handle);
            } else {
                s->DataSetChanged(&copy);
                if (walk.Dead()) return 0;
                // The finished run stays on the old handle, and the next BeginDataSet binds this
                // new one. The chain is asked again because the call above may have ended the
                // subscriptions.
                if (FindChainEntry(s)) s->Subscribe(this, nullptr);
            }
        }
        if (walk.Dead()) return 0;
        // With no current data set, the handles without a data set become the listeners.
        RebuildListeners();
        return 0;
    }

    if (DataStore* existing = FindDataSet(run)) {
        current = existing;
        // Only the owner resets the store; a borrower must leave the shared samples to its parent.
        if (ownsDataSets) existing->Reset(false);
        if (out) *out = existing;
        // Has to come before the snapshot below, which is taken from the listener list.
        RebuildListeners();
        if (ownsDataSets && (run < RunNumber::SpecialBase || run == RunNumber::RunIndependent)) {
            Snapshot snap;
            for (SubscriptionEntry* e = listeners; e; e = e->nextListener) snap.Add(e);
            for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
                auto& it = snap.items[i];
                if (StillSubscribed(it.subscriber, it.handle, it.entry, false))
                    it.subscriber->DataSetChanged(it.handle);
            }
        }
        return 0;
    }

    int slot = -1;
    for (int i = 0; i < kMaxDataSets; ++i)
        if (!dataSets[i]) {
            slot = i;
            break;
        }
    // All slots are taken, so the run is refused; no data set makes room for it.
    if (slot < 0) return -1;
    GetDataModelHost()->SetChangeFlags(1);
    DataStore* store = nullptr;
    if (ownsDataSets) {
        store = new (std::nothrow) DataStore(run, dims);
        if (!store) return -1;
        const DataSetStyle* style = nullptr;
        if (styleTable) {
            const int n = styleTable->count < kMaxDataSets ? styleTable->count : kMaxDataSets;
            for (int i = 0; i < n; ++i)
                if (styleTable->runNumbers[i] == run) {
                    style = &styleTable->styles[i];
                    break;
                }
        }
        // The store is not in a slot yet, so on failure deleting it is all there is to undo.
        if (store->Open(description.enabled != 0, style) != DataStore::kOk) {
            delete store;
            return -1;
        }
        if (run < RunNumber::SpecialBase) {
            if (const RunRecord* rec = GetDataModelHost()->FindRunRecord(run)) store->SetName(WString(rec->name));
        }
    } else {
        // A borrower creates no store, so the parent must have begun the run first.
        if (!parent) return -1;
        store = parent->FindDataSet(run);
        if (!store) return -1;
        // A store opened for a disabled parent has no style so far; it gets one as soon as an
        // enabled borrower takes it.
        if (description.enabled && !parent->description.enabled) store->AssignStyle(nullptr);
    }
    // Comes after the store got its style, so that the publisher's own colour and symbol win. For
    // a borrowed store this changes the parent's as well, since both hold the same object.
    ApplyOwnStyle(store);
    // In its slot before any call-out, because Subscribe refuses a data set that HasDataSet does
    // not find.
    dataSets[slot] = store;
    current = store;
    if (out) *out = store;

    Subscriber* subs[kMaxSubscriptions];
    int n = 0;
    for (SubscriptionEntry* e = subscriberChain; e && n < kMaxSubscriptions; e = e->nextSubscriber)
        subs[n++] = e->subscriber;
    for (int i = 0; i < n && !walk.Dead(); ++i) {
        Subscriber* s = subs[i];
        SubscriptionEntry* head = FindChainEntry(s);
        if (!head || !s->IsActive()) continue;
        // The handles waiting for the next data set are bound to this one.
        DataHandle* waiting[kMaxSubscriptions];
        int w = 0;
        for (SubscriptionEntry* e = head; e; e = e->nextSame)
            if (e->handle->dataSet == nullptr) waiting[w++] = e->handle;
        if (w > 0) {
            // All are bound before the first call, so the subscriber finds each of its handles in
            // its final state.
            for (int k = 0; k < w; ++k) waiting[k]->dataSet = store;
            for (int k = 0; k < w && !walk.Dead(); ++k)
                if (StillSubscribed(s, waiting[k], nullptr, false)) s->DataSetChanged(waiting[k]);
        } else if (s->GetFollowsCurrent()) {
            // Without a waiting handle the subscriber's first one moves on from the run it showed
            // to this one.
            head->handle->dataSet = store;
            s->DataSetChanged(head->handle);
        } else {
            // Keeps the runs already shown and adds the new one through a further handle.
            s->Subscribe(this, store);
        }
    }
    if (walk.Dead()) return 0;
    // The handles were changed directly above, so without this the first samples would still go to
    // the old listeners.
    RebuildListeners();
    return 0;
}

// Ends the current data set and lets the waiting handles show live samples. For each of them it
// notes whether it existed before and which data set it showed, which is what EndMonitoring needs
// to put things back.
void Publisher::BeginMonitoring() {
    Snapshot before;
    for (auto& e : entries)
        if (e.subscriber) before.Add(&e);
    // Read before BeginDataSet turns the handles of following subscribers to null.
    DataStore* saved[kMaxSubscriptions];
    for (int i = 0; i < before.count; ++i) saved[i] = before.items[i].handle->dataSet;
    currentBeforeMonitoring_ = current;
    Walk walk(this);
    BeginDataSet(RunNumber::None, nullptr, nullptr);
    if (walk.Dead()) return;
    monitoring_ = true;
    // Without a data set of its own the monitored samples are still shown live, only not drawn again.
    // Opened as a disabled publisher's, so it takes no colour or letter from the runs.
    monitored_.reset(ownsDataSets ? new (std::nothrow) DataStore(RunNumber::None, description.dimensionCount)
                                  : nullptr);
    if (monitored_ && monitored_->Open(false, nullptr) != DataStore::kOk) monitored_.reset();
    monitoredCount_ = 0;
    for (auto& e : entries) {
        if (!e.subscriber || e.handle->dataSet != nullptr || monitoredCount_ >= kMaxSubscriptions) continue;
        // Counts as added by the monitoring until it is found among the subscriptions that existed
        // before.
        MonitoredInput in{e.subscriber, e.handle, nullptr, true};
        for (int i = 0; i < before.count; ++i)
            if (before.items[i].subscriber == e.subscriber && before.items[i].handle == e.handle) {
                in.before = saved[i];
                in.added = false;
            }
        monitoredInputs_[monitoredCount_++] = in;
    }
    // What follows this publisher's current data set (a transform, a calculation) monitors with it: it keeps
    // what it makes of the monitored samples, so that its displays draw them again as well.
    for (Publisher* f : Followers())
        if (!walk.Dead() && f && !f->monitoring_) f->BeginMonitoring();
}

// The distinct own publishers behind the handles that wait for a data set; a transform with two
// such inputs comes out once. The list is separate from the table, so callers can walk it while
// subscriptions change.
std::vector<Publisher*> Publisher::Followers() const {
    std::vector<Publisher*> out;
    for (const auto& e : entries) {
        Publisher* f = e.subscriber && !e.handle->dataSet ? e.subscriber->GetOwnPublisher() : nullptr;
        if (f && f != this && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
    return out;
}

// Takes back what BeginMonitoring did. An input added for the monitoring is ended, one that showed
// a run gets it back, and one that was already waiting is told its samples are gone, unless its
// subscriber is among the keepers.
void Publisher::EndMonitoring(Subscriber* const* keepers, int keeperCount) {
    if (!monitoring_) return;
    // The followers first: their displays go back to what they showed before they are told of this one's.
    {
        Walk walk(this);
        for (Publisher* f : Followers())
            if (!walk.Dead() && f->monitoring_) f->EndMonitoring(keepers, keeperCount);
        if (walk.Dead()) return;
    }
    monitoring_ = false;
    // Gone before anyone is told, so that no display finds the monitored samples again.
    monitored_.reset();
    // No data set begins while monitoring; one the person deleted meanwhile is not current again.
    if (!current && currentBeforeMonitoring_ && HasDataSet(currentBeforeMonitoring_))
        current = currentBeforeMonitoring_;
    // Copied and the count cleared before any call-out, so that a subscriber which starts
    // monitoring again does not overwrite the list being walked.
    MonitoredInput inputs[kMaxSubscriptions];
    const int n = monitoredCount_;
    for (int i = 0; i < n; ++i) inputs[i] = monitoredInputs_[i];
    monitoredCount_ = 0;
    // Inputs of the monitored samples that were made while the monitoring went on (a display opened
    // meanwhile) are told as well: they showed samples that are gone now.
    Snapshot later;
    for (auto& e : entries) {
        if (!e.subscriber || e.handle->dataSet != nullptr) continue;
        if (std::find(keepers, keepers + keeperCount, e.subscriber) != keepers + keeperCount) continue;
        bool known = false;
        for (int i = 0; i < n && !known; ++i)
            known = inputs[i].subscriber == e.subscriber && inputs[i].handle == e.handle;
        if (!known) later.Add(&e);
    }
    Walk walk(this);
    for (int i = 0; i < later.count && !walk.Dead(); ++i) {
        auto& it = later.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false) && it.handle->dataSet == nullptr)
            it.subscriber->DataSetChanged(it.handle);
    }
    for (int i = 0; i < n && !walk.Dead(); ++i) {
        MonitoredInput& in = inputs[i];
        // A handle that has ended or been given a data set since then is left alone.
        if (!StillSubscribed(in.subscriber, in.handle, nullptr, false) || in.handle->dataSet != nullptr) continue;
        // A display that drove the run keeps what it made of it only on an input that waited for the next run:
        // one the monitoring added beside a kept run's goes, and one that showed a kept run shows it again.
        const bool backToRun = in.before && HasDataSet(in.before);
        const bool keeper = std::find(keepers, keepers + keeperCount, in.subscriber) != keepers + keeperCount;
        if (keeper && !in.added && !backToRun) continue;
        if (in.added) {
            // Ends the extra waiting handle; the subscriber's handle on its kept run was not
            // touched by the monitoring.
            in.subscriber->ChangeSubscription(in.handle, nullptr, nullptr);
            continue;
        }
        // A handle that went from run 3 to the monitored samples shows run 3 again. If that run
        // was deleted meanwhile, the handle stays on null and the subscriber is just told.
        if (backToRun) in.handle->dataSet = in.before;
        in.subscriber->DataSetChanged(in.handle);
    }
    // Both the current data set and the handles may have changed above.
    if (!walk.Dead()) RebuildListeners();
}

// Closes the gap and keeps the order: A, B, C without slot 1 becomes A, C, null. The store itself
// is not deleted.
void Publisher::RemoveSlot(int slot) {
    for (int i = slot; i + 1 < kMaxDataSets; ++i) dataSets[i] = dataSets[i + 1];
    dataSets[kMaxDataSets - 1] = nullptr;
}

// Sets the handles on this data set to null but keeps the subscriptions, so they wait for the next
// run. False means the publisher was deleted on the way and the caller must not touch it any more.
bool Publisher::DetachDataSetSubscribers(DataStore* dataSet) {
    Walk walk(this);
    Snapshot snap;
    for (auto& e : entries)
        if (e.subscriber && e.handle->dataSet == dataSet) snap.Add(&e);
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        // The data set is compared again because an earlier subscriber in this walk may have moved
        // the handle.
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false) && it.handle->dataSet == dataSet)
            it.subscriber->ChangeSubscription(it.handle, this, nullptr);
    }
    return !walk.Dead();
}

// Drops a borrowed data set without deleting it; DeleteDataSet calls it on the child before the
// store goes.
void Publisher::ForgetDataSet(DataStore* dataSet) {
    int slot = -1;
    for (int i = 0; i < kMaxDataSets; ++i)
        if (dataSets[i] == dataSet) slot = i;
    if (slot < 0) return;
    // Cleared before the call-outs, which rebuild the listener list and must not match the
    // departing data set as current.
    if (current == dataSet) current = nullptr;
    if (!DetachDataSetSubscribers(dataSet)) return;
    // Searched again instead of using slot, since the call-outs may have shifted the slots.
    for (int i = 0; i < kMaxDataSets; ++i)
        if (dataSets[i] == dataSet) {
            RemoveSlot(i);
            break;
        }
    RebuildListeners();
}

// The order matters: this publisher's subscribers let go first, then the child's, then the slot is
// closed, and the store is freed after that, so no handle is left on it.
int Publisher::DeleteDataSet(DataStore* dataSet) {
    if (!dataSet || !HasDataSet(dataSet)) return -1;
    if (current == dataSet) current = nullptr;
    // The publisher is gone here, so nothing remains to be done and its members must not be read.
    if (!DetachDataSetSubscribers(dataSet)) return 0;
    if (child && child->HasDataSet(dataSet)) child->ForgetDataSet(dataSet);
    for (int i = 0; i < kMaxDataSets; ++i)
        if (dataSets[i] == dataSet) {
            RemoveSlot(i);
            break;
        }
    if (ownsDataSets) {
        delete dataSet;
    } else if (parent) {
        // The owner does the deleting. This publisher has already closed its slot, so the parent
        // finds the data set no longer held by its child and does not call back.
        parent->DeleteDataSet(dataSet);
    }
    RebuildListeners();
    GetDataModelHost()->SetChangeFlags(1);
    return 0;
}

// ---- samples --------------------------------------------------------------------------------------

int Publisher::AddDataPoint(const SampleRecord* sample) {
    if (!sample) return -1;
    // Kept even when the sample is not stored below, as KeepLatestSample may store it later.
    CopySample(&latest, *sample);
    int result = 0;
    DataStore* storedIn = nullptr;
    // Stored only by an owner with a current data set outside monitor-only mode. In the other
    // cases the sample is just passed on.
    if (ownsDataSets && !monitorOnly && current) {
        const uint32_t before = current->GetSampleCount();
        if (current->AppendSample(sample) != DataStore::kOk) {
            // A sample the store did not keep reaches no subscriber. One that it kept although its
            // full page could not be written is passed on, and the failure is still answered.
            if (current->GetSampleCount() == before) return -1;
            result = -1;
        }
        storedIn = current;
    }
    if (monitoring_ && monitored_) {
        // Keeping the sample calls out to displays when the older half is dropped, so the
        // publisher may be gone afterwards.
        Walk walk(this);
        KeepMonitoredSample(sample);
        if (walk.Dead()) return result;
    }
    if (!listeners) return result;
    if (!listeners->nextListener) {
        // One listener, the common case: no snapshot needed, the walk ends after it.
        SubscriptionEntry* e = listeners;
        // Nothing of the publisher is read after this call, so it does not matter if the
        // subscriber deletes it.
        e->subscriber->ReceiveData(e->handle, sample, monitorOnly != 0);
        return result;
    }
    Walk walk(this);
    Snapshot::Item items[kMaxSubscriptions];
    int n = 0;
    for (SubscriptionEntry* e = listeners; e; e = e->nextListener) items[n++] = {e, e->subscriber, e->handle};
    // A listener told during the walk that the data set holding the sample changed (a run moved to a start
    // the sample met) has taken the sample in from the data set: handed it again, it would hold it twice.
    const uint32_t walkNumber = storedIn ? ++walkCounter_ : 0;
    // A listener may cause another sample on this publisher, which opens a walk inside this one.
    // The marks of the outer walk are kept here and put back at the end.
    const uint32_t outerWalk = sampleWalk_;
    DataStore* const outerData = walkedDataSet_;
    if (storedIn) {
        sampleWalk_ = walkNumber;
        walkedDataSet_ = storedIn;
    }
    for (int i = 0; i < n; ++i) {
        auto& it = items[i];
        if (!StillSubscribed(it.subscriber, it.handle, it.entry, true)) continue;
        // NotifyDataSetChanged stamps the entries it tells about the walked data set. In walk 7 an
        // entry stamped 7 is skipped, while an old stamp such as 6 has no effect.
        if (walkNumber && it.entry->toldInWalk == walkNumber) continue;
        it.subscriber->ReceiveData(it.handle, sample, monitorOnly != 0);
        // Returns without putting the marks back, because they are members of the deleted
        // publisher.
        if (walk.Dead()) return result;
    }
    sampleWalk_ = outerWalk;
    walkedDataSet_ = outerData;
    return result;
}

// Holds the monitored samples within maxMonitoredValues_ values by dropping the older half when
// the next sample would exceed it. Of 1000 samples, 0 to 499 go and the later 500 stay.
void Publisher::KeepMonitoredSample(const SampleRecord* sample) {
    DataStore* set = monitored_.get();
    const uint32_t count = set->GetSampleCount();
    // Calculated in 64 bits, so that the product of samples and dimensions cannot overflow.
    const uint64_t values = (uint64_t(count) + 1) * uint64_t(set->GetDimensionCount());
    // At least two samples are needed: with fewer, count / 2 - 1 would wrap around to the largest
    // unsigned number.
    if (values > maxMonitoredValues_ && count >= 2) {
        set->DeleteDataPoints(0, count / 2 - 1);
        // The displays showing the monitored samples draw what is left of them.
        Walk walk(this);
        Snapshot snap;
        for (SubscriptionEntry* e = listeners; e; e = e->nextListener)
            if (!e->handle->dataSet) snap.Add(e);
        for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
            auto& it = snap.items[i];
            if (StillSubscribed(it.subscriber, it.handle, it.entry, false)) it.subscriber->DataSetChanged(it.handle);
        }
        // A subscriber may have ended the monitoring, or ended and restarted it; the old store is
        // deleted then and must not be appended to.
        if (walk.Dead() || monitored_.get() != set) return;
    }
    set->AppendSample(sample);
}

// Stores the latest sample while in monitor-only mode and then takes the listeners through a short
// switch out of that mode and back.
void Publisher::KeepLatestSample(double keepTime) {
    if (dimensions[0].kind == 1) latest.values[0] = keepTime;
    if (ownsDataSets && monitorOnly && current) current->AppendSample(&latest);
    Walk walk(this);
    // Pass 0 announces monitor-only off and pass 1 on again. The second begins after the listeners
    // have been told of the first; this publisher's own flag does not change.
    for (int pass = 0; pass < 2 && !walk.Dead(); ++pass) {
        Snapshot snap;
        for (SubscriptionEntry* e = listeners; e; e = e->nextListener) snap.Add(e);
        for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
            auto& it = snap.items[i];
            if (StillSubscribed(it.subscriber, it.handle, it.entry, false))
                it.subscriber->MonitorOnlyChanged(it.handle, pass);
        }
    }
}

// ---- subscriptions --------------------------------------------------------------------------------

Publisher::SubscriptionEntry* Publisher::FreeEntry() {
    for (auto& e : entries)
        if (!e.subscriber) return &e;
    return nullptr;
}

void Publisher::FreeEntryAt(SubscriptionEntry* e) {
    e->subscriber = nullptr;
    e->handle = nullptr;
    e->pendingRun = 0;
    e->nextSubscriber = e->nextSame = e->nextListener = nullptr;
    e->listening = false;
    // Must go back to 0, or a new subscription in this entry could be skipped as already told of a
    // sample.
    e->toldInWalk = 0;
}

// Finds the first entry of a subscriber. The chain links one entry per subscriber through
// nextSubscriber, and the further subscriptions of the same one hang from that entry through
// nextSame.
Publisher::SubscriptionEntry* Publisher::FindChainEntry(Subscriber* s) const {
    for (SubscriptionEntry* e = subscriberChain; e; e = e->nextSubscriber)
        if (e->subscriber == s) return e;
    return nullptr;
}

// Tries the known entry first and then the whole table, because Unsubscribe can move a
// subscription into another entry. Only pointers are compared, so s and h may already be gone.
// With mustListen the entry must also be in the listener list.
bool Publisher::StillSubscribed(Subscriber* s, DataHandle* h, SubscriptionEntry* hint, bool mustListen) const {
    if (hint && hint->subscriber == s && hint->handle == h) return !mustListen || hint->listening;
    for (const auto& e : entries)
        if (e.subscriber == s && e.handle == h) return !mustListen || e.listening;
    return false;
}

// Enters the handle by address, so it must stay in place until Unsubscribe. A data set not held
// here, or a full table, is answered with -1.
int Publisher::Subscribe(Subscriber* subscriber, DataHandle* handle) {
    if (!subscriber || !handle) return -1;
    if (handle->dataSet && !HasDataSet(handle->dataSet)) return -1;
    SubscriptionEntry* e = FreeEntry();
    if (!e) return -1;
    FreeEntryAt(e);
    e->subscriber = subscriber;
    e->handle = handle;
    e->serial = ++serialCounter;
    if (!subscriberChain) {
        subscriberChain = e;
    } else if (SubscriptionEntry* head = FindChainEntry(subscriber)) {
        SubscriptionEntry* last = head;
        while (last->nextSame) last = last->nextSame;
        // New entries go to the end of the subscriber's group, or of the chain for a new
        // subscriber, so walks meet the earlier ones first.
        last->nextSame = e;
    } else {
        SubscriptionEntry* last = subscriberChain;
        while (last->nextSubscriber) last = last->nextSubscriber;
        last->nextSubscriber = e;
    }
    // A handle on another data set cannot listen. While no data set is current, both sides are
    // null and a waiting handle listens at once.
    if (handle->dataSet == current) RebuildListeners();
    return 0;
}

// With a handle this ends that one subscription; with null it ends all of the subscriber's. An
// unknown subscriber or handle is answered with -1.
int Publisher::Unsubscribe(Subscriber* subscriber, DataHandle* handle) {
    SubscriptionEntry* head = FindChainEntry(subscriber);
    if (!head) return -1;
    // Takes the subscriber's first entry out of the chain. The search for its predecessor needs no
    // end check, as head was found in this very chain.
    auto unlinkHead = [&](SubscriptionEntry* replacement) {
        if (subscriberChain == head) {
            subscriberChain = replacement ? replacement : head->nextSubscriber;
        } else {
            SubscriptionEntry* prev = subscriberChain;
            while (prev->nextSubscriber != head) prev = prev->nextSubscriber;
            prev->nextSubscriber = replacement ? replacement : head->nextSubscriber;
        }
    };
    if (handle) {
        SubscriptionEntry* prev = nullptr;
        SubscriptionEntry* e = head;
        while (e && e->handle != handle) {
            prev = e;
            e = e->nextSame;
        }
        if (!e) return -1;
        if (e == head) {
            // With handles A, B and C, ending A leaves the head holding B and linked to C, and B's
            // old entry becomes free. The chain of subscribers does not change.
            if (SubscriptionEntry* succ = head->nextSame) {
                // The head keeps its place in the table; it takes over its successor's subscription.
                head->handle = succ->handle;
                head->pendingRun = succ->pendingRun;
                head->nextSame = succ->nextSame;
                head->serial = succ->serial;
                FreeEntryAt(succ);
            } else {
                unlinkHead(nullptr);
                FreeEntryAt(head);
            }
        } else {
            prev->nextSame = e->nextSame;
            FreeEntryAt(e);
        }
    } else {
        unlinkHead(nullptr);
        for (SubscriptionEntry* e = head; e;) {
            // Read before FreeEntryAt clears the links.
            SubscriptionEntry* next = e->nextSame;
            FreeEntryAt(e);
            e = next;
        }
    }
    RebuildListeners();
    return 0;
}

// Builds the listener list anew from the entries whose handle is on the current data set, in table
// order. It has to run after any change of the current data set or of a handle, since AddDataPoint
// goes by this list alone.
void Publisher::RebuildListeners() {
    listeners = nullptr;
    SubscriptionEntry* tail = nullptr;
    for (auto& e : entries) {
        e.listening = false;
        e.nextListener = nullptr;
        if (!e.subscriber || e.handle->dataSet != current) continue;
        e.listening = true;
        if (tail)
            tail->nextListener = &e;
        else
            listeners = &e;
        tail = &e;
    }
    ListenersChanged(current);
}

// Null gives the first subscriber. This steps from subscriber to subscriber, while
// NextSubscription steps through the further subscriptions of the same one.
Publisher::SubscriptionEntry* Publisher::NextSubscriber(SubscriptionEntry* entry) const {
    return entry ? entry->nextSubscriber : subscriberChain;
}

Publisher::SubscriptionEntry* Publisher::NextSubscription(SubscriptionEntry* entry) const {
    return entry ? entry->nextSame : nullptr;
}

int Publisher::CountSubscriptions() const {
    int n = 0;
    for (const auto& e : entries)
        if (e.subscriber) ++n;
    return n;
}

// A null data set addresses the waiting handles, and a given subscriber limits the call to its own
// handles.
void Publisher::NotifyDataSetChanged(DataStore* dataSet, Subscriber* only) {
    Walk walk(this);
    Snapshot snap;
    for (SubscriptionEntry* c = subscriberChain; c; c = c->nextSubscriber)
        for (SubscriptionEntry* e = c; e; e = e->nextSame)
            if (e->handle->dataSet == dataSet && (!only || e->subscriber == only)) {
                snap.Add(e);
                // Stamped before any subscriber is called. AddDataPoint then does not hand these
                // listeners the sample they can already read from the data set.
                if (dataSet && dataSet == walkedDataSet_) e->toldInWalk = sampleWalk_;
            }
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false)) it.subscriber->DataSetChanged(it.handle);
    }
}

void Publisher::NotifySubscribers(DataStore* dataSet, int code) {
    Walk walk(this);
    Snapshot snap;
    for (SubscriptionEntry* c = subscriberChain; c; c = c->nextSubscriber)
        for (SubscriptionEntry* e = c; e; e = e->nextSame)
            if (e->handle->dataSet == dataSet) snap.Add(e);
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false)) it.subscriber->Notify(it.handle, code);
    }
}

// Here null means every subscription, unlike in NotifyDataSetChanged and NotifySubscribers, where
// it picks the waiting handles.
void Publisher::NotifyDescriptionChanged(DataStore* dataSet) {
    Walk walk(this);
    Snapshot snap;
    for (SubscriptionEntry* c = subscriberChain; c; c = c->nextSubscriber)
        for (SubscriptionEntry* e = c; e; e = e->nextSame)
            if (!dataSet || e->handle->dataSet == dataSet) snap.Add(e);
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false)) it.subscriber->DescriptionChanged(it.handle);
    }
}

// Moves the subscribers that have no publisher of their own; transforms stay. With from given, the
// handles on it go to toSet. Without it, each handle goes to the run with the same number at the
// new publisher, or waits there if that has no such run.
void Publisher::MoveSubscribers(DataStore* from, Publisher* to, DataStore* toSet) {
    if (!to || (to == this && toSet == from)) return;
    Walk walk(this);
    // Each pass moves what it finds; a bounded number of passes guards against subscribers that
    // keep coming back.
    for (int pass = 0; pass < 2 * kMaxSubscriptions && !walk.Dead(); ++pass) {
        bool moved = false;
        Snapshot snap;
        for (auto& e : entries)
            if (e.subscriber && !e.subscriber->GetOwnPublisher() && (!from || e.handle->dataSet == from)) snap.Add(&e);
        for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
            auto& it = snap.items[i];
            if (!StillSubscribed(it.subscriber, it.handle, it.entry, false)) continue;
            // An earlier call in this pass may have changed the handle.
            if (from && it.handle->dataSet != from) continue;
            DataStore* target = toSet;
            if (!from) {
                target = nullptr;
                if (DataStore* cur = it.handle->dataSet) target = to->FindDataSet(cur->GetRunNumber());
                // Already where it belongs. Counting it as moved would start another pass for
                // nothing.
                if (to == this && target == it.handle->dataSet) continue;
            }
            it.subscriber->ChangeSubscription(it.handle, to, target);
            moved = true;
        }
        if (!moved) break;
    }
}

int Publisher::CountEndSubscriptions(DataStore* dataSet) const {
    int n = 0;
    for (const auto& e : entries)
        if (e.subscriber && e.handle->dataSet == dataSet && !e.subscriber->GetOwnPublisher()) ++n;
    return n;
}

// True when this publisher is not saved yet and nothing it is computed from is still waiting, so
// inputs are saved before what uses them. If T is fed by S and neither is saved, T answers false
// until S carries its savedFlag.
bool Publisher::IsReadyToSave(bool start) {
    if (start) PublisherWalk().saveFound = false;
    if (!owner) {
        if (savedFlag) return false;
        PublisherWalk().saveFound = true;
        return true;
    }
    if (PublisherWalk().walkDepth >= kMaxChainDepth) return false;
    ++PublisherWalk().walkDepth;
    bool blocked = false;
    for (DataHandle* h = owner->NextPublisher(nullptr); h; h = owner->NextPublisher(h)) {
        // An owner that also subscribes to its own publisher must not wait for itself.
        if (h->publisher == this) continue;
        // The mark is needed beside the answer. If A feeds B and B feeds C, B answers false
        // because A comes first, and only the mark tells C that something is still pending.
        if (h->publisher->IsReadyToSave(false) || PublisherWalk().saveFound) {
            blocked = true;
            break;
        }
    }
    --PublisherWalk().walkDepth;
    if (blocked) return false;
    if (savedFlag) return false;
    PublisherWalk().saveFound = true;
    return true;
}

// Follows the owner's inputs to any depth and answers true when the target is among them or is
// this publisher itself. A publisher without an owner has no inputs to follow and answers false.
bool Publisher::DependsOn(Publisher* target, bool start) {
    if (start) PublisherWalk().dependsFound = false;
    if (!owner) return false;
    if (PublisherWalk().dependsFound) return true;
    // A cycle of inputs counts as depending: a formula must never refer to itself.
    if (PublisherWalk().walkDepth >= kMaxChainDepth) return true;
    ++PublisherWalk().walkDepth;
    bool found = false;
    for (DataHandle* h = owner->NextPublisher(nullptr); h; h = owner->NextPublisher(h)) {
        if (h->publisher->DependsOn(target, false) || PublisherWalk().dependsFound) {
            found = true;
            break;
        }
    }
    --PublisherWalk().walkDepth;
    if (found) return true;
    if (this == target) {
        PublisherWalk().dependsFound = true;
        return true;
    }
    return false;
}

// ---- borrowing ------------------------------------------------------------------------------------

void Publisher::SetBorrowing(int borrow) {
    // Does nothing when the publisher is already in the wanted mode.
    if (!((borrow && ownsDataSets) || (!borrow && !ownsDataSets))) return;
    {
        // The handles are set to null first, because the data sets they point at are deleted or
        // given up below.
        Walk walk(this);
        Snapshot snap;
        for (auto& e : entries)
            if (e.subscriber) snap.Add(&e);
        for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
            auto& it = snap.items[i];
            if (StillSubscribed(it.subscriber, it.handle, it.entry, false))
                it.subscriber->ChangeSubscription(it.handle, this, nullptr);
        }
        if (walk.Dead()) return;
    }
    current = nullptr;
    if (borrow) {
        for (auto& d : dataSets) {
            // A borrower starts empty, and BorrowDataSets fills the slots later. On the way back,
            // below, the pointers are just dropped because the stores belong to the parent.
            delete d;
            d = nullptr;
        }
        ownsDataSets = 0;
    } else {
        for (auto& d : dataSets) d = nullptr;
        if (parent && parent->child == this) parent->child = nullptr;
        parent = nullptr;
        ownsDataSets = 1;
    }
    RebuildListeners();
}

// Takes over one store or all of the parent's by pointer, then binds the handles for which
// ReleaseParent noted a run. The slots concerned must be empty, otherwise the answer is -1.
int Publisher::BorrowDataSets(Publisher* parentPublisher, DataStore* one, const DataSetStyleTable* styles) {
    if (ownsDataSets || !parentPublisher) return -1;
    parent = parentPublisher;
    parentPublisher->child = this;
    // A disabled parent's stores have no colour or letter of their own, so an enabled borrower
    // gives them a style.
    const bool restyle = description.enabled && !parentPublisher->description.enabled;
    if (one) {
        if (dataSets[0]) return -1;
        dataSets[0] = one;
        if (restyle) StyleBorrowed(one, styles);
    } else {
        for (int i = 0; i < kMaxDataSets; ++i) {
            DataStore* d = parentPublisher->dataSets[i];
            if (!d) continue;
            if (dataSets[i]) return -1;
            dataSets[i] = d;
            if (restyle) StyleBorrowed(d, styles);
        }
    }
    Walk walk(this);
    Snapshot snap;
    // A pendingRun of 0 means no run is to be restored.
    for (auto& e : entries)
        if (e.subscriber && e.pendingRun != 0) snap.Add(&e);
    for (int i = 0; i < snap.count; ++i) {
        auto& it = snap.items[i];
        if (it.entry->subscriber == it.subscriber && it.entry->handle == it.handle) {
            // A handle that showed run 3 before the release gets the new store of run 3; if there
            // is none, it becomes null and waits. All handles are bound before the first
            // subscriber is told.
            it.handle->dataSet = FindDataSet(it.entry->pendingRun);
            it.entry->pendingRun = 0;
        }
    }
    RebuildListeners();
    for (int i = 0; i < snap.count && !walk.Dead(); ++i) {
        auto& it = snap.items[i];
        if (StillSubscribed(it.subscriber, it.handle, it.entry, false)) it.subscriber->DataSetChanged(it.handle);
    }
    return 0;
}

// Drops the borrowed stores and notes in each entry the run its handle was on, so that
// BorrowDataSets can restore it. DataSetChanged is not called here; the subscribers hear of it
// after the next borrowing.
int Publisher::ReleaseParent() {
    if (ownsDataSets) return -1;
    if (!parent) return 0;
    if (parent->child == this) parent->child = nullptr;
    parent = nullptr;
    for (auto& e : entries) {
        if (!e.subscriber) continue;
        // Reads from the parent's store, so the parent must not have deleted it yet.
        e.pendingRun = e.handle->dataSet ? e.handle->dataSet->GetRunNumber() : 0;
        e.handle->dataSet = nullptr;
    }
    for (auto& d : dataSets) d = nullptr;
    current = nullptr;
    RebuildListeners();
    return 0;
}

// ---- persistence ----------------------------------------------------------------------------------

int Publisher::Save(TaggedFile* file, bool withData) {
    // Lists are stored as repeated tags: the first occurrence of tags 8 to 12 and 14 belongs to
    // dimension 0, the second to dimension 1. Every dimension therefore has to write all of them.
    const int dims = description.dimensionCount;
    file->WriteText(1, description.name);
    file->WriteText(2, description.description);
    file->WriteInt(3, description.enabled);
    file->WriteInt(7, description.editable);
    file->WriteInt(4, dims);
    file->WriteBool(15, windowFlag != 0);
    for (int d = 0; d < dims; ++d) {
        file->WriteText(8, dimensions[d].name);
        file->WriteText(9, dimensions[d].units);
        file->WriteDouble(10, dimensions[d].upperLimit);
        file->WriteDouble(11, dimensions[d].lowerLimit);
        file->WriteDouble(12, dimensions[d].resolution);
        file->WriteInt(14, dimensions[d].kind);
    }
    for (DataStore* ds : dataSets) {
        if (!ds) continue;
        TaggedFile child;
        if (child.Create(0, true) != 0) return -1;
        if (ds->Save(&child, withData) != 0) {
            // Left out, and its write failure becomes the file's: a save that lost a data set is
            // never reported as a success.
            if (file->GetError() == 0 && child.GetError() >= 1 && child.GetError() <= 99)
                file->SetError(child.GetError());
            continue;
        }
        // Record and run number form a pair, and Load matches the nth of one with the nth of the
        // other. This is why a data set that could not be saved writes neither.
        file->WriteRecord(5, child);
        file->WriteHandle(6, ds->GetRunNumber());
    }
    for (int d = 0; d < dims; ++d)
        if (formats[d].Save(*file) != 0) return -1;
    file->WriteBool(16, ownColour != 0);
    file->WriteBool(17, ownSymbol != 0);
    // The colour is stored as three bytes, lowest first: 0x112233 gives 0x33, 0x22 and 0x11 under
    // tags 18, 19 and 20.
    file->WriteInt(18, static_cast<int32_t>(colour & 0xFF));
    file->WriteInt(19, static_cast<int32_t>((colour >> 8) & 0xFF));
    file->WriteInt(20, static_cast<int32_t>((colour >> 16) & 0xFF));
    file->WriteUShort(21, symbol);
    const int e = file->GetError();
    return IsErrorCode(e) ? e : 0;
}

// Reads what Save wrote. Most missing fields leave the present value alone, so older values act as
// defaults. Without createDataSets, only runs already present here are filled and the others are
// passed over.
int Publisher::Load(TaggedFile* file, bool createDataSets) {
    int32_t v = 0;
    if (ReadIntAny(file, 7, &v)) description.editable = v;
    // Unlike the other fields this one has a fixed default: without it the flag becomes 1.
    windowFlag = ReadIntAny(file, 15, &v) ? (v != 0) : 1;
    ReadTextInto(file, 1, description.name, 128);
    ReadTextInto(file, 2, description.description, 512);
    if (ReadIntAny(file, 3, &v)) description.enabled = v;
    // Goes through the clamping setter, so a count out of range in the file cannot lead the loops
    // below past the arrays.
    if (ReadIntAny(file, 4, &v)) SetDimensionCount(v);
    if (int e = file->GetError(); IsErrorCode(e)) return e;
    const int dims = description.dimensionCount;
    for (int d = 0; d < dims; ++d) {
        // A missing name ends the list of dimensions; the remaining fields of a dimension are
        // optional.
        if (!ReadTextInto(file, 8, dimensions[d].name, 128, d + 1)) break;
        ReadTextInto(file, 9, dimensions[d].units, 128, d + 1);
        ReadDoubleAny(file, 10, &dimensions[d].upperLimit, d + 1);
        ReadDoubleAny(file, 11, &dimensions[d].lowerLimit, d + 1);
        ReadDoubleAny(file, 12, &dimensions[d].resolution, d + 1);
        if (ReadIntAny(file, 14, &v, d + 1)) dimensions[d].kind = v;
    }
    for (int b = 1;; ++b) {
        TaggedFieldEntry entry;
        if (file->FindField(5, b, &entry) != 0) break;
        int32_t run = 0;
        // Occurrences count from 1, and the loop ends at the first record without a run number.
        if (!ReadIntAny(file, 6, &run, b)) break;
        TaggedFile* raw = nullptr;
        if (file->ReadRecord(5, &raw, b) != 0 || !raw) {
            delete raw;
            break;
        }
        std::unique_ptr<TaggedFile> child(raw);
        DataStore* ds = FindDataSet(static_cast<uint32_t>(run));
        if (createDataSets) {
            ds = nullptr;
            if (BeginDataSet(static_cast<uint32_t>(run), &ds, nullptr) != 0) ds = nullptr;
        }
        if (ds) {
            const int loaded = ds->Load(child.get());
            // BeginDataSet told the subscribers while the store was still empty, so they are told
            // again now that the samples are in it.
            if (createDataSets) NotifyDataSetChanged(ds, nullptr);
            // A data set whose samples its page file could not take fails the load: a shorter run must
            // never pass for the file's. (A damaged data set record keeps what could be read of it.)
            if (loaded == DataStore::kPageWriteFailed) {
                file->SetError(TaggedFile::kIoError);
                return TaggedFile::kIoError;
            }
        }
    }
    for (int d = 0; d < dims; ++d) {
        TaggedFieldEntry entry;
        if (file->FindField(NumberFormat::kRecordTag, d + 1, &entry) == 0 &&
            LoadFormatRecord(file, NumberFormat::kRecordTag, d + 1, formats[d]) == 0)
            continue;
        // Without a usable format record the dimension gets fixed notation, with the digits from
        // tag 13 or, if that is missing too, 3.
        double digits = 3;
        ReadDoubleAny(file, 13, &digits, d + 1);
        formats[d].SetNotation(NotationFixed);
        formats[d].SetDigits(static_cast<int>(digits));
    }
    bool haveColour = true;
    int32_t r = 0, g = 0, b = 0;
    if (ReadIntAny(file, 16, &v)) ownColour = v != 0;
    if (ReadIntAny(file, 17, &v)) ownSymbol = v != 0;
    // All three parts are required, so that an incomplete colour leaves the present one unchanged.
    haveColour = ReadIntAny(file, 18, &r) && ReadIntAny(file, 19, &g) && ReadIntAny(file, 20, &b);
    if (haveColour) colour = static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
    if (ReadIntAny(file, 21, &v)) symbol = static_cast<char16_t>(v);
    const int e = file->GetError();
    // Codes outside 1 to 99 do not count as failures and are cleared, so that the caller does not
    // take them for one.
    if (!IsErrorCode(e) && e != 0) file->SetError(0);
    return IsErrorCode(e) ? e : 0;
}

int Publisher::LoadFromOstro(TaggedFile* node) {
    if (!node) return 0;
    int32_t v = 0;
    if (ReadIntAny(node, 0, &v)) importId = v;
    TaggedFieldEntry entry;
    if (node->FindField(1, 1, &entry) == 0 && (entry.type == kTfText || entry.type == kTfBytes)) {
        WString name;
        if (node->ReadString(1, name) == 0) {
            // The name goes to the publisher through SetName, which also notifies the subscribers,
            // and then to dimension 1 as well.
            SetName(name);
            CopyText16(dimensions[1].name, 128, name.c_str());
        }
    }
    ReadTextInto(node, 2, dimensions[1].units, 128);
    for (int d = 0; d < 2; ++d) {
        // A format that is missing or not stored as a record leaves the present one in place.
        if (node->FindField(4, d + 1, &entry) == 0 && entry.type == kTfRecord)
            LoadFormatRecord(node, 4, d + 1, formats[d]);
    }
    const int e = node->GetError();
    if (!IsErrorCode(e) && e != 0) node->SetError(0);
    return 0;
}

// ---- DataPublisher --------------------------------------------------------------------------------

DataPublisher::DataPublisher() : Publisher(1) {}
DataPublisher::~DataPublisher() = default;
int DataPublisher::AddDataPoint(const SampleRecord* sample) { return Publisher::AddDataPoint(sample); }

// ---- Subscriber -----------------------------------------------------------------------------------

Subscriber::Subscriber() { std::memset(static_cast<void*>(handles), 0, sizeof handles); }

Subscriber::~Subscriber() {
    for (auto& h : handles) {
        if (!h.publisher) continue;
        Publisher* p = h.publisher;
        // Unsubscribe finds the entry by the handle's address, so the handle is cleared
        // afterwards. This leaves no entry in the publisher's table that points at the deleted
        // subscriber.
        p->Unsubscribe(this, &h);
        h = DataHandle{};
    }
}

int Subscriber::Subscribe(Publisher* publisher, DataStore* dataSet) {
    if (!publisher) return -1;
    DataHandle* h = nullptr;
    // A handle without a publisher is free; when none is left, the subscription is refused.
    for (auto& c : handles)
        if (!c.publisher) {
            h = &c;
            break;
        }
    if (!h) return -1;
    // Filled in before the publisher is asked, because Publisher::Subscribe reads the data set
    // through the handle.
    h->publisher = publisher;
    h->dataSet = dataSet;
    h->inputId = 0;
    if (publisher->Subscribe(this, h) != 0) {
        *h = DataHandle{};
        return -1;
    }
    // The subscriber can still refuse here with a nonzero answer, and the subscription is then
    // undone. The publisher is compared because OnSubscribed may already have changed the handle
    // itself.
    if (OnSubscribed(h) != 0) {
        if (h->publisher == publisher) publisher->Unsubscribe(this, h);
        *h = DataHandle{};
        return -1;
    }
    return 0;
}

// Moves a handle to another publisher, to another data set of the same one, or ends it when
// newPublisher is null, which makes the handle free again. OnSubscriptionChanged follows in each
// of these cases, also when the new publisher refuses.
int Subscriber::ChangeSubscription(DataHandle* handle, Publisher* newPublisher, DataStore* newDataSet) {
    if (!handle) return -1;
    Publisher* old = handle->publisher;
    // The old publisher is left while the handle still holds its old values. With the same
    // publisher the table entry stays, and just the data set changes.
    if (old && old != newPublisher) old->Unsubscribe(this, handle);
    handle->publisher = newPublisher;
    handle->dataSet = newDataSet;
    if (newPublisher && newPublisher != old) {
        if (newPublisher->Subscribe(this, handle) != 0) {
            // The old subscription has already ended and is not restored; the handle ends up free.
            handle->publisher = nullptr;
            handle->dataSet = nullptr;
            OnSubscriptionChanged(handle);
            return -1;
        }
    } else if (newPublisher) {
        // The entry did not change, but the handle may have come onto or left the current data
        // set.
        newPublisher->RebuildListeners();
    }
    OnSubscriptionChanged(handle);
    return 0;
}

void Subscriber::Notify(DataHandle*, int) {}
void Subscriber::DescriptionChanged(DataHandle*) {}

// Hands the mode on to the subscriber's own publisher, which tells its subscribers in turn, so it
// reaches the end of the chain.
void Subscriber::MonitorOnlyChanged(DataHandle*, int on) {
    if (ownPublisher) ownPublisher->SetMonitorOnly(on);
}

DataHandle* Subscriber::FindEntry(Publisher* publisher, DataStore* dataSet) {
    for (auto& h : handles)
        if (h.publisher && h.publisher == publisher && h.dataSet == dataSet) return &h;
    return nullptr;
}

DataHandle* Subscriber::FindOrSubscribe(Publisher* publisher, DataStore* dataSet) {
    if (DataHandle* h = FindEntry(publisher, dataSet)) return h;
    if (Subscribe(publisher, dataSet) != 0) return nullptr;
    // Looked up again because Subscribe does not return the handle. The result is null if
    // OnSubscribed put the handle on another data set.
    return FindEntry(publisher, dataSet);
}

DataHandle* Subscriber::NextSubscription(DataHandle* after) {
    // The index comes from the distance to the array's start, so after must be one of this
    // subscriber's own handles and not a copy, such as the one BeginDataSet may pass to
    // DataSetChanged. Null starts at the beginning.
    int i = after ? static_cast<int>(after - handles) + 1 : 0;
    for (; i >= 0 && i < kMaxHandles; ++i)
        if (handles[i].publisher) return &handles[i];
    return nullptr;
}

// Gives one handle for each distinct publisher: with handles on A, A and B it returns the first
// and then the third. The walks over a publisher's inputs use it to visit each input once.
DataHandle* Subscriber::NextPublisher(DataHandle* after) {
    int i = after ? static_cast<int>(after - handles) + 1 : 0;
    for (; i >= 0 && i < kMaxHandles; ++i) {
        Publisher* p = handles[i].publisher;
        if (!p) continue;
        bool seen = false;
        // A publisher found at a lower index was already returned through that handle.
        for (int k = 0; k < i && !seen; ++k) seen = handles[k].publisher == p;
        if (!seen) return &handles[i];
    }
    return nullptr;
}

// Steps through the handles on one publisher, whichever data set they are on; a null publisher
// finds nothing.
DataHandle* Subscriber::FindSubscription(Publisher* publisher, DataHandle* after) {
    int i = after ? static_cast<int>(after - handles) + 1 : 0;
    for (; i >= 0 && i < kMaxHandles; ++i)
        if (handles[i].publisher && handles[i].publisher == publisher) return &handles[i];
    return nullptr;
}

// A null publisher counts the handles in use on all publishers.
int Subscriber::CountSubscriptions(Publisher* publisher) {
    int n = 0;
    for (auto& h : handles)
        if (h.publisher && (!publisher || h.publisher == publisher)) ++n;
    return n;
}
