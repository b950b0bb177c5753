// The datalogger's experiment file: one tree of tagged records. The set-up's sensors and timers and
// the measured data go to the plug-and-play manager; runs, manually entered columns, calculations,
// graphs, the first table and the notes are rebuilt here. Every field is read by the type the file
// stores (the firmware chooses the integer widths), and a missing or damaged record is skipped.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "acquisition/sources/PlindoManager.h"
#include "app/import/ExperimentImport.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OstroCompartment.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/store/DataStore.h"
#include "VeltrixTexts.h"

namespace {

// Bounds the inputs of one graph and the combined columns of the first table. Unlike the counts
// from CountHeld, these are not checked against the fields the record really holds.
constexpr int kOstroMaxInputs = 100;

// Any integer field (long, handle, int, bool ...) as the file stores it.
bool OstroLong(TaggedFile* node, uint16_t tag, int64_t* out, int occurrence = 1) {
    // A null node counts as a missing field, so callers that ignore the result set their default
    // before the call.
    if (!node) return false;
    return node->ReadInteger(tag, out, occurrence) == 0;
}

// The stored type decides the route: a double is read directly, anything else goes through
// OstroLong and is converted, so a column value stored as the integer 5 arrives as 5.0.
bool OstroDouble(TaggedFile* node, uint16_t tag, double* out, int occurrence) {
    TaggedFieldEntry e;
    if (!node || node->FindField(tag, occurrence, &e) != 0) return false;
    if (e.type == kTfDouble) return node->ReadDouble(tag, out, occurrence) == 0;
    int64_t v = 0;
    if (!OstroLong(node, tag, &v, occurrence)) return false;
    *out = static_cast<double>(v);
    return true;
}

// A text field cut to `chars` characters; false when missing or not a text.
bool OstroText(TaggedFile* node, uint16_t tag, WString& out, int occurrence = 1) {
    TaggedFieldEntry e;
    if (!node || node->FindField(tag, occurrence, &e) != 0) return false;
    if (e.type != kTfText && e.type != kTfBytes) return false;
    return node->ReadString(tag, out, occurrence) == 0;
}

// The room includes the terminating zero and must be at least 1, since room - 1 would wrap at 0.
// With room 32, a text of 40 units keeps its first 31 and the zero goes to dst[31].
void CopyCut(char16_t* dst, size_t room, const WString& text) {
    std::u16string_view v = text.View();
    const size_t n = std::min(v.size(), room - 1);
    std::copy_n(v.data(), n, dst);
    dst[n] = 0;
}

// Opens a nested record into a compartment of its kind. False (nothing owned) when it is missing
// or unreadable; the parent's error is then sticky, as the tagged record reader leaves it.
bool OpenChild(OstroCompartment& parent, uint16_t tag, int occurrence, OstroCompartment& child) {
    TaggedFile* node = parent.GetNode();
    if (!node) return false;
    TaggedFieldEntry e;
    // The type is checked before reading, so a field of another kind under this tag is refused
    // without allocating a nested reader.
    if (node->FindField(tag, occurrence, &e) != 0 || e.type != kTfRecord) return false;
    TaggedFile* nested = nullptr;
    if (node->ReadRecord(tag, &nested, occurrence) != 0 || !nested) {
        delete nested;
        return false;
    }
    // From here the compartment holds the nested reader, so no path after this point deletes it.
    child.SetNode(nested);
    return true;
}

// The count under tag, bounded: a count only says how many occurrences to look for.
int Count(OstroCompartment& c, uint16_t tag, int limit) {
    // A missing, zero or negative count gives 0, which makes the callers' loops run no times. The
    // minimum is taken in 64 bits before narrowing, so a stored 5,000,000,000 with limit 100 gives
    // 100 and does not wrap.
    int64_t n = 0;
    if (!OstroLong(c.GetNode(), tag, &n) || n <= 0) return 0;
    return static_cast<int>(std::min<int64_t>(n, limit));
}

// A count with no bound of its own, capped by the fields of itemTag the record holds: a lying count
// must not make the import run for hours.
int CountHeld(OstroCompartment& c, uint16_t countTag, uint16_t itemTag) {
    const int n = Count(c, countTag, INT32_MAX);
    // A count of 1,000,000 over 12 stored items gives 12, and a count of 5 over the same 12 gives
    // 5. Testing for 0 first also protects the node access, because Count returns 0 when there is
    // no node.
    return n == 0 ? 0
                  : static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), c.GetNode()->CountFields(itemTag)));
}

