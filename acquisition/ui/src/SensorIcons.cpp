// Sensor icons drawn from the language module's icons onto a white, screen-compatible bitmap, and the
// placed classic sensors' pictures from the data manager's sensor image lists.
#include "acquisition/ui/SensorIcons.h"

#include <filesystem>
#include <string>

#include "acquisition/sources/Microphone.h"
#include "acquisition/sources/QXSensor.h"
#include "base/LanguageResources.h"
#include "datamodel/PluginImageListsImpl.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/PluginRegistry.h"
#include "platform/gui/dc.h"
#include "platform/resources.h"

namespace acquisition_ui {

namespace gui = platform::gui;
namespace mods = platform::modules;

namespace {

// Draws sensor icons into bitmaps: an icon resource is read by id and size, painted over a white
// square compatible with the display, and topped with an optional overlay at the same origin.
// Manager requests can take the picture from a module file of their own or, failing that, from
// supplied pixels, while placed classic sensors get finished pictures from the plug-in registry's
// image lists. Two painters wrap the drawing functions for registration and hand the bitmap on as
// an untyped heap pointer. An absent module or resource yields a null icon, which is tested before
// drawing.
gui::Icon ModuleIcon(const mods::Module* module, unsigned id, int size) {
    if (!module) return {};
    const auto bytes = mods::LoadIconBytes(module, id);
    if (bytes.empty()) return {};
    return gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), size);
}

// The bitmap moves to the heap because the painter returns void*; the receiver must delete it as a
// gui::Bitmap. Null means there was no picture.
void* PaintFromLanguageModule(int size, unsigned icon, unsigned overlay) {
    gui::Bitmap bitmap = DrawSensorIcon(LanguageResources::Instance().GetLanguageModule(), size, icon, overlay);
    return bitmap ? new gui::Bitmap(std::move(bitmap)) : nullptr;
}

}  // namespace

// Without the main icon the result is an empty bitmap, whereas a missing overlay is merely left
// out.
gui::Bitmap DrawSensorIcon(const mods::Module* module, int size, unsigned icon, unsigned overlay) {
    const gui::Icon picture = ModuleIcon(module, icon, size);
    if (picture.IsNull()) return {};
    gui::DeviceContext screen = gui::DeviceContext::CreateDisplay();
    gui::Bitmap bitmap = gui::CreateCompatibleBitmap(screen, size, size);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(bitmap);
    dc.FillRect(platform::Rect{0, 0, size, size}, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    dc.DrawIcon(0, 0, picture);
    if (overlay) {
        const gui::Icon mark = ModuleIcon(module, overlay, size);
        if (!mark.IsNull()) dc.DrawIcon(0, 0, mark);
    }
    return bitmap;
}

// Unlike DrawSensorIcon, this goes on without a picture and then returns the white square, with
// the overlay if there is one.
gui::Bitmap DrawManagerIcon(const ManagerIconRequest& request) {
    const int size = request.size;
    const mods::Module* language = LanguageResources::Instance().GetLanguageModule();
    gui::DeviceContext screen = gui::DeviceContext::CreateDisplay();
    gui::Bitmap bitmap = gui::CreateCompatibleBitmap(screen, size, size);
    gui::DeviceContext dc = gui::DeviceContext::ForBitmap(bitmap);
    dc.FillRect(platform::Rect{0, 0, size, size}, gui::Brush::CreateSolid(gui::RGB(255, 255, 255)));
    gui::Icon picture;
    if (request.iconId) {
        // A null module name becomes an empty path here, since a string_view must not be built
        // from a null pointer.
        const std::u16string_view path = request.iconModule ? request.iconModule : u"";
        if (path.empty()) {
            picture = ModuleIcon(language, request.iconId, size);
        } else {
            WString wide{path};
            // The char8_t cast makes the path constructor read the bytes as UTF-8 instead of the
            // platform's narrow encoding.
            mods::Module* module =
                mods::LoadModule(std::filesystem::path(reinterpret_cast<const char8_t*>(wide.ToUtf8().c_str())));
            picture = ModuleIcon(module, request.iconId, size);
            if (module) mods::FreeModule(module);
        }
    }
    // The supplied pixels are a fallback for a null icon and must match the requested size
    // exactly, as nothing is scaled.
    if (!picture.IsNull()) {
        dc.DrawIcon(0, 0, picture);
    } else if (request.drawn && request.drawn->size == size) {
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uint32_t rgb = request.drawn->At(x, y);
                // Pixels are packed as 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0. The
                // top byte is ignored.
                bitmap.SetPixel(x, y, gui::RGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)));
            }
    }
    if (request.overlay) {
        const gui::Icon mark = ModuleIcon(language, request.overlay, size);
        if (!mark.IsNull()) dc.DrawIcon(0, 0, mark);
    }
    return bitmap;
}

bool ClassicSensorImage(DataManager& dm, int sourceKey, bool large, gui::Bitmap* image, gui::Bitmap* mask) {
    const QXSensor* sensor = dm.FindQXSensorById(sourceKey);
    auto* index = dynamic_cast<QXSensorIconIndex*>(dm.GetSensorIndex());
    PluginRegistry* plugins = dm.GetPluginRegistry();
    auto* lists = plugins ? dynamic_cast<PluginImageListsImpl*>(plugins->GetImageLists()) : nullptr;
    if (!sensor || !index || !lists) return false;
    for (const auto& entry : index->entries) {
        // The sensor is tied to its picture by name, and the first matching entry decides the
        // result.
        if (sensor->name != WString(entry->name)) continue;
        const gui::ImageList& list = large ? lists->SensorLarge() : lists->SensorSmall();
        if (entry->imageIndex < 0 || entry->imageIndex >= list.GetImageCount()) return false;
        *image = list.GetImageBitmap(entry->imageIndex);
        *mask = list.GetMaskBitmap(entry->imageIndex);
        // Only the picture decides success; both outputs have been written by now, even when this
        // returns false.
        return !image->IsNull();
    }
    return false;
}

namespace {

void* PaintManagerIcon(const ManagerIconRequest& request) {
    gui::Bitmap bitmap = DrawManagerIcon(request);
    return bitmap ? new gui::Bitmap(std::move(bitmap)) : nullptr;
}

}  // namespace

void InstallSensorIconPainter() {
    SetSensorIconPainter(PaintFromLanguageModule);
    SetManagerIconPainter(PaintManagerIcon);
}

}  // namespace acquisition_ui
