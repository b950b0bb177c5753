// A printer on a real unit that answers from the input: each printer request takes a lead byte (0xFF: the
// request fails; else the low 7 bits times 8 reply bytes for a read, then those bytes). The kit's host
// services, the kit's context and job, and the print job's capture of the raw printer ID run over whatever
// comes back and must stay inside their buffers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/platform/host.h"
#include "fw/platform/printer_kit.h"
#include "fw/ui/app.h"
#include "fw/ui/print_job.h"

namespace {

class InputPrinter : public fw::FirmwareHost {
public:
    InputPrinter(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool RealUnitPrinterWrite(const uint8_t*, uint32_t, const uint8_t*) override {
        return at_ != end_ && *at_++ != 0xFF;
    }
    bool RealUnitPrinterRead(uint8_t* buffer, uint32_t length, uint32_t* received, const uint8_t*) override {
        *received = 0;
        if (at_ == end_) return false;
        const uint8_t lead = *at_++;
        if (lead == 0xFF) return false;
        const size_t n = std::min<size_t>({size_t(lead & 0x7F) * 8, length, size_t(end_ - at_)});
        if (n) std::memcpy(buffer, at_, n);
        at_ += n;
        *received = uint32_t(n);
        return true;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fw::SetLanguageId(1033);
        return fw::SelectLanguage(1033);
    }();
    (void)ready;
    InputPrinter printer(data, size);
    fw::SetHost(&printer);
    {
        fw::PrinterServices services;
        services.allowed = true;
        std::vector<uint8_t> id(512);
        services.ReadDeviceID(id.data(), int(id.size()));
        uint8_t status = 0;
        services.GetStatus(&status);
        uint8_t in[64];
        uint32_t count = sizeof in;
        services.FromDevice(in, &count);
        if (count > sizeof in) __builtin_trap();

        fw::PrinterKitContext context(&services, 17, 0, 0, 2, 0, 0, nullptr);
        fw::PrinterKitJob job(&context);
        const std::vector<uint8_t> row(17 * 3, 0x40);
        for (int i = 0; i < 3; ++i) job.SendRasterRow(row.data());
    }
    {
        fw::App().notes.clear();
        fw::PrintJob::PrinterIdCaptured() = false;
        fw::PrintJob job(800, 1000, 960, 800);
        job.CheckPrinter();
        job.OnCommand(fw::PrintJob::kKeyMode);
        job.OnCommand(fw::PrintJob::kKeyMode);
        fw::App().notes.clear();
    }
    fw::SetHost(nullptr);
    return 0;
}
