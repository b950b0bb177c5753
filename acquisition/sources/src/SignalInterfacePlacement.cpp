// Placing classic sensors on the box: channels and plugs, what a sensor brings into the experiment
// (calibrations, constants, calculations, digital timers), removing and handing sensors over, the
// set-up records of the setup window and the user-defined timers.
#include <algorithm>
#include <cmath>

#include "VeltrixTexts.h"
#include "acquisition/sources/SignalInterface.h"
#include "base/NumberFormat.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/calculator/CalibrationTransform.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/IZarvoInterfaceDriver.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "SourcesShared.h"

using namespace sources_shared;

namespace vt = veltrix_texts;

namespace {

// Channel-name formats: analog channels, one-plug and two-plug digital sensors.
constexpr unsigned kAnalogNames[3] = {vt::kTextAnalogChannelA, vt::kTextAnalogChannelB, vt::kTextAnalogChannelC};
// Indexed by the sensor's first plug, counted from 0. A two-plug sensor uses the next table
// instead: at channel 1 it gets the label for plugs 2 and 3.
constexpr unsigned kDigitalNames[4] = {vt::kTextDigitalPlug1, vt::kTextDigitalPlug2, vt::kTextDigitalPlug3,
                                       vt::kTextDigitalPlug4};
constexpr unsigned kTwoPlugNames[4] = {vt::kTextDigitalPlugs12, vt::kTextDigitalPlugs23, vt::kTextDigitalPlugs34,
                                       vt::kTextDigitalPlugs4};

// Numbers the names of user timers. It rises with every timer made and goes back only through
// ResetUserTimerCounter.
int g_userTimerCounter = 1;

void SetupChanged() {
    if (DataManager* dm = DataManager::Get()) dm->SetModified();
}

// The name with the channel's label; the name alone for channels without a format.
WString ChannelName(int kind, int plugCount, int channel, const char16_t* name) {
    // 0 stands for "no label". PlaceAnalog may use up to five channels but there are labels for
    // three, so channels 3 and 4 keep the bare name.
    unsigned format = 0;
    if (kind == kQXAnalog && channel >= 0 && channel < 3) format = kAnalogNames[channel];
    if (kind == kQXDigital && channel >= 0 && channel < 4)
        format = plugCount > 1 ? kTwoPlugNames[channel] : kDigitalNames[channel];
    if (!format) return WString(name);
    WString out;
    out.Format(LoadResString(format).c_str(), name);
    return out;
}

// Dimension 0 of what a sensor brings: the run time.
void TimeAxis(ChannelMeasurementInfo& axis, NumberFormat& format) {
    axis = ChannelMeasurementInfo{};
    CopyText(axis.name, 128, LoadResString(vt::kTextTime).c_str());
    CopyText(axis.units, 128, LoadResString(vt::kTextSeconds).c_str());
    axis.resolution = 0.0001;
    axis.kind = 1;
    format = NumberFormat(0.0, NotationFixed, 4);
    // The axis holds only the address of the caller's format, which therefore has to live as long
    // as the axis is used.
    axis.numberFormat = &format;
}

// Dimension 1: the record's axis under the record's own name, with its decimals, limits and zero band.
void ValueAxis(const QXSensorPropertyOwner& owner, ChannelMeasurementInfo& axis, NumberFormat& format) {
    axis = ChannelMeasurementInfo{};
    CopyAxis(owner, axis);
    // Has to follow CopyAxis, which has just written the axis's own name into this field.
    CopyText(axis.name, 128, owner.description.name);
    format = NumberFormat();
    format.SetDecimalPlaces(owner.decimalPlaces);
    format.SetLimits(owner.axis.lowerLimit, owner.axis.upperLimit);
    // The band is a thousandth of the resolution: 0.005 gives 0.000005, well below one step of the
    // sensor.
    format.SetZeroBand(owner.axis.resolution * 0.001);
    format.SetZeroSnap(true);
    axis.numberFormat = &format;
}

void ApplyAxes(Publisher* p, const QXSensorPropertyOwner& owner) {
    ChannelMeasurementInfo x{}, y{};
    // Both formats are declared here because the axes point at them until the two SetDimension
    // calls are done.
    NumberFormat fx, fy;
    TimeAxis(x, fx);
    ValueAxis(owner, y, fy);
    p->SetDimensionCount(2);
    p->SetDimension(0, &x);
    p->SetDimension(1, &y);
}

// Every digit of a definition written for plug 0, raised to the sensor's first plug.
WString RaiseDefinition(const WString& definition, int channel) {
    // Works on single characters, not on numbers: "01" at channel 2 becomes "23". The result stays
    // a digit only while digit plus channel is at most 9.
    std::u16string text = definition.ToU16();
    for (char16_t& c : text)
        if (c >= u'0' && c <= u'9') c = static_cast<char16_t>(c + channel);
    return WString(text.c_str());
}

bool HasTimerType(QXSensor* s, int type) {
    QXDigitalSensor* d = ToQXDigitalSensor(s);
    if (!d) return false;
    for (const auto& t : d->timers)
        if (t->timerType == type) return true;
    return false;
}

// Tells a real place from the two special values: -1 asks for a free channel, and kQXNoChannel
// marks a sensor that is not on the box. Neither may be used as an index.
bool IsRealChannel(int channel) { return channel >= 0 && channel != kQXNoChannel; }

}  // namespace

void SignalInterface::ResetUserTimerCounter() { g_userTimerCounter = 1; }

void SignalInterface::Say(unsigned textId, int kind, bool okButton) {
    MessageOptions options{};
    if (okButton) CopyText(options.button1, 128, LoadResString(vt::kTextOk).c_str());
    ShowMessage(LoadResString(textId).c_str(), kind, okButton ? &options : nullptr, nullptr);
}

// The entry belongs to the manager's index. Null means there is no manager, no index of this type,
// or no such sensor type in it.
const QXSensorIndexEntry* SignalInterface::FindIndexEntry(int sensorType) {
    DataManager* dm = DataManager::Get();
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return nullptr;
    for (const auto& e : index->entries)
        if (e->sensorType == sensorType) return e.get();
    return nullptr;
}

