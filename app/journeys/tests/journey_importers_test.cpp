// The other programs' files opened through File > Open (a datalogger experiment, a hand-off file); each
// imported experiment saved as a native experiment, which opens again with the same data. An older text
// experiment asks for the classic interface first.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "VeltrixTexts.h"
#include "app/StartupDialog.h"
#include "base/LanguageResources.h"
#include "base/TaggedFile.h"
#include "import_fixture.h"
#include "journey_fixture.h"

namespace journeys {
namespace {

namespace fs = std::filesystem;
namespace gui = platform::gui;

using importtest::Writer;

bool WriteTagged(const fs::path& path, const Writer& root) {
    TaggedFile out;
    if (out.Open(WString(path.u16string()), true) != 0) return false;
    root(out);
    return out.Close() == 0;
}

// A datalogger experiment: one measurement (import id 5) of one run.
bool WriteOstro(const fs::path& path) { return WriteTagged(path, importtest::Datalogger); }

// A hand-off file: a temperature measured in one run of three samples.
bool WriteHandOff(const fs::path& path) {
    return WriteTagged(
        path, importtest::HandOff(u"Zarvo Snap Deck!",
                                  {importtest::Measurement(1, u"Temperature", {{0, {0, 1, 2}, {20, 21, 22}}})}));
}

// An older text experiment with entered data: a height in metres of three samples.
bool WriteOlderText(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    for (const char* line : {"0000 ", "0001 3.0.0", "", "2000 ", "2000 Trial", "2002 Height", "2003 m", "2001 3", "0 1",
                             "1 2", "2 4", "", ""})
        out << line << "\r\n";
    return bool(out);
}

class JourneyImporters : public Journey {};

TEST_F(JourneyImporters, EachKindOpensAndItsNativeCopyOpensAgain) {
    ASSERT_TRUE(StartPlain());
    struct Kind {
        const char* file;
        bool (*write)(const fs::path&);
        const char* publisher;
    };
    for (const Kind& kind :
         {Kind{"logger.ostro", WriteOstro, nullptr}, Kind{"handoff_QDT_1.qd", WriteHandOff, "Temperature"}}) {
        SCOPED_TRACE(kind.file);
        const fs::path file = driver.UserFolder() / kind.file;
        ASSERT_TRUE(kind.write(file));
        driver.ChooseFile(file);
        ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
        const auto imported = Contents(driver.Dm());
        if (kind.publisher) {
            ASSERT_EQ(imported.count(kind.publisher), 1u) << testing::PrintToString(imported);
            ASSERT_FALSE(imported.at(kind.publisher).empty());
            EXPECT_EQ(imported.at(kind.publisher).front().size(), 6u);
        } else {
            EXPECT_NE(driver.Dm()->FindPublisherByImportId(5), nullptr);
        }
        // File > Save As: a native experiment, opened again after File > New.
        const fs::path native = driver.UserFolder() / (fs::path(kind.file).stem().string() + ".vx");
        driver.ChooseFile(native);
        ASSERT_TRUE(driver.Menu(cmd::kSaveAs));
        ASSERT_TRUE(fs::exists(native));
        CloseStartupDialog();
        ASSERT_TRUE(driver.Menu(cmd::kFileNew));
        driver.ChooseFile(native);
        ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
        EXPECT_EQ(Contents(driver.Dm()), imported);
        CloseStartupDialog();
        ASSERT_TRUE(driver.Menu(cmd::kFileNew));
    }
    EXPECT_TRUE(driver.UnexpectedDialogs().empty()) << testing::PrintToString(driver.UnexpectedDialogs());

    // An older text experiment rebuilds its sensors on the classic interface: without one, the person is
    // told to connect it and nothing is opened.
    const fs::path older = driver.UserFolder() / "older.qks";
    ASSERT_TRUE(WriteOlderText(older));
    driver.ChooseFile(older);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    EXPECT_TRUE(driver.HelpWindowShows(veltrix_texts::kTextLegacyNoInterface))
        << WString(driver.HelpWindowText()).ToUtf8();
    EXPECT_TRUE(Contents(driver.Dm()).empty());

    // Damaged after its first records, it is named with the byte where, whichever interface is connected (it was
    // only told to connect one).
    const fs::path damaged = driver.UserFolder() / "damaged.qks";
    std::ofstream(damaged, std::ios::binary) << std::string("1000 \r1003 7\r\r20\x01\x9c\x00\xff garbage", 28);
    driver.ChooseFile(damaged);
    ASSERT_TRUE(driver.Menu(cmd::kFileOpen));
    WString why;
    why.Format(LoadResString(veltrix_texts::kTextLegacyDamagedAtUnopened).c_str(), u"16");
    EXPECT_EQ(driver.HelpWindowText(), LoadResString(veltrix_texts::kTextLegacyReadError).ToU16() + u"\n\n" +
                                           damaged.u16string() + u": " + why.ToU16());
    EXPECT_TRUE(Contents(driver.Dm()).empty());
}

}  // namespace
}  // namespace journeys
