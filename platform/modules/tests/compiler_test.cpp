// The resource compiler and the block reader: exact bytes, script errors, damaged blocks.
#include <gtest/gtest.h>

#include "compiler.h"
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
        'V', 'X', 'R', 'S', 'R', 'C', 0x1A, '\n',  // magic
        1, 0, 24, 0,                               // version 1, header size 24
        62, 0, 0, 0,                               // total size
        2, 0, 0, 0,                                // two entries
        0, 0, 0, 0,                                // reserved
        6, 0, 0, 0, 7, 0, 0, 0, 56, 0, 0, 0, 4, 0, 0, 0,   // string 7 (type 6 sorts first)
        10, 0, 0, 0, 2, 0, 0, 0, 60, 0, 0, 0, 2, 0, 0, 0,  // RCDATA 2
        'A', 0, 0xE9, 0,                           // UTF-16LE, no closing zero
        'x', 0,                                    // RCDATA text keeps its closing zero
    };
    EXPECT_EQ(b, expected);
}

TEST(Compiler, ScriptErrorsNameFileAndLine) {
    struct Case { const char* script; const char* message; } cases[] = {
        {"STRINGTABLE {\n 1 \"a\"\n 1 \"b\" }", "t.zrc:3: resource 1 of this type is defined twice (first on line 2)"},
        {"STRINGTABLE { 1 \"open", "t.zrc:1: text not closed"},
        {"BITMAP 1 \"does-not-exist.bmp\"", "t.zrc:1: cannot read"},
        {"FROB 1", "t.zrc:1: unknown statement FROB"},
        {"DIALOG 1, 0, 0, 70000, 1 { }", "width out of range"},
        {"STRINGTABLE { 1 \"\\q\" }", "unknown escape \\q"},
        {"STRINGTABLE { 1 \"\xff\" }", "not valid UTF-8"},
        {"STRINGTABLE { 99999999999 \"a\" }", "number out of range"},
        {"MENU 1 { POPUP \"a\" { POPUP \"b\" { POPUP \"c\" { POPUP \"d\" { POPUP \"e\" { POPUP \"f\" { POPUP \"g\" { POPUP \"h\" { } } } } } } } } }",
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
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> damage; const char* message; } cases[] = {
        {"magic", [](auto& b) { b[0] = 'W'; }, "bad magic"},
        {"version", [](auto& b) { b[8] = 2; }, "unsupported version 2"},
        {"total", [&](auto& b) { Put32(b, 12, uint32_t(b.size() + 1)); }, "total size"},
        {"count", [&](auto& b) { Put32(b, 16, 0x10000000); }, "entry count"},
        {"offset", [&](auto& b) { Put32(b, e0 + 8, 0xFFFFFFF0u); }, "lies outside the block"},
        {"size", [&](auto& b) { Put32(b, e0 + 12, 0xFFFFFFFFu); }, "lies outside the block"},
        {"into directory", [&](auto& b) { Put32(b, e0 + 8, 0); }, "lies outside the block"},
        {"duplicate", [&](auto& b) { std::copy_n(b.begin() + e0, 8, b.begin() + e0 + 16); }, "out of order or duplicate"},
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
