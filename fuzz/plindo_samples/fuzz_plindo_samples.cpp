// A device port's bytes are outside input: every staged datasheet's sensor decodes arbitrary byte
// runs into samples, and hands them as gate event records to a timer, without reading past the run
// or looping. Byte 0 chooses the sheet, byte 1 the decimation and mode, the rest is the port's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "testsupport/LanguageModule.h"

namespace {

class CountingTimer : public MeasurementManager, public GateEventTarget {
public:
    CountingTimer() : MeasurementManager(nullptr, 2000) {}
    void TakeGateEvent(PlindoSensor*, const GateEventRecord& r, int) override {
        if (r.gates > 15) std::abort();
        ++count;
    }
    int TimerKind() const override { return 9; }
    bool IsLearning() const override { return true; }
    size_t count = 0;
};

struct World {
    World() {
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        for (const auto& e : std::filesystem::directory_iterator(VX_DATASHEET_DIR)) {
            if (e.path().extension() != ".sds") continue;  // the sensors' icon module lies beside them
            std::ifstream f(e.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            SensorDataSheet sheet;
            if (!sheet.Parse(bytes.data(), bytes.size())) std::abort();  // the staged sheets are ours
            auto sensor = std::make_unique<PlindoSensor>(nullptr, -1, 1000 + int(sensors.size()));
            sensor->LoadFromDataSheet(sheet);
            sensors.push_back(std::move(sensor));
        }
        if (sensors.empty()) std::abort();
        manager.Timers().push_back(std::make_unique<CountingTimer>());
    }
    testsupport::TextTable texts;
    std::vector<std::unique_ptr<PlindoSensor>> sensors;
    InterfaceManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 2) return 0;
    PlindoSensor& sensor = *world.sensors[data[0] % world.sensors.size()];
    const int length = int(size - 2);
    const uint8_t* bytes = data + 2;
    sensor.ResetForRun(true);
    sensor.SetSamplePeriod(0.01 * (1 + (data[1] & 7)));
    sensor.SetDecimation(data[1] >> 5);
    if (sensor.GetSensorId() == PlindoSensor::kDigitalAdapter) sensor.SetMode((data[1] & 8) ? 2 : 1, nullptr);
    int progress = 0;
    int result = sensor.ProcessSamples(bytes, length, &progress, 0);
    if (result != 0 && result != 704) std::abort();
    const int size_ = sensor.GetSampleSize();
    if (result == 0 && size_ > 0 && progress != length / size_ * size_) std::abort();

    auto& timer = static_cast<CountingTimer&>(*world.manager.Timers().front());
    timer.count = 0;
    progress = 0;
    if (world.manager.DeliverTimerEvents(&sensor, bytes, length, &progress, 0) != 0) std::abort();
    if (size_ > 0 && timer.count != size_t(length / size_)) std::abort();
    return 0;
}