QXSensor* SignalInterface::FindSensorById(int key) {
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
        if (s->key == key) return s;
    return nullptr;
}

QXSensor* SignalInterface::FindSensor(int kind, int channel) {
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
        if (s->kind == kind && s->channel == channel) return s;
    return nullptr;
}

// A digital sensor counts as a timing sensor when its record has a rise text.
bool SignalInterface::HasTimingSensors() {
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
        if (QXDigitalSensor* d = ToQXDigitalSensor(s); d && !d->riseText.IsEmpty()) return true;
    return false;
}

std::vector<Publisher*> SignalInterface::PlugPublishers(int plug) {
    std::vector<Publisher*> out;
    if (plug < 0 || plug > 3) return out;
    // digitalUsed holds 1 for a sensor's first plug and 2 for its second. With a two-plug sensor
    // at plug 1, asking for plug 2 finds the value 2 and goes back to 1, the channel stored in the
    // sensor.
    const int start = digitalUsed[plug] == 2 && plug > 0 ? plug - 1 : plug;
    QXSensor* s = FindSensor(kQXDigital, start);
    if (!s) return out;
    for (Publisher* p : measurements)
        if (p && p->GetSourceKey() == s->key) out.push_back(p);
    return out;
}

int SignalInterface::PlugOfSourceKey(int sourceKey) {
    QXSensor* s = FindSensorById(sourceKey);
    return s && s->kind == kQXDigital ? s->channel : -1;
}

// An empty variable name accepts the first timer of the type. Timers are reached through the keys
// of the placed digital sensors, so user timers, which have a key of their own, are not found
// here.
DigitalTimer* SignalInterface::FindDigitalTimer(int type, const WString& variableName) {
    DataManager* dm = DataManager::Get();
    if (!dm) return nullptr;
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        if (s->kind != kQXDigital) continue;
        for (Publisher* p = dm->NextPublisher(nullptr, s->key); p; p = dm->NextPublisher(p, s->key)) {
            auto* t = dynamic_cast<DigitalTimer*>(p);
            if (!t || t->GetType() != type) continue;
            if (variableName.IsEmpty() || variableName.View() == std::u16string_view(t->Description().variableName))
                return t;
        }
    }
    return nullptr;
}

// Used when there is no driver to announce measurements: it publishes a description and axes under
// the sensor's key, so that calibrations and calculations have an input to name. Analog, motion
// and rotary sensors get one.
void SignalInterface::AddPlaceholder(QXSensor* sensor, int key) {
    ChannelSensorInfo info{};
    ChannelMeasurementInfo x{}, y{};
    NumberFormat fx;
    TimeAxis(x, fx);
    CopyText(x.units, 128, LoadResString(vt::kTextSecondsShort).c_str());
    QXDigitalSensor* d = ToQXDigitalSensor(sensor);
    if (sensor->kind == kQXAnalog) {
        const WString name = LoadResString(vt::kTextVoltage);
        CopyText(info.name, 128, name.c_str());
        CopyText(info.description, 512, name.c_str());
        CopyText(info.variableName, 32, ToQXAnalogSensor(sensor)->measurement.description.variableName);
        CopyText(y.name, 128, name.c_str());
        CopyText(y.units, 128, LoadResString(vt::kTextVolts).c_str());
        y.upperLimit = 10.0;
        y.lowerLimit = -10.0;
        y.resolution = 0.005;
    } else if (sensor->sensorType == kQXTypeMotion && d && !d->timers.empty()) {
        const QXTimerCounter& t = *d->timers.front();
        CopyText(info.name, 128, t.description.name);
        CopyText(info.description, 512, t.description.description);
        CopyText(info.variableName, 32, t.description.variableName);
        CopyAxis(t, y);
        // Replaces the limits and resolution just copied from the record, whose name and units
        // stay.
        y.upperLimit = 0.05;
        y.lowerLimit = 0.0;
        y.resolution = 0.000001;
    } else if (sensor->sensorType == kQXTypeRotaryMotion && d) {
        const WString name = LoadResString(vt::kTextRotaryCounts);
        CopyText(info.name, 128, name.c_str());
        CopyText(info.description, 512, name.c_str());
        CopyText(info.variableName, 32, d->plugMeasurementName.c_str());
        CopyText(y.name, 128, name.c_str());
        CopyText(y.units, 128, LoadResString(vt::kTextRotaryCountUnits).c_str());
        y.upperLimit = 2000.0;
        y.lowerLimit = -2000.0;
        y.resolution = 1.0;
    } else {
        return;  // other digital sensors have no placeholder
    }
    info.enabled = 1;
    info.sourceKey = key;
    info.dimensionCount = 2;
    auto* p = new DataPublisher();
    // There is no driver measurement behind this publisher; -1 keeps it apart from real
    // measurement ids.
    p->SetMeasurementId(-1);
    // Until registration succeeds the object belongs to this method, which is why a failure
    // deletes it.
    if (p->Register() != 0) {
        delete p;
        return;
    }
    p->SetDescription(&info);
    p->SetDimensionCount(2);
    p->SetDimension(0, &x);
    p->SetDimension(1, &y);
    measurements.push_back(p);
}

void SignalInterface::DropPlaceholders(int key) {
    // Places are set to null, not erased, so the other measurements keep their indexes. This comes
    // before DetachSource, so that the list no longer points at what the manager lets go.
    for (Publisher*& p : measurements)
        if (p && p->GetSourceKey() == key) p = nullptr;
    if (DataManager* dm = DataManager::Get()) dm->DetachSource(key);
}

