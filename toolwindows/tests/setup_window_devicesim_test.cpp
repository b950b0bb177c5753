// The setup window on the plug-and-play source against devicesim: a Voltvane with two sensors shows as
// one picture with both sensors' icons at the rectangles its record holds.
#include "acquisition/ui/SensorIcons.h"
#include "dmui_test_support.h"
#include "platform/gui/testing.h"
#include "plindo_manager_fixture.h"
#include "toolwindows/SetupWindow.h"

namespace {

namespace gui = platform::gui;

class DevicesimSetupWindow : public plindomanagertest::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        LanguageResources::Instance().SetSource(nullptr);
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        acquisition_ui::InstallSensorIconPainter();
        StartSimulator();
        manager_ = MakeManager(true);
        Control("plug 0 product=5 ports=3");
        for (int port = 0; port < 2; ++port)
            Control("sensor 0 " + std::to_string(port) + " image=" + Staged("Force.sds") + " size=2 values=const:1000");
        Service();
        Service();
        ASSERT_EQ(manager_->InterfaceCount(), 1);
        gui::CreateParams p;
        p.style = gui::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 900, 700};
        ASSERT_TRUE(host_.Create(p));
    }
    void TearDown() override {
        if (view_) view_->Destroy();
        view_.reset();
        host_.Destroy();
        ManagerFixture::TearDown();
    }
    gui::Window host_;
    std::unique_ptr<SetupWindowView> view_;
};

TEST_F(DevicesimSetupWindow, VoltvaneWithTwoSensorsShowsBothIconsWhereTheRecordSays) {
    view_ = std::make_unique<SetupWindowView>();
    ASSERT_TRUE(view_->CreateView(&host_, platform::Rect{0, 0, 880, 680}));
    view_->OnInitialUpdate();
    CommonSetupDiagram& d = view_->diagram;
    ASSERT_EQ(d.GetCount(), 2);
    ASSERT_GE(d.Entries()->size(), 1u);
    const SetupPicture& voltvane = *d.Entries()->front();
    EXPECT_EQ(voltvane.bitmapNumber, 29006);
    EXPECT_EQ(voltvane.bitmapRect[0], 10);
    EXPECT_EQ(voltvane.bitmapRect[3], 120);
    // Both sensors drawn, each 32 x 32 under its connector (the icon's middle on the connector's x), and
    // no red square of a sensor whose picture could not be had.
    int drawn = 0;
    for (const SetupPictureItem& c : voltvane.items) {
        if (!c.sourceKey) continue;
        EXPECT_EQ(c.iconRect[0], 10 + c.x - 16);
        EXPECT_EQ(c.iconRect[2] - c.iconRect[0], 32);
        EXPECT_EQ(c.iconRect[3] - c.iconRect[1], 32);
        EXPECT_NE(d.Picture().GetPixel(c.iconRect[0] + 16, c.iconRect[1] + 16), gui::RGB(255, 0, 0));
        ++drawn;
    }
    EXPECT_EQ(drawn, 2);
    if (const char* out = std::getenv("VX_SETUP_VOLTVANE_PNG")) gui::testing::SaveBitmapPng(d.Picture(), out);
}

}  // namespace
