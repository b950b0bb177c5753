// Handles of the USB link port and the in-process model back end.
#include "platform/devices/usb_link.h"

#include <atomic>
#include <cstring>
#include <map>

namespace platform::devices {

namespace {

// Null selects the socket back end. The pointer is not owned, so a back end must stay alive while
// it is set.
std::atomic<UsbLinkBackend*> g_backend{nullptr};

struct OpenLink {
    int index = -1;
    std::shared_ptr<UsbLinkChannel> channel;
};

// Handle numbers count up and are not given back on close, so a stale handle finds no entry
// instead of someone else's device.
struct HandleTable {
    std::mutex mutex;
    std::map<UsbLinkHandle, OpenLink> open;
    UsbLinkHandle next = 0x100;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// Returns a shared reference, so the channel survives a call in progress even if another thread
// closes the handle meanwhile.
std::shared_ptr<UsbLinkChannel> Find(UsbLinkHandle h) {
    HandleTable& t = Handles();
    std::lock_guard lock(t.mutex);
    auto it = t.open.find(h);
    return it == t.open.end() ? nullptr : it->second.channel;
}

}  // namespace

// Accepts the prefix and exactly one digit below kUsbLinkDeviceCount; anything else gives -1. Both
// "\\.\ZVUSB-3" and "//./zvusb-3" give 3.
int UsbLinkIndexFromPath(std::u16string_view path) {
    constexpr std::u16string_view kPrefix = u"\\\\.\\zvusb-";
    if (path.size() != kPrefix.size() + 1) return -1;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        char16_t c = path[i], want = kPrefix[i];
        // A backslash also matches a forward slash, and a lower-case letter its capital, 32 code
        // points lower. The dot and the hyphen must match exactly.
        if (want == u'\\' ? (c != u'\\' && c != u'/')
                          : (c != want && !(want >= u'a' && want <= u'z' && c == want - 32)))
            return -1;
    }
    char16_t d = path.back();
    return d >= u'0' && d < u'0' + kUsbLinkDeviceCount ? int(d - u'0') : -1;
}

uint32_t UsbLinkOpen(std::u16string_view path, UsbLinkHandle* handle) {
    *handle = kInvalidUsbLink;
    int index = UsbLinkIndexFromPath(path);
    if (index < 0) return kUsbErrorFileNotFound;
    UsbLinkBackend* backend = g_backend.load(std::memory_order_acquire);
    std::shared_ptr<UsbLinkChannel> channel;
    // Runs before the table is locked, so a slow open does not hold up calls on other handles.
    uint32_t e = (backend ? *backend : UsbLinkSocketBackend()).Open(index, &channel);
    if (e != 0) return e;
    if (!channel) return kUsbErrorFileNotFound;
    HandleTable& t = Handles();
    std::lock_guard lock(t.mutex);
    *handle = t.next++;
    t.open.emplace(*handle, OpenLink{index, std::move(channel)});
    return 0;
}

uint32_t UsbLinkIoControl(UsbLinkHandle handle, uint32_t code, const void* in, uint32_t inLength, void* out,
                          uint32_t outLength, uint32_t* returned) {
    if (returned) *returned = 0;
    std::shared_ptr<UsbLinkChannel> channel = Find(handle);
    if (!channel) return kUsbErrorInvalidHandle;
    // A null buffer is fine as long as its length is zero.
    if ((inLength && !in) || (outLength && !out) || inLength > kUsbLinkMaxData || outLength > kUsbLinkMaxData)
        return kUsbErrorInvalidParameter;
    // Channels write the count without a check, so they get a local one when the caller passes
    // null.
    uint32_t local = 0;
    return channel->IoControl(code, in, inLength, out, outLength, returned ? returned : &local);
}

bool UsbLinkWaitWhileAnswerOwed(UsbLinkHandle handle, uint32_t* heldMs) {
    *heldMs = 0;
    std::shared_ptr<UsbLinkChannel> channel = Find(handle);
    return channel && channel->WaitWhileAnswerOwed(heldMs);
}

// The entry leaves the table first, so new calls fail at once, and Cancel runs outside the lock to
// end the pending ones. Closing an unknown or already closed handle does nothing.
void UsbLinkClose(UsbLinkHandle handle) {
    std::shared_ptr<UsbLinkChannel> channel;
    {
        HandleTable& t = Handles();
        std::lock_guard lock(t.mutex);
        auto it = t.open.find(handle);
        if (it == t.open.end()) return;
        channel = std::move(it->second.channel);
        t.open.erase(it);
    }
    channel->Cancel();
}

// A snapshot in rising handle order; a handle in it may be closed by the time the caller uses it.
std::vector<UsbLinkHandle> UsbLinkHandlesOf(int index) {
    HandleTable& t = Handles();
    std::lock_guard lock(t.mutex);
    std::vector<UsbLinkHandle> handles;
    for (const auto& [h, link] : t.open)
        if (link.index == index) handles.push_back(h);
    return handles;
}

// Affects later opens; handles already open keep the channel they got from the previous back end.
void SetUsbLinkBackend(UsbLinkBackend* backend) { g_backend.store(backend, std::memory_order_release); }

// In-process models.

struct UsbLinkModelBackend::Slot {
    std::mutex mutex;  // one call into the model at a time
    std::shared_ptr<UsbDeviceModel> model;
};

namespace {

// Keeps the model it was opened on and compares it with the slot's current one at each call, so a
// handle never moves over to a model plugged in later. mutex_ and model_ point into the slot,
// which slot_ keeps alive.
class ModelChannel final : public UsbLinkChannel {
public:
    explicit ModelChannel(std::shared_ptr<void> slot, std::mutex* mutex, std::shared_ptr<UsbDeviceModel>* model)
        : slot_(std::move(slot)), mutex_(mutex), model_(model), plugged_(*model) {}

