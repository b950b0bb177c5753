// ICO and CUR files: the bytes are read by platform_imaging; PNG images are left to Qt.
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "decoded.h"
#include "mime_internal.h"
#include "platform/gui/gdi.h"
#include "surface.h"

namespace platform::gui {
using namespace detail;

// On failure the result is a null icon, and error, if given, receives the name and the reason. A
// PNG image is turned into colour and mask bitmaps pixel by pixel; other images arrive already
// decoded.
Icon Icon::ReadIco(std::span<const uint8_t> data, std::string_view name, int size, std::string* error, Point* hotSpot) {
    auto fail = [&](const std::string& what) {
        if (error) *error = std::string(name) + ": " + what;
        return Icon();
    };
    imaging::IconImage img;
    std::string what;
    if (!imaging::ReadIco(data, size, img, &what)) return fail(what);
    if (hotSpot) *hotSpot = Point{img.hotX, img.hotY};
    Icon icon;
    if (!img.png.empty()) {
        QImage q = QImage::fromData(img.png.data(), int(img.png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
        // The size limit keeps the per-pixel loop and both bitmaps small.
        if (q.isNull() || q.width() > 1024 || q.height() > 1024) return fail("unreadable PNG image");
        icon.color_ = Bitmap::Create(q.width(), q.height(), 32);
        icon.mask_ = Bitmap::Create(q.width(), q.height(), 1);
        for (int y = 0; y < q.height(); ++y)
            for (int x = 0; x < q.width(); ++x) {
                QRgb c = q.pixel(x, y);
                // The mask has one bit per pixel, so partial alpha is cut at half: 127 becomes
                // transparent, 128 opaque.
                bool clear = qAlpha(c) < 128;
                icon.color_.SetPixel(x, y, clear ? 0 : RGB(qRed(c), qGreen(c), qBlue(c)));
                if (clear) icon.mask_.SetPixel(x, y, RGB(255, 255, 255));
            }
        return icon;
    }
    // Starts all black, meaning opaque, and turns white where the image is clear.
    auto mask = std::make_shared<Surface>(img.color.width, img.color.height, true, kBlack);
    for (size_t i = 0; i < img.clear.size(); ++i)
        if (img.clear[i]) mask->px[i] = kWhite;
    icon.color_ = BitmapFromPixels(std::move(img.color));
    icon.mask_ = Bitmap(std::move(mask));
    return icon;
}

QIcon detail::ToQIcon(const Icon& icon) {
    if (icon.IsNull()) return {};
    // The alpha channel is needed so that masked pixels can be set to 0, fully transparent.
    QImage img = ToQImage(icon.color()).convertToFormat(QImage::Format_ARGB32);
    if (!icon.mask().IsNull()) {
        // Bounded by the smaller of image and mask; pixels beyond the mask stay as they are.
        for (int y = 0; y < img.height() && y < icon.mask().Height(); ++y)
            for (int x = 0; x < img.width() && x < icon.mask().Width(); ++x)
                if (icon.mask().GetPixel(x, y) != 0) img.setPixel(x, y, 0);  // white in the AND mask: see-through
    }
    return QIcon(QPixmap::fromImage(img));
}

}  // namespace platform::gui
