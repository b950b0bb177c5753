// The plug-and-play source's side of the setup window: pictures of the connected interfaces, set-up
// records of sensors, timers and instruments and the edits made to them, the lists of what can be
// added, adding and removing, and the sensor events of the interfaces.
#include <algorithm>
#include <cstdio>

#include "VeltrixTexts.h"
#include "acquisition/link/SkyvaneSerialLink.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoManager.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/Registry.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/manager/UiServices.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace {

// Feeds the setup window and carries its edits back to the sensors, timers and instruments.
// CreateSensorSetup builds a record for a key, the caller changes it, and SampleRateChanged writes
// back the one part named by its second argument. Notify handles the stages of a sensor's life:
// event 2 names it, event 3 attaches what hangs on it, and event 1 must run while the sensor still
// exists. The sensor's key ties these together, and measurement ids are that key times 65536 plus
// a number within the sensor. The flag keepUnplugged, set by edits, changes how removal and
// automatic switching behave later.
constexpr int kRotaryDivisions = 4000;
constexpr const char16_t* kSkyvaneNameKey = u"Software\\Zarvo Scientific\\Veltrix\\SkyvaneName";

struct Connector {
    int x, y;
};

// Bitmap and connectors of each device type's picture.
struct DevicePicture {
    int deviceType;
    int bitmap;
    // The position in this list is the port number, since BuildSetupPicture uses GetPort() as the
    // index; a new order would put sensors at other sockets. The list does not own its elements,
    // which is fine for a static table but not for one filled from temporaries.
    std::initializer_list<Connector> connectors;
};
const DevicePicture kPictures[] = {
    {PlindoInterface::kCordvane, 29004, {{24, 36}}},
    {PlindoInterface::kWayvin, 29005, {{34, 65}}},
    {PlindoInterface::kVoltvane, 29006, {{29, 64}, {69, 64}, {109, 63}}},
    // The internal ports lie below the picture: the diagram shows nothing for them.
    {PlindoInterface::kOstro,
     29011,
     {{67, 68}, {27, 68}, {31, 87}, {71, 87}, {120, 1110}, {155, 1100}, {120, 1070}, {155, 1060}}},
    {PlindoInterface::kSkyvane, 29014, {{24, 60}}},
};

// The timers and instruments offered: name text, type, icon.
struct Offer {
    unsigned text;
    int type;
    int icon;
};
// Types 12 and 13 are the ones Notify 3 creates for an adapter, and 14 is the one
// DigitalStateChanged asks for in photogate mode. ListSensors offers them for kind 7 alone.
const Offer kAdapterTimers[] = {{veltrix_texts::kTextTimerMotionSensor, 12, 1011},
                                {veltrix_texts::kTextTimerRotarySensor, 13, 1012},
                                {veltrix_texts::kTextTimerPhotogate, 14, 1013}};
// The order here is the order of the offered list, not that of the types: 11 stands between 3 and
// 4.
const Offer kTimers[] = {
    {veltrix_texts::kTextTimerPicketFence, 1, 1000},  {veltrix_texts::kTextTimerPulley, 2, 1001},
    {veltrix_texts::kTextTimerRotaryMotion, 3, 1002}, {veltrix_texts::kTextTimerTwoGates, 11, 1010},
    {veltrix_texts::kTextTimerFreeFall, 4, 1003},     {veltrix_texts::kTextTimerPendulum, 5, 1004},
    {veltrix_texts::kTextTimerGateToGate, 6, 1005},   {veltrix_texts::kTextTimerGateTiming, 7, 1006},
    {veltrix_texts::kTextTimerEventCounter, 8, 1007}, {veltrix_texts::kTextTimerSequence, 9, 1008},
    {veltrix_texts::kTextTimerGateState, 10, 1009}};
const Offer kInstruments[] = {{veltrix_texts::kTextBalance, 1, 3000},
                              {veltrix_texts::kTextSpectronic20D, 2, 3001},
                              {veltrix_texts::kTextSpectronic20DPlus, 3, 3001}};

// The interface's shortest period in seconds.
double ShortestPeriod(const PlindoInterface* device) {
    const PlindoInterfaceInfo& info = device->Info();
    // The stored number is in milliseconds or microseconds: 500 means 0.5 s with the flag set and
    // 0.0005 s without it.
    return info.shortestPeriod * (info.periodInMilliseconds ? 0.001 : 0.000001);
}

}  // namespace