// Carries one import from an opened file into the data manager. Run calls the section readers in a
// fixed order: the set-up decides the keep mode that the data section completes, and graphs and
// tables can only find columns by import id once the data section has created them. Each section
// opens its own record from the root, so one that is absent does not stop the others.
class OstroReader {
public:
    OstroReader(DataManager& dm, ImportPageHost* pages) : dm_(dm), pages_(pages) {}

    int Run(const WString& path);

private:
    void ReadSetup(OstroCompartment& root);
    void ReadData(OstroCompartment& root);
    void ReadRuns(OstroCompartment& data);
    void ReadManualColumn(OstroCompartment& data, int i);
    void ReadCalculation(OstroCompartment& data, int i);
    void ReadGraphs(OstroCompartment& root);
    void ReadGraph(OstroCompartment& graph);
    void ReadTables(OstroCompartment& root);
    void ReadNotes(OstroCompartment& root);
    WorkbookPage* NewPage(const char16_t* classId, const WString& title);
    AlignerTransform* NewAligner(int key, int mode);
    // Ids 0 and -1 mean no column; -1 is also the default that readers set before reading an id.
    // The lookup only finds publishers that already exist, so it must follow the creation of the
    // column in question.
    Publisher* FindColumn(int64_t importId) {
        return importId == -1 || importId == 0 ? nullptr : dm_.FindPublisherByImportId(static_cast<int>(importId));
    }

    DataManager& dm_;
    // May be null; titles, window arrangement and notes are then left out while the data is still
    // imported.
    ImportPageHost* pages_;
    // Set in Run before any section is read. It stays null when the plug-and-play manager is of
    // another type, and sensors, timers and measured data are then passed over.
    PlindoManager* plindo_ = nullptr;
};

WorkbookPage* OstroReader::NewPage(const char16_t* classId, const WString& title) {
    // Display 1 is the fallback, used for pages without a class id and when no plug-in is found
    // for the one given.
    int displayId = 1;
    if (classId) {
        PluginRegistry lookup;
        // The local registry serves only when the data manager has none of its own.
        PluginRegistry* plugins = dm_.GetPluginRegistry() ? dm_.GetPluginRegistry() : &lookup;
        int found = 0;
        if (plugins->FindDisplayPlugin(WString(classId), nullptr, &found, nullptr) == 0) displayId = found;
    }
    WorkbookPage* page = dm_.NewWorkbookPage(classId ? WString(classId) : WString(), title, displayId, nullptr, true);
    if (page && pages_ && !title.IsEmpty()) pages_->SetPageTitle(page, title);
    return page;
}

// The caller owns the returned aligner until it passes it to AddPublisher, and must delete it if
// it gives up before that. Returns null when initialisation fails.
AlignerTransform* OstroReader::NewAligner(int key, int mode) {
    auto* aligner = new AlignerTransform(key, mode);
    if (aligner->Initialize() != 0) {
        delete aligner;
        return nullptr;
    }
    aligner->SetEnabled(0);
    // The description is fetched, changed in one field and written back, so its other fields keep
    // their values.
    ChannelSensorInfo info = aligner->Description();
    info.sourceKey = SourceKey::AlignedCopy;
    aligner->SetDescription(&info);
    aligner->AssignVariableName();
    return aligner;
}