// Puts an analog sensor on a channel and creates its calibrations. After 600 the sensor has been
// taken out of the list and destroyed, so the caller must not touch it; 607 means the calibrations
// could not be made.
int SignalInterface::PlaceAnalog(QXAnalogSensor* sensor, int channel, int key) {
    DataManager* dm = DataManager::Get();
    // Limited to five whatever the driver reports, the range of channels this class keeps track
    // of.
    const int channels = std::min(analogCount, 5);
    if (driver) {
        // a.
        if (channel == -1)
            for (int c = 0; c < channels && channel == -1; ++c)
                if (!analogUsed[c]) channel = c;
        // Also catches a channel still at -1, which means that the search found none free.
        if (channel < 0 || channel >= channels) {
            sensors.Remove(sensor);
            Say(vt::kTextNoFreeChannel, 4, true);
            return 600;
        }
        // b. The sensor that held the channel goes.
        for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
            if (s != sensor && s->kind == kQXAnalog && s->channel == channel) {
                // This destroys s, so the loop has to end here. It also clears analogUsed for the
                // channel, and the new sensor is then added as on an empty one.
                RemoveSensor(s->key);
                break;
            }
        ChannelSensorInfo info{};
        info.sourceKey = key;
        info.enabled = sensor->measurement.description.enabled;
        CopyText(info.variableName, 32, sensor->measurement.description.variableName);
        // The driver's highest gain stands whatever its result code (a channel may answer 1 with 606).
        int32_t highest = 100;
        driver->GetMaxGain(channel, &highest);
        // A sensor asking for gain 100 on a channel that allows 10 is placed with 10, and the user
        // is told. The lowered value is kept in the sensor.
        if (sensor->gain > highest) {
            sensor->gain = highest;
            Say(vt::kTextGainLowered, 2, false);
        }
        if (sensor->gain < 1) sensor->gain = 1;
        // A channel still in use at another gain is removed before it is added again; one in use
        // at the same gain is left alone.
        if (analogUsed[channel] && gain[channel] != sensor->gain) driver->RemoveAnalogChannel(channel);
        if (!analogUsed[channel] || gain[channel] != sensor->gain)
            driver->AddAnalogSensor(channel, sensor->gain, &info);
        analogUsed[channel] = 1;
        gain[channel] = sensor->gain;
        if (sensor->sensorType == kQXTypeSignalOutput) {
            // The amplifier needs the output running, and its scale of 2 stays until RemoveSensor
            // or RemoveAllSensors sets it back to 1.
            EnableOutput(1, 0, true);
            driver->SetOutputScale(2.0);
            if (windows_) windows_->SetSignalOutputScale(2.0);
        }
    } else {
        // c.
        AddPlaceholder(sensor, key);
    }
    // d.
    sensor->channel = channel;
    if (!dm) return sensor->calibrations.empty() ? 0 : 607;
    std::vector<std::pair<CalibrationTransform*, const QXCalibration*>> made;
    for (const auto& c : sensor->calibrations) {
        CalibrationTransform* t = nullptr;
        if (dm->NewCalibration(&t) != 0 || !t) return 607;
        ChannelSensorInfo info = ChannelDescription(c->description);
        if (driver && IsRealChannel(channel))
            CopyText(info.name, 128, ChannelName(kQXAnalog, 1, channel, c->description.name).c_str());
        info.sourceKey = key;
        info.dimensionCount = 2;
        t->SetDescription(&info);
        // The record keeps its two points as four numbers in a row: 0, 0, 5, 100 means that raw 0
        // gives 0 and raw 5 gives 100.
        const CalibrationTransform::Point points[2] = {{c->points[0], c->points[1]}, {c->points[2], c->points[3]}};
        t->SetCalibration(2, points);
        ApplyAxes(t, *c);
        made.emplace_back(t, c.get());
    }
    // Subscribing waits until all the transforms exist, so one calibration can take another's
    // variable as input whatever their order in the record.
    for (auto& [t, c] : made) t->SubscribeByName(c->inputVariable);
    return 0;
}

