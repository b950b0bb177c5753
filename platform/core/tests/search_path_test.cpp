/*
 * Checks wildcard matching, folder searches, path lookup that ignores case, and the splitting and
 * joining of path strings. The wildcard and path tests need no files of their own, while the
 * search tests run on a small tree that SetUp writes for each test. Search results are mostly
 * compared as whole lists, so order counts as much as content. The lookup test needs a file system
 * that keeps names differing only in case apart.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/path.h"
#include "platform/search.h"
#include "platform/text.h"

namespace platform {
namespace {

TEST(CoreWildcardTest, WindowsRules) {
    struct Case {
        std::u16string pattern, name;
        bool match;
    };
    // A pattern ending in a dot matches noext but not has.ext, while *.* matches noext as well as
    // a.b. The whole name must be used up: *a*b fails on xxaYYbzz because zz is left after the b.
    const Case cases[] = {
        {u"*.sds", u"Sensor.SDS", true},
        {u"*.sds", u"sensor.sdsx", false},
        {u"*.sds", u"sds", false},
        {u"*", u"anything.at.all", true},
        {u"*.*", u"noext", true},
        {u"*.*", u"a.b", true},
        {u"*.", u"noext", true},
        {u"*.", u"has.ext", false},
        {u"probe_*.ostro", u"PROBE_12.Ostro", true},
        {u"probe_*.ostro", u"probe12.ostro", false},
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", false},
        {u"a?c", u"abbc", false},
        {u"*a*b*", u"xxaYYbzz", true},
        {u"*a*b", u"xxaYYbzz", false},
        {u"readme.*", u"README", true},             // a missing extension counts as empty
        {u"\u00c4*.txt", u"\u00e4rger.TXT", true},  // case folding beyond ASCII
        {u"stra\u00dfe", u"STRASSE", false},        // simple folding only, as file names compare
        {u"", u"x", false},
        {u"x", u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << Utf16ToUtf8(c.pattern) << " / " << Utf16ToUtf8(c.name);
}

class CoreSearchTest : public platform_test::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The mixed case shows that name order ignores case: by code value Sub2 would come before
        // b.TXT and sub, yet it is expected last. Five bytes go into each file for the size check.
        for (const char* f : {"b.TXT", "A.txt", "c.dat", "noext", "sub/x.txt", "sub/deeper/y.txt", "Sub2/z.TXT"})
            Put(f, "12345");
    }
    static std::vector<std::string> Rel(const std::vector<FoundFile>& found, const std::filesystem::path& base) {
        std::vector<std::string> out;
        for (const auto& f : found) out.push_back(std::filesystem::relative(f.path, base).string());
        return out;
    }
};

TEST_F(CoreSearchTest, FindFilesSortedAndRecursive) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Rel(FindFiles(dir_, u"*.txt", SearchFiles), dir_), (V{"A.txt", "b.TXT"}));
    EXPECT_EQ(Rel(FindFiles(dir_, u"*"), dir_), (V{"A.txt", "b.TXT", "c.dat", "noext", "sub", "Sub2"}));
    EXPECT_EQ(Rel(FindFiles(dir_, u"*", SearchDirectories), dir_), (V{"sub", "Sub2"}));
    // Folder names without a dot match this pattern too, so they are found along with noext.
    EXPECT_EQ(Rel(FindFiles(dir_, u"*."), dir_), (V{"noext", "sub", "Sub2"}));
    // Depth first: a folder's own matches, then each subfolder's in name order.
    EXPECT_EQ(Rel(FindFiles(dir_, u"*.txt", SearchFiles | SearchRecursive), dir_),
              (V{"A.txt", "b.TXT", "sub/x.txt", "sub/deeper/y.txt", "Sub2/z.TXT"}));
    EXPECT_TRUE(FindFiles(dir_ / "missing", u"*").empty());

    auto found = FindFiles(dir_, u"a.TXT");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, u"A.txt");
    EXPECT_EQ(found[0].size, 5u);
    EXPECT_FALSE(found[0].isDirectory);
    EXPECT_GT(found[0].modifiedUnixMillis, 0);

    FileFinder finder;
    ASSERT_TRUE(finder.First(dir_ / "*.TXT", SearchFiles));
    EXPECT_EQ(finder.Current().name, u"A.txt");
    ASSERT_TRUE(finder.Next());
    EXPECT_EQ(finder.Current().name, u"b.TXT");
    EXPECT_FALSE(finder.Next());
    // Once Next fails, the finder holds an entry with an empty name rather than the last match.
    EXPECT_TRUE(finder.Current().name.empty());
    EXPECT_FALSE(finder.First(dir_ / "*.none"));
}

TEST_F(CoreSearchTest, ResolveNoCasePrefersTheExactName) {
    Put("Data.sds");
    Put("data.sds");
    EXPECT_EQ(ResolveNoCase(dir_, u"data.sds"), dir_ / "data.sds");
    EXPECT_EQ(ResolveNoCase(dir_, u"Data.sds"), dir_ / "Data.sds");
    EXPECT_EQ(ResolveNoCase(dir_, u"DATA.SDS"), dir_ / "Data.sds");  // first in name order
    EXPECT_EQ(ResolveNoCase(dir_, u"a.TXT"), dir_ / "A.txt");
    // Either separator splits the path, and case is ignored in every part: SUB finds sub, DEEPER
    // finds deeper and Y.txt finds y.txt.
    EXPECT_EQ(ResolveNoCase(dir_, u"SUB\\DEEPER/Y.txt"), dir_ / "sub" / "deeper" / "y.txt");
    EXPECT_EQ(ResolveNoCase(dir_, u"missing.txt"), std::nullopt);
    EXPECT_EQ(ResolveNoCase(dir_ / "sub", u"../A.txt"), std::nullopt);  // stays inside the folder
    EXPECT_EQ(ResolveNoCase(dir_, u""), std::nullopt);
}

TEST(CorePathTest, SplittingAndJoining) {
    EXPECT_EQ(PathFileName(u"a\\b/c.txt"), u"c.txt");
    EXPECT_EQ(PathFileName(u"c.txt"), u"c.txt");
    EXPECT_EQ(PathFolder(u"a\\b/c.txt"), u"a\\b/");
    EXPECT_EQ(PathFolder(u"c.txt"), u"");
    // The dot belongs to the folder, so the file has no extension.
    EXPECT_EQ(PathExtension(u"dir.v2\\file"), u"");
    EXPECT_EQ(PathExtension(u"x/archive.tar.gz"), u"gz");
    // One slash results whichever side brings a separator; an empty folder adds none, so b stays
    // relative.
    EXPECT_EQ(JoinPath(u"a\\", u"b"), u"a/b");
    EXPECT_EQ(JoinPath(u"a", u"/b"), u"a/b");
    EXPECT_EQ(JoinPath(u"/", u"b"), u"/b");
    EXPECT_EQ(JoinPath(u"", u"b"), u"b");
    EXPECT_EQ(ToHostPath(u"data\\\u00e4.sds"), std::filesystem::path("data/\xc3\xa4.sds"));
    EXPECT_EQ(FromHostPath("data/\xc3\xa4.sds"), u"data/\u00e4.sds");
    auto exe = ExecutablePath();
    // Renaming the test program breaks this check.
    EXPECT_EQ(exe.filename(), "platform_core_tests");
    EXPECT_TRUE(exe.is_absolute());
}

}  // namespace
}  // namespace platform
