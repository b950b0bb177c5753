/*
 * Carries the requests of a datalogger or link over USB and gathers its sample stream into one
 * ring buffer per port. GetInterfaceInfo comes first, since it sets the port count and makes the
 * buffers that streaming relies on. StartStreaming marks the stream as running, the reader thread
 * moves blocks through ProcessStreamBlock into the buffers, and ReadChannelData empties them. The
 * stream's running bit, generation and error share one atomic word, so a late reader cannot end a
 * newer stream. The mutex guards buffers and byte totals. The remaining methods are single or
 * paired vendor requests with little-endian fields.
 */
#include "acquisition/link/PlindoDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "acquisition/link/ByteCursor.h"
#include "acquisition/link/SensorDataSheet.h"
#include "base/WString.h"
#include "platform/bytes.h"
#include "platform/context.h"
#include "platform/locale.h"
#include "platform/sync.h"

namespace {

constexpr uint32_t kMutexWaitMs = 1000;
// How long a stop waits for the reader to take in the rest of the stream: a silent device is taken as gone
// by the link before.
constexpr uint32_t kTakeInRestLimitMs = platform::devices::kUsbLinkReplyLimitMs + kMutexWaitMs;
// The model letter a running datalogger's firmware sends first in its version block (its loaders send
// 'B' and 'X'): a unit that sends it is not asked for its program memory.
constexpr uint8_t kOstroInitial = 'G';

// Writes the low byte first whatever the host's byte order, the counterpart of LoadLe16 on the
// reading side.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

// The counter of driver opens: process context state.
struct OpenCounterState {
    uint16_t value = 0;
};
OpenCounterState& OpenCounter() {
    // Only the address of this byte matters: it is the key that finds the counter in the current
    // context.
    static const char key = 0;
    return platform::ContextState<OpenCounterState>(&key);
}

// The locale's settings the datalogger shows, derived from its pictures as GetLocaleInfo would give
// them (separators, date order digit, 24-hour digit).
char16_t FirstSeparator(const std::u16string& picture, char16_t fallback, const char16_t* fieldLetters) {
    // A separator counts only after a field letter. "HH:mm" gives ':', and "d. M. yyyy" gives '.'
    // because spaces are passed over. In "HH'h'mm" the quoted text is skipped and nothing else
    // separates the fields, so the fallback is returned.
    bool inField = false;
    bool quoted = false;
    for (char16_t c : picture) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        // Letters are matched exactly, so the caller lists both cases where both can occur, as in
        // "hHms".
        if (std::u16string_view(fieldLetters).find(c) != std::u16string_view::npos) {
            inField = true;
        } else if (inField && c != u' ') {
            return c;
        }
    }
    return fallback;
}

// The first date letter decides: "M/d/yyyy" gives 0, "dd.MM.yyyy" gives 1 and "yyyy-MM-dd" gives
// 2. A picture with none of them counts as month first.
uint16_t DateOrder(const std::u16string& picture) {
    for (char16_t c : picture) {
        if (c == u'M') return 0;
        if (c == u'd') return 1;
        if (c == u'y') return 2;
    }
    return 0;
}

}  // namespace

uint16_t NextPlindoOpenCounter() {
    // The count wraps from 0xFFFF to 1, so this function never hands out 0.
    OpenCounter().value = uint16_t(OpenCounter().value == 0xFFFF ? 1 : OpenCounter().value + 1);
    return OpenCounter().value;
}
uint16_t PeekPlindoOpenCounter() { return OpenCounter().value; }
void SetPlindoOpenCounterForTests(uint16_t value) { OpenCounter().value = value; }

// Records.

PlindoInterfaceInfo PlindoInterfaceInfo::Decode(const uint8_t b[10], uint16_t deviceType) {
    PlindoInterfaceInfo info;
    // Two little-endian words are followed by six flag bytes, where a nonzero value counts as
    // true.
    info.portCount = platform::LoadLe16(b);
    info.shortestPeriod = platform::LoadLe16(b + 2);
    info.periodInMilliseconds = b[4] != 0;
    info.calibrationRecords = b[5] != 0;
    info.flag6 = b[6] != 0;
    info.logFiles = b[7] != 0;
    info.clock = b[8] != 0;
    info.flag9 = b[9] != 0;
    info.deviceType = deviceType;
    // This comes from the device type the caller passes in, not from the reply.
    info.datalogger = deviceType == 6;
    return info;
}

// The length stops at the first zero or at the path limit, so a name that fills the limit needs no
// terminator to be measured.
int PlindoFileRecord::NameLength() const {
    int n = 0;
    while (n < kPlindoFilePathChars && name[n]) ++n;
    return n;
}

void PlindoFileRecord::Encode(uint8_t out[kPlindoFileRecordSize]) const {
    // The bytes between the fields (8 to 11 and 20 to 27) and those after the name are never
    // written below, so they must be cleared here to go out as zero.
    std::memset(out, 0, kPlindoFileRecordSize);
    Put32(out, parameter1);
    Put32(out + 4, parameter2);
    Put32(out + 12, size);
    Put32(out + 16, write);
    int n = NameLength();
    for (int i = 0; i < n; ++i) Put16(out + 28 + 2 * i, name[i]);
}

PlindoFileRecord PlindoFileRecord::Decode(const uint8_t* bytes, size_t length) {
    // A short or null reply is padded with zeros, so the fields it does not reach decode as 0 and
    // the loads below stay inside the array.
    uint8_t full[kPlindoFileRecordSize] = {};
    if (bytes) std::memcpy(full, bytes, std::min<size_t>(length, kPlindoFileRecordSize));
    PlindoFileRecord r;
    r.parameter1 = platform::LoadLe32(full);
    r.parameter2 = platform::LoadLe32(full + 4);
    r.size = platform::LoadLe32(full + 12);
    r.write = platform::LoadLe32(full + 16);
    for (int i = 0; i < kPlindoFilePathChars; ++i) {
        r.name[i] = platform::LoadLe16(full + 28 + 2 * i);
        if (!r.name[i]) break;
    }
    // Ends a name that used the whole path limit, where the loop ran out without meeting a zero.
    r.name[kPlindoFilePathChars] = 0;
    return r;
}

