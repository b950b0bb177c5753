/*
 * Builds the fonts that callers ask for by type number, and answers queries about their metrics,
 * face names, the printing scale and the layout direction. Initialize picks point sizes by the
 * interface language, turns them into heights, then creates and measures a screen font for each
 * type that has one. BeginPrint with mode 1 builds a second set for five types, measured on the
 * printer context, and EntryFor sends queries to that set until the mode changes. Initialize must
 * run before BeginPrint, because the printer sizes derive from the screen heights.
 */
#include "datamodel/AppearanceManager.h"

#include <algorithm>
#include <cmath>

#include "base/LanguageResources.h"

using namespace platform::gui;
using platform::com::E_POINTER;
using platform::com::HRESULT;
using platform::com::S_OK;

namespace {

constexpr unsigned kArabic = 1, kChinese = 4, kJapanese = 17;

// Point sizes: other languages, Arabic, Chinese, Japanese. 0 marks a type without a size of its own.
struct SizeRow {
    int other, arabic, chinese, japanese;
};
// The row index is the font type. Rows 16, 19 and 22 are empty because ComputeFontHeights copies
// their heights from types 15 and 21; types 17, 18 and 20 have no font at all.
constexpr SizeRow kSizes[kAppearanceFontTypes] = {
    {10, 12, 12, 12},
    {8, 10, 10, 10},
    {12, 14, 14, 14},
    {10, 12, 12, 12},
    {10, 12, 12, 12},
    {7, 9, 9, 9},
    {20, 24, 20, 24},
    {20, 20, 20, 20},
    {10, 12, 12, 12},
    {8, 12, 12, 12},
    {10, 12, 12, 12},
    {16, 18, 18, 18},
    {12, 14, 14, 14},
    {18, 20, 20, 20},
    {8, 12, 12, 12},
    {0, 12, 12, 12},
    {},
    {},
    {},
    {},
    {},
    {12, 16, 12, 12},
    {},
};
// Type 15 in the other languages is a cell height, not a point size.
constexpr int kType15CellHeight = 15;

bool HasFont(unsigned t) { return t <= 16 || t == 19 || t == 21 || t == 22; }
bool IsSymbolType(unsigned t) { return t == 21 || t == 22; }
// Types whose printer variant replaces the screen font while printing.
bool HasPrinterFont(unsigned t) { return t == 15 || t == 16 || t == 19 || t == 21 || t == 22; }

uint32_t processDefaultLayout = 0;

// A screen height times a factor, the fraction cut off. A factor that is not a number or is out of all
// proportion must not reach the integer conversion.
int ScaledHeight(int height, double scale) {
    // A product that is not finite falls back to the unscaled height. Truncation goes towards zero
    // for both signs: 15 * 0.75 = 11.25 gives 11, and -21 * 0.75 = -15.75 gives -15.
    double h = height * scale;
    if (!std::isfinite(h)) h = height;
    return static_cast<int>(std::trunc(std::clamp(h, -32767.0, 32767.0)));
}

}  // namespace

uint32_t GetProcessDefaultLayout() { return processDefaultLayout; }
bool SetProcessDefaultLayout(uint32_t layout) {
    // Only the right-to-left bit is kept; other layout flags are dropped and the call still
    // answers true.
    processDefaultLayout = layout & LAYOUT_RTL;
    return true;
}

AppearanceManager::SystemFunctions AppearanceManager::PlatformFunctions() {
    SystemFunctions f;
    f.setProcessDefaultLayout = [](uint32_t layout) { return SetProcessDefaultLayout(layout); };
    f.setLayout = [](DeviceContext& dc, uint32_t layout) { return dc.SetLayout(layout); };
    return f;
}

// The lookup is only stored here; Initialize calls it to fill the function table.
AppearanceManager::AppearanceManager() : lookup_(&AppearanceManager::PlatformFunctions) {}
AppearanceManager::~AppearanceManager() = default;

// ---- Interface operations ----

const FontEntry* AppearanceManager::EntryFor(uint32_t fontType) const {
    // The range test protects the array index. In mode 1 the printer types answer from printer_
    // even when creating that font failed; the other types keep their screen font while printing.
    if (fontType >= kAppearanceFontTypes || !HasFont(fontType)) return nullptr;
    if (printMode_ == 1 && HasPrinterFont(fontType)) return &printer_[fontType];
    return &screen_[fontType];
}

// Only a null output pointer is an error. A type without a font also gives S_OK, so a caller must
// set its output beforehand to notice that nothing was written.
HRESULT AppearanceManager::GetFont(uint32_t fontType, Font* font) {
    if (!font) return E_POINTER;
    if (const FontEntry* e = EntryFor(fontType)) *font = e->font;
    return S_OK;
}

HRESULT AppearanceManager::GetFontHeight(uint32_t fontType, int16_t* height) {
    if (!height) return E_POINTER;
    if (const FontEntry* e = EntryFor(fontType)) *height = static_cast<int16_t>(e->height);
    return S_OK;
}

