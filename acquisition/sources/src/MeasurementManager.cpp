// The measurement manager base: definitions, their registration with the data model, namesake
// groups, default displays and icons.
#include "acquisition/sources/MeasurementManager.h"

#include "VeltrixTexts.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "datamodel/store/Records.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// One painter serves all managers. While it is null, GetIcon returns null.
ManagerIconPainter g_iconPainter = nullptr;

}  // namespace

void SetManagerIconPainter(ManagerIconPainter painter) { g_iconPainter = painter; }

// The destructor still calls RemoveMeasurement through services, so a non-null pointer must stay
// valid until the manager is gone.
MeasurementManager::MeasurementManager(IZarvoDataServices* services, int id)
    : id(id), name(LoadResString(veltrix_texts::kTextUnnamedManager)), services(services) {}

MeasurementManager::~MeasurementManager() { ReleaseDefinitions(); }

// Returning false tells GetIcon to pass no drawn image to the painter.
bool MeasurementManager::DrawIcon(IconImage*, bool) { return false; }

// While this is false, AssignDisplays registers measurements as inactive and GetIcon asks for the
// not-ready overlay.
bool MeasurementManager::IsReady() { return false; }

// Withdraws each registered definition from the services before deleting it. Pointers obtained
// from FindMeasurement or FindGroupHead are invalid afterwards.
void MeasurementManager::ReleaseDefinitions() {
    MeasurementDefinition* d = firstDefinition;
    while (d) {
        // Read before the delete, which takes the link with it.
        MeasurementDefinition* next = d->next;
        if (d->index != -1 && services) services->RemoveMeasurement(d->index);
        delete d;
        d = next;
    }
    firstDefinition = nullptr;
    // The sampled chain runs through the same objects, so its head must be dropped too.
    firstSampled = nullptr;
    sampleSize = 0;
}

// Takes ownership: the definition must come from new and must not be in a list already, since its
// next pointer is reset. It goes to the end because list order decides the order of raw fields.
// LinkDefinitions has to run afterwards to bring it into the chains.
void MeasurementManager::AddMeasurement(MeasurementDefinition* definition) {
    definition->description.sourceKey = id;
    WString variable;
    // The variable name is built from the id: 12 gives "#12".
    variable.Format(u"#%d", int(definition->id));
    CopyText(definition->description.variableName, 32, variable.c_str());
    definition->next = nullptr;
    MeasurementDefinition** slot = &firstDefinition;
    while (*slot) slot = &(*slot)->next;
    *slot = definition;
}

// Rebuilds the sampled chain, the source links and the namesake groups from the plain list, so it
// can run again after definitions were added.
void MeasurementManager::LinkDefinitions() {
    firstSampled = nullptr;
    sampleSize = 0;
    MeasurementDefinition* lastSampled = nullptr;
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        // Cleared for the whole list before any LinkSources call. A definition may register with a
        // source further down, and clearing in the same pass would wipe that entry.
        d->dependents.fill(nullptr);
        d->nextSampled = nullptr;
        if (d->sampled && d->rawSize > 0) {
            (lastSampled ? lastSampled->nextSampled : firstSampled) = d;
            lastSampled = d;
            // The size of one raw record as the sum of its fields: 2, 4 and 1 give 7.
            sampleSize += d->rawSize;
        }
    }
    std::vector<MeasurementDefinition*> ungrouped;
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        d->LinkSources(firstDefinition);
        d->nextNamesake = nullptr;
        d->nextGroup = nullptr;
        ungrouped.push_back(d);
    }
    // Groups of namesakes, in list order; every member points on to the next group's head.
    std::vector<std::vector<MeasurementDefinition*>> groups;
    // Entries already placed in a group are set to null and skipped. Names A, B, A, C give the
    // groups A A, B and C.
    for (size_t i = 0; i < ungrouped.size(); ++i) {
        if (!ungrouped[i]) continue;
        std::vector<MeasurementDefinition*> group{ungrouped[i]};
        for (size_t j = i + 1; j < ungrouped.size(); ++j)
            if (ungrouped[j] && CompareText(ungrouped[j]->description.name, ungrouped[i]->description.name) == 0) {
                group.push_back(ungrouped[j]);
                ungrouped[j] = nullptr;
            }
        ungrouped[i] = nullptr;
        groups.push_back(std::move(group));
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        MeasurementDefinition* nextHead = g + 1 < groups.size() ? groups[g + 1].front() : nullptr;
        for (size_t k = 0; k < groups[g].size(); ++k) {
            groups[g][k]->nextNamesake = k + 1 < groups[g].size() ? groups[g][k + 1] : nullptr;
            groups[g][k]->nextGroup = nextHead;
        }
    }
    // A preferred member is enabled and the rest of its group disabled. With several preferred
    // ones the last in list order wins; a group without any keeps its flags.
    for (const auto& group : groups)
        for (MeasurementDefinition* d : group)
            if (d->preferredBit4 || d->preferredBit5)
                for (MeasurementDefinition* m : group) m->description.enabled = m == d ? 1 : 0;
}

