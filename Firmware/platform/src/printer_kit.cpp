// The kit's context and job: the device ID selects the printer, rows go out as PCL raster.
#include "fw/platform/printer_kit.h"

#include <cstring>
#include <vector>

namespace fw {

namespace {
// Finds the printer's model in its device ID and prints RGB rows as one-bit PCL raster. The
// context reads the ID first; a job built on it opens the raster, sends one command per row, and
// closes the raster when destroyed. The job reaches the services through the context, so both must
// outlive it.
constexpr int kDeviceIdBytes = 512;
// Split in two because E is a hex digit and would otherwise be read as part of the \x1B escape.
const char kReset[] =
    "\x1B"
    "E";
}  // namespace

std::string DeviceIdModel(const std::string& id) {
    // MODEL: is tried only when MDL: is absent. "MFG:A;MDL:B 5;CLS:C;" gives "B 5"; without a
    // closing semicolon the rest of the text is taken.
    for (const char* key : {"MDL:", "MODEL:"}) {
        const size_t at = id.find(key);
        if (at == std::string::npos) continue;
        const size_t from = at + std::strlen(key);
        const size_t end = id.find(';', from);
        return id.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    return {};
}

std::string DeviceIdText(const uint8_t* answer, size_t size) {
    if (size < 2) return {};
    // The length is high byte first and counts its own two bytes: 00 1A is 26, leaving 24
    // characters. An impossible length falls back to the whole buffer, whose zero fill is cut off
    // below.
    size_t n = (size_t(answer[0]) << 8) | answer[1];
    if (n < 2 || n > size) n = size;
    const std::string text(reinterpret_cast<const char*>(answer) + 2, n - 2);
    return text.substr(0, text.find('\0'));
}

PrinterKitContext::PrinterKitContext(PrinterKitServices* services, int inputPixelsPerRow, int, int, int, int, int,
                                     const char*)
    : services_(services), inputPixels_(inputPixelsPerRow) {
    if (!services || services->error > 0 || inputPixelsPerRow <= 0) {
        error_ = 1;
        return;
    }
    std::vector<uint8_t> id(kDeviceIdBytes);
    // A failed ID read does not set error_; the job tests PrinterSelected() separately.
    if (services->ReadDeviceID(id.data(), kDeviceIdBytes) != 0) return;
    model_ = DeviceIdModel(DeviceIdText(id.data(), id.size()));
}

PrinterKitJob::PrinterKitJob(PrinterKitContext* context) : context_(context) {
    if (!context || context->error() > 0 || !context->PrinterSelected()) {
        error_ = 1;
        return;
    }
    context->services()->DisplayStatus(kKitPrinting);
    if (Send(std::string(kReset) + "\x1B*t" + std::to_string(PrinterKitContext::kResolution) + "R\x1B*r1A") != 0)
        error_ = 1;
}

PrinterKitJob::~PrinterKitJob() {
    if (error_ != 0) return;
    PrinterKitServices* s = context_->services();
    if (Send(std::string("\x1B*rB") + kReset) != 0 || s->Flush() != 0) return;
    s->DisplayStatus(kKitComplete);
}

int PrinterKitJob::Send(const std::string& bytes) {
    PrinterKitServices* s = context_->services();
    uint32_t count = uint32_t(bytes.size());
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // The services take what fits in their buffer and lower the count; the rest goes on the next call.
    while (count > 0) {
        const uint32_t before = count;
        // The data resumes after what was taken: with 30 of 100 bytes left, at byte 70. A count
        // that does not shrink is a failure, or the loop would never end.
        if (s->ToDevice(data + (bytes.size() - count), &count) != 0 || count >= before) {
            s->DisplayStatus(kKitNoCommunication);
            return 1;
        }
    }
    return 0;
}

int PrinterKitJob::SendRasterRow(const uint8_t* rgb) {
    if (error_ != 0) return 1;
    // Stopping leaves error_ at 0, so the destructor still ends the raster and resets the printer.
    if (context_->services()->ShouldStop()) return 1;
    const int width = context_->inputPixelsPerRow();
    std::string row(size_t(width + 7) / 8, '\0');
    for (int x = 0; x < width; ++x) {
        const int level = rgb[3 * x] + rgb[3 * x + 1] + rgb[3 * x + 2];
        // Dark pixels set a bit, leftmost pixel in the high bit: grey 127 sums to 381 and prints,
        // 128 gives 384 and stays white. Pixel 10 is bit 0x20 of byte 1.
        if (level < 3 * 128) row[size_t(x / 8)] = char(uint8_t(row[size_t(x / 8)]) | (0x80 >> (x % 8)));
    }
    return Send("\x1B*b" + std::to_string(row.size()) + "W" + row);
}

}  // namespace fw