void EncodePlindoPortConfiguration(uint16_t period, uint16_t sampleSize, bool alternativePipe, bool startByte,
                                   bool periodInMilliseconds, uint8_t further, uint8_t out[8]) {
    Put16(out, period);
    Put16(out + 2, sampleSize);
    out[4] = alternativePipe ? 1 : 0;
    out[5] = startByte ? 1 : 0;
    out[6] = periodInMilliseconds ? 1 : 0;
    out[7] = further;
}

void EncodePlindoClockBlock(uint32_t time, uint8_t out[12]) {
    // Only the time varies. The words at 4 and 6 and the last four bytes are fixed, and GetClock
    // reads the same layout back from offsets 6 and 8.
    Put32(out, time);
    Put16(out + 4, 0);
    Put16(out + 6, 2);
    Put32(out + 8, 0xFFFFFFFFu);
}

// The five words are, in order, the decimal separator, time separator, date separator, date order
// and a 24-hour flag. An empty decimal separator becomes a point.
void BuildPlindoRegionalSettings(uint16_t out[5]) {
    const platform::LocaleInfo& loc = platform::UserLocale();
    out[0] = loc.decimalSeparator.empty() ? u'.' : loc.decimalSeparator[0];
    out[1] = FirstSeparator(loc.timeFormat, u':', u"hHms");
    out[2] = FirstSeparator(loc.shortDateFormat, u'/', u"dMy");
    out[3] = DateOrder(loc.shortDateFormat);
    // A capital H in the time picture marks the 24-hour clock, so "HH:mm" gives 1 and "h:mm tt"
    // gives 0.
    out[4] = loc.timeFormat.find(u'H') != std::u16string::npos ? 1 : 0;
}

// The driver.

PlindoDriver::PlindoDriver(bool withThread) : withThread_(withThread) {
    parser_.Reset();
    // Without a thread there is no mutex and no event either, which is why the methods below test
    // these pointers before use. The caller then has to pump the stream itself.
    if (!withThread) return;
    bufferMutex_ = std::make_unique<platform::Mutex>();
    wakeEvent_ = std::make_unique<platform::Event>(true);
    exitEvent_ = std::make_unique<platform::Event>(true);
    restTaken_ = std::make_unique<platform::Event>(true);
    thread_ = std::make_unique<platform::Thread>();
    // The thread starts last because its function uses the mutex and the events at once.
    thread_->Start([this] { ReaderThread(); }, platform::ThreadPriority::AboveNormal);
}

PlindoDriver::~PlindoDriver() {
    // The flag is set before the wake and before the close, so the reader takes either one as the
    // order to leave. Otherwise an idle reader could sleep on for up to 5 seconds, and a read
    // ended by the close would be handled as a stream failure.
    quit_ = 1;
    if (wakeEvent_) wakeEvent_->Set();
    // Closing the handle ends a pending stream read; the thread is then joined before anything it
    // uses goes away.
    Close();
    if (thread_) thread_->Join(platform::kInfinite);
    thread_.reset();
    for (auto& b : buffers_) b.reset();
}

// Each pass waits, takes a snapshot of the stream state, reads one block and files it. The
// snapshot is compared again after a failed read, so that the result is charged only to the stream
// it belongs to.
void PlindoDriver::ReaderThread() {
    std::vector<uint8_t> block(kPlindoReadBlock);
    while (!quit_) {
        // Only a read begun while the rest is taken may tell the stream's end: the device stopped before it.
        const bool takingRest = takingRest_.load() != 0;
        if (!takingRest) {
            // While streaming, the thread polls every 10 ms. When idle it sleeps up to 5 seconds
            // unless a start, stop or quit sets the event.
            wakeEvent_->Wait(IsStreaming() ? 10 : 5000);
            wakeEvent_->Reset();
        }
        if (quit_) break;
        auto restTaken = [&] {
            // The exchange clears the request and signals the waiter once. A pass that began
            // before the request leaves it for the next pass.
            if (takingRest && takingRest_.exchange(0)) restTaken_->Set();
        };
        const uint64_t seen = stream_.load();
        // With no stream running there is no rest to wait for, so a waiting TakeInRest is released
        // at once.
        if (!(seen & kStreamRunning)) {
            restTaken();
            continue;
        }
        uint32_t got = 0;
        if (!ReadStream(streamPipe_, block.data(), kPlindoReadBlock, &got)) {
            if (quit_) break;  // the handle was closed under the read
            restTaken();
            // A stop or start during the read (its pipe reset ends the read) leaves the failure to
            // the stopped stream.
            if (stream_.load() != seen) continue;
            uint8_t status[16] = {};
            // The first status byte becomes the stream's error. A device that does not answer this
            // request either gets the separate no-status code.
            const int32_t error = GetStatus(parser_.port, status) ? int32_t(status[0]) : kPlindoStreamNoStatus;
            // The pipe is reset only if this failure really ended the stream. If a newer stream
            // has taken over, StartStreaming resets the pipe itself and a second reset here would
            // disturb it.
            if (EndStream(seen, error)) ResetPipe(StreamPipeInUse());
            continue;
        }
        ProcessStreamBlock(block.data(), int(got));
        // Confirmation comes before the empty read that releases TakeInRest, so the last block has
        // had its check by the time that wait ends.
        if (got > 0) ConfirmWatchedPorts();
        if (got == 0) restTaken();
    }
    // A TakeInRest still waiting when the thread leaves is released here rather than running to
    // its time limit.
    restTaken_->Set();
    exitEvent_->Set();
}

