// The setup window on the plug-and-play source against devicesim: a Voltvane with two sensors shows as
// one picture with both sensors' icons (drawn from their datasheets) at the rectangles its record holds.
// The sensor chooser's plug-and-play list shows the icons of the module beside the datasheets.
#include <fstream>
#include <set>

#include "acquisition/link/SensorDataSheet.h"
#include "acquisition/sources/PlindoInterface.h"
#include "acquisition/sources/PlindoSensor.h"
#include "acquisition/ui/SensorIcons.h"
#include "dmui_test_support.h"
#include "platform/gui/testing.h"
#include "plindo_manager_fixture.h"
#include "toolwindows/InterfaceChooser.h"
#include "toolwindows/SensorChooser.h"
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
        // The sensor's own picture (its datasheet's icon), not a blank square.
        int inked = 0;
        for (int y = c.iconRect[1]; y < c.iconRect[3]; ++y)
            for (int x = c.iconRect[0]; x < c.iconRect[2]; ++x)
                inked += d.Picture().GetPixel(x, y) != gui::RGB(255, 255, 255);
        EXPECT_GT(inked, 40);
        ++drawn;
    }
    EXPECT_EQ(drawn, 2);
    if (const char* out = std::getenv("VX_SETUP_VOLTVANE_PNG")) gui::testing::SaveBitmapPng(d.Picture(), out);
}

// The interface chooser against devicesim's wireless link on COM3: the port typed in lower case is kept
// upper-cased, plug-and-play chosen connects the manager, which finds the link there; the setup picture then
// shows the link's picture with its name and version.
class DevicesimInterfaceChooser : public plindomanagertest::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        LanguageResources::Instance().SetSource(nullptr);
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        acquisition_ui::InstallSensorIconPainter();
        StartSimulator();
        const std::string answer = ControlAnswer("skyvane COM3 version=66 image=" + Staged("Temperature.sds"));
        ASSERT_NE(answer.find("COM3"), std::string::npos) << answer;
        manager_ = MakeManager(false);
        gui::CreateParams p;
        p.style = gui::WS_OVERLAPPEDWINDOW;
        p.rect = {0, 0, 900, 700};
        ASSERT_TRUE(host_.Create(p));
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        if (view_) view_->Destroy();
        view_.reset();
        host_.Destroy();
        ManagerFixture::TearDown();
    }
    gui::Window host_;
    std::unique_ptr<SetupWindowView> view_;
};

TEST_F(DevicesimInterfaceChooser, PlugAndPlayWithTheLinkOnCom3ShowsTheLinksPictureAndVersion) {
    EXPECT_EQ(manager_->InterfaceCount(), 0);
    bool answered = false;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        if (auto* dlg = dynamic_cast<ChooseIfaceDlg*>(&d)) {
            answered = true;
            dlg->GetDlgItem(ChooseIfaceDlg::kPortCombo)->SetText(u"com3");
            dlg->SendDlgItemMessage(ChooseIfaceDlg::kPlugAndPlay, gui::BM_CLICK);
            dlg->OnOK();
        }
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    ChooseInterface();
    ASSERT_TRUE(answered);
    WString port;
    ASSERT_EQ(RegistryReadString(ChooseIfaceDlg::kPortKey, port, 256, nullptr, HKEY_CURRENT_USER), 0);
    EXPECT_EQ(port.ToU16(), u"COM3");
    Service();
    Service();
    ASSERT_EQ(manager_->InterfaceCount(), 1);
    EXPECT_EQ(manager_->InterfaceAt(0)->DeviceType(), PlindoInterface::kSkyvane);

    view_ = std::make_unique<SetupWindowView>();
    ASSERT_TRUE(view_->CreateView(&host_, platform::Rect{0, 0, 880, 680}));
    view_->OnInitialUpdate();
    CommonSetupDiagram& d = view_->diagram;
    ASSERT_GE(d.Entries()->size(), 1u);
    const SetupPicture& link = *d.Entries()->front();
    EXPECT_EQ(link.bitmapNumber, 29014);
    EXPECT_EQ(std::u16string(link.text), u"COM3 v42");
    // The link's picture is drawn where its record says.
    const int x = link.bitmapRect[0] + (link.bitmapRect[2] - link.bitmapRect[0]) / 2;
    const int y = link.bitmapRect[1] + (link.bitmapRect[3] - link.bitmapRect[1]) / 2;
    EXPECT_GT(link.bitmapRect[2], link.bitmapRect[0]);
    EXPECT_NE(d.Picture().GetPixel(x, y), gui::RGB(255, 255, 255));
    // Shift and a click on it show its text.
    gui::testing::InjectKey(gui::VK_SHIFT, true);
    d.ListBox()->Send(gui::WM_LBUTTONDOWN, gui::MK_SHIFT,
                      gui::MAKELPARAM(link.bitmapRect[0] + 2, link.bitmapRect[1] + 2));
    gui::testing::InjectKey(gui::VK_SHIFT, false);
    EXPECT_EQ(ui_.Count(u"Firmware version COM3 v42"), 1);
    if (const char* out = std::getenv("VX_SETUP_SKYVANE_PNG")) gui::testing::SaveBitmapPng(d.Picture(), out);
}

