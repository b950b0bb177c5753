// The appearance services: font descriptions by type and language, the plug-in slots in order, print
// mode and the layout direction.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "datamodel/AppearanceManager.h"
#include "dmui_test_support.h"
#include "platform/gui/dc.h"

using namespace platform::gui;
using platform::com::E_NOINTERFACE;
using platform::com::HRESULT;
using platform::com::IID_IUnknown;
using platform::com::S_OK;

namespace {

// Runs an AppearanceManager against a private settings store and checks what it reports for fonts,
// plug-in slots, printing and layout direction. A test first calls Init, which writes one
// language's settings and then lets the manager read them; the calls that follow are answered from
// that state. Between BeginPrint and EndPrint some font types and the scale come from the printer
// side instead. The default layout belongs to the whole process rather than to the manager, so it
// is put back after each test.
class AppearanceTest : public ::testing::Test {
protected:
    // The settings have to be written before Initialize. A test may call this again on the same
    // manager to change the language. A failed assertion inside SetLanguage leaves only that
    // function, so Initialize still runs.
    void Init(const char16_t* code, uint32_t primary, uint32_t charset, const char16_t* face) {
        dmui_test::SettingsFolder::SetLanguage(code, primary, charset, face);
        am.Initialize();
    }
    // The layout is process-wide: without this reset, a test that applied LAYOUT_RTL would hand it
    // on to the next test in the same process.
    void TearDown() override { SetProcessDefaultLayout(0); }

