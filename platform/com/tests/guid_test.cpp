// GUID text both ways.
#include <gtest/gtest.h>

#include "platform/com.h"

using namespace platform::com;

namespace {

// The fourth text group, 835B, is the first two bytes of the last array, and the remaining six
// form the final group.
constexpr GUID kXyGraph = {0x31B7B559, 0xFD30, 0x11D0, {0x83, 0x5B, 0x00, 0x60, 0x97, 0xDF, 0x6F, 0x3A}};

TEST(Guid, ParseAndFormat) {
    GUID g{};
    ASSERT_TRUE(ParseGuid(u"{31B7B559-FD30-11D0-835B-006097DF6F3A}", &g));
    EXPECT_EQ(g, kXyGraph);
    ASSERT_TRUE(ParseGuid(u"{31b7b559-fd30-11d0-835b-006097df6f3a}", &g));
    EXPECT_EQ(g, kXyGraph);
    EXPECT_EQ(FormatGuid(kXyGraph), u"{31B7B559-FD30-11D0-835B-006097DF6F3A}");
    // Data1 is 0 here, so this also checks that zero fields keep their full width.
    EXPECT_EQ(FormatGuid(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(FormatGuid(IID_IClassFactory), u"{00000001-0000-0000-C000-000000000046}");

    // The misplaced dash and the G keep the length at 38, so they get past the length test. The G
    // is the very last digit, so every earlier field has already parsed when it fails.
    const char16_t* bad[] = {
        u"",
        u"31B7B559-FD30-11D0-835B-006097DF6F3A",     // no braces
        u"{31B7B559-FD30-11D0-835B-006097DF6F3A",    // 37 characters
        u"{31B7B559-FD30-11D0-835B-006097DF6F3A}x",  // 39
        u"{31B7B559-FD30-11D0-835B006097DF6F3A-}",   // dash out of place
        u"{31B7B559-FD30-11D0-835B-006097DF6F3G}",   // not hex
        u"{31B7B559+FD30-11D0-835B-006097DF6F3A}",
        u"{ 1B7B559-FD30-11D0-835B-006097DF6F3A}",
        u"(31B7B559-FD30-11D0-835B-006097DF6F3A)",
    };
    for (const char16_t* t : bad) {
        // Starts from a known value, so a partly written result would show.
        GUID keep = kXyGraph;
        EXPECT_FALSE(ParseGuid(t, &keep)) << std::u16string_view(t).size();
        EXPECT_EQ(keep, kXyGraph);  // untouched
    }
}

TEST(Guid, CallerShapes) {
    CLSID c;
    EXPECT_EQ(CLSIDFromString(u"{1D3D2003-AD5E-11D1-918B-006008C60881}", &c), S_OK);
    EXPECT_EQ(c.Data1, 0x1D3D2003u);
    EXPECT_EQ(c.Data4[7], 0x81);
    // One digit short, 37 characters. `c` still holds the identifier parsed above, so the next
    // check proves that it was reset.
    EXPECT_EQ(CLSIDFromString(u"{1D3D2003-AD5E-11D1-918B-006008C6088}", &c), CO_E_CLASSSTRING);
    EXPECT_EQ(c, GUID_NULL);
    EXPECT_EQ(CLSIDFromString(nullptr, &c), CO_E_CLASSSTRING);

    char16_t buf[39];
    // 38 would hold the text but not its closing 0.
    EXPECT_EQ(StringFromGUID2(kXyGraph, buf, 38), 0);
    EXPECT_EQ(StringFromGUID2(kXyGraph, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{31B7B559-FD30-11D0-835B-006097DF6F3A}");
    EXPECT_TRUE(FAILED(E_NOINTERFACE));
    // S_FALSE is 1, and only negative codes count as failures.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    // HRESULT is signed, so the cast is needed to compare with the unsigned literal.
    EXPECT_EQ(uint32_t(REGDB_E_CLASSNOTREG), 0x80040154u);
}

}  // namespace
