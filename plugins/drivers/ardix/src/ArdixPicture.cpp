// The Ardix box's picture on a device context (modules built with the window side): bitmap 29003 at
// 218 x 107 and, while a placement has a candidate, each connector drawn over with its highlight,
// 207 + i for the candidate and 204 + i for the others, stretched from 29 x 34 into its rectangle.
#include "ardix/ArdixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;

Bitmap LoadPicture(unsigned id) { return Bitmap::ReadBmp(driver_module::Bitmap(id), "ArdixInterface bitmap"); }

int32_t DrawArdixPicture(DeviceContext* dc, int candidate) {
    if (!dc) return -1;
    Bitmap picture = LoadPicture(29003);
    if (picture.IsNull()) return -1;
    DeviceContext memory = DeviceContext::CreateMemory();
    Bitmap previous = memory.SelectBitmap(picture);
    bool drawn = dc->StretchBlt(0, 0, 218, 107, &memory, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
    if (candidate >= 0) {
        for (int i = 0; i < 3; ++i) {
            Bitmap highlight = LoadPicture(unsigned(i == candidate ? 207 + i : 204 + i));
            if (highlight.IsNull()) continue;
            memory.SelectBitmap(highlight);
            const platform::Rect& r = ArdixInterface::kConnectorRects[i];
            drawn = dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, 29, 34, SRCCOPY) && drawn;
        }
    }
    memory.SelectBitmap(previous);
    return drawn ? 0 : -1;
}

// The window side draws the picture and answers the driver's key-state query from the window layer.
const bool kDrawerInstalled = (ArdixInterface::SetPictureDrawer(&DrawArdixPicture),
                               driver_module::SetKeyStateQuery(&platform::gui::IsKeyDown), true);

}  // namespace