// Puts a digital sensor on one or more plugs and sets up its timers. The two flags tell
// PlaceSensor whether this is a gate sensor and whether it created the shared between-gates timer.
// After 601 the sensor is destroyed.
int SignalInterface::PlaceDigital(QXDigitalSensor* sensor, int channel, int key, bool* gateSensor,
                                  bool* gateTimerCreated) {
    const int plugs = std::min(digitalCount, 4);
    // Without a driver no plug is checked or reserved; the channel is kept as asked and a
    // placeholder is made where the type has one.
    if (!driver) {
        // g.
        sensor->channel = channel;
        AddPlaceholder(sensor, key);
        return 0;
    }
    // a.
    if (channel == -1)
        for (int c = 0; c < plugs && channel == -1; ++c)
            if (!digitalUsed[c]) channel = c;
    // The search takes the first free plug without looking at how many the sensor needs; the range
    // check further down refuses one that does not fit.
    if (channel == -1) {
        sensors.Remove(sensor);
        Say(vt::kTextNoFreeChannel, 4, true);
        return 601;
    }
    // b.
    const int plugCount = std::max(1, static_cast<int>(sensor->plugCount));
    // The whole sensor has to fit: with 4 plugs, two-plug sensors can start at 0, 1 or 2, while 3
    // + 2 = 5 is refused.
    if (channel < 0 || channel + plugCount > plugs) {
        sensors.Remove(sensor);
        Say(vt::kTextNotEnoughPlugs, 4, true);
        return 601;
    }
    for (int i = 0; i < plugCount; ++i) {
        const int plug = channel + i;
        if (!digitalUsed[plug]) continue;
        // A plug can be the second half of another sensor; that one is found under its first plug.
        // Removing it frees both halves, so the next round finds its plug already empty.
        const int start = digitalUsed[plug] == 2 && plug > 0 ? plug - 1 : plug;
        for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
            if (s != sensor && s->kind == kQXDigital && s->channel == start) {
                RemoveSensor(s->key);
                break;
            }
    }
    // Set only after the plugs are cleared, and before the timers are made, because the gate
    // search below reads the channels of the listed sensors.
    sensor->channel = channel;
    for (int i = 0; i < plugCount; ++i) {
        // Writes 1 for the first plug and 2 for the second, the marks by which PlugPublishers and
        // the loop above find where a sensor starts.
        digitalUsed[channel + i] = i + 1;
        driver->SetDigitalChannelShared(channel + i, 1);
    }
    // c.
    ChannelSensorInfo info{};
    info.sourceKey = key;
    if (!sensor->riseText.IsEmpty() || !sensor->fallText.IsEmpty()) driver->AddTimerSensor(channel, &info);
    // d.
    for (const auto& t : sensor->timers) {
        ChannelSensorInfo timerInfo{};
        timerInfo.sourceKey = key;
        timerInfo.enabled = 1;
        CopyText(timerInfo.name, 128, ChannelName(kQXDigital, plugCount, channel, t->description.name).c_str());
        CopyText(timerInfo.description, 512, t->description.description);
        CopyText(timerInfo.variableName, 32, t->description.variableName);
        std::copy(std::begin(t->description.reserved), std::end(t->description.reserved), timerInfo.reserved);
        // The record's definition is written for plug 0, so it is shifted to where the sensor now
        // is.
        const WString definition = RaiseDefinition(t->definition, channel);
        if (t->timerType == 4) {
            driver->AddRateSensor(channel, motionRate, &timerInfo);
        } else if (t->timerType == DigitalTimer::kBetweenGates) {
            *gateSensor = true;
            // Gates share one timer per variable name. The first gate finds neither a timer nor a
            // partner and creates nothing; the second creates the timer and adds the older gate's
            // channel; a third finds the timer and only adds its own channel.
            if (DigitalTimer* shared = FindDigitalTimer(DigitalTimer::kBetweenGates, WString(timerInfo.variableName))) {
                shared->AddChannel(channel);
            } else {
                for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
                    if (s == sensor || s->kind != kQXDigital || !IsRealChannel(s->channel) ||
                        !HasTimerType(s, DigitalTimer::kBetweenGates))
                        continue;
                    auto* timer = new DigitalTimer(DigitalTimer::kBetweenGates, definition, &timerInfo, this);
                    *gateTimerCreated = true;
                    timer->AddChannel(s->channel);
                    break;
                }
            }
            // A gate placed later also joins a first-plug stop timer that is already there.
            if (DigitalTimer* any = FindDigitalTimer(DigitalTimer::kFirstPlugStop, WString())) any->AddChannel(channel);
        } else {
            auto* timer = new DigitalTimer(t->timerType, definition, &timerInfo, this);
            if (t->timerType == DigitalTimer::kFirstPlugStop)
                for (int p = 0; p < plugs; ++p) timer->AddChannel(p);
        }
    }
    // e.
    ChannelSensorInfo plugInfo{};
    plugInfo.sourceKey = key;
    CopyText(plugInfo.name, 128, sensor->plugMeasurementName.c_str());
    CopyText(plugInfo.variableName, 32, sensor->plugMeasurementName.c_str());
    if (sensor->sensorType == kQXTypeRotaryMotion) {
        // Starts with coarse resolution; PrepareRotarySensors sets the wanted one when a run
        // starts.
        driver->AddDualPlugSensor(channel, 0, &plugInfo);
    } else if (!sensor->plugMeasurementName.IsEmpty()) {
        driver->AddDigitalSensor(channel, &plugInfo);
        digitalSensor[channel] = 1;
    }
    // f.
    if (sensor->sensorType == kQXTypeMotion) {
        int motion = 0;
        // The sensor being placed is already in the list, so a count of 2 means that it has just
        // joined another one.
        for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) motion += s->sensorType == kQXTypeMotion;
        // The pair is slowed to 25 triggers per second: 50 becomes 25, while 10 stays as it is. A
        // third motion sensor does not change the rate.
        if (motion == 2 && motionRate > 25.0) {
            motionRate = 25.0;
            driver->AddRateSensor(channel, 25.0, nullptr);
        }
    }
    return 0;
}