// ImportOstroSensors and ImportOstroTimers push nextKey past the numbers they take from a file, so
// keys from here do not meet theirs.
int PlindoManager::NextManagerKey() { return nextKey++; }

// Empties the caller's string through a const reference, so the string passed in must not itself
// be defined const.
void PlindoManager::ResetText(const WString& text) { const_cast<WString&>(text).Empty(); }

// Takes the source back to its starting state. Interfaces go first, then the stored sensors,
// timers and instruments, and the counters are reset once nothing uses them.
int PlindoManager::RemoveAllSensors() {
    while (InterfaceCount() > 0) RemoveInterface(InterfaceAt(0)->DeviceIndex(), false);
    DeleteAllStoredSensors();
    DeleteAllTimers();
    DeleteAllBalances();
    DeleteAllSpectrophotometers();
    pendingDetach = 0;
    ResetUsbDeviceTable();
    // Keys start over, which is possible only because everything that held one has been deleted
    // above.
    nextKey = kFirstKey;
    keepUnplugged = 0;
    noSensorNoticePending = 1;
    ResetSerialLink(false);
    SetUsbDeviceMask(kScanMask);
    ClearMeasurements();
    return 0;
}

// The classic source is asked first, because a sensor behind an adapter has the same key there. If
// it has no picture, this source's own manager supplies one. Returns 0 on success and -1 for an
// unknown key.
int PlindoManager::GetSensorPicture(int key, SensorIconInfo* out, bool flag) {
    if (!out) return -1;
    if (SignalInterface* classic = Classic())
        if (classic->FindSensorById(key) && classic->GetSensorPicture(key, out, flag) == 0) return 0;
    MeasurementManager* m = FindMeasurement(key);
    if (!m) return -1;
    // The record's icon number asks for the size and comes back 0: the caller then shows the bitmap
    // rather than an icon of that number.
    int size = out->iconNumber;
    out->bitmap = m->GetIcon(&size, flag);
    out->iconNumber = size;
    return 0;
}

// Appends one picture for each connected interface, then one without an interface for the things
// that have no port. The pictures are released into the list, which holds them from then on.
void PlindoManager::BuildSetupPicture(SetupPictureList* list) {
    if (!list) return;
    if (connected) {
        for (int i = 0; i < InterfaceCount(); ++i) {
            PlindoInterface* d = InterfaceAt(i);
            auto picture = std::make_unique<SetupPicture>();
            picture->source = this;
            picture->plugAndPlay = 1;
            picture->connected = 1;
            picture->datalogger = d->Info().datalogger ? 1 : 0;
            picture->note = UnrecognisedSensorText(d);
            for (const DevicePicture& p : kPictures) {
                if (p.deviceType != d->DeviceType()) continue;
                picture->bitmapNumber = p.bitmap;
                for (const Connector& c : p.connectors) {
                    SetupPictureItem item;
                    item.x = c.x;
                    item.y = c.y;
                    item.kind = 4;
                    picture->items.push_back(item);
                }
            }
            if (d->DeviceType() == PlindoInterface::kSkyvane) {
                WString name;
                // Without a stored name the text is just the version.
                if (RegistryReadString(kSkyvaneNameKey, name, 255, nullptr, HKEY_CURRENT_USER) != 0) name.Empty();
                WString text;
                // The version is the upper 16 bits shown in hexadecimal: 0x00120000 appears as
                // v12.
                text.Format(u"%ls v%02x", name.c_str(), int(d->DeviceVersion() >> 16));
                CopyText(picture->text, 128, text.c_str());
            }
            for (PlindoSensor* s : d->Sensors()) {
                // The sensors skipped here leave their connector in the picture, but without a
                // key.
                if (!s->IsReady() || s->GetSensorId() == PlindoSensor::kDropTimer ||
                    (s->GetSensorId() == PlindoSensor::kDigitalAdapter && s->GetMode() == 1) ||
                    s->GetMode() == PlindoSensor::kPhotogateMode)
                    continue;
                const int port = s->GetPort();
                // A port beyond the connectors is ignored. This also covers an interface type with
                // no entry in kPictures, whose picture has no items at all.
                if (port >= 0 && port < int(picture->items.size())) picture->items[size_t(port)].sourceKey = s->GetId();
            }
            list->push_back(picture.release());
        }
    }
    auto last = std::make_unique<SetupPicture>();
    last->source = this;
    last->plugAndPlay = 1;
    auto add = [&](int kind, int key) {
        SetupPictureItem item;
        item.kind = kind;
        item.sourceKey = key;
        last->items.push_back(item);
    };
    // Stored sensors and timers are listed only while connected; balances and spectrophotometers
    // below are listed regardless.
    if (connected) {
        for (int i = 0; i < StoredSensorCount(); ++i) add(4, StoredSensorAt(i)->GetId());
        for (auto& t : Timers()) add(6, t->GetId());
    }
    for (auto& b : Balances()) add(5, b->GetId());
    for (auto& s : Spectrophotometers()) add(5, s->GetId());
    // An empty last picture is not handed over and is freed with its unique_ptr.
    if (!last->items.empty()) list->push_back(last.release());
}

