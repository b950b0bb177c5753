// The full-screen programs' hand-off file: one tagged record with up to nine sensors, each with its
// measurements and their runs as arrays of times and values. The plug-and-play manager recreates the
// sensors from the same record; here the runs are filled into their publishers and one XY graph page
// shows them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "ImportRuns.h"
#include "app/import/ExperimentImport.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/store/DataStore.h"
#include "VeltrixTexts.h"

namespace {

// Reads a tagged file whose root must carry the hand-off signature, then walks sensors, their
// measurements and their runs as nested records. OpenHandOffRoot is the gate for the check, the
// name listing and the import. Child steps through numbered occurrences, and its null ends a loop.
// The import first lets the plug-and-play source load the root, then finds or makes a publisher
// for each measurement, and ReadRun copies the arrays into that publisher's data sets. Failed
// reads of optional fields clear the record's error so that the walk can go on.
constexpr int kHandOffMaxSensors = 9;
// A nested record; null (the parent's error cleared) when it is missing or unreadable.
std::unique_ptr<TaggedFile> Child(TaggedFile& parent, uint16_t tag, int occurrence) {
    TaggedFieldEntry e;
    // Occurrences count from 1. The type is checked first, so a field of another type under the
    // same tag counts as missing and ends the caller's loop.
    if (parent.FindField(tag, occurrence, &e) != 0 || e.type != kTfRecord) {
        parent.SetError(0);
        return nullptr;
    }
    TaggedFile* nested = nullptr;
    if (parent.ReadRecord(tag, &nested, occurrence) != 0 || !nested) {
        // A failed read may still have handed back an object, which belongs to this function.
        delete nested;
        parent.SetError(0);
        return nullptr;
    }
    return std::unique_ptr<TaggedFile>(nested);
}

bool ReadLongAny(TaggedFile& node, uint16_t tag, int64_t* out) {
    const bool ok = node.ReadInteger(tag, out) == 0;
    if (!ok) node.SetError(0);
    return ok;
}

// Without a readable count nothing is created. With a count of 0, or arrays that do not fit it,
// the run and its data set are still made and announced, but hold no samples.
void ReadRun(DataManager& dm, Publisher* publisher, TaggedFile& record) {
    int64_t n = 0;
    if (!ReadLongAny(record, 3002, &n)) return;
    // The record's kind is the run index from 0: kind 2 becomes run 3.
    const uint32_t run = static_cast<uint32_t>(record.GetKind()) + 1;
    EnsureImportedRun(dm, run);
    DataStore* set = nullptr;
    if (publisher->BeginDataSet(run, &set, nullptr) != 0 || !set) return;
    // The arrays are read as they are stored: their stored lengths, not the count, bound the reads.
    TaggedFieldEntry times, values;
    // Lengths are in bytes, 8 to a double: a count of 3 needs at least 24 bytes in each array.
    // Testing this before the vectors are made keeps a damaged count from asking for huge memory.
    if (n > 0 && record.FindField(3003, 1, &times) == 0 && record.FindField(3004, 1, &values) == 0 &&
        times.type == kTfDoubleArray && values.type == kTfDoubleArray && times.length / 8 >= n &&
        values.length / 8 >= n) {
        std::vector<double> t(static_cast<size_t>(n)), v(static_cast<size_t>(n));
        // Both arrays are read completely before the first sample is appended, so a failure in the
        // second leaves no partial run.
        if (record.ReadDoubleArray(3003, t.data(), static_cast<uint32_t>(n)) == 0 &&
            record.ReadDoubleArray(3004, v.data(), static_cast<uint32_t>(n)) == 0) {
            for (size_t i = 0; i < t.size(); ++i) {
                SampleRecord sample{};
                sample.valueCount = 2;
                sample.values[0] = t[i];
                sample.values[1] = v[i];
                set->AppendSample(&sample);
            }
        }
    }
    record.SetError(0);
    // The loading flag would hold the notice back; this one goes out now.
    const bool loading = dm.IsLoading();
    dm.SetLoading(false);
    publisher->NotifyDataSetChanged(set, nullptr);
    // The earlier state is put back, not simply true, since the caller may not have been loading.
    dm.SetLoading(loading);
}

// Opens the hand-off file's root record; false when it cannot be read or lacks the signature.
bool OpenHandOffRoot(const WString& path, TaggedFile& root) {
    if (root.Open(path, false) != 0) return false;
    WString signature;
    TaggedFieldEntry e;
    return root.FindField(1, 1, &e) == 0 && (e.type == kTfText || e.type == kTfBytes) &&
           root.ReadString(1, signature) == 0 && ExperimentFile::IsHandOffSignature(signature.View());
}

}  // namespace

// Only the root and its signature are tested, not the sensors below. The problem text is left
// alone on success.
bool CheckQuickdeckFile(const WString& path, WString& problem) {
    TaggedFile root;
    if (OpenHandOffRoot(path, root)) return true;
    problem = LoadResString(veltrix_texts::kTextNotHandOffFile);
    return false;
}