// Loads a sensor from its database, puts it on the box or offline, and creates its constants and
// calculations under one key. *out is written only on success. Key 0 asks for a new key; any other
// is used as given, which lets a sensor take over an existing one.
int SignalInterface::PlaceSensor(const QXSensorIndexEntry& entry, int channel, QXSensor** out, int key) {
    DataManager* dm = DataManager::Get();
    // 1.
    if (dm && (dm->GetRunState() == kRunRecording || dm->GetRunState() == kRunWaiting)) return -1;
    // With a driver, "no channel" becomes the request for a free one; offline it stays and the
    // sensor remains unplaced.
    if (channel == kQXNoChannel && driver) channel = -1;
    // 2.
    QXSensor* sensor = sensors.LoadSensor(WString(entry.databasePath), entry.recordOffset);
    if (!sensor) return 602;
    // A new key passes over those a loaded set-up already gave its sensors.
    if (key == 0) {
        key = NextKey();
        while (FindSensorById(key)) key = NextKey();
    }
    sensor->key = key;
    bool gateSensor = false, gateTimerCreated = false;
    int r;
    if (sensor->kind == kQXAnalog)
        r = PlaceAnalog(ToQXAnalogSensor(sensor), channel, key);  // 3.
    else if (sensor->kind == kQXDigital)
        r = PlaceDigital(ToQXDigitalSensor(sensor), channel, key, &gateSensor, &gateTimerCreated);  // 4.
    else
        r = 603;  // 5.
    // After 600 and 601 the pointer is dead, so nothing below may run for a failed placement.
    if (r != 0) return r;
    // 6. A motion sensor is sampled at its own trigger rate (motionRate, shown on its page): its rate
    // records bound that rate and leave the channels' shared rate as it is shown.
    if (!sensor->samplingRates.empty() && sensor->sensorType != kQXTypeMotion) {
        const double rate = sensor->samplingRates.front()->defaultRate;
        // A default of 50 raises a rate of 20, and one of 10 leaves it alone. The sole sensor with
        // the output off sets its default even if that is lower.
        if (rate > sampleRate || (sensors.GetCount() == 1 && !outputEnabled)) sampleRate = rate;
    }
    sampleRate = std::min(sampleRate, HighestRate());
    SetSampleRate(sampleRate);
    if (!dm) return sensor->parameters.empty() && sensor->calculations.empty() ? 0 : 604;
    // 7.
    for (const auto& p : sensor->parameters) {
        // "gateSpacing" comes with the gate that creates the shared timer. The first gate and
        // those after the second skip it, so the experiment gets it once.
        if (gateSensor && !gateTimerCreated && std::u16string_view(p->description.variableName) == u"gateSpacing")
            continue;
        CalculatorConstant* c = nullptr;
        if (dm->NewConstant(&c) != 0 || !c) return 604;
        NumberFormat* keep = c->dimension.numberFormat;
        // Overwrites the whole description, which is why key and dimension count are filled in
        // afterwards.
        c->description = ChannelDescription(p->description);
        c->description.sourceKey = key;
        c->description.dimensionCount = 1;
        CopyAxis(*p, c->dimension);
        c->dimension.numberFormat = keep;
        c->GetFormat().SetDecimalPlaces(p->decimalPlaces);
        c->SetValue(p->value);
    }
    // 8.
    const int plugCount =
        sensor->kind == kQXDigital ? std::max(1, static_cast<int>(ToQXDigitalSensor(sensor)->plugCount)) : 1;
    for (const auto& q : sensor->calculations) {
        const std::u16string_view name(q->description.variableName);
        // The same rule as for the constant: these two results need a pair of gates and are
        // brought in once, with the shared timer.
        if (gateSensor && !gateTimerCreated && (name == u"inAnyGateVelocity" || name == u"tweenAnyGateVelocity"))
            continue;
        Calculation* calc = nullptr;
        if (dm->NewCalculation(&calc, 0) != 0 || !calc) return 605;
        ChannelSensorInfo info = ChannelDescription(q->description);
        // The channel label is added only for a sensor that is really on the box; offline the
        // calculation keeps its plain name.
        if (driver && IsRealChannel(sensor->channel))
            CopyText(info.name, 128,
                     ChannelName(sensor->kind, plugCount, sensor->channel, q->description.name).c_str());
        info.sourceKey = key;
        info.dimensionCount = 2;
        calc->SetDescription(&info);
        ApplyAxes(calc, *q);
        // A formula that is not accepted is reported but does not stop the placement; the
        // calculation stays.
        if (calc->SetFormula(q->formula) != Calculation::kFormulaOk)
            ShowMessage(calc->GetFormula().c_str(), 3, nullptr, nullptr);
    }
    // 9.
    if (out) *out = sensor;
    ChangeFlags(kRunStateChanged);
    SetupChanged();
    return 0;
}

// Gives the channels back to the driver but leaves the sensor in the list with its channel number.
// Without a driver it does nothing, since no channel was reserved then.
void SignalInterface::FreeChannels(QXSensor* s) {
    if (s->kind == kQXAnalog) {
        if (driver && s->channel >= 0 && s->channel < 5) {
            analogUsed[s->channel] = 0;
            driver->RemoveAnalogChannel(s->channel);
        }
    } else if (s->kind == kQXDigital && driver && s->channel >= 0 && s->channel < 4) {
        const int plugCount = std::max(1, static_cast<int>(ToQXDigitalSensor(s)->plugCount));
        // Plugs are freed up to the end of the table only: a two-plug sensor starting at 3 would
        // free plug 3 and stop.
        for (int i = 0; i < plugCount && s->channel + i < 4; ++i) {
            const int plug = s->channel + i;
            digitalUsed[plug] = 0;
            digitalSensor[plug] = 0;
            driver->SetDigitalChannelShared(plug, 0);
            driver->RemoveDigitalChannel(plug);
        }
    }
}

// Takes one sensor out with what came with its key. The sensor is destroyed, so a caller walking
// the list has to stop after this call. An unknown key is ignored, and the output's key switches
// the output off.
void SignalInterface::RemoveSensor(int key) {
    // 1.
    if (key == kOutputKey) {
        DisableOutput();
        return;
    }
    QXSensor* s = FindSensorById(key);
    if (!s) return;
    // 2.
    if (s->kind == kQXAnalog && s->sensorType == kQXTypeSignalOutput && driver) {
        driver->SetOutputScale(1.0);
        if (windows_) windows_->SetSignalOutputScale(1.0);
    }
    // Channels go first, while the sensor still tells where it is and the driver can withdraw the
    // measurements it announced.
    FreeChannels(s);
    // 3. What the driver did not announce is dropped here: the placeholders, and what the key brought.
    DropPlaceholders(key);
    // 4.
    sensors.Remove(s);
    bool rated = false, motion = false;
    // Looks at what is left. Motion sensors do not count for the shared rate, because they are
    // sampled at motionRate.
    for (QXSensor* o = sensors.Next(nullptr); o; o = sensors.Next(o)) {
        rated = rated || (!o->samplingRates.empty() && o->sensorType != kQXTypeMotion);
        motion = motion || o->sensorType == kQXTypeMotion;
    }
    // With no remaining sensor that has rate records, the shared rate falls back to 1, and without
    // motion sensors the trigger rate returns to 10.
    if (!rated) SetSampleRate(1.0);
    if (!motion) motionRate = 10.0;
    SetupChanged();
    ChangeFlags(kRunStateChanged);
}

int SignalInterface::RemoveAllSensors() {
    std::vector<int> keys;
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        FreeChannels(s);
        // The keys are noted because the list is cleared before the publishers are dropped, and by
        // then the sensors no longer exist.
        keys.push_back(s->key);
    }
    sensors.Clear();
    motionRate = 10.0;
    // Written straight to the field: nothing is sent to the driver here, unlike in SetSampleRate.
    sampleRate = 1.0;
    DisableOutput();
    if (driver) driver->SetOutputScale(1.0);
    if (windows_) windows_->SetSignalOutputScale(1.0);
    // The measurements the driver announced went with their channels; the rest goes with the list.
    for (int key : keys) DropPlaceholders(key);
    measurements.clear();
    return 0;
}

