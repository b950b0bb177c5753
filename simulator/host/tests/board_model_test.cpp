// The board model: what each device command does to the board, the state and reply the pass-through
// reads after it, and the information memory kept in the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ostro/board_model.h"
#include "testsupport/PlantedLink.h"
#include "testsupport/TempFolder.h"

namespace ostro {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(OstroBoardModel, CommandsLeaveTheirStateAndReply) {
    testsupport::TempFolder folder{"board"};
    BoardModel board(folder.path());
    struct Case {
        const char* name;
        uint16_t code;
        Bytes data;
        bool taken;
        Bytes reply;
    } cases[] = {
        {"version", 257, {}, true, {1, 3, 'M'}},
        {"clock", 272, {1, 2, 3, 4, 5, 6}, true, {}},
        {"short clock", 272, {1, 2}, false, {}},
        {"charge on", 273, {1}, true, {}},
        {"wake reason", 276, {}, true, {0}},
        {"battery off", 278, {}, true, {}},
        {"read", 279, {120, 0, 8, 0}, true, Bytes(8, 0xFF)},
        {"read past the block", 279, {124, 0, 8, 0}, false, {}},
        {"write past the block", 280, {127, 0, 1, 2}, false, {}},
        {"unknown", 999, {}, false, {}},
        {"boot loader restart", 256, {1, 1, 3, 0}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(board.Execute(c.code, c.data.data(), uint16_t(c.data.size())), c.taken);
        EXPECT_EQ(board.Reply(), c.reply);
        const uint8_t* s = board.State();
        EXPECT_EQ(Bytes(s, s + 6), (Bytes{1, 0, uint8_t(c.taken ? 1 : 0), 0, uint8_t(c.reply.size()), 0}));
    }
    EXPECT_EQ(board.clock(), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(board.chargeEnabled());
    EXPECT_TRUE(board.batteryDisconnected());
    EXPECT_EQ(board.restart(), BoardModel::kRestartBootLoader);

    // Programming the power manager runs it in its boot loader until the end command.
    ASSERT_TRUE(board.Execute(264, nullptr, 0));
    ASSERT_TRUE(board.Execute(257, nullptr, 0));
    EXPECT_EQ(board.Reply()[2], 'B');
    ASSERT_TRUE(board.Execute(263, nullptr, 0));
    ASSERT_TRUE(board.Execute(257, nullptr, 0));
    EXPECT_EQ(board.Reply()[2], 'M');
}

TEST(OstroBoardModel, InformationMemoryIsFlashKeptInTheDataFolder) {
    testsupport::TempFolder folder{"board"};
    {
        BoardModel board(folder.path());
        EXPECT_EQ(Bytes(board.InfoMemory(), board.InfoMemory() + 128), Bytes(128, 0xFF));  // new
        const uint8_t write[] = {4, 0, 0xF0, 0x0F};
        ASSERT_TRUE(board.Execute(280, write, sizeof write));
        const uint8_t again[] = {4, 0, 0x3C, 0xFF};
        ASSERT_TRUE(board.Execute(280, again, sizeof again));  // programming only clears bits
        EXPECT_EQ(board.InfoMemory()[4], 0x30);
        EXPECT_EQ(board.InfoMemory()[5], 0x0F);
        EXPECT_TRUE(board.SaveError().empty());
    }
    BoardModel later(folder.path());
    EXPECT_EQ(later.InfoMemory()[4], 0x30);
    const uint8_t erase[] = {0, 0, 128, 0};
    ASSERT_TRUE(later.Execute(281, erase, sizeof erase));
    EXPECT_EQ(testsupport::ReadFile(folder / BoardModel::kInfoMemoryFile), std::string(128, '\xFF'));

    // The pass-through's view: a refused command fails only when its answer is awaited.
    later.FailNext(281);
    EXPECT_TRUE(later.ForwardDeviceCommand(0, 281, erase, sizeof erase, nullptr, 0, nullptr));
    uint8_t reply[2] = {};
    uint16_t got = 9;
    EXPECT_TRUE(later.ForwardDeviceCommand(1000, 279, erase, sizeof erase, reply, sizeof reply, &got));
    EXPECT_EQ(got, 2);  // at most what the caller has room for
}

// In a data folder others can write, an information memory another user put there (a link to a file of the
// user's, or a plain file of theirs) is neither read nor written: the board starts blank, and the refusal of the
// read and of each save names the file and why.
TEST(OstroBoardModel, AnotherUsersInformationMemoryIsNeitherReadNorWritten) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a link or a file to another user needs root";
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a planted link" : "another user's plain file");
        testsupport::TempFolder root{"board"};
        const auto shared = root / "shared", mine = root / "mine";
        ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
        std::filesystem::create_directories(mine);
        const std::string theirs(128, '\x5A');
        testsupport::WriteFile(mine / "info.bin", theirs);
        const auto planted = shared / BoardModel::kInfoMemoryFile;
        ASSERT_TRUE(link ? testsupport::PlantLinkOfAnotherUser(mine / "info.bin", planted)
                         : testsupport::PlantFileOfAnotherUser(mine / "info.bin", planted));
        BoardModel board(shared);
        EXPECT_EQ(Bytes(board.InfoMemory(), board.InfoMemory() + 128), Bytes(128, 0xFF));
        const std::string why = link ? ": a link of another user" : ": another user's file";
        EXPECT_NE(board.LoadError().find(planted.string() + why), std::string::npos) << board.LoadError();
        const uint8_t write[] = {4, 0, 0xF0};
        ASSERT_TRUE(board.Execute(280, write, sizeof write));
        EXPECT_NE(board.SaveError().find(planted.string() + why), std::string::npos) << board.SaveError();
        EXPECT_EQ(testsupport::ReadFile(planted), theirs);
        EXPECT_EQ(testsupport::ReadFile(mine / "info.bin"), theirs);
    }
    // The user's own file there is read as before.
    testsupport::TempFolder root{"board"};
    const auto shared = root / "shared";
    ASSERT_TRUE(testsupport::MakeSharedFolder(shared));
    testsupport::WriteFile(shared / BoardModel::kInfoMemoryFile, std::string(128, '\x5A'));
    BoardModel board(shared);
    EXPECT_TRUE(board.LoadError().empty()) << board.LoadError();
    EXPECT_EQ(board.InfoMemory()[0], 0x5A);
}

}  // namespace
}  // namespace ostro
