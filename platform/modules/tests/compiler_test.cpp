// The resource compiler and the block reader: exact bytes, script errors, damaged blocks.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "NamedTexts.h"
#include "compiler.h"
#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::modules;

namespace {

std::vector<uint8_t> Compile(const std::string& script) {
    zrc::Result r;
    std::string err;
    EXPECT_TRUE(zrc::Compile(script, "t.zrc", &r, &err)) << err;
    return r.block;
}

TEST(Compiler, BlockBytesAreExact) {
    auto b = Compile("STRINGTABLE { 7 \"A\\u00e9\" }\nRCDATA 2 \"x\"\n");
    const std::vector<uint8_t> expected = {
        'V', 'X', 'R',  'S', 'R', 'C', 0x1A, '\n',                           // magic
        1,   0,   24,   0,                                                   // version 1, header size 24
        62,  0,   0,    0,                                                   // total size
        2,   0,   0,    0,                                                   // two entries
        0,   0,   0,    0,                                                   // reserved
        6,   0,   0,    0,   7,   0,   0,    0,    56, 0, 0, 0, 4, 0, 0, 0,  // string 7 (type 6 sorts first)
        10,  0,   0,    0,   2,   0,   0,    0,    60, 0, 0, 0, 2, 0, 0, 0,  // RCDATA 2
        'A', 0,   0xE9, 0,                                                   // UTF-16LE, no closing zero
        'x', 0,                                                              // RCDATA text keeps its closing zero
    };
    EXPECT_EQ(b, expected);
}

TEST(Compiler, ScriptErrorsNameFileAndLine) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"STRINGTABLE {\n 1 \"a\"\n 1 \"b\" }", "t.zrc:3: resource 1 of this type is defined twice (first on line 2)"},
        {"STRINGTABLE { 1 \"open", "t.zrc:1: text not closed"},
        {"BITMAP 1 \"does-not-exist.bmp\"", "t.zrc:1: does-not-exist.bmp: cannot read"},
        {"FROB 1", "t.zrc:1: unknown statement FROB"},
        {"DIALOG 1, 0, 0, 70000, 1 { }", "width out of range"},
        {"STRINGTABLE { 1 \"\\q\" }", "unknown escape \\q"},
        {"STRINGTABLE { 1 \"\xff\" }", "not valid UTF-8"},
        {"STRINGTABLE { 99999999999 \"a\" }", "number out of range"},
        {"MENU 1 { POPUP \"a\" { POPUP \"b\" { POPUP \"c\" { POPUP \"d\" { POPUP \"e\" { POPUP \"f\" { POPUP \"g\" { "
         "POPUP \"h\" { } } } } } } } } }",
         "nested too deeply"},
        {"ACCELERATORS 1 { \"ab\", 1 }", "one character"},
        {"/* open comment", "comment not closed"},
    };
    for (auto& c : cases) {
        zrc::Result r;
        std::string err;
        EXPECT_FALSE(zrc::Compile(c.script, "t.zrc", &r, &err)) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
    }
    std::string longText = "STRINGTABLE { 1 \"" + std::string(4096, 'x') + "\" }";
    zrc::Result r;
    std::string err;
    EXPECT_FALSE(zrc::Compile(longText, "t.zrc", &r, &err));
    EXPECT_NE(err.find("longer than 4095"), std::string::npos) << err;
    EXPECT_TRUE(zrc::Compile("STRINGTABLE { 1 \"" + std::string(4095, 'x') + "\" }", "t.zrc", &r, &err)) << err;
}

TEST(Compiler, GeneratedSourceExportsTheBlock) {
    std::string cpp = zrc::GenerateCpp({1, 2, 0xAB}, "x.zrc");
    EXPECT_NE(cpp.find("0x01, 0x02, 0xab,"), std::string::npos);
    EXPECT_NE(cpp.find("extern \"C\""), std::string::npos);
    EXPECT_NE(cpp.find("VxResourceBlock(size_t* size)"), std::string::npos);
}

// Writes scripts into a fresh folder so INCLUDE has files to find.
class ScriptFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("zrc-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto p = dir_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    bool CompileFile(const std::string& name, zrc::Result* r, std::string* err) {
        return zrc::CompileFile(dir_ / name, r, err);
    }
    std::filesystem::path dir_;
};

