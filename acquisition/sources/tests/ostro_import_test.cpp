// A datalogger experiment file's compartments through the plug-and-play manager's three import
// operations, on fixture files written with the tagged record writer: a sheet that travels in the
// file is installed in the store, an oversized sheet drops its sensor, adapter 1129's swapped
// measurement ids, data lists with scale-and-offset triples, and timers with their parameters and
// learned sequence.
#include <filesystem>
#include <fstream>
#include <functional>
#include <cmath>
#include <iterator>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/MeasurementDefinition.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/sources/PlindoTimer.h"
#include "base/TaggedFile.h"
#include "base/TimeStamp.h"
#include "datamodel/files/OstroCompartment.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/store/DataStore.h"
#include "plindo_manager_fixture.h"
#include "testsupport/Golden.h"
#include "testsupport/OstroGoldenExperiment.h"

using namespace plindomanagertest;

namespace {

using Writer = std::function<void(TaggedFile&)>;

class OstroImport : public ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        MakeManager(true);
    }
    // A file whose root holds the given records, reopened for reading.
    TaggedFile& Root(const std::vector<std::pair<uint16_t, Writer>>& records) {
        const WString path((dir_ / ("exp" + std::to_string(files_++) + ".ostro")).u16string().c_str());
        {
            TaggedFile out;
            EXPECT_EQ(out.Open(path, true), 0);
            for (const auto& [tag, write] : records) Child(out, tag, write);
            EXPECT_EQ(out.Close(), 0);
        }
        root_ = std::make_unique<TaggedFile>();
        EXPECT_EQ(root_->Open(path, false), 0);
        return *root_;
    }
    static void Child(TaggedFile& parent, uint16_t tag, const Writer& write) {
        TaggedFile child;
        ASSERT_EQ(child.Create(0, true), 0);
        write(child);
        ASSERT_EQ(parent.WriteRecord(tag, child), 0);
    }
    template <class Kind>
    std::unique_ptr<Kind> Open(TaggedFile& parent, uint16_t tag, int occurrence = 1) {
        TaggedFile* child = nullptr;
        EXPECT_EQ(parent.ReadRecord(tag, &child, occurrence), 0);
        auto c = std::make_unique<Kind>();
        c->SetNode(child);
        return c;
    }
    int ImportSensor(const Writer& write) {
        TaggedFile& root = Root({{1, write}});
        return manager_->ImportOstroSensors(Open<OstroPlindoSensorCompartment>(root, 1).get());
    }
    static std::vector<uint8_t> Sheet(const char* name) {
        std::ifstream in(Staged(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static Writer SensorFields(int number, int sensorId) {
        return [=](TaggedFile& s) {
            s.WriteLong(0, number);
            s.WriteLong(1, sensorId);
            s.WriteDouble(3, 0.5);
        };
    }
    fs::path StoreFile(int sensorId) const {
        return dir_ / "datasheets" / ("Sensor" + std::to_string(sensorId) + ".sds");
    }
    PlindoTimer* Timer(int key) {
        for (auto& t : manager_->Timers())
            if (t->GetId() == key) return dynamic_cast<PlindoTimer*>(t.get());
        return nullptr;
    }
    PlindoSensor* Stored(int key) { return dynamic_cast<PlindoSensor*>(manager_->FindManager(key)); }
    // A data list of run `run` with the points (t, v) and scale-and-offset triples (id, scale, offset).
    static Writer DataList(int run, const std::vector<std::pair<double, double>>& points,
                           const std::vector<std::tuple<int, double, double>>& triples = {}) {
        return [=](TaggedFile& list) {
            list.WriteHandle(1, uint32_t(run));
            list.WriteULong(8, uint32_t(points.size()));
            list.WriteULong(9, 2);
            for (const auto& [t, v] : points) {
                const double pair[2] = {t, v};
                list.WriteDoubleArray(10, 2, pair);
            }
            list.WriteLong(6, int32_t(triples.size()));
            for (const auto& triple : triples)
                Child(list, 7, [&triple](TaggedFile& t) {
                    t.WriteUShort(0, uint16_t(std::get<0>(triple)));
                    t.WriteDouble(1, std::get<1>(triple));
                    t.WriteDouble(2, std::get<2>(triple));
                });
        };
    }
    std::vector<double> Values(Publisher* p, int run) {
        std::vector<double> out;
        DataStore* ds = p ? p->FindDataSet(uint32_t(run)) : nullptr;
        for (uint32_t i = 0; ds && i < ds->GetCount(); ++i) {
            SampleRecord s{};
            ds->GetSample(i, &s);
            out.push_back(s.values[1]);
        }
        return out;
    }

    std::unique_ptr<TaggedFile> root_;
    int files_ = 0;
};

TEST_F(OstroImport, ASheetMissingFromTheStoreIsInstalledFromTheFile) {
    const std::vector<uint8_t> sheet = Sheet("Photogate.sds");
    SensorDataSheet parsed;
    ASSERT_TRUE(parsed.Parse(sheet.data(), sheet.size()));
    const int id = parsed.sensorId;
    ASSERT_FALSE(fs::exists(StoreFile(id)));
    EXPECT_EQ(ImportSensor([&](TaggedFile& s) {
                  SensorFields(1234, id)(s);
                  s.WriteLong(4, int32_t(sheet.size()));
                  s.WriteBlock(5, uint32_t(sheet.size()), sheet.data());
                  s.WriteBool(6, true);
              }),
              0);
    EXPECT_TRUE(fs::exists(StoreFile(id)));
    PlindoSensor* s = Stored(1234);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSensorId(), id);
    EXPECT_DOUBLE_EQ(s->GetSamplePeriod(), 0.5);
    EXPECT_TRUE(s->GetZeroAtStart());
    EXPECT_GE(manager_->GetNextKey(), 1235);
}

TEST_F(OstroImport, SensorsWithoutAUsableSheetAreDropped) {
    const std::vector<uint8_t> big(9000, 0x55);
    const struct {
        const char* what;
        Writer write;
        int result;
    } cases[] = {
        {"no sheet anywhere", SensorFields(1300, 4321), -1},
        {"a sheet longer than 8192 bytes",
         [&](TaggedFile& s) {
             SensorFields(1301, 4321)(s);
             s.WriteLong(4, 9000);
             s.WriteBlock(5, 9000, big.data());
         },
         -1},
        {"a sheet that does not parse",
         [&](TaggedFile& s) {
             SensorFields(1302, 4321)(s);
             s.WriteLong(4, 100);
             s.WriteBlock(5, 100, big.data());
         },
         -1},
        {"no number", [](TaggedFile& s) { s.WriteLong(1, 136); }, TaggedFile::kNoTag},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImportSensor(c.write), c.result) << c.what;
        EXPECT_EQ(manager_->StoredSensorCount(), 0) << c.what;
    }
    EXPECT_FALSE(fs::exists(StoreFile(4321)));
}

