// The printer kit the print manager drives a real unit's printer with: the host services it asks of the
// program, a print context that identifies the printer from its device ID, and a print job that turns RGB
// raster rows into the printer's language. This small kit knows one printer language: every printer whose
// device ID names a model ("MDL:") is selected and printed to at 300 dpi as one-bit PCL raster.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fw {

// What the kit asks of the program. Results are 0 on success, else the kit's error number.
class PrinterKitServices {
public:
    static constexpr int kIoFailure = 2;
    static constexpr int kNoDeviceId = 32;

    virtual ~PrinterKitServices() = default;
    // Above 0: the services cannot be used (read after making them).
    int error = 0;

    // Bytes to the printer; *count is lowered by what was taken.
    virtual int ToDevice(const uint8_t* data, uint32_t* count) = 0;
    virtual int Flush() = 0;
    // Bytes from the printer, at most *count; *count their number.
    virtual int FromDevice(uint8_t* buffer, uint32_t* count) = 0;
    // The IEEE 1284 device ID: two length bytes (high first), then the text.
    virtual int ReadDeviceID(uint8_t* buffer, int length) = 0;
    virtual int GetStatus(uint8_t* status) = 0;
    // The kit's state for the user (0 printing, 1 complete, 2 cancelled, 16 no communication, ...).
    virtual void DisplayStatus(int status) = 0;
    // True when the kit is to hold its output.
    virtual bool ShouldStop() = 0;
    // The device's I/O mode and the busy wait.
    virtual int GetIoMode() const { return 2; }
    virtual int BusyWait(uint32_t ms) {
        (void)ms;
        return 1;
    }
};

// Display states the kit reports.
enum : int { kKitPrinting = 0, kKitComplete = 1, kKitCanceled = 2, kKitNoCommunication = 16 };

class PrinterKitContext {
public:
    static constexpr int kResolution = 300;

    // Reads the printer's device ID through the services to select it.
    PrinterKitContext(PrinterKitServices* services, int inputPixelsPerRow, int outputPixelsPerRow, int paper,
                      int quality, int media, int colorMode, const char* device);

    int error() const { return error_; }
    bool PrinterSelected() const { return !model_.empty(); }
    const std::string& PrinterModel() const { return model_; }
    double PrintableWidth() const { return 8.0; }
    double PrintableHeight() const { return 10.5; }
    int EffectiveResolutionX() const { return kResolution; }
    int EffectiveResolutionY() const { return kResolution; }
    int inputPixelsPerRow() const { return inputPixels_; }
    PrinterKitServices* services() const { return services_; }

private:
    PrinterKitServices* services_;
    int inputPixels_;
    int error_ = 0;
    std::string model_;
};

// The text of a device ID answer of `size` bytes: its own length (two bytes, high first, counting them)
// bounded by what was read, up to a NUL.
std::string DeviceIdText(const uint8_t* answer, size_t size);
// The model name of a device ID's text ("MDL:" or "MODEL:" up to the next ";"), empty when it has none.
std::string DeviceIdModel(const std::string& id);

class PrinterKitJob {
public:
    // Starts the page (reset, resolution, raster start); error 0 when usable.
    explicit PrinterKitJob(PrinterKitContext* context);
    // Ends the page and flushes.
    ~PrinterKitJob();
    PrinterKitJob(const PrinterKitJob&) = delete;
    PrinterKitJob& operator=(const PrinterKitJob&) = delete;

    int error() const { return error_; }
    // One row of input pixels, 3 bytes (R, G, B) each; 0 when sent. A pixel darker than mid grey prints.
    int SendRasterRow(const uint8_t* rgb);

private:
    int Send(const std::string& bytes);

    PrinterKitContext* context_;
    int error_ = 0;
};

}  // namespace fw