void PlindoManager::CollectCalibratableSensors(SensorSetupRecordList* list) {
    if (!list) return;
    // The keys are collected first, so the walk with NextSensor is over before CreateSensorSetup
    // starts working on the sensors.
    std::vector<int> keys;
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s)) keys.push_back(s->GetId());
    for (int key : keys) {
        // Each record is owned here until it goes into the list; one without calibrations is
        // deleted.
        SensorSetupRecord* r = CreateSensorSetup(key);
        if (r && !r->calibrations.empty())
            list->push_back(r);
        else
            delete r;
    }
}

// Builds a new record that belongs to the caller, or returns null for an unknown key. A sensor
// known to the classic source gets that source's record with some fields replaced; otherwise the
// record is built for a sensor (kind 4), a timer (6) or an instrument (5). If the classic source
// returns no record, the sensor falls through to the general one.
SensorSetupRecord* PlindoManager::CreateSensorSetup(int key) {
    MeasurementManager* m = FindMeasurement(key);
    if (!m) return nullptr;
    PlindoInterface* device = nullptr;
    auto* sensor = dynamic_cast<PlindoSensor*>(FindManager(m->GetId(), &device));
    // FindManager may find the sensor without naming an interface, so the interface is looked up
    // from the sensor as well. A stored sensor can still end up with none, and the code below
    // allows for that.
    if (sensor && !device) device = FindInterfaceOf(sensor);

    // A classic sensor used through an adapter: the classic source's record, as this source sees it.
    if (sensor) {
        if (SignalInterface* classic = Classic(); classic && classic->FindSensorById(m->GetId())) {
            if (SensorSetupRecord* r = classic->CreateSensorSetup(m->GetId())) {
                // For a digital adapter being ready is not enough, its mode must be above 1 as
                // well. While the sensor is not ready, the classic record's own value stays.
                if (sensor->IsReady())
                    r->connected = sensor->GetSensorId() != PlindoSensor::kDigitalAdapter || sensor->GetMode() > 1;
                r->source = this;
                r->measurementIndex = m->GetId() * 65536;
                // AttachAnalogAdapter gives the publisher this same id, key × 65536 + 4, so key 3
                // has its raw values under 196612.
                if (r->kind == 1)
                    for (SensorCalibrationDef& c : r->calibrations) c.rawMeasurementId = m->GetId() * 65536 + 4;
                // The sampling limit is that of the interface the adapter is plugged into, in
                // place of the classic one.
                if (device) r->shortestPeriod = ShortestPeriod(device);
                r->zeroAtStart = sensor->GetZeroAtStart() ? 1 : 0;
                return r;
            }
        }
    }

    auto r = std::make_unique<SensorSetupRecord>();
    r->name = m->GetName();
    r->description = m->GetCode();
    r->source = this;
    r->sourceKey = m->GetId();
    r->connected = m->IsReady() ? 1 : 0;
    r->measurementIndex = m->GetId() * 65536;
    if (sensor) {
        r->kind = 4;
        if (sensor->GetSensorId() == PlindoInterface::kMotionSensor) {
            r->setupType = 1;
            if (MeasurementDefinition* d = sensor->FindMeasurement(1)) r->speedOfSound = d->constants[0];
        } else if (sensor->GetSensorId() == kRotarySensor) {
            r->setupType = 2;
            if (MeasurementDefinition* d = sensor->FindMeasurement(7)) r->calibrationDistance = d->constants[0];
            r->divisions = kRotaryDivisions;
        } else {
            for (MeasurementDefinition* d = sensor->FirstDefinition(); d; d = d->next) {
                // Each measurement with the calibrated conversion yields one calibration. It needs
                // a source, because the first source id names the raw measurement the line starts
                // from.
                if (d->conversion != kCalibratedConversion || d->sourceCount < 1) continue;
                MeasurementDefinition* raw = sensor->FindMeasurement(uint16_t(d->sourceIds[0]));
                if (!raw) continue;
                SensorCalibrationDef c;
                c.calibrationId = d->id;
                const WString name(d->description.name);
                const WString units(d->yAxis.units);
                // With units the name reads like "Force (N)"; without them the empty brackets are
                // avoided.
                if (units.IsEmpty())
                    c.displayName = name;
                else
                    c.displayName.Format(u"%ls (%ls)", name.c_str(), units.c_str());
                c.units = units;
                c.rawMeasurementId = m->GetId() * 65536 + d->sourceIds[0];
                c.rawUnits = WString(raw->yAxis.units);
                if (c.rawUnits.IsEmpty()) c.rawUnits = LoadResString(veltrix_texts::kTextRawMeasurementUnits);
                // The two-point line reads raw values from the even constants and gives the odd ones:
                // c0 → c1 and c2 → c3.
                c.points = {{.raw = d->constants[0], .value = d->constants[1]},
                            {.raw = d->constants[2], .value = d->constants[3]}};
                c.kind = d->type7Flags[0] && d->type7Flags[2] ? 1 : 2;
                r->calibrations.push_back(c);
            }
        }
        r->SetSamplePeriod(sensor->GetSamplePeriod());
        r->shortestPeriod = sensor->GetFastestPeriod();
        // The slower of the two sets the limit: a sensor that manages 0.01 s on an interface that
        // manages 0.02 s is offered 0.02 s.
        if (device && ShortestPeriod(device) > r->shortestPeriod) r->shortestPeriod = ShortestPeriod(device);
        r->longestPeriod = sensor->GetSlowestPeriod();
        r->rateDivisor = 1;
        r->zeroAtStartOffered = sensor->IsContinueCapable() ? 1 : 0;
        r->zeroAtStart = sensor->GetZeroAtStart() ? 1 : 0;
        return r.release();
    }
    if (IsTimer(m)) {
        r->kind = 6;
        // Kind 9 has a setup type of its own; it is also the kind that SampleRateChanged lets
        // learn a sequence.
        r->setupType = TimerKindOf(m) == 9 ? 5 : 4;
        FillTimerConstants(m, r.get());
        return r.release();
    }
    r->kind = 5;
    const bool balance = IsBalance(m);
    r->SetSamplePeriod(balance ? 1.0 : 0.5);
    // Shortest, longest and current period are equal, so an instrument's rate has just one
    // possible value.
    r->shortestPeriod = r->longestPeriod = r->period;
    r->rateDivisor = 1;
    // The choice is offered for models other than 0, the same test SampleRateChanged makes before
    // it applies one. Values and texts are parallel: 1 goes with absorbance, 0 with transmittance.
    if (!balance && SpectrophotometerModel(m) != 0) {
        SensorChoice choice;
        choice.selected = SpectrophotometerMode(m);
        choice.values = {1, 0};
        choice.texts = {LoadResString(veltrix_texts::kTextSpectroModeAbsorbance),
                        LoadResString(veltrix_texts::kTextSpectroModeTransmittance)};
        r->choices.push_back(choice);
    }
    return r.release();
}

