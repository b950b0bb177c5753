// The USB printer driver and the current printer.
#include "fw/platform/usb_printer.h"

#include <algorithm>
#include <cstring>

#include "platform/context.h"

namespace fw {

namespace {

struct PrinterState {
    UsbPrinter* current = nullptr;
};
const char kPrinterKey = 0;
PrinterState& Printers() { return platform::ContextState<PrinterState>(&kPrinterKey); }

}  // namespace

UsbPrinter* CurrentPrinter() { return Printers().current; }

// The printer made last becomes the current one, replacing an earlier one that may still exist.
UsbPrinter::UsbPrinter() { Printers().current = this; }

UsbPrinter::~UsbPrinter() {
    // The test keeps an older printer's removal from clearing a newer one. An earlier printer does
    // not become current again.
    if (Printers().current == this) Printers().current = nullptr;
}

void UsbPrinter::Start() {
    bulkIn_ = FindPipe(kBulk, true);
    bulkOut_ = FindPipe(kBulk, false);
}

// With a setup packet the read goes over the control pipe, without one over the bulk pipe, which
// is null until Start finds it. On failure *received stays 0.
bool UsbPrinter::Read(uint8_t* buffer, uint16_t length, uint16_t* received, const uint8_t* setup) {
    if (received) *received = 0;
    UsbPipe* pipe = setup ? defaultPipe_ : bulkIn_;
    if (!pipe || (length && !buffer)) return false;
    lastPipe_ = pipe;
    inUse_ = true;
    auto t = pipe->Read(nullptr, length, setup, kTimeoutMs);
    if (!t || t->status != UsbTransfer::kOk) return false;
    // The data arrives in the transfer's own buffer and is copied out, never more than the
    // caller's length.
    const uint16_t n = std::min(t->length, length);
    if (n) std::memcpy(buffer, t->data, n);
    if (received) *received = n;
    return true;
}

// Chooses its pipe as Read does. Null data is accepted only with length 0.
bool UsbPrinter::Write(const uint8_t* data, uint16_t length, const uint8_t* setup) {
    UsbPipe* pipe = setup ? defaultPipe_ : bulkOut_;
    if (!pipe || (length && !data)) return false;
    lastPipe_ = pipe;
    auto t = pipe->Write(data, length, setup, kTimeoutMs);
    return t && t->status == UsbTransfer::kOk;
}

}  // namespace fw
