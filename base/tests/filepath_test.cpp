/*
 * Checks how paths are split and rebuilt as text, and how folders are searched on disk. The
 * FilePath tests touch no files, so Windows and POSIX separators can be mixed freely. The
 * FileSearch tests build a small tree in a temporary folder and compare results relative to its
 * root. Their expected lists are exact, so they also fix the order of the results, which ignores
 * case: dir.sds comes before Sensor1.sds.
 */
#include "base/FilePath.h"
#include "base/FileSearch.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string PathU8(const WString& s) { return s.ToUtf8(); }

TEST(FilePathTest, TakesPathsApart) {
    // For each path: the folder without and with its final separator, the name with and without
    // extension, and the extension without its dot. A path with no folder yields no separator
    // either, and only the last dot splits the name, so plain.tar.gz has the bare name plain.tar.
    struct Case {
        const char16_t* path;
        const char* folder;
        const char* folderSep;
        const char* name;
        const char* bare;
        const char* ext;
    };
    const Case cases[] = {
        {u"C:\\data\\run.1\\trial.txt", "C:\\data\\run.1", "C:\\data\\run.1\\", "trial.txt", "trial", "txt"},
        {u"/data/run.1/trial.txt", "/data/run.1", "/data/run.1/", "trial.txt", "trial", "txt"},
        // A dot in a folder name is no extension.
        {u"C:\\data\\run.1\\trial", "C:\\data\\run.1", "C:\\data\\run.1\\", "trial", "trial", ""},
        {u"plain.tar.gz", "", "", "plain.tar.gz", "plain.tar", "gz"},
        {u"noext", "", "", "noext", "noext", ""},
        {u"dir/", "dir", "dir/", "", "", ""},
    };
    for (const Case& c : cases) {
        FilePath p{WString(c.path)};
        EXPECT_EQ(PathU8(p.GetFolder(false)), c.folder) << PathU8(p.GetPath());
        EXPECT_EQ(PathU8(p.GetFolder(true)), c.folderSep) << PathU8(p.GetPath());
        EXPECT_EQ(PathU8(p.GetFileName(true)), c.name) << PathU8(p.GetPath());
        EXPECT_EQ(PathU8(p.GetFileName(false)), c.bare) << PathU8(p.GetPath());
        EXPECT_EQ(PathU8(p.GetExtension()), c.ext) << PathU8(p.GetPath());
    }
}

TEST(FilePathTest, PutsPathsTogether) {
    FilePath p{WString(u"/a/b.txt")};
    // A separator is added only when the new folder lacks one, so /x and /y/ both join cleanly. An
    // empty folder leaves just the name, with no leading separator.
    p.SetFolder(WString(u"/x"));
    EXPECT_EQ(PathU8(p.GetPath()), "/x/b.txt");
    p.SetFolder(WString(u"/y/"));
    EXPECT_EQ(PathU8(p.GetPath()), "/y/b.txt");
    p.SetFolder(WString(u"D:\\z\\"));
    EXPECT_EQ(PathU8(p.GetPath()), "D:\\z\\b.txt");
    p.SetFolder(WString());
    EXPECT_EQ(PathU8(p.GetPath()), "b.txt");

    FilePath q{WString(u"/a/b.txt")};
    // The extension is passed without a dot. An existing one is replaced, and a name that has none
    // gets the dot as well.
    q.SetExtension(WString(u"csv"));
    EXPECT_EQ(PathU8(q.GetPath()), "/a/b.csv");
    FilePath r{WString(u"/a/b")};
    r.SetExtension(WString(u"csv"));
    EXPECT_EQ(PathU8(r.GetPath()), "/a/b.csv");
    // Replaces name and extension together, so the csv set just above is gone while the folder /a/
    // stays.
    r.SetFileName(WString(u"other.vx"));
    EXPECT_EQ(PathU8(r.GetPath()), "/a/other.vx");
    FilePath bare{WString(u"x.txt")};
    bare.SetFileName(WString(u"y.txt"));
    EXPECT_EQ(PathU8(bare.GetPath()), "y.txt");
}

class FileSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"Sensor1.sds", "sensor2.SDS", "notes.txt", "sub/Sensor3.sds", "sub/deep/Sensor4.sds",
                              "other/readme.txt"}) {
            fs::create_directories((root_ / f).parent_path());
            std::ofstream(root_ / f) << "x";
        }
        // A folder whose name matches *.sds, to tell searches that list folders from those that
        // list only files.
        fs::create_directories(root_ / "dir.sds");
    }

    WString Folder() const { return WString(std::u16string_view((root_.u16string() + u"/"))); }
    // The extra 1 skips the separator after the root.
    std::string Rel(const WString& path) const { return PathU8(path).substr(root_.string().size() + 1); }

    // Must be declared before root_, since members are initialised in declaration order and root_
    // takes its value from folder_.
    testsupport::TempFolder folder_{"fsearch"};
    fs::path root_ = folder_.path();
};

TEST_F(FileSearchTest, FolderOnlyListsFilesAndFolders) {
    FileSearch search;
    std::vector<WString> list;
    EXPECT_TRUE(search.FindFiles(Folder(), WString(u"*.sds"), false, list));
    std::vector<std::string> got;
    for (const WString& p : list) got.push_back(Rel(p));
    // The pattern ignores case, so sensor2.SDS matches, and the matching folder is listed too.
    // Files under sub are left out because the search is not recursive.
    EXPECT_EQ(got, (std::vector<std::string>{"dir.sds", "Sensor1.sds", "sensor2.SDS"}));
    std::vector<WString> none;
    EXPECT_FALSE(search.FindFiles(Folder(), WString(u"*.qkr"), false, none));
}

TEST_F(FileSearchTest, RecursiveListsFilesDepthFirst) {
    FileSearch search;
    std::vector<WString> list;
    // The folder without its final separator gets one.
    WString folder(std::u16string_view(root_.u16string()));
    EXPECT_TRUE(search.FindFiles(folder, WString(u"sensor?.sds"), true, list));
    std::vector<std::string> got;
    for (const WString& p : list) got.push_back(Rel(p));
    // Matches in a folder come before those in its subfolders.
    EXPECT_EQ(got, (std::vector<std::string>{"Sensor1.sds", "sensor2.SDS", "sub/Sensor3.sds", "sub/deep/Sensor4.sds"}));
}

TEST_F(FileSearchTest, LinkLoopsAreSearchedOnce) {
    // The link leads from sub/deep back to sub, so following it blindly would find Sensor3 and
    // Sensor4 again and again.
    fs::create_directory_symlink(root_ / "sub", root_ / "sub" / "deep" / "loop");
    FileSearch search;
    std::vector<WString> list;
    search.FindFiles(Folder(), WString(u"*.sds"), true, list);
    // The four sensor files, each once. The folder dir.sds also matches the pattern but is not
    // counted in a recursive search.
    EXPECT_EQ(list.size(), 4u);
}

TEST_F(FileSearchTest, ListSubfolders) {
    FileSearch search;
    std::vector<WString> names;
    EXPECT_TRUE(search.ListSubfolders(Folder(), WString(u"*"), names));
    std::vector<std::string> got;
    for (const WString& n : names) got.push_back(PathU8(n));
    // Bare names of direct children, not paths: sub/deep is absent. As with FindFiles, no match
    // returns false.
    EXPECT_EQ(got, (std::vector<std::string>{"dir.sds", "other", "sub"}));
    std::vector<WString> none;
    EXPECT_FALSE(search.ListSubfolders(Folder(), WString(u"x*"), none));
}

}  // namespace
