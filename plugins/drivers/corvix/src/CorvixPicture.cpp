// The Corvix box's picture on a device context (modules built with the window side): bitmap 29001 at
// 315 x 140 and, while a placement runs, its connectors drawn over: digital plugs 203 + i for the
// candidate and 220 + i for the others, analog connectors 240 + i and 260 + i, the output 280. Each
// highlight fills its connector's rectangle. The firmware download's beep is the system's default one.
#include "corvix/CorvixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;

Bitmap LoadCorvixBitmap(unsigned id) { return Bitmap::ReadBmp(driver_module::Bitmap(id), "CorvixInterface bitmap"); }

bool DrawOver(DeviceContext* dc, DeviceContext& memory, unsigned id, const platform::Rect& r) {
    Bitmap b = LoadCorvixBitmap(id);
    if (b.IsNull()) return false;
    memory.SelectBitmap(b);
    return dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, b.Width(), b.Height(), SRCCOPY);
}

int32_t DrawCorvixPicture(DeviceContext* dc, int mode, int candidate) {
    if (!dc) return -1;
    Bitmap picture = LoadCorvixBitmap(29001);
    if (picture.IsNull()) return -1;
    DeviceContext memory = DeviceContext::CreateMemory();
    Bitmap previous = memory.SelectBitmap(picture);
    bool drawn = dc->StretchBlt(0, 0, 315, 140, &memory, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
    if (mode == 1) {
        for (int i = 0; i < 4; ++i)
            drawn =
                DrawOver(dc, memory, unsigned(i == candidate ? 203 + i : 220 + i), CorvixInterface::kDigitalRects[i]) &&
                drawn;
    } else if (mode == 2) {
        for (int i = 0; i < 3; ++i)
            drawn =
                DrawOver(dc, memory, unsigned(i == candidate ? 240 + i : 260 + i), CorvixInterface::kAnalogRects[i]) &&
                drawn;
    } else if (mode == 3) {
        drawn = DrawOver(dc, memory, 280, CorvixInterface::kAnalogRects[3]) && drawn;
    }
    memory.SelectBitmap(previous);
    return drawn ? 0 : -1;
}

void CorvixBeep() { platform::gui::MessageBeep(0xFFFFFFFF); }

// The key-state query (A, S) comes from the window layer.
const bool kCorvixWindowSideInstalled =
    (CorvixInterface::SetPictureDrawer(&DrawCorvixPicture), CorvixInterface::SetBeeper(&CorvixBeep),
     driver_module::SetKeyStateQuery(&platform::gui::IsKeyDown), true);

}  // namespace
