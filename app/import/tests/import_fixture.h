// The importers' test fixture: a data manager with the calculator's objects, the recording workbook shell whose
// pages record the data they were given, English texts, scripted answers, and a small writer of
// tagged record trees for the fixture files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/import/ExperimentImport.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/registry.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"

namespace importtest {

namespace fs = std::filesystem;

// The workbook shell's pages record the data, title and notes they were given.
using FakePage = testsupport::RecordingShell::Page;

class RecordingPages : public ImportPageHost {
public:
    std::vector<std::u16string> calls;
    void SetPageTitle(WorkbookPage* page, const WString& title) override {
        static_cast<FakePage*>(page)->title = title;
    }
    void ImportNotes(WorkbookPage* page, TaggedFile&) override {
        static_cast<FakePage*>(page)->notes = true;
        calls.push_back(u"notes");
    }
    void CascadeWorkbookWindows() override { calls.push_back(u"cascade"); }
};

// Writes a record's fields; nested records are written by their own writer.
using Writer = std::function<void(TaggedFile&)>;

inline void Child(TaggedFile& parent, uint16_t tag, const Writer& write, uint8_t kind = 0) {
    TaggedFile child;
    ASSERT_EQ(child.Create(kind, true), 0);
    write(child);
    ASSERT_EQ(parent.WriteRecord(tag, child), 0);
}

// A datalogger experiment of one measurement (import id 5) with one run.
inline void Datalogger(TaggedFile& root) {
    root.WriteHandle(1, 3);
    Child(root, 4, [](TaggedFile& d) {
        d.WriteLong(5, 1);
        Child(d, 6, [](TaggedFile& c) {
            Child(c, 0, [](TaggedFile& g) { g.WriteHandle(0, 5); });
            c.WriteLong(2, 1);
            c.WriteDouble(3, 2.5);
        });
    });
}

// Hand-off files as the full-screen programs write them: measurements with their runs.
struct RunData {
    uint8_t kind;
    std::vector<double> times, values;
};

inline Writer Measurement(int number, const char16_t* name, std::vector<RunData> runs) {
    return [=](TaggedFile& m) {
        m.WriteLong(2001, number);
        m.WriteText(2002, name);
        for (const RunData& r : runs)
            Child(
                m, 3000,
                [&](TaggedFile& run) {
                    run.WriteInt(3002, int32_t(r.times.size()));
                    if (r.times.empty()) return;  // the writer stores no empty array
                    run.WriteDoubleArray(3003, uint32_t(r.times.size()), r.times.data());
                    run.WriteDoubleArray(3004, uint32_t(r.values.size()), r.values.data());
                },
                r.kind);
    };
}

inline Writer HandOff(const char16_t* signature, std::vector<Writer> measurements) {
    return [=](TaggedFile& root) {
        root.WriteText(1, signature);
        Child(root, 1000, [&](TaggedFile& sensor) {
            sensor.WriteLong(1001, 4242);  // no plug-and-play manager here: new publishers take the data
            for (const Writer& m : measurements) Child(sensor, 2000, m);
        });
    };
}

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::registry::SetStoreFolder(dir_ / "store");
        testsupport::InstallLanguageModule(texts_, u"/nonexistent-vx-resources");
        SetUiServices(&ui_);
        dm_.SetObjects(&objects_);
        dm_.SetWorkbookShell(&shell_);
    }
    void TearDown() override {
        dm_.CloseExperiment(false, false, false);
        SetUiServices(nullptr);
        platform::registry::SetStoreFolder({});
    }
    // A file whose root record has the given fields.
    WString Write(const std::string& name, const Writer& root) {
        const WString path((dir_ / name).u16string().c_str());
        TaggedFile out;
        EXPECT_EQ(out.Open(path, true), 0);
        root(out);
        EXPECT_EQ(out.Close(), 0);
        return path;
    }
    FakePage* Page(size_t i) { return i < shell_.pages.size() ? shell_.pages[i].get() : nullptr; }
    static std::vector<std::pair<double, double>> Samples(DataStore* set) {
        std::vector<std::pair<double, double>> out;
        for (uint32_t i = 0; set && i < set->GetCount(); ++i) {
            SampleRecord s{};
            set->GetSample(i, &s);
            out.emplace_back(s.values[0], s.values[1]);
        }
        return out;
    }

    testsupport::TempFolder scratch_{"import"};
    fs::path dir_ = scratch_.path();
    testsupport::TextTable texts_;
    testsupport::ScriptedUi ui_;
    testsupport::RecordingShell shell_;
    RecordingPages pages_;
    DataModelObjects objects_;
    DataManager dm_;
};

}  // namespace importtest
