// Manual sampling into the Table: the whole firmware booted headless with the device simulator's
// temperature probe (its datasheet as the sensor's memory image, ramping values). Kept samples append
// rows while the cursor is past the data; moved up onto a stored row, the cursor's row becomes the keep
// target and the next kept sample replaces that row.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fw/apps/register_apps.h"
#include "fw/apps/table_app.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/platform/kernel.h"
#include "fw/ui/app.h"
#include "devicesim_fixture.h"
#include "ui_fixture.h"
#include "testsupport/Waits.h"

using namespace fw;

namespace {

class FwTableKeep : public fwtest::DevicesimTest {
protected:
    FwTableKeep() : DevicesimTest("fwtablekeep") {}
    void SetUp() override {
        DevicesimTest::SetUp();
        ASSERT_TRUE(StartSimulator());
    }
};

// The rows stored in the run of the table's first column.
int32_t StoredRows(TableView& v) {
    const TableColumn& c = v.columns[0];
    LoggerDataSource* s = c.IsMeasurement() ? v.group->GetMember(c.memberIndex) : nullptr;
    return s ? s->GetCount(v.group->GetMemberRun(c.memberIndex)) : -1;
}

// The stored value of the table's first column at a row; NaN when there is none.
float StoredAt(TableView& v, uint32_t row) {
    const TableColumn& c = v.columns[0];
    LoggerDataSource* s = c.IsMeasurement() ? v.group->GetMember(c.memberIndex) : nullptr;
    float point[2] = {0, 0};
    uint16_t got = 0;
    uint32_t at = row;
    if (!s || !s->ReadPoints(at, v.group->GetMemberRun(c.memberIndex), point, 1, got) || !got) return NAN;
    return point[1];
}

TEST_F(FwTableKeep, TheCursorsRowIsWhereTheKeptSampleLands) {
    ASSERT_TRUE(PlugProbe("ramp:50"));
    fw::RegisterApps();

    fwtest::ScriptHost host;
    Prepare(host);

    enum { kBooting, kTable, kStarting, kKeeping, kUp, kFresh, kReplacing, kStopping, kDone } phase = kBooting;
    testsupport::HangBound hang;
    int kept = 0;
    int32_t target = -2, rowsKept = -1, rowsReplaced = -1;
    std::vector<int32_t> targets;
    float before = NAN, after = NAN, neighbour = NAN, neighbourAfter = NAN, mark = NAN;
    bool live = false;
    auto press = [](uint16_t key) {
        Kernel().events.Post(kEventKeyDown, key, 0);
        Kernel().events.Post(kEventKeyUp, key, 0);
    };
    TableView* view = nullptr;
    Sensor* probe = nullptr;
    // The time of the probe's newest sample (NaN before the first), and whether one arrived since `mark`.
    auto latest = [&] {
        return probe && probe->firstRaw && probe->firstRaw->latest.kind == kSampleValid ? probe->firstRaw->latest.time
                                                                                        : NAN;
    };
    auto fresh = [&] { return !std::isnan(latest()) && latest() != mark; };
    auto keep = [&] {
        mark = latest();
        press(kKeyNote);
        Control("step 500");
    };
    host.onIdle = [&] {
        LoggerApp& app = App();
        if (app.currentAppType == 0) return true;
        SensorManager* manager = TheSensorManager();
        probe = manager ? manager->FindSensorByPort(1) : nullptr;
        if (phase != kDone && hang.Passed()) {
            ADD_FAILURE() << "stuck in step " << int(phase) << ": " << hang.Said();
            phase = kDone;
        }
        // The simulator answers in real time: a short real wait lets its records reach the link.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        switch (phase) {
            case kBooting:
                if (!probe) return true;
                probe->SetSamplePeriod(0.1);
                manager->samplingMode = 2;
                app.SwitchToApp(kAppTable);
                phase = kTable;
                return true;
            case kTable: {
                auto* table = dynamic_cast<TableApp*>(CurrentWindow());
                if (!table) return true;
                view = table->view.get();
                press(kKeyStartStop);
                phase = kStarting;
                return true;
            }
            case kStarting:
                if (!app.IsSampling()) return true;
                live = view->mode == kTableLive;
                Control("step 500");
                phase = kKeeping;
                return true;
            case kKeeping:
                if (!fresh()) return true;
                if (kept == 3) {
                    press(kKeyUp);
                    phase = kUp;
                    return true;
                }
                targets.push_back(KeepTargetRow());
                keep();
                ++kept;
                return true;
            case kUp:
                if (view->cursorRow != 2) return true;
                target = KeepTargetRow();
                rowsKept = StoredRows(*view);
                before = StoredAt(*view, 2);
                neighbour = StoredAt(*view, 1);
                mark = latest();
                Control("step 500");
                phase = kFresh;
                return true;
            case kFresh:
                if (!fresh()) return true;
                keep();
                phase = kReplacing;
                return true;
            case kReplacing:
                if (StoredAt(*view, 2) == before) return true;
                after = StoredAt(*view, 2);
                neighbourAfter = StoredAt(*view, 1);
                rowsReplaced = StoredRows(*view);
                press(kKeyStartStop);
                phase = kStopping;
                return true;
            case kStopping:
                if (app.IsSampling()) return true;
                phase = kDone;
                return true;
            case kDone: break;
        }
        return PowerDownAnsweringNo();
    };
    ASSERT_TRUE(host.Start(LoggerFirmwareMain));
    ASSERT_EQ(fwtest::EndOf(host), 0u);

    EXPECT_TRUE(live) << "sampling puts the table in live mode";
    EXPECT_EQ(kept, 3);
    // The whole-row cursor moves down a row with each kept sample.
    EXPECT_EQ(targets.size(), 3u);
    EXPECT_EQ(rowsKept, 3) << "the samples between the kept ones are not stored";
    EXPECT_EQ(target, 2) << "the cursor's row is the keep target";
    EXPECT_EQ(rowsReplaced, 3) << "the kept sample replaced a row instead of adding one";
    EXPECT_GT(after, before) << "the ramp's later value replaced the row";
    EXPECT_EQ(neighbourAfter, neighbour);
    EXPECT_EQ(KeepTargetRow(), -1) << "no target once sampling stopped";
}

}  // namespace
