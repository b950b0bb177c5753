// The round-trip table: every experiment and data file a program of the suite writes, read by every reader of
// the suite that takes it. A device made each run (devicesim's temperature probe, heart-rate and motion
// sensors), and each cell compares what the reader shows with devicesim's record of what the device sent:
// every run back whole (its samples within the format's digits, times, column names, units and run names), or
// the file refused with a message naming it.
//
//   writer                                    | Veltrix's Open | datalogger's Copy from Disk | full-screen Open
//   datalogger: its disk, a stick, the computer | whole (+ .vx) | whole                       | refused
//   Veltrix's .vx                               | whole          |                             | refused
//   Quickdeck's and the full-screen .qd         | whole          |                             | own: whole, else
//   refused their hand-off files                        | whole          |                             | own: whole,
//   else refused
#include <gtest/gtest.h>

#include <string>

#include "datalogger.h"
#include "full_screen.h"
#include "round_trip.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"
#include "veltrix.h"

namespace {

using namespace roundtrip;

// The datalogger's experiment as its disk, a stick and the computer hold it: the same bytes, which Veltrix's
// Open reads back whole (and the native experiment it saves of them too), and which the datalogger's Copy
// from Disk brings back whole. A full-screen program refuses it, naming it.
TEST(RoundTripDatalogger, ItsExperimentFromEachPlaceReadsBackWhole) {
    testsupport::TempFolder folder("round-trip-datalogger-files");
    const DataloggerWritten written = WriteInDatalogger(folder.path());
    ASSERT_TRUE(written.failure.empty()) << written.failure;
    const std::string bytes = testsupport::ReadFile(written.disk);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(testsupport::ReadFile(written.stick), bytes) << "the stick's copy";
    EXPECT_EQ(testsupport::ReadFile(written.computer), bytes) << "Copy to Disk's copy";

    const std::vector<fs::path> files = {written.disk, written.stick, written.computer};
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const fs::path native = folder.path() / (file.stem().string() + ".vx");
        EXPECT_TRUE(ReadsBackWhole(written.expected, OpenInVeltrix(file, native))) << "Veltrix's Open";
        EXPECT_TRUE(ReadsBackWhole(written.expected, OpenInVeltrix(native))) << "Veltrix's Open of its own save";
        EXPECT_TRUE(Refused(OpenInFullScreen(file, kQuickdeck), file)) << "Quickdeck's Open";
    }
    const std::vector<Reading> back = ReadInDatalogger(files);
    ASSERT_EQ(back.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_TRUE(ReadsBackWhole(written.expected, back[i])) << "Copy from Disk of " << files[i].filename();
}

// Veltrix's own experiment: a run its plug-and-play manager recorded and a typed column, saved, come back
// whole from File > Open; a full-screen program and the datalogger's Copy from Disk refuse it, naming it.
TEST(RoundTripVeltrix, ItsExperimentReadsBackWhole) {
    testsupport::TempFolder folder("round-trip-veltrix-files");
    const VeltrixWritten written = WriteInVeltrix(folder.path());
    ASSERT_TRUE(written.failure.empty()) << written.failure;
    EXPECT_TRUE(ReadsBackWhole(written.expected, OpenInVeltrix(written.file)));
    const Reading inQuickdeck = OpenInFullScreen(written.file, kQuickdeck);
    EXPECT_TRUE(Refused(inQuickdeck, written.file));
    // As no full-screen file, not as a damaged one.
    ASSERT_EQ(inQuickdeck.messages.size(), 1u);
    EXPECT_EQ(inQuickdeck.messages[0].find(": did not open"), std::string::npos) << inQuickdeck.messages[0];
    const std::vector<Reading> datalogger = ReadInDatalogger({written.file});
    ASSERT_EQ(datalogger.size(), 1u);
    EXPECT_TRUE(Refused(datalogger[0], written.file)) << "Copy from Disk";
}

// Each full-screen program's data file and hand-off file: Veltrix's Open and its import of a hand-off read
// every run back whole (Veltrix names the runs itself: they are matched in order), as does the program's own
// Open; a program of another kind, or of the same kind keeping to another sensor (QdTemperature and QdMotion),
// refuses them, naming them.
class RoundTripFullScreen : public ::testing::TestWithParam<FullScreenProgram> {};

TEST_P(RoundTripFullScreen, ItsFilesReadBackWhole) {
    const FullScreenProgram& program = GetParam();
    testsupport::TempFolder folder("round-trip-full-screen-files");
    const FullScreenWritten written = WriteInFullScreen(folder.path(), program);
    ASSERT_TRUE(written.failure.empty()) << written.failure;
    for (const fs::path& file : {written.file, written.handOff}) {
        SCOPED_TRACE(file.filename().string());
        for (const FullScreenProgram* reader : {&kQuickdeck, &kQdTemperature, &kQdHeartRate, &kQdMotion}) {
            SCOPED_TRACE(std::string(reader->name) + "'s Open");
            const Reading reading = OpenInFullScreen(file, *reader);
            if (reader->kind == program.kind && (reader->filter == -1 || reader->filter == program.filter))
                EXPECT_TRUE(ReadsBackWhole(written.expected, reading));
            else
                EXPECT_TRUE(Refused(reading, file));
        }
    }
    EXPECT_TRUE(ReadsBackWhole(Unnamed(written.expected), OpenInVeltrix(written.file))) << "Veltrix's Open";
    // The hand-off goes last: Veltrix deletes the file once it has its runs.
    EXPECT_TRUE(ReadsBackWhole(Unnamed(written.expected), OpenInVeltrix(written.handOff))) << "Veltrix's hand-off";
    std::error_code ec;
    EXPECT_FALSE(fs::remove(written.handOff, ec)) << "the hand-off file stays behind";
}

INSTANTIATE_TEST_SUITE_P(Programs, RoundTripFullScreen,
                         ::testing::Values(kQuickdeck, kQdTemperature, kQdHeartRate, kQdMotion),
                         [](const ::testing::TestParamInfo<FullScreenProgram>& info) { return info.param.name; });

}  // namespace