HRESULT AppearanceManager::GetFontAscent(uint32_t fontType, int16_t* ascent) {
    if (!ascent) return E_POINTER;
    if (const FontEntry* e = EntryFor(fontType)) *ascent = static_cast<int16_t>(e->ascent);
    return S_OK;
}

HRESULT AppearanceManager::GetFontDescent(uint32_t fontType, int16_t* descent) {
    if (!descent) return E_POINTER;
    if (const FontEntry* e = EntryFor(fontType)) *descent = static_cast<int16_t>(e->descent);
    return S_OK;
}

HRESULT AppearanceManager::GetFontFaceName(uint32_t fontType, char16_t* faceName) {
    if (!faceName) return E_POINTER;
    const WString* face = nullptr;
    if (fontType <= 15 || fontType == 19)
        face = &textFace_;
    else if (fontType == 21)
        face = &symbolFace_;
    if (!face) return S_OK;  // rotated and missing types leave the buffer as it was
    // A longer name is cut: 300 characters become the first 254, with the NUL at index 254, the
    // last place in the buffer.
    const int n = std::min(face->GetLength(), kAppearanceFaceNameRoom - 1);
    std::copy_n(face->c_str(), n, faceName);
    faceName[n] = 0;
    return S_OK;
}

HRESULT AppearanceManager::GetScale(double* scale) {
    if (!scale) return E_POINTER;
    *scale = scale_;
    return S_OK;
}

HRESULT AppearanceManager::GetRightToLeft(int16_t* rightToLeft) {
    if (!rightToLeft) return E_POINTER;
    *rightToLeft = rightToLeft_ ? 1 : 0;
    return S_OK;
}

// ---- Host operations ----

void AppearanceManager::Initialize() {
    // Print mode ends first, which also restores scale 1. The language must be known before the
    // heights are computed, and CreateFonts reads both the heights and the face names, so it comes
    // last.
    EndPrint(0);
    system_ = lookup_ ? lookup_() : SystemFunctions{};
    primaryLanguage_ = GetPrimaryLanguageId();
    subLanguage_ = GetSubLanguageId();
    rightToLeft_ = primaryLanguage_ == kArabic;
    ComputeFontHeights();
    LoadFontNames();
    CreateFonts();
}

void AppearanceManager::ApplyProcessLayout() {
    // Does nothing when the table holds no such function.
    if (system_.setProcessDefaultLayout) system_.setProcessDefaultLayout(rightToLeft_ ? LAYOUT_RTL : 0);
}

uint32_t AppearanceManager::SetLayout(DeviceContext& dc, uint32_t layout) {
    return system_.setLayout ? system_.setLayout(dc, layout) : 0;
}

void AppearanceManager::BeginPrint(int mode, DeviceContext* printerDc, const double* scale) {
    // The context is stored before the fonts are made because CreatePrinterFont measures on it. A
    // null scale keeps the current one.
    printerDc_ = printerDc;
    printMode_ = mode;
    if (scale) scale_ = *scale;
    if (mode == 1) CreatePrinterFonts();
}

void AppearanceManager::EndPrint(int mode) {
    printMode_ = mode;
    // Another mode leaves the scale alone. The printer fonts stay in their entries, but EntryFor
    // reads them only in mode 1.
    if (mode == 0) scale_ = 1.0;
}

// Releases the function table, both font sets and the printer pointer. Heights, face names and
// print state stay; Initialize sets the fonts up again.
void AppearanceManager::Shutdown() {
    system_ = SystemFunctions{};
    for (FontEntry& e : screen_) e = FontEntry{};
    for (FontEntry& e : printer_) e = FontEntry{};
    printerDc_ = nullptr;
}

int AppearanceManager::PointsToHeight(int points) const {
    DeviceContext screen = DeviceContext::CreateDisplay();
    const int dpi = screen ? screen.GetDeviceCaps(LOGPIXELSY) : 96;
    // A negative height asks for the character size without internal leading, while a positive one
    // means the cell height. Integer division cuts the fraction: 10 points at 96 dpi is 960 / 72 =
    // 13, so the result is -13.
    return -(points * dpi / 72);
}

void AppearanceManager::ComputeFontHeights() {
    for (unsigned t = 0; t < kAppearanceFontTypes; ++t) {
        const SizeRow& row = kSizes[t];
        int points = row.other;
        switch (primaryLanguage_) {
            case kArabic: points = row.arabic; break;
            case kChinese: points = row.chinese; break;
            case kJapanese: points = row.japanese; break;
            default: break;
        }
        heights_[t] = points > 0 ? PointsToHeight(points) : 0;
    }
    // Type 15 must be settled before types 16 and 19 copy it. Its size is 0 only in the column for
    // other languages.
    if (heights_[15] == 0) heights_[15] = kType15CellHeight;
    heights_[16] = heights_[15];
    heights_[19] = heights_[15];
    heights_[22] = heights_[21];
}

void AppearanceManager::LoadFontNames() {
    GetLanguageFontName(textFace_);
    symbolFace_ = kVeltrixSymbolFace;
}

