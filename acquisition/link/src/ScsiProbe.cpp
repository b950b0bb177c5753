// Detecting a classic interface box on the SCSI bus.
#include "acquisition/link/ScsiProbe.h"

#include <cstring>
#include <string>

namespace dev = platform::devices;

namespace {

// Compared as exactly eight bytes by memcmp, so the terminating zero takes no part.
constexpr char kVendor[] = "VEDOVoza";
// A six-byte SCSI INQUIRY command. Its fifth byte, 36, is the allocation length and must stay
// equal to kInquiryLength, the size of the buffers that receive the answer.
constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint32_t kInquiryLength = 36;
constexpr uint8_t kSenseLength = 14;

// Assembles a little-endian value byte by byte, so the offset in the buffer needs no alignment.
// The bytes 10 02 00 00 give 0x210.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Aborts a pending ASPI request, waiting at most 1 s for the abort itself.
void Abort(const dev::AspiLibrary* library, dev::AspiRequest* pending) {
    dev::AspiEvent event;
    dev::AspiRequest abort;
    // The abort is a request of its own that points at the pending one. Both must stay in memory
    // until the library has finished with them, hence the wait below.
    abort.command = dev::kAspiAbort;
    abort.adapter = pending->adapter;
    abort.toAbort = pending;
    abort.event = &event;
    library->sendCommand(&abort);
    if (abort.status == dev::kAspiPending) event.Wait(1000);
}

}  // namespace

// Sets the idle state without releasing anything, so a handle or library still held must go
// through Close instead.
void ScsiProbe::Init() {
    handle = dev::kInvalidScsi;
    pathId = 0;
    library = nullptr;
    aspiAvailable = 0;
    adapter = 0;
    target = 0;
}

// Releases whichever access path is held and returns to the idle state. Calling it again does
// nothing more, because Init clears both the handle and the library pointer.
void ScsiProbe::Close() {
    if (handle != dev::kInvalidScsi) dev::ScsiClose(handle);
    if (library) dev::FreeAspi(library);
    Init();
}

// Checks inquiry data: the vendor is at bytes 8 to 15 and the product at bytes 16 to 31, which is
// why 32 bytes are required. The product is compared as a prefix, ignoring ASCII case, so "ab"
// accepts a device that reports "AB12". A null product accepts any device of the vendor.
bool ScsiProbe::Matches(const uint8_t* inquiry, uint32_t size, const char* product) {
    if (!inquiry || size < 32) return false;
    if (std::memcmp(inquiry + 8, kVendor, 8) != 0) return false;
    if (!product) return true;
    const size_t n = std::strlen(product);
    // The product field has 16 bytes; a longer name could not match and would run past the size
    // checked above.
    if (n > 16) return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; };
        if (lower(inquiry[16 + i]) != lower(uint8_t(product[i]))) return false;
    }
    return true;
}

// An open pass-through handle takes precedence over a loaded ASPI library, in the same order as
// ExecCommand. The result 0 means that no device path is held.
int ScsiProbe::AccessMethod() const {
    if (handle != dev::kInvalidScsi) return kPassThrough;
    return library ? kAspi : 0;
}