// Two interfaces at once: a Voltvane with two sensors beside a Skyvane link with one. The picture holds both
// interfaces side by side, each with its sensors' icons drawn under its own connectors.
class DevicesimTwoInterfaces : public DevicesimInterfaceChooser {};

TEST_F(DevicesimTwoInterfaces, AVoltvaneAndASkyvaneLinkShowSideBySideWithTheirSensors) {
    Control("plug 0 product=5 ports=3");
    for (int port = 0; port < 2; ++port)
        Control("sensor 0 " + std::to_string(port) + " image=" + Staged("Force.sds") + " size=2 values=const:1000");
    ASSERT_EQ(RegistryWriteString(ChooseIfaceDlg::kPortKey, u"COM3", nullptr, HKEY_CURRENT_USER), 0);
    manager_ = MakeManager(true);
    for (int i = 0; i < 4; ++i) Service();
    ASSERT_EQ(manager_->InterfaceCount(), 2);

    view_ = std::make_unique<SetupWindowView>();
    ASSERT_TRUE(view_->CreateView(&host_, platform::Rect{0, 0, 880, 680}));
    view_->OnInitialUpdate();
    CommonSetupDiagram& d = view_->diagram;
    ASSERT_EQ(d.Entries()->size(), 2u);
    const SetupPicture* box = nullptr;
    const SetupPicture* link = nullptr;
    for (const SetupPicture* e : *d.Entries()) (e->bitmapNumber == 29014 ? link : box) = e;
    ASSERT_NE(box, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(box->bitmapNumber, 29006);
    // Side by side, neither over the other.
    EXPECT_TRUE(box->bitmapRect[2] <= link->bitmapRect[0] || link->bitmapRect[2] <= box->bitmapRect[0]);
    int sensors[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const SetupPicture& p = k == 0 ? *box : *link;
        for (const SetupPictureItem& c : p.items) {
            if (!c.sourceKey) continue;
            // Under its own interface's picture, drawn from its datasheet (not blank, not the red square).
            EXPECT_GE(c.iconRect[0], p.bitmapRect[0] - 16);
            EXPECT_LE(c.iconRect[2], p.bitmapRect[2] + 16);
            EXPECT_NE(d.Picture().GetPixel(c.iconRect[0] + 16, c.iconRect[1] + 16), gui::RGB(255, 0, 0));
            int inked = 0;
            for (int y = c.iconRect[1]; y < c.iconRect[3]; ++y)
                for (int x = c.iconRect[0]; x < c.iconRect[2]; ++x)
                    inked += d.Picture().GetPixel(x, y) != gui::RGB(255, 255, 255);
            EXPECT_GT(inked, 40);
            ++sensors[k];
        }
    }
    EXPECT_EQ(sensors[0], 2);
    EXPECT_EQ(sensors[1], 1);
    if (const char* out = std::getenv("VX_SETUP_TWO_PNG")) gui::testing::SaveBitmapPng(d.Picture(), out);
}

// The sensor chooser's plug-and-play list with the staged icon module beside the sheets: every sensor's
// item shows its icon at (left + 2, top + 3), the same picture as its datasheet's.
class PlugAndPlayChooserIcons : public plindomanagertest::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        LanguageResources::Instance().SetSource(nullptr);
        ASSERT_TRUE(dmui_test::LoadEnglishModule());
        std::filesystem::copy_file(Staged("SensorIcons.so"), dir_ / "datasheets" / "SensorIcons.so");
        manager_ = MakeManager(true);
    }
    void TearDown() override {
        gui::SetModalDialogHook(nullptr);
        ManagerFixture::TearDown();
    }
    // The black pixels of a picture, moved so that the top-left one is at (0, 0).
    static std::set<std::pair<int, int>> Ink(const std::vector<std::pair<int, int>>& points) {
        int x0 = 1 << 20, y0 = 1 << 20;
        for (auto [x, y] : points) x0 = std::min(x0, x), y0 = std::min(y0, y);
        std::set<std::pair<int, int>> out;
        for (auto [x, y] : points) out.insert({x - x0, y - y0});
        return out;
    }
};