// Lists the distinct run names in the order they are first met. An unreadable file and one without
// names both give an empty string.
WString HandedRunNames(const WString& path) {
    constexpr size_t kMaxNamed = 8;
    TaggedFile root;
    if (!OpenHandOffRoot(path, root)) return WString();
    std::vector<WString> names;
    bool more = false;
    TaggedFieldEntry e;
    for (int i = 1; i <= kHandOffMaxSensors; ++i) {
        std::unique_ptr<TaggedFile> sensor = Child(root, 1000, i);
        if (!sensor) break;
        for (int k = 1;; ++k) {
            std::unique_ptr<TaggedFile> measurement = Child(*sensor, 2000, k);
            if (!measurement) break;
            for (int j = 1;; ++j) {
                std::unique_ptr<TaggedFile> run = Child(*measurement, 3000, j);
                if (!run) break;
                WString name;
                // The error needs no clearing here, because this run record is dropped at the end
                // of the pass.
                if (run->FindField(3001, 1, &e) != 0 || (e.type != kTfText && e.type != kTfBytes) ||
                    run->ReadString(3001, name) != 0 || name.IsEmpty())
                    continue;
                // Duplicates are dropped before the limit is tested, so a repeat of one of the
                // eight names adds no dots; only a ninth distinct name does.
                if (std::find(names.begin(), names.end(), name) != names.end()) continue;
                if (names.size() == kMaxNamed) {
                    more = true;
                    continue;
                }
                names.push_back(name);
            }
        }
    }
    WString joined;
    for (const WString& name : names) {
        if (!joined.IsEmpty()) joined += u", ";
        joined += name;
    }
    if (more) joined += u", ...";
    return joined;
}

int ImportQuickdeckFile(DataManager& dm, const WString& path, ImportPageHost* pages) {
    if (ExperimentDocument* document = dm.GetDocument()) document->SelectInterfaceKind(kInterfacePlugAndPlay);
    TaggedFile root;
    if (!OpenHandOffRoot(path, root)) return -1;
    TaggedFieldEntry e;
    // This has to come before the publisher lookups below, which would otherwise miss the
    // recreated sensors.
    if (DataSource* plindo = dm.GetPlugAndPlay()) plindo->Load(&root);
    root.SetError(0);

    // Stays null when no graph plugin is found; the runs are then still imported, just not shown.
    WorkbookPage* page = nullptr;
    WString name;
    if (FindDisplayPluginName(WString(kImportGraphClsid), name)) {
        platform::Rect area{};
        const bool hasArea = pages && pages->GetDocumentArea(&area);
        dm.CreateDisplay(name, nullptr, nullptr, hasArea ? &area : nullptr, &page);
    }

    for (int i = 1; i <= kHandOffMaxSensors; ++i) {
        std::unique_ptr<TaggedFile> sensor = Child(root, 1000, i);
        if (!sensor) break;
        int64_t id = 0;
        if (!ReadLongAny(*sensor, 1001, &id)) continue;
        for (int k = 1;; ++k) {
            std::unique_ptr<TaggedFile> measurement = Child(*sensor, 2000, k);
            if (!measurement) break;
            int64_t number = 0;
            if (!ReadLongAny(*measurement, 2001, &number)) continue;
            WString variable;
            variable.Format(u"#%d", static_cast<int>(number));
            // Sensor keys start at 1000: the first sensor is looked up under 1000, the ninth under
            // 1008, and measurement 7 as "#7".
            Publisher* publisher = dm.FindPublisher(999 + i, variable);
            if (!publisher) {
                auto* made = new DataPublisher();
                if (made->Register() != 0) {
                    // Only a publisher that failed to register is deleted here; a registered one
                    // is left to live on after the import.
                    delete made;
                    continue;
                }
                made->Deactivate();
                WString text;
                if (measurement->FindField(2002, 1, &e) == 0 && (e.type == kTfText || e.type == kTfBytes) &&
                    measurement->ReadString(2002, text) == 0) {
                    // A name of 300 characters keeps its first 255.
                    if (text.GetLength() > 255) text = text.Left(255);
                    made->SetName(text);
                }
                measurement->SetError(0);
                publisher = made;
            }
            // The publisher joins the page before its runs are read, so ReadRun's notices come
            // when it is already there. A disabled one is left off the page but still gets its
            // runs.
            if (page && publisher->IsEnabled()) page->AddData(publisher, nullptr);
            for (int j = 1;; ++j) {
                std::unique_ptr<TaggedFile> run = Child(*measurement, 3000, j);
                if (!run) break;
                ReadRun(dm, publisher, *run);
            }
        }
    }
    // A file with a valid signature but no sensors also counts as success.
    return 0;
}
