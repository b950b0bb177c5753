// Shared pieces of the framework's tests: a display class that opens the base's fields and a fixture
// with it on the shared display window fixture (display/DisplayTestFixture.h).
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "../probe/ProbeDisplay.h"
#include "datamodel/AppearanceManager.h"
#include "display/DisplayTestFixture.h"
#include "display/DisplayTestHost.h"
#include "platform/gui/window.h"
#include "testsupport/Sandbox.h"

namespace display_test {

// Gives tests a display whose base state they can read and set directly, joined to a 320 x 240
// window. SetUp opens the window and then attaches the display to it, to the recording services
// and to the appearance manager; TearDown destroys the display before the window closes. What the
// services record goes into the fixture's log, where a test can read it.
class TestDisplay final : public ProbeDisplay {
public:
    platform::com::HRESULT QueryInterface(platform::com::REFIID, void**) override {
        return platform::com::E_NOINTERFACE;
    }
    // No counting: the fixture's unique_ptr owns the object, so Release must not delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void Attach(IZarvoDisplayServices* s, IZarvoAppearanceServices* a, platform::gui::Window* w) {
        AttachHost(s, a, w);
    }
    using DisplayBase::anchorMoving;
    using DisplayBase::boxMoving;
    using DisplayBase::currentCursor;
    using DisplayBase::dc;
    using DisplayBase::dragOrigin;
    using DisplayBase::linePens;
    using DisplayBase::mappedOutput;
    using DisplayBase::markerRect;
    using DisplayBase::messageRecord;
    using DisplayBase::offscreenHeight;
    using DisplayBase::offscreenWidth;
    using DisplayBase::previousCursor;
    using DisplayBase::rubberLine;
    using DisplayBase::trackRect;
};

class DisplayFixture : public DisplayWindowFixture {
protected:
    void SetUp() override {
        // A fatal failure inside OpenWindow returns from that function alone; the wrapper ends
        // SetUp too, before the display is attached.
        ASSERT_NO_FATAL_FAILURE(OpenWindow(VX_DISPLAY_TESTLANG, 320, 240));
        display = std::make_unique<TestDisplay>();
        display->Attach(&services, &GetAppearanceManager(), window.get());
    }
    void TearDown() override {
        display.reset();
        CloseWindow();
    }
    // Something to draw over: colour bands and a diagonal.
    void PaintPattern() {
        platform::gui::DeviceContext dc = window->GetDC();
        // Eight bands of 40 fill the width of 320. From the sixth on the multiplied channels carry
        // over (0x102030 x 6 = 0x60C120), yet the bands still differ.
        for (int i = 0; i < 8; ++i)
            dc.FillRect({i * 40, 0, i * 40 + 40, 240}, platform::gui::Brush::CreateSolid(0x102030u * uint32_t(i + 1)));
        dc.SelectPen(platform::gui::Pen::Create(platform::gui::PS_SOLID, 3, 0x00FF00));
        dc.MoveTo(0, 0);
        dc.LineTo(320, 240);
    }
    platform::gui::Bitmap Picture() const { return window->GetBackingImage(); }
    // The size check comes first so that both pictures are read within their bounds.
    static bool SamePixels(const platform::gui::Bitmap& a, const platform::gui::Bitmap& b) {
        if (a.GetSize() != b.GetSize()) return false;
        for (int y = 0; y < a.Height(); ++y)
            for (int x = 0; x < a.Width(); ++x)
                if (a.GetPixel(x, y) != b.GetPixel(x, y)) return false;
        return true;
    }

    std::vector<std::string> log;
    RecordingServices services{&log};
    std::unique_ptr<TestDisplay> display;
};

}  // namespace display_test
