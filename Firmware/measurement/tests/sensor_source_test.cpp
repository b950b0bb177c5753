// Sensor measurement columns: run files by number, ranges widened to the minimum span, the record of a
// column with its runs, burst rates, the measurement list with alternate groups, live reads.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "sensor_fixture.h"

namespace {

using fw::Sensor;
using fwtest::Bytes;
using fwtest::SheetBuilder;

// Builds small sensors from a data sheet made in the test and records samples into runs without a
// port. The samples go through the sensor, which decodes them into the raw column, while derived
// columns compute their values from that column's run. Tests then read everything back through the
// data sources.
class FwSensorSource : public fwtest::SensorTest {
protected:
    // A sensor with one 16-bit raw field (id 0) and a linear child of it (id 1, 2 × raw + 1).
    std::unique_ptr<Sensor> MakeSensor(uint16_t sensorId = 136, int32_t number = 1000) {
        SheetBuilder b(sensorId);
        b.Raw(0, 2, 2, u"Raw").Derived(1, 4, 7, {0}, {2, 1}, u"Scaled");
        // The number, 1000 unless given, becomes the upper half of each column's key; the
        // measurement id is the lower half.
        auto s = std::make_unique<Sensor>(nullptr, 0, number);
        EXPECT_TRUE(s->ConfigureFromDataSheet(b.sheet, 0, 0));
        s->CreateDataSources();
        return s;
    }
    // The order is fixed: start the sensor, open the run, then decode into it. Samples are 0.5 s
    // apart, so three values lie at 0, 0.5 and 1.0. A failed ASSERT leaves only this helper, and
    // the calling test goes on.
    static void Record(Sensor& s, uint16_t run, std::vector<uint16_t> values) {
        s.Start(false);
        ASSERT_TRUE(s.OpenRuns(run, 0));
        Bytes r;
        for (uint16_t v : values) r.U16(v);
        ASSERT_TRUE(s.DecodeSamples(r.v.data(), int32_t(r.v.size()), 0.5f));
    }
};

TEST_F(FwSensorSource, RunFilesByNumber) {
    auto s = MakeSensor();
    fw::SensorDataSource& source = *s->GetMeasurementSource(0);
    EXPECT_EQ(source.kind(), fw::kSourceSensor);
    // 1000 shifted up by 16 bits is 65536000, and the child's key is one higher. FindByKey finds a
    // column by this number alone.
    EXPECT_EQ(source.key(), (1000u << 16) | 0);
    EXPECT_EQ(fw::SensorDataSource::FindByKey((1000u << 16) | 1), s->GetMeasurementSource(1));

    fw::RunFile* three = source.CreateRunFile(3, false);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(std::u16string(three->name.c_str()), u"Run #3");
    EXPECT_EQ(three->key, source.key());
    EXPECT_EQ(source.GetCurrentRun(), 3);

    // The kept-points run is emptied and given back, never doubled.
    fw::RunFile* kept = source.CreateRunFile(0xFFFF, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::u16string(kept->name.c_str()), u"-");
    const float sample[2] = {1, 2};
    ASSERT_TRUE(kept->WriteSample(sample, -1));
    // Asking again for 0xFFFF returns the same file with its points gone. Whoever holds the
    // pointer keeps a valid file but loses the data.
    EXPECT_EQ(source.CreateRunFile(0xFFFF, false), kept);
    EXPECT_EQ(kept->GetSampleCount(), 0u);

    // Two files of one number both go with the run.
    ASSERT_NE(source.CreateRunFile(2, false), nullptr);
    ASSERT_NE(source.CreateRunFile(2, true), nullptr);
    EXPECT_TRUE(source.HasRun(2));
    source.DeleteRun(2);
    EXPECT_FALSE(source.HasRun(2));
    EXPECT_TRUE(source.HasRun(3));
    // Run 3 and the kept-points run are left; both files numbered 2 are gone.
    EXPECT_EQ(source.runList()->size(), 2u);

    // Missing runs give empty answers.
    EXPECT_EQ(std::u16string(source.GetRunLabel(1, 9).c_str()), u"No Data");
    float rows[2][2];
    uint32_t position = 0;
    // Starts at 7 so that the 0 below shows that a failed read still sets the count.
    uint16_t got = 7;
    EXPECT_FALSE(source.ReadPoints(position, 9, &rows[0][0], 2, got));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(source.GetCount(9), 0);
    EXPECT_EQ(source.GetLastIndex(9), 0);
    // Column 0 is the time and column 1 the measured value, here and in the ranges and rows of the
    // other tests.
    EXPECT_EQ(std::u16string(source.GetColumnName(0, 3).c_str()), u"Time");
    EXPECT_EQ(std::u16string(source.GetColumnUnits(0, 3).c_str()), u"s");
    EXPECT_EQ(std::u16string(source.GetColumnName(1, 3).c_str()), u"Raw");
    EXPECT_TRUE(source.IsTimeBased(3));
}

TEST_F(FwSensorSource, RangeOfOneSampleWidensToTheMinimumSpan) {
    auto s = MakeSensor();
    fw::SensorDataSource& source = *s->GetMeasurementSource(0);
    float lo = 0, hi = 0;
    // Without a run: the axis defaults.
    ASSERT_TRUE(source.GetRange(1, 1, lo, hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    ASSERT_TRUE(source.GetRange(0, 1, lo, hi));
    EXPECT_EQ(hi, 10);
    // There are just the two columns, 0 and 1, so column 2 has no range.
    EXPECT_FALSE(source.GetRange(2, 1, lo, hi));

    Record(*s, 1, {50});
    // Minimum span 0.01 × the source's factor 2, centred on the one value.
    ASSERT_TRUE(source.GetRange(1, 1, lo, hi));
    // The span is 0.02, half of it on each side: 50 - 0.01 and 50 + 0.01. Without the widening a
    // single sample would give a range of zero width.
    EXPECT_FLOAT_EQ(lo, 49.99f);
    EXPECT_FLOAT_EQ(hi, 50.01f);
    ASSERT_TRUE(source.GetRange(0, 1, lo, hi));
    EXPECT_FLOAT_EQ(lo, -1e-4f);
    EXPECT_FLOAT_EQ(hi, 1e-4f);
    // The child's range comes through its map.
    ASSERT_TRUE(s->GetMeasurementSource(1)->GetRange(1, 1, lo, hi));
    // Only the middle is compared, 2 × 50 + 1 = 101, so the check does not depend on how wide the
    // child's own span is.
    EXPECT_FLOAT_EQ(lo + (hi - lo) / 2, 101);

    Record(*s, 2, {10, 90});
    // A spread of 80 is far above the minimum span, so the limits are the exact sample values.
    ASSERT_TRUE(source.GetRange(1, 2, lo, hi));
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 90);
}

TEST_F(FwSensorSource, RecordCarriesTheOwnedRunsAndLoadsThemBack) {
    auto s = MakeSensor();
    Record(*s, 1, {5, 6, 7});
    fw::SensorDataSource& source = *s->GetMeasurementSource(0);
    float row[2];
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(source.ReadPoints(position, 1, row, 1, got));  // caches run 1

    fw::RecordSink sink;
    ASSERT_EQ(source.Save(sink), 0);
    fw::FirmwareTaggedFile* store = sink.GetStore();
    int32_t value = 0;
    ASSERT_EQ(store->ReadLong(1, &value), 0);
    EXPECT_EQ(value, 1);
    // Field 3 holds the number of runs written: 1 for the column that owns the list and 0 for the
    // child, which would otherwise store the same data twice.
    ASSERT_EQ(store->ReadLong(3, &value), 0);
    EXPECT_EQ(value, 1);
    // The child shares the list and writes no runs of its own.
    fw::RecordSink childSink;
    ASSERT_EQ(s->GetMeasurementSource(1)->Save(childSink), 0);
    ASSERT_EQ(childSink.GetStore()->ReadLong(3, &value), 0);
    EXPECT_EQ(value, 0);

    // The header has to be complete and the stream back at its start before the same bytes can be
    // opened for reading. The stream still belongs to the first sink's store, so that sink must
    // live until the load is done.
    store->FinishHeader();
    store->GetStream()->Seek(0, false);
    fw::FirmwareTaggedFile in;
    ASSERT_EQ(in.Attach(store->GetStream(), fw::FirmwareTaggedFile::kModeRead, 0), 0);
    fw::RecordSink reader(&in);
    // The reader must not own the file, which is a local object here.
    reader.SetOwner(false);

    // The new sensor has the same number and so the same column keys. The old columns are removed
    // first.
    s->DeleteMeasurements();
    auto loaded = MakeSensor();
    fw::SensorDataSource& again = *loaded->GetMeasurementSource(0);
    ASSERT_EQ(again.Load(reader), 0);
    EXPECT_EQ(again.GetCount(1), 3);
    EXPECT_EQ(std::u16string(again.GetRunLabel(1, 1).c_str()), u"Run #1");
    float rows[3][2];
    // ReadPoints moves this position on, so it goes back to 0 before each read from the start.
    position = 0;
    ASSERT_TRUE(again.ReadPoints(position, 1, &rows[0][0], 3, got));
    EXPECT_EQ(rows[2][0], 1.0f);
    EXPECT_EQ(rows[2][1], 7.0f);
    // The child reads the loaded run through the map the record kept.
    position = 0;
    ASSERT_TRUE(loaded->GetMeasurementSource(1)->ReadPoints(position, 1, &rows[0][0], 3, got));
    // The first raw value is 5, and 2 × 5 + 1 = 11.
    EXPECT_EQ(rows[0][1], 11.0f);
}

TEST_F(FwSensorSource, RateAndPeriodAnswers) {
    struct Case {
        uint16_t sensorId;
        bool hasRate;
        int32_t rate, count;
    };
    // Sensors 235 and 243 have a burst rate with 512 points, while 136 has none. For 136 only the
    // false result is checked, not the two outputs.
    for (const Case& c : {Case{136, false, 0, 0}, Case{235, true, 100000, 512}, Case{243, true, 1000000, 512}}) {
        auto s = MakeSensor(c.sensorId);
        fw::SensorDataSource& source = *s->GetMeasurementSource(0);
        int32_t rate = -1, count = -1;
        EXPECT_EQ(source.GetRateInfo(&rate, &count), c.hasRate) << c.sensorId;
        if (c.hasRate) {
            EXPECT_EQ(rate, c.rate) << c.sensorId;
            EXPECT_EQ(count, c.count) << c.sensorId;
        }
        EXPECT_EQ(source.GetPeriodMicros(), 10000);  // the sheet's default of 100 per second
        EXPECT_EQ(source.GetMinPeriodMicros(), 1000);
        // A period of 0 is refused. The next call has a usable period and is refused because no
        // manager holds the sensor yet.
        EXPECT_FALSE(source.ConfigureSampling(false, false, 0, false, 0, 0, 0));
        // Only a sensor the manager holds is set up.
        EXPECT_FALSE(source.ConfigureSampling(false, false, 0, false, 2500000, 0, 0));
        fw::SensorManager manager(nullptr);
        fw::SensorManagerState().manager = &manager;
        manager.sensors.push_back(s.get());
        EXPECT_TRUE(source.ConfigureSampling(false, false, 0, false, 2500000, 0, 0));
        // The sensor belongs to the unique_ptr, so its pointer is taken out of the list before the
        // manager goes out of scope.
        manager.sensors.clear();
        EXPECT_EQ(source.GetPeriodMicros(), 2500000);
        EXPECT_EQ(s->periodUnit, 1);
        // 2500000 microseconds are shown in whole seconds, so 2.5 becomes 2, while the period
        // itself keeps its full value.
        EXPECT_EQ(s->periodDisplayValue, 2);
    }
}

TEST_F(FwSensorSource, MeasurementListShowsOneMemberPerGroup) {
    SheetBuilder b(136);
    b.Raw(0, 2, 1, u"Voltage").Raw(1, 2, 1, u"Voltage").Raw(2, 2, 1, u"Spare").Raw(3, 2, 1, u"Internal");
    // The flags are changed before the sensor is configured from the sheet. An invisible
    // measurement is still offered under "More...", a hidden one is not listed at all.
    b.sheet.MeasurementAt(2)->flags[0] = 0;  // invisible
    b.sheet.MeasurementAt(3)->flags[1] = 1;  // hidden
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    s.CreateDataSources();
    fw::GuiStringList list;
    ASSERT_TRUE(s.ListMeasurements(list));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(std::u16string(list.GetRowText(0)), u"Voltage");
    EXPECT_EQ(list.GetRowValue(0, 0), reinterpret_cast<intptr_t>(s.GetMeasurementSource(0)));
    // The row's second value is the sensor id with the top bit of 16 set: 136 | 0x8000 is 0x8088.
    EXPECT_EQ(list.GetRowValue(0, 1), intptr_t(136 | 0x8000));
    EXPECT_EQ(std::u16string(list.GetRowText(1)), u"More...");
    // The "More..." row carries a pointer to a list of its own, stored as an integer.
    const auto* more = reinterpret_cast<const fw::GuiStringList*>(list.GetRowValue(1, 0));
    ASSERT_EQ(more->GetCount(), 1);
    EXPECT_EQ(std::u16string(more->GetRowText(0)), u"Spare");
    // The first column for a second view: the first shown one not already taken.
    std::vector<fw::SensorDataSource*> taken = {s.GetMeasurementSource(0)};
    EXPECT_EQ(s.FirstOtherSource(nullptr, nullptr), s.GetMeasurementSource(0));
    EXPECT_EQ(s.FirstOtherSource(nullptr, &taken), s.GetMeasurementSource(1));
    // The first argument is passed over as well. With both "Voltage" columns ruled out nothing is
    // left, as "Spare" and "Internal" are not offered here.
    EXPECT_EQ(s.FirstOtherSource(s.GetMeasurementSource(1), &taken), nullptr);
    // The second "Voltage" is reached through its group.
    fw::GuiStringList group;
    ASSERT_TRUE(s.GetMeasurementSource(1)->ListLinkedSources(1, group));
    ASSERT_EQ(group.GetCount(), 2);
    EXPECT_EQ(group.GetRowValue(1, 0), reinterpret_cast<intptr_t>(s.GetMeasurementSource(1)));
}

// Kept points: the latest values of marked measurements are appended, unmarked ones as "no value" (all
// bits set); overwriting a row changes only the marked measurements' values.
TEST_F(FwSensorSource, StoreLatestAppendsAndOverwritesKeptPoints) {
    SheetBuilder b(136);
    b.Raw(0, 2, 1, u"A").Raw(1, 2, 1, u"B");
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(b.sheet, 0, 0));
    s.CreateDataSources();
    s.Start(false);
    ASSERT_TRUE(s.OpenRuns(0xFFFF, 0));
    // With storing off, decoding only refreshes the latest values. Otherwise the decoded samples
    // would add rows of their own to the run.
    fw::StoreSamples = 0;
    // The snapshot comes between decoding and storing, because StoreLatest works from the values
    // it froze. An index of -1 appends a row, any other value here overwrites that row.
    auto keep = [&](uint8_t a, uint8_t bValue, int32_t index) {
        const uint8_t record[2] = {a, bValue};
        ASSERT_TRUE(s.DecodeSamples(record, 2, 0.5f));
        s.SnapshotLatest();
        s.StoreLatest(index);
    };
    s.ClearUpdated(0);
    // Only the first measurement, A, is marked, so B receives "no value" in each appended row.
    s.MarkUpdated((1000u << 16) | 0);
    keep(3, 4, -1);
    keep(5, 6, -1);
    keep(7, 8, 0);  // row 0 of the marked measurement only
    fw::StoreSamples = 1;

    auto rows = [&](uint16_t id) {
        std::vector<std::pair<float, uint32_t>> out;
        float r[4][2];
        uint32_t position = 0;
        uint16_t got = 0;
        s.GetMeasurementSource(id)->ReadPoints(position, 0xFFFF, &r[0][0], 4, got);
        for (uint16_t i = 0; i < got; ++i) {
            uint32_t bits = 0;
            // The values are compared as bits because all bits set is a NaN as a float, which is
            // not equal even to itself.
            std::memcpy(&bits, &r[i][1], 4);
            out.emplace_back(r[i][0], bits);
        }
        return out;
    };
    auto bits = [](float f) {
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        return u;
    };
    // A took 3 and 5, then 7 replaced the 3 in row 0. The overwrite left B's rows and the times
    // alone.
    EXPECT_EQ(rows(0), (std::vector<std::pair<float, uint32_t>>{{0, bits(7)}, {0.5f, bits(5)}}));
    EXPECT_EQ(rows(1), (std::vector<std::pair<float, uint32_t>>{{0, 0xFFFFFFFFu}, {0.5f, 0xFFFFFFFFu}}));
}

TEST_F(FwSensorSource, LiveReadAndZeroThroughThePort) {
    auto s = MakeSensor();
    s->FindMeasurement(0)->zeroOnDemand = 1;
    // A copy of the port functions, put back at the end because the replacement below refers to
    // this test's local variable.
    const fw::SensorPortIo links = fw::PortIo();
    uint16_t live = 40;
    fw::PortIo().readValue = [&](int32_t port, uint8_t* out, int32_t bytes) {
        if (port != 0 || bytes != 2) return false;
        out[0] = uint8_t(live);
        out[1] = uint8_t(live >> 8);
        return true;
    };
    double value = 0;
    ASSERT_EQ(s->ReadLive(0, 1, &value), 0);
    // The child is worked out from the value just read: 2 × 40 + 1 = 81.
    EXPECT_EQ(value, 81);  // the linear child from its root
    float row[2] = {-1, -1};
    ASSERT_TRUE(s->GetMeasurementSource(1)->GetLastPoint(0xFFFF, row)) << "the child's live column shows it too";
    EXPECT_EQ(row[1], 81);
    ASSERT_TRUE(s->Zero());
    // Zero takes the present reading as the offset. A later reading of 45 then gives 45 - 40 = 5.
    EXPECT_EQ(s->FindMeasurement(0)->zeroOffset, 40);
    live = 45;
    ASSERT_EQ(s->ReadLive(0, 0, &value), 0);
    EXPECT_EQ(value, 5);
    // Without a port the live read fails with -1 instead of returning the last value.
    s->SetPort(-1);
    EXPECT_EQ(s->ReadLive(0, 0, &value), -1);
    fw::PortIo() = links;
}

class FwSamplePath : public fwtest::SensorTest {};

// The built-in motion sensor on port 0 for 10 s of ticks: 100 echo times from the simulation's table, the
// position by time of flight half an echo later, read back through the columns.
TEST_F(FwSamplePath, SimulatedMotionSensorRunsTenSeconds) {
    SensorDataSheet sheet;
    ASSERT_TRUE(sheet.Parse(fw::kSimulatedMotionDataSheet, fw::kSimulatedMotionDataSheetBytes));
    Sensor s(nullptr, 0, 1000);
    ASSERT_TRUE(s.ConfigureFromDataSheet(sheet, 0, 0));
    ASSERT_EQ(s.recordSize, 2);
    // The sheet's period of 0.1 s matches the 100 ticks given to the simulation below, at 1000
    // ticks a second. The times the sensor assigns therefore fit the pace of the pushes.
    EXPECT_EQ(s.samplePeriod, 0.1);
    s.CreateDataSources();
    s.Start(false);
    ASSERT_TRUE(s.OpenRuns(1, 0));

    fw::SensorPort& port = *fw::GetSensorPort(0);
    port.SetRecordSize(2);
    port.StartSimulation(100);
    ASSERT_TRUE(port.ResetFifo());
    for (int tick = 1; tick <= 10000; ++tick) {
        // Appending nothing still counts as one tick for the simulation, so this call alone drives
        // it. 10000 ticks give 100 records.
        port.Append(nullptr, 0);
        const uint8_t* data = nullptr;
        uint16_t length = 0;
        uint32_t freed = 0;
        while (port.ReadRecords(data, length, freed)) ASSERT_TRUE(s.OnSampleData(data, length));
        if (freed) fw::RamDisk()->FreeSectorData(freed);
    }
    port.Close();

    const uint8_t* table = fw::SensorPort::SimulationTable();
    float echo[100][2], position[100][2];
    uint32_t at = 0;
    uint16_t got = 0;
    ASSERT_TRUE(s.GetMeasurementSource(0)->ReadPoints(at, 1, &echo[0][0], 100, got));
    ASSERT_EQ(got, 100);
    EXPECT_EQ(s.GetMeasurementSource(0)->GetCount(1), 100);
    at = 0;
    ASSERT_TRUE(s.GetMeasurementSource(1)->ReadPoints(at, 1, &position[0][0], 100, got));
    ASSERT_EQ(got, 100);
    for (int i = 0; i < 100; ++i) {
        const float want = float(table[2 * i] | table[2 * i + 1] << 8);
        ASSERT_EQ(echo[i][1], want) << i;
        EXPECT_NEAR(echo[i][0], 0.1 * i, 1e-5) << i;
        // The echo is in microseconds and covers the way out and back, so half of it in seconds is
        // want × 5e-7. For 9001 that is 0.0045005 s, and at 343 m/s a position of about 1.5437 m.
        EXPECT_NEAR(position[i][0], 0.1 * i + want * 5e-7, 1e-5) << i;
        EXPECT_NEAR(position[i][1], 343 * want * 5e-7, 1e-6) << i;
    }
    EXPECT_FLOAT_EQ(position[0][0], 9001 * 5e-7f);
    EXPECT_FLOAT_EQ(position[0][1], 343 * 9001 * 5e-7f);
    // The velocity: one point fewer, between two positions.
    EXPECT_EQ(s.GetMeasurementSource(2)->GetCount(1), 99);
}

}  // namespace
