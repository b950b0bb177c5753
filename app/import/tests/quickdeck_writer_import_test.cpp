// A hand-off file as the full-screen programs' own writer makes it, read by Veltrix's importer: every run
// comes back as a data set of its run (the kind byte plus one), the empty run as an empty one. The same for
// the file the measurement session saved (its golden file: a temperature sensor with a three-sample and
// an empty run, and the sensor's datasheet).
#include "import_fixture.h"
#include "quickdeck/QuickdeckFile.h"
#include "dotqd_test_runs.h"
#include "testsupport/Golden.h"

using namespace importtest;

namespace {

using QuickdeckWriterImportTest = ImportFixture;

using qdtest::MakeRun;

TEST_F(QuickdeckWriterImportTest, TheWrittenRunsComeBack) {
    QuickdeckContent content;
    content.programKind = 9000001;
    QuickdeckSensor& sensor = content.sensors.emplace_back();
    sensor.sensorId = 136;
    QuickdeckMeasurement& m = sensor.measurements.emplace_back();
    m.measurementId = 1;
    m.runs.push_back(MakeRun(u"Run 1", {{0, 21.5}, {0.5, 21.75}, {1, 22}}));
    m.runs.push_back(MakeRun(u"Run 2", {}));
    m.runs.push_back(MakeRun(u"Run 3", {{0, 30}, {1, 31}}));
    ASSERT_EQ(
        ImportQuickdeckFile(
            dm_, Write("x_QDT_1.qd", [&](TaggedFile& root) { EXPECT_EQ(QuickdeckFile::Write(root, content), 0); }),
            &pages_),
        0);
    Publisher* p = dm_.NextPublisher(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Samples(p->FindDataSet(1)), (std::vector<std::pair<double, double>>{{0, 21.5}, {0.5, 21.75}, {1, 22}}));
    ASSERT_NE(p->FindDataSet(2), nullptr);
    EXPECT_EQ(p->FindDataSet(2)->GetCount(), 0u);
    EXPECT_EQ(Samples(p->FindDataSet(3)), (std::vector<std::pair<double, double>>{{0, 30}, {1, 31}}));
}

TEST_F(QuickdeckWriterImportTest, TheSessionsFileComesBack) {
    const fs::path path = dir_ / "x_QDT_2.qd";
    testsupport::WriteFile(
        path, testsupport::ReadFile(testsupport::SourcePath("quickdeck/core/tests/golden/temperature-two-runs.qd")));
    ASSERT_EQ(ImportQuickdeckFile(dm_, WString(path.u16string().c_str()), &pages_), 0);
    // Both measurements of the sensor, each with its two runs.
    int publishers = 0;
    for (Publisher* p = dm_.NextPublisher(nullptr); p; p = dm_.NextPublisher(p), ++publishers) {
        const std::vector<std::pair<double, double>> run1 = Samples(p->FindDataSet(1));
        ASSERT_EQ(run1.size(), 3u);
        EXPECT_EQ(run1[0].first, 0);
        EXPECT_NEAR(run1[2].first, 0.2, 1e-12);
        ASSERT_NE(p->FindDataSet(2), nullptr);
        EXPECT_EQ(p->FindDataSet(2)->GetCount(), 0u);
    }
    EXPECT_EQ(publishers, 2);
}

}  // namespace