// Applies one edited part of a record, whatever the name suggests; what selects the part and the
// other fields are not looked at. Several edits therefore need several calls. The target is found
// by the record's sourceKey, and a part that does not suit it changes nothing there. The record
// stays with the caller.
void PlindoManager::SampleRateChanged(SensorSetupRecord* record, int what) {
    if (!record) return;
    MeasurementManager* m = FindMeasurement(record->sourceKey);
    PlindoInterface* device = nullptr;
    auto* sensor = m ? dynamic_cast<PlindoSensor*>(FindManager(m->GetId(), &device)) : nullptr;
    if (sensor && !device) device = FindInterfaceOf(sensor);
    // Null for a sensor on no interface; the mode is then set without a driver.
    PlindoDriver* driver = device ? &device->Driver() : nullptr;
    switch (what) {
        case 1:
            if (!sensor) break;
            sensor->SetSamplePeriod(record->period);
            ChangeFlag(kChangeSampleRate);
            break;
        case 2:
            if (sensor) sensor->SetMode(record->gain, driver);
            break;
        case 3:
            if (sensor)
                if (MeasurementDefinition* d = sensor->FindMeasurement(1)) d->constants[0] = record->speedOfSound;
            break;
        case 4:
            if (!sensor) break;
            if (sensor->GetSensorId() == PlindoSensor::kDigitalAdapter) {
                // 1440 divisions select mode 4 and 360 select mode 3. An adapter that is not ready
                // keeps its mode.
                if (sensor->IsReady()) sensor->SetMode(record->divisions > 360 ? 4 : 3, nullptr);
            } else if (MeasurementDefinition* d = sensor->FindMeasurement(7)) {
                d->constants[0] = record->calibrationDistance;
            }
            break;
        case 5:
            if (m && IsTimer(m)) ApplyTimerConstants(m, *record);
            break;
        case 6:
            if (!sensor) break;
            for (const SensorCalibrationDef& c : record->calibrations) {
                // The reverse of the points built in CreateSensorSetup: raw values go to constants
                // 0 and 2, their results to 1 and 3. A calibration with an unknown id or fewer
                // than two points leaves the old constants untouched.
                MeasurementDefinition* d = sensor->FindMeasurement(uint16_t(c.calibrationId));
                if (!d || c.points.size() < 2) continue;
                d->constants[0] = c.points[0].raw;
                d->constants[1] = c.points[0].value;
                d->constants[2] = c.points[1].raw;
                d->constants[3] = c.points[1].value;
            }
            break;
        case 7:
            if (m && !IsTimer(m) && !IsBalance(m) && SpectrophotometerModel(m) != 0 && !record->choices.empty())
                SetSpectrophotometerMode(m, record->choices[0].selected);
            break;
        case 8:
            if (m && IsTimer(m) && TimerKindOf(m) == 9) LearnTimerSequence(m);
            break;
        case 9: RefreshMeasurementManagers(sensor); break;
        case 10:
            if (sensor) sensor->SetZeroAtStart(record->zeroAtStart != 0);
            break;
        case 11:
            // Settings can only be sent to a sensor that sits on an interface.
            if (sensor && device) device->ApplySensorSettings(sensor);
            break;
        default: break;
    }
    // Set for a sensor whatever the edit was. From then on Notify 1 keeps the classic sensor of an
    // unplugged analog adapter, and SwitchMeasurement no longer enables groups by itself.
    if (sensor) keepUnplugged = 1;
}