// Begins a new generation, even when the running bit does not change, so that every snapshot taken
// earlier becomes stale.
void PlindoDriver::NewStreamState(bool running, bool keepError) {
    uint64_t s = stream_.load();
    uint64_t next;
    do {
        // Filling all bits below the generation and adding 1 carries into it and clears the rest.
        // From generation 5, running, error 7, the sum is generation 6, stopped, error 0. The
        // running bit and the old error in the low 32 bits are then put back as asked.
        next = ((s | (kStreamGeneration - 1)) + 1) | (running ? kStreamRunning : 0) | (keepError ? uint32_t(s) : 0u);
    } while (!stream_.compare_exchange_weak(s, next));
}

// Ends the stream only if its state is still exactly the one seen, and keeps the generation. False
// means that a start, a stop or another error came first, and the new error is dropped.
bool PlindoDriver::EndStream(uint64_t seen, int32_t error) {
    const uint64_t ended = (seen & ~(kStreamRunning | 0xFFFFFFFFu)) | uint32_t(error);
    // There is one attempt and no loop, so the strong form is needed: a spurious failure would
    // leave a failed stream marked as running.
    return stream_.compare_exchange_strong(seen, ended);
}

// Returns 0 or the stream error to end with. A port without a buffer has its bytes dropped and
// counts as success, so the other ports go on.
int32_t PlindoDriver::WritePort(int port, const uint8_t* bytes, int count) {
    RingBuffer* buffer = buffers_[port].get();
    if (!buffer) return 0;
    // A lost lock would drop bytes and misalign every later sample: end the stream as an overrun.
    if (bufferMutex_ && bufferMutex_->Lock(kMutexWaitMs) != platform::WaitResult::Signaled) return kPlindoStreamOverrun;
    bool ok = buffer->Write(bytes, count);
    if (bufferMutex_) bufferMutex_->Unlock();
    return ok ? 0 : kPlindoStreamOverrun;
}

void PlindoDriver::ProcessStreamBlock(const uint8_t* bytes, int count) {
    // The reset StartStreaming asked for happens here, on the thread that parses, so the parser
    // never changes in the middle of a block.
    if (parserResetPending_.exchange(0)) parser_.Reset();
    const uint64_t seen = stream_.load();
    if (!(seen & kStreamRunning) || count <= 0) return;
    int32_t error = 0;
    // With one port the stream carries nothing but its samples, so the bytes go in as they are.
    // With several ports the parser has to sort them out by port.
    if (channelCount_ == 1) {
        error = WritePort(0, bytes, count);
    } else {
        RingBuffer* buffers[kPlindoMaxPorts];
        for (int i = 0; i < kPlindoMaxPorts; ++i) buffers[i] = buffers_[i].get();
        error = parser_.Parse(bytes, count, channelCount_, buffers,
                              [this](int port, const uint8_t* b, int n) { return WritePort(port, b, n); });
    }
    if (error) EndStream(seen, error);
}

// Sensor memory and samples.

bool PlindoDriver::ReadSensorMemory(int port, void* data, uint32_t length) {
    return VendorRequestIn(1, 0, uint16_t(port), data, length);
}

bool PlindoDriver::WriteSensorMemory(int port, const void* image, uint32_t length, uint16_t sensorId,
                                     uint16_t largestSize) {
    const auto* bytes = static_cast<const uint8_t*>(image);
    // The header is patched in a copy, which leaves the caller's image unchanged.
    std::vector<uint8_t> copy(bytes, bytes + (image ? length : 0));
    if (sensorId && largestSize && length >= 6) {
        // The first three words become the sensor id, the largest size and the length actually
        // written, the same places ReadSensorDataSheet reads them from. With an id or largest size
        // of 0 the image goes out as given.
        Put16(copy.data(), sensorId);
        Put16(copy.data() + 2, largestSize);
        Put16(copy.data() + 4, uint16_t(length));
    }
    return VendorRequestOut(2, 0, uint16_t(port), image ? copy.data() : nullptr, length);
}

bool PlindoDriver::ReadSample(int port, void* data, uint32_t length) {
    return VendorRequestIn(33, 0, uint16_t(port), data, length);
}

bool PlindoDriver::ReadSensorRegion(int port, uint16_t region, void* data, uint32_t length) {
    return VendorRequestIn(195, region, uint16_t(port), data, length);
}

// One read each: the caller's schedule retries (no call waits for a sensor to settle).
uint16_t PlindoDriver::ReadSensorId(int port) {
    uint8_t header[4] = {};
    if (!ReadSensorMemory(port, header, 4)) return 0;
    const int16_t id = int16_t(platform::LoadLe16(header));
    // The signed view refuses the upper half of the range: 0xFFFF reads as -1 and yields 0. A
    // failed read gives 0 too, so 0 means no usable id.
    return id > 0 && id < 0x7000 ? uint16_t(id) : 0;
}