SensorList* SignalInterface::ListSensors(int kind) {
    // The caller takes over the list and has to delete it. It is handed out empty, not as null,
    // when there is no index.
    auto* list = new SensorList();
    DataManager* dm = DataManager::Get();
    auto* index = dm ? dynamic_cast<QXSensorIconIndex*>(dm->GetSensorIndex()) : nullptr;
    if (!index) return list;
    for (const auto& e : index->entries) {
        if (kind != 0 && e->kind != kind) continue;
        // Without a box and without a wanted kind, digital sensors are left out unless
        // AddPlaceholder can stand in for them.
        if (!driver && kind == 0 && e->kind == kQXDigital && e->sensorType != kQXTypeMotion &&
            e->sensorType != kQXTypeRotaryMotion)
            continue;
        // The amplifier hangs on the box's signal output: offered only where there is one.
        if (e->sensorType == kQXTypeSignalOutput && !HasVoltageOutput()) continue;
        if (!e->offered) continue;
        list->push_back({e->sensorType, e->kind, WString(e->name), WString(e->iconModule), e->iconNumber});
    }
    return list;
}

// Answers the key of the new sensor, or 0 if nothing was placed. Without a target the sensor gets
// a free channel and a new key; a target of kind 3 is the signal output, which has a fixed key and
// no sensor.
int SignalInterface::AddSensor(int sensorType, SetupPictureItem* target) {
    if (target && target->kind == 3) {
        EnableOutput(1, 0, true);
        return kOutputKey;
    }
    const QXSensorIndexEntry* entry = FindIndexEntry(sensorType);
    if (!entry) return 0;
    QXSensor* placed = nullptr;
    if (PlaceSensor(*entry, target ? target->channel : -1, &placed, target ? target->sourceKey : 0) != 0 || !placed)
        return 0;
    return placed->key;
}

// Gives a channel the driver has announced a sensor: first one already in the list that has not
// been handed over yet, otherwise, if ask is set, one the user chooses. The sensor ends up under
// the driver's key.
QXSensor* SignalInterface::AttachSensor(int kind, int key, bool ask) {
    DataManager* dm = DataManager::Get();
    // 1.
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        if (s->kind != kind || s->channel == kQXNoChannel) continue;
        if (kind == kQXDigital && s->sensorType != kQXTypeMotion && s->sensorType != kQXTypeRotaryMotion) continue;
        const int old = s->key;
        // Marks the sensor as handed over. The next call passes over it and takes the following
        // one, so two channels do not get the same sensor.
        s->channel = kQXNoChannel;
        if (dm && old != key) {
            for (Publisher* p = dm->NextPublisher(nullptr, old); p; p = dm->NextPublisher(p, old)) {
                ChannelSensorInfo info{};
                p->GetDescription(&info);
                info.sourceKey = key;
                p->SetDescription(&info);
            }
            // Starts from the front each time: a constant given the new key no longer matches the
            // old one, so the loop ends when none is left. This relies on the two keys being
            // different, as tested above.
            for (CalculatorConstant* c = dm->NextConstant(nullptr, old); c; c = dm->NextConstant(nullptr, old))
                c->SetSourceKey(key);
        }
        s->key = key;
        return s;
    }
    // 2.
    if (!ask) return nullptr;
    std::unique_ptr<SensorList> list(ListSensors(kind));
    int chosen = 0;
    ToolWindowDialogs* dialogs = dm ? dm->GetToolWindows() : nullptr;
    if (!dialogs || !dialogs->ChooseSensor(*list, chosen)) chosen = 0;
    if (chosen == 0) {
        // Closing the dialog without a choice still gives an analog channel the plain analog
        // sensor; a digital one is left without.
        if (kind != kQXAnalog) return nullptr;
        chosen = kQXTypeAnalog;
    }
    SetupPictureItem target{};
    target.kind = kind;
    // PlaceSensor turns this into a search for a free channel if a driver is present.
    target.channel = kQXNoChannel;
    target.sourceKey = key;
    return AddSensor(chosen, &target) == key ? FindSensorById(key) : nullptr;
}