// Adapter 1129 with an accessory numbers its measurements in swapped ranges: the file's 100 is the
// adapter's own measurement 0, and its 0 is the accessory's 100 (not the adapter's).
TEST_F(OstroImport, AnAdapterWithAnAccessorySwapsItsMeasurementIds) {
    fs::copy_file(Staged("DigitalAdapter.sds"), dir_ / "datasheets" / "DigitalAdapter.sds");
    manager_->Folder().Scan(store_);
    auto info = [](int id, bool enabled, double constant) {
        return [=](TaggedFile& m) {
            m.WriteLong(0, id);
            m.WriteBool(1, enabled);
            m.WriteLong(2, 1);
            m.WriteDouble(3, constant);
        };
    };
    TaggedFile& root = Root({{1, [&](TaggedFile& s) {
                                  SensorFields(1400, 1129)(s);
                                  s.WriteLong(9, 1131);
                                  s.WriteLong(10, 3);
                                  s.WriteLong(7, 2);
                                  Child(s, 8, info(100, false, 7.5));
                                  Child(s, 8, info(0, true, 9.5));
                              }}});
    ASSERT_EQ(manager_->ImportOstroSensors(Open<OstroPlindoSensorCompartment>(root, 1).get()), 0);
    PlindoSensor* s = Stored(1400);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetTimerLink(), 1131);
    EXPECT_EQ(s->GetMode(), 3);
    MeasurementDefinition* own = s->FindMeasurement(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->description.enabled, 0);
    EXPECT_DOUBLE_EQ(own->constants[0], 7.5);
    // Without the accessory's publishers the file's 0 (accessory 100) finds nothing.
    EXPECT_EQ(manager_->FindAccessoryPublisher(1400, 100), nullptr);
    EXPECT_EQ(manager_->FindAccessoryPublisher(1300, 5), nullptr);

    // The data import ends by taking out the stored adapters.
    TaggedFile& data = Root({{4, [](TaggedFile& d) {
                                  d.WriteLong(2, 1);
                                  d.WriteLong(3, 1400 * 65536 + 100);
                              }}});
    EXPECT_EQ(manager_->ImportOstroData(Open<OstroExperimentDataCompartment>(data, 4).get()), 0);
    EXPECT_EQ(Stored(1400), nullptr);
}

