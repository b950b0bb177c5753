// The print manager of a simulated firmware printing to the printer on an ostro-unit process's SIE 2:
// the unit's printer model captures the raw job and the kit's job byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "fw/graphics/uitext.h"
#include "fw/ui/app.h"
#include "fw/ui/print_job.h"
#include "fw/ui/window.h"
#include "ostro/headless_host.h"
#include "ostro/real_unit.h"
#include "ostro/unit_program.h"
#include "platform/devices/usb_link.h"
#include "platform/devices/usb_link_server.h"
#include "platform/process.h"
#include "testsupport/DevicesimLauncher.h"
#include "testsupport/TempFolder.h"
#include "testsupport/Waits.h"

namespace {

namespace dev = platform::devices;

// A page with one black pixel in the top left corner and one in the bottom right.
class CornerWindow : public fw::GuiWindow {
public:
    // The return value is the page count: 1, so the job asks for a single page. The base call
    // comes first to keep the window's own print setup.
    int BeginPrint(const fw::GuiRect& r, bool currentOnly) override {
        GuiWindow::BeginPrint(r, currentOnly);
        return 1;
    }
    bool PrintPage(int) override {
        // The canvas packs four pixels to a byte, two bits each with the leftmost in the top bits,
        // so 0xC0 and 0x03 each set one whole pixel. On the 4 x 801 page the stride is 1 and the
        // bytes touched are 0 and 800; on the 8 x 2 page it is 2 and they are 0 and 3.
        const int stride = canvas.width / 4;
        canvas.data[0] |= 0xC0;
        canvas.data[(canvas.height - 1) * stride + stride - 1] |= 0x03;
        return true;
    }
};

TEST(FwPrintJobOnUnit, RawAndKitJobsReachTheUnitsPrinter) {
    testsupport::TempFolder folder("print-job-unit"), data("print-job-unit-data");
    // The job takes its printer name from the MDL field of this ID, and the raw note quotes the ID
    // whole.
    const auto scenario = folder.Put("unit.txt", "usb printer printed.bin MFG:Zarvo;MDL:Test Jet;CMD:PCL;\n");
    // Must be set before the driver opens, since the driver looks for the unit in this folder.
    // Index 5 has to agree between the unit's arguments, its control name and Open.
    const testsupport::ScopedEnv env(dev::kUsbLinkDirVariable, folder.str().c_str());
    auto unit = platform::Process::Start(VX_OSTRO_UNIT, {"--folder", folder.str(), "--index", "5", "--data", data.str(),
                                                         "--scenario", scenario.string()});
    ASSERT_TRUE(unit.has_value());
    std::string answer;
    std::string why;
    ASSERT_TRUE(testsupport::WaitForServerOf(*unit, "ostro-unit", folder.path(), ostro::UnitControlName(5), &why))
        << why;
    ASSERT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "status", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(5)));
    {
        ZarvoUSBDriver link;
        ASSERT_TRUE(link.Open(5));
        ostro::RealUnit real(link);
        ostro::HeadlessHost host(ostro::HeadlessHost::Time::Real);
        host.SetRealUnit(&real);
        fw::SetLanguageId(1033);
        fw::SelectLanguage(1033);
        // This flag belongs to the class rather than to one job, so a value left by an earlier job
        // in the process would carry over.
        fw::PrintJob::PrinterIdCaptured() = false;
        CornerWindow window;

        // Raw PCL across a 4 x 801 page: four rows of 101 bytes, the corners at their two ends.
        fw::PrintJob raw(800, 1000, 4, 801);
        raw.window = &window;
        raw.CheckPrinter();
        ASSERT_TRUE(raw.printerFound);
        EXPECT_EQ(raw.printerName, fw::WString(u"Test Jet"));
        raw.OnCommand(fw::PrintJob::kKeyMode);
        EXPECT_EQ(fw::App().notes.front(), fw::WString(u"Raw Printer ID Contents: MFG:Zarvo;MDL:Test Jet;CMD:PCL;"));
        raw.OnCommand(fw::PrintJob::kKeyPrint);
        // The bound turns a job that never reaches state 15 into a failed assertion instead of a
        // hang.
        for (int i = 0; i < 100 && raw.state != 15; ++i) raw.Step();
        ASSERT_EQ(raw.state, 15);

        const std::string zeros(64, '\0');
        // The literal is split after \x1B because E is a hex digit and would be read as part of
        // the escape.
        std::string want = zeros +
                           "\x1B"
                           "E\x1B%-12345X@PJL ENTER LANGUAGE=PCL\r\n\x1B*t100R\x1B*r1A";
        // 801 pixels at one bit each need 101 bytes, the last holding a single pixel in its top
        // bit: the top left pixel is number 800 from the bottom, so byte 100 is 0x80.
        std::string first(101, '\0'), last(101, '\0');
        first[100] = char(0x80);  // column 0 read from the bottom: the top left pixel comes last
        // In column 3 the bottom pixel is read first, so it is the top bit of byte 0.
        last[0] = char(0x01 << 7);
        want += "\x1B*b101W" + first;
        for (int r = 1; r < 3; ++r) want += "\x1B*b101W" + std::string(101, '\0');
        want += "\x1B*b101W" + last;
        want += "\x1B*rB" + zeros +
                "\x1B%-12345X\x1B"
                "E\x1B%-12345X" +
                zeros;
        EXPECT_EQ(testsupport::ReadFile(folder / "printed.bin"), want);

        // The kit: an upright 8 x 2 page in one-bit PCL raster at 300 dpi after 84 white rows.
        std::filesystem::remove(folder / "printed.bin");
        // The raw output is removed first because the printer adds each transfer to the end of its
        // file. This page's size is the first pair of numbers, where the raw job's was the second.
        fw::PrintJob kit(8, 2, 960, 800);
        kit.window = &window;
        kit.upright = true;
        kit.CheckPrinter();
        kit.OnCommand(fw::PrintJob::kKeyPrint);
        for (int i = 0; i < 1000 && kit.state != 15; ++i) kit.Step();
        ASSERT_EQ(kit.state, 15);
        std::string page =
            "\x1B"
            "E\x1B*t300R\x1B*r1A";
        // The NUL is added as a character, since a C string would end at it; a white row still
        // carries its one data byte.
        for (int i = 0; i < 84; ++i) page += std::string("\x1B*b1W", 5) + '\0';
        // Eight pixels fit one byte: the left corner is 0x80 in the first row, the right one 0x01
        // in the second.
        page += std::string("\x1B*b1W\x80", 6) + std::string("\x1B*b1W\x01", 6);
        for (int i = 0; i < 64; ++i) page += std::string("\x1B*b1W", 5) + '\0';
        page +=
            "\x1B*rB\x1B"
            "E";
        EXPECT_EQ(testsupport::ReadFile(folder / "printed.bin"), page);
        // Detached while the real unit and its link still exist; both are gone before the unit is
        // told to quit.
        host.SetRealUnit(nullptr);
    }
    EXPECT_TRUE(dev::UsbLinkServer::SendControl(folder.str(), "quit", &answer, testsupport::kControlBoundMs,
                                                ostro::UnitControlName(5)));
    int code = -1;
    EXPECT_TRUE(testsupport::Ended(*unit, "ostro-unit", &code));
    EXPECT_EQ(code, 0);
}

}  // namespace
