// Opening a datalogger experiment through the experiment document as File > Open does: the import
// runs, the experiment is not modified, a temporary copy of the datalogger transfer is deleted while a
// file elsewhere is kept, and saving the imported experiment proposes the bare name instead of
// writing over the datalogger's file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/files/TextExchange.h"
#include "import_fixture.h"
#include "platform/file.h"
#include "testsupport/PlantedLink.h"
#include "VeltrixTexts.h"

using namespace importtest;

namespace {

class ImportingHost : public ExperimentFileHost {
public:
    DataManager* dm = nullptr;
    ImportPageHost* pages = nullptr;
    std::vector<std::u16string> proposed;
    bool acceptSave = false;
    // As the main frame answers it.
    bool CheckImportedFile(int kind, const WString& path, WString& problem) override {
        if (kind == ExperimentFile::kKindOstro) return CheckOstroFile(path, problem);
        if (kind == ExperimentFile::kKindHandOff) return CheckQuickdeckFile(path, problem);
        return kind != ExperimentFile::kKindLegacyText || CheckLegacyTextFile(path, problem);
    }
    int ImportOstroFile(const WString& path) override { return ::ImportOstroFile(*dm, path, pages); }
    bool AskSaveName(WString& path) override {
        proposed.push_back(path.ToU16());
        return acceptSave;
    }
};

class OpenImportedTest : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        host_.dm = &dm_;
        host_.pages = &pages_;
        doc_ = std::make_unique<ExperimentDocument>(dm_, &host_);
    }
    ImportingHost host_;
    std::unique_ptr<ExperimentDocument> doc_;
};

TEST_F(OpenImportedTest, ATemporaryTransferCopyIsDeletedAndAFileElsewhereKept) {
    const fs::path temp = platform::TempFolder() / ("OSTROTMP_" + std::to_string(::getpid()) + ".ostro");
    const WString kept = Write("OSTROTMP_mine.ostro", Datalogger);
    fs::copy_file(fs::path(kept.ToU16()), temp, fs::copy_options::overwrite_existing);

    ASSERT_EQ(doc_->LoadExperiment(WString(temp.u16string().c_str())), 0);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(dm_.GetExperimentPath().IsEmpty());
    ASSERT_NE(dm_.FindPublisherByImportId(5), nullptr);
    EXPECT_FALSE(dm_.IsModified());

    ASSERT_EQ(doc_->LoadExperiment(kept), 0);
    EXPECT_TRUE(fs::exists(fs::path(kept.ToU16())));
    EXPECT_EQ(dm_.GetLastRunNumber(), 3u);
}