// The height is a parameter so that screen and printer fonts share one description. On false, the
// output is untouched.
bool AppearanceManager::DescribeFont(unsigned fontType, int height, LogFont* out) const {
    if (fontType >= kAppearanceFontTypes || !HasFont(fontType) || !out) return false;
    LogFont lf;
    lf.height = height;
    lf.outPrecision = kOutTtPrecis;
    lf.quality = kProofQuality;
    if (IsSymbolType(fontType)) {
        lf.weight = FW_DONTCARE;
        lf.charSet = kSymbolCharset;
        lf.faceName = symbolFace_.View();
    } else {
        lf.weight = FW_NORMAL;
        lf.charSet = static_cast<uint8_t>(GetLanguageCharset());
        lf.faceName = textFace_.View();
    }
    // Angles are in tenths of a degree, so 900 turns the text a quarter turn anticlockwise.
    if (fontType == 16 || fontType == 22) lf.escapement = lf.orientation = 900;
    if (fontType == 19) lf.italic = 1;
    *out = lf;
    return true;
}

void AppearanceManager::CreateFont(unsigned fontType, FontEntry& entry) {
    // Clearing first means that a failed creation leaves an empty entry, not the previous font.
    // Without a display context the font is kept but its metrics stay at their defaults.
    entry = FontEntry{};
    LogFont lf;
    if (!DescribeFont(fontType, heights_[fontType], &lf)) return;
    Font font = Font::Create(lf);
    if (font.IsNull()) return;
    entry.font = font;
    DeviceContext screen = DeviceContext::CreateDisplay();
    if (!screen) return;
    screen.SelectFont(font);
    TextMetrics tm;
    if (screen.GetTextMetrics(&tm)) {
        entry.height = tm.height;
        entry.ascent = tm.ascent;
        entry.descent = tm.descent;
    }
}

void AppearanceManager::CreateFonts() {
    for (unsigned t = 0; t < kAppearanceFontTypes; ++t) CreateFont(t, screen_[t]);
}

void AppearanceManager::CreatePrinterFont(unsigned fontType, int height) {
    FontEntry& entry = printer_[fontType];
    entry = FontEntry{};
    LogFont lf;
    if (!DescribeFont(fontType, height, &lf)) return;
    entry.font = Font::Create(lf);
    if (entry.font.IsNull() || !printerDc_ || !*printerDc_) return;
    printerDc_->SelectFont(entry.font);
    printerDc_->SetTextAlign(TA_BASELINE | TA_UPDATECP);
    TextMetrics tm;
    // Negative metrics are refused, and the height below is then the sum of the default ascent and
    // descent.
    if (printerDc_->GetTextMetrics(&tm) && tm.ascent >= 0 && tm.descent >= 0) {
        entry.ascent = tm.ascent;
        entry.descent = tm.descent;
    }
    entry.height = entry.ascent + entry.descent;
}

void AppearanceManager::CreatePrinterFonts() {
    for (unsigned t : {15u, 16u, 19u}) printer_[t] = FontEntry{};
    // The page is laid out in points: the printed text takes the screen's size in points whatever the
    // printing scale (the window's shape on screen), so that a wide, low window does not print its numbers
    // too small to read. The fraction is cut off; text fonts at most 14, symbol fonts at least -16.
    DeviceContext screen = DeviceContext::CreateDisplay();
    const int dpi = screen ? screen.GetDeviceCaps(LOGPIXELSY) : 96;
    const double points = dpi > 0 ? 72.0 / dpi : 0.75;
    // At 96 dpi the factor is 0.75: a cell height of 15 gives 11, and 12 points, stored as -16,
    // give -12. The limit of 14 can only affect positive heights.
    const int text = std::min(ScaledHeight(heights_[15], points), 14);
    CreatePrinterFont(15, text);
    CreatePrinterFont(19, text);
    CreatePrinterFont(16, text);
    // Symbol heights are negative, so the maximum limits their size. Arabic's 16 points at 96 dpi
    // are -21, scaled to -15, which is within the limit.
    const int symbol = std::max(ScaledHeight(heights_[21], points), -16);
    CreatePrinterFont(21, symbol);
    CreatePrinterFont(22, symbol);
}

// The height requested from the font system, negative for point sizes, not the measured one.
int AppearanceManager::FontHeightSetting(unsigned fontType) const {
    return fontType < kAppearanceFontTypes ? heights_[fontType] : 0;
}

const FontEntry* AppearanceManager::ScreenFont(unsigned fontType) const {
    return fontType < kAppearanceFontTypes && HasFont(fontType) ? &screen_[fontType] : nullptr;
}

// Answers whatever the print mode is, unlike EntryFor.
const FontEntry* AppearanceManager::PrinterFont(unsigned fontType) const {
    return fontType < kAppearanceFontTypes && HasPrinterFont(fontType) ? &printer_[fontType] : nullptr;
}

AppearanceManager& GetAppearanceManager() {
    // Never deleted, so the reference stays valid while other static objects are destroyed at
    // exit.
    static AppearanceManager* instance = new AppearanceManager();
    return *instance;
}
