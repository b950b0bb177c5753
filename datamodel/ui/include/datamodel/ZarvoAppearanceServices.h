// IZarvoAppearanceServices: what the host tells its display plug-ins about the look of data: the fonts
// by number (with their metrics and face names), the printing scale and the layout direction.
// The slot order is the contract with separately built plug-ins: IUnknown's three slots, then the
// seven operations below in this order. Every slot answers 0; an output for a type without a font is
// left as it was.
#pragma once
#include <cstdint>

#include "platform/com.h"
#include "platform/gui/gdi.h"

// The room of a face-name buffer handed to GetFontFaceName (254 characters and a NUL).
inline constexpr int kAppearanceFaceNameRoom = 255;

class IZarvoAppearanceServices : public platform::com::IUnknown {
public:
    virtual platform::com::HRESULT GetFont(uint32_t fontType, platform::gui::Font* font) = 0;   // 3
    virtual platform::com::HRESULT GetFontHeight(uint32_t fontType, int16_t* height) = 0;       // 4
    virtual platform::com::HRESULT GetFontAscent(uint32_t fontType, int16_t* ascent) = 0;       // 5
    virtual platform::com::HRESULT GetFontDescent(uint32_t fontType, int16_t* descent) = 0;     // 6
    virtual platform::com::HRESULT GetFontFaceName(uint32_t fontType, char16_t* faceName) = 0;  // 7
    virtual platform::com::HRESULT GetScale(double* scale) = 0;                                 // 8
    virtual platform::com::HRESULT GetRightToLeft(int16_t* rightToLeft) = 0;                    // 9

protected:
    ~IZarvoAppearanceServices() = default;
};
