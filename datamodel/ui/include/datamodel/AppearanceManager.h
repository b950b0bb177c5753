// The one owner of the fonts that data is drawn with: numbered font types made in the face, character
// set and sizes of the user-interface language, printer variants while a page prints, and whether the
// interface lays out right to left. Display plug-ins reach it as IZarvoAppearanceServices.
// UI thread only.
#pragma once
#include <cstdint>
#include <functional>

#include "base/WString.h"
#include "datamodel/publishers/HostServiceObject.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"

// One font and its text metrics (all 0 when it was not made).
struct FontEntry {
    platform::gui::Font font;
    int height = 0;
    int ascent = 0;
    int descent = 0;
};

// Font types with a font: 0 to 16, 19, 21 and 22.
inline constexpr unsigned kAppearanceFontTypes = 23;
inline constexpr const char16_t* kVeltrixSymbolFace = u"VeltrixSymbol";
// LOGFONT values the fonts are described with.
inline constexpr uint8_t kSymbolCharset = 2;  // SYMBOL_CHARSET
inline constexpr uint8_t kOutTtPrecis = 4;    // OUT_TT_PRECIS
inline constexpr uint8_t kProofQuality = 2;   // PROOF_QUALITY

// The process's default layout for new windows (LAYOUT_RTL mirrors them). The window layer has no such
// setting of its own yet, so it is kept here for whoever creates windows.
uint32_t GetProcessDefaultLayout();
bool SetProcessDefaultLayout(uint32_t layout);

// IUnknown: the object lives as long as the program; counting never deletes it.
class AppearanceManager : public HostServiceObject<IZarvoAppearanceServices> {
public:
    // Entry points that an older system may lack; Initialize looks them up through the system's
    // look-up, which tests replace to simulate their absence.
    struct SystemFunctions {
        std::function<bool(uint32_t layout)> setProcessDefaultLayout;
        std::function<uint32_t(platform::gui::DeviceContext& dc, uint32_t layout)> setLayout;
    };
    using SystemLookup = std::function<SystemFunctions()>;
    static SystemFunctions PlatformFunctions();

    AppearanceManager();
    AppearanceManager(const AppearanceManager&) = delete;
    AppearanceManager& operator=(const AppearanceManager&) = delete;
    ~AppearanceManager();

    // ---- IZarvoAppearanceServices ----
    platform::com::HRESULT GetFont(uint32_t fontType, platform::gui::Font* font) override;
    platform::com::HRESULT GetFontHeight(uint32_t fontType, int16_t* height) override;
    platform::com::HRESULT GetFontAscent(uint32_t fontType, int16_t* ascent) override;
    platform::com::HRESULT GetFontDescent(uint32_t fontType, int16_t* descent) override;
    platform::com::HRESULT GetFontFaceName(uint32_t fontType, char16_t* faceName) override;
    platform::com::HRESULT GetScale(double* scale) override;
    platform::com::HRESULT GetRightToLeft(int16_t* rightToLeft) override;

    // ---- Host operations ----
    // Start-up, after the language module is loaded: language, direction, font sizes, names, fonts.
    void Initialize();
    // The process default layout follows the direction (when the system can set it).
    void ApplyProcessLayout();
    // The device context's layout (when the system can set it), else 0.
    uint32_t SetLayout(platform::gui::DeviceContext& dc, uint32_t layout);
    // Mode 1 (printing) makes the printer fonts on printerDc; the scale is kept when given.
    void BeginPrint(int mode, platform::gui::DeviceContext* printerDc, const double* scale);
    // Mode 0 also resets the scale to 1.0.
    void EndPrint(int mode);
    void SetRightToLeft(bool on) { rightToLeft_ = on; }
    // Program end: forgets the system functions and the fonts.
    void Shutdown();

    // ---- Steps of Initialize ----
    // -(points × vertical pixels per inch / 72), integer division, on the screen.
    int PointsToHeight(int points) const;
    void ComputeFontHeights();
    void LoadFontNames();
    void CreateFonts();
    void CreatePrinterFonts();
    // The description of a font type at a height (no font for types without one: false).
    bool DescribeFont(unsigned fontType, int height, platform::gui::LogFont* out) const;

    void SetSystemLookup(SystemLookup lookup) { lookup_ = std::move(lookup); }
    // State, for the host and tests.
    unsigned PrimaryLanguage() const { return primaryLanguage_; }
    unsigned SubLanguage() const { return subLanguage_; }
    bool IsRightToLeft() const { return rightToLeft_; }
    int PrintMode() const { return printMode_; }
    double Scale() const { return scale_; }
    int FontHeightSetting(unsigned fontType) const;  // the LOGFONT height of a screen font type
    const FontEntry* ScreenFont(unsigned fontType) const;
    const FontEntry* PrinterFont(unsigned fontType) const;
    const WString& TextFaceName() const { return textFace_; }

private:
    // The entry a type gives now (printer fonts while printing), null for a type without a font.
    const FontEntry* EntryFor(uint32_t fontType) const;
    void CreateFont(unsigned fontType, FontEntry& entry);
    void CreatePrinterFont(unsigned fontType, int height);

    SystemLookup lookup_;
    SystemFunctions system_;
    unsigned primaryLanguage_ = 0;
    unsigned subLanguage_ = 0;
    bool rightToLeft_ = false;
    int printMode_ = 0;
    double scale_ = 1.0;
    platform::gui::DeviceContext* printerDc_ = nullptr;
    WString textFace_;
    WString symbolFace_;
    int heights_[kAppearanceFontTypes] = {};
    FontEntry screen_[kAppearanceFontTypes];
    FontEntry printer_[kAppearanceFontTypes];
};

// The program's one instance (made on first use, never destroyed: its life is the program's).
AppearanceManager& GetAppearanceManager();
