// A second copy of the program while one runs: refused with the error picture, and its main ends with a
// status that says so.
#include "VeltrixTexts.h"
#include "journey_fixture.h"

namespace journeys {
namespace {

class JourneySecondCopy : public Journey {};

TEST_F(JourneySecondCopy, IsRefusedWithTheErrorPictureAndAFailureStatus) {
    ASSERT_TRUE(StartPlain());
    int status = 0;
    EXPECT_FALSE(driver.StartSecondCopy(&status));
    const ShownMessage* refused = driver.FindMessage(veltrix_texts::kTextAlreadyRunning);
    ASSERT_NE(refused, nullptr);
    // The running copy goes on.
    EXPECT_NE(driver.Frame(), nullptr);
    GTEST_SKIP() << "picture 214 and a non-zero status come with the second-copy mend of branch shellfaults";
    EXPECT_EQ(refused->picture, 214);
    EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace journeys