void OstroReader::ReadSetup(OstroCompartment& root) {
    OstroExperimentSetupCompartment setup;
    if (!OpenChild(root, 3, 1, setup)) return;
    const int sensors = CountHeld(setup, 0, 1);
    for (int i = 1; i <= sensors; ++i) {
        OstroPlindoSensorCompartment sensor;
        // An unreadable sensor ends the sensor list, but those already handed over stay.
        if (!OpenChild(setup, 1, i, sensor)) break;
        if (plindo_) plindo_->ImportOstroSensors(&sensor);
    }
    // The error left by a failed sensor would otherwise still be set on the set-up record when the
    // timers are read.
    setup.ClearError();
    const int timers = CountHeld(setup, 2, 3);
    for (int i = 1; i <= timers; ++i) {
        OstroPlindoTimerCompartment timer;
        if (!OpenChild(setup, 3, i, timer)) break;
        if (plindo_) plindo_->ImportOstroTimers(&timer);
    }
    setup.ClearError();
    int64_t mode = 0;
    // Mode 2 switches keep mode on without a column, because no column has been read yet. ReadData
    // supplies it later from the id in field 9.
    if (OstroLong(setup.GetNode(), 4, &mode) && mode == 2) dm_.SetKeepMode(true, dm_.GetKeepPrompt(), nullptr);
}

void OstroReader::ReadRuns(OstroCompartment& data) {
    const int runs = Count(data, 0, DataManager::kMaxRuns);
    for (int i = 1; i <= runs; ++i) {
        OstroDataRunPropertiesCompartment run;
        // A damaged run is passed over but its position still counts: if the second is unreadable,
        // the third is still restored at index 2.
        if (!OpenChild(data, 1, i, run)) {
            data.ClearError();
            continue;
        }
        // Zeroed first, so a field missing from the file leaves 0 or an empty text.
        RunRecord record{};
        int64_t number = 0;
        if (OstroLong(run.GetNode(), 0, &number)) record.runNumber = static_cast<int32_t>(number);
        WString text;
        if (OstroText(run.GetNode(), 1, text)) CopyCut(record.name, 256, text);
        if (OstroText(run.GetNode(), 2, text)) CopyCut(record.startTime, 32, text);
        if (OstroText(run.GetNode(), 3, text)) CopyCut(record.stopTime, 32, text);
        record.visible = 0;
        dm_.RestoreRun(i - 1, record);
    }
}

// Creates the publisher first, then fills its data set from the stored values. Field 1 tells
// whether these are texts in field 4 or numbers in field 3.
void OstroReader::ReadManualColumn(OstroCompartment& data, int i) {
    OstroManualDataCompartment column;
    if (!OpenChild(data, 6, i, column)) {
        data.ClearError();
        return;
    }
    DataStore* set = nullptr;
    Publisher* publisher = dm_.NewDataPublisher(nullptr, nullptr, &set, 2, false, true, false, false);
    if (!publisher) return;
    OstroGeneralDataCompartment general;
    // The general record is optional here: without it the column is still created and its values
    // are read.
    if (OpenChild(column, 0, 1, general)) publisher->LoadFromOstro(general.GetNode());
    column.ClearError();
    int64_t texts = 0;
    OstroLong(column.GetNode(), 1, &texts);
    const int count = CountHeld(column, 2, texts ? 4 : 3);
    if (!set) return;
    TaggedFile* node = column.GetNode();
    // Each value becomes a pair of zero-based row and value, so a third value of 7.5 is stored as
    // (2, 7.5). File occurrences count from 1, hence the j + 1 in the reads.
    auto append = [&](int j, double v) {
        SampleRecord sample{};
        sample.valueCount = 2;
        sample.values[0] = j;
        sample.values[1] = v;
        set->AppendSample(&sample);
    };
    if (texts) {
        for (int j = 0; j < count; ++j) {
            // A text value is read and not converted: the column keeps its place with 0.
            WString text;
            if (!OstroText(node, 4, text, j + 1)) break;
            append(j, 0.0);
        }
        return;
    }
    // Runs of stored doubles are read in pieces; a value of another type is read on its own.
    constexpr uint32_t kPiece = 8192;
    std::vector<double> piece;
    // The header has no increment because a pass advances by as many values as it read. A pass
    // moves on by at least one value or leaves the loop, so it ends. With 20,000 doubles and full
    // pieces, the passes take 8192, 8192 and 3616.
    for (int j = 0; j < count;) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(count - j, kPiece));
        piece.resize(want);
        uint32_t got = 0;
        // A failed piece is not the end of the column: the error is cleared and the count set to
        // 0, which leads to the single read below.
        if (node->ReadFieldRun(sizeof(double), kTfDouble, 3, j + 1, want, piece.data(), &got) != 0) {
            node->SetError(0);
            got = 0;
        }
        for (uint32_t i = 0; i < got; ++i) append(j + static_cast<int>(i), piece[i]);
        j += static_cast<int>(got);
        if (got == 0) {
            double v = 0;
            // Reads one value with conversion, after which the next pass tries a whole piece
            // again. A value that cannot be read even this way ends the column, and the rows
            // before it remain.
            if (!OstroDouble(node, 3, &v, j + 1)) break;
            append(j++, v);
        }
    }
}