// Returns the first definition with this id in list order, or null when there is none.
MeasurementDefinition* MeasurementManager::FindMeasurement(uint16_t definitionId) const {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->id == definitionId) return d;
    return nullptr;
}

// Needs the chains from LinkDefinitions. The first definition heads the first group, so the walk
// can start there and step from head to head.
MeasurementDefinition* MeasurementManager::FindGroupHead(uint16_t definitionId) const {
    for (MeasurementDefinition* head = firstDefinition; head; head = head->nextGroup) {
        if (!head->nextNamesake) continue;  // a group of one is no group
        for (MeasurementDefinition* m = head; m; m = m->nextNamesake)
            if (m->id == definitionId) return head;
    }
    return nullptr;
}

// Also false for an unknown id or a group of one, because FindGroupHead then returns null and the
// loop does not run.
bool MeasurementManager::IsGroupEnabled(uint16_t definitionId) const {
    MeasurementDefinition* head = FindGroupHead(definitionId);
    for (MeasurementDefinition* m = head; m; m = m->nextNamesake)
        if (m->description.enabled) return true;
    return false;
}

void MeasurementManager::SetActive(bool on) {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->index != -1 && services) services->SetMeasurementActive(d->index, on ? 1 : 0);
}

// Stops with -1 at the first data set that cannot begin; a registered definition without services
// counts as such a failure. runNumber is taken over only after all have begun, and run is read
// then, so it must not be null.
int MeasurementManager::BeginDataSets(int32_t* run, const char16_t* runName, double startTime) {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next)
        if (d->index != -1 && (!services || services->BeginDataSet(d->index, run, runName, startTime) != 0)) return -1;
    runNumber = *run;
    return 0;
}

// Clears what Compute carries from sample to sample. Otherwise function 4 would go on counting
// from the last total and function 5 would take its first slope against a sample of the previous
// run. Zero offsets survive unless clearOffsets is set.
void MeasurementManager::ResetRunState(bool clearOffsets) {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        d->latestSample = SampleRecord{};
        d->storedSample = SampleRecord{};
        d->stored = 0;
        d->accumulatedX = 0.0;
        d->accumulatedValue = 0.0;
        d->low = 0;
        d->sourceSamples.fill(SampleRecord{});
        if (clearOffsets) d->zeroOffset = 0.0;
    }
}

// Maps a display kind to the class id handed to ShowMeasurement. Null for other kinds makes
// PickDefaultDisplay show nothing.
const char16_t* MeasurementManager::DisplayClassOf(int displayKind) {
    switch (displayKind) {
        case 1: return u"{E306A375-7893-11D1-8169-00609730B9EA}";
        case 2: return u"{31B7B559-FD30-11D0-835B-006097DF6F3A}";
        case 3: return u"{1D3D2003-AD5E-11D1-918B-006008C60881}";
        case 4: return u"{D04A0CF7-0631-11D2-9200-006008C60881}";
        default: return nullptr;
    }
}

void MeasurementManager::PickDefaultDisplay(int index, int displayKind) {
    if (const char16_t* classId = DisplayClassOf(displayKind); classId && services)
        services->ShowMeasurement(index, classId);
}

// Registers the definitions that have no index yet, so it can be called repeatedly; one that the
// services refuse keeps -1 and is tried again next time. Hidden definitions stay unregistered but
// can still feed their dependents.
int MeasurementManager::AssignDisplays() {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        if (d->index != -1 || d->hidden || !services) continue;
        int32_t index = -1;
        // The key holds the manager's id above the low 16 bits and the definition's id in them: 3
        // and 12 give 196620.
        if (services->AddMeasurement((id << 16) | d->id, &index) != 0) continue;
        d->index = index;
        if (!IsReady()) services->SetMeasurementActive(index, 0);
        if (d->description.enabled) PickDefaultDisplay(index, d->displayKind);
    }
    return 1;
}

