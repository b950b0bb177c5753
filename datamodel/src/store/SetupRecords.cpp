// The edit operations of a sensor's set-up record: the period steps of each unit, gain, toggle and
// command, the motion and rotary settings, constants, measurement groups and the one-line description.
// Every edit goes to the data sources at once through the data manager.
#include "datamodel/store/SetupRecords.h"

#include <cmath>

#include "VeltrixTexts.h"
#include "base/NumberFormat.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataModelHost.h"
#include "datamodel/publishers/Publisher.h"

// The setters below store their new value first and then call this with a code for the kind of
// change, so the data manager is told about a record that is already up to date. Without a data
// manager only that notice is skipped; the host is still marked modified.
void SensorSetupRecord::Changed(int code) {
    if (DataManager* dm = DataManager::Get()) dm->SampleRateChanged(this, code);
    // A setting is part of the experiment, so changing it asks for a save; a command sent to the
    // device changes nothing that is stored.
    if (code != kSetupChangeCommand) GetDataModelHost()->SetModified();
}

// Picks the largest unit the period fills: 7200 s gives unit 3, 90 s gives 2, 5 s gives 1. The
// test for unit 1 is strict, so exactly 1 s stays in unit 0 and reads as 1 Hz. Changed is not
// called here, so neither the data manager nor the host hears of it.
void SensorSetupRecord::SetSamplePeriod(double seconds) {
    period = seconds;
    periodUnit = seconds >= 3600.0 ? 3 : seconds >= 60.0 ? 2 : seconds > 1.0 ? 1 : 0;
}

// Unit 0 is shown as a rate, the reciprocal of the period: 0.05 s gives 20. A period of 0 gives 0
// there instead of a division by zero.
double SensorSetupRecord::GetDisplayValue() const {
    switch (periodUnit) {
        case 0: return period != 0.0 ? 1.0 / period : 0.0;
        case 1: return period;
        case 2: return period / 60.0;
        case 3: return period / 3600.0;
        default: return period;
    }
}

int SensorSetupRecord::GetDisplayValueInt() const {
    const double v = std::trunc(GetDisplayValue());
    // Written as a negated range test so that NaN fails it too; converting NaN or a value beyond
    // int would be undefined.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int>(v);
}

// Units 1 and 2 share one table of counts, so the period is first brought to its own unit: 300 s
// in unit 2 looks up 5. When no entry fits, the last index is returned. Hours have no table; their
// index is the number of whole hours, as SetRateIndex expects.
int SensorSetupRecord::GetRateIndex() const {
    switch (periodUnit) {
        case 0:
            for (int i = 0; i < kRateSteps; ++i)
                if (kRatePeriods[i] <= period) return i;
            return kRateSteps - 1;
        case 1:
        case 2: {
            const double count = periodUnit == 1 ? period : period / 60.0;
            for (int i = 0; i < kCountSteps; ++i)
                if (kCounts[i] >= count) return i;
            return kCountSteps - 1;
        }
        default: return GetDisplayValueInt();
    }
}

// For unit 0 this is the scan of GetRateIndex run on shortestPeriod, so the two results can be
// compared directly.
int SensorSetupRecord::GetRateIndexLimit() const {
    switch (periodUnit) {
        case 0:
            for (int i = 0; i < kRateSteps; ++i)
                if (kRatePeriods[i] <= shortestPeriod) return i;
            return kRateSteps - 1;
        case 1:
        case 2: return kCountSteps - 1;
        default: return 4;
    }
}

// The index is read in the current unit, which stays as it is: 3 in unit 3 gives 10800 s. A
// rejected index leaves the period alone and sends no notice.
void SensorSetupRecord::SetRateIndex(int index) {
    switch (periodUnit) {
        case 0:
            if (index < 0 || index >= kRateSteps) return;
            period = kRatePeriods[index];
            break;
        case 1:
        case 2:
            if (index < 0 || index >= kCountSteps) return;
            period = kCounts[index] * (periodUnit == 1 ? 1.0 : 60.0);
            break;
        default:
            // Whole hours; a period of 0 would stop the sampling altogether.
            if (index < 1) return;
            period = index * 3600.0;
            break;
    }
    Changed(kSetupChangePeriod);
}

// Each starting period is one that SetSamplePeriod would file under the same unit. That is why
// unit 1 starts at 2 s: 1 s would count as unit 0.
void SensorSetupRecord::SetRateUnitClass(int unitClass) {
    periodUnit = unitClass;
    switch (unitClass) {
        case 0: period = 1.0; break;
        case 1: period = 2.0; break;
        case 2: period = 60.0; break;
        default: period = 3600.0; break;
    }
    Changed(kSetupChangePeriod);
}

int SensorSetupRecord::GetGainIndex() const { return gain == 10 ? 1 : gain == 100 ? 2 : 0; }

void SensorSetupRecord::SetGainIndex(int index) {
    gain = index == 1 ? 10 : index == 2 ? 100 : 1;
    Changed(kSetupChangeGain);
}

void SensorSetupRecord::SetToggle(bool on) {
    // Setting the value it already has must not notify anyone or ask for a save.
    if (!zeroAtStartOffered || (zeroAtStart != 0) == on) return;
    zeroAtStart = on ? 1 : 0;
    Changed(kSetupChangeToggle);
}

void SensorSetupRecord::SendCommand() {
    if (zeroAtStartOffered) Changed(kSetupChangeCommand);
}

void SensorSetupRecord::SetSpeedOfSound(double metresPerSecond) {
    speedOfSound = metresPerSecond;
    Changed(kSetupChangeSpeedOfSound);
}