// Reads the 8-byte header first, checks its sizes, and only then reads the whole sheet. The
// outcome lies in both results: a sheet, null with a message, or null with the message untouched.
std::unique_ptr<SensorDataSheet> PlindoDriver::ReadSensorDataSheet(int port, uint16_t* sensorId, WString& message) {
    if (sensorId) *sensorId = 0;
    uint8_t h[8] = {};
    if (!ReadSensorMemory(port, h, 8)) {
        message = u"Failed to read the sensor id and data sheet size.";
        return nullptr;
    }
    const uint16_t readId = platform::LoadLe16(h), largest = platform::LoadLe16(h + 2),
                   size = platform::LoadLe16(h + 4), extended = platform::LoadLe16(h + 6);
    if (readId == 0 || readId > 0x7000) {
        message.Format(u"Read invalid sensor id: 0x%04x", unsigned(readId));
        return nullptr;
    }
    if (largest < 4 || largest > 8192) {
        message.Format(u"Read invalid maximum datasheet size: 0x%04x", unsigned(largest));
        return nullptr;
    }
    // The id is reported from here on, even if the sheet then turns out to be missing or
    // unreadable.
    if (sensorId) *sensorId = readId;
    if (size > 8192) {
        message.Format(u"Read invalid datasheet size: 0x%04x", unsigned(size));
        return nullptr;
    }
    if (extended > 8192) {
        message.Format(u"Read invalid extended datasheet size: 0x%04x", unsigned(extended));
        return nullptr;
    }
    // An extended part shorter than 4 bytes is ignored: sizes 1200 and 2 read 1200 bytes, 1200 and
    // 300 read 1500. The checks above keep the total within 16384.
    const uint32_t total = size + (extended >= 4 ? extended : 0u);
    // A sensor with so little stored is taken as having no data sheet. This is no error, so no
    // message is set and the id stays valid.
    if (total <= 50) return nullptr;
    std::vector<uint8_t> bytes(total);
    if (!ReadSensorMemory(port, bytes.data(), total)) {
        message = u"Failed to read the sensor data sheet.";
        return nullptr;
    }
    auto sheet = std::make_unique<SensorDataSheet>();
    if (sheet->Parse(bytes.data(), bytes.size())) return sheet;
    if (sheet->size == 1536) {
        // For this one size the sheet is handed back although parsing failed, so a caller can get
        // a sheet and a message together.
        message = u"Early pilot-run Plindo sensor datasheet error.";
        return sheet;
    }
    message = u"Failed to parse the sensor data sheet.";
    return nullptr;
}

// Sensor commands.

bool PlindoDriver::SensorCommand(int port, uint8_t command) {
    return VendorRequestOut(198, command, uint16_t(port), nullptr, 0);
}

bool PlindoDriver::SensorCommandOut(int port, uint8_t command, const void* data, uint32_t length) {
    return VendorRequestOut(198, command, uint16_t(port), data, length);
}

bool PlindoDriver::SensorCommandOut2(int port, uint8_t first, uint8_t second, const void* data, uint32_t length) {
    // Both command bytes travel in one word, the first on top: 0x12 and 0x34 go out as 0x1234.
    return VendorRequestOut(198, uint16_t(first * 256 + second), uint16_t(port), data, length);
}

bool PlindoDriver::SensorCommandIn(int port, uint8_t command, void* data, uint32_t length) {
    return VendorRequestIn(198, command, uint16_t(port), data, length);
}

// Ports and streaming.

bool PlindoDriver::ConfigurePort(int port, uint16_t period, uint16_t sampleSize, bool alternativePipe, bool startByte,
                                 bool periodInMilliseconds, uint8_t further) {
    uint8_t block[8];
    EncodePlindoPortConfiguration(period, sampleSize, alternativePipe, startByte, periodInMilliseconds, further, block);
    alternativePipeFlag_ = block[4];
    return VendorRequestOut(129, 0, uint16_t(port), block, 8);
}

// Besides reporting, this sets the port count that streaming and reading use, so it has to succeed
// before StartStreaming. Info is filled in even when making the buffers fails afterwards.
bool PlindoDriver::GetInterfaceInfo(PlindoInterfaceInfo* info, uint16_t deviceType, bool allocateBuffers) {
    PlindoInterfaceInfo decoded;
    if (deviceType == 2 || deviceType == 7) {
        // The simple links are not asked: one port, 1 ms.
        decoded.portCount = 1;
        decoded.shortestPeriod = 1;
        decoded.periodInMilliseconds = true;
        decoded.deviceType = deviceType;
    } else {
        uint8_t reply[64] = {};
        if (!VendorRequestIn(132, 0, 0, reply, 64)) return false;
        decoded = PlindoInterfaceInfo::Decode(reply, deviceType);
    }
    if (info) *info = decoded;
    // A device that reports more ports than the driver has room for is cut to the arrays' size.
    channelCount_ = std::min<int32_t>(decoded.portCount, kPlindoMaxPorts);
    if (allocateBuffers && !AllocateChannelBuffers(channelCount_)) return false;
    return true;
}

bool PlindoDriver::AllocateChannelBuffers(int count) {
    bool ok = true;
    for (int i = 0; i < kPlindoMaxPorts; ++i) {
        if (i < count) {
            // A buffer that exists already is kept with its contents, so calling this again does
            // not lose samples.
            if (!buffers_[i]) buffers_[i] = std::make_unique<RingBuffer>(kPlindoRingBufferSize);
            if (!buffers_[i]->IsAllocated()) {
                // A buffer without memory is removed, so the rest of the driver sees a port
                // without a buffer.
                buffers_[i].reset();
                ok = false;
            }
        } else {
            buffers_[i].reset();
        }
    }
    return ok;
}

void PlindoDriver::QueryPipes() {
    // -1 stands for not yet known; a pipe found once is not asked for again.
    if (streamPipe_ == -1) streamPipe_ = PipeQuery(1, 2, 2);
    if (alternativePipe_ == -1) alternativePipe_ = PipeQuery(1, 8, 1);
}

