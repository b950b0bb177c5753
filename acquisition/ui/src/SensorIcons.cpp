// Sensor icons drawn from the language module's icons onto a white, screen-compatible bitmap.
#include "acquisition/ui/SensorIcons.h"

#include <string>

#include "acquisition/sources/Microphone.h"
#include "base/LanguageResources.h"
#include "platform/gui/dc.h"
#include "platform/resources.h"

namespace acquisition_ui {

namespace gui = platform::gui;
namespace mods = platform::modules;

namespace {

gui::Icon ModuleIcon(const mods::Module* module, unsigned id, int size) {
    if (!module) return {};
    const auto bytes = mods::LoadIconBytes(module, id);
    if (bytes.empty()) return {};
    return gui::Icon::ReadIco(bytes, "icon " + std::to_string(id), size);
}

void* PaintFromLanguageModule(int size, unsigned icon, unsigned overlay) {
    gui::Bitmap bitmap = DrawSensorIcon(LanguageResources::Instance().GetLanguageModule(), size, icon, overlay);
    return bitmap ? new gui::Bitmap(std::move(bitmap)) : nullptr;
}

}  // namespace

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

void InstallSensorIconPainter() { SetSensorIconPainter(PaintFromLanguageModule); }

}  // namespace acquisition_ui
