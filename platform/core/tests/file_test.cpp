/*
 * Checks the platform's file layer on a real file system: Windows-like access, share and
 * disposition rules on open, mapped reads, temporary files, copying and atomic saving. Tests make
 * their starting files with Put in a scratch folder of their own and read results back with Slurp,
 * which works even on a file held without sharing. What only a second process can see is asked of
 * a child run through RunChildProcess, whose exit code is the answer. UseFileMappings and
 * UseUnnamedTemporaries are switches rather than arguments of a call, so the tests that turn them
 * off turn them on again before they end.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "child_modes.h"
#include "fixture.h"

namespace platform {
namespace {

using platform_test::RunChildProcess;

// TEST_F takes the suite name from the class, so this empty subclass gives the tests their own
// name and keeps dir_, Put and Slurp.
class CoreFileTest : public platform_test::ScratchTest {};

// Admits other readers and writers alike. In the matrix, a second open that passes this can be
// refused only because of the first one's share mode.
constexpr unsigned kShareRW = ShareRead | ShareWrite;

// The share check runs both ways: the second open's access must be covered by the first one's
// share mode, and the first one's access by the second's share mode. Either gap is a
// SharingViolation, whichever side it is on.
TEST_F(CoreFileTest, ShareModeMatrix) {
    auto path = Put("shared.dat", "content");
    struct Case {
        FileAccess firstAccess;
        unsigned firstShare;
        FileAccess secondAccess;
        unsigned secondShare;
        FileError expected;
    };
    using A = FileAccess;
    // Rows 9 and 10, counted from 0, show the two directions. In row 9 the writer shares writing
    // only, so the reader is refused although it shares everything itself. In row 10 the writer
    // shares everything, but the reader does not share writing while a writer is already there.
    const Case cases[] = {
        {A::Read, ShareRead, A::Read, ShareRead, FileError::None},
        {A::Read, ShareRead, A::ReadWrite, ShareRead, FileError::SharingViolation},  // first refuses writers
        {A::Read, ShareRead, A::Write, kShareRW, FileError::SharingViolation},
        {A::Read, kShareRW, A::ReadWrite, kShareRW, FileError::None},
        {A::Read, ShareNone, A::Read, kShareRW, FileError::SharingViolation},
        {A::ReadWrite, ShareNone, A::Read, kShareRW, FileError::SharingViolation},
        {A::ReadWrite, ShareRead, A::Read, kShareRW, FileError::None},
        {A::ReadWrite, ShareRead, A::Read, ShareRead, FileError::SharingViolation},  // second refuses the writer
        {A::Write, ShareWrite, A::Write, ShareWrite, FileError::None},
        {A::Write, ShareWrite, A::Read, kShareRW, FileError::SharingViolation},
        {A::Write, kShareRW, A::Read, ShareRead, FileError::SharingViolation},
        {A::Read, kShareRW, A::Write, kShareRW, FileError::None},
    };
    // Names the table row, from 0, in the message of a failed check.
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        // Both start as an error, so a None seen later was really stored by Open.
        FileError e1 = FileError::IoError, e2 = FileError::IoError;
        File first = File::Open(path, c.firstAccess, FileDisposition::OpenExisting, c.firstShare, &e1);
        ASSERT_EQ(e1, FileError::None);
        File second = File::Open(path, c.secondAccess, FileDisposition::OpenExisting, c.secondShare, &e2);
        EXPECT_EQ(e2, c.expected);
        EXPECT_EQ(second.IsOpen(), c.expected == FileError::None);
        // Closing the first open lifts every refusal.
        first.Close();
        // With this one closed too, the third open is alone on the file, and its success shows
        // that neither earlier open left share state behind.
        second.Close();
        File again = File::Open(path, c.secondAccess, FileDisposition::OpenExisting, c.secondShare, &e2);
        EXPECT_EQ(e2, FileError::None);
    }
}

// Share modes have to hold between processes, not just between File objects of one. The child's
// exit code for "file-locked" is 1 when the file is locked and 0 when it is free; for "open" it is
// 0 on success and otherwise the FileError as a number.
TEST_F(CoreFileTest, AnotherProcessSeesAnUnsharedFileAsLocked) {
    auto path = Put("locked.dat", "x");
    EXPECT_EQ(RunChildProcess({"file-locked", path.string()}), 0);
    {
        // Held for this block only. The destructor closes the file, which the open in the next
        // block and the last "file-locked" check depend on.
        File f = File::Open(path, FileAccess::ReadWrite, FileDisposition::OpenExisting, ShareNone);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(RunChildProcess({"file-locked", path.string()}), 1);
        EXPECT_EQ(RunChildProcess({"open", path.string(), "r", "3"}), static_cast<int>(FileError::SharingViolation));
        EXPECT_TRUE(IsFileLocked(path));  // another File object in this process as well
    }
    {
        // Readers that share reading coexist across processes.
        File f = File::Open(path, FileAccess::Read, FileDisposition::OpenExisting, ShareRead);
        EXPECT_EQ(RunChildProcess({"open", path.string(), "r", "1"}), 0);
        // The refusal comes from f: it shares reading only, and this child asks to write as well.
        EXPECT_EQ(RunChildProcess({"open", path.string(), "rw", "3"}), static_cast<int>(FileError::SharingViolation));
    }
    EXPECT_EQ(RunChildProcess({"file-locked", path.string()}), 0);
    // The check creates a missing file, as the callers expect.
    EXPECT_FALSE(IsFileLocked(dir_ / "new.dat"));
    EXPECT_TRUE(FileExists(dir_ / "new.dat"));
}

// The disposition says what to do with a file that exists or is missing. The error tells a missing
// file in an existing folder (NotFound) from a missing folder (PathNotFound), and callers can rely
// on the difference.
TEST_F(CoreFileTest, OpenDispositionsAndErrors) {
    auto existing = Put("existing.dat", "old content");
    auto missing = dir_ / "missing.dat";
    FileError e = FileError::None;
    using D = FileDisposition;
    struct Case {
        std::filesystem::path path;
        FileAccess access;
        D disposition;
        FileError expected;
    };
    // Every row has to fail. OpenAlways may create a file but never the folders above it, so the
    // row below "no/such" ends in PathNotFound, while TruncateExisting needs the file itself to be
    // there already.
    const Case cases[] = {
        {existing, FileAccess::ReadWrite, D::CreateNew, FileError::AlreadyExists},
        {missing, FileAccess::Read, D::OpenExisting, FileError::NotFound},
        {missing, FileAccess::ReadWrite, D::TruncateExisting, FileError::NotFound},
        {dir_ / "no" / "such" / "folder.dat", FileAccess::ReadWrite, D::OpenAlways, FileError::PathNotFound},
        {dir_ / "no" / "file.dat", FileAccess::Read, D::OpenExisting, FileError::PathNotFound},
        {dir_, FileAccess::Read, D::OpenExisting, FileError::AccessDenied},
        {"", FileAccess::Read, D::OpenExisting, FileError::InvalidArgument},
    };
    for (const auto& c : cases) {
        File f = File::Open(c.path, c.access, c.disposition, ShareNone, &e);
        EXPECT_EQ(e, c.expected) << c.path;
        EXPECT_FALSE(f.IsOpen());
    }
    {
        // Each successful open gets a block of its own: with ShareNone, one still open would
        // refuse the next.
        File f = File::Open(existing, FileAccess::ReadWrite, D::OpenAlways, ShareNone, &e);
        EXPECT_EQ(f.Size(), 11);  // kept
    }
    {
        File f = File::Open(existing, FileAccess::ReadWrite, D::CreateAlways, ShareNone, &e);
        EXPECT_EQ(f.Size(), 0);  // truncated
        EXPECT_EQ(f.Write("abc", 3), 3);
    }
    {
        // CreateNew can succeed here only because the failed opens in the table left no file at
        // this path.
        File f = File::Open(missing, FileAccess::Write, D::CreateNew, ShareNone, &e);
        EXPECT_EQ(e, FileError::None);
        EXPECT_TRUE(FileExists(missing));
    }
    // A read-only file refuses writers (even for root, as on Windows) and admits readers.
    ASSERT_TRUE(SetReadOnly(existing, true).ok());
    EXPECT_TRUE(IsReadOnly(existing));
    EXPECT_FALSE(File::Open(existing, FileAccess::ReadWrite, D::OpenExisting, ShareNone, &e).IsOpen());
    EXPECT_EQ(e, FileError::AccessDenied);
    // CreateAlways on an existing file replaces its content, so it counts as writing and the
    // read-only mark stops it as well.
    EXPECT_FALSE(File::Open(existing, FileAccess::Write, D::CreateAlways, ShareNone, &e).IsOpen());
    EXPECT_EQ(e, FileError::AccessDenied);
    EXPECT_TRUE(File::Open(existing, FileAccess::Read, D::OpenExisting, ShareNone, &e).IsOpen());
    ASSERT_TRUE(SetReadOnly(existing, false).ok());
    EXPECT_FALSE(IsReadOnly(existing));
}

// Truncation has to wait until the share check has passed. If the file were emptied as part of the
// system's open call, the refused caller would already have destroyed the holder's 8 bytes of
// "precious".
TEST_F(CoreFileTest, RefusedCreateAlwaysKeepsTheContent) {
    auto path = Put("held.dat", "precious");
    File holder = File::Open(path, FileAccess::ReadWrite, FileDisposition::OpenExisting, ShareNone);
    ASSERT_TRUE(holder.IsOpen());
    FileError e = FileError::None;
    File other = File::Open(path, FileAccess::ReadWrite, FileDisposition::CreateAlways, kShareRW, &e);
    EXPECT_EQ(e, FileError::SharingViolation);
    EXPECT_EQ(holder.Size(), 8);
}

// A duplicate is a second handle to the same open file: both move one position, yet each is closed
// on its own. The numbers below follow that position through a file of ten bytes.
TEST_F(CoreFileTest, ReadWriteSeekAndSharedPositionOfDuplicates) {
    File f = File::Open(dir_ / "io.dat", FileAccess::ReadWrite, FileDisposition::CreateNew, ShareNone);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.Position(), 10);
    EXPECT_EQ(f.Seek(2), 2);
    File d = f.Duplicate();
    ASSERT_TRUE(d.IsOpen());
    char buf[4] = {};
    // Starts at 2, where f was placed, and takes three bytes, so the shared position ends at 5.
    EXPECT_EQ(d.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    EXPECT_EQ(f.Position(), 5);  // the duplicate moved the shared position
    EXPECT_EQ(f.Seek(-2, SeekOrigin::End), 8);
    // Only two bytes are left from position 8, so the read comes back short, which is not an
    // error.
    EXPECT_EQ(f.Read(buf, 4), 2);
    EXPECT_EQ(f.Read(buf, 4), 0);  // end of file
    EXPECT_EQ(f.Seek(4), 4);
    // Cuts the file at the current position, which the Seek just above set to 4.
    EXPECT_TRUE(f.SetEnd());
    EXPECT_EQ(f.Size(), 4);
    EXPECT_TRUE(f.Flush());
    // A target before the start of the file is refused with -1.
    EXPECT_EQ(f.Seek(-1), -1);
    d.Close();
    EXPECT_EQ(f.Size(), 4);  // closing the duplicate leaves the file open
    f.Close();
    // On a closed File a read gives -1, distinct from the 0 that means end of file, and LastError
    // tells why.
    EXPECT_EQ(f.Read(buf, 1), -1);
    EXPECT_EQ(f.LastError(), FileError::InvalidHandle);
}

namespace {
// A byte of a mapped-file test's content: differs between neighbours and between pages.
uint8_t MapByte(uint64_t i) { return static_cast<uint8_t>(i * 7 + (i >> 12) * 13 + 1); }
}  // namespace

// MapForReading returns a pointer to the file's bytes and reports in available how many can be
// read through it. That is the smallest of the count asked for, what is left of the file and what
// is left of the mapped part, so a caller must go by available and not by its own count.
TEST_F(CoreFileTest, MappedBytesAreTheFilesBytesUpToTheMappedPart) {
    // Longer than the mapped part, not a whole number of pages.
    constexpr uint64_t MiB = uint64_t(1) << 20, kMapped = File::kMappedBytes;
    constexpr uint64_t kLength = kMapped + 2 * MiB + 100;
    File f = File::Open(dir_ / "mapped.dat", FileAccess::ReadWrite, FileDisposition::CreateNew, ShareNone);
    ASSERT_TRUE(f.IsOpen());
    {
        // Freed right after the write; the checks work out expected bytes anew with MapByte
        // instead of keeping this large copy.
        std::vector<uint8_t> bytes(kLength);
        for (uint64_t i = 0; i < kLength; ++i) bytes[i] = MapByte(i);
        ASSERT_EQ(f.Write(bytes.data(), kLength), int64_t(kLength));
    }
    struct Case {
        uint64_t offset, count, available;
    };
    // The 20 MiB row ends at 25 MiB + 7, so it holds only while kMappedBytes is at least that
    // large. In the row at kMapped - 10, 100 bytes are asked for and the 10 before the limit are
    // given.
    const Case cases[] = {
        {0, 1, 1},
        {4095, 2, 2},        // across a page edge
        {4096, 4096, 4096},  // one whole page
        {5 * MiB + 7, 20 * MiB, 20 * MiB},
        {kMapped - 10, 100, 10},  // never past the mapped part
        {0, kLength, kMapped},
        {kMapped - 1, 1, 1},
    };
    std::vector<uint8_t> read;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.count);
        uint64_t available = 0;
        const uint8_t* p = f.MapForReading(c.offset, c.count, &available);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(available, c.available);
        // The first and the last 64 KiB of what the pointer reaches, against the system's read.
        for (uint64_t from : {uint64_t(0), available > 65536 ? available - 65536 : 0}) {
            // Short results are compared whole: with 2 bytes available, both rounds start at 0 and
            // take n = 2.
            const uint64_t n = std::min<uint64_t>(65536, available - from);
            read.resize(n);
            ASSERT_EQ(f.ReadAt(c.offset + from, read.data(), n), int64_t(n));
            EXPECT_EQ(std::memcmp(p + from, read.data(), n), 0);
        }
        // ReadAt and the mapping could agree and both be wrong, so three bytes are also held
        // against the formula that made them.
        EXPECT_EQ(p[0], MapByte(c.offset));
        EXPECT_EQ(p[available / 2], MapByte(c.offset + available / 2));
        EXPECT_EQ(p[available - 1], MapByte(c.offset + available - 1));
    }
    // Starts at a value other than 0 to show that a refusal resets it.
    uint64_t available = 7;
    EXPECT_EQ(f.MapForReading(kMapped, 1, &available), nullptr);  // past the mapped part: read instead
    EXPECT_EQ(available, 0u);
    // This byte exists in the file, but only a read can reach it: it lies beyond the mapped part.
    EXPECT_EQ(f.MapForReading(kLength - 1, 1, &available), nullptr);
    EXPECT_EQ(f.MapForReading(0, 0, &available), nullptr);
    // Where the system maps nothing, callers read instead.
    UseFileMappings(false);
    EXPECT_EQ(f.MapForReading(0, 1, &available), nullptr);
    UseFileMappings(true);
    // The switch works in both directions on a File that is already open and has been mapped
    // before.
    EXPECT_NE(f.MapForReading(0, 1, &available), nullptr);
}

// One File is grown, overwritten, cut twice, moved and closed, and available has to follow its
// current length at each step. The pointer is asked for again after every change, because on POSIX
// systems touching mapped pages that lie wholly past the end of a shortened file raises SIGBUS.
TEST_F(CoreFileTest, MappedBytesFollowWritesGrowthAndCuts) {
    File f = File::Open(dir_ / "grows.dat", FileAccess::ReadWrite, FileDisposition::CreateNew, ShareNone);
    ASSERT_TRUE(f.IsOpen());
    std::vector<uint8_t> page(4096);
    for (size_t i = 0; i < page.size(); ++i) page[i] = MapByte(i);
    ASSERT_EQ(f.Write(page.data(), page.size()), 4096);
    uint64_t available = 0;
    const uint8_t* p = f.MapForReading(0, 8192, &available);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(available, 4096u);
    // Grown after mapping: the new bytes are there without mapping anew.
    for (auto& b : page) b = static_cast<uint8_t>(~b);
    // The file is now 4096 + 4000 = 8096 bytes long. From offset 4090 that leaves 4006, fewer than
    // the 10000 asked for next.
    ASSERT_EQ(f.WriteAt(4096, page.data(), 4000), 4000);
    p = f.MapForReading(4090, 10000, &available);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(available, 4006u);
    EXPECT_EQ(p[0], MapByte(4090));
    // 4090 + 6 = 4096, the first byte of the inverted second part; p[4005] is file offset 8095,
    // its last byte, written from page[3999].
    EXPECT_EQ(p[6], static_cast<uint8_t>(~MapByte(0)));
    EXPECT_EQ(p[4005], static_cast<uint8_t>(~MapByte(3999)));
    EXPECT_EQ(f.MapForReading(8096, 1, &available), nullptr);  // at the end
    // A write over mapped bytes shows at once.
    ASSERT_EQ(f.WriteAt(10, "xyz", 3), 3);
    p = f.MapForReading(10, 3, &available);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 3), "xyz");
    // Cut short through this handle: nothing past the new end is handed out.
    ASSERT_EQ(f.Seek(5000), 5000);
    ASSERT_TRUE(f.SetEnd());
    p = f.MapForReading(4096, 4096, &available);
    ASSERT_NE(p, nullptr);
    // 5000 - 4096 = 904 bytes remain on the second page.
    EXPECT_EQ(available, 904u);
    ASSERT_EQ(f.Seek(100), 100);
    ASSERT_TRUE(f.SetEnd());
    // The end is now at 100, so offset 4096 lies past it and there is nothing to hand out.
    EXPECT_EQ(f.MapForReading(4096, 4096, &available), nullptr);
    p = f.MapForReading(0, 4096, &available);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(available, 100u);
    // A moved File takes its mapping along; a closed one has none.
    File moved = std::move(f);
    // Offsets 10 to 12 lie below both cuts, so the "xyz" written earlier is still there.
    p = moved.MapForReading(10, 3, &available);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 3), "xyz");
    moved.Close();
    EXPECT_EQ(moved.MapForReading(0, 1, &available), nullptr);
}

// Both kinds have to look the same to a caller: the path answers while the file is open, the file
// counts as locked, and nothing is left after closing.
TEST_F(CoreFileTest, TempFileIsDeletedOnClose) {
    // Unnamed where the file system allows: nothing in the folder at any time, reopenable by its path
    // while open. The named fallback: "TF....tmp", deleted on close.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        UseUnnamedTemporaries(unnamed);
        FileError e = FileError::IoError;
        File t = CreateTempFile(u"TF", &e);
        ASSERT_EQ(e, FileError::None);
        ASSERT_TRUE(t.IsOpen());
        std::filesystem::path p = t.Path();
        EXPECT_EQ(t.Write("\xff\xfe", 2), 2);
        EXPECT_TRUE(FileExists(p));
        EXPECT_TRUE(IsFileLocked(p));
        // The same prefix again while the first file is open: the two must not share a path.
        File second = CreateTempFile(u"TF");
        EXPECT_NE(second.Path(), p);
        if (unnamed) {
            // Holds although two temporary files are open at this moment.
            EXPECT_TRUE(std::filesystem::is_empty(dir_));
        } else {
            EXPECT_EQ(p.parent_path(), dir_);
            std::string name = p.filename().string();
            EXPECT_EQ(name.substr(0, 2), "TF");
            EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        }
        // Both have to be closed before the check at the end of the loop that the folder is empty.
        t.Close();
        second.Close();
        if (!unnamed) {
            EXPECT_FALSE(FileExists(p));
        }
        // A prefix cannot lead out of the temporary folder.
        File sneaky = CreateTempFile(u"../x");
        ASSERT_TRUE(sneaky.IsOpen());
        if (!unnamed) {
            // With the "../" taken as a path step, the file would land in the folder above dir_.
            EXPECT_EQ(sneaky.Path().parent_path(), dir_);
        }
        sneaky.Close();
        EXPECT_TRUE(std::filesystem::is_empty(dir_));
    }
    UseUnnamedTemporaries(true);
}

// EDQUOT, an exhausted quota, counts as a full disk: to the one who writes, both mean that no room
// is left.
TEST_F(CoreFileTest, DiskFullHasItsOwnCode) {
    EXPECT_EQ(ErrorFromErrno(ENOSPC), FileError::DiskFull);
    EXPECT_EQ(ErrorFromErrno(EDQUOT), FileError::DiskFull);
    EXPECT_EQ(ErrorFromErrno(EACCES), FileError::AccessDenied);
    EXPECT_EQ(ErrorFromErrno(EEXIST), FileError::AlreadyExists);
}

TEST_F(CoreFileTest, PipesAndDevicesAreRefusedWithoutWaiting) {
    // Nobody ever opens the other end of the pipe: an open that waited for a peer would hang here.
    auto fifo = dir_ / "pipe";
    // The owner may read and write the pipe, so the refusals below come from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        FileAccess access;
        FileDisposition disposition;
    } cases[] = {
        {fifo, FileAccess::Read, FileDisposition::OpenExisting},
        {fifo, FileAccess::Write, FileDisposition::OpenExisting},
        {fifo, FileAccess::ReadWrite, FileDisposition::OpenAlways},
        {fifo, FileAccess::Write, FileDisposition::CreateAlways},
        {"/dev/null", FileAccess::Read, FileDisposition::OpenExisting},
        {"/dev/zero", FileAccess::Read, FileDisposition::OpenExisting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        FileError e = FileError::None;
        File f = File::Open(c.path, c.access, c.disposition, kShareRW, &e);
        EXPECT_FALSE(f.IsOpen());
        // Refusing at open also protects readers from /dev/zero, which never comes to an end.
        EXPECT_EQ(e, FileError::NotRegularFile);
    }
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(fifo, 1 << 20, &bytes).message(), fifo.string() + ": not a regular file");
    // A regular file opens and reads as before, blocking I/O restored.
    auto plain = Put("plain.dat", "content");
    // The limit is inclusive: "content" has 7 bytes, passes with a limit of 7 and fails with 6.
    EXPECT_TRUE(ReadWholeFile(plain, 7, &bytes).ok());
    EXPECT_EQ(bytes, "content");
    const Result tooLarge = ReadWholeFile(plain, 6, &bytes);  // size checked before reading
    EXPECT_NE(tooLarge.message().find("plain.dat: too large"), std::string::npos);
    File f = File::Open(plain, FileAccess::Read, FileDisposition::OpenExisting, kShareRW);
    ASSERT_TRUE(f.IsOpen());
    // Opening a pipe without waiting takes O_NONBLOCK. The flag must not stay on the handle that
    // callers get, as their reads and writes expect blocking behaviour.
    EXPECT_EQ(::fcntl(f.NativeHandle(), F_GETFL) & O_NONBLOCK, 0);
}

// The third argument of CopyFile set to true refuses an existing target. With false the target is
// replaced, but only if its present holders' share modes allow that.
TEST_F(CoreFileTest, CopyReplacesOnlyWhenItMay) {
    auto src = Put("src.dat", "new data");
    auto dst = Put("dst.dat", "old");
    EXPECT_EQ(CopyFile(src, dst, true).code(), FileError::AlreadyExists);
    EXPECT_EQ(Slurp(dst), "old");
    {
        File holder = File::Open(dst, FileAccess::Read, FileDisposition::OpenExisting, ShareNone);
        // A refused copy must leave the target's old bytes whole, not half replaced.
        EXPECT_EQ(CopyFile(src, dst, false).code(), FileError::SharingViolation);
        EXPECT_EQ(Slurp(dst), "old");
    }
    EXPECT_TRUE(CopyFile(src, dst, false).ok());
    EXPECT_EQ(Slurp(dst), "new data");
    EXPECT_TRUE(CopyFile(src, dir_ / "fresh.dat", true).ok());
    EXPECT_EQ(Slurp(dir_ / "fresh.dat"), "new data");
    EXPECT_EQ(CopyFile(dir_ / "nope.dat", dst, false).code(), FileError::NotFound);
    // No temporary file is left beside the targets.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_)) {
        (void)e;
        ++entries;
    }
    // src.dat, dst.dat and fresh.dat; the refused and failed copies added nothing.
    EXPECT_EQ(entries, 3);

    // Moving onto an existing file replaces it.
    EXPECT_TRUE(MoveFile(dir_ / "fresh.dat", dst).ok());
    EXPECT_FALSE(FileExists(dir_ / "fresh.dat"));
    EXPECT_TRUE(RemoveFile(dst).ok());
    EXPECT_EQ(RemoveFile(dst).code(), FileError::NotFound);
    EXPECT_EQ(RemoveFile(dir_ / "no" / "x").code(), FileError::PathNotFound);
    EXPECT_TRUE(CreateDirectories(dir_ / "a" / "b").ok());
    EXPECT_TRUE(DirectoryExists(dir_ / "a" / "b"));
    // FileExists answers for files only, so a folder of that name does not count.
    EXPECT_FALSE(FileExists(dir_ / "a"));
}

// A save that renames a new file over the target would, by itself, give it the new file's
// permissions and put a plain file where a link was. Both have to be carried over on purpose.
TEST_F(CoreFileTest, AtomicSaveKeepsModeAndLinksAndLeavesNothingBehind) {
    auto target = Put("exp.vx", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(SaveFileAtomically(target, "new bytes").ok());
    EXPECT_EQ(Slurp(target), "new bytes");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions and the set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A link at the target stays a link; its file gets the bytes.
    std::filesystem::create_symlink(target, dir_ / "link.vx");
    ASSERT_TRUE(SaveFileAtomically(dir_ / "link.vx", "through the link").ok());
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.vx"));
    EXPECT_EQ(Slurp(target), "through the link");

    // A failure names the target and leaves nothing.
    const Result failed = SaveFileAtomically(dir_ / "no" / "x.vx", "x");
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(failed.message().find("x.vx"), std::string::npos) << failed.message();
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir_)) {
        (void)e;
        ++entries;
    }
    // exp.vx and link.vx; neither the two saves nor the failed one left a working file.
    EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace platform