// Sends one command to the device found earlier and blocks until it ends or times out. It uses the
// pass-through handle if one is open and ASPI otherwise, and returns true only if both the
// transport and the target report success.
bool ScsiProbe::ExecCommand(const uint8_t* block, int blockLength, int direction, void* data, unsigned length) {
    if (!block || (blockLength != 6 && blockLength != 10) || direction < kNoData || direction > kDataOut ||
        (direction != kNoData && length != 0 && !data))
        return false;
    // A command without data may still be given a length; it is dropped so that neither path
    // announces a transfer.
    if (direction == kNoData) length = 0;
    if (handle != dev::kInvalidScsi) {
        dev::ScsiCommand c;
        c.pathId = pathId;
        c.targetId = uint8_t(target);
        std::memcpy(c.cdb, block, size_t(blockLength));
        c.cdbLength = uint8_t(blockLength);
        // Commands without data are also marked as inbound here; their length is 0.
        c.dataIn = direction != kDataOut;
        c.data = static_cast<uint8_t*>(data);
        c.dataLength = length;
        uint8_t sense[kSenseLength] = {};
        c.sense = sense;
        c.senseLength = kSenseLength;
        c.timeoutSeconds = 2;
        return dev::ScsiPassThroughDirect(handle, &c) == 0 && c.scsiStatus == 0;
    }
    // A failed search leaves target at -1, which is refused here before the cast to an unsigned
    // byte could turn it into 255.
    if (!library || !library->sendCommand || target < 0) return false;
    dev::AspiEvent event;
    dev::AspiRequest r;
    r.command = dev::kAspiExecuteScsi;
    r.adapter = uint8_t(adapter);
    r.target = uint8_t(target);
    r.flags = dev::kAspiFlagEventNotify;
    if (direction == kDataIn) r.flags |= dev::kAspiFlagDataIn;
    if (direction == kDataOut) r.flags |= dev::kAspiFlagDataOut;
    r.data = static_cast<uint8_t*>(data);
    r.dataLength = length;
    r.senseLength = kSenseLength;
    std::memcpy(r.cdb, block, size_t(blockLength));
    r.cdbLength = uint8_t(blockLength);
    r.event = &event;
    library->sendCommand(&r);
    // The request may already be finished when sendCommand returns; the wait of up to 2 s applies
    // only while it is still pending.
    if (r.status == dev::kAspiPending && !event.Wait(2000)) {
        // The request lives here: it must not complete after we return.
        Abort(library, &r);
        return false;
    }
    return r.status == dev::kAspiCompleted && r.hostStatus == 0 && r.targetStatus == 0;
}

// Walks the adapter's inquiry buffer and returns the path and target id of entries with the
// expected vendor. Byte 0 holds the bus count, and the bus records start at byte 4. Each record
// gives a unit count and the offset of its first entry, and each entry holds the offset of the
// next, with 0 ending the chain.
std::vector<std::pair<uint8_t, uint8_t>> ScsiProbe::VendorDevices(const uint8_t* data, uint32_t size) {
    std::vector<std::pair<uint8_t, uint8_t>> found;
    if (!data || size < 1) return found;
    const int buses = std::min<int>(data[0], kMaxBuses);
    for (int bus = 0; bus < buses; ++bus) {
        // Offsets are added in 64 bits so that a huge value from the buffer cannot wrap around and
        // pass the size checks.
        const uint64_t info = 4 + uint64_t(bus) * dev::kScsiInquiryBusSize;
        if (info + dev::kScsiInquiryBusSize > size) break;
        const int units = data[info];
        uint32_t offset = U32(data + info + 4);
        // The device limit also ends a chain whose offsets lead back to an earlier entry.
        for (int i = 0; i < units && i < kMaxDevicesPerBus && offset != 0; ++i) {
            if (uint64_t(offset) + dev::kScsiInquiryEntryHeader > size) break;
            const uint8_t* entry = data + offset;
            const uint32_t length = U32(entry + 4);
            const uint64_t end = uint64_t(offset) + dev::kScsiInquiryEntryHeader + length;
            // The vendor occupies bytes 8 to 15 of the inquiry data, so an entry with fewer than
            // 16 bytes is passed over, but its link is still followed.
            if (end <= size && length >= 16 && std::memcmp(entry + dev::kScsiInquiryEntryHeader + 8, kVendor, 8) == 0)
                found.push_back({entry[0], entry[1]});
            offset = U32(entry + 8);
        }
    }
    return found;
}

bool ScsiProbe::FindDevice(const char* product, int method) {
    switch (method) {
        case kAspi: return FindByAspi(product);
        case kPassThrough: return FindByPassThrough(product);
        // ASPI is tried only if pass-through finds nothing.
        case kPassThroughThenAspi: return FindByPassThrough(product) || FindByAspi(product);
        default: return false;
    }
}

