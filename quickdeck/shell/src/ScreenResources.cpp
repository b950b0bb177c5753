/*
 * Builds fonts sized in tenths of a point from a device's vertical resolution, and fetches texts
 * and pictures by number from the language resources.
 */
#include "quickdeck/shell/ScreenResources.h"

#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/gui/dc.h"

using namespace platform::gui;

ScreenFonts::ScreenFonts(const DeviceContext* dc, unsigned faceTextId) {
    // A null or invalid device context falls back to the display, and 96 stands in if that gives
    // nothing, so Make never scales by zero.
    dpi_ = dc && *dc ? dc->GetDeviceCaps(LOGPIXELSY) : 0;
    if (dpi_ <= 0) dpi_ = DeviceContext::CreateDisplay().GetDeviceCaps(LOGPIXELSY);
    if (dpi_ <= 0) dpi_ = 96;
    base_.charSet = uint8_t(GetLanguageCharset());
    base_.faceName = std::u16string(ScreenText(faceTextId).View());
}

Font ScreenFonts::Make(int tenths) const {
    LogFont lf = base_;
    // At 96 dpi, 100 tenths give (9600 + 360) / 720 = 13, so the height is -13; the minus sign
    // asks for character height without internal leading.
    lf.height = -((tenths * dpi_ + 360) / 720);  // rounded to the nearest pixel
    return Font::Create(lf);
}

Font CreateScreenFont(const DeviceContext* dc, int tenths, unsigned faceTextId) {
    return ScreenFonts(dc, faceTextId).Make(tenths);
}

WString ScreenText(unsigned id) {
    WString text;
    text.LoadString(id);
    return text;
}

Bitmap LoadScreenPicture(unsigned number) {
    const std::span<const uint8_t> bytes = LanguageResources::Instance().LoadBitmap(number);
    if (bytes.empty()) return Bitmap();
    return Bitmap::ReadBmp(bytes, "picture " + std::to_string(number));
}
