// The atomic save: streaming, modes, links, leftovers of killed saves, and the fault loop over the
// platform's own savers (SaveFileAtomically, CopyFile, a streamed AtomicFile).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>

#include "child_modes.h"
#include "fixture.h"
#include "platform/file.h"
#include "testsupport/FaultLoop.h"

namespace platform {
namespace {

using platform_test::RunChildProcess;

class AtomicFileTest : public platform_test::ScratchTest {
protected:
    void TearDown() override {
        UseUnnamedTemporaries(true);
        ScratchTest::TearDown();
    }
    int Entries() {
        int n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir_)) {
            (void)e;
            ++n;
        }
        return n;
    }
    static unsigned Mode(const std::filesystem::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(AtomicFileTest, StreamedSaveReplacesOnlyOnCommit) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        UseUnnamedTemporaries(unnamed);
        auto target = Put("exp.vx", "old");
        Result r;
        {
            AtomicFile a = AtomicFile::Create(target, &r);
            ASSERT_TRUE(r.ok()) << r.message();
            ASSERT_EQ(a.Stream().Write("new ", 4), 4);
            ASSERT_EQ(a.Stream().Write("bytes", 5), 5);
            EXPECT_EQ(Slurp(target), "old");
        }  // never committed
        EXPECT_EQ(Slurp(target), "old");
        EXPECT_EQ(Entries(), 1);
        AtomicFile a = AtomicFile::Create(target, &r);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(a.Stream().Write("new bytes", 9), 9);
        ASSERT_TRUE(a.Commit().ok());
        EXPECT_EQ(Slurp(target), "new bytes");
        EXPECT_EQ(Entries(), 1);
        // Commit without replacing refuses an existing target and leaves it.
        AtomicFile b = AtomicFile::Create(target, &r);
        ASSERT_EQ(b.Stream().Write("x", 1), 1);
        EXPECT_EQ(b.Commit(false).code(), FileError::AlreadyExists);
        EXPECT_EQ(Slurp(target), "new bytes");
        EXPECT_EQ(Entries(), 1);
        std::filesystem::remove(target);
    }
}

// Large saves hand their data to the disk while written and free the replaced file off the saving
// thread: the new bytes arrive whole, a reader of the old file keeps reading it, a second name of the
// old file keeps it whole, and nothing else is left in the folder.
TEST_F(AtomicFileTest, ALargeReplacedFileIsFreedBehindTheSave) {
    const size_t oldSize = (size_t(5) << 20) + 11, newSize = (size_t(6) << 20) + 7;
    for (bool unnamed : {true, false})
        for (bool secondName : {false, true}) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + (secondName ? ", second name" : ""));
            UseUnnamedTemporaries(unnamed);
            const auto target = Put("big.vx", std::string(oldSize, 'a'));
            const auto other = dir_ / "other-name";
            if (secondName) std::filesystem::create_hard_link(target, other);
            File reader = File::Open(target, FileAccess::Read, FileDisposition::OpenExisting, ShareRead | ShareWrite);
            ASSERT_TRUE(reader.IsOpen());
            Result r;
            {
                AtomicFile a = AtomicFile::Create(target, &r);
                ASSERT_TRUE(r.ok()) << r.message();
                const std::string piece(size_t(1) << 20, 'b');
                size_t done = 0;
                while (done < newSize) {
                    const size_t n = std::min(piece.size(), newSize - done);
                    ASSERT_EQ(a.Stream().Write(piece.data(), n), static_cast<int64_t>(n));
                    done += n;
                }
                ASSERT_EQ(a.Stream().WriteAt(0, "B", 1), 1);
                ASSERT_TRUE(a.Commit().ok());
            }
            WaitForReplacedFilesFreed();
            const std::string now = Slurp(target);
            ASSERT_EQ(now.size(), newSize);
            EXPECT_EQ(now[0], 'B');
            EXPECT_EQ(now.find_first_not_of('b', 1), std::string::npos);
            std::string old(oldSize, '\0');
            ASSERT_EQ(reader.ReadAt(0, old.data(), old.size()), static_cast<int64_t>(oldSize));
            EXPECT_EQ(old.find_first_not_of('a'), std::string::npos);
            reader.Close();
            if (secondName) {
                EXPECT_EQ(Slurp(other), std::string(oldSize, 'a'));
                std::filesystem::remove(other);
            }
            EXPECT_EQ(Entries(), 1);
            std::filesystem::remove(target);
        }
}