// Needs one start frame per port in use, with 0xFFFF for a port that is not to start. Old samples
// are cleared in any case, and if no port starts the call succeeds without a request to the
// device.
bool PlindoDriver::StartStreaming(const uint16_t* startFrames) {
    if (!startFrames) return false;
    QueryPipes();
    // The reader thread may still parse the last stream's block: it resets the parser itself before
    // the next block.
    if (withThread_)
        parserResetPending_ = 1;
    else
        parser_.Reset();
    if (bufferMutex_) bufferMutex_->Lock(kMutexWaitMs);
    for (int i = 0; i < channelCount_; ++i)
        if (buffers_[i]) buffers_[i]->Reset();
    // The totals go back to zero together with the buffers, because confirmation works out the
    // bytes taken in as those read plus those still held.
    std::fill_n(readTotal_, kPlindoMaxPorts, 0);
    std::fill_n(confirmedTotal_, kPlindoMaxPorts, 0);
    if (bufferMutex_) bufferMutex_->Unlock();
    bool any = false;
    for (int i = 0; i < channelCount_; ++i) any = any || startFrames[i] != 0xFFFF;
    if (!any) return true;
    // The old stream ends before the device is asked, so the reader does not mix its remains into
    // the new one. If the request fails, the state simply stays stopped.
    NewStreamState(false, false);
    bool ok;
    if (channelCount_ > 1) {
        std::vector<uint8_t> data(size_t(channelCount_) * 2);
        for (int i = 0; i < channelCount_; ++i) Put16(&data[size_t(i) * 2], startFrames[i]);
        ok = VendorRequestOut(130, 0, 0, data.data(), uint32_t(data.size()));
    } else {
        // A single port needs no list: its start frame travels in the request itself, cut to the
        // 11 bits of a USB frame number. Frame 2050 is sent as 2.
        ok = VendorRequestOut(130, uint16_t(startFrames[0] & 0x7FF), 0, nullptr, 0);
    }
    if (!ok) return false;
    ResetPipe(StreamPipeInUse());
    // The stream runs only once the pipe has been reset; a read begun earlier could be ended by
    // that reset and be taken for a failure.
    NewStreamState(true, false);
    if (wakeEvent_) wakeEvent_->Set();
    return true;
}

bool PlindoDriver::StopStreaming(int port, uint16_t stopFrame) {
    // Ended here, not by the reader: a start that comes before the reader wakes keeps its stream.
    NewStreamState(false, true);
    if (wakeEvent_) wakeEvent_->Set();
    return VendorRequestIn(131, uint16_t(stopFrame & 0x7FF), uint16_t(port), nullptr, 0);
}

// Sends the same request as StopStreaming but leaves the stream running on this side, so the
// samples still on their way can be taken in by TakeInRest before EndStreaming.
bool PlindoDriver::RequestStop(int port, uint16_t stopFrame) {
    return VendorRequestIn(131, uint16_t(stopFrame & 0x7FF), uint16_t(port), nullptr, 0);
}

void PlindoDriver::TakeInRest() {
    // This must come before EndStreaming or StopStreaming, since after them there is no running
    // stream to read from.
    if (!IsStreaming()) return;
    if (!withThread_) {
        // Without a reader the caller reads: until the device answers no more (bounded by the buffers' room).
        std::vector<uint8_t> block(kPlindoReadBlock);
        for (int i = 0; i < kPlindoRingBufferSize / kPlindoReadBlock && IsStreaming(); ++i) {
            uint32_t got = 0;
            if (!ReadStream(streamPipe_, block.data(), kPlindoReadBlock, &got) || got == 0) break;
            ProcessStreamBlock(block.data(), int(got));
        }
        return;
    }
    // The order matters: the old signal is cleared before the request becomes visible. Were it
    // cleared afterwards, a quick reader's answer could be wiped out and the wait would run its
    // full length.
    restTaken_->Reset();
    takingRest_ = 1;
    wakeEvent_->Set();
    // A device that never answers is taken as gone by the link within its reply limit.
    restTaken_->Wait(kTakeInRestLimitMs);
    // After a timeout the request is still set; it is withdrawn so that the reader returns to its
    // normal waiting.
    takingRest_ = 0;
}

void PlindoDriver::EndStreaming() {
    NewStreamState(false, true);
    if (wakeEvent_) wakeEvent_->Set();
}

// Samples can still be fetched after the stream has ended. For a valid port false comes only when
// nothing was read and no stream runs, so count 0 with true means to try again later.
bool PlindoDriver::ReadChannelData(int port, uint8_t* buffer, int length, int unit, int* count) {
    if (count) *count = 0;
    if (port < 0 || port >= channelCount_ || port >= kPlindoMaxPorts || !buffers_[port]) return false;
    int read = 0;
    if (!bufferMutex_ || bufferMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        buffers_[port]->Read(buffer, length, &read, unit);
        // The total grows under the same lock as the read, so read plus held bytes never counts a
        // byte twice or misses one.
        readTotal_[port] += uint64_t(read);
        if (bufferMutex_) bufferMutex_->Unlock();
    }
    if (count) *count = read;
    return read > 0 || IsStreaming();
}

void PlindoDriver::WatchPortSensor(int port, uint16_t sensorId) {
    // An id of 0 ends the watch, as ConfirmWatchedPorts passes over such ports.
    if (port >= 0 && port < kPlindoMaxPorts) watchedIds_[port] = sensorId;
}

int64_t PlindoDriver::ConfirmedBytes(int port) {
    if (port < 0 || port >= kPlindoMaxPorts) return 0;
    int64_t confirmed = 0;
    if (!bufferMutex_ || bufferMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        // This counts from the caller's read position and goes negative once unconfirmed bytes
        // have been read: 300 confirmed and 420 read give -120. An invalid port or a lock not
        // gained gives 0.
        confirmed = int64_t(confirmedTotal_[port]) - int64_t(readTotal_[port]);
        if (bufferMutex_) bufferMutex_->Unlock();
    }
    return confirmed;
}

