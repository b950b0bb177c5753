// The Brovix box's picture on a device context (modules built with the window side): bitmap 29000 at
// 215 x 107 and, while a placement runs, each connector of its kind drawn over: digital plug i with
// 240 + i as the candidate and 260 + i otherwise, analog input i with 202 + i or 220 + i.
#include "brovix/BrovixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;

Bitmap LoadBrovixBitmap(unsigned id) { return Bitmap::ReadBmp(driver_module::Bitmap(id), "BrovixInterface bitmap"); }

int32_t DrawBrovixPicture(DeviceContext* dc, int mode, int candidate) {
    if (!dc) return -1;
    Bitmap picture = LoadBrovixBitmap(29000);
    if (picture.IsNull()) return -1;
    DeviceContext memory = DeviceContext::CreateMemory();
    Bitmap previous = memory.SelectBitmap(picture);
    bool drawn = dc->StretchBlt(0, 0, 215, 107, &memory, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
    const int count = mode == 1 ? 2 : mode == 2 ? 3 : 0;
    for (int i = 0; i < count; ++i) {
        const bool isCandidate = i == candidate;
        const unsigned id =
            mode == 1 ? unsigned(isCandidate ? 240 + i : 260 + i) : unsigned(isCandidate ? 202 + i : 220 + i);
        Bitmap overlay = LoadBrovixBitmap(id);
        if (overlay.IsNull()) continue;
        memory.SelectBitmap(overlay);
        const platform::Rect& r = mode == 1 ? BrovixInterface::kDigitalRects[i] : BrovixInterface::kAnalogRects[i];
        drawn = dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, overlay.Width(), overlay.Height(),
                               SRCCOPY) &&
                drawn;
    }
    memory.SelectBitmap(previous);
    return drawn ? 0 : -1;
}

// The window side draws the picture and answers the driver's key-state query from the window layer.
const bool kBrovixDrawerInstalled = (BrovixInterface::SetPictureDrawer(&DrawBrovixPicture),
                                     driver_module::SetKeyStateQuery(&platform::gui::IsKeyDown), true);

}  // namespace
