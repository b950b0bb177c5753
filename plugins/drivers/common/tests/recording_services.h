// The host services a driver test hands to a driver: measurements get host index 100 + id, and every
// call is recorded; AddSample can run a hook (a host that stops the run from inside it).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "datamodel/publishers/ZarvoDataServices.h"

namespace driver_test {

// The test owns the object, so the reference counts are constant and Release frees nothing. The
// lists have no lock: a test must not read them while a driver on another thread is still calling
// in.
class RecordingServices : public IZarvoDataServices {
public:
    struct Sample {
        int32_t index;
        double t, v;
    };
    // Samples of all measurements in order of arrival. They are kept apart from the calls list, so
    // a long run does not bury the add, update and remove entries.
    std::vector<Sample> samples;
    std::vector<std::string> calls;
    std::vector<std::u16string> messages;
    // Empty unless a test sets it, and then skipped.
    std::function<void()> onSample;

    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override { return -1; }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    int32_t AddMeasurement(int32_t id, int32_t* index) override {
        *index = 100 + id;
        calls.push_back("Add " + std::to_string(id));
        return 0;
    }
    int32_t AddSample(int32_t index, const SampleRecord* s) override {
        // Stored before the hook runs, so a hook that counts samples or stops the driver already
        // sees this one. values[0] is kept as the time and values[1] as the reading.
        samples.push_back({index, s->values[0], s->values[1]});
        if (onSample) onSample();
        return 0;
    }
    int32_t UpdateMeasurement(int32_t index) override {
        calls.push_back("Update " + std::to_string(index));
        return 0;
    }
    int32_t RemoveMeasurement(int32_t index) override {
        calls.push_back("Remove " + std::to_string(index));
        return 0;
    }
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions*, const void*) override {
        // The text is copied, so the driver may reuse its buffer afterwards; it must not be null.
        messages.push_back(text);
        calls.push_back("Message " + std::to_string(kind));
        return 0;
    }
    // From here on the calls report success without being recorded, and output arguments stay as
    // the caller set them.
    int32_t SetMonitorOnly(int32_t, int32_t) override { return 0; }
    int32_t ShowHelp(const char16_t*, int32_t) override { return 0; }
    int32_t SetMeasurementEnabled(int32_t, int32_t) override { return 0; }
    int32_t IsMeasurementEnabled(int32_t, int32_t*) override { return 0; }
    int32_t SetMeasurementActive(int32_t, int32_t) override { return 0; }
    int32_t ShowMeasurement(int32_t, const char16_t*) override { return 0; }
    int32_t BeginDataSet(int32_t, int32_t*, const char16_t*, double) override { return 0; }
    int32_t MoveRunStart(int32_t, double) override { return 0; }
    int32_t SetRunStopTime(int32_t, double) override { return 0; }
    int32_t HasData(int32_t, int32_t*) override { return 0; }
    int32_t RemoteCommand(int32_t) override { return 0; }
    int32_t BeginProgress(const char16_t*, int32_t, int32_t, int32_t*) override { return 0; }
    int32_t StepProgress(int32_t, int32_t) override { return 0; }
    int32_t EndProgress() override { return 0; }
    int32_t HideHelpWindow() override { return 0; }
    int32_t GetRunInfo(int32_t, RunRecord*, int32_t*) override { return 0; }
    int32_t ReplaceMeasurement(int32_t, int32_t) override { return 0; }
    int32_t SetTimeOrigin(double) override { return 0; }
    int32_t ShowSetupWindow() override { return 0; }

    // Returns copies in order of arrival, empty for an unknown index, so a result does not change
    // when more samples come.
    std::vector<Sample> Of(int32_t index) const {
        std::vector<Sample> out;
        for (const Sample& s : samples)
            if (s.index == index) out.push_back(s);
        return out;
    }
};

}  // namespace driver_test
