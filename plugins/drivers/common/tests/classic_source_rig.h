// Veltrix's classic data source over a real data manager, for driver tests and benchmarks: the staged
// driver module registered, the language folder, the classic sensor database, the manager's host and
// objects. Connect creates the source the way the program does; runs are polled with dm.PollAcquisition.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/sources/QXSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "driver_language.h"
#include "drivers/DriverModule.h"
#include "platform/com.h"
#include "testsupport/DataManagerDoubles.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempFolder.h"

namespace driver_test {

class ClassicSourceRig {
public:
    // moduleFile: the staged driver module; languages: the staged language folder; database: the
    // sensor database built at staging (copied, since the index writes beside it).
    bool Start(const std::filesystem::path& moduleFile, const std::filesystem::path& languages,
               const std::filesystem::path& database) {
        UseLanguageFolder(languages);
        if (platform::com::CallModuleRegistration(moduleFile, false) != platform::com::S_OK) return false;
        SignalInterface::ResetProcessState();
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        SetUiServices(&ui);
        dm.SetHost(&shell);
        dm.SetObjects(&objects);
        dm.ResetRunState(true);
        const std::filesystem::path copy = scratch.path() / database.filename();
        std::error_code error;
        std::filesystem::copy_file(database, copy, std::filesystem::copy_options::overwrite_existing, error);
        if (error || !index.Build(WString(copy.u16string().c_str()))) return false;
        dm.SetSensorIndex(&index);
        started_ = true;
        return true;
    }
    ~ClassicSourceRig() {
        if (!started_) return;
        dm.SetDataSources(nullptr, nullptr, nullptr);
        delete source;
        platform::com::CoFreeUnusedLibraries();
        LanguageResources::Instance().SetSource(nullptr);
        SetUiServices(nullptr);
        driver_module::FreeLanguage();
    }

    // The classic source of the data manager, connected to a box of the model; false when none answered.
    bool Connect(int model) {
        source = new SignalInterface();
        dm.SetDataSources(source, nullptr, nullptr);
        source->SetSourceActive(true);
        source->Connect(model);
        return source->HasDriver() && source->HardwareAnswered();
    }
    // Places a sensor of the database on a channel; its key, or 0.
    int Place(int sensorType, int channel) {
        const QXSensorIndexEntry* entry = source->FindIndexEntry(sensorType);
        QXSensor* placed = nullptr;
        if (!entry || source->PlaceSensor(*entry, channel, &placed, 0) != 0 || !placed) return 0;
        return placed->key;
    }
    // The source's publishers of a sensor key, in the order the driver announced them.
    std::vector<Publisher*> PublishersOf(int key) const {
        std::vector<Publisher*> out;
        for (int i = 0; i < source->MeasurementCount(); ++i)
            if (Publisher* p = source->GetMeasurement(i); p && p->GetSourceKey() == key) out.push_back(p);
        return out;
    }
    static uint32_t Count(Publisher* p) {
        return p && p->GetCurrentDataSet() ? p->GetCurrentDataSet()->GetCount() : 0u;
    }
    // A publisher's current samples as (time, value).
    static std::vector<std::pair<double, double>> Samples(Publisher* p) {
        std::vector<std::pair<double, double>> out;
        DataStore* ds = p ? p->GetCurrentDataSet() : nullptr;
        for (uint32_t i = 0; ds && i < ds->GetCount(); ++i) {
            SampleRecord r{};
            ds->GetSample(i, &r);
            out.push_back({r.values[0], r.values[1]});
        }
        return out;
    }

    testsupport::TempFolder scratch{"zclassic-rig"};
    testsupport::TextTable texts;
    testsupport::ScriptedUi ui;
    testsupport::RecordingHost shell;
    DataModelObjects objects;
    DataManager dm;
    QXSensorIconIndex index;
    SignalInterface* source = nullptr;

private:
    bool started_ = false;
};

}  // namespace driver_test
