// Gate event records are outside input: any run of records goes through the interface manager into one
// timer of every kind (two photogates, the multi-input kinds on both), without a crash, a read past the
// run or a published NaN. Each input is a run of its own (the timers are reset first). Byte 0: bit 1
// makes the sequence timer learn, bit 2 chooses the photogate; the rest are the records.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/InterfaceManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "testsupport/LanguageModule.h"

namespace {

struct World {
    World() {
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        std::ifstream f(std::string(VX_DATASHEET_DIR) + "/Photogate.sds", std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        SensorDataSheet sheet;
        if (!sheet.Parse(bytes.data(), bytes.size())) std::abort();
        for (int i = 0; i < sheet.measurementCount; ++i)  // 8-byte event records
            if (sheet.MeasurementAt(i)->parameters.rawSize) {
                sheet.MeasurementAt(i)->parameters.rawSize = 8;
                break;
            }
        for (int port = 0; port < 2; ++port) {
            auto s = std::make_unique<PlindoSensor>(nullptr, port, 1000 + port);
            s->LoadFromDataSheet(sheet);
            s->SetSamplePeriod(0.01);
            if (s->GetSampleSize() < 7) std::abort();
            gates.push_back(std::move(s));
        }
        for (int kind = 1; kind <= PlindoTimer::kKinds; ++kind) {
            auto* t = static_cast<PlindoTimer*>(manager.AddTimer(kind, gates[0].get(), 0, 2000 + kind, 0));
            while (t->CanTakeInput() && t->InputCount() < 4)
                t->AddInput(gates[size_t(t->InputCount() / 2 % 2)].get(), t->InputCount() % 2);
        }
    }
    testsupport::TextTable texts;
    std::vector<std::unique_ptr<PlindoSensor>> gates;
    InterfaceManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1) return 0;
    world.manager.ResetTimers();
    for (auto& t : world.manager.Timers()) {
        auto* timer = static_cast<PlindoTimer*>(t.get());
        if (timer->GetKind() != 9) continue;
        // A demonstration is short; a learned sequence that only grows is started afresh.
        if (timer->PatternA().size() > 256) {
            world.manager.RemoveTimer(timer);
            world.manager.AddTimer(9, world.gates[0].get(), 0, 2009, 0);
            break;
        }
        timer->SetLearning((data[0] & 2) != 0);
    }
    PlindoSensor* sensor = world.gates[(data[0] >> 2) & 1].get();
    int progress = 0;
    if (world.manager.DeliverTimerEvents(sensor, data + 1, int(size - 1), &progress, 0) != 0) std::abort();
    for (auto& t : world.manager.Timers())
        for (MeasurementDefinition* d = t->FirstDefinition(); d; d = d->next)
            if (d->latestSample.valueCount &&
                (std::isnan(d->latestSample.values[0]) || std::isnan(d->latestSample.values[1])))
                std::abort();
    return 0;
}