// A hand-off file lies in the temporary folder, which others may write: one under a hand-off's name that is
// another user's (a file or a link of theirs) is refused, naming it and why, before the open experiment is
// closed; it is neither imported nor deleted.
TEST_F(OpenImportedTest, AHandOffFileAnotherUserLeftInTheTemporaryFolderIsRefused) {
    if (!testsupport::CanPlantLinks()) GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path temp = dir_ / "shared-temp";
    ASSERT_TRUE(testsupport::MakeSharedFolder(temp));
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keepTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    const WString theirs = Write("theirs.ostro", Datalogger);
    const fs::path planted = temp / ("OSTROTMP_" + std::to_string(::getpid()) + ".ostro");
    ASSERT_TRUE(testsupport::PlantFileOfAnotherUser(fs::path(theirs.ToU16()), planted));
    const fs::path linked = temp / "OSTROTMP_linked.ostro";
    ASSERT_TRUE(testsupport::PlantLinkOfAnotherUser(fs::path(theirs.ToU16()), linked));
    dm_.SetExperimentPath(WString(u"/kept/experiment.vx"));
    for (const auto& [file, why] : {std::pair{planted, veltrix_texts::kTextOpenAnotherUsers},
                                    std::pair{linked, veltrix_texts::kTextOpenPlantedLink}}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(doc_->LoadExperiment(WString(file.u16string().c_str())), -1);
        ASSERT_FALSE(ui_.shown.empty());
        EXPECT_NE(ui_.shown.back().text.ToU16().find(file.u16string() + u": " + LoadResString(why).ToU16()),
                  std::u16string::npos)
            << ui_.shown.back().text.ToUtf8();
        EXPECT_TRUE(fs::exists(fs::symlink_status(file)));
        EXPECT_EQ(dm_.FindPublisherByImportId(5), nullptr);
        EXPECT_EQ(dm_.GetExperimentPath().ToU16(), u"/kept/experiment.vx");
    }
    if (oldTmp)
        ::setenv("TMPDIR", keepTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST_F(OpenImportedTest, SavingAnImportedExperimentProposesItsBareNameAndNeverWritesOverIt) {
    const WString path = Write("run1.ostro", Datalogger);
    const auto before = fs::file_size(fs::path(path.ToU16()));
    ASSERT_EQ(doc_->LoadExperiment(path), 0);
    dm_.SetModified();
    // Cancelled: nothing is written anywhere.
    EXPECT_EQ(doc_->SaveExperiment(false), 0);
    ASSERT_EQ(host_.proposed.size(), 1u);
    EXPECT_EQ(host_.proposed[0], u"run1");
    EXPECT_EQ(fs::file_size(fs::path(path.ToU16())), before);
    EXPECT_FALSE(fs::exists(dir_ / "run1"));
    EXPECT_FALSE(fs::exists(dir_ / "run1.vx"));
}

// A datalogger experiment, or its hand-off, whose samples the temporary folder cannot take (a full disk) is
// not opened cut short: the import fails whole, says the file is not damaged and names the folder and why,
// and leaves no run, no path and no hand-off deleted behind; with room again it opens whole.
TEST_F(OpenImportedTest, AnImportWhoseSamplesTheTemporaryFolderCannotTakeFailsWholeAndSaysWhy) {
    constexpr int kValues = int(DataStore::kPagesPerWrite) * 1024 + 500;
    auto longColumn = [](TaggedFile& root) {
        root.WriteHandle(1, 3);
        Child(root, 4, [](TaggedFile& d) {
            d.WriteLong(5, 1);
            Child(d, 6, [](TaggedFile& c) {
                Child(c, 0, [](TaggedFile& g) { g.WriteHandle(0, 5); });
                c.WriteLong(2, kValues);
                for (int i = 0; i < kValues; ++i) c.WriteDouble(3, 0.5 * i);
            });
        });
    };
    const WString file = Write("long.ostro", longColumn);
    const fs::path handOff = platform::TempFolder() / ("OSTROTMP_" + std::to_string(::getpid()) + ".ostro");
    fs::copy_file(fs::path(file.ToU16()), handOff, fs::copy_options::overwrite_existing);
    const WString handOffPath(handOff.u16string().c_str());
    const std::u16string folder = platform::TempFolder().u16string();
    for (const WString& path : {file, handOffPath}) {
        SCOPED_TRACE(path.ToUtf8());
        ui_.shown.clear();
        platform::InjectFault(1);  // the first batch of pages finds the disk full
        const int r = doc_->LoadExperiment(path);
        const bool fired = platform::FaultFired();
        platform::InjectFault(0);
        ASSERT_TRUE(fired);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(dm_.FindPublisherByImportId(5), nullptr);
        EXPECT_EQ(dm_.CountPublishers(false), 0);
        EXPECT_TRUE(dm_.GetExperimentPath().IsEmpty());
        EXPECT_FALSE(dm_.IsModified());
        ASSERT_EQ(ui_.shown.size(), 1u);
        EXPECT_EQ(ui_.shown[0].kind, kMessageError);
        EXPECT_TRUE(ui_.shown[0].box);  // answered, not a line the next tip replaces
        WString said;
        said.Format(LoadResString(veltrix_texts::kTextImportNotKept).c_str(), path.c_str(),
                    WString(folder.c_str()).c_str(), LoadResString(veltrix_texts::kTextSaveDiskFull).c_str());
        EXPECT_EQ(ui_.shown[0].text.ToU16(), said.ToU16());
    }
    EXPECT_TRUE(fs::exists(handOff));
    ASSERT_EQ(doc_->LoadExperiment(handOffPath), 0);
    EXPECT_FALSE(fs::exists(handOff));
    Publisher* column = dm_.FindPublisherByImportId(5);
    ASSERT_NE(column, nullptr);
    ASSERT_NE(column->GetDataSet(0), nullptr);
    EXPECT_EQ(column->GetDataSet(0)->GetCount(), uint32_t(kValues));
}

// A damaged datalogger file or hand-off file is refused with a message before anything of the open
// experiment is closed.
TEST_F(OpenImportedTest, ADamagedImportedFileLeavesTheOpenExperimentAlone) {
    const WString open = Write("open.ostro", Datalogger);
    ASSERT_EQ(doc_->LoadExperiment(open), 0);
    for (const char* name : {"bad.ostro", "bad.qd"}) std::ofstream(dir_ / name, std::ios::binary) << "not a record";
    const std::vector<WString> damaged = {
        WString((dir_ / "bad.ostro").u16string().c_str()), WString((dir_ / "bad.qd").u16string().c_str()),
        Write("unsigned.qd", [](TaggedFile& root) { root.WriteText(1, u"Not a hand-off"); })};
    for (const WString& file : damaged) {
        SCOPED_TRACE(file.ToUtf8());
        ui_.shown.clear();
        EXPECT_EQ(doc_->LoadExperiment(file), -1);
        ASSERT_EQ(ui_.shown.size(), 1u);
        EXPECT_EQ(ui_.shown[0].kind, kMessageError);
        EXPECT_NE(dm_.FindPublisherByImportId(5), nullptr);
        EXPECT_EQ(dm_.GetExperimentPath().View(), open.View());
    }
}

// How an opened file's kind is told: by its extension without regard to case for the three imported
// kinds, otherwise by the magic, wide behind the mark or 8-bit without one.
TEST_F(OpenImportedTest, KindsAreToldByExtensionAndTheMagic) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result, kind;
    };
    const std::vector<uint8_t> wide = {0xFF, 0xFE, 'Q', 0, 'K', 0, '3', 0, '0', 0};
    for (const Case& c :
         {Case{"a.QKS", {'x'}, 0, ExperimentFile::kKindLegacyText},
          Case{"a.Qd", {'x'}, 0, ExperimentFile::kKindHandOff}, Case{"a.OSTRO", {'x'}, 0, ExperimentFile::kKindOstro},
          Case{"a.vx", wide, 0, 0}, Case{"a.vx", {'Q', 'K', '3', '0'}, 0, 0}, Case{"a", {'Q', 'K', '3', '0'}, 0, 0},
          // Not an experiment file: the kind is not written.
          Case{"a.txt", {'h', 'e', 'l', 'l', 'o'}, -1, 99}, Case{"b.vx", {0xFF, 0xFE, 'Q', 0, 'K', 0}, -1, 99}}) {
        const fs::path path = dir_ / c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        ExperimentFile file;
        int kind = 99;
        EXPECT_EQ(file.Open(WString(path.u16string().c_str()), true, &kind), c.result) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
        EXPECT_EQ(file.NotAnExperiment(), c.result != 0) << c.name;
        if (c.result == 0 && c.kind == 0) {
            // Only the header: no item, the walk ends at once.
            std::unique_ptr<TaggedFile> item;
            EXPECT_EQ(file.ReadRecord(item), ExperimentFile::kEndOfItems) << c.name;
        }
        fs::remove(path);
    }
}

