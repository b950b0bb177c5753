#include "quickdeck/shell/ScreenResources.h"

#include <span>
#include <string>

#include "base/LanguageResources.h"
#include "base/WString.h"
#include "platform/gui/dc.h"

using namespace platform::gui;

Font CreateScreenFont(const DeviceContext* dc, int tenths, unsigned faceTextId) {
    int dpi = dc && *dc ? dc->GetDeviceCaps(LOGPIXELSY) : 0;
    if (dpi <= 0) dpi = DeviceContext::CreateDisplay().GetDeviceCaps(LOGPIXELSY);
    if (dpi <= 0) dpi = 96;
    LogFont lf;
    lf.height = -((tenths * dpi + 360) / 720);  // rounded to the nearest pixel
    lf.charSet = uint8_t(GetLanguageCharset());
    lf.faceName = std::u16string(ScreenText(faceTextId).View());
    return Font::Create(lf);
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
