// Loads the classic interface source's item of an experiment file made of arbitrary bytes (saved
// set-ups are outside input: types, channels, keys, gains, rates, timer definitions), placing the
// sensors of the English database without a box; then saves and compares what was rebuilt.
#include <cstddef>
#include <cstdint>

#include "acquisition/sources/SignalInterface.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelObjects.h"
#include "datamodel/publishers/Publisher.h"

namespace {

struct World {
    DataModelObjects objects;
    DataManager dm;
    QXSensorIconIndex index;
    SignalInterface source;
    World() {
        dm.SetObjects(&objects);
        dm.ResetRunState(true);
        if (!index.Build(WString(VX_QKR_FILE))) __builtin_trap();
        dm.SetSensorIndex(&index);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    SignalInterface& source = world->source;
    DataManager& dm = world->dm;
    SignalInterface::SetKeyCounter(SignalInterface::kFirstKeyCounter);
    TaggedFile item;
    if (item.OpenMemory(data, static_cast<uint32_t>(size)) != 0) return 0;
    source.Load(&item);
    source.CompareSetupItem(&item);
    // Every placed sensor has a classic key of its own.
    for (QXSensor* s = source.GetSensors().Next(nullptr); s; s = source.GetSensors().Next(s)) {
        if (s->key < SourceKey::FirstClassicSensor || s->key > SourceKey::LastClassicSensor) __builtin_trap();
        for (QXSensor* o = source.GetSensors().Next(s); o; o = source.GetSensors().Next(o))
            if (o->key == s->key) __builtin_trap();
    }
    TaggedFile saved;
    if (saved.Create(0, false) == 0) source.Save(&saved);
    source.RemoveAllSensors();
    // Nothing of a removed sensor stays behind; the user timers go with the experiment.
    for (int key = SourceKey::FirstClassicSensor; key <= SourceKey::LastClassicSensor; ++key)
        if (dm.NextPublisher(nullptr, key) || dm.NextConstant(nullptr, key) || dm.NextCalculation(nullptr, key))
            __builtin_trap();
    while (Publisher* p = dm.NextPublisher(nullptr, SignalInterface::kUserTimerKey)) delete p;
    return 0;
}