// A file that cannot be taken is refused with one message naming the file and what is wrong with it in words
// a user reads: File > Open of a pipe or a folder, a .qks or a .vx of random bytes, Options > Load Option Set
// of random bytes, and a UTF-16 text import that ends with half a character.
TEST_F(OpenImportedTest, RefusalsNameTheFileAndWhatIsWrong) {
    std::mt19937 random(151);
    auto randomBytes = [&](const char* name) {
        std::string bytes(4096, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        bytes[0] = 'Z';  // neither a mark nor a record's start
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    };
    ASSERT_EQ(::mkfifo((dir_ / "pipe.vx").c_str(), 0600), 0);  // no writer ever comes
    fs::create_directory(dir_ / "folder.vx");
    randomBytes("random.qks");
    randomBytes("random.vx");
    randomBytes("random.opt");
    std::ofstream(dir_ / "odd.txt", std::ios::binary) << std::string(
        "\xFF\xFE"
        "1\0\t\0"
        "2\0\n",
        9);
    auto open = [&](const WString& path) { EXPECT_EQ(doc_->LoadExperiment(path), -1); };
    auto loadOptionSet = [&](const WString& path) {
        DataManagerOptions options;
        EXPECT_EQ(options.ApplyPreferenceFile(path), -1);
    };
    auto importText = [&](const WString& path) { EXPECT_EQ(ImportText(dm_, path, false), -1); };
    const struct {
        const char* name;
        std::function<void(const WString&)> act;
        unsigned why;
    } cases[] = {
        {"pipe.vx", open, veltrix_texts::kTextOpenNotAFile},
        {"folder.vx", open, veltrix_texts::kTextOpenFolder},
        {"random.qks", open, veltrix_texts::kTextNotLegacyFile},
        {"random.vx", open, veltrix_texts::kTextNotExperimentFile},
        {"random.opt", loadOptionSet, veltrix_texts::kTextNotOptionFile},
        {"odd.txt", importText, veltrix_texts::kTextOddUtf16Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const WString path((dir_ / c.name).u16string().c_str());
        ui_.shown.clear();
        c.act(path);
        ASSERT_EQ(ui_.shown.size(), 1u);
        const std::u16string text = ui_.shown[0].text.ToU16();
        EXPECT_EQ(ui_.shown[0].kind, kMessageError);
        EXPECT_NE(text.find(path.ToU16() + u": " + LoadResString(c.why).ToU16()), std::u16string::npos)
            << ui_.shown[0].text.ToUtf8();
        EXPECT_EQ(text.find(u"QK30"), std::u16string::npos) << ui_.shown[0].text.ToUtf8();
    }
    EXPECT_EQ(dm_.CountPublishers(false), 0);
}

}  // namespace