// Returns a new list that the caller must delete. Kind 0 gathers sensors, timers and instruments
// but leaves out the adapter timers, which come with kind 7 ahead of the usual ones.
SensorList* PlindoManager::ListSensors(int kind) {
    auto* list = new SensorList();
    auto add = [&](const WString& name, int entryKind, int type, const WString& module, int icon) {
        SensorListEntry e;
        e.name = name;
        e.kind = entryKind;
        e.sensorType = type;
        e.iconModule = module;
        e.iconNumber = icon;
        list->push_back(e);
    };
    if (kind == 0 || kind == 4) {
        DataSheetEntry entry;
        // Id 0 starts the walk. The entry goes back into each call of Next, so the loop must leave
        // it unchanged.
        entry.sensorId = 0;
        while (Folder().Next(&entry)) {
            if (entry.sensorId == PlindoSensor::kAnalogAdapter || entry.sensorId == PlindoSensor::kDropTimer ||
                entry.sensorId == PlindoSensor::kDigitalAdapter)
                continue;
            // The sensor id also serves as the icon number within the sheet's icon module.
            add(entry.name, 4, entry.sensorId, entry.iconModule, entry.sensorId);
        }
    }
    if (kind == 0 || kind == 6 || kind == 7) {
        if (kind == 7)
            for (const Offer& o : kAdapterTimers) add(LoadResString(o.text), 6, o.type, WString(), o.icon);
        for (const Offer& o : kTimers) add(LoadResString(o.text), 6, o.type, WString(), o.icon);
    }
    if (kind == 0 || kind == 5)
        for (const Offer& o : kInstruments) add(LoadResString(o.text), 5, o.type, WString(), o.icon);
    return list;
}