TEST(TextNames, HeaderNamesTextsAndRanges) {
    zrc::Result r;
    std::string err;
    ASSERT_TRUE(
        zrc::Compile("STRINGTABLE {\n"
                     "  900 kTextSampleQuestion \"Stop?\"\n"
                     "  7, kTextSeven, \"seven\"\n"
                     "  8 \"unnamed\"\n"
                     "  RANGE 20 21 kTextPair\n"
                     "  20 \"a\" 21 \"b\"\n"
                     "}\n",
                     "Named.zrc", &r, &err))
        << err;
    EXPECT_EQ(zrc::GenerateTextsHeader(r, "named_texts", "Named.zrc"),
              "// Generated by zrc from Named.zrc; do not edit. Text ids by name.\n"
              "#pragma once\n\n#include <array>\n\nnamespace named_texts {\n\n"
              "inline constexpr unsigned kTextSeven = 7;\n"
              "inline constexpr unsigned kTextSampleQuestion = 900;\n"
              "\n// Texts reached as first + offset; every id from first to last exists.\n"
              "inline constexpr unsigned kTextPairFirst = 20;\n"
              "inline constexpr unsigned kTextPairLast = 21;\n"
              "\n// Every id named above, ranges spelled out.\n"
              "inline constexpr std::array<unsigned, 4> kAllIds = {\n    7, 20, 21, 900,\n};\n\n"
              "}  // namespace named_texts\n");
    // Names do not change the block: the same texts without names give the same bytes.
    zrc::Result plain;
    ASSERT_TRUE(zrc::Compile("STRINGTABLE { 900 \"Stop?\" 7 \"seven\" 8 \"unnamed\" 20 \"a\" 21 \"b\" }", "Named.zrc",
                             &plain, &err));
    EXPECT_EQ(r.block, plain.block);
}

TEST(TextNames, ScriptErrors) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"STRINGTABLE {\n 1 kTextA \"a\"\n 2 kTextA \"b\" }",
         "t.zrc:3: the name kTextA is given twice (first at t.zrc:2)"},
        {"STRINGTABLE { 1 kTextA \"\" }", "t.zrc:1: the named text kTextA is empty"},
        {"STRINGTABLE { 1 kAllIds \"a\" }", "kAllIds is reserved"},
        {"STRINGTABLE {\n RANGE 5 7 kTextR\n 5 \"a\" 7 \"c\" }", "t.zrc:2: range kTextR (5 to 7) has no text 6"},
        {"RANGE 5 6 kTextR\nSTRINGTABLE { 5 \"a\" 6 \"\" }", "t.zrc:1: range kTextR (5 to 6) has no text 6"},
        {"RANGE 5 6 kTextR", "range kTextR (5 to 6) has no text 5"},
        {"RANGE 0 4294967295 kTextAll STRINGTABLE { 0 \"a\" }", "has no text 1"},
        {"RANGE 7 5 kTextR", "t.zrc:1: the range ends before it starts"},
        {"RANGE 5 6", "a range name expected"},
        {"STRINGTABLE { 1 kTextRFirst \"a\" }\nRANGE 1 1 kTextR", "t.zrc:2: the name kTextRFirst is given twice"},
        {"INCLUDE \"missing.zrc\"", "t.zrc:1: "},
    };
    for (auto& c : cases) {
        zrc::Result r;
        std::string err;
        EXPECT_FALSE(zrc::Compile(c.script, "t.zrc", &r, &err)) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
    }
    EXPECT_TRUE(zrc::IsNamespaceName("veltrix_texts"));
    EXPECT_TRUE(zrc::IsNamespaceName("a::b2"));
    for (const char* bad : {"", "1a", "a::", "a:b", "a b", "a-b", "::a"})
        EXPECT_FALSE(zrc::IsNamespaceName(bad)) << bad;
}

TEST_F(ScriptFolder, IncludePullsInAFragment) {
    Write("frag/common.zrc", "STRINGTABLE { 1019 kTextOk \"OK\" }\nRANGE 1 2 kTextPair\nBITMAP 5 \"../pic.bmp\"");
    Write("pic.bmp", "BM" + std::string(30, '\0'));
    Write("main.zrc", "INCLUDE \"frag/common.zrc\"\nSTRINGTABLE { 1 \"a\" 2 kTextTwo \"b\" }");
    zrc::Result r;
    std::string err;
    ASSERT_TRUE(CompileFile("main.zrc", &r, &err)) << err;
    ASSERT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.texts[0].name, "kTextOk");
    EXPECT_EQ(r.ranges.size(), 1u);
    // Files a fragment names resolve against the fragment; both count as inputs of the build.
    bool hasFragment = false, hasPicture = false;
    for (auto& in : r.inputs) {
        hasFragment |= in.filename() == "common.zrc";
        hasPicture |= in.filename() == "pic.bmp";
    }
    EXPECT_TRUE(hasFragment && hasPicture);
    ResourceBlock block;
    ASSERT_TRUE(ResourceBlock::Parse(r.block, "main", &block, &err)) << err;
    EXPECT_EQ(block.Entries().size(), 4u);
}