TEST_F(PlugAndPlayChooserIcons, EveryListedSensorShowsItsDatasheetPicture) {
    std::unique_ptr<SensorList> offered(manager_->ListSensors(4));
    ASSERT_EQ(offered->size(), std::size(kSheets));
    int checked = 0;
    gui::SetModalDialogHook([&](gui::Dialog& d) {
        auto* chooser = dynamic_cast<AddSensorDlg*>(&d);
        // Checked in a call of its own, so that a failed assertion still ends the dialog below.
        if (chooser)
            [&] {
                gui::Window* list = chooser->GetDlgItem(AddSensorDlg::kSensorList);
                ASSERT_EQ(list->Send(gui::LB_GETCOUNT), static_cast<gui::LRESULT>(offered->size()));
                list->Send(gui::LB_SETCURSEL, static_cast<gui::WPARAM>(-1));  // no focus rectangle in the way
                gui::testing::RunUntilIdle();
                const gui::Bitmap shot = list->GetBackingImage();
                for (size_t i = 0; i < offered->size(); ++i) {
                    const SensorListEntry& e = (*offered)[i];
                    SCOPED_TRACE(e.name.ToUtf8());
                    EXPECT_EQ(e.iconModule.ToU16(), store_.ToU16() + u"SensorIcons.so");
                    DataSheetEntry entry;
                    ASSERT_TRUE(manager_->Folder().Find(e.sensorType, &entry));
                    std::ifstream f(WString(entry.path).ToUtf8(), std::ios::binary);
                    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
                    SensorDataSheet sheet;
                    ASSERT_TRUE(sheet.Parse(bytes.data(), bytes.size()));
                    PlindoSensor sensor(nullptr, -1, 1000);
                    sensor.LoadFromDataSheet(sheet);
                    IconImage picture(16);
                    ASSERT_TRUE(sensor.DrawIcon(&picture, false));
                    std::vector<std::pair<int, int>> want, shown;
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x)
                            if (picture.At(x, y) == 0) want.push_back({x, y});
                    // The icon column left of the name (x 22), in the item's row; the list's frame (black, at most 2
                    // pixels) moves the client area and is left out.
                    platform::Rect item;
                    list->Send(gui::LB_GETITEMRECT, i, reinterpret_cast<gui::LPARAM>(&item));
                    for (int y = item.top + 2; y < item.top + AddSensorDlg::kItemHeight + 2; ++y)
                        for (int x = 2; x < 21; ++x)
                            if (shot.GetPixel(x, y) == gui::RGB(0, 0, 0)) shown.push_back({x, y});
                    ASSERT_FALSE(want.empty());
                    ASSERT_FALSE(shown.empty());
                    EXPECT_EQ(Ink(shown), Ink(want));
                    auto corner = [](const std::vector<std::pair<int, int>>& points) {
                        std::pair<int, int> c{1 << 20, 1 << 20};
                        for (auto [x, y] : points) c = {std::min(c.first, x), std::min(c.second, y)};
                        return c;
                    };
                    const int dx = corner(shown).first - corner(want).first - item.left - 2;
                    const int dy = corner(shown).second - corner(want).second - item.top - 3;
                    EXPECT_EQ(dx, dy);
                    EXPECT_TRUE(dx >= 0 && dx <= 2) << dx;
                    ++checked;
                }
            }();
        if (!d.IsEnded()) d.EndDialog(gui::IDCANCEL);
    });
    EXPECT_EQ(ChooseSensor(nullptr), 0);
    EXPECT_EQ(checked, static_cast<int>(offered->size()));
}

}  // namespace