// Returns 1 in every case, so the result does not tell whether the measurement was found. The
// local flag changes only together with the services.
int MeasurementManager::EnableMeasurement(int definitionId, bool on) {
    MeasurementDefinition* d = FindMeasurement(static_cast<uint16_t>(definitionId));
    if (d && d->index != -1 && services) {
        services->SetMeasurementEnabled(d->index, on ? 1 : 0);
        d->description.enabled = on ? 1 : 0;
    }
    return 1;
}

int MeasurementManager::LinkMeasurements(int a, int b) {
    MeasurementDefinition* first = FindMeasurement(static_cast<uint16_t>(a));
    MeasurementDefinition* second = FindMeasurement(static_cast<uint16_t>(b));
    if (first && second && first->index != -1 && second->index != -1 && services)
        services->ReplaceMeasurement(first->index, second->index);
    // The enabled flags are read back from the services after the replacement instead of being
    // worked out here.
    RefreshEnabled();
    return 1;
}

void MeasurementManager::RefreshEnabled() {
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        int32_t on = 0;
        // An unregistered definition or a failed query keeps its present flag.
        if (d->index != -1 && services && services->IsMeasurementEnabled(d->index, &on) == 0)
            d->description.enabled = on;
    }
}

// Copies the description out; for an unknown id it returns -1 and leaves out untouched.
int MeasurementManager::GetMeasurementInfo(int definitionId, ChannelSensorInfo* out) const {
    const MeasurementDefinition* d = FindMeasurement(static_cast<uint16_t>(definitionId));
    if (!d) return -1;
    *out = d->description;
    return 0;
}

// Writes both axes or, for an unknown id, neither. The copied axes include the numberFormat
// member, which the definition's destructor deletes.
int MeasurementManager::GetMeasurementAxes(int definitionId, ChannelMeasurementInfo* x,
                                           ChannelMeasurementInfo* y) const {
    const MeasurementDefinition* d = FindMeasurement(static_cast<uint16_t>(definitionId));
    if (!d) return -1;
    *x = d->xAxis;
    *y = d->yAxis;
    return 0;
}

void* MeasurementManager::GetIcon(int* size, bool flag) {
    // An incoming size of 2 asks for 32 pixels; any other value, or a null pointer, gives 16. The
    // caller's variable is then reset to 0.
    const int pixels = size && *size == 2 ? 32 : 16;
    if (size) *size = 0;
    IconImage drawn(pixels);
    const bool drew = DrawIcon(&drawn, pixels == 32);
    if (!g_iconPainter) return nullptr;
    ManagerIconRequest request;
    request.size = pixels;
    // An id below zero would turn into a huge unsigned number, so it is passed as 0.
    request.iconId = iconId > 0 ? static_cast<unsigned>(iconId) : 0;
    request.iconModule = iconModule.c_str();
    // drawn is a local image, so the painter must be finished with it when it returns.
    request.drawn = drew ? &drawn : nullptr;
    request.overlay = (!IsReady() || !flag) ? kNotReadyIcon : 0;
    return g_iconPainter(request);
}

// Extends the manager's name and, on request, the description names. The axis names stay as they
// are.
void MeasurementManager::AppendNameSuffix(const WString& suffix, bool measurementsToo) {
    name += suffix;
    if (!measurementsToo) return;
    for (MeasurementDefinition* d = firstDefinition; d; d = d->next) {
        AppendText(d->description.name, kMaxDefinitionText, suffix.c_str());
        // Called after the text has changed, so that the services are notified with the new name
        // in place.
        if (d->index != -1 && services) services->UpdateMeasurement(d->index);
    }
}

// The upper limit comes before the lower one in the parameters. The axis's numberFormat is left
// alone.
void SetAxis(ChannelMeasurementInfo& axis, const WString& name, const WString& units, double upper, double lower,
             double resolution, int kind) {
    CopyText(axis.name, name.c_str());
    CopyText(axis.units, units.c_str());
    axis.upperLimit = upper;
    axis.lowerLimit = lower;
    axis.resolution = resolution;
    axis.kind = kind;
}
