// The test host of the Plindo tests and benchmark: a data source that is an interface manager (keys
// from 1000), recording the events it is told and the messages shown through its data services.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/publishers/Publisher.h"

namespace plindotest {

// Joins the two roles in one object. Sampling calls made on the data source are forwarded to the
// interface manager, and measurement queries are answered by looking the key up among its timers'
// and sensors' definitions through FindMeasurement. Notifications, messages and remote commands
// are answered at once and appended to public vectors, which a test reads afterwards. The free
// function below is separate: it turns a staged sheet into one with 4-byte fields and returns the
// path of the copy.
class TestHost : public DataSource, public InterfaceManager {
public:
    struct Message {
        std::u16string text;
        int kind;
    };
    TestHost() { SetOwner(this); }
    // Interfaces go from the last to the first until none is left. The body runs before the
    // members are destroyed, so a Notify raised during removal still finds `events` alive.
    ~TestHost() override {
        while (InterfaceCount()) RemoveInterface(InterfaceAt(InterfaceCount() - 1));
        DeleteAllStoredSensors();
    }

    int NextManagerKey() override { return nextKey++; }
    // `manager` is dereferenced, so it must not be null; the last argument is not recorded.
    void Notify(int event, MeasurementManager* manager, int) override { events.push_back({event, manager->GetId()}); }
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, const void*) override {
        messages.push_back({text, kind});
        // A message without options adds no entry here, so `buttons` and `messages` do not share
        // indexes.
        if (options) buttons.push_back(options->button1);
        return 0;
    }
    int32_t RemoteCommand(int32_t type) override {
        remoteCommands.push_back(type);
        return 0;
    }
    bool Shown(const std::u16string& text) const {
        for (const Message& m : messages)
            if (m.text == text) return true;
        return false;
    }

    // The data source's side.
    void Connect(int) override {}
    // The qualified name is needed: a plain StartSampling() would call this override again without
    // end. The same holds for StopSampling.
    int StartSampling() override { return InterfaceManager::StartSampling(); }
    int ProcessData() override { return InterfaceManager::Poll(); }
    int StopSampling() override { return InterfaceManager::StopSampling(); }
    int ReadValue(int, SampleRecord*) override { return 0; }
    // Polls nothing; the interface manager's own Poll is reached through ProcessData.
    int Poll() override { return 0; }
    int DescribeSource(ChannelSensorInfo*) override { return 0; }
    int GetMeasurementInfo(int key, ChannelSensorInfo* out) override {
        MeasurementDefinition* d = nullptr;
        // An unknown key gives -1 and leaves `out` as it was.
        if (!FindMeasurement(key, &d) || !d) return -1;
        *out = d->description;
        return 0;
    }
    int GetMeasurementAxes(int key, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) override {
        MeasurementDefinition* d = nullptr;
        if (!FindMeasurement(key, &d) || !d) return -1;
        *x = d->xAxis, *y = d->yAxis;
        return 0;
    }
    int GetSensorPicture(int, SensorIconInfo*, bool) override { return -1; }
    SensorSetupRecord* CreateSensorSetup(int) override { return nullptr; }
    void SampleRateChanged(SensorSetupRecord*, int) override {}
    SensorList* ListSensors(int) override { return nullptr; }
    // Declaring this overload hides the interface manager's AddSensor from name lookup, so the
    // using-declaration after it brings that back.
    int AddSensor(int, SetupPictureItem*) override { return 0; }
    using InterfaceManager::AddSensor;
    void RemoveSensor(int) override {}
    bool HasSensors() override { return true; }

    int nextKey = 1000;
    std::vector<std::pair<int, int>> events;  // event, manager id
    std::vector<Message> messages;
    std::vector<std::u16string> buttons;
    std::vector<int> remoteCommands;
};

// The photogate's sheet `staged` made to give 8-byte event records (its two gate fields as 4 bytes
// each), written into `folder`; its path, empty when it could not be read or written.
inline std::string PhotogateEventSheet(const std::filesystem::path& staged, const std::filesystem::path& folder) {
    std::ifstream f(staged, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    SensorDataSheet sheet;
    if (!sheet.Parse(bytes.data(), bytes.size())) return {};
    // Fields with a raw size of 0 keep it; the others become 4 bytes wide, whatever they were.
    for (int i = 0; i < sheet.measurementCount; ++i)
        if (sheet.MeasurementAt(i)->parameters.rawSize) sheet.MeasurementAt(i)->parameters.rawSize = 4;
    uint8_t buffer[kMaxDataSheetSize];
    size_t produced = 0;
    if (!sheet.Serialize(buffer, sizeof buffer, &produced)) return {};
    // The name is fixed, so a second call with the same folder replaces the first sheet.
    const std::filesystem::path path = folder / "Photogate8.sds";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer), std::streamsize(produced));
    return out ? path.string() : std::string();
}

}  // namespace plindotest