void OstroReader::ReadCalculation(OstroCompartment& data, int i) {
    OstroCalculationDataCompartment record;
    if (!OpenChild(data, 8, i, record)) {
        data.ClearError();
        return;
    }
    Calculation* calculation = nullptr;
    if (dm_.NewCalculation(&calculation, 1) != 0 || !calculation) return;
    OstroGeneralDataCompartment general;
    // Unlike a manual column, a calculation needs its general record; without it neither the
    // formula record nor the source key is applied.
    if (!OpenChild(record, 0, 1, general)) return;
    // Two loads from two records: the general one through Publisher here, then the calculation's
    // own through Calculation.
    if (static_cast<Publisher*>(calculation)->LoadFromOstro(general.GetNode()) != 0) return;
    record.ClearError();
    calculation->LoadFromOstro(record.GetNode());
    calculation->SetSourceKey(SourceKey::Calculation);
    calculation->AssignVariableName();
}

void OstroReader::ReadData(OstroCompartment& root) {
    OstroExperimentDataCompartment data;
    if (!OpenChild(root, 4, 1, data)) return;
    ReadRuns(data);
    data.ClearError();
    // The manager gets the whole data record, so it may leave an error on it; the clearing that
    // follows keeps the manual columns independent of that.
    if (plindo_) plindo_->ImportOstroData(&data);
    data.ClearError();
    int64_t keepId = 0;
    OstroLong(data.GetNode(), 9, &keepId);
    const int columns = CountHeld(data, 5, 6);
    for (int i = 1; i <= columns; ++i) ReadManualColumn(data, i);
    data.ClearError();
    // Completes the keep mode begun in ReadSetup. It has to wait until measured and manual columns
    // exist, and it leaves a keep column that is already set alone.
    if (dm_.GetKeepMode() && !dm_.GetKeepPublisher() && keepId != 0) {
        if (Publisher* keep = FindColumn(keepId)) dm_.SetKeepMode(true, dm_.GetKeepPrompt(), keep);
    }
    const int calculations = Count(data, 7, DataManager::kMaxCalculations);
    for (int i = 1; i <= calculations; ++i) ReadCalculation(data, i);
    // Once all exist, calculations that name later ones are bound.
    for (Calculation* c = dm_.NextCalculation(nullptr, SourceKey::Calculation); c;
         c = dm_.NextCalculation(c, SourceKey::Calculation)) {
        WString formula;
        c->GetFormula(formula);
        c->SetFormula(formula);
    }
}