// Describes a sensor or the signal output for the set-up window. The record is a copy that the
// caller owns; changes come back through SampleRateChanged. Null means that no sensor has the key.
SensorSetupRecord* SignalInterface::CreateSensorSetup(int key) {
    const double highest = HighestRate();
    // Turns the stored rate into seconds per sample: 20 gives 0.05, and -5, the form for slow
    // rates, gives 5.
    auto generalPeriod = [this] { return sampleRate >= 1.0 ? 1.0 / sampleRate : -sampleRate; };
    // 1.
    if (key == kOutputKey) {
        auto* r = new SensorSetupRecord();
        r->name = WString(u"Signal Output");
        r->kind = 3;
        r->setupType = 3;
        r->source = this;
        r->sourceKey = kOutputKey;
        r->connected = connected ? 1 : 0;
        r->SetSamplePeriod(generalPeriod());
        r->shortestPeriod = 1.0 / highest;
        r->longestPeriod = 0.0;
        return r;
    }
    // 2.
    QXSensor* s = FindSensorById(key);
    if (!s) return nullptr;
    DataManager* dm = DataManager::Get();
    auto* r = new SensorSetupRecord();
    r->name = s->name;
    r->description = s->description;
    r->kind = s->kind;
    r->source = this;
    r->sourceKey = key;
    r->connected = connected ? 1 : 0;
    DataPublisher* raw = nullptr;
    // Single readings name the driver's measurement id, not the place in this source's list.
    for (size_t i = 0; i < measurements.size() && !raw; ++i)
        if (auto* p = dynamic_cast<DataPublisher*>(measurements[i]); p && p->GetSourceKey() == key) {
            // A placeholder gives -1 here, as no driver measurement stands behind it.
            r->measurementIndex = p->GetMeasurementId();
            raw = p;
        }
    auto constantValue = [&](const char16_t* name, double fallback) {
        CalculatorConstant* c = dm ? dm->FindConstant(key, WString(name)) : nullptr;
        return c ? c->GetValue() : fallback;
    };
    QXDigitalSensor* d = ToQXDigitalSensor(s);
    if (s->sensorType == kQXTypeMotion) {
        r->setupType = 1;
        r->speedOfSound = constantValue(u"speedOfSound", 0.0);
    } else if (s->sensorType == kQXTypeRotaryMotion) {
        r->setupType = 2;
        r->calibrationDistance = constantValue(u"linearCalDistance", 0.0);
        r->divisions = static_cast<int32_t>(constantValue(u"divisions", 0.0));
    } else {
        // Type 4 is a digital sensor without a plug measurement of its own; analog sensors and the
        // other digital ones get 0.
        r->setupType = d && d->plugMeasurementName.IsEmpty() ? 4 : 0;
        int index = 0;
        // The order of this walk is part of the contract: SampleRateChanged writes the constants
        // back by position, not by name.
        for (CalculatorConstant* c = dm ? dm->NextConstant(nullptr, key) : nullptr; c; c = dm->NextConstant(c, key))
            r->constants.push_back({WString(c->description.variableName), index++, WString(c->description.name),
                                    WString(c->dimension.units), c->GetValue()});
        if (raw && dm)
            for (CalibrationTransform* t = dm->NextCalibration(nullptr, key); t; t = dm->NextCalibration(t, key)) {
                // The record needs two points to show, so a calibration with fewer is passed over.
                if (t->GetPointCount() < 2) continue;
                CalibrationTransform::Point pts[2]{};
                t->GetPoints(pts);
                SensorCalibrationDef def;
                def.transform = t;
                def.displayName = WString(t->Description().name);
                def.units = WString(t->Dimension(1).units);
                def.rawMeasurementId = r->measurementIndex;
                def.rawUnits = WString(raw->Dimension(1).units);
                def.points = {{pts[0].x, pts[0].y}, {pts[1].x, pts[1].y}};
                r->calibrations.push_back(std::move(def));
            }
    }
    // 3.
    if (s->sensorType == kQXTypeMotion) {
        // A motion sensor shows its own trigger rate: 10 per second gives 0.1 seconds.
        r->SetSamplePeriod(1.0 / motionRate);
        r->shortestPeriod = 0.001;
    } else {
        r->SetSamplePeriod(generalPeriod());
        r->shortestPeriod = 1.0 / highest;
    }
    r->longestPeriod = 0.0;
    for (const auto& rate : s->samplingRates) {
        // The sensor's rate records can only widen the range: a highest rate of 2000 gives 0.0005
        // and replaces a shortest period of 0.001. Rates of 0 are skipped, as they would be
        // divided by.
        if (rate->highestRate > 0 && 1.0 / rate->highestRate < r->shortestPeriod)
            r->shortestPeriod = 1.0 / rate->highestRate;
        if (rate->lowestRate > 0 && 1.0 / rate->lowestRate > r->longestPeriod)
            r->longestPeriod = 1.0 / rate->lowestRate;
    }
    // 4.
    if (QXAnalogSensor* a = ToQXAnalogSensor(s)) {
        r->gain = a->gain;
        // Stays at 100 when there is no driver or no real channel to ask about.
        int32_t g = 100;
        if (driver && IsRealChannel(s->channel)) driver->GetMaxGain(s->channel, &g);
        r->highestGain = g;
    }
    return r;
}

void SignalInterface::CollectCalibratableSensors(SensorSetupRecordList* list) {
    if (!list) return;
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        SensorSetupRecord* r = CreateSensorSetup(s->key);
        // Kept records pass to the list and the others are deleted here; deleting null does
        // nothing.
        if (r && IsRealChannel(s->channel) && !r->calibrations.empty())
            list->push_back(r);
        else
            delete r;
    }
}

// Takes one edited part of a set-up record back into the experiment; what selects the part. The
// sensor is looked up again by key, so a record whose sensor has gone is ignored, and for the
// signal output only the rate can be changed.
void SignalInterface::SampleRateChanged(SensorSetupRecord* record, int what) {
    if (!record) return;
    const int key = record->sourceKey;
    QXSensor* s = key == kOutputKey ? nullptr : FindSensorById(key);
    if (key != kOutputKey && !s) return;
    if (key == kOutputKey && what != 1) return;
    DataManager* dm = DataManager::Get();
    auto setConstant = [&](const char16_t* name, double value) {
        if (CalculatorConstant* c = dm ? dm->FindConstant(key, WString(name)) : nullptr) c->SetValue(value);
    };
    switch (what) {
        case 1:
            if (s && record->setupType == 1) {
                if (record->period <= 0.0) return;
                motionRate = 1.0 / record->period;
                // Without a description the call only passes the new trigger rate to the driver.
                if (driver) driver->AddRateSensor(s->channel, motionRate, nullptr);
                ChangeFlags(kRunStateChanged);
            } else if (record->period > 0.0) {
                // The reverse of the conversion in CreateSensorSetup: 0.05 seconds becomes a rate
                // of 20, and 5 seconds becomes -5.
                SetSampleRate(record->period > 1.0 ? -record->period : 1.0 / record->period);
                ChangeFlags(kSampleRateChanged);
            }
            break;
        case 2:
            if (QXAnalogSensor* a = ToQXAnalogSensor(s)) {
                int g = record->gain;
                // A highest gain of 0 sets no limit.
                if (g > record->highestGain && record->highestGain > 0) g = record->highestGain;
                a->gain = g;
                if (driver && s->channel >= 0 && s->channel < 5) {
                    // Kept equal to the driver's gain, because PlaceAnalog compares against it to
                    // decide whether a channel must be added again.
                    gain[s->channel] = g;
                    driver->SetGain(s->channel, g);
                }
            }
            break;
        case 3: setConstant(u"speedOfSound", record->speedOfSound); break;
        case 4:
            setConstant(u"linearCalDistance", record->calibrationDistance);
            // The divisions are written under two names; a name the sensor does not have is passed
            // over by setConstant.
            setConstant(u"linearCalDivisions", record->divisions);
            setConstant(u"divisions", record->divisions);
            break;
        case 5: {
            size_t i = 0;
            // Values are matched by position, in the order in which CreateSensorSetup collected
            // them. The walk ends with the shorter of the two.
            for (CalculatorConstant* c = dm ? dm->NextConstant(nullptr, key) : nullptr;
                 c && i < record->constants.size(); c = dm->NextConstant(c, key))
                c->SetValue(record->constants[i++].value);
            break;
        }
        case 6:
            for (const SensorCalibrationDef& def : record->calibrations)
                if (def.transform && def.points.size() >= 2)
                    def.transform->SetPoints({def.points[0].raw, def.points[0].value},
                                             {def.points[1].raw, def.points[1].value});
            break;
        default: break;
    }
}

