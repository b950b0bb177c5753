// The print manager against a printer on a real unit (a fake one behind the host's printer link) and the
// simulator's print dialog: the kit's host services, raw PCL and the kit's rows byte for byte, the page
// sizes, the mode key and the printer ID, the status texts, and a whole job run by its keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fw/ui/app.h"
#include "fw/ui/print_job.h"
#include "ui_fixture.h"

using namespace fw;

namespace {

const std::string kZeros(64, '\0');
const std::string kRawStart = kZeros +
                              std::string(
                                  "\x1B"
                                  "E"
                                  "\x1B%-12345X@PJL ENTER LANGUAGE=PCL\r\n") +
                              "\x1B*t100R" + "\x1B*r1A";
const std::string kRawEnd = "\x1B*rB" + kZeros +
                            "\x1B%-12345X\x1B"
                            "E\x1B%-12345X" +
                            kZeros;

// A printer at the end of the real unit's printer link: what it was sent (and in how many writes), its
// device ID and port status for the class requests.
struct FakePrinter {
    std::string received;
    std::vector<uint32_t> writes;
    std::vector<std::vector<uint8_t>> setups;
    std::string id = "MFG:Zarvo;MDL:Sim Printer;CMD:PCL;";
    bool present = true;
    bool acceptWrites = true;
    int idReads = 0;

    void Attach(fwtest::ScriptHost& host) {
        host.printerWrite = [this](const uint8_t* data, uint32_t length, const uint8_t* setup) {
            if (setup) setups.emplace_back(setup, setup + 8);
            if (!present || !acceptWrites) return false;
            received.append(reinterpret_cast<const char*>(data), length);
            writes.push_back(length);
            return true;
        };
        host.printerRead = [this](uint8_t* buffer, uint32_t length, uint32_t* got, const uint8_t* setup) {
            *got = 0;
            if (setup) setups.emplace_back(setup, setup + 8);
            if (!present || !setup || setup[0] != 0xA1) return false;
            std::string answer;
            if (setup[1] == 0) {
                ++idReads;
                const size_t n = id.size() + 2;
                answer = std::string{char(n >> 8), char(n)} + id;
            } else if (setup[1] == 1) {
                answer = "\x18";
            }
            *got = std::min<uint32_t>(length, uint32_t(answer.size()));
            std::memcpy(buffer, answer.data(), *got);
            return true;
        };
    }
};

// A window that puts given grey levels into the page it is asked to print (pixel x, y, level).
class PatternWindow : public GuiWindow {
public:
    struct Dot {
        int x, y, level;
    };
    std::vector<Dot> dots;
    int pages = 1;
    std::vector<int> printed;

    int BeginPrint(const GuiRect& r, bool currentOnly) override {
        GuiWindow::BeginPrint(r, currentOnly);
        return pages;
    }
    bool PrintPage(int page) override {
        printed.push_back(page);
        const int stride = canvas.width / 4;
        for (const Dot& d : dots) {
            uint8_t& b = canvas.data[d.y * stride + d.x / 4];
            const int shift = 6 - 2 * (d.x % 4);
            b = uint8_t((b & ~(3 << shift)) | (d.level << shift));
        }
        return true;
    }
};

class FwPrintJob : public fwtest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ShowBase();
        printer.Attach(host);
        PrintJob::PrinterIdCaptured() = false;
        App().notes.clear();
    }
    // Runs the state machine until the job is done (state 15) or stands still.
    static void RunSteps(PrintJob& job) {
        for (int i = 0; i < 100000 && job.state != 15 && job.state > 1; ++i) job.Step();
    }
    static std::string RawRow(const std::string& bytes) {
        return "\x1B*b" + std::to_string(bytes.size()) + "W" + bytes;
    }

    FakePrinter printer;
    PatternWindow window;
};

