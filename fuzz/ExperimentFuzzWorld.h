// The world the experiment-file fuzz targets share, made once per process: the data model, the input file
// in a scratch folder, and the settings store in that folder (the fuzzer never reads or writes the user's;
// an empty store answers the language look-ups of every load and save without opening a file). CheckWhole
// is what must hold after any opening, damaged or not.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/WString.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "platform/registry.h"
#include "testsupport/TempFolder.h"

struct ExperimentFuzzWorld {
    DataModelObjects objects;
    DataManager dm;
    ExperimentDocument doc{dm};
    std::filesystem::path folder;
    std::filesystem::path input = folder / "in.vx";
    WString inputName{input.u16string().c_str()};
    testsupport::FuzzInputFile inputFile{input};

    explicit ExperimentFuzzWorld(const char* scratchName) : folder(testsupport::FuzzScratchFolder(scratchName)) {
        dm.SetObjects(&objects);
        platform::registry::SetStoreFolder(folder / "store");
    }

    // The input, written whole as the file the next opening reads.
    void Write(const uint8_t* data, size_t size) const { inputFile.Write(data, size); }

    // Every publisher left in the tables is whole: its data sets read from first to last sample, and the
    // loading flag is down.
    void CheckWhole() {
        if (dm.IsLoading()) __builtin_trap();
        for (Publisher* p = dm.NextPublisher(nullptr); p; p = dm.NextPublisher(p)) {
            for (int n = 0; n < p->GetDataSetCount(); ++n) {
                DataStore* ds = p->GetDataSet(n);
                if (!ds) __builtin_trap();
                SampleRecord s{};
                const uint32_t count = ds->GetSampleCount();
                if (count && (ds->GetSample(0, &s) != 0 || ds->GetSample(count - 1, &s) != 0)) __builtin_trap();
            }
        }
    }

    // Closes the experiment so inputs do not meet.
    void Close() {
        dm.CloseExperiment(false, false, false);
        doc.ForgetKeptRecords();
    }
};