// Bytes taken in before the right sensor answers are confirmed to be its own. The count is
// therefore fixed before asking, and bytes that arrive during the requests wait for the next
// round.
void PlindoDriver::ConfirmWatchedPorts() {
    for (int port = 0; port < channelCount_ && port < kPlindoMaxPorts; ++port) {
        const uint16_t id = watchedIds_[port].load();
        if (id == 0 || !buffers_[port]) continue;
        uint64_t taken = 0;
        if (bufferMutex_ && bufferMutex_->Lock(kMutexWaitMs) != platform::WaitResult::Signaled) continue;
        // With 1000 bytes read and 240 still held, 1240 have been taken in since the start.
        taken = readTotal_[port] + uint64_t(buffers_[port]->GetCount());
        const bool unconfirmed = taken > confirmedTotal_[port];
        // The lock is released before the device is asked, since a slow answer would otherwise
        // hold up ReadChannelData and the other users of the buffers.
        if (bufferMutex_) bufferMutex_->Unlock();
        if (!unconfirmed) continue;
        // Only the sensor itself confirms: an empty port, one that answers no id or another id confirms nothing.
        const uint64_t seen = stream_.load();
        uint8_t status[16] = {};
        if (!GetStatus(port, status) || status[10] == 0 || ReadSensorId(port) != id) continue;
        if (bufferMutex_ && bufferMutex_->Lock(kMutexWaitMs) != platform::WaitResult::Signaled) continue;
        // A stream started since began its counts again.
        if (stream_.load() == seen) confirmedTotal_[port] = std::max(confirmedTotal_[port], taken);
        if (bufferMutex_) bufferMutex_->Unlock();
    }
}

int PlindoDriver::HeldBytes(int port) {
    if (port < 0 || port >= kPlindoMaxPorts || !buffers_[port]) return 0;
    int held = 0;
    if (!bufferMutex_ || bufferMutex_->Lock(kMutexWaitMs) == platform::WaitResult::Signaled) {
        held = buffers_[port]->GetCount();
        if (bufferMutex_) bufferMutex_->Unlock();
    }
    return held;
}

bool PlindoDriver::GetStatus(int port, uint8_t status[16]) {
    return VendorRequestIn(241, 0, uint16_t(port), status, 16);
}

bool PlindoDriver::GetVersionBlock(int8_t* major, int8_t* minor, char* text, int textLength) {
    uint8_t reply[64] = {};
    uint32_t got = 0;
    // One byte less than the array is requested, so its last byte stays 0.
    if (!VendorRequestIn(242, 0, 0, reply, 63, &got)) return false;
    got = std::min<uint32_t>(got, 63);
    if (major) *major = int8_t(reply[0]);
    if (minor) *minor = int8_t(reply[1]);
    if (text && textLength > 0) {
        // Never beyond the 64-byte buffer: bytes past the reply read as 0.
        int n = std::min<int>(textLength, int(got));
        n = std::min(n, 64 - 2);
        std::memcpy(text, reply + 2, size_t(n));
    }
    return true;
}

bool PlindoDriver::IsProgramMemoryBlank(bool* blank) {
    char text[64] = {};
    if (!GetVersionBlock(nullptr, nullptr, text, 64)) return false;
    // False here means that the question was not answered, and blank is left untouched. The caller
    // has to look at the result first.
    if (uint8_t(text[0]) == kOstroInitial) return false;
    bool isBlank = true;
    uint8_t memory[64];
    // Memory that cannot be read counts as blank, because the starting value then stands.
    if (ReadMemory(64, 0x10000000u, memory))
        isBlank = std::all_of(memory, memory + 64, [](uint8_t b) { return b == 0xFF; });
    if (blank) *blank = isBlank;
    return true;
}

// Log files.

bool PlindoDriver::GetLogFileCounts(uint16_t* dataSheetFiles, uint16_t* dataFiles) {
    uint8_t reply[32] = {};
    if (!VendorRequestIn(133, 0, 0, reply, 32)) return false;
    if (dataSheetFiles) *dataSheetFiles = platform::LoadLe16(reply);
    if (dataFiles) *dataFiles = platform::LoadLe16(reply + 2);
    return true;
}

bool PlindoDriver::GetLogFileSize(uint16_t handle, uint32_t* size) {
    uint8_t reply[4] = {};
    if (!VendorRequestIn(134, handle, 0, reply, 4)) return false;
    if (size) *size = platform::LoadLe32(reply);
    return true;
}

bool PlindoDriver::SetLogFilePosition(uint16_t handle, uint32_t position) {
    uint8_t data[4];
    Put32(data, position);
    return VendorRequestOut(135, handle, 0, data, 4);
}

// A return of 0 can mean an empty read or an error; only the failed flag tells them apart.
uint32_t PlindoDriver::ReadLogFile(uint16_t handle, void* buffer, uint32_t length, bool* failed) {
    uint32_t got = 0;
    const bool ok = VendorRequestIn(136, handle, 0, buffer, length, &got);
    if (failed) *failed = !ok;
    return ok ? got : 0;
}

bool PlindoDriver::DeleteLogFile(uint16_t handle) { return VendorRequestIn(137, handle, 0, nullptr, 0); }

bool PlindoDriver::SetHostConnected(bool connected) { return VendorRequestIn(138, connected ? 1 : 0, 0, nullptr, 0); }

// Clock, regional settings, calibration.

bool PlindoDriver::GetClock(uint32_t* time, uint16_t* word6, uint32_t* word8) {
    uint8_t reply[12] = {};
    uint32_t got = 0;
    // The device may answer with a short form of 6 bytes or the full 12; other lengths are
    // refused. With the short form word6 and word8 keep the caller's values.
    if (!VendorRequestIn(139, 0, 0, reply, 12, &got) || (got != 6 && got != 12)) return false;
    if (time) *time = platform::LoadLe32(reply);
    if (got == 12) {
        if (word6) *word6 = platform::LoadLe16(reply + 6);
        if (word8) *word8 = platform::LoadLe32(reply + 8);
    }
    return true;
}

bool PlindoDriver::SetClock(uint16_t frame, uint32_t time) {
    uint8_t block[12];
    EncodePlindoClockBlock(time, block);
    return VendorRequestOut(139, uint16_t(frame & 0x7FF), 0, block, 12);
}