TEST_F(ScriptFolder, IncludeErrorsNameTheFragment) {
    Write("a.zrc", "INCLUDE \"b.zrc\"");
    Write("b.zrc", "\nINCLUDE \"a.zrc\"");
    Write("self.zrc", "INCLUDE \"self.zrc\"");
    Write("twice.zrc", "STRINGTABLE { 1 \"a\" }\nINCLUDE \"one.zrc\"");
    Write("one.zrc", "STRINGTABLE {\n 1 \"b\" }");
    Write("bad.zrc", "INCLUDE \"broken.zrc\"");
    Write("broken.zrc", "STRINGTABLE {\n\n 1 \"open }");
    Write("nested.zrc", "STRINGTABLE { INCLUDE \"one.zrc\" }");
    struct Case {
        const char* script;
        std::string message;
    } cases[] = {
        {"a.zrc", (dir_ / "b.zrc").string() + ":2: " + (dir_ / "a.zrc").string() + " includes itself"},
        {"self.zrc", "self.zrc includes itself"},
        {"twice.zrc", (dir_ / "one.zrc").string() + ":2: resource 1 of this type is defined twice (first on " +
                          (dir_ / "twice.zrc").string() + ":1)"},
        {"bad.zrc", (dir_ / "broken.zrc").string() + ":3: text not closed"},
        {"nested.zrc", "text number expected"},
    };
    for (auto& c : cases) {
        zrc::Result r;
        std::string err;
        EXPECT_FALSE(CompileFile(c.script, &r, &err)) << c.script;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.script << " -> " << err;
    }
}

// Inputs are checked before a byte is read: only regular files, within their size limits.
TEST_F(ScriptFolder, InputsAreBoundedAndRegular) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(dir_ / "folder");
    auto sparse = [&](const char* name, off_t size) {
        Write(name, "");
        ASSERT_EQ(::truncate((dir_ / name).c_str(), size), 0);
    };
    sparse("big.bin", 64 * 1024 * 1024 + 1);
    sparse("big.zrc", 16 * 1024 * 1024 + 1);
    Write("fits.bin", std::string(1000, 'x'));
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    } cases[] = {
        {"zero", "RCDATA 1 FILE \"/dev/zero\"", "/dev/zero: is not a regular file"},
        {"fifo", "RCDATA 1 FILE \"fifo\"", "fifo: is not a regular file"},
        {"fifo bitmap", "BITMAP 1 \"fifo\"", "fifo: is not a regular file"},
        {"folder", "REGISTRY 1 FILE \"folder\"", "folder: is a folder, not a file"},
        {"big file", "RCDATA 1 FILE \"big.bin\"", "big.bin: larger than 64 MiB"},
        {"big fragment", "INCLUDE \"big.zrc\"", "big.zrc: larger than 16 MiB"},
        {"fifo fragment", "INCLUDE \"fifo\"", "fifo: is not a regular file"},
        {"empty", "", "main.zrc: the script defines no resources"},
        {"comments only", "// nothing\n/* here */", "the script defines no resources"},
        {"empty table", "STRINGTABLE { }", "the script defines no resources"},
    };
    for (auto& c : cases) {
        Write("main.zrc", c.script);
        zrc::Result r;
        std::string err;
        EXPECT_FALSE(CompileFile("main.zrc", &r, &err)) << c.name;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << " -> " << err;
    }
    // The script itself: a folder, a FIFO and an oversized file are refused the same way.
    for (auto [name, message] : {std::pair{"folder", "is a folder"},
                                 {"fifo", "is not a regular file"},
                                 {"big.zrc", "larger than 16 MiB"},
                                 {"missing.zrc", "cannot read"}}) {
        zrc::Result r;
        std::string err;
        EXPECT_FALSE(CompileFile(name, &r, &err)) << name;
        EXPECT_NE(err.find(message), std::string::npos) << name << " -> " << err;
    }
    Write("main.zrc", "RCDATA 1 FILE \"fits.bin\"");
    zrc::Result r;
    std::string err;
    EXPECT_TRUE(CompileFile("main.zrc", &r, &err)) << err;
}

// The build's own header (data/named.zrc with its fragment) agrees with the module built beside it.
TEST(TextNames, GeneratedHeaderMatchesTheModule) {
    static_assert(modtest_texts::kTextSampleQuestion == 900);
    static_assert(modtest_texts::kTextFunctionFirst == 10060 && modtest_texts::kTextFunctionLast == 10062);
    static_assert(modtest_texts::kTextOk == 1019);  // from the included fragment
    std::string err;
    Module* m = LoadModule(std::filesystem::path(MODTEST_DIR) / "modtest_named.so", &err);
    ASSERT_NE(m, nullptr) << err;
    EXPECT_EQ(modtest_texts::kAllIds.size(), 6u);
    for (unsigned id : modtest_texts::kAllIds) {
        std::u16string s;
        EXPECT_TRUE(GetString(m, id, &s) && !s.empty()) << "text " << id;
    }
    FreeModule(m);
}