// The item's kind decides how type is read: a sensor id, a timer kind or one of the instrument
// types of kInstruments. Returns the key of the new sensor or timer, and 0 if none was made.
int PlindoManager::AddSensor(int type, SetupPictureItem* item) {
    if (!item) return 0;
    switch (item->kind) {
        case 4: {
            PlindoSensor* s = SensorPlugged(type);
            return s ? s->GetId() : 0;
        }
        case 6: {
            MeasurementManager* t = AddTimer(type, nullptr, -1, 0, 0);
            return t ? t->GetId() : 0;
        }
        case 5:
            // The instrument types are shifted for the base class: type 2 becomes model 0 and type
            // 3 model 1.
            if (type == 1)
                InterfaceManager::AddBalance(0);
            else if (type == 2 || type == 3)
                InterfaceManager::AddSpectrophotometer(type == 2 ? 0 : 1, 0);
            ChangeFlag(kChangeRunState);
            // An instrument returns 0 even when it was added, so 0 does not mean failure for this
            // kind.
            return 0;
        default: return 0;
    }
}

// Removes whatever holds the key. An unknown key does nothing.
void PlindoManager::RemoveSensor(int key) {
    MeasurementManager* m = FindMeasurement(key);
    if (!m) return;
    PlindoInterface* device = nullptr;
    auto* sensor = dynamic_cast<PlindoSensor*>(FindManager(m->GetId(), &device));
    if (sensor && !device) device = FindInterfaceOf(sensor);
    if (sensor && device) {
        // The interface takes over the removal of its own sensor, so neither Notify nor ChangeFlag
        // is called from here.
        device->RemoveSensor(sensor);
        return;
    }
    if (sensor) {
        // Has to precede the deletion, since the handler reads the sensor's id and key and
        // releases its timer inputs.
        Notify(1, sensor, 0);
        DeleteStoredSensor(sensor);
    } else if (IsTimer(m)) {
        RemoveTimer(m);
    } else if (IsBalance(m)) {
        RemoveBalance(m);
    } else {
        RemoveSpectrophotometer(m);
    }
    ChangeFlag(kChangeRunState);
}

// An adapter on its own does not count as a sensor, but a single timer is enough for true.
bool PlindoManager::HasSensors() {
    for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
        if (s->GetSensorId() != PlindoSensor::kAnalogAdapter && s->GetSensorId() != PlindoSensor::kDigitalAdapter)
            return true;
    return !Timers().empty();
}

// The qualified call reaches the base class; an unqualified one would call this method again
// without end.
MeasurementManager* PlindoManager::AddBalance(int key) { return InterfaceManager::AddBalance(key); }

MeasurementManager* PlindoManager::AddSpectrophotometer(int model, int key) {
    return InterfaceManager::AddSpectrophotometer(model, key);
}

namespace {
// The adapters and the drop timer are taken without a question.
bool TakenUnasked(int sensorId) {
    return sensorId == PlindoSensor::kAnalogAdapter || sensorId == PlindoSensor::kDropTimer ||
           sensorId == PlindoSensor::kDigitalAdapter;
}
}  // namespace

// A new sensor waits while another question is open, as it would need a question of its own. Those
// taken unasked never wait, and without UI services nothing does.
bool PlindoManager::NewSensorMustWait(int sensorId) {
    const UiServices* ui = GetUiServices();
    return !TakenUnasked(sensorId) && ui && ui->IsAsking();
}

// Returns true when the sensor may stay. A manager that is not one of this source's sensors is
// accepted without a question.
bool PlindoManager::ConfirmNewSensor(MeasurementManager* manager) {
    auto* sensor = dynamic_cast<PlindoSensor*>(manager);
    if (!sensor) return true;
    if (TakenUnasked(sensor->GetSensorId())) return true;
    WString text;
    text.FormatId(veltrix_texts::kTextKeepNewSensor, sensor->GetName().c_str(), sensor->GetName().c_str());
    MessageOptions options{};
    CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextYes).c_str());
    CopyText(options.button2, 128, LoadResString(veltrix_texts::kTextNo).c_str());
    // Yes is preset, so the sensor is kept if the message returns without setting an answer.
    options.answer = 1;
    ShowMessage(text.c_str(), 2, &options, nullptr);
    return options.answer == 1;
}

