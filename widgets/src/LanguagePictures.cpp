/*
 * Loads pictures from the current language's resources as bitmap, icon and cursor objects. A
 * resource without bytes gives a null object, so callers test IsNull before they use the result.
 */
#include "widgets/LanguagePictures.h"

#include <string>

#include "base/LanguageResources.h"
#include "platform/resources.h"

using namespace platform::gui;

Bitmap LoadLanguageBitmap(unsigned id) {
    std::span<const uint8_t> bytes = LanguageResources::Instance().LoadBitmap(id);
    return bytes.empty() ? Bitmap() : Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
}

Icon LoadLanguageIcon(unsigned id, int size) {
    std::span<const uint8_t> bytes =
        platform::modules::LoadIconBytes(LanguageResources::Instance().GetLanguageModule(), id);
    return bytes.empty() ? Icon() : Icon::ReadIco(bytes, "icon " + std::to_string(id), size);
}

Cursor LoadLanguageCursor(unsigned id) {
    std::span<const uint8_t> bytes =
        platform::modules::LoadCursorBytes(LanguageResources::Instance().GetLanguageModule(), id);
    if (bytes.empty()) return Cursor();
    platform::Point hot{};
    // The hot spot comes from the same bytes as the image; without it the cursor would point from
    // its corner.
    Icon image = Icon::ReadIco(bytes, "cursor " + std::to_string(id), 32, nullptr, &hot);
    return image.IsNull() ? Cursor() : Cursor::FromImage(image, hot);
}