bool PlindoDriver::SetRegionalSettings(const uint16_t* record) {
    uint16_t fields[5];
    // A null record stands for the current user's locale. A given one must hold five words in the
    // order BuildPlindoRegionalSettings uses.
    if (record)
        std::copy_n(record, 5, fields);
    else
        BuildPlindoRegionalSettings(fields);
    uint8_t data[10];
    for (int i = 0; i < 5; ++i) Put16(data + 2 * i, fields[i]);
    return VendorRequestOut(140, 0, 0, data, 10);
}

bool PlindoDriver::ReadCalibrationRecord(int port, uint8_t* record) {
    if (!record) return false;
    return VendorRequestIn(141, 0, uint16_t(port), record, 10);
}

bool PlindoDriver::WriteCalibrationRecord(int port, const uint8_t* record) {
    if (!record) return false;
    return VendorRequestOut(141, 0, uint16_t(port), record, 10);
}

bool PlindoDriver::ReadCalibrationValues(int port, uint16_t measurement, double* values, int count) {
    if (!values || count <= 0) return false;
    std::vector<uint8_t> data(size_t(count) * 4);
    if (!VendorRequestIn(142, measurement, uint16_t(port), data.data(), uint32_t(data.size()))) return false;
    // The values are signed with 16 fraction bits: 0x00018000 gives 1.5 and 0xFFFF8000 gives -0.5.
    // Without the signed cast the second would come out near 65535.5.
    for (int i = 0; i < count; ++i) values[i] = int32_t(platform::LoadLe32(&data[size_t(i) * 4])) / 65536.0;
    return true;
}

bool PlindoDriver::WriteCalibrationValues(int port, uint16_t measurement, const double* values, int count) {
    if (!values || count <= 0) return false;
    std::vector<uint8_t> data(size_t(count) * 4);
    ByteCursor cursor(data.data(), data.size());
    for (int i = 0; i < count; ++i) cursor.PutFixed(values[i]);  // truncated toward zero
    return VendorRequestOut(142, measurement, uint16_t(port), data.data(), uint32_t(data.size()));
}

// File system.

uint16_t PlindoDriver::FileOpen(const char16_t* path, uint32_t parameter1, uint32_t parameter2, bool write) {
    PlindoFileRecord record;
    record.parameter1 = parameter1;
    record.parameter2 = parameter2;
    record.write = write ? 1 : 0;
    // A longer path is cut at the limit without an error, and a null path leaves the name empty.
    for (int i = 0; path && path[i] && i < kPlindoFilePathChars; ++i) record.name[i] = path[i];
    uint8_t bytes[kPlindoFileRecordSize];
    record.Encode(bytes);
    uint16_t counter = NextPlindoOpenCounter();
    if (!VendorRequestOut(144, 1, counter, bytes, record.OpenRequestLength())) return 0;
    uint8_t reply[2] = {};
    uint32_t got = 0;
    if (!VendorRequestIn(144, 14, counter, reply, 2, &got) || got < 2) return 0;
    return platform::LoadLe16(reply);
}

bool PlindoDriver::FileClose(uint16_t handle) { return VendorRequestOut(144, 2, handle, nullptr, 0); }

bool PlindoDriver::FileRead(uint16_t handle, void* buffer, uint32_t length, uint32_t* count) {
    uint32_t got = 0;
    bool ok = VendorRequestIn(144, 4, handle, buffer, length, &got);
    if (count) *count = ok ? got : 0;
    return ok;
}

bool PlindoDriver::FileWrite(uint16_t handle, const void* bytes, uint32_t length) {
    return VendorRequestOut(144, 5, handle, bytes, length);
}

bool PlindoDriver::FileDelete(const char16_t* path) {
    std::vector<uint8_t> data;
    for (int i = 0; path && path[i] && i < kPlindoFilePathChars; ++i) {
        data.push_back(uint8_t(path[i]));
        data.push_back(uint8_t(path[i] >> 8));
    }
    // The zero word ends the path: "\a" goes out as 5C 00 61 00 00 00. A null path sends the
    // terminator alone.
    data.push_back(0);
    data.push_back(0);
    return VendorRequestOut(144, 15, 0, data.data(), uint32_t(data.size()));
}

uint16_t PlindoDriver::NextDirectoryEntry(uint16_t directoryHandle) {
    uint8_t reply[2] = {};
    uint32_t got = 0;
    // A failed request and a short reply both give 0, which a caller walking a directory can take
    // as the end.
    if (!VendorRequestIn(144, 10, directoryHandle, reply, 2, &got) || got < 2) return 0;
    return platform::LoadLe16(reply);
}

bool PlindoDriver::FindFile(uint16_t entryHandle, uint8_t* record) {
    if (!record) return false;
    uint32_t got = 0;
    // The name starts at byte 28, so 30 bytes are the least that hold its first character. The
    // caller's record needs room for a full one, and PlindoFileRecord::Decode turns it into
    // fields.
    return VendorRequestIn(144, 9, entryHandle, record, kPlindoFileRecordSize, &got) && got >= 30;
}

// The marker's existence is the message, so opening it is enough and its contents are not read.
// The result says whether it was there, not whether the removal worked.
bool PlindoDriver::CheckNewFileMarker(bool remove) {
    static const char16_t kMarker[] = u"\\settings\\NewFileSave";
    uint16_t handle = FileOpen(kMarker, 0, 0, false);
    if (!handle) return false;
    // The handle is given back before the deletion, so the file is not deleted while this side
    // still has it open.
    FileClose(handle);
    if (remove) FileDelete(kMarker);
    return true;
}

// Controller, JTAG, loader.