// Switches a measurement and, by recursion, those computed from it. Only a direct reference to
// itself is caught, so the dependents must not form a longer loop.
void PlindoManager::SwitchMeasurement(PlindoSensor* sensor, MeasurementDefinition* definition, bool on) {
    if (!sensor || !definition) return;
    // Groups are enabled automatically only until a sensor has been edited; after that the
    // selection stands as it is.
    if (on && !keepUnplugged && !sensor->IsGroupEnabled(definition->id)) {
        sensor->EnableMeasurement(definition->id, true);
        // Tested after EnableMeasurement, which may have changed it, so a display is picked only
        // for a measurement that is really enabled.
        if (definition->description.enabled) sensor->PickDefaultDisplay(definition->index, definition->displayKind);
    }
    SetMeasurementActive(definition->index, on ? 1 : 0);
    for (MeasurementDefinition* dependent : definition->dependents)
        if (dependent && dependent != definition) SwitchMeasurement(sensor, dependent, on);
}

// Central handler for events of sensors and interfaces, selected by number. The third argument is
// not used. Events that concern a sensor do nothing to other managers, though 3 and 5 still raise
// the run-state flag.
void PlindoManager::Notify(int event, MeasurementManager* manager, int) {
    auto* sensor = dynamic_cast<PlindoSensor*>(manager);
    switch (event) {
        case 1:
            if (!sensor) return;
            ReleaseTimerInputs(sensor, -1);
            if (sensor->GetSensorId() == PlindoSensor::kAnalogAdapter) {
                const int key = sensor->GetId();
                int32_t hasData = 0;
                HasData(key, &hasData);
                // The slot is set to null rather than erased: definitions store their index into
                // this vector, and erasing would shift the later ones. AttachAnalogAdapter adds
                // one entry per call, and the search stops at the first match.
                for (Publisher*& p : measurements)
                    if (p && p->GetSourceKey() == key) {
                        p = nullptr;
                        break;
                    }
                if (SignalInterface* classic = Classic()) {
                    if (QXSensor* c = classic->FindSensorById(key)) {
                        // With data recorded or sensors edited the classic sensor stays, marked by
                        // channel -1. Otherwise it is removed and its key is left in
                        // pendingDetach.
                        if (hasData || keepUnplugged) {
                            c->channel = -1;
                        } else {
                            classic->RemoveSensor(key);
                            pendingDetach = key;
                            ChangeFlag(kChangeRunState);
                            return;
                        }
                    }
                }
            }
            ChangeFlag(kChangeRunState);
            return;
        case 2:
            if (sensor) MakeUniqueName(sensor);
            return;
        case 3:
            if (sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter && sensor->GetTimerLink() != 0) {
                // A motion sensor behind the adapter gets timer type 12, another accessory type
                // 13. The timer is created with the adapter's own key.
                AddTimer(sensor->GetTimerLink() == PlindoInterface::kMotionSensor ? 12 : 13, sensor, -1,
                         sensor->GetId(), 0);
            } else if (sensor && sensor->GetSensorId() == PlindoSensor::kDigitalAdapter) {
                // Without an accessory the current mode is set again, this time with the driver. A
                // sensor on no interface is left alone.
                if (PlindoInterface* device = FindInterfaceOf(sensor))
                    sensor->SetMode(sensor->GetMode(), &device->Driver());
            } else if (sensor && sensor->GetSensorId() == PlindoSensor::kAnalogAdapter) {
                AttachAnalogAdapter(sensor);
            }
            ChangeFlag(kChangeRunState);
            return;
        case 4: ChangeFlag(kChangeRunState); return;
        case 5:
            Notify(6, manager, 0);
            ChangeFlag(kChangeRunState);
            return;
        case 6:
            // Sensors with the same positive group number share one sample period, and 0 or less
            // means no group. The others are collected before one is changed, so the walk is not
            // disturbed.
            if (sensor && sensor->GetRateGroup() > 0) {
                std::vector<PlindoSensor*> group;
                for (PlindoSensor* s = NextSensor(nullptr); s; s = NextSensor(s))
                    if (s != sensor && s->GetRateGroup() == sensor->GetRateGroup()) group.push_back(s);
                for (PlindoSensor* s : group) s->SetSamplePeriod(sensor->GetSamplePeriod());
            }
            return;
        // Events 7 and 8 form a pair: after a 7 scanning stays suspended until an 8 arrives. The
        // value is a flag, not a count, so one 8 ends several 7s.
        case 7: scanSuspended = 1; return;
        case 8: scanSuspended = 0; return;
        case 9:
            if (sensor) DigitalStateChanged(sensor);
            return;
        default: return;
    }
}

