// The unit's device model: requests handed between the link's thread and the firmware thread.
#include "ostro/unit_device.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "fw/platform/kernel.h"
#include "platform/bytes.h"

namespace ostro {

namespace dev = platform::devices;

// Only a peripheral's memory gets a nonzero strap word; without it the word reads 0 like any
// address never written.
CoprocessorMemory::CoprocessorMemory(bool peripheral) {
    if (peripheral) words_[kBoardStraps] = 2;
}

void CoprocessorMemory::Write(uint16_t address, uint16_t value) {
    std::lock_guard lock(mutex_);
    words_[address] = value;
}

uint16_t CoprocessorMemory::Read(uint16_t address) {
    std::lock_guard lock(mutex_);
    const auto it = words_.find(address);
    return it == words_.end() ? 0 : it->second;
}

// Words are split low byte first, and an odd length drops the high byte of the last word: 3 bytes
// take two words, at address and address + 2. Read locks for one word at a time, so a concurrent
// Write can land between two words.
std::vector<uint8_t> CoprocessorMemory::Bytes(uint16_t address, uint32_t length) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length; i += 2) {
        const uint16_t w = Read(static_cast<uint16_t>(address + i));
        out.push_back(static_cast<uint8_t>(w));
        if (i + 1 < length) out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

namespace {

// Copies what fits into the caller's buffer, whose size stays as it is; a longer answer is cut and
// the count tells how much was copied.
uint32_t Answer(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& out, uint32_t* returned) {
    const size_t n = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), n, out.begin());
    *returned = static_cast<uint32_t>(n);
    return 0;
}

}  // namespace

// Runs on the link's thread. Most codes are answered here at once; only a vendor request waits for
// the firmware thread.
uint32_t UnitDevice::Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                             uint32_t* returned) {
    *returned = 0;
    switch (code) {
        case dev::kIoctlGetDescriptor: return Answer(memory_.Bytes(kDescriptorAt, 18), out, returned);
        // The frame number is the low 11 bits of the millisecond counter, low byte first: a
        // counter of 5000 gives 904 (0x388), sent as 0x88, 0x03, 0, 0.
        case dev::kIoctlFrameNumber: {
            const uint32_t frame = fw::Kernel().millisecondCounter.load(std::memory_order_relaxed) & 0x7FF;
            return Answer({uint8_t(frame), uint8_t(frame >> 8), 0, 0}, out, returned);
        }
        case dev::kIoctlDriverStatus: return Answer({0, 0, 0, 0}, out, returned);
        case dev::kIoctlDeviceEvent: return 0;
        case dev::kIoctlPipeQuery: {
            if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
            uint32_t pipe = 0;
            if (in[1] == 2 && in[2] == 2)
                pipe = kStreamPipe;
            else if (in[1] == 8 && in[2] == 1)
                pipe = kInterruptPipe;
            else
                return dev::kUsbErrorInvalidParameter;
            return Answer({uint8_t(pipe), 0, 0, 0}, out, returned);
        }
        case dev::kIoctlResetPipe: return in.size() == 4 ? 0 : int(dev::kUsbErrorInvalidParameter);
        case dev::kIoctlReadStream: return ReadStream(in, out, returned);
        case dev::kIoctlVendorRequest: return Vendor(in, out, returned);
        default: return dev::kUsbErrorInvalidFunction;
    }
}

// Takes bytes out of the queue that OnEndpointData fills. What does not fit in the caller's buffer
// stays for the next read.
uint32_t UnitDevice::ReadStream(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t* returned) {
    if (in.size() != 4) return dev::kUsbErrorInvalidParameter;
    const uint32_t pipe = platform::LoadLe32(in.data());
    if (pipe != kStreamPipe && pipe != kInterruptPipe) return dev::kUsbErrorInvalidParameter;
    std::lock_guard lock(mutex_);
    // The index is the firmware's endpoint number, as in OnEndpointData, not the link's pipe
    // number.
    std::deque<uint8_t>& s = streams_[pipe == kStreamPipe ? 2 : 1];
    if (s.empty()) return dev::kUsbErrorSemTimeout;  // held until the firmware sends
    const size_t n = std::min(s.size(), out.size());
    std::copy_n(s.begin(), n, out.begin());
    s.erase(s.begin(), s.begin() + ptrdiff_t(n));
    *returned = static_cast<uint32_t>(n);
    return 0;
}

