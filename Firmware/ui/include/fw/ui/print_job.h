// Printing the current window: the "Printing Status" popup renders the window page by page into a page
// bitmap of two-bit greys and hands each page to the simulator's print dialog, or drives a printer on a
// real unit, through the printer kit (RGB rows) or as raw PCL (a one-bit bitmap). `PrinterServices` is the
// kit's host services: buffered output to the printer and its class requests through the real unit's
// printer link.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fw/graphics/canvas.h"
#include "fw/platform/printer_kit.h"
#include "fw/string/wstring.h"
#include "fw/ui/popup.h"

namespace fw {

class PrinterServices : public PrinterKitServices {
public:
    static constexpr uint32_t kBufferBytes = 4096;
    static constexpr uint8_t kIdFill = 0x4B;

    uint8_t buffer[kBufferBytes] = {};
    uint32_t fill = 0;
    int displayStatus = -1;
    int statusChanges = 0;
    bool allowed = false;
    bool cancel = false;

    ~PrinterServices() override;
    int ToDevice(const uint8_t* data, uint32_t* count) override;
    int Flush() override;
    int FromDevice(uint8_t* data, uint32_t* count) override;
    int ReadDeviceID(uint8_t* data, int length) override;
    int GetStatus(uint8_t* status) override;
    void DisplayStatus(int status) override;
    bool ShouldStop() override { return !allowed || cancel; }
};

// The raw PCL job's pieces: the resolution command (75, 100, 150, 200, 300 or 600 dpi; any other is 75),
// the start of a job and its end.
std::string PclResolutionCommand(int dpi);
std::string PclJobStart(int dpi);
std::string PclJobEnd();

class PrintJob : public PopupWindow {
public:
    enum : uint16_t { kKeyPrint = 1, kKeyCancel = 9, kKeyMode = 10 };
    static constexpr int kRawBufferBytes = 2048;
    static constexpr int kRawResolution = 100;
    static constexpr int kUprightHeaderRows = 84, kHeaderRows = 64, kFooterRows = 64;

    // The page sizes in pixels: upright, and across (the caller chooses the width by application).
    PrintJob(int uprightWidth, int uprightHeight, int width, int height);
    ~PrintJob() override;

    // Runs the popup on the window; true unless it ended with result 1.
    bool Start(GuiWindow* window, bool currentPageOnly, bool headerAndFooter, bool upright);

    bool OnCreate() override;
    bool OnMenuCommand(uint16_t id, bool flag) override;
    void OnIdle() override;
    void Draw() override;
    // Keys 1 (Print), 9 (Cancel) and 10 (kit or raw PCL).
    bool OnCommand(uint16_t key) override;

    // One step of the state machine and the status display (what OnIdle does without drawing).
    void Step();
    // Sizes, bitmap and canvas, and the window's page count; false when it worked.
    bool Prepare();
    // The printer check and the layout of Start, for a popup run some other way.
    void CheckPrinter();

    // Whether the raw printer ID was put into the notes in this run.
    static bool& PrinterIdCaptured();

    GuiWindow* window = nullptr;
    bool currentPageOnly = false, headerAndFooter = false, upright = false;
    int uprightWidth, uprightHeight, acrossWidth, acrossHeight;
    int bitmapWidth = 0, bitmapHeight = 0, rowWidth = 0, rowCount = 0, headerRows = 0, footerRows = 0;
    std::vector<uint8_t> bitmap;  // {u16 width, u16 height} then the two-bit pixels
    GuiCanvas pageCanvas;
    GuiRect drawRect, headerRect, footerRect, windowRect;
    std::vector<uint8_t> rowBuffer;
    int pageCount = 0, currentPage = 0;
    int32_t rowsSent = 0, totalRows = 0;
    int headerSent = 0, imageSent = 0, footerSent = 0;
    int state = 1, savedState = 0;
    bool rawMode = false, started = false, checked = false, printerFound = false;
    WString printerName;
    WString statusLine[2];
    bool statusChanged[2] = {false, false};
    GuiRect statusRect[2], barRect;
    int lastStatus = -1;
    std::vector<uint8_t> rawBuffer;
    int rawFill = 0;
    std::unique_ptr<PrinterServices> services;
    std::unique_ptr<PrinterKitContext> context;
    std::unique_ptr<PrinterKitJob> kitJob;

private:
    uint8_t Level(int printedRow, int pixel) const;
    void RenderPage();
    void ShowPage();
    bool SendKitRow(bool white);
    void SendRawRow();
    void RawPut(const std::string& bytes);
    bool RawFlush();
    void EndPage();
    void UpdateStatus();
    void SetStatus(int line, const WString& text);
    WString KitModelName();
    void ClearPrintKeys();
};

}  // namespace fw
