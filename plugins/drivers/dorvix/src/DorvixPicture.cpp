// The Dorvix box's picture on a device context (modules built with the window side): bitmap 29002 at
// 320 x 109 and, by placement mode, the plug highlights (500 + i for the candidate, 600 + i for the
// others), the analog highlights (300 + i / 400 + i) or the output highlight 700 over the candidate.
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/gui/dc.h"
#include "platform/gui/gdi.h"
#include "platform/gui/window.h"

namespace {

using namespace platform::gui;

Bitmap LoadDorvixBitmap(unsigned id) { return Bitmap::ReadBmp(driver_module::Bitmap(id), "DorvixInterface bitmap"); }

bool CopyInto(DeviceContext* dc, DeviceContext& memory, unsigned id, const platform::Rect& r) {
    Bitmap highlight = LoadDorvixBitmap(id);
    if (highlight.IsNull()) return true;  // a missing highlight leaves the picture as it is
    memory.SelectBitmap(highlight);
    return dc->StretchBlt(r.left, r.top, r.Width(), r.Height(), &memory, 0, 0, highlight.Width(), highlight.Height(),
                          SRCCOPY);
}

int32_t DrawDorvixPicture(DeviceContext* dc, int mode, int candidate) {
    if (!dc) return -1;
    Bitmap picture = LoadDorvixBitmap(29002);
    if (picture.IsNull()) return -1;
    DeviceContext memory = DeviceContext::CreateMemory();
    Bitmap previous = memory.SelectBitmap(picture);
    bool drawn = dc->StretchBlt(0, 0, 320, 109, &memory, 0, 0, picture.Width(), picture.Height(), SRCCOPY);
    if (mode == 1) {
        for (int i = 0; i < 4; ++i)
            drawn =
                CopyInto(dc, memory, unsigned(i == candidate ? 500 + i : 600 + i), DorvixInterface::kPlugRects[i]) &&
                drawn;
    } else if (mode == 2) {
        for (int i = 0; i < 3; ++i)
            drawn =
                CopyInto(dc, memory, unsigned(i == candidate ? 300 + i : 400 + i), DorvixInterface::kAnalogRects[i]) &&
                drawn;
    } else if (mode == 3 && candidate >= 0 && candidate < 5) {
        drawn = CopyInto(dc, memory, 700, DorvixInterface::kAnalogRects[candidate]) && drawn;
    }
    memory.SelectBitmap(previous);
    return drawn ? 0 : -1;
}

// The window side draws the picture and answers the driver's key-state query (A, S, Shift) from the window
// layer.
const bool kDorvixDrawerInstalled = (DorvixInterface::SetPictureDrawer(&DrawDorvixPicture),
                                     driver_module::SetKeyStateQuery(&platform::gui::IsKeyDown), true);

}  // namespace