    // Declared before the manager, so the store is in place when the manager is constructed and is
    // still there when it is destroyed.
    dmui_test::SettingsFolder settings;
    AppearanceManager am;
};

// The LOGFONT height of every type on a 96-dpi screen: −(points × 96 / 72), type 15 a cell height.
TEST_F(AppearanceTest, FontHeightsPerLanguage) {
    struct Case {
        unsigned primary;
        int heights[kAppearanceFontTypes];  // 0: no font
    };
    // The position in a row is the font type. A negative LOGFONT height is a character height: 12
    // points give −(12 × 96 / 72) = −16. A positive one is a cell height, which English has for
    // types 15, 16 and 19, while the other three languages have −16 there.
    const Case cases[] = {
        // English
        {9, {-13, -10, -16, -13, -13, -9, -26, -26, -13, -10, -13, -21, -16, -24, -10, 15, 15, 0, 0, 15, 0, -16, -16}},
        // Arabic
        {1,
         {-16, -13, -18, -16, -16, -12, -32, -26, -16, -16, -16, -24, -18, -26, -16, -16, -16, 0, 0, -16, 0, -21, -21}},
        // Chinese
        {4,
         {-16, -13, -18, -16, -16, -12, -26, -26, -16, -16, -16, -24, -18, -26, -16, -16, -16, 0, 0, -16, 0, -16, -16}},
        // Japanese
        {17,
         {-16, -13, -18, -16, -16, -12, -32, -26, -16, -16, -16, -24, -18, -26, -16, -16, -16, 0, 0, -16, 0, -16, -16}},
    };
    for (const Case& c : cases) {
        // The code and the face stay the same in every pass, so the differences between the rows
        // come from the primary language number alone.
        Init(u"xyz", c.primary, 0, u"Arial");
        for (unsigned t = 0; t < kAppearanceFontTypes; ++t) {
            const FontEntry* e = am.ScreenFont(t);
            // A type without a font must give a null entry, not an entry that holds a null font.
            if (c.heights[t] == 0) {
                EXPECT_EQ(e, nullptr) << "language " << c.primary << " type " << t;
                continue;
            }
            // These two stop the test on failure, because the lines below read through the entry
            // and its font.
            ASSERT_NE(e, nullptr) << t;
            ASSERT_FALSE(e->font.IsNull()) << t;
            EXPECT_EQ(e->font.GetLogFont().height, c.heights[t]) << "language " << c.primary << " type " << t;
            EXPECT_GT(e->height, 0) << t;
            EXPECT_EQ(e->height, e->ascent + e->descent) << t;
        }
    }
}

TEST_F(AppearanceTest, FontDescriptions) {
    Init(u"ell", 8, 161, u"Times New Roman");
    struct Case {
        unsigned type;
        int weight;
        uint8_t charset;
        int escapement;
        uint8_t italic;
        const char16_t* face;
    };
    // The text types take the character set and face given to Init. Types 21 and 22 must ignore
    // both and keep character set 2 with the symbol face. Escapement counts tenths of a degree, so
    // 900 is text turned by 90 degrees, and the orientation has to match it.
    const Case cases[] = {
        {0, 400, 161, 0, 0, u"Times New Roman"},  {2, 400, 161, 0, 0, u"Times New Roman"},
        {15, 400, 161, 0, 0, u"Times New Roman"}, {16, 400, 161, 900, 0, u"Times New Roman"},
        {19, 400, 161, 0, 1, u"Times New Roman"}, {21, 0, 2, 0, 0, u"VeltrixSymbol"},
        {22, 0, 2, 900, 0, u"VeltrixSymbol"},
    };
    for (const Case& c : cases) {
        // The entry is used without a null check, so a type added to the cases must be one that
        // has a font.
        LogFont lf = am.ScreenFont(c.type)->font.GetLogFont();
        EXPECT_EQ(lf.weight, c.weight) << c.type;
        EXPECT_EQ(lf.charSet, c.charset) << c.type;
        EXPECT_EQ(lf.escapement, c.escapement) << c.type;
        EXPECT_EQ(lf.orientation, c.escapement) << c.type;
        EXPECT_EQ(lf.italic, c.italic) << c.type;
        EXPECT_EQ(lf.faceName, c.face) << c.type;
        EXPECT_EQ(lf.outPrecision, kOutTtPrecis);
        EXPECT_EQ(lf.quality, kProofQuality);
        EXPECT_EQ(lf.width, 0);
        EXPECT_EQ(lf.underline, 0);
    }
    // A bigger type is a taller font.
    EXPECT_GT(am.ScreenFont(6)->height, am.ScreenFont(0)->height);
}

// A plug-in built on its own calls the object through its table of slots; the table must hold the
// operations in the contract's order.
TEST_F(AppearanceTest, SlotsInContractOrder) {
    Init(u"ara", 1, 178, u"Arial");
    // The conversion to the interface comes first, so that the address is that of the interface
    // part of the object, whose first word points to the table of slots.
    IZarvoAppearanceServices* services = &am;
    void** table = *reinterpret_cast<void***>(services);
    using QueryFn = HRESULT (*)(void*, const platform::com::GUID&, void**);
    using CountFn = uint32_t (*)(void*);
    using FontFn = HRESULT (*)(void*, uint32_t, Font*);
    using MetricFn = HRESULT (*)(void*, uint32_t, int16_t*);
    using FaceFn = HRESULT (*)(void*, uint32_t, char16_t*);
    using ScaleFn = HRESULT (*)(void*, double*);
    using FlagFn = HRESULT (*)(void*, int16_t*);

    void* self = nullptr;
    // A successful query takes a reference. The count therefore goes from 0 to 1 here, AddRef in
    // slot 1 answers 2 and Release in slot 2 answers 1. The reference left over does no harm, as
    // counting never deletes the object.
    EXPECT_EQ(reinterpret_cast<QueryFn>(table[0])(services, IID_IUnknown, &self), S_OK);
    EXPECT_EQ(self, static_cast<platform::com::IUnknown*>(services));
    EXPECT_EQ(reinterpret_cast<CountFn>(table[1])(services), 2u);
    EXPECT_EQ(reinterpret_cast<CountFn>(table[2])(services), 1u);
    Font font;
    EXPECT_EQ(reinterpret_cast<FontFn>(table[3])(services, 2, &font), S_OK);
    EXPECT_EQ(font, am.ScreenFont(2)->font);
    // The same variable serves slots 4, 5, 6 and 9, so each call has to overwrite the value left
    // by the one before.
    int16_t v = 0;
    EXPECT_EQ(reinterpret_cast<MetricFn>(table[4])(services, 2, &v), S_OK);
    EXPECT_EQ(v, am.ScreenFont(2)->height);
    EXPECT_EQ(reinterpret_cast<MetricFn>(table[5])(services, 2, &v), S_OK);
    EXPECT_EQ(v, am.ScreenFont(2)->ascent);
    EXPECT_EQ(reinterpret_cast<MetricFn>(table[6])(services, 2, &v), S_OK);
    EXPECT_EQ(v, am.ScreenFont(2)->descent);
    char16_t face[kAppearanceFaceNameRoom] = {};
    // Type 21 has a face other than the Arial given to Init, so the answer shows that the type
    // number reached the function.
    EXPECT_EQ(reinterpret_cast<FaceFn>(table[7])(services, 21, face), S_OK);
    EXPECT_EQ(std::u16string(face), u"VeltrixSymbol");
    double scale = 0;
    EXPECT_EQ(reinterpret_cast<ScaleFn>(table[8])(services, &scale), S_OK);
    // No print has begun, so the scale is 1.
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(reinterpret_cast<FlagFn>(table[9])(services, &v), S_OK);
    // The flag is 1 because Init chose the right-to-left language; before the call the variable
    // still held the descent.
    EXPECT_EQ(v, 1);
}

TEST_F(AppearanceTest, QueryInterfaceAnswersOnlyIUnknownAndCountingNeverDeletes) {
    Init(u"enu", 9, 0, u"Arial");
    // Starts as a non-null pointer, so the null found afterwards proves that the refused query
    // cleared it.
    void* out = &am;
    const platform::com::GUID other = {0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(am.QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(am.RefCount(), 0u);
    EXPECT_EQ(am.Release(), 0u);  // never below zero, never deleted
    // An answer of 1 shows that the Release at zero did not wrap the count round.
    EXPECT_EQ(am.AddRef(), 1u);
}

TEST_F(AppearanceTest, TypesWithoutFontLeaveOutputs) {
    Init(u"enu", 9, 0, u"Arial");
    const Font marker = Font::Stock(SYSTEM_FONT);
    // 17, 18 and 20 are gaps inside the table, 23 is the first number past its end, and 0xFFFFFFFF
    // would be −1 if it were taken as a signed index.
    for (uint32_t t : {17u, 18u, 20u, 23u, 30u, 0xFFFFFFFFu}) {
        Font f = marker;
        // A type without a font still counts as success, so a caller can't tell from the result
        // that nothing was written.
        EXPECT_EQ(am.GetFont(t, &f), S_OK);
        EXPECT_EQ(f, marker) << t;
        int16_t h = 77, a = 77, d = 77;
        am.GetFontHeight(t, &h);
        am.GetFontAscent(t, &a);
        am.GetFontDescent(t, &d);
        EXPECT_EQ(h + a + d, 3 * 77) << t;
    }
    // Face names: the text face for 0..15 and 19, the symbol face for 21, nothing for the rest.
    for (uint32_t t = 0; t < 32; ++t) {
        char16_t face[kAppearanceFaceNameRoom] = u"unchanged";
        am.GetFontFaceName(t, face);
        // Types 16 and 22 do have fonts, yet no face name is written for them.
        const std::u16string expected = (t <= 15 || t == 19) ? u"Arial" : t == 21 ? u"VeltrixSymbol" : u"unchanged";
        EXPECT_EQ(std::u16string(face), expected) << t;
    }
    // Null outputs are refused, not written through.
    EXPECT_NE(am.GetFont(0, nullptr), S_OK);
    EXPECT_NE(am.GetScale(nullptr), S_OK);
}

TEST_F(AppearanceTest, ArabicLaysOutRightToLeft) {
    Init(u"ara", 1, 178, u"Arial");
    int16_t rtl = 0;
    am.GetRightToLeft(&rtl);
    EXPECT_EQ(rtl, 1);
    EXPECT_EQ(am.ScreenFont(0)->font.GetLogFont().charSet, 178);
    am.ApplyProcessLayout();
    EXPECT_EQ(GetProcessDefaultLayout(), LAYOUT_RTL);

    DeviceContext dc = DeviceContext::CreateDisplay();
    // This sets the layout of one device context and is separate from the process default applied
    // above.
    am.SetLayout(dc, LAYOUT_RTL);
    EXPECT_EQ(dc.GetLayout(), LAYOUT_RTL);

    // English lays out left to right again.
    Init(u"enu", 9, 0, u"Arial");
    am.GetRightToLeft(&rtl);
    EXPECT_EQ(rtl, 0);
    am.ApplyProcessLayout();
    EXPECT_EQ(GetProcessDefaultLayout(), 0u);
}

TEST_F(AppearanceTest, SystemWithoutLayoutFunctions) {
    // The lookup returns an empty set of functions. The language is still the right-to-left one,
    // so the zeros below come from the missing functions and not from the language.
    am.SetSystemLookup([] { return AppearanceManager::SystemFunctions{}; });
    Init(u"ara", 1, 178, u"Arial");
    am.ApplyProcessLayout();
    EXPECT_EQ(GetProcessDefaultLayout(), 0u);
    DeviceContext dc = DeviceContext::CreateDisplay();
    EXPECT_EQ(am.SetLayout(dc, LAYOUT_RTL), 0u);
    EXPECT_EQ(dc.GetLayout(), 0u);
}

TEST_F(AppearanceTest, PrintModeGivesPrinterFontsAndScale) {
    Init(u"enu", 9, 0, u"Arial");
    Bitmap page = Bitmap::Create(200, 200, 32);
    // A context on a bitmap takes the printer's place, so the test needs no device.
    DeviceContext printer = DeviceContext::ForBitmap(page);
    const double two = 2.0;
    am.BeginPrint(1, &printer, &two);

    double scale = 0;
    am.GetScale(&scale);
    EXPECT_EQ(scale, 2.0);
    Font f;
    am.GetFont(15, &f);
    EXPECT_EQ(f, am.PrinterFont(15)->font);
    EXPECT_NE(f, am.ScreenFont(15)->font);
    // The page is in points: text 15 pixels of the 96-dpi screen is 11 points, the symbols' -16 is -12,
    // whatever the scale.
    EXPECT_EQ(am.PrinterFont(15)->font.GetLogFont().height, 11);
    EXPECT_EQ(am.PrinterFont(16)->font.GetLogFont().escapement, 900);
    EXPECT_EQ(am.PrinterFont(19)->font.GetLogFont().italic, 1);
    EXPECT_EQ(am.PrinterFont(21)->font.GetLogFont().height, -12);
    EXPECT_EQ(am.PrinterFont(22)->font.GetLogFont().escapement, 900);
    // BeginPrint is called again without an EndPrint, and the heights must not move with the
    // scale.
    for (const double other : {0.3, 1.0, 5.0}) {
        am.BeginPrint(1, &printer, &other);
        EXPECT_EQ(am.PrinterFont(15)->font.GetLogFont().height, 11) << other;
        EXPECT_EQ(am.PrinterFont(21)->font.GetLogFont().height, -12) << other;
    }
    am.BeginPrint(1, &printer, &two);
    // Fetched after the last BeginPrint, so the entry belongs to the fonts now in use.
    const FontEntry* p = am.PrinterFont(15);
    EXPECT_GT(p->height, 0);
    EXPECT_EQ(p->height, p->ascent + p->descent);
    int16_t h = 0;
    am.GetFontHeight(15, &h);
    EXPECT_EQ(h, p->height);
    // Other types keep their screen fonts; the printer keeps the last font and the base-line alignment.
    am.GetFont(0, &f);
    EXPECT_EQ(f, am.ScreenFont(0)->font);
    EXPECT_EQ(printer.GetTextAlign(), TA_BASELINE | TA_UPDATECP);
    EXPECT_EQ(printer.CurrentFont(), am.PrinterFont(22)->font);

    // One EndPrint ends printing after five calls of BeginPrint, so the calls do not nest.
    am.EndPrint(0);
    am.GetScale(&scale);
    EXPECT_EQ(scale, 1.0);
    am.GetFont(15, &f);
    EXPECT_EQ(f, am.ScreenFont(15)->font);
}

TEST_F(AppearanceTest, ScaleOutOfProportionStaysInRange) {
    Init(u"ara", 1, 178, u"Arial");
    Bitmap page = Bitmap::Create(20, 20, 32);
    DeviceContext printer = DeviceContext::ForBitmap(page);
    // The two huge values don't fit an integer once multiplied, and a NaN fails every ordered
    // comparison, so a plain range check could let it through.
    for (double s : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        am.BeginPrint(1, &printer, &s);
        const int h = am.PrinterFont(15)->font.GetLogFont().height;
        // The test asks for bounds rather than an exact height, as no meaningful size follows from
        // such scales.
        EXPECT_LE(h, 14);
        EXPECT_GE(h, -32767);
        EXPECT_GE(am.PrinterFont(21)->font.GetLogFont().height, -16);
    }
    am.EndPrint(0);
}

TEST_F(AppearanceTest, ShutdownDropsFonts) {
    Init(u"enu", 9, 0, u"Arial");
    am.Shutdown();
    // Starts as a real font, so the null font afterwards must have been written by GetFont. This
    // differs from a type without a font, where the output is left alone.
    Font f = Font::Stock(SYSTEM_FONT);
    am.GetFont(0, &f);
    EXPECT_TRUE(f.IsNull());
}

}  // namespace
