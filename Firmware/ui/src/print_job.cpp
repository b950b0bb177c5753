// The print manager: the status popup and its state machine, the printer kit's host services, raw PCL.
#include "fw/ui/print_job.h"

#include <algorithm>
#include <cstring>

#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "fw/platform/host.h"
#include "fw/ui/app.h"
#include "fw/ui/menu.h"
#include "fw/ui/status_bar.h"

namespace fw {

namespace {
// Prints a window's pages through a modal popup whose idle calls drive a state machine. Start
// looks for a printer and opens the popup; the print key runs Prepare, which draws the window into
// a bitmap with two bits a pixel, and OnIdle then calls Step until the popup ends. Pages go to the
// preview, to the printer kit as RGB rows, or to the printer as raw PCL rows. The kit reaches the
// printer through PrinterServices, whose status and cancel fields it shares with the popup. The
// kit job stands on the context and the context on the services, so they are built in that order
// and released in reverse.
constexpr int kDeviceIdBytes = 512;
constexpr int kKitModelPixels = 320, kKitCheckPixels = 300;
constexpr int kKitColorMode = 2;
constexpr int kBlocked = 12, kCancelState = 14, kDone = 15;
constexpr double kInset = 0.06;

// The kit's greys for the four levels, and the raw job's one bit (a level above 0 prints).
constexpr uint8_t kKitGrey[4] = {0xFF, 0xC3, 0x5A, 0x00};

// Built with an explicit length, so the 64 NUL bytes survive when the string is joined to others.
const std::string kZeros(64, '\0');

// The step through uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
WString Ascii(const std::string& s) {
    WString w;
    for (char c : s) w += char16_t(uint8_t(c));
    return w;
}

WString Number(int n) {
    WString w;
    w.Format(u"%d", n);
    return w;
}

WString FormatText(unsigned id, const WString& arg) {
    WString w;
    w.Format(GetUiText(id), arg.c_str());
    return w;
}

// The status display's texts by the kit's state (texts 669..689); states 21..24 are the kit's own words.
WString StatusText(int status, int page, int pages) {
    if (status == 0) {
        WString pg;
        pg.Format(GetUiText(texts::kTextPgOf), Number(page).c_str(), Number(pages).c_str());
        WString w = GetUiText(texts::kTextCurrentlyPrinting);
        w += u" ";
        w += pg;
        return w;
    }
    // Relies on the text ids being consecutive: state 3 takes the third text after
    // kTextCurrentlyPrinting.
    if (status >= 1 && status <= 17) return GetUiText(unsigned(texts::kTextCurrentlyPrinting + status));
    if (status == 18 || status == 19) return GetUiText(texts::kTextThePrinterIsOut687);
    if (status == 20) return GetUiText(texts::kTextRequestedMediaSizeAnd);
    static const char16_t* const kWords[] = {u"ACCEPT_DEFAULT", u"DISPLAY_PRINTCONTEXT_WARN", u"DISPLAY_PRINTMODE_WARN",
                                             u"DISPLAY_JOB_WARN"};
    if (status >= 21 && status <= 24) return kWords[status - 21];
    return {};
}
}  // namespace

// ---- PrinterServices

PrinterServices::~PrinterServices() { Flush(); }

// Buffers what the kit sends and lowers *count to the bytes not taken. When the piece does not fit
// behind the buffered bytes, those are flushed first and the piece starts a fresh buffer. One that
// is 100 bytes longer than the whole buffer leaves *count at 100 with a return of 0, so the caller
// has to look at both.
int PrinterServices::ToDevice(const uint8_t* data, uint32_t* count) {
    if (fill + *count > kBufferBytes) {
        if (Flush() != 0) return kIoFailure;
        const uint32_t taken = std::min(*count, kBufferBytes);
        std::memcpy(buffer, data, taken);
        fill = taken;
        *count -= taken;
        return 0;
    }
    std::memcpy(buffer + fill, data, *count);
    fill += *count;
    *count = 0;
    return 0;
}

// An empty buffer counts as success and writes nothing. The fill is reset even when the write
// fails, so those bytes are dropped and not sent twice.
int PrinterServices::Flush() {
    if (fill == 0) return 0;
    const bool ok = Host().RealUnitPrinterWrite(buffer, fill, nullptr);
    fill = 0;
    return ok ? 0 : kIoFailure;
}

// The count is capped at what was asked for and is 0 after a failure, so the caller does not read
// past its buffer.
int PrinterServices::FromDevice(uint8_t* data, uint32_t* count) {
    uint32_t got = 0;
    const bool ok = Host().RealUnitPrinterRead(data, *count, &got, nullptr);
    *count = ok ? std::min(got, *count) : 0;
    return ok ? 0 : kIoFailure;
}

int PrinterServices::ReadDeviceID(uint8_t* data, int length) {
    if (length <= 0) return kNoDeviceId;
    // Filled beforehand so that bytes the printer does not answer hold a known value.
    std::memset(data, kIdFill, size_t(length));
    // The last two bytes carry the length, low byte first: 512 is sent as 0x00, 0x02.
    const uint8_t setup[8] = {0xA1, 0x00, 0, 0, 0, 0, uint8_t(length), uint8_t(length >> 8)};
    uint32_t got = 0;
    if (!Host().RealUnitPrinterRead(data, uint32_t(length), &got, setup) || got == 0) return kNoDeviceId;
    return 0;
}

int PrinterServices::GetStatus(uint8_t* status) {
    const uint8_t setup[8] = {0xA1, 0x01, 0, 0, 0, 0, 1, 0};
    uint32_t got = 0;
    // A read that succeeds with no bytes is a failure too, since *status would then not have been
    // set.
    if (!Host().RealUnitPrinterRead(status, 1, &got, setup) || got == 0) return kIoFailure;
    return 0;
}

// A repeated state is ignored, so statusChanges counts changes and not calls. PrintJob reads
// displayStatus to show its text and to leave the blocked state.
void PrinterServices::DisplayStatus(int status) {
    if (status == displayStatus) return;
    displayStatus = status;
    ++statusChanges;
}

// ---- Raw PCL

std::string PclResolutionCommand(int dpi) {
    // A resolution outside this list falls back to 75, so 250 gives the command for 75 dpi.
    const int allowed[] = {75, 100, 150, 200, 300, 600};
    if (std::find(std::begin(allowed), std::end(allowed), dpi) == std::end(allowed)) dpi = 75;
    return "\x1B*t" + std::to_string(dpi) + "R";
}

// Leads with NULs and a reset, switches the printer to PCL through PJL, then sets the resolution
// and starts raster graphics. The escape and the E are separate literals because E is a hex digit
// and would otherwise be read as part of \x1B.
std::string PclJobStart(int dpi) {
    return kZeros +
           "\x1B"
           "E"
           "\x1B%-12345X@PJL ENTER LANGUAGE=PCL\r\n" +
           PclResolutionCommand(dpi) + "\x1B*r1A";
}

// Ends raster graphics before the reset and the language exits, mirroring PclJobStart.
std::string PclJobEnd() {
    return "\x1B*rB" + kZeros +
           "\x1B%-12345X"
           "\x1B"
           "E"
           "\x1B%-12345X" +
           kZeros;
}

// ---- PrintJob

bool& PrintJob::PrinterIdCaptured() {
    // One flag for the whole process, so the raw printer's ID goes into the notes once, however
    // many print jobs are opened.
    static bool captured = false;
    return captured;
}

PrintJob::PrintJob(int uw, int uh, int w, int h)
    : PopupWindow(GetUiText(texts::kTextPrintingStatus), uint16_t(7 * GetFontHeightById(5)), 0),
      uprightWidth(uw),
      uprightHeight(uh),
      acrossWidth(w),
      acrossHeight(h) {}

// Spelled out because the job holds a pointer to the context and the context one to the services;
// the order must stay as it is.
PrintJob::~PrintJob() {
    kitJob.reset();
    context.reset();
    services.reset();
}

bool PrintJob::OnCreate() {
    if (!menu) {
        menu = new GuiMenu;
        menu->AddItem(kKeyPrint, GetUiText(texts::kTextPrint));
        menu->AddItem(kKeyCancel, GetUiText(texts::kTextCancel));
        menu->AddItem(kKeyMode, u"PCL");
        menu->AddItem(0, u"");
    }
    return true;
}

bool PrintJob::OnMenuCommand(uint16_t id, bool) { return OnCommand(id); }

// Opens its own short-lived services and context. The context is declared second and so is
// destroyed first, while the services it points to still exist. A failure gives the no-printer
// text instead of an empty name, which OnCommand compares against.
WString PrintJob::KitModelName() {
    PrinterServices s;
    if (s.error > 0) return GetUiText(texts::kTextNoPrinterWasFound);
    PrinterKitContext c(&s, kKitModelPixels, 0, 0, 0, 0, kKitColorMode, nullptr);
    if (c.error() > 0) return GetUiText(texts::kTextNoPrinterWasFound);
    return Ascii(c.PrinterModel());
}

void PrintJob::CheckPrinter() {
    if (rawMode) {
        // Raw mode asks for one status byte and takes an answer of whatever value as a printer
        // being there.
        PrinterServices s;
        uint8_t status = 0;
        printerFound = s.GetStatus(&status) == 0;
    } else {
        // These services are gone at the end of the block, before KitModelName below opens its
        // own.
        PrinterServices s;
        printerFound = false;
        if (s.error <= 0) {
            PrinterKitContext c(&s, kKitCheckPixels, 0, 0, 0, 0, kKitColorMode, nullptr);
            printerFound = c.error() == 0 && c.PrinterSelected();
        }
    }
    checked = true;
    if (printerFound)
        printerName = rawMode ? WString(u"Generic PCL") : KitModelName();
    else
        printerName = GetUiText(texts::kTextSimulatorPrinter);
    SetStatus(0, FormatText(texts::kTextPressF1ToStart, printerName));

    // The lines take the popup's whole client width, and the popup's height is its client's (two lines and
    // the bar between margins) plus its frame and title bar, so that the bar shows above the soft keys.
    const int h = GetFontHeightById(5), m = h / 2;
    const int width = kLcdWidth - 10 - 2 * m;
    // Start calls this before DoModal, when the popup's canvas may not have a font yet; the
    // screen's canvas then gives the title bar's height.
    const int titleBar = (canvas.font ? canvas : ScreenCanvas()).GetFontHeight();
    statusRect[0] = {int16_t(m), int16_t(m), int16_t(width), int16_t(h)};
    statusRect[1] = {int16_t(m), int16_t(m + h), int16_t(width), int16_t(h)};
    barRect = {int16_t(m), int16_t(m + 2 * h), int16_t(width), int16_t(h)};
    // Two margins, three lines, 5 pixels and the title bar: with h = 10, m = 5 and a title bar of
    // 12 this is 10 + 30 + 5 + 12 = 57.
    height = uint16_t(2 * m + 3 * h + 5 + titleBar);
    SetStatus(1, GetUiText(texts::kTextWaiting));
}

// Runs the whole job and returns after the popup has closed. The return value is true when the job
// did not reach its end, for instance after a cancel.
bool PrintJob::Start(GuiWindow* w, bool currentOnly, bool withHeader, bool isUpright) {
    state = 1;
    started = false;
    window = w;
    currentPageOnly = currentOnly;
    headerAndFooter = withHeader;
    upright = isUpright;
    // Taken before the job starts, because the window is laid out for the page while it prints and
    // gets this rectangle back afterwards.
    const GuiRect savedRect = w ? w->rect : GuiRect{};
    CheckPrinter();
    DoModal();

    // A cancel can close the popup in the middle of a page, so the kit's objects are released here
    // again; resetting empty pointers does no harm.
    kitJob.reset();
    context.reset();
    services.reset();
    bitmap.clear();
    rowBuffer.clear();
    rawBuffer.clear();
    if (window) {
        // A popup cancelled before the print key never reached BeginPrint, so the flag is checked
        // first.
        if (window->printing) window->EndPrint();
        // Prepare pointed the window's canvas at the page bitmap. It must be back on the screen's
        // buffer before Draw, or the window would draw into the page.
        window->canvas.ShareBuffer(ScreenCanvas());
        window->SetRect(savedRect);
        window->Draw();
    }
    // Step ends the popup with 1 when finished and with 9 when cancelled.
    return result != 1;
}

// Returns true on failure. It sets the page geometry, allocates the bitmap and has the window
// count its pages; RenderPage and Level depend on its results.
bool PrintJob::Prepare() {
    if (upright) {
        bitmapWidth = uprightWidth;
        bitmapHeight = uprightHeight;
        rowWidth = bitmapWidth;
        rowCount = bitmapHeight;
        headerRows = kUprightHeaderRows;
    } else {
        bitmapWidth = acrossWidth;
        bitmapHeight = acrossHeight;
        // Printed across, the page is turned: a printer row runs along the bitmap's height, and
        // there are as many rows as the bitmap is wide.
        rowWidth = bitmapHeight;
        rowCount = bitmapWidth;
        headerRows = kHeaderRows;
    }
    footerRows = kFooterRows;
    pageCount = 0;
    // Four pixels share a byte, so the width must be a multiple of 4 for bitmap rows to start on a
    // byte. The upper limit keeps both sizes within the int16_t rectangles.
    if (bitmapWidth <= 0 || bitmapHeight <= 0 || bitmapWidth % 4 != 0 || bitmapWidth > 0x7FFF || bitmapHeight > 0x7FFF)
        return true;
    // Three bytes a pixel, for the kit's colour rows.
    rowBuffer.assign(size_t(rowWidth) * 3, 0);
    bitmap.assign(4 + size_t(bitmapWidth) * size_t(bitmapHeight) / 4, 0);
    // The bitmap opens with four bytes of width and height, low byte first. The pixels start at
    // offset 4, which Attach and Level both allow for.
    bitmap[0] = uint8_t(bitmapWidth), bitmap[1] = uint8_t(bitmapWidth >> 8);
    bitmap[2] = uint8_t(bitmapHeight), bitmap[3] = uint8_t(bitmapHeight >> 8);

    pageCanvas.Attach(bitmap.data() + 4, int16_t(bitmapWidth), int16_t(bitmapHeight));
    const GuiRect whole = {0, 0, int16_t(bitmapWidth), int16_t(bitmapHeight)};
    pageCanvas.SetClipRect(whole);
    pageCanvas.ResetClip();
    pageCanvas.SetPenColor(3);
    pageCanvas.SetBackColor(0);
    pageCanvas.EraseRect(whole);
    // The same inset serves all four sides and comes from the height alone: a height of 480 gives
    // 28, cut down from 28.8.
    const auto d = int16_t(bitmapHeight * kInset);
    drawRect = {d, d, int16_t(bitmapWidth - 2 * d), int16_t(bitmapHeight - 2 * d)};
    windowRect = drawRect;
    if (headerAndFooter) {
        const auto band = int16_t(GetFontHeightById(1));
        headerRect = {drawRect.x, drawRect.y, drawRect.width, band};
        footerRect = {drawRect.x, int16_t(drawRect.y + drawRect.height - band), drawRect.width, band};
        // The window loses one band at the top and one at the bottom, so its content does not run
        // into the header or footer.
        windowRect = {drawRect.x, int16_t(drawRect.y + band), drawRect.width, int16_t(drawRect.height - 2 * band)};
    }
    if (window) {
        // From here the window draws into the page bitmap, until Start gives it the screen's
        // buffer back.
        window->canvas.ShareBuffer(pageCanvas);
        pageCount = window->BeginPrint(windowRect, currentPageOnly);
    }
    totalRows = pageCount * (rowCount + headerRows + footerRows);
    currentPage = 1;
    rowsSent = 0;
    return false;
}

bool PrintJob::OnCommand(uint16_t key) {
    switch (key) {
        case kKeyPrint: {
            // A second press is swallowed, since running Prepare again would clear the bitmap and
            // counters of a job under way.
            if (started) return true;
            started = true;
            const bool failed = Prepare();
            if (failed)
                SetStatus(1, GetUiText(texts::kTextUnableToPrint));
            else if (checked)
                SetStatus(0, FormatText(texts::kTextPrintingTo, printerName));
            // A found printer is printed to; without one the page goes to the simulator's print dialog.
            state = !failed && printerFound ? 3 : 2;
            ClearPrintKeys();
            return true;
        }
        case kKeyCancel:
            // The flag tells the kit's side of the cancel; the state change makes the next Step
            // close the page and the popup.
            if (services) services->cancel = true;
            state = kCancelState;
            return true;
        case kKeyMode:
            // The mode is fixed once printing has begun, because the states already passed have
            // set up one path or the other.
            if (started) return true;
            if (!rawMode) {
                printerName = u"RAW PCL";
                rawMode = true;
                if (menu) menu->SetItemText(kKeyPrint, GetUiText(texts::kTextPrint));
                rawBuffer.assign(kRawBufferBytes, 0);
                rawFill = 0;
                if (!PrinterIdCaptured()) {
                    PrinterServices s;
                    std::vector<uint8_t> id(kDeviceIdBytes);
                    // Only what the printer answered is its ID, never the fill of a buffer it left alone.
                    std::string idText;
                    if (s.ReadDeviceID(id.data(), kDeviceIdBytes) == 0) idText = DeviceIdText(id.data(), id.size());
                    // An answer of 10 characters or fewer, including an empty one after a failed
                    // read, is not taken as a printer.
                    printerFound = idText.size() > 10;
                    state = printerFound ? 1 : 0;
                    WString line = u"Raw Printer ID Contents: ";
                    line += Ascii(idText);
                    std::vector<WString>& notes = App().notes;
                    // A single empty note is replaced; otherwise the line goes in front and the
                    // existing notes move down.
                    if (notes.size() == 1 && notes[0].IsEmpty())
                        notes[0] = line;
                    else
                        notes.insert(notes.begin(), line);
                    PrinterIdCaptured() = true;
                }
            } else {
                rawMode = false;
                rawBuffer.clear();
                printerName = KitModelName();
                // KitModelName reports a missing printer as text, so that text has to be ruled out
                // as well as an empty name.
                printerFound = !printerName.IsEmpty() && printerName != GetUiText(texts::kTextNoPrinterWasFound);
                state = printerName.IsEmpty() ? 0 : 1;
            }
            SetStatus(0, FormatText(texts::kTextPressF1ToStart, printerName));
            return true;
        default: return false;
    }
}

// Blanks the labels but leaves the items in the menu; OnCommand ignores their keys through the
// started flag.
void PrintJob::ClearPrintKeys() {
    if (!menu) return;
    menu->SetItemText(kKeyPrint, u"");
    menu->SetItemText(kKeyMode, u"");
    App().softKeyBar.Redraw();
}

// Reads pixel i of printer row r. Across, row 0 is the bitmap's left column read from the bottom
// up, a quarter turn clockwise. The leftmost pixel is in a byte's top bits: x = 5 is in the second
// byte of its row, shifted down by 4.
uint8_t PrintJob::Level(int r, int i) const {
    int x = i, y = r;
    if (!upright) x = r, y = bitmapHeight - 1 - i;
    const uint8_t byte = bitmap[4 + size_t(y) * size_t(bitmapWidth / 4) + size_t(x / 4)];
    return uint8_t((byte >> (6 - 2 * (x % 4))) & 3);
}

// Clears the area inside the margins before drawing, so the previous page does not show through.
// The window's own drawing comes after the header and before the footer.
void PrintJob::RenderPage() {
    pageCanvas.SetPenColor(0);
    pageCanvas.FillRect(drawRect);
    pageCanvas.SetPenColor(3);
    pageCanvas.SetTextColor(3);
    LoggerApp& app = App();
    if (headerAndFooter) {
        pageCanvas.SelectFont(1);
        pageCanvas.DrawText(window ? window->title.c_str() : u"", headerRect, 0x1012);
        WString when;
        if (app.statusBar) {
            when = app.statusBar->FormatDate();
            when += u" ";
            when += app.statusBar->FormatTime();
        }
        pageCanvas.DrawText(when.c_str(), headerRect, 0x1001);
        pageCanvas.SelectFont(5);
        pageCanvas.DrawText(FormatText(texts::kTextExperiment, app.GetExperimentName()).c_str(), headerRect, 0x1004);
    }
    if (window) {
        // The window is made current for the length of PrintPage, and the previous one is put back
        // so the popup carries on as before.
        GuiWindow* const was = CurrentWindow();
        CurrentWindow() = window;
        window->PrintPage(currentPage);
        CurrentWindow() = was;
    }
    if (headerAndFooter) {
        WString pg;
        pg.Format(GetUiText(texts::kTextPgOf), Number(currentPage).c_str(), Number(pageCount).c_str());
        pageCanvas.SelectFont(1);
        pageCanvas.DrawText(pg.c_str(), footerRect, 0x1012);
    }
}

void PrintJob::ShowPage() { Host().ShowPrintPreview(bitmap.data()); }

// Sends one row, blank for the header and footer, otherwise from image row imageSent with each
// level's grey written to three bytes. On failure the state is saved and the job blocks; the
// caller then leaves its counter alone, so the same row is sent again later.
bool PrintJob::SendKitRow(bool white) {
    if (white) {
        std::fill(rowBuffer.begin(), rowBuffer.end(), 0xFF);
    } else {
        for (int i = 0; i < rowWidth; ++i) std::memset(&rowBuffer[size_t(i) * 3], kKitGrey[Level(imageSent, i)], 3);
    }
    if (!kitJob || kitJob->SendRasterRow(rowBuffer.data()) != 0) {
        savedState = state;
        state = kBlocked;
        return false;
    }
    ++rowsSent;
    return true;
}

void PrintJob::RawPut(const std::string& bytes) {
    // A piece that does not fit after what is buffered goes out after a flush; one larger than the buffer
    // goes in buffer-sized parts.
    if (rawFill + bytes.size() > size_t(kRawBufferBytes)) RawFlush();
    size_t at = 0;
    while (at < bytes.size()) {
        // Makes room when a piece is larger than the buffer; the loop then goes on with the
        // remaining bytes.
        if (rawFill == kRawBufferBytes) RawFlush();
        const size_t n = std::min(bytes.size() - at, size_t(kRawBufferBytes - rawFill));
        std::memcpy(rawBuffer.data() + rawFill, bytes.data() + at, n);
        rawFill += int(n);
        at += n;
    }
}

// True with nothing to send. The buffer counts as empty afterwards, whether or not the write
// worked.
bool PrintJob::RawFlush() {
    if (rawFill == 0) return true;
    const bool ok = Host().RealUnitPrinterWrite(rawBuffer.data(), uint32_t(rawFill), nullptr);
    rawFill = 0;
    return ok;
}

void PrintJob::SendRawRow() {
    // Rounded up to whole bytes: 10 pixels need 2. The leftmost pixel is the top bit, so pixel 10
    // sets 0x20 in the second byte.
    std::string row(size_t(rowWidth + 7) / 8, '\0');
    for (int i = 0; i < rowWidth; ++i)
        if (Level(imageSent, i) != 0) row[size_t(i / 8)] = char(uint8_t(row[size_t(i / 8)]) | (0x80 >> (i % 8)));
    // The command names the row's byte count, so it must match the data that follows it exactly.
    RawPut("\x1B*b" + std::to_string(row.size()) + "W" + row);
    ++rowsSent;
}

// Closes one page as a job of its own. Raw mode sends the PCL ending and flushes; kit mode drops
// its objects, and the next page builds them anew from state 5.
void PrintJob::EndPage() {
    if (rawMode) {
        if (!rawBuffer.empty()) {
            RawPut(PclJobEnd());
            RawFlush();
        }
        return;
    }
    kitJob.reset();
    context.reset();
    services.reset();
}

// Does one small piece of work per idle call, at most one printer row, so that keys such as cancel
// are handled between rows. States 0 and 1 wait for a key, 2 previews, 3 to 11 print a page, and
// the default branch takes the cancel state.
void PrintJob::Step() {
    switch (state) {
        case 0:
        case 1: break;
        case 2:
            if (currentPage > pageCount) {
                state = kDone;
                break;
            }
            RenderPage();
            ShowPage();
            ++currentPage;
            break;
        case 3:
            RenderPage();
            headerSent = imageSent = footerSent = 0;
            App().softKeyBar.Redraw();
            state = 4;
            break;
        case 4:
            if (!rawMode) {
                state = 5;
                break;
            }
            if (rawBuffer.empty()) rawBuffer.assign(kRawBufferBytes, 0);
            // Drops whatever was still buffered, so the page's job start is the first thing sent.
            rawFill = 0;
            RawPut(PclJobStart(kRawResolution));
            state = 9;
            break;
        case 5:
            services = std::make_unique<PrinterServices>();
            if (services->error > 0) {
                services.reset();
                state = 0;
                break;
            }
            services->allowed = true;
            state = 6;
            break;
        case 6:
            context = std::make_unique<PrinterKitContext>(services.get(), rowWidth, 0, 0, 2, 0, 0, nullptr);
            // If the kit refuses the first set of arguments, a second context is tried with
            // others; a failure there goes back to waiting in state 0.
            if (context->error() >= 1)
                context = std::make_unique<PrinterKitContext>(services.get(), rowWidth, 0, 0, 0, 0, 2, nullptr);
            state = context->error() < 1 ? 7 : 0;
            break;
        case 7:
            kitJob = std::make_unique<PrinterKitJob>(context.get());
            state = kitJob->error() == 0 ? 8 : 0;
            break;
        case 8:
            if (headerSent >= headerRows) {
                state = 9;
                break;
            }
            // The counter moves on only when the row was accepted, which is what makes a blocked
            // row repeat.
            if (SendKitRow(true)) ++headerSent;
            break;
        case 9:
            if (imageSent >= rowCount) {
                // Raw mode goes straight to the page's end, as it sends no footer rows.
                state = rawMode ? 11 : 10;
                break;
            }
            if (rawMode) {
                SendRawRow();
                ++imageSent;
            } else if (SendKitRow(false)) {
                ++imageSent;
            }
            break;
        case 10:
            if (footerSent >= footerRows) {
                state = 11;
                break;
            }
            if (SendKitRow(true)) ++footerSent;
            break;
        case 11:
            EndPage();
            // More pages go back through state 3, which renders the next one and clears the row
            // counters.
            if (currentPage < pageCount) {
                ++currentPage;
                state = 3;
            } else {
                state = kDone;
            }
            break;
        case kBlocked:
            // Resumes in the state that failed once the kit reports 0 again.
            if (services && services->displayStatus == 0) state = savedState;
            break;
        case kDone: EndModal(1); break;
        default:
            EndPage();
            EndModal(9);
            break;
    }
    UpdateStatus();
}

void PrintJob::UpdateStatus() {
    // Without services the status is 0 after the start and -1 before it, for which StatusText
    // gives an empty line.
    const int status = services ? services->displayStatus : (started ? 0 : -1);
    if (status == lastStatus) return;
    lastStatus = status;
    SetStatus(1, StatusText(status, currentPage, pageCount));
}

void PrintJob::SetStatus(int line, const WString& text) {
    statusLine[line] = text;
    statusChanged[line] = true;
}

// Once started, the popup is redrawn on each idle call, because the bar moves without a status
// line changing.
void PrintJob::OnIdle() {
    Step();
    if (statusChanged[0] || statusChanged[1] || started) Draw();
}

void PrintJob::Draw() {
    if (!visible) return;
    PopupWindow::Draw();
    canvas.SelectFont(5);
    canvas.SetTextColor(3);
    for (int i = 0; i < 2; ++i) {
        canvas.DrawText(statusLine[i].c_str(), statusRect[i], kTextLeft | kTextClip | kTextErase);
        statusChanged[i] = false;
    }
    if (!started) return;
    canvas.SetPenColor(3);
    canvas.DrawRect(barRect);
    if (totalRows > 0) {
        const GuiRect inner = {int16_t(barRect.x + 1), int16_t(barRect.y + 1), int16_t(barRect.width - 2),
                               int16_t(barRect.height - 2)};
        // Multiplied in 64 bits before the division, and the rows are capped so the bar stays in
        // its frame: 500 of 2000 rows in a width of 300 fill 75 pixels.
        const auto filled = int16_t(int64_t(inner.width) * std::min(rowsSent, totalRows) / totalRows);
        canvas.FillRect({inner.x, inner.y, filled, inner.height});
    }
}

}  // namespace fw
