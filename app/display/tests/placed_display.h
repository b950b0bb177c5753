// Display plug-ins on a workbook page for the display item's tests: a plug-in registered from its module
// under its name with the type number the plug-in list gives it at start-up, a display of its class
// placed on the page at (10, 10), and where a colour of its picture lies.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "app/DisplayItem.h"
#include "app/DisplayContainer.h"
#include "base/Registry.h"
#include "base/WString.h"
#include "platform/com.h"
#include "platform/gui/gdi.h"
#include "platform/gui/testing.h"

namespace display_item_test {

inline void RegisterDisplay(const char* module, const char16_t* name, const char16_t* typeNumber) {
    std::string error;
    ASSERT_EQ(platform::com::CallModuleRegistration(module, false, &error), platform::com::S_OK) << error;
    const std::u16string key = std::u16string(u"Software\\Zarvo Scientific\\Veltrix\\Plugins\\Display\\") + name;
    RegistryWriteString(key.c_str(), typeNumber, u"ID", HKEY_CURRENT_USER);
}

// Null when the page refused it.
inline DisplayItem* PlaceDisplay(DisplayContainer* page, const WString& clsid) {
    if (page->AddDisplayItem(clsid, 0, 10, 10, false, false, nullptr, nullptr) != 0) return nullptr;
    return dynamic_cast<DisplayItem*>(page->currentPage->items[page->currentPage->count - 1]);
}

// Both, the display made (ASSERT_NO_FATAL_FAILURE).
inline void OpenDisplay(DisplayContainer* page, const char* module, const char16_t* name, const char16_t* typeNumber,
                        const char16_t* clsid, DisplayItem** item) {
    ASSERT_NO_FATAL_FAILURE(RegisterDisplay(module, name, typeNumber));
    *item = PlaceDisplay(page, WString(clsid));
    ASSERT_NE(*item, nullptr);
    ASSERT_NE((*item)->Plugin(), nullptr);
}

// The centre of the pixels of `colour` inside the item's display as the page shows it (repainted first);
// false when there are none.
inline bool FindColourOnPage(DisplayContainer* page, DisplayItem* item, platform::gui::COLORREF colour, int* x,
                             int* y) {
    page->Repaint();
    platform::gui::testing::RunUntilIdle();
    const platform::gui::Bitmap picture = page->GetBackingImage();
    const platform::Rect r = item->DisplayRect();
    long sx = 0, sy = 0, n = 0;
    for (int py = r.top; py < r.bottom; ++py)
        for (int px = r.left; px < r.right; ++px)
            if (picture.GetPixel(px, py) == colour) sx += px, sy += py, ++n;
    if (n == 0) return false;
    *x = int(sx / n), *y = int(sy / n);
    return true;
}

}  // namespace display_item_test