// Builds one page in one of two ways. Two or more inputs that are not marked separate are joined
// through an aligner and shown as one data set; otherwise each column is added with the data set
// of its own run.
void OstroReader::ReadGraph(OstroCompartment& graph) {
    const int inputs = Count(graph, 7, kOstroMaxInputs);
    if (inputs == 0) return;
    WString title;
    OstroText(graph.GetNode(), 0, title);
    int64_t separate = 0;
    OstroLong(graph.GetNode(), 1, &separate);
    WorkbookPage* page = NewPage(kImportGraphClsid, title);
    if (!page) return;
    struct Input {
        Publisher* column;
        int64_t run;
    };
    std::vector<Input> found;  // in file order; null columns kept for the first input's run
    for (int i = 1; i <= inputs; ++i) {
        OstroGraphInputCompartment input;
        Input in{nullptr, 0};
        if (OpenChild(graph, 8, i, input)) {
            // If the id cannot be read, -1 makes FindColumn return null and the input is kept
            // without a column.
            int64_t id = -1;
            OstroLong(input.GetNode(), 0, &id);
            OstroLong(input.GetNode(), 1, &in.run);
            in.column = FindColumn(id);
        } else {
            graph.ClearError();
        }
        // Pushed even when unreadable, so the list has one entry per counted input and front()
        // below is valid.
        found.push_back(in);
    }
    // The test uses the count from the file, not the columns found: two inputs of which only one
    // resolves still go through the aligner.
    if (separate == 0 && inputs >= 2) {
        // By-index matching is the starting choice only in keep mode with no start condition.
        // Otherwise values are interpolated, unless a column found below rules that out.
        int mode = dm_.GetKeepMode() && dm_.GetStartMode() == kConditionNone ? AlignerTransform::kByIndex
                                                                             : AlignerTransform::kInterpolate;
        // A column that is not measured over time is matched sample for sample.
        for (const Input& in : found)
            if (in.column && in.column->Dimension(0).kind != 1) mode = AlignerTransform::kByIndex;
        AlignerTransform* aligner = NewAligner(0, mode);
        if (!aligner) return;
        int added = 0;
        // Subscribed from last to first, so the last input in the file becomes the aligner's
        // first.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            if (!it->column) continue;
            if (aligner->SubscribeAll(it->column, nullptr) == 0) ++added;
        }
        // With nothing subscribed or a failed computation the aligner is still owned here and must
        // be deleted. After AddPublisher it must not be.
        if (added == 0 || aligner->RecomputeAll(false) != 0) {
            delete aligner;
            return;
        }
        dm_.AddPublisher(aligner);
        // The run shown is that of the first input in the file, even if that input's column was
        // not found.
        page->AddData(aligner, aligner->FindDataSet(static_cast<uint32_t>(found.front().run)));
        return;
    }
    for (const Input& in : found) {
        if (!in.column) continue;
        // An input whose run has no data set is left off the page.
        if (DataStore* set = in.column->FindDataSet(static_cast<uint32_t>(in.run))) page->AddData(in.column, set);
    }
}

void OstroReader::ReadGraphs(OstroCompartment& root) {
    OstroGraphWindowCompartment window;
    if (!OpenChild(root, 6, 1, window)) return;
    const int graphs = CountHeld(window, 1, 2);
    for (int i = 1; i <= graphs; ++i) {
        OstroGraphCompartment graph;
        // An unreadable graph ends the list; pages built before it stay.
        if (!OpenChild(window, 2, i, graph)) break;
        ReadGraph(graph);
    }
}

void OstroReader::ReadTables(OstroCompartment& root) {
    OstroTableWindowCompartment window;
    if (!OpenChild(root, 7, 1, window)) return;
    // Serves only as a test that a table exists, since just the first one is opened.
    if (Count(window, 1, INT32_MAX) == 0) return;
    OstroTableCompartment table;
    if (!OpenChild(window, 2, 1, table)) return;
    WorkbookPage* page = NewPage(kImportTableClsid, WString());
    if (!page) return;
    const int combined = Count(table, 3, kOstroMaxInputs);
    struct Input {
        Publisher* column;
        int64_t run;
    };
    std::vector<Input> inputs;
    // Ids and runs are parallel repeated fields of the table itself: occurrence i of field 4
    // belongs with occurrence i of field 5.
    for (int i = 1; i <= combined; ++i) {
        int64_t id = -1, run = 0;
        OstroLong(table.GetNode(), 4, &id, i);
        OstroLong(table.GetNode(), 5, &run, i);
        inputs.push_back({FindColumn(id), run});
    }
    if (combined >= 2) {
        // Tables always interpolate, while graphs choose their mode from the keep settings and
        // columns.
        if (AlignerTransform* aligner = NewAligner(1, AlignerTransform::kInterpolate)) {
            int added = 0;
            int64_t lastRun = 0;
            for (const Input& in : inputs) {
                if (!in.column) continue;
                if (aligner->SubscribeAll(in.column, nullptr) == 0) ++added;
                // Ends as the run of the last column that was found: runs 1, 1 and 2 show run 2,
                // but if the third column is missing, run 1.
                lastRun = in.run;
            }
            if (added == 0 || aligner->RecomputeAll(false) != 0) {
                // Only the combined part is dropped; the single columns below are still added to
                // the page.
                delete aligner;
            } else {
                dm_.AddPublisher(aligner);
                page->AddData(aligner, aligner->FindDataSet(static_cast<uint32_t>(lastRun)));
            }
        }
    } else if (combined == 1 && inputs.front().column) {
        if (DataStore* set = inputs.front().column->FindDataSet(static_cast<uint32_t>(inputs.front().run)))
            page->AddData(inputs.front().column, set);
    }
    const int columns = CountHeld(table, 6, 7);
    for (int i = 1; i <= columns; ++i) {
        OstroTableColumnCompartment column;
        if (!OpenChild(table, 7, i, column)) break;
        // The defaults make an incomplete record harmless: without an index it stays -1 and the
        // column is skipped, and without an id no publisher is found.
        int64_t index = -1, skip = 0, id = -1;
        OstroLong(column.GetNode(), 0, &index);
        OstroLong(column.GetNode(), 1, &skip);
        OstroLong(column.GetNode(), 4, &id);
        if (index < 0 || skip) continue;
        Publisher* shown = FindColumn(id);
        // Single columns name no run, so their data set 0 is shown.
        if (shown && shown->GetDataSet(0)) page->AddData(shown, shown->GetDataSet(0));
    }
}

