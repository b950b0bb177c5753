// The dimension recorded with a bitmap. Kept beside the bitmaps rather than in their pixel surfaces,
// keyed by the surface's lifetime, so that a dimension dies with the last copy of its bitmap.
#include <map>
#include <memory>
#include <mutex>

#include "platform/gui/gdi.h"

namespace platform::gui {

namespace {

std::mutex& DimensionLock() {
    static std::mutex m;
    return m;
}

using DimensionMap = std::map<std::weak_ptr<detail::Surface>, Size, std::owner_less<std::weak_ptr<detail::Surface>>>;

DimensionMap& Dimensions() {
    static DimensionMap m;
    return m;
}

}  // namespace

Size SetBitmapDimension(const Bitmap& bmp, Size dimension) {
    if (bmp.IsNull()) return {};
    std::lock_guard lock(DimensionLock());
    DimensionMap& map = Dimensions();
    // Drop the entries of bitmaps that are gone, so the table stays as small as the live bitmaps.
    for (auto it = map.begin(); it != map.end();) it = it->first.expired() ? map.erase(it) : std::next(it);
    std::weak_ptr<detail::Surface> key = bmp.surface();
    Size previous{};
    auto it = map.find(key);
    if (it != map.end()) {
        previous = it->second;
        it->second = dimension;
    } else {
        map.emplace(std::move(key), dimension);
    }
    return previous;
}

Size GetBitmapDimension(const Bitmap& bmp) {
    if (bmp.IsNull()) return {};
    std::lock_guard lock(DimensionLock());
    const DimensionMap& map = Dimensions();
    auto it = map.find(std::weak_ptr<detail::Surface>(bmp.surface()));
    return it != map.end() ? it->second : Size{};
}

}  // namespace platform::gui