TEST_F(FwPrintJob, ServicesBufferTheirOutputAndAskTheClassRequests) {
    PrinterServices s;
    EXPECT_TRUE(s.ShouldStop());  // not yet allowed
    s.allowed = true;
    EXPECT_FALSE(s.ShouldStop());
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    uint32_t count = 3000;
    EXPECT_EQ(s.ToDevice(data.data(), &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(printer.writes.empty());
    // What does not fit flushes what is buffered first, then takes at most a buffer's worth.
    count = 5000;
    EXPECT_EQ(s.ToDevice(data.data(), &count), 0);
    EXPECT_EQ(printer.writes, std::vector<uint32_t>{3000});
    EXPECT_EQ(count, 5000u - 4096u);
    EXPECT_EQ(s.fill, 4096u);
    EXPECT_EQ(s.Flush(), 0);
    EXPECT_EQ(printer.writes, (std::vector<uint32_t>{3000, 4096}));
    EXPECT_EQ(printer.received.substr(3000), std::string(data.begin(), data.begin() + 4096));
    s.cancel = true;
    EXPECT_TRUE(s.ShouldStop());

    uint8_t id[64];
    EXPECT_EQ(s.ReadDeviceID(id, sizeof id), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id) + 2, printer.id.size()), printer.id);
    EXPECT_EQ(id[sizeof id - 1], 0x4B);  // the part the answer left keeps the fill
    uint8_t status = 0;
    EXPECT_EQ(s.GetStatus(&status), 0);
    EXPECT_EQ(status, 0x18);
    EXPECT_EQ(printer.setups,
              (std::vector<std::vector<uint8_t>>{{0xA1, 0, 0, 0, 0, 0, 64, 0}, {0xA1, 1, 0, 0, 0, 0, 1, 0}}));

    // Nothing there: the ID is all fill and answers 32; writes fail with the kit's error 2.
    printer.present = false;
    EXPECT_EQ(s.ReadDeviceID(id, sizeof id), PrinterKitServices::kNoDeviceId);
    EXPECT_EQ(std::vector<uint8_t>(id, id + sizeof id), std::vector<uint8_t>(sizeof id, 0x4B));
    EXPECT_NE(s.GetStatus(&status), 0);
    count = 10;
    EXPECT_EQ(s.ToDevice(data.data(), &count), 0);
    EXPECT_EQ(s.Flush(), PrinterKitServices::kIoFailure);
    EXPECT_EQ(s.fill, 0u);

    s.DisplayStatus(5);
    s.DisplayStatus(5);
    s.DisplayStatus(0);
    EXPECT_EQ(s.statusChanges, 2);
    EXPECT_EQ(s.displayStatus, 0);
}

TEST_F(FwPrintJob, ResolutionCommandKeepsOnlyTheKnownResolutions) {
    const struct {
        int dpi;
        const char* want;
    } cases[] = {{75, "\x1B*t75R"},   {100, "\x1B*t100R"}, {150, "\x1B*t150R"}, {200, "\x1B*t200R"},
                 {300, "\x1B*t300R"}, {600, "\x1B*t600R"}, {120, "\x1B*t75R"},  {0, "\x1B*t75R"},
                 {-300, "\x1B*t75R"}, {1200, "\x1B*t75R"}};
    for (const auto& c : cases) EXPECT_EQ(PclResolutionCommand(c.dpi), c.want) << c.dpi;
}