class DamagedBlock : public ::testing::Test {
protected:
    std::vector<uint8_t> good_ = Compile(
        "STRINGTABLE { 1 \"ab\" }\n"
        "DIALOG 5, 0, 0, 10, 10 CAPTION \"c\" { CONTROL \"t\", 1, \"Button\", 0, 0, 0, 1, 1 }\n"
        "MENU 4 { POPUP \"p\" { MENUITEM \"i\", 3 } }\n"
        "ACCELERATORS 9 { 0x70, 1, VIRTKEY }\n"
        "VERSIONINFO 1 { VALUE \"ProductName\", \"P\" }\n");

    std::string Refusal(const std::vector<uint8_t>& b) {
        ResourceBlock block;
        std::string err;
        EXPECT_FALSE(ResourceBlock::Parse(b, "/x/bad.so", &block, &err));
        EXPECT_EQ(err.rfind("/x/bad.so: resource block: ", 0), 0u) << err;
        return err;
    }
    static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
};

TEST_F(DamagedBlock, GoodBlockParses) {
    ResourceBlock block;
    std::string err;
    ASSERT_TRUE(ResourceBlock::Parse(good_, "good", &block, &err)) << err;
    EXPECT_EQ(block.Entries().size(), 5u);
}

TEST_F(DamagedBlock, EveryTruncationIsRefused) {
    for (size_t n = 0; n < good_.size(); ++n) {
        std::vector<uint8_t> cut(good_.begin(), good_.begin() + long(n));
        Refusal(cut);
    }
}

TEST_F(DamagedBlock, DamagedFieldsAreNamed) {
    const size_t e0 = 24;  // first directory entry
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* message;
    } cases[] = {
        {"magic", [](auto& b) { b[0] = 'W'; }, "bad magic"},
        {"version", [](auto& b) { b[8] = 2; }, "unsupported version 2"},
        {"total", [&](auto& b) { Put32(b, 12, uint32_t(b.size() + 1)); }, "total size"},
        {"count", [&](auto& b) { Put32(b, 16, 0x10000000); }, "entry count"},
        {"offset", [&](auto& b) { Put32(b, e0 + 8, 0xFFFFFFF0u); }, "lies outside the block"},
        {"size", [&](auto& b) { Put32(b, e0 + 12, 0xFFFFFFFFu); }, "lies outside the block"},
        {"into directory", [&](auto& b) { Put32(b, e0 + 8, 0); }, "lies outside the block"},
        {"duplicate", [&](auto& b) { std::copy_n(b.begin() + e0, 8, b.begin() + e0 + 16); },
         "out of order or duplicate"},
    };
    for (auto& c : cases) {
        auto b = good_;
        c.damage(b);
        std::string err = Refusal(b);
        EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(DamagedBlock, StructuredPayloadsAreChecked) {
    // Decoders refuse short and overlong payloads and name the field.
    const std::vector<uint8_t> menu = {1, 0, 0x10, 0, 0, 0, 0, 0, 0, 0};  // popup whose child count is missing
    MenuTemplate m;
    std::string err;
    EXPECT_FALSE(DecodeMenu(menu, &m, &err));
    EXPECT_NE(err.find("menu item count"), std::string::npos) << err;
    std::vector<uint8_t> deep;
    for (int i = 0; i < 9; ++i) deep.insert(deep.end(), {1, 0, 0x10, 0, 0, 0, 0, 0, 0, 0});
    deep.insert(deep.end(), {0, 0});
    EXPECT_FALSE(DecodeMenu(deep, &m, &err));
    EXPECT_NE(err.find("nested deeper"), std::string::npos) << err;
    std::vector<Accelerator> a;
    EXPECT_FALSE(DecodeAccelerators(std::vector<uint8_t>{1, 0, 1, 0, 0x70, 0, 1, 0, 0, 0, 9}, &a, &err));
    EXPECT_NE(err.find("left over"), std::string::npos) << err;
    DialogTemplate d;
    EXPECT_FALSE(DecodeDialog(std::vector<uint8_t>(18, 0xFF), &d, &err));
    EXPECT_NE(err.find("dialog caption"), std::string::npos) << err;
    VersionInfo v;
    EXPECT_FALSE(DecodeVersion(std::vector<uint8_t>(3, 0), &v, &err));
    EXPECT_NE(err.find("file version"), std::string::npos) << err;
}

}  // namespace
