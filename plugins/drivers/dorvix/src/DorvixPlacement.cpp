// The Dorvix box's connector geometry and the placement state: which connectors a placement
// highlights, the candidate that follows the mouse, and hit tests that answer connection points.
#include "dorvix/DorvixInterface.h"

namespace {

// Positive answers beside 0 and -1: the candidate has changed and the picture needs drawing again,
// or no connector could be found for the point.
constexpr int32_t kRedraw = 700, kNoConnector = 701;

// The border itself does not count. At x = 219, where two analog rectangles touch, neither one is
// hit.
bool InsideDorvixRect(const platform::Rect& r, int x, int y) {
    return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

// Null until the window side installs its drawer. The constant initialiser takes effect before any
// start-up code runs, so it cannot wipe out a drawer installed during start-up.
DorvixInterface::PictureDrawer g_dorvixDrawer = nullptr;

}  // namespace

// Coordinates refer to the picture at its drawn size of 320 x 109. Entries 3 and 4 are the same
// output connector, one for each readback channel.
const platform::Rect DorvixInterface::kAnalogRects[5] = {
    {160, 42, 189, 77}, {190, 42, 219, 77}, {219, 42, 248, 77}, {253, 48, 298, 72}, {253, 48, 298, 72}};
const platform::Point DorvixInterface::kAnalogPoints[5] = {{175, 58}, {204, 57}, {234, 57}, {276, 60}, {276, 60}};
const platform::Rect DorvixInterface::kPlugRects[4] = {
    {46, 50, 70, 82}, {71, 50, 95, 82}, {96, 50, 120, 82}, {122, 50, 146, 82}};
const platform::Point DorvixInterface::kPlugPoints[4] = {{57, 65}, {82, 66}, {107, 65}, {133, 65}};

void DorvixInterface::SetPictureDrawer(PictureDrawer drawer) { g_dorvixDrawer = drawer; }

// Without an installed drawer the answer is -1, the same as for a failed drawing.
int32_t DorvixInterface::DrawInterface(platform::gui::DeviceContext* dc) {
    return g_dorvixDrawer ? g_dorvixDrawer(dc, placementMode_, candidate_) : -1;
}

// Proposes the lowest channel whose bit in analogMask is clear: with mask 3, channels 0 and 1 are
// taken and the candidate is 2. With all three taken it stays -1.
int32_t DorvixInterface::BeginAnalogPlacement() {
    placementMode_ = 2;
    candidate_ = -1;
    for (int c = 0; c < 3 && candidate_ < 0; ++c)
        if (!(setup_.analogMask & (1 << c))) candidate_ = c;
    return 0;
}

// Proposes the first plug with a zero entry in plugShared_, or -1 when there is none.
int32_t DorvixInterface::BeginDigitalPlacement() {
    placementMode_ = 1;
    candidate_ = -1;
    for (int p = 0; p < 4 && candidate_ < 0; ++p)
        if (plugShared_[p] == 0) candidate_ = p;
    return 0;
}

// There is one output connector, so the candidate is fixed at 3 and TrackPlacement leaves it alone
// in this mode.
int32_t DorvixInterface::BeginOutputPlacement() {
    placementMode_ = 3;
    candidate_ = 3;
    return 0;
}

// Asks for a redraw only when the mouse enters a connector other than the candidate. Between
// connectors the candidate stays, so the hit tests can still answer it.
int32_t DorvixInterface::TrackPlacement(int32_t x, int32_t y) {
    const platform::Rect* rects = placementMode_ == 1 ? kPlugRects : placementMode_ == 2 ? kAnalogRects : nullptr;
    const int count = placementMode_ == 1 ? 4 : 3;
    if (!rects) return 0;
    for (int i = 0; i < count; ++i) {
        if (InsideDorvixRect(rects[i], x, y) && i != candidate_) {
            candidate_ = i;
            return kRedraw;
        }
    }
    return 0;
}

int32_t DorvixInterface::EndPlacement() {
    placementMode_ = 0;
    candidate_ = -1;
    return 0;
}

// Replaces the caller's point with the connection point of the connector under it. A hit on the
// output connector answers channel 3, because entry 3 is tested before its twin, entry 4.
int32_t DorvixInterface::HitTestAnalogChannel(platform::Point* point, int32_t* channel) {
    if (!point || !channel) return -1;
    for (int i = 0; i < 5; ++i) {
        if (InsideDorvixRect(kAnalogRects[i], point->x, point->y)) {
            *channel = i;
            *point = kAnalogPoints[i];
            return 0;
        }
    }
    // A point outside all connectors falls back to the current candidate.
    if (candidate_ < 0 || candidate_ > 4) return kNoConnector;
    *channel = candidate_;
    *point = kAnalogPoints[candidate_];
    return 0;
}

int32_t DorvixInterface::HitTestDigitalChannel(platform::Point* point, platform::Point* second, int32_t* channel) {
    if (!point || !channel) return -1;
    int plug = -1;
    for (int p = 0; p < 4 && plug < 0; ++p)
        if (InsideDorvixRect(kPlugRects[p], point->x, point->y)) plug = p;
    if (plug < 0) plug = candidate_;
    if (plug < 0 || plug > 3) return kNoConnector;
    *channel = plug;
    *point = kPlugPoints[plug];
    // Two-plug sensors also use the next plug. The last plug has no neighbour, so second is then
    // left unchanged.
    if (plug < 3 && second) *second = kPlugPoints[plug + 1];
    return 0;
}

// Also ends a placement in progress, so the mode and candidate are gone after this call.
int32_t DorvixInterface::GetOutputConnector(platform::Point* point, int32_t* kind) {
    EndPlacement();
    if (kind) *kind = 3;
    if (point) *point = kAnalogPoints[3];
    return 0;
}

int32_t DorvixInterface::GetAnalogChannelPosition(int32_t channel, platform::Point* point) {
    if (channel < 0 || channel > 2) return -1;
    if (point) *point = kAnalogPoints[channel];
    return 0;
}

int32_t DorvixInterface::GetDigitalChannelPosition(int32_t plug, platform::Point* point) {
    if (plug < 0 || plug > 3) return DriverResult::OutOfRange;
    if (point) *point = kPlugPoints[plug];
    return 0;
}