TEST_F(FwPrintJob, PageSizesByOrientation) {
    const struct {
        bool upright;
        int across;
        int width, height, rowWidth, rows, header;
    } cases[] = {
        {true, 960, 800, 1000, 800, 1000, 84},
        {false, 1000, 1000, 800, 800, 1000, 64},  // the table application's page
        {false, 960, 960, 800, 800, 960, 64},
    };
    for (const auto& c : cases) {
        PrintJob job(800, 1000, c.across, 800);
        job.window = &window;
        window.pages = 3;
        job.upright = c.upright;
        job.headerAndFooter = true;
        ASSERT_FALSE(job.Prepare());
        EXPECT_EQ(job.bitmapWidth, c.width);
        EXPECT_EQ(job.bitmapHeight, c.height);
        EXPECT_EQ(job.rowWidth, c.rowWidth);
        EXPECT_EQ(job.rowCount, c.rows);
        EXPECT_EQ(job.headerRows, c.header);
        EXPECT_EQ(job.footerRows, 64);
        EXPECT_EQ(job.totalRows, 3 * (c.rows + c.header + 64));
        EXPECT_EQ(job.bitmap.size(), size_t(4 + c.width * c.height / 4));
        // The drawing rectangle is inset by 6 % of the height, the window's between the header and footer.
        const int d = c.height * 6 / 100;
        EXPECT_EQ(job.drawRect.x, d);
        EXPECT_EQ(job.drawRect.height, c.height - 2 * d);
        EXPECT_EQ(job.windowRect.y, d + GetFontHeightById(1));
        EXPECT_EQ(job.windowRect.height, c.height - 2 * d - 2 * GetFontHeightById(1));
        window.EndPrint();
    }
}

// Raw PCL, the page across: each printed row is a bitmap column read from the bottom up; 801 pixels a
// row take 101 bytes.
TEST_F(FwPrintJob, RawJobAcrossIsTheBitmapsColumnsFromTheBottom) {
    PrintJob job(800, 1000, 4, 801);
    window.dots = {{0, 800, 3}, {1, 0, 1}, {2, 792, 2}};
    job.window = &window;
    job.CheckPrinter();
    ASSERT_TRUE(job.printerFound);
    job.OnCommand(PrintJob::kKeyMode);
    ASSERT_TRUE(job.rawMode);
    printer.received.clear();
    printer.writes.clear();
    job.OnCommand(PrintJob::kKeyPrint);
    ASSERT_EQ(job.state, 3);
    RunSteps(job);
    EXPECT_EQ(job.state, 15);

    std::string rows[4];
    for (std::string& r : rows) r.assign(101, '\0');
    rows[0][0] = char(0x80);    // bottom left
    rows[1][100] = char(0x80);  // top of column 1: the row's last pixel
    rows[2][1] = char(0x80);    // 8 rows above the bottom
    const std::string want =
        kRawStart + RawRow(rows[0]) + RawRow(rows[1]) + RawRow(rows[2]) + RawRow(rows[3]) + kRawEnd;
    EXPECT_EQ(printer.received, want);
    for (uint32_t n : printer.writes) EXPECT_LE(n, uint32_t(PrintJob::kRawBufferBytes));
    EXPECT_EQ(job.rowsSent, 4);
}

TEST_F(FwPrintJob, RawJobUprightTakesBitmapRowsAndSpansWrites) {
    // 2 pages of 16 x 400: every level above 0 prints; 400 rows of 2 bytes and the pieces around them
    // go out in writes of at most 2048 bytes.
    PrintJob job(16, 400, 960, 800);
    window.pages = 2;
    window.dots = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {7, 0, 3}, {8, 399, 1}, {15, 399, 2}};
    job.window = &window;
    job.upright = true;
    job.CheckPrinter();
    job.OnCommand(PrintJob::kKeyMode);
    printer.received.clear();
    printer.writes.clear();
    job.OnCommand(PrintJob::kKeyPrint);
    RunSteps(job);
    ASSERT_EQ(job.state, 15);
    EXPECT_EQ(window.printed, (std::vector<int>{1, 2}));

    std::string page = kRawStart + RawRow(std::string("\x71\x00", 2));
    for (int r = 1; r < 399; ++r) page += RawRow(std::string(2, '\0'));
    page += RawRow(std::string("\x00\x81", 2)) + kRawEnd;
    EXPECT_EQ(printer.received, page + page);
    ASSERT_GT(printer.writes.size(), 2u);
    for (uint32_t n : printer.writes) EXPECT_LE(n, uint32_t(PrintJob::kRawBufferBytes));
}