TEST_F(AtomicFileTest, NewFilesGetTheUmaskOrTheirOwnMode) {
    const mode_t old = ::umask(027);
    EXPECT_TRUE(SaveFileAtomically(dir_ / "plain.txt", "a").ok());
    EXPECT_TRUE(SaveFileAtomically(dir_ / "store.db", "b", 0600).ok());
    ::umask(old);
    EXPECT_EQ(Mode(dir_ / "plain.txt"), 0640u);
    EXPECT_EQ(Mode(dir_ / "store.db"), 0600u);
    // An existing file keeps its mode, whatever the new-file mode says.
    ASSERT_EQ(::chmod((dir_ / "plain.txt").c_str(), 0604), 0);
    EXPECT_TRUE(SaveFileAtomically(dir_ / "plain.txt", "c", 0600).ok());
    EXPECT_EQ(Mode(dir_ / "plain.txt"), 0604u);
}

// A link planted at a name of the temporaries' form is never written through, and the next save of
// the target clears it away along with named leftovers that no living program holds.
TEST_F(AtomicFileTest, PlantedLinksAndLeftoversOfKilledSaves) {
    auto target = Put("exp.vx", "old");
    auto elsewhere = Put("other/victim", "victim");
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0600), 0);
    std::filesystem::create_symlink(elsewhere, dir_ / ".exp.vx.~vxAAAAAA");
    std::filesystem::create_symlink(dir_ / "other" / "nothing", dir_ / ".exp.vx.~vxBBBBBB");  // dangling
    Put(".exp.vx.~vxCCCCCC", "killed save");
    Put(".exp.vx.~vxlonger-name", "not ours");
    for (bool unnamed : {true, false}) {
        UseUnnamedTemporaries(unnamed);
        ASSERT_TRUE(SaveFileAtomically(target, unnamed ? "new" : "newer").ok());
    }
    EXPECT_EQ(Slurp(target), "newer");
    EXPECT_EQ(Slurp(elsewhere), "victim");
    EXPECT_EQ(Mode(elsewhere), 0600u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "other" / "nothing"));
    for (const char* gone : {".exp.vx.~vxAAAAAA", ".exp.vx.~vxBBBBBB", ".exp.vx.~vxCCCCCC"})
        EXPECT_FALSE(std::filesystem::is_symlink(dir_ / gone) || std::filesystem::exists(dir_ / gone)) << gone;
    EXPECT_TRUE(std::filesystem::exists(dir_ / ".exp.vx.~vxlonger-name"));

    // A save in progress (named, so its temporary is visible) is left alone by another save.
    UseUnnamedTemporaries(false);
    Result r;
    AtomicFile running = AtomicFile::Create(target, &r);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(SaveFileAtomically(target, "meanwhile").ok());
    ASSERT_EQ(running.Stream().Write("last", 4), 4);
    EXPECT_TRUE(running.Commit().ok());
    EXPECT_EQ(Slurp(target), "last");
}