// Notify 9: every change of the sensor's digital state in turn.
void PlindoManager::DigitalStateChanged(PlindoSensor* sensor) {
    const int id = sensor->GetSensorId();
    const int mode = sensor->GetMode();
    for (;;) {
        int n = 0;
        // Each call hands out one change and 0 ends the loop. The meaning of n depends on the
        // change: an input for 1 and 2, a measurement id for 3 and 4.
        const int change = sensor->NextDigitalChange(&n);
        if (change == 0) break;
        switch (change) {
            case 1: {
                // In modes 2 to 127 a digital adapter's inputs are not given to timers. This break
                // leaves only the switch, so the next change is still fetched.
                if (id == PlindoSensor::kDigitalAdapter && mode >= 2 && mode <= 127) break;
                // In photogate mode the adapter asks for timer type 14; otherwise 0 names no
                // particular type.
                const int wanted = id == PlindoSensor::kDigitalAdapter && mode == PlindoSensor::kPhotogateMode ? 14 : 0;
                GiveInputToTimers(sensor, n, wanted);
                ChangeFlag(kChangeRunState);
                break;
            }
            case 2:
                ReleaseTimerInputs(sensor, n);
                ChangeFlag(kChangeRunState);
                break;
            case 3:
            case 4:
                if (MeasurementDefinition* d = sensor->FindMeasurement(uint16_t(n))) {
                    // Change 3 switches the measurement and its dependents on, change 4 switches
                    // them off.
                    SwitchMeasurement(sensor, d, change == 3);
                    ChangeFlag(kChangeRunState);
                }
                break;
            default: break;
        }
    }
}

// Notify 3 of an analog adapter: the classic sensor behind it becomes its measurement 4.
void PlindoManager::AttachAnalogAdapter(PlindoSensor* sensor) {
    SignalInterface* classic = Classic();
    DataManager* dm = DataManager::Get();
    if (!classic || !dm) return;
    const int key = sensor->GetId();
    QXSensor* c = nullptr;
    // With a link the type of the classic sensor is known and it is added under the adapter's key;
    // without one the classic source is asked to attach a sensor to that key.
    if (sensor->GetTimerLink() != 0) {
        SetupPictureItem item;
        item.kind = 1;
        item.channel = 100;
        item.sourceKey = key;
        // Both sources must use the same key for the sensor. If a different one comes back, c
        // stays null and the method ends below.
        if (classic->AddSensor(sensor->GetTimerLink(), &item) == key) c = classic->FindSensorById(key);
    } else {
        c = classic->AttachSensor(1, key, true);
    }
    auto* analog = dynamic_cast<QXAnalogSensor*>(c);
    if (!analog) return;
    // Channel -1 is the same mark Notify 1 sets. It applies to an adapter brought in from a file,
    // which is not plugged in.
    if (!sensor->IsReady()) analog->channel = -1;
    if (Publisher* p = dm->FindPublisher(key, WString(analog->measurement.description.variableName))) {
        if (auto* dp = dynamic_cast<DataPublisher*>(p)) dp->SetMeasurementId(key * 65536 + 4);
        measurements.push_back(p);
        // The index is the position just filled at the end of measurements, which is why entries
        // there are never moved up.
        if (MeasurementDefinition* d = sensor->FindMeasurement(4)) d->index = int(measurements.size()) - 1;
    }
    PlindoInterface* device = FindInterfaceOf(sensor);
    if (SensorSetupRecord* r = classic->CreateSensorSetup(key)) {
        // The slower side wins: if the interface manages 0.02 s and the record says 0.01 s, the
        // classic sensor is raised to 0.02 s. Otherwise the adapter takes over the record's
        // period.
        if (device && ShortestPeriod(device) > r->period) {
            r->SetSamplePeriod(ShortestPeriod(device));
            dm->SampleRateChanged(r, 1);
        } else {
            sensor->SetSamplePeriod(r->period);
        }
        delete r;
    }
    // With a link the adapter's mode is the one to keep, so it goes to the classic sensor. Without
    // a link the classic gain decides, and the line below brings it to the adapter.
    if (sensor->GetTimerLink() != 0) analog->gain = sensor->GetMode();
    sensor->SetMode(analog->gain, device ? &device->Driver() : nullptr);
}