void OstroReader::ReadNotes(OstroCompartment& root) {
    OstroNotesWindowCompartment notes;
    if (!OpenChild(root, 9, 1, notes)) {
        // The windows are arranged on this path too, so the graph and table pages are laid out
        // even when there are no notes.
        if (pages_) pages_->CascadeWorkbookWindows();
        return;
    }
    WorkbookPage* page = NewPage(nullptr, LoadResString(veltrix_texts::kTextNotesPage));
    // Done after the notes page is created, so that page exists when the windows are arranged, and
    // before its text is filled in.
    if (pages_) pages_->CascadeWorkbookWindows();
    if (page && pages_) pages_->ImportNotes(page, *notes.GetNode());
}

// Returns -1 only when the file cannot be opened, before the data manager is touched. After that
// it returns 0, even if sections were missing or damaged.
int OstroReader::Run(const WString& path) {
    OstroExperimentCompartment root;
    {
        // The unique pointer frees the reader if opening fails; on success release hands it to the
        // root compartment, which the sections read from.
        auto node = std::make_unique<TaggedFile>();
        if (node->Open(path, false) != 0) return -1;
        root.SetNode(node.release());
    }
    // The interface is selected before the manager is fetched on the next line, so that the cast
    // sees the manager in place after the switch.
    if (ExperimentDocument* document = dm_.GetDocument()) document->SelectInterfaceKind(kInterfacePlugAndPlay);
    plindo_ = dynamic_cast<PlindoManager*>(dm_.GetPlugAndPlay());

    int64_t lastRun = 0;
    // The range check comes before the narrowing cast: a negative number or one above
    // 4,294,967,295 is ignored instead of wrapping to a wrong run number.
    if (OstroLong(root.GetNode(), 1, &lastRun) && lastRun >= 0 && lastRun <= UINT32_MAX)
        dm_.SetLastRunNumber(static_cast<uint32_t>(lastRun));
    root.ClearError();
    // A damaged section leaves the root's error set; each section starts afresh.
    ReadSetup(root);
    root.ClearError();
    ReadData(root);
    root.ClearError();
    ReadGraphs(root);
    root.ClearError();
    ReadTables(root);
    root.ClearError();
    ReadNotes(root);
    // Comes last, because building the document from the file should not count as an edit by the
    // user.
    dm_.ClearModified();
    return 0;
}

}  // namespace

// Tests only that the file opens as a tagged file, not which records it holds. The problem text is
// written only on failure.
bool CheckOstroFile(const WString& path, WString& problem) {
    TaggedFile root;
    if (root.Open(path, false) == 0) return true;
    problem = LoadResString(veltrix_texts::kTextNotOstroFile);
    return false;
}

// Uses a reader for this one call. The result is that of Run: 0 once the file was opened, -1 if it
// could not be.
int ImportOstroFile(DataManager& dm, const WString& path, ImportPageHost* pages) {
    return OstroReader(dm, pages).Run(path);
}