// The kit: white header rows, the image as RGB rows in the kit's greys (two darker ones print), white
// footer rows, each page a job of its own.
TEST_F(FwPrintJob, KitJobSendsHeaderImageAndFooterRows) {
    PrintJob job(8, 2, 960, 800);
    window.dots = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {7, 1, 3}};
    job.window = &window;
    job.upright = true;
    job.CheckPrinter();
    EXPECT_EQ(job.printerName, WString(u"Sim Printer"));
    EXPECT_EQ(job.statusLine[0], WString(u"Press F1 to start: Sim Printer"));
    printer.received.clear();
    job.OnCommand(PrintJob::kKeyPrint);
    EXPECT_EQ(job.statusLine[0], WString(u"Printing To: Sim Printer"));
    RunSteps(job);
    ASSERT_EQ(job.state, 15);

    const std::string white = RawRow(std::string(1, '\0'));
    std::string want =
        "\x1B"
        "E\x1B*t300R\x1B*r1A";
    for (int i = 0; i < 84; ++i) want += white;
    want += RawRow("\x30") + RawRow("\x01");
    for (int i = 0; i < 64; ++i) want += white;
    want +=
        "\x1B*rB\x1B"
        "E";
    EXPECT_EQ(printer.received, want);
    EXPECT_EQ(job.rowsSent, job.totalRows);
    EXPECT_EQ(job.services, nullptr);  // the kit's objects live for one page
}

TEST_F(FwPrintJob, ModeKeyReadsThePrinterIdOncePerRun) {
    App().notes = {WString()};
    PrintJob first(800, 1000, 960, 800);
    first.CheckPrinter();
    const int before = printer.idReads;
    first.OnCommand(PrintJob::kKeyMode);
    EXPECT_EQ(printer.idReads, before + 1);
    EXPECT_EQ(first.printerName, WString(u"RAW PCL"));
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.statusLine[0], WString(u"Press F1 to start: RAW PCL"));
    const WString line = WString(u"Raw Printer ID Contents: MFG:Zarvo;MDL:Sim Printer;CMD:PCL;");
    EXPECT_EQ(App().notes, std::vector<WString>{line});  // the empty only line is replaced

    first.OnCommand(PrintJob::kKeyMode);  // back to the kit: its model name, no second ID capture
    EXPECT_FALSE(first.rawMode);
    EXPECT_EQ(first.printerName, WString(u"Sim Printer"));
    EXPECT_EQ(first.state, 1);

    const int kitReads = printer.idReads;
    PrintJob second(800, 1000, 960, 800);
    second.OnCommand(PrintJob::kKeyMode);
    EXPECT_EQ(printer.idReads, kitReads);
    EXPECT_EQ(App().notes.size(), 1u);

    // A later run inserts its line first; a short ID leaves the job without a printer.
    PrintJob::PrinterIdCaptured() = false;
    printer.id = "MDL:x;";
    App().notes = {WString(u"mine")};
    PrintJob third(800, 1000, 960, 800);
    third.OnCommand(PrintJob::kKeyMode);
    EXPECT_EQ(third.state, 0);
    EXPECT_EQ(App().notes, (std::vector<WString>{WString(u"Raw Printer ID Contents: MDL:x;"), WString(u"mine")}));
    // Once started, the mode key does nothing.
    third.started = true;
    third.OnCommand(PrintJob::kKeyMode);
    EXPECT_TRUE(third.rawMode);
}