    uint32_t IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                       uint32_t* returned) override {
        *returned = 0;
        if (cancelled_) return kUsbErrorOperationAborted;
        std::vector<uint8_t> input(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inLength);
        std::vector<uint8_t> output(outLength);
        // The model starts from the caller's own output bytes, so a request that reads its output
        // buffer sees them.
        if (outLength) std::memcpy(output.data(), out, outLength);
        uint32_t got = 0, e = 0;
        {
            // Shared by the device's channels and WithModel, so the model sees one call at a time.
            std::lock_guard lock(*mutex_);
            // Unplugging (or plugging another model) ends this device's handles.
            if (*model_ != plugged_ || !plugged_) return kUsbErrorDeviceNotConnected;
            e = plugged_->Control(code, input, output, &got);
        }
        // A handle closed while the model worked reports the abort, and the caller's buffer stays
        // unchanged.
        if (cancelled_) return kUsbErrorOperationAborted;
        if (e == kUsbErrorSemTimeout) return 0;  // nothing streamed yet
        if (e != 0) return e;
        // Limits the copy to the caller's buffer: a model that reports 100 bytes for a 64-byte
        // buffer yields 64.
        got = std::min<uint32_t>(got, outLength);
        if (got) std::memcpy(out, output.data(), got);
        *returned = got;
        return 0;
    }
    void Cancel() override { cancelled_ = true; }

private:
    std::shared_ptr<void> slot_;
    std::mutex* mutex_;
    std::shared_ptr<UsbDeviceModel>* model_;
    std::shared_ptr<UsbDeviceModel> plugged_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace

UsbLinkModelBackend::~UsbLinkModelBackend() = default;

void UsbLinkModelBackend::Plug(int index, std::shared_ptr<UsbDeviceModel> model) {
    if (index < 0 || index >= kUsbLinkDeviceCount) return;
    std::lock_guard lock(mutex_);
    // A slot is made once and then kept, because open channels hold pointers into it. Locks are
    // taken in the order mutex_, then the slot's, here and in Open.
    if (!slots_[index]) slots_[index] = std::make_shared<Slot>();
    std::lock_guard slotLock(slots_[index]->mutex);
    slots_[index]->model = std::move(model);
}

// Leaves the slot in place with no model, so calls on open handles answer
// kUsbErrorDeviceNotConnected.
void UsbLinkModelBackend::Unplug(int index) { Plug(index, nullptr); }

// Runs step with the slot locked but mutex_ released. The step must not plug, unplug or call the
// same device through a handle, as that would lock the slot's mutex a second time. False means no
// model was there and step did not run.
bool UsbLinkModelBackend::WithModel(int index, const std::function<void(UsbDeviceModel&)>& step) {
    std::shared_ptr<Slot> slot;
    {
        std::lock_guard lock(mutex_);
        if (index >= 0 && index < kUsbLinkDeviceCount) slot = slots_[index];
    }
    if (!slot) return false;
    std::lock_guard slotLock(slot->mutex);
    if (!slot->model) return false;
    step(*slot->model);
    return true;
}

uint32_t UsbLinkModelBackend::Open(int index, std::shared_ptr<UsbLinkChannel>* out) {
    std::lock_guard lock(mutex_);
    std::shared_ptr<Slot> slot = index >= 0 && index < kUsbLinkDeviceCount ? slots_[index] : nullptr;
    if (!slot) return kUsbErrorFileNotFound;
    // Held until the channel is built, so the model found here is the one the channel remembers.
    std::lock_guard slotLock(slot->mutex);
    if (!slot->model) return kUsbErrorFileNotFound;
    *out = std::make_shared<ModelChannel>(slot, &slot->mutex, &slot->model);
    return 0;
}

}  // namespace platform::devices