bool ScsiProbe::FindByPassThrough(const char* product) {
    for (int port = 0; port < dev::kScsiPortCount; ++port) {
        // The port becomes a single character, so port 2 opens \\.\Scsi2: and the scheme holds for
        // ports 0 to 9.
        const std::u16string path = u"\\\\.\\Scsi" + std::u16string(1, char16_t(u'0' + port)) + u":";
        dev::ScsiHandle h = dev::kInvalidScsi;
        if (dev::ScsiOpen(path, &h) != 0) continue;
        std::vector<uint8_t> answer(kInquiryDataSize, 0);
        uint32_t returned = 0;
        if (dev::ScsiGetInquiryData(h, answer.data(), kInquiryDataSize, &returned) == 0) {
            // The adapter's stored inquiry data merely selects candidates. Each is then sent a
            // fresh INQUIRY, and that answer decides the match.
            for (const auto& [path, id] : VendorDevices(answer.data(), std::min(returned, kInquiryDataSize))) {
                pathId = path;
                target = id;
                dev::ScsiCommand c;
                c.pathId = path;
                c.targetId = id;
                c.lun = 0;
                std::memcpy(c.cdb, kInquiry, sizeof kInquiry);
                c.cdbLength = sizeof kInquiry;
                uint8_t inquiry[kInquiryLength] = {};
                uint8_t sense[kSenseLength] = {};
                c.data = inquiry;
                c.dataLength = kInquiryLength;
                c.sense = sense;
                c.senseLength = kSenseLength;
                c.timeoutSeconds = 1;
                if (dev::ScsiPassThroughDirect(h, &c) == 0 && c.scsiStatus == 0 &&
                    Matches(inquiry, c.transferred, product)) {
                    // The open handle now belongs to the object, and Close releases it. Ports
                    // without a match are closed at the end of their pass.
                    handle = h;
                    adapter = uint16_t(port);  // the port is the host adapter the connection name shows
                    return true;
                }
            }
        }
        dev::ScsiClose(h);
    }
    // The loop stores each candidate in target before testing it, so a failed search must mark it
    // as unset.
    target = -1;
    return false;
}

bool ScsiProbe::FindByAspi(const char* product) {
    library = dev::LoadAspi();
    aspiAvailable = library && library->getSupportInfo && library->sendCommand ? 1 : 0;
    if (!aspiAvailable) {
        Close();
        return false;
    }
    const uint32_t info = library->getSupportInfo();
    // The low byte of the support info is the adapter count and the next byte a status. Unless
    // that status says completed, the count is taken as 0 and neither loop runs.
    const int adapters = ((info >> 8) & 0xFF) == dev::kAspiCompleted ? int(info & 0xFF) : 0;
    for (int a = 0; a < adapters; ++a) {
        dev::AspiEvent event;
        dev::AspiRequest r;
        r.command = dev::kAspiHostAdapterInquiry;
        r.adapter = uint8_t(a);
        r.flags = dev::kAspiFlagEventNotify;
        r.event = &event;
        library->sendCommand(&r);
        // The answer is not used. A request still pending is aborted at once, because it and its
        // event go out of scope with this pass.
        if (r.status == dev::kAspiPending) Abort(library, &r);
    }
    for (int a = 0; a < adapters; ++a) {
        for (int t = 0; t <= 6; ++t) {
            // Set before the test so that a match can return directly with adapter and target
            // already in place for ExecCommand.
            adapter = uint8_t(a);
            target = int16_t(t);
            dev::AspiEvent event;
            dev::AspiRequest r;
            r.command = dev::kAspiExecuteScsi;
            r.adapter = uint8_t(a);
            r.target = uint8_t(t);
            r.lun = 0;
            r.flags = dev::kAspiFlagEventNotify | dev::kAspiFlagDataIn;
            uint8_t inquiry[kInquiryLength] = {};
            r.data = inquiry;
            r.dataLength = kInquiryLength;
            r.senseLength = kSenseLength;
            std::memcpy(r.cdb, kInquiry, sizeof kInquiry);
            r.cdbLength = sizeof kInquiry;
            r.event = &event;
            library->sendCommand(&r);
            bool inTime = true;
            // Waits 100 ms and then up to 1 s more, so a silent target costs about 1.1 s before
            // its abort.
            if (r.status == dev::kAspiPending) inTime = event.Wait(100) || event.Wait(1000);
            if (!inTime) {
                // The request lives here: it must not complete after we return.
                Abort(library, &r);
                continue;
            }
            // The buffer starts zeroed, so a device that returns too few bytes leaves zeros in the
            // vendor field and fails the match, although the full length is passed.
            if (inTime && r.hostStatus == 0 && r.status == dev::kAspiCompleted &&
                Matches(inquiry, kInquiryLength, product))
                return true;
        }
    }
    dev::FreeAspi(library);
    library = nullptr;
    aspiAvailable = 0;
    target = -1;
    return false;
}