// The tolerance lets a distance that differs from a preset by rounding still match it. 5 means
// that none of the five presets matches.
int SensorSetupRecord::GetLinearCalIndex() const {
    for (int i = 0; i < 5; ++i)
        if (std::fabs(calibrationDistance - kLinearCalDistances[i]) <= 0.0001) return i;
    return 5;
}

void SensorSetupRecord::SetLinearCalDistance(int index, double custom) {
    if (index < 0 || index > 5) return;
    // The old distance decides whether custom counts: it is used only if that distance already
    // matches no preset. Moving from a preset to index 5 takes the table's entry 5 and ignores
    // custom.
    calibrationDistance = index == 5 && GetLinearCalIndex() == 5 ? custom : kLinearCalDistances[index];
    Changed(kSetupChangeRotary);
}

int SensorSetupRecord::GetDivisionsIndex() const { return divisions == 360 ? 0 : divisions == 1440 ? 1 : 2; }

void SensorSetupRecord::SetDivisionsPerRotation(int index) {
    if (index < 0 || index > 2) return;
    divisions = kDivisions[index];
    Changed(kSetupChangeRotary);
}

// Returns 0 when the value is stored and also when there are no constants; otherwise the rejected
// index comes back. That index cannot be 0, because 0 is valid in a list that is not empty.
int SensorSetupRecord::SetConstantValue(int index, double value) {
    if (constants.empty()) return 0;
    if (index < 0 || static_cast<size_t>(index) >= constants.size()) return index;
    constants[static_cast<size_t>(index)].value = value;
    Changed(kSetupChangeConstants);
    return 0;
}

// The caller owns the returned vector, which is empty without a data manager. Publishers with the
// same shared name form one group, and units runs parallel to publishers.
std::vector<MeasurementGroup>* SensorSetupRecord::BuildMeasurementGroups() const {
    auto* groups = new std::vector<MeasurementGroup>();
    DataManager* dm = DataManager::Get();
    if (!dm) return groups;
    for (Publisher* p = dm->NextPublisher(nullptr, sourceKey); p; p = dm->NextPublisher(p, sourceKey)) {
        if (p->Description().variableName[0] == 0) continue;
        const WString shared(p->SharedName());
        MeasurementGroup* group = nullptr;
        for (MeasurementGroup& g : *groups)
            if (WString(g.publishers.front()->SharedName()).View() == shared.View()) {
                group = &g;
                break;
            }
        if (!group) {
            groups->push_back({});
            // This pointer holds only until the next push_back, which may move the groups, so it
            // is looked up afresh for each publisher.
            group = &groups->back();
            group->name = WString(p->Description().name);
        }
        group->publishers.push_back(p);
        group->units.push_back(WString(p->Dimension(1).units));
        if (p->IsEnabled()) group->enabled = 1;
    }
    return groups;
}

void SensorSetupRecord::SetEnabled(MeasurementGroup& group, bool enabled, int choice) {
    group.enabled = enabled ? 1 : 0;
    for (size_t i = 0; i < group.publishers.size(); ++i)
        group.publishers[i]->SetEnabled(enabled && static_cast<int>(i) == choice ? 1 : 0);
    Changed(kSetupChangeMeasurements);
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kChangeExperiment);
}

// Unlike SetEnabled, this also hands the subscribers of the other publishers to the chosen one.
// The chosen one is enabled before they arrive, and each other one is disabled only after they
// have left.
void SensorSetupRecord::Choose(MeasurementGroup& group, int choice) {
    if (choice < 0 || static_cast<size_t>(choice) >= group.publishers.size()) return;
    group.enabled = 1;
    Publisher* chosen = group.publishers[static_cast<size_t>(choice)];
    chosen->SetEnabled(1);
    for (Publisher* p : group.publishers) {
        if (p == chosen) continue;
        p->MoveSubscribers(nullptr, chosen, nullptr);
        p->SetEnabled(0);
    }
    Changed(kSetupChangeMeasurements);
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kChangeExperiment);
}

void SensorSetupRecord::Describe(WString& out) const {
    out = name;
    if (setupType < 0 || setupType > 3) return;
    out += u"\r\n";
    NumberFormat format;
    format.SetNotation(NotationFixed);
    format.SetDecimalPlaces(0);
    format.SetAutoScientific(false);
    WString value;
    format.FormatValue(value, GetDisplayValue());
    static constexpr unsigned kUnits[4] = {veltrix_texts::kTextRateUnitHertz, veltrix_texts::kTextRateUnitSeconds,
                                           veltrix_texts::kTextRateUnitMinutes, veltrix_texts::kTextRateUnitHours};
    // The unit indexes an array of four, so a value outside 0 to 3 falls back to the first text.
    const WString unit = LoadResString(kUnits[periodUnit >= 0 && periodUnit <= 3 ? periodUnit : 0]);
    WString line;
    // A highestGain of 0 leaves the gain out of the line. Otherwise each of the three gains has
    // its own text, and any other gain leaves the line empty after the name.
    if (highestGain == 0) {
        line.Format(u"%s %s", value.c_str(), unit.c_str());
    } else if (gain == 1 || gain == 10 || gain == 100) {
        const unsigned id = gain == 1    ? veltrix_texts::kTextRateWithGain1
                            : gain == 10 ? veltrix_texts::kTextRateWithGain10
                                         : veltrix_texts::kTextRateWithGain100;
        line.FormatId(id, value.c_str(), unit.c_str());
    }
    out += line;
}
