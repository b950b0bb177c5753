// The world the importers' fuzz targets share: a scratch folder holding the settings store and the input
// file, English texts in a test language module, and a data manager with the calculator's objects (and,
// for formats that name sensors, the plug-and-play manager). Each input is written whole as the file the
// importer opens; Reset closes the experiment and drops what the manager made, so inputs do not meet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "acquisition/sources/PlindoManager.h"
#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "platform/registry.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

struct ImportFuzzWorld {
    std::filesystem::path folder;
    std::filesystem::path input;
    testsupport::TextTable texts;
    DataModelObjects objects;
    DataManager dm;

    ImportFuzzWorld(const char* scratchName, const char* fileName, bool plugAndPlay)
        : folder(testsupport::FuzzScratchFolder(scratchName)), input(folder / fileName) {
        platform::registry::SetStoreFolder(folder / "store");
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        dm.SetObjects(&objects);
        if (plugAndPlay) dm.SetDataSources(nullptr, new PlindoManager(), nullptr);
    }

    WString WriteInput(const uint8_t* data, size_t size) {
        {
            std::ofstream out(input, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        return WString(input.u16string().c_str());
    }

    void Reset() {
        if (auto* m = dynamic_cast<PlindoManager*>(dm.GetPlugAndPlay())) {
            m->RemoveAllSensors();
            m->DeleteAllTimers();
        }
        dm.CloseExperiment(false, false, false);
    }
};