TEST_F(OstroImport, ScaleAndOffsetTriplesMakeDerivedDataSets) {
    // An accelerometer (171) with its measurements registered.
    ASSERT_EQ(ImportSensor(SensorFields(1500, 171)), 0);
    PlindoSensor* s = Stored(1500);
    ASSERT_NE(s, nullptr);
    for (int id : {0, 1, 2, 3}) ASSERT_NE(manager_->FindPublisherByMeasurementId(1500 * 65536 + id), nullptr) << id;
    int run = 0;
    ASSERT_EQ(dm_.NewRun(&run, WString(u""), WString(u"Run 1")), 0);
    // Two triples make two derived data sets; measurement 2 already has run 1 and keeps it.
    Publisher* kept = manager_->FindPublisherByMeasurementId(1500 * 65536 + 2);
    DataStore* keptStore = nullptr;
    ASSERT_EQ(kept->BeginDataSet(uint32_t(run), &keptStore, nullptr), 0);
    SampleRecord one{};
    one.valueCount = 2, one.values[1] = 42.0;
    kept->AddDataPoint(&one);

    TaggedFile& root = Root(
        {{4, [&](TaggedFile& d) {
              d.WriteLong(2, 1);
              d.WriteLong(3, 1500 * 65536 + 0);
              Child(d, 4, [&](TaggedFile& m) {
                  m.WriteLong(3, 1);
                  Child(m, 4, DataList(run, {{0.0, 1.0}, {0.1, 2.0}}, {{1, 2.0, 10.0}, {3, -1.0, 0.5}, {2, 3.0, 0.0}}));
              });
          }}});
    ASSERT_EQ(manager_->ImportOstroData(Open<OstroExperimentDataCompartment>(root, 4).get()), 0);
    EXPECT_EQ(Values(manager_->FindPublisherByMeasurementId(1500 * 65536 + 0), run), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(Values(manager_->FindPublisherByMeasurementId(1500 * 65536 + 1), run), (std::vector<double>{12.0, 14.0}));
    EXPECT_EQ(Values(manager_->FindPublisherByMeasurementId(1500 * 65536 + 3), run), (std::vector<double>{-0.5, -1.5}));
    EXPECT_EQ(Values(kept, run), (std::vector<double>{42.0}));
}

// The temperature probe as the datalogger saves it: its run is stored once, under the probe's voltage (a
// measurement this side shows on no publisher), and the temperatures in °C and °F are scaled from it by
// the list's triples. Both shown measurements get the run; the voltage's store is not kept.
TEST_F(OstroImport, AProbesRunStoredUnderItsHiddenVoltageGivesTheScaledTemperatures) {
    ASSERT_EQ(ImportSensor(SensorFields(1000, 136)), 0);
    ASSERT_NE(Stored(1000), nullptr);
    Publisher* celsius = manager_->FindPublisherByMeasurementId(1000 * 65536 + 0);
    ASSERT_NE(celsius, nullptr);
    ASSERT_EQ(manager_->FindPublisherByMeasurementId(1000 * 65536 + 2), nullptr) << "the voltage is hidden";
    MeasurementDefinition* voltage = nullptr;
    manager_->FindMeasurement(1000 * 65536 + 2, &voltage);
    ASSERT_NE(voltage, nullptr);
    int run = 0;
    ASSERT_EQ(dm_.NewRun(&run, WString(u""), WString(u"Run #1")), 0);

    TaggedFile& root = Root(
        {{4, [&](TaggedFile& d) {
              d.WriteLong(2, 2);
              d.WriteLong(3, 1000 * 65536 + 0);
              d.WriteLong(3, 1000 * 65536 + 2);
              // °C: its general data only, no list of its own.
              Child(d, 4, [](TaggedFile& m) {
                  Child(m, 0, [](TaggedFile& g) {
                      g.WriteLong(0, 1);
                      g.WriteText(1, u"Temperature");
                      g.WriteText(2, u"°C");
                  });
                  m.WriteLong(3, 0);
              });
              Child(d, 4, [&](TaggedFile& m) {
                  m.WriteLong(3, 1);
                  Child(m, 4, DataList(run, {{0.0, 1.0}, {0.5, 1.25}, {1.0, 1.5}}, {{0, 25.0, 0.0}, {1, 45.0, 32.0}}));
              });
          }}});
    ASSERT_EQ(manager_->ImportOstroData(Open<OstroExperimentDataCompartment>(root, 4).get()), 0);
    EXPECT_EQ(Values(celsius, run), (std::vector<double>{25.0, 31.25, 37.5}));
    DataStore* set = celsius->FindDataSet(uint32_t(run));
    ASSERT_NE(set, nullptr);
    SampleRecord last{};
    ASSERT_EQ(set->GetSample(2, &last), 0);
    EXPECT_DOUBLE_EQ(last.values[0], 1.0);
    EXPECT_EQ(celsius->GetImportId(), 1);
    if (Publisher* fahrenheit = manager_->FindPublisherByMeasurementId(1000 * 65536 + 1))
        EXPECT_EQ(Values(fahrenheit, run), (std::vector<double>{77.0, 88.25, 99.5}));
}

TEST_F(OstroImport, TimersTakeTheirParametersAndLearnedSequence) {
    auto timer = [](int number, int kind, std::vector<std::pair<int, int>> steps, int required) {
        return [=](TaggedFile& t) {
            t.WriteLong(0, number);
            t.WriteLong(1, kind);
            t.WriteDouble(3, 0.25);
            t.WriteDouble(3, 0.75);
            if (kind != 9) return;
            t.WriteLong(4, int32_t(steps.size()));
            for (const auto& [state, input] : steps) t.WriteLong(5, state);
            for (const auto& [state, input] : steps) t.WriteLong(6, input);
            t.WriteLong(7, required);
        };
    };
    TaggedFile& root = Root({{3, timer(1600, 9, {{1, 0}, {0, 1}}, 2)},
                             {3, timer(1601, 9, {}, 1)},
                             {3, timer(1602, 5, {}, 0)},
                             {3, timer(1603, 0, {}, 0)}});
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(manager_->ImportOstroTimers(Open<OstroPlindoTimerCompartment>(root, 3, k).get()), 0) << k;
    // Kind 0 would ask which timer to make: refused.
    EXPECT_EQ(manager_->ImportOstroTimers(Open<OstroPlindoTimerCompartment>(root, 3, 4).get()), -1);
    EXPECT_GE(manager_->GetNextKey(), 1603);

    auto* learned = Timer(1600);
    ASSERT_NE(learned, nullptr);
    ASSERT_EQ(learned->PatternA().size(), 2u);
    EXPECT_EQ(learned->PatternA()[0].state, 1);
    EXPECT_EQ(learned->PatternA()[1].inputIndex, 1);
    EXPECT_EQ(learned->PatternA()[1].relation, TimingStep::kGivenInput);
    EXPECT_EQ(learned->InputsRequired(), 2);
    // Without steps the sequence stays as the timer had it.
    auto* plain = Timer(1601);
    ASSERT_NE(plain, nullptr);
    PlindoTimer fresh(9, nullptr, 1);
    EXPECT_EQ(plain->PatternA().size(), fresh.PatternA().size());
    EXPECT_EQ(plain->InputsRequired(), 1);
    auto* withParameters = Timer(1602);
    ASSERT_NE(withParameters, nullptr);
    for (int i = 0; i < std::min(2, withParameters->ParameterCount()); ++i)
        EXPECT_DOUBLE_EQ(withParameters->ParameterAt(i)->value, i == 0 ? 0.25 : 0.75);
}

// The file the datalogger's own code saved: its motion sensor and the samples of its run come back.
TEST_F(OstroImport, TheDataloggersGoldenExperimentGivesItsSensorAndSamples) {
    using G = testsupport::OstroGoldenExperiment;
    TaggedFile root;
    ASSERT_EQ(root.Open(WString(testsupport::SourcePath(G::kPath).u16string().c_str()), false), 0);
    auto setup = Open<OstroExperimentSetupCompartment>(root, 3);
    auto sensor = Open<OstroPlindoSensorCompartment>(*setup->GetNode(), 1);
    int64_t number = 0;
    ASSERT_EQ(sensor->GetNode()->ReadInteger(0, &number), 0);
    ASSERT_EQ(manager_->ImportOstroSensors(sensor.get()), 0);
    ASSERT_NE(Stored(int(number)), nullptr) << "the sheet travels in the file";

    int run = 0;
    ASSERT_EQ(dm_.NewRun(&run, WString(u""), WString(G::kRunName)), 0);
    ASSERT_EQ(run, int(G::kRunNumber));
    ASSERT_EQ(manager_->ImportOstroData(Open<OstroExperimentDataCompartment>(root, 4).get()), 0);

    // The measurements computed from the recorded echo time (the position, its velocity and acceleration)
    // come back with the run's samples. (The recorded echo time has no publisher on this side.) A distance
    // is stamped half its echo after its sample: the echo grows by 37 us a sample, so they lie one sample
    // period and 18.5 us apart.
    const double stampedPeriod = G::kSamplePeriod + (G::Count(1) - G::Count(0)) * 1e-6 / 2;
    int sets = 0;
    for (int id = 0; id < 16; ++id) {
        Publisher* p = manager_->FindPublisherByMeasurementId(int(number) * 65536 + id);
        DataStore* ds = p ? p->FindDataSet(uint32_t(run)) : nullptr;
        if (!ds || ds->GetCount() == 0) continue;
        ++sets;
        EXPECT_GE(ds->GetCount(), G::kSamples - 2) << id;
        SampleRecord first{}, r{};
        ASSERT_EQ(ds->GetSample(0, &first), 0);
        for (uint32_t i = 0; i < ds->GetCount(); ++i) {
            ASSERT_EQ(ds->GetSample(i, &r), 0);
            EXPECT_NEAR(r.values[0] - first.values[0], i * stampedPeriod, 1e-5) << id << " " << i;
            EXPECT_TRUE(std::isfinite(r.values[1])) << id << " " << i;
        }
    }
    EXPECT_EQ(sets, 3);
}

}  // namespace
