// The classic box search: its thread and the look on the boxes' buses.
#include "acquisition/sources/ClassicBoxSearch.h"

#include <utility>

#include "acquisition/link/ScsiProbe.h"
#include "acquisition/link/ZarvoUSBDriver.h"

namespace {

constexpr uint16_t kBoxVendor = 0x0945;
constexpr uint16_t kAdapterProduct = 0x0100;
constexpr uint16_t kDorvixUsbProduct = 0x0101;
constexpr int kUsbIndexes = 9;  // the link's USB devices; index 9 is the serial link

bool UsbProductPresent(uint16_t wanted) {
    for (int index = 0; index < kUsbIndexes; ++index) {
        uint16_t vendor = 0, product = 0;
        if (ReadUsbDeviceIds(index, &vendor, &product) && vendor == kBoxVendor && product == wanted) return true;
    }
    return false;
}

bool ScsiProductPresent(const char* product) {
    ScsiProbe probe;
    return probe.FindDevice(product, ScsiProbe::kPassThroughThenAspi);
}

}  // namespace

ClassicBoxSearch::ClassicBoxSearch(Probe probe) : probe_(std::move(probe)) {}

ClassicBoxSearch::~ClassicBoxSearch() {
    quit_ = true;
    wake_.Set();
    // The thread's look is bounded (each link answers within its time-out), so the join is too.
    if (thread_) thread_->Join();
}

void ClassicBoxSearch::LookFor(int model) {
    {
        std::lock_guard guard(lock_);
        if (model_ == model) return;
        model_ = model;
        looks_ = 0;
        found_ = false;
    }
    if (model != 0 && !thread_) {
        thread_ = std::make_unique<platform::Thread>();
        thread_->Start([this] { Run(); }, platform::ThreadPriority::BelowNormal);
    }
    wake_.Set();
}

uint32_t ClassicBoxSearch::Looks() const {
    std::lock_guard guard(lock_);
    return looks_;
}

bool ClassicBoxSearch::LastFound() const {
    std::lock_guard guard(lock_);
    return found_;
}

void ClassicBoxSearch::Run() {
    while (!quit_.load()) {
        int model = 0;
        {
            std::lock_guard guard(lock_);
            model = model_;
        }
        if (model != 0) {
            const bool found = probe_(model);
            std::lock_guard guard(lock_);
            // A look for a model no longer asked for is not reported.
            if (model_ == model) {
                found_ = found;
                ++looks_;
            }
        }
        if (!quit_.load()) wake_.Wait(kLookIntervalMs);
    }
}

bool ClassicBoxSearch::BoxOnBus(int model) {
    switch (model) {
        case 1:
            return UsbProductPresent(kDorvixUsbProduct) || UsbProductPresent(kAdapterProduct) ||
                   ScsiProductPresent("Dorvix");
        case 2: return ScsiProductPresent("QX-1180");
        case 3:
        case 4: return UsbProductPresent(kAdapterProduct);
        default: return false;
    }
}