// Adds the picture of the box with its connectors and what is plugged into them. Without a known
// model it lists the sensors that have a place, and adds nothing if there are none.
void SignalInterface::BuildSetupPicture(SetupPictureList* list) {
    struct Connectors {
        int digital[4][2];
        int digitalCount;
        int analog[3][2];
        int analogCount;
        int output[2];
        bool hasOutput;
    };
    // Positions of the connectors on each model's picture, with the model number as index. Row 0
    // only fills the place before the first model, and kBitmaps below has to keep the same order.
    static constexpr Connectors kTable[5] = {
        {},
        {{{52, 58}, {77, 58}, {103, 57}, {128, 57}}, 4, {{169, 50}, {199, 50}, {228, 50}}, 3, {272, 54}, true},
        {{{51, 75}, {76, 74}, {101, 74}, {125, 73}}, 4, {{176, 67}, {205, 67}, {234, 67}}, 3, {277, 67}, true},
        {{{46, 44}, {71, 43}}, 2, {{111, 36}, {141, 36}, {170, 36}}, 3, {}, false},
        {{}, 0, {{66, 38}, {103, 37}, {139, 37}}, 3, {}, false},
    };
    static constexpr int kBitmaps[5] = {0, 29007, 29010, 29009, 29008};
    if (!list) return;
    auto picture = std::make_unique<SetupPicture>();
    picture->source = this;
    picture->connected = connected ? 1 : 0;
    int32_t remote = 0;
    if (driver && driver->SupportsRemoteLogging(&remote) == 0) picture->remoteLogging = remote ? 1 : 0;
    if (model >= 1 && model <= 4) {
        const Connectors& c = kTable[model];
        picture->bitmapNumber = kBitmaps[model];
        for (int i = 0; i < c.digitalCount; ++i) {
            QXSensor* s = FindSensor(kQXDigital, i);
            // Key 0 marks an empty plug. A two-plug sensor is found only at its first plug, so its
            // second one is shown as empty too.
            picture->items.push_back({c.digital[i][0], c.digital[i][1], 2, i, s ? s->key : 0, {}});
        }
        for (int i = 0; i < c.analogCount; ++i) {
            QXSensor* s = FindSensor(kQXAnalog, i);
            picture->items.push_back({c.analog[i][0], c.analog[i][1], 1, i, s ? s->key : 0, {}});
        }
        if (c.hasOutput) picture->items.push_back({c.output[0], c.output[1], 3, 3, outputEnabled ? kOutputKey : 0, {}});
        if (model == kDorvix && driver) {
            char16_t revision[kDriverDescriptionChars] = {};
            if (driver->GetRevision(128, revision) == 0) CopyText(picture->text, 128, revision);
        }
    } else {
        // Sensors marked kQXNoChannel are left out; those still at -1 are listed.
        for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s))
            if (s->channel != kQXNoChannel) picture->items.push_back({0, 0, s->kind, s->channel, s->key, {}});
        if (picture->items.empty()) return;
    }
    // Ownership passes to the list here. Until then the unique_ptr frees the picture, also on the
    // early return above.
    list->push_back(picture.release());
}

Publisher* SignalInterface::CreateUserTimer(const WString& definition) {
    ChannelSensorInfo info{};
    info.enabled = 1;
    // All user timers share this one key, by which NextUserTimer finds them again.
    info.sourceKey = kUserTimerKey;
    WString name;
    name.Format(u"%s%d", LoadResString(vt::kTextUserTimer).c_str(), g_userTimerCounter++);
    CopyText(info.name, 128, name.c_str());
    WString variable;
    // Without a manager there is nobody to give out a name, and the variable name stays empty.
    if (DataManager* dm = DataManager::Get()) dm->NewVariableName(variable);
    CopyText(info.variableName, 32, variable.c_str());
    return new DigitalTimer(DigitalTimer::kInterval, definition, &info, this);
}

Publisher* SignalInterface::NextUserTimer(Publisher* after) {
    DataManager* dm = DataManager::Get();
    return dm ? dm->NextPublisher(after, kUserTimerKey) : nullptr;
}

void SignalInterface::ShowTimerSetup(Publisher* timer) {
    if (windows_) windows_->EditTimers(*this, timer);
    // The experiment counts as modified even if the window was closed without a change.
    SetupChanged();
}

void SignalInterface::PrepareRotarySensors() {
    if (!driver) return;
    DataManager* dm = DataManager::Get();
    for (QXSensor* s = sensors.Next(nullptr); s; s = sensors.Next(s)) {
        if (s->sensorType != kQXTypeRotaryMotion) continue;
        CalculatorConstant* c = dm ? dm->FindConstant(s->key, WString(u"divisions")) : nullptr;
        // Divisions of 360, or no such constant, ask for coarse resolution; another value, such as
        // 1440, asks for fine. The constant can change between runs, so this is worked out at each
        // start.
        const int fine = c && c->GetValue() != 360.0 ? 1 : 0;
        driver->AddDualPlugSensor(s->channel, fine, nullptr);
    }
}
