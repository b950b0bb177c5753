// An intact experiment whose long run the temporary folder cannot take while it is opened (a full disk there):
// the run is left out, the message names that folder and why without calling the file damaged, and File > Save
// asks plainly before replacing the intact file with what was opened (No by default), so the file stays whole.
#include <filesystem>
#include <string>

#include "VeltrixTexts.h"
#include "datamodel/manager/DataManager.h"
#include "journey_fixture.h"
#include "platform/file.h"
#include "testsupport/Golden.h"
#include "testsupport/TempFolder.h"

namespace journeys {
namespace {

class JourneyDamagedFile : public SetupJourney {};

TEST_F(JourneyDamagedFile, AnIntactFileWhoseRunTheTemporaryFolderCannotTakeIsNotCalledDamagedNorReplacedUnasked) {
    constexpr uint32_t kFileSave = 32870;  // File > Save
    ASSERT_TRUE(StartPlain());
    const std::filesystem::path file = driver.UserFolder() / "long.vx";
    std::filesystem::copy_file(testsupport::SourcePath("datamodel/tests/fixtures/earlier_long_measurements.vx"), file);
    const std::string original = testsupport::ReadFile(file);
    ASSERT_GT(original.size(), 100000u);

    driver.ChooseFile(file);
    platform::InjectFault(1);  // the first page file write of the open finds the disk full
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    driver.Pump();
    const bool fired = platform::FaultFired();
    platform::InjectFault(0);
    ASSERT_TRUE(fired);

    EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextPagesLeftOut)) << Shown();
    EXPECT_FALSE(driver.HelpWindowShows(veltrix_texts::kTextPartsLeftOut)) << Shown();
    const std::u16string said = driver.HelpWindowText();
    EXPECT_NE(said.find(platform::TempFolder().u16string()), std::u16string::npos) << WString(said).ToUtf8();
    EXPECT_NE(said.find(LoadResString(veltrix_texts::kTextSaveDiskFull).ToU16()), std::u16string::npos)
        << WString(said).ToUtf8();
    EXPECT_TRUE(driver.Dm()->IsModified());

    // File > Save: the plain question, answered by Enter (its default, No), then the name dialog cancelled.
    driver.AnswerMessage(veltrix_texts::kTextReplaceLeftOut, JourneyDriver::kPressEnter);
    ASSERT_TRUE(driver.Menu(kFileSave));
    driver.Pump();
    EXPECT_TRUE(driver.Asked(veltrix_texts::kTextReplaceLeftOut)) << Shown();
    EXPECT_FALSE(driver.Asked(veltrix_texts::kTextReplaceDamaged)) << Shown();
    EXPECT_EQ(testsupport::ReadFile(file), original);
    EXPECT_TRUE(driver.Dm()->IsModified());
}

}  // namespace
}  // namespace journeys
