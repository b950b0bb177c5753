// The box search on COM1..COM4 against a devicesim box on a pty listed as COM2: which ports are asked,
// what the search answers when the box is kept, turned down, or fails for good.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicesim_process.h"
#include "drivers/BoxSearch.h"

namespace {

namespace dev = platform::devices;

constexpr int kNoBox = -20, kRefused = -21, kBroken = -22;
const box_search::SerialSetup kSetup{"baud=19200 parity=N data=8 stop=1", dev::DtrControl::Disable,
                                     dev::RtsControl::Disable, false};

class BoxSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start(VX_DEVICESIM));
        bool ok = false;
        const std::string answer = sim.Send("brovix COM2", &ok);
        ASSERT_TRUE(ok) << answer;
    }
    // Runs the search with `identify` answering `answer`; the names it was asked with.
    std::vector<std::u16string> Search(int answer, int fatal, int* result) {
        std::vector<std::u16string> asked;
        *result = box_search::OnSerial(
            line, kSetup, kNoBox, kRefused,
            [&](const char16_t* name) {
                asked.push_back(name);
                return answer;
            },
            fatal);
        return asked;
    }

    driver_test::DevicesimProcess sim;
    SerialLine line;
};

TEST_F(BoxSearch, OnlyThePortThatOpensIsAskedAndABoxFoundKeepsItOpen) {
    int result = -1;
    EXPECT_EQ(Search(0, 0, &result), std::vector<std::u16string>{u"COM2"});
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(line.IsOpen());
}

TEST_F(BoxSearch, ATurnedDownPortIsClosedAndTheSearchGoesOnUnlessTheFailureIsFinal) {
    struct Case {
        int fatal;
        bool lastPortsTried;  // COM3 and COM4 do not open: their open error is the answer
    };
    for (const Case c : {Case{0, true}, Case{kBroken, false}}) {
        SCOPED_TRACE(c.fatal);
        int result = 0;
        EXPECT_EQ(Search(kBroken, c.fatal, &result), std::vector<std::u16string>{u"COM2"});
        EXPECT_FALSE(line.IsOpen());
        if (c.lastPortsTried) {
            EXPECT_NE(result, kBroken);
            EXPECT_NE(result, 0);
        } else {
            EXPECT_EQ(result, kBroken);
        }
    }
}

}  // namespace
