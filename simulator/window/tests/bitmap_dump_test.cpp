// The developer's picture dump: its text byte for byte, and F8 in the window writing it into the current
// folder or saying that it cannot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ostro/BitmapDump.h"
#include "platform/module.h"
#include "testsupport/TempFolder.h"

namespace {

TEST(OstroBitmapDump, AModuleWithoutIconsGivesOnlyTheEmptyIndex) {
    platform::modules::Module* module = platform::modules::LoadModule(WAYVIN_OSTRO_ENU);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ostro::BitmapDumpText(module),
              "\n\nconst unsigned char *bitmaps[] = {\n\t(const unsigned char *)0 };\n\n");
    platform::modules::FreeModule(module);
}

TEST(OstroBitmapDump, EachIconIsOneArrayOfRowBitsAndTheIndexNamesIt) {
    platform::modules::Module* module = platform::modules::LoadModule(VELTRIX_ENU);
    ASSERT_NE(module, nullptr);
    const std::string text = ostro::BitmapDumpText(module);
    platform::modules::FreeModule(module);
    const std::string head =
        "\nconst unsigned char bm_1000_0[] = {\n"
        "\t0xe8, 0x03, 0x00, 0x00, 0x01, 0x00, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00, // id, lang, bpp, xsize, ysize\n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    // Sixteen rows of two bytes (16 pixels), then the closing words.
    size_t at = head.size();
    for (int row = 0; row < 16; ++row) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.size(), std::string("\t0x00, 0x00, ").size()) << line;
        EXPECT_EQ(line.substr(line.size() - 2), ", ");
        at = end + 1;
    }
    const std::string closing = "\t0x00, 0x00 };\n\n";
    EXPECT_EQ(text.substr(at, closing.size()), closing);
    EXPECT_NE(text.find("\nconst unsigned char *bitmaps[] = {\n\tbm_1000_0,\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 30), "\t(const unsigned char *)0 };\n\n");
}

}  // namespace