TEST_F(FwPrintJob, StatusLineFollowsTheKitsDisplayStatus) {
    PrintJob job(800, 1000, 960, 800);
    job.pageCount = 2;
    job.currentPage = 1;
    job.state = 0;
    job.services = std::make_unique<PrinterServices>();
    const struct {
        int status;
        const char16_t* want;
    } cases[] = {
        {0, u"Currently Printing. Pg. 1 of 2"},
        {1, u"Printing Complete."},
        {2, u"Printing Canceled."},
        {9,
         u"The print cartridge is either missing or installed incorrectly. Check the printer cartridge and push "
         u"the resume button on the printer."},
        {10,
         u"The print cartridge is either missing or installed incorrectly. Check the printer cartridge and push "
         u"the resume button on the printer."},
        {17, u"Cannot properly identify the printer."},
        {18, u"The printer is out of paper. Insert the paper into paper tray and continue."},
        {19, u"The printer is out of paper. Insert the paper into paper tray and continue."},
        {20,
         u"Requested media size and the phototray status do not match. Engage or disengage phototray based on "
         u"the requested paper."},
        {21, u"ACCEPT_DEFAULT"},
        {22, u"DISPLAY_PRINTCONTEXT_WARN"},
        {23, u"DISPLAY_PRINTMODE_WARN"},
        {24, u"DISPLAY_JOB_WARN"},
        {25, u""},
        {-1, u""},
    };
    job.lastStatus = -2;
    for (const auto& c : cases) {
        job.services->displayStatus = c.status;
        job.Step();
        EXPECT_EQ(job.statusLine[1], WString(c.want)) << c.status;
    }
    // Without services: nothing to show before the start, printing after it.
    job.services.reset();
    job.lastStatus = 5;
    job.Step();
    EXPECT_EQ(job.statusLine[1], WString(u""));
    job.started = true;
    job.Step();
    EXPECT_EQ(job.statusLine[1], WString(u"Currently Printing. Pg. 1 of 2"));
}

// No printer: the popup names the simulator's printer, F1 prints every page through the print dialog and
// the popup ends with result 1; Cancel ends it with 9.
TEST_F(FwPrintJob, WithoutAPrinterPagesGoToThePrintDialog) {
    printer.present = false;
    std::vector<std::vector<uint8_t>> shown;
    host.preview = [&](const uint8_t* page) {
        const int w = page[0] | page[1] << 8, h = page[2] | page[3] << 8;
        shown.emplace_back(page, page + 4 + w * h / 4);
        return true;
    };
    window.pages = 2;
    window.title = u"Graph";
    window.dots = {{500, 400, 3}};
    App().SetExperimentName(u"Run1");
    PrintJob job(800, 1000, 960, 800);
    int step = 0;
    host.onIdle = [&] {
        if (step++ == 0) {
            EXPECT_EQ(job.statusLine[0], WString(u"Press F1 to start: Simulator Printer"));
            EXPECT_EQ(job.statusLine[1], WString(u"Waiting:"));
            job.Draw();
            EXPECT_TRUE(ScreenMatches("print-popup"));
            Press(kKeyMenu1);
        }
        return CurrentWindow() == &job;
    };
    EXPECT_FALSE(job.Start(&window, false, true, false));
    EXPECT_EQ(job.result, 1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(window.printed, (std::vector<int>{1, 2}));
    EXPECT_EQ(shown[0][0] | shown[0][1] << 8, 960);
    EXPECT_EQ(shown[0][2] | shown[0][3] << 8, 800);
    // The window's dot, and ink in the header band (title, date, experiment) and the footer's page number.
    const auto level = [&](const std::vector<uint8_t>& p, int x, int y) {
        return (p[4 + y * 240 + x / 4] >> (6 - 2 * (x % 4))) & 3;
    };
    EXPECT_EQ(level(shown[0], 500, 400), 3);
    const auto inked = [&](const std::vector<uint8_t>& p, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < 960; ++x)
                if (level(p, x, y)) return true;
        return false;
    };
    const int d = 48, band = GetFontHeightById(1);
    EXPECT_TRUE(inked(shown[0], d, d + band));
    EXPECT_TRUE(inked(shown[1], 800 - d - band, 800 - d));
    EXPECT_NE(shown[0], shown[1]);  // "Pg. 1 of 2" and "Pg. 2 of 2"
    EXPECT_EQ(window.canvas.data, ScreenCanvas().data);
    EXPECT_EQ(window.printing, 0);

    PrintJob cancelled(800, 1000, 960, 800);
    Press(kKeyMenu1 + 1);
    EXPECT_TRUE(cancelled.Start(&window, true, false, true));
    EXPECT_EQ(cancelled.result, 9);
}

}  // namespace