// In a sticky folder everyone may write, a link another user planted at the target is refused and the
// file it points to keeps its bytes, and a read of it (OpenRefusingPlantedLink, ReadWholeFile) is refused,
// naming it, without a byte of the file it points to; the user's own link there is followed as anywhere.
TEST_F(AtomicFileTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
    const auto shared = dir_ / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    auto victim = Put("mine/victim", "victim");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    std::filesystem::create_symlink(victim, shared / "planted");
    ASSERT_EQ(::lchown((shared / "planted").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(IsForeignLinkInSharedFolder(shared / "planted"));
    const Result r = SaveFileAtomically(shared / "planted", "overwritten");
    EXPECT_EQ(r.code(), FileError::AccessDenied);
    EXPECT_NE(r.message().find("planted"), std::string::npos) << r.message();
    EXPECT_EQ(Slurp(victim), "victim");
    EXPECT_EQ(Mode(victim), 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(shared / "planted"));
    std::string read = "untouched";
    const Result refused = ReadWholeFile(shared / "planted", 1000, &read);
    EXPECT_EQ(refused.code(), FileError::AccessDenied);
    EXPECT_NE(refused.message().find((shared / "planted").string()), std::string::npos) << refused.message();
    EXPECT_EQ(read, "untouched");
    Result opened;
    EXPECT_FALSE(OpenRefusingPlantedLink(shared / "planted", ShareRead, &opened).IsOpen());
    EXPECT_EQ(opened.code(), FileError::AccessDenied);

    std::filesystem::create_symlink(victim, shared / "own");
    EXPECT_FALSE(IsForeignLinkInSharedFolder(shared / "own"));
    EXPECT_TRUE(ReadWholeFile(shared / "own", 1000, &read).ok());
    EXPECT_EQ(read, "victim");
    EXPECT_TRUE(SaveFileAtomically(shared / "own", "mine").ok());
    EXPECT_EQ(Slurp(victim), "mine");
    // The user's own files in the shared folder read as anywhere; a missing one is not found.
    ASSERT_TRUE(SaveFileAtomically(shared / "plain", "plain").ok());
    File plain = OpenRefusingPlantedLink(shared / "plain", ShareRead, &opened);
    EXPECT_TRUE(opened.ok()) << opened.message();
    EXPECT_TRUE(plain.IsOpen());
    EXPECT_EQ(ReadWholeFile(shared / "missing", 1000, &read).code(), FileError::NotFound);

    // A folder planted as a link there leads to none of the user's files under it, read or saved; the
    // refusal names the folder's link.
    std::filesystem::create_symlink(victim.parent_path(), shared / "folder");
    ASSERT_EQ(::lchown((shared / "folder").c_str(), 65534, 65534), 0);
    const auto through = shared / "folder" / "victim";
    EXPECT_TRUE(IsForeignLinkInSharedFolder(through));
    const Result saved = SaveFileAtomically(through, "overwritten");
    EXPECT_EQ(saved.code(), FileError::AccessDenied);
    EXPECT_EQ(saved.message().rfind((shared / "folder").string() + ": ", 0), 0u) << saved.message();
    EXPECT_EQ(SaveFileAtomically(shared / "folder" / "new", "planted").code(), FileError::AccessDenied);
    EXPECT_FALSE(std::filesystem::exists(victim.parent_path() / "new"));
    read = "untouched";
    EXPECT_EQ(ReadWholeFile(through, 1000, &read).code(), FileError::AccessDenied);
    EXPECT_EQ(read, "untouched");
    EXPECT_EQ(Slurp(victim), "mine");
}

// What a program trusts without asking (Trust::Own) is neither read nor saved where another user could have
// put it: a plain file or folder of another user in a folder others can write, named with the reason. A file
// the person names (Trust::Chosen) still reads and saves there; root's and the user's own files are trusted.
// Code (RefuseUnsafeModule) loads only from files and folders of the user or root that no one else can write.
TEST_F(AtomicFileTest, AnotherUsersFileInASharedFolderIsNotTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const auto shared = dir_ / "shared";
    std::filesystem::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    auto theirs = Put("shared/theirs", "their bytes");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    auto folder = shared / "folder";
    std::filesystem::create_directory(folder);
    auto under = Put("shared/folder/mine", "my bytes");
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    auto own = Put("shared/own", "own bytes");
    auto roots = Put("shared/roots", "root's bytes");

    EXPECT_TRUE(IsAnotherUsersInSharedFolder(theirs));
    EXPECT_FALSE(IsForeignLinkInSharedFolder(theirs));
    const struct {
        std::filesystem::path name, refused;
        const char* why;
    } cases[] = {
        {theirs, theirs, "another user's file in a folder others can write is not trusted"},
        {under, folder, "another user's folder in a folder others can write is not trusted"},
        {folder / "new", folder, "another user's folder in a folder others can write is not trusted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.string());
        const std::string before = std::filesystem::exists(c.name) ? Slurp(c.name) : std::string();
        const Result refused = RefuseUntrusted(c.name);
        EXPECT_EQ(refused.code(), FileError::AccessDenied);
        EXPECT_EQ(refused.message(), c.refused.string() + ": " + c.why);
        std::string read = "untouched";
        if (!before.empty()) {
            EXPECT_EQ(ReadWholeFile(c.name, 1000, &read, Trust::Own).message(), refused.message());
            EXPECT_EQ(read, "untouched");
            Result opened;
            EXPECT_FALSE(OpenRefusingPlantedLink(c.name, ShareRead, &opened, FileAccess::Read,
                                                 FileDisposition::OpenExisting, Trust::Own)
                             .IsOpen());
            EXPECT_EQ(opened.message(), refused.message());
            // Named by the person, it reads as any file.
            EXPECT_TRUE(ReadWholeFile(c.name, 1000, &read).ok());
            EXPECT_EQ(read, before);
        }
        EXPECT_EQ(SaveFileAtomically(c.name, "overwritten", 0600, Trust::Own).message(), refused.message());
        EXPECT_EQ(std::filesystem::exists(c.name) ? Slurp(c.name) : std::string(), before);
    }
    // A save the person chose does not replace another user's file in the sticky shared folder either; in a
    // folder others can write that is not sticky (a group's folder) it does, as the system lets it.
    EXPECT_EQ(SaveFileAtomically(theirs, "overwritten").message(),
              theirs.string() + ": another user's file in a folder others can write is not replaced");
    EXPECT_EQ(Slurp(theirs), "their bytes");
    const auto group = dir_ / "group";
    std::filesystem::create_directory(group);
    ASSERT_EQ(::chmod(group.c_str(), 0777), 0);
    auto colleagues = Put("group/colleagues", "their bytes");
    ASSERT_EQ(::chown(colleagues.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(SaveFileAtomically(colleagues, "saved").ok());
    EXPECT_EQ(Slurp(colleagues), "saved");
    std::string read;
    for (const auto& trusted : {own, roots}) {
        EXPECT_TRUE(RefuseUntrusted(trusted).ok());
        EXPECT_TRUE(ReadWholeFile(trusted, 1000, &read, Trust::Own).ok());
    }
    EXPECT_TRUE(SaveFileAtomically(own, "saved", 0600, Trust::Own).ok());
    EXPECT_EQ(Slurp(own), "saved");
    // A link of the user's own that leads to the other user's file there is no way round the rule.
    std::filesystem::create_symlink(theirs, dir_ / "mylink");
    read = "untouched";
    EXPECT_EQ(ReadWholeFile(dir_ / "mylink", 1000, &read, Trust::Own).code(), FileError::AccessDenied);
    EXPECT_EQ(read, "untouched");
    EXPECT_TRUE(ReadWholeFile(dir_ / "mylink", 1000, &read).ok());
    // Nor does a save the person chose through that link replace the other user's file.
    EXPECT_EQ(SaveFileAtomically(dir_ / "mylink", "overwritten").message(),
              theirs.string() + ": another user's file in a folder others can write is not replaced");
    EXPECT_EQ(Slurp(theirs), "their bytes");
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "mylink"));
    EXPECT_TRUE(RefuseUntrusted(shared / "missing").ok());

    // Modules: the file, the folder that names it and the folder it really is in.
    auto modules = dir_ / "modules";
    std::filesystem::create_directory(modules);
    ASSERT_EQ(::chmod(modules.c_str(), 0755), 0);
    auto module = Put("modules/plugin.so", "code");
    ASSERT_EQ(::chmod(module.c_str(), 0755), 0);
    EXPECT_TRUE(RefuseUnsafeModule(module).ok()) << RefuseUnsafeModule(module).message();
    auto links = dir_ / "links";
    std::filesystem::create_directory(links);
    ASSERT_EQ(::chmod(links.c_str(), 0755), 0);
    std::filesystem::create_symlink(module, links / "plugin.so");
    EXPECT_TRUE(RefuseUnsafeModule(links / "plugin.so").ok());
    const std::string byOthers =
        "others can write it: code is loaded only from files and folders no one else can write";
    const std::string anotherUsers = "another user's: code is loaded only from files and folders of the user or root";
    ASSERT_EQ(::chmod(links.c_str(), 0775), 0);
    EXPECT_EQ(RefuseUnsafeModule(links / "plugin.so").message(), links.string() + ": " + byOthers);
    ASSERT_EQ(::chmod(links.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(modules.c_str(), 01777), 0);
    EXPECT_EQ(RefuseUnsafeModule(links / "plugin.so").message(), modules.string() + ": " + byOthers);
    ASSERT_EQ(::chmod(modules.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(module.c_str(), 0757), 0);
    EXPECT_EQ(RefuseUnsafeModule(module).message(), module.string() + ": " + byOthers);
    ASSERT_EQ(::chmod(module.c_str(), 0755), 0);
    ASSERT_EQ(::chown(module.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RefuseUnsafeModule(module).message(), module.string() + ": " + anotherUsers);
    ASSERT_EQ(::chown(module.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(modules.c_str(), 65534, 65534), 0);
    EXPECT_EQ(RefuseUnsafeModule(links / "plugin.so").message(), modules.string() + ": " + anotherUsers);
    ASSERT_EQ(::chown(modules.c_str(), 0, 0), 0);
    // A module in the shared folder itself: others may write the folder.
    auto loose = Put("shared/loose.so", "code");
    EXPECT_EQ(RefuseUnsafeModule(loose).message(), shared.string() + ": " + byOthers);
}

TEST_F(AtomicFileTest, KilledSaveLeavesNothingOrWhatTheNextSaveRemoves) {
    auto target = Put("exp.vx", "old");
    EXPECT_EQ(RunChildProcess({"save-killed", target.string(), "unnamed"}), 128 + SIGKILL);
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(), 1);  // neither the save nor the temporary file left anything

    EXPECT_EQ(RunChildProcess({"save-killed", target.string(), "named"}), 128 + SIGKILL);
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(), 3);  // the named temporary beside the target and the "TF" file
    UseUnnamedTemporaries(false);
    ASSERT_TRUE(SaveFileAtomically(target, "new").ok());
    File t = CreateTempFile(u"TF");  // the first temporary file of this process clears the folder
    t.Close();
    EXPECT_EQ(Entries(), 1);
    EXPECT_EQ(Slurp(target), "new");
}

// The platform's savers through every failure point, with a full disk and with an I/O error.
TEST_F(AtomicFileTest, FaultLoopOverThePlatformSavers) {
    auto target = Put("exp.vx", "the previous file");
    auto source = Put("src/copy.dat", std::string(200000, 'c'));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink(target, dir_ / "link.vx");
    const std::vector<std::filesystem::path> watched = {dir_, dir_ / "src"};
    for (int err : {ENOSPC, EIO}) {
        SCOPED_TRACE(err);
        auto bytes = platform_test::RunFaultLoop(
            target, watched, [&] { return SaveFileAtomically(target, "new bytes").ok(); }, err);
        EXPECT_EQ(bytes.failurePoints, 3);  // write, fsync, rename
        EXPECT_EQ(Slurp(target), "new bytes");
        platform_test::RunFaultLoop(
            target, watched, [&] { return SaveFileAtomically(dir_ / "link.vx", "linked").ok(); }, err);
        EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.vx"));
        EXPECT_EQ(Slurp(target), "linked");
        EXPECT_EQ(Mode(target), 0600u);
        platform_test::RunFaultLoop(
            target, watched, [&] { return CopyFile(source, target, false).ok(); }, err);
        EXPECT_EQ(Slurp(target), Slurp(source));
        EXPECT_EQ(Mode(target), Mode(source));  // a copy has its source's mode
        platform_test::RunFaultLoop(
            target, watched,
            [&] {
                Result r;
                AtomicFile a = AtomicFile::Create(target, &r);
                for (int i = 0; r.ok() && i < 5; ++i)
                    if (a.Stream().Write("piece", 5) != 5) return false;
                return r.ok() && a.Commit().ok();
            },
            err);
        EXPECT_EQ(Slurp(target), "piecepiecepiecepiecepiece");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
}

}  // namespace
}  // namespace platform