bool PlindoDriver::ReadMemory(uint32_t length, uint32_t address, void* data) {
    // The address is split into two words: 0x10000000 is sent as 0x0000 and 0x1000.
    return VendorRequestIn(160, uint16_t(address), uint16_t(address >> 16), data, length);
}

bool PlindoDriver::WriteMemory(uint32_t length, uint32_t address, const void* data) {
    return VendorRequestOut(160, uint16_t(address), uint16_t(address >> 16), data, length);
}

bool PlindoDriver::HoldController(bool hold) {
    const uint8_t byte = hold ? 1 : 0;
    return WriteMemory(1, 0x7F92, &byte);
}

bool PlindoDriver::JtagClock(bool tms, bool tdi, bool* tdo) {
    uint8_t reply = 0;
    // TMS goes in bit 0 and TDI in bit 8, so both set give 0x101.
    if (!VendorRequestIn(244, uint16_t((tms ? 1 : 0) | (tdi ? 0x100 : 0)), 0, &reply, 1)) return false;
    if (tdo) *tdo = reply != 0;
    return true;
}

// Shifts in rounds of at most 128 clocks, 16 bytes for each of the two lines. 200 clocks take a
// round of 128 (16 bytes) and one of 72 (9 bytes). After a failure the earlier rounds have already
// been clocked into the chain.
bool PlindoDriver::JtagShift(int clocks, const uint8_t* first, const uint8_t* second, uint8_t* capture) {
    if (clocks <= 0 || !first || !second) return false;
    int captured = 0;
    while (clocks > 0) {
        int n = std::min(clocks, 128);
        int bytes = (n + 7) / 8;
        uint8_t block[32] = {};
        std::memcpy(block, first, size_t(bytes));
        std::memcpy(block + 16, second, size_t(bytes));
        if (!VendorRequestOut(245, uint16_t(n), 0, block, 32)) return false;
        if (capture) {
            uint8_t tdo[16] = {};
            if (!VendorRequestIn(246, uint16_t(n), 0, tdo, uint32_t(bytes))) return false;
            // The bit index starts again with each round while the captured count runs on over all
            // of them. Bits are set or cleared singly, lowest first, so unused bits in the last
            // capture byte keep their value.
            for (int bit = 0; bit < n; ++bit, ++captured) {
                uint8_t mask = uint8_t(1u << (captured % 8));
                if (tdo[bit / 8] & (1u << (bit % 8)))
                    capture[captured / 8] |= mask;
                else
                    capture[captured / 8] &= uint8_t(~mask);
            }
        }
        // Only the last round can be shorter than 128 clocks, so each following round starts on a
        // whole byte.
        first += bytes;
        second += bytes;
        clocks -= n;
    }
    return true;
}

bool PlindoDriver::LoaderRequestIn(uint8_t sub, uint32_t address, void* data, uint32_t length, uint32_t* moved) {
    // The address has 24 bits: the low word goes alone, the top byte shares a word with the
    // sub-command. Sub 0x1A at 0x021234 gives 0x1234 and 0x1A02.
    return VendorRequestIn(251, uint16_t(address), uint16_t(sub * 256 + ((address >> 16) & 0xFF)), data, length, moved);
}

bool PlindoDriver::LoaderRequestOut(uint8_t sub, uint32_t address, const void* data, uint32_t length) {
    return VendorRequestOut(251, uint16_t(address), uint16_t(sub * 256 + ((address >> 16) & 0xFF)), data, length);
}

// The byte travels in the address and no data follows.
bool PlindoDriver::LoaderControl(uint8_t byte) { return LoaderRequestIn(0x0A, byte, nullptr, 0); }

bool PlindoDriver::LoaderWrite(uint16_t address, uint8_t bank, const void* data, uint32_t length) {
    return LoaderRequestOut(0x1A, uint32_t(address) | (uint32_t(bank) << 16), data, length);
}

bool PlindoDriver::LoaderQuery(uint16_t* value, void* buffer, uint32_t length, uint32_t* count) {
    if (count) *count = 0;
    uint8_t head[6] = {};
    uint32_t got = 0;
    // Address 0 fetches a 6-byte head whose first word must be nonzero for there to be data;
    // address 1 then fetches the data itself. The value is already set if that second request
    // fails.
    if (!LoaderRequestIn(0x1C, 0, head, 6, &got) || got != 6 || platform::LoadLe16(head) == 0) return false;
    if (value) *value = platform::LoadLe16(head + 2);
    got = 0;
    if (!LoaderRequestIn(0x1C, 1, buffer, length, &got)) return false;
    if (count) *count = got;
    return true;
}

bool PlindoDriver::GetComponentVersions(uint32_t* firmware, uint32_t* fpga, uint32_t* powerManager) {
    uint8_t reply[6] = {};
    if (!LoaderRequestIn(0x1E, 0, reply, 6)) return false;
    // Each version is a word with the main number in the high byte; the halves are spread to 16
    // bits each, so 0x0203 becomes 0x00020003.
    auto version = [](uint16_t w) { return uint32_t(w >> 8) * 65536 + (w & 0xFF); };
    if (firmware) *firmware = version(platform::LoadLe16(reply));
    if (fpga) *fpga = version(platform::LoadLe16(reply + 2));
    if (powerManager) *powerManager = version(platform::LoadLe16(reply + 4));
    return true;
}

bool PlindoDriver::RestartIntoLoader() { return LoaderRequestOut(0x21, 0, nullptr, 0); }

bool PlindoDriver::ReadLoaderNumber(uint16_t parameter, uint16_t* number) {
    uint8_t reply[2] = {};
    uint32_t got = 0;
    if (!LoaderRequestIn(0x22, parameter, reply, 2, &got) || got != 2) return false;
    // This number comes with its high byte first, unlike the other words here: bytes 0x12 0x34
    // give 0x1234.
    if (number) *number = uint16_t(reply[0] << 8 | reply[1]);
    return true;
}
