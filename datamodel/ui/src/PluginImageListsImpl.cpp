/*
 * Builds two pairs of image lists, one for displays and one for sensors, each meant to hold the
 * same pictures at 32 and 16 pixels. A pair must be created before pictures are added, since the
 * add methods return -1 on missing lists. They load a picture in both sizes first, append the
 * large one, and append the small one only if that worked; the returned index comes from the large
 * list. In a right-to-left setup, module icons are composed onto bitmaps of the language module
 * instead.
 */
#include "datamodel/PluginImageListsImpl.h"

#include <string>

#include "base/LanguageResources.h"
#include "datamodel/ZarvoAppearanceServices.h"
#include "platform/gui/dc.h"
#include "platform/module.h"
#include "platform/resources.h"

using namespace platform::gui;
namespace mods = platform::modules;

namespace {

constexpr int kLarge = 32, kSmall = 16;
constexpr int kDisplayInitial = 10, kDisplayGrow = 10;
constexpr unsigned kRtlLargeBitmap = 301, kRtlSmallBitmap = 300;

Bitmap LanguageBitmap(unsigned id) {
    std::span<const uint8_t> bytes = LanguageResources::Instance().LoadBitmap(id);
    if (bytes.empty()) return {};
    return Bitmap::ReadBmp(bytes, "bitmap " + std::to_string(id));
}

// A failed create comes back as an empty list, which the callers turn into false; the background
// colour is set only on a real one.
ImageList MakeList(int size, int initial, int grow) {
    ImageList list = ImageList::Create(size, size, ILC_COLOR32, initial, grow);
    if (list) list.SetBkColor(PluginImageListsImpl::kBackground);
    return list;
}

}  // namespace

// Without an appearance service, or when the call fails, the answer is left to right.
bool PluginImageListsImpl::RightToLeft() const {
    int16_t rtl = 0;
    return appearance_ && platform::com::SUCCEEDED(appearance_->GetRightToLeft(&rtl)) && rtl != 0;
}

bool PluginImageListsImpl::CreateDisplayLists() {
    displayLarge_ = MakeList(kLarge, kDisplayInitial, kDisplayGrow);
    displaySmall_ = MakeList(kSmall, kDisplayInitial, kDisplayGrow);
    return displayLarge_ && displaySmall_;
}

// Room for count pictures at first, and count more whenever a list is full. Calling it again
// starts with empty lists, so indices handed out earlier no longer apply.
bool PluginImageListsImpl::CreateSensorLists(int count) {
    sensorLarge_ = MakeList(kLarge, count, count);
    sensorSmall_ = MakeList(kSmall, count, count);
    return sensorLarge_ && sensorSmall_;
}

int PluginImageListsImpl::AddIconPair(ImageList& large, ImageList& small, const mods::Module* module, unsigned iconId,
                                      const char* name) {
    if (!large || !small || !module) return -1;
    std::span<const uint8_t> bytes = mods::LoadIconBytes(module, iconId);
    if (bytes.empty()) return -1;
    const std::string what = std::string(name) + " icon " + std::to_string(iconId);
    Icon big = Icon::ReadIco(bytes, what, kLarge);
    Icon little = Icon::ReadIco(bytes, what, kSmall);
    // Both sizes are decoded before either list is touched, so an icon lacking one of them changes
    // nothing.
    if (big.IsNull() || little.IsNull()) return -1;

    if (RightToLeft()) {
        // The icon goes onto the language module's picture 301 (filled with its own corner colour),
        // which is then stretched onto picture 300; both are added with black as the mask colour.
        Bitmap b301 = LanguageBitmap(kRtlLargeBitmap);
        Bitmap b300 = LanguageBitmap(kRtlSmallBitmap);
        // If either bitmap is missing, control drops to the plain icon path below.
        if (b301 && b300) {
            const COLORREF corner = b301.GetPixel(0, 0);
            DeviceContext dc301 = DeviceContext::ForBitmap(b301);
            dc301.FillRect(platform::Rect{0, 0, b301.Width(), b301.Height()}, Brush::CreateSolid(corner));
            dc301.DrawIcon(0, 0, big);
            DeviceContext dc300 = DeviceContext::ForBitmap(b300);
            // The small picture is shrunk from the finished large one, so this must follow
            // DrawIcon; little is not used on this path.
            dc300.StretchBlt(0, 0, b300.Width(), b300.Height(), &dc301, 0, 0, b301.Width(), b301.Height(), SRCCOPY);
            const int index = large.Add(b301, COLORREF(0));
            if (index >= 0) small.Add(b300, COLORREF(0));
            return index;
        }
    }
    const int index = large.AddIcon(big);
    if (index >= 0) small.AddIcon(little);
    return index;
}

int PluginImageListsImpl::AddLanguageIcon(unsigned iconId) {
    // Not mirrored: the language module's own pictures are made for its direction.
    const mods::Module* module = LanguageResources::Instance().GetLanguageModule();
    if (!displayLarge_ || !displaySmall_ || !module) return -1;
    std::span<const uint8_t> bytes = mods::LoadIconBytes(module, iconId);
    if (bytes.empty()) return -1;
    const std::string what = "language icon " + std::to_string(iconId);
    Icon big = Icon::ReadIco(bytes, what, kLarge);
    Icon little = Icon::ReadIco(bytes, what, kSmall);
    if (big.IsNull() || little.IsNull()) return -1;
    const int index = displayLarge_.AddIcon(big);
    if (index >= 0) displaySmall_.AddIcon(little);
    return index;
}

int PluginImageListsImpl::AddSensorBitmaps(unsigned smallId, unsigned largeId) {
    if (!sensorLarge_ || !sensorSmall_) return -1;
    Bitmap little = LanguageBitmap(smallId);
    Bitmap big = LanguageBitmap(largeId);
    if (!little || !big) return -1;
    // The empty second bitmap means that no mask is supplied.
    const int index = sensorLarge_.Add(big, Bitmap());
    if (index >= 0) sensorSmall_.Add(little, Bitmap());
    return index;
}

int PluginImageListsImpl::AddModuleIcon(bool sensorLists, mods::Module* module, unsigned iconId) {
    return sensorLists ? AddIconPair(sensorLarge_, sensorSmall_, module, iconId, "sensor")
                       : AddIconPair(displayLarge_, displaySmall_, module, iconId, "display plug-in");
}