// The link's request block: direction (1 IN), 2, 2, 0, request, 0, value, index; the data is `out`.
uint32_t UnitDevice::Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& out, uint32_t* returned) {
    if (block.size() != 10 || block[0] > 1) return dev::kUsbErrorInvalidParameter;
    if (out.size() > 0xFFFF) return dev::kUsbErrorInvalidParameter;
    // Shared with the firmware thread: after a timeout here ServePending may still be running the
    // request, and its reference keeps the object and its data alive.
    auto p = std::make_shared<Pending>();
    const bool in = block[0] == 1;
    p->request.requestType = in ? 0xC0 : 0x40;
    p->request.request = block[4];
    p->request.value = platform::LoadLe16(&block[6]);
    p->request.index = platform::LoadLe16(&block[8]);
    p->request.length = static_cast<uint16_t>(out.size());
    p->request.in = in;
    if (!in) p->data = out;
    std::unique_lock lock(mutex_);
    queue_.push_back(p);
    arrived_.notify_all();
    // The wait releases the mutex, so ServePending can take the request and mark it done
    // meanwhile.
    const bool answered = answered_.wait_for(lock, std::chrono::milliseconds(kAnswerLimitMs), [&] { return p->done; });
    if (!answered) {
        // Never served in time: a stall; the request is withdrawn if it still waits.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), p), queue_.end());
        return dev::kUsbErrorGenFailure;
    }
    if (!p->ok) return dev::kUsbErrorGenFailure;
    if (!in) {
        *returned = static_cast<uint32_t>(out.size());
        return 0;
    }
    return Answer(p->reply, out, returned);
}

// Runs on the firmware thread and empties the queue, one request at a time, in order of arrival. A
// request's handler may itself wait idle and come back through IdleWait; serving_ stops it from
// starting a second request inside the first.
void UnitDevice::ServePending() {
    if (serving_) return;
    serving_ = true;
    fw::UsbSie& sie = fw::UsbController::Sie(0);
    // While requests are served the firmware's endpoint data comes to this object, so that
    // OnEndpointData catches the replies. The sink found here is put back at the end.
    fw::UsbEndpointSink* previous = sie.SetEndpointSink(this);
    for (;;) {
        std::shared_ptr<Pending> p;
        bool gone = false;
        {
            std::lock_guard lock(mutex_);
            // Checked before each request, so files left open by a closed connection are closed
            // before a later request is dispatched. The exchange clears the flag, so one loss
            // closes them once.
            gone = std::exchange(linkGone_, false);
        }
        if (gone) fw::Link().CloseAllFiles();
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            p = queue_.front();
            queue_.pop_front();
        }
        fw::LinkRequest r = p->request;
        r.data = p->data.data();
        r.received = static_cast<uint32_t>(p->data.size());
        running_ = p;
        // Dispatched without the mutex: OnEndpointData takes it for stream data, and the link's
        // thread needs it to queue requests.
        const bool ok = fw::Link().Dispatch(r);
        running_ = nullptr;
        {
            std::lock_guard lock(mutex_);
            p->ok = ok;
            // Set under the mutex together with ok, after the reply is complete; Vendor reads both
            // only once it sees done.
            p->done = true;
        }
        answered_.notify_all();
    }
    sie.SetEndpointSink(previous);
    serving_ = false;
}

// Endpoint 0 carries the reply to the request being run, and a later call replaces an earlier one;
// null data leaves an empty reply. Endpoints 1 and 2 add to the streams that ReadStream drains.
void UnitDevice::OnEndpointData(int endpoint, const uint8_t* data, uint32_t length) {
    if (endpoint == 0) {
        if (running_) running_->reply.assign(data, data + (data ? length : 0));
        return;
    }
    if (endpoint < 1 || endpoint > 2 || !data) return;
    std::lock_guard lock(mutex_);
    std::deque<uint8_t>& s = streams_[endpoint];
    if (s.size() + length > kMaxStreamBytes) return;  // nobody reads: the oldest stay, the new are dropped
    s.insert(s.end(), data, data + length);
}

void UnitDevice::IdleWait(uint32_t ms) {
    // One fixed deadline for the whole call, so requests that arrive do not each start the wait
    // anew.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (!serving_) ServePending();
        std::unique_lock lock(mutex_);
        // Inside a request's handler nothing can be served, so the predicate stays false and the
        // call simply sleeps until the deadline; without the serving_ test a queued request would
        // make this loop spin.
        const bool work =
            arrived_.wait_until(lock, deadline, [&] { return !serving_ && (!queue_.empty() || linkGone_); });
        if (!work) return;
    }
}

// Only leaves a flag and wakes the idle wait; the files are closed by ServePending on the firmware
// thread.
void UnitDevice::LinkGone() {
    {
        std::lock_guard lock(mutex_);
        linkGone_ = true;
    }
    arrived_.notify_all();
}

// Marks the waiting requests done so that their Vendor calls return now and not after
// kAnswerLimitMs. A request already taken by ServePending is no longer in the queue and ends
// there.
void UnitDevice::Disconnect() {
    {
        std::lock_guard lock(mutex_);
        for (auto& p : queue_) p->done = true;
        queue_.clear();
        for (auto& s : streams_) s.clear();
    }
    answered_.notify_all();
}

}  // namespace ostro
