// The SCSI port: handle table, simulated targets, SG_IO on /dev/sg*, and the ASPI entry points.
#include "platform/devices/scsi.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/devices/scsi_socket.h"
#include "platform/bytes.h"

namespace platform::devices {

namespace {

// Null means that Backend() chooses by the environment. The pointer is not owned.
std::atomic<ScsiBackend*> g_scsiBackend{nullptr};

// Handles count up from 1 and are not reused after a close. The table shares ownership of each
// channel.
struct ScsiHandleTable {
    std::mutex mutex;
    std::map<ScsiHandle, std::shared_ptr<ScsiPortChannel>> open;
    ScsiHandle next = 1;
};
ScsiHandleTable& ScsiHandles() {
    static ScsiHandleTable table;
    return table;
}
// Hands out a shared reference and drops the lock before any I/O, so a ScsiClose on another thread
// cannot destroy the channel in the middle of a call.
std::shared_ptr<ScsiPortChannel> FindScsiChannel(ScsiHandle h) {
    ScsiHandleTable& t = ScsiHandles();
    std::lock_guard lock(t.mutex);
    auto it = t.open.find(h);
    return it == t.open.end() ? nullptr : it->second;
}

bool IsInquiry(const ScsiCommand& c) { return c.cdbLength >= 6 && c.cdb[0] == 0x12; }

}  // namespace

// The default target answers only INQUIRY, on LUN 0. Anything else gets status 2 (check
// condition), with sense data when the caller gave room for at least three bytes.
uint8_t ScsiTargetModel::Execute(ScsiCommand& command) {
    if (!IsInquiry(command) || !command.dataIn || command.lun != 0) {
        if (command.sense && command.senseLength >= 3) {
            std::memset(command.sense, 0, command.senseLength);
            // 0x70 marks current errors in fixed format; the sense key is in byte 2.
            command.sense[0] = 0x70;
            command.sense[2] = 0x05;  // illegal request
        }
        return 2;
    }
    const std::vector<uint8_t> inquiry = Inquiry();
    // The smallest of three limits wins: with a 64-byte buffer, an allocation length of 36 in
    // cdb[4] and 96 bytes of inquiry data, 36 bytes are copied.
    const uint32_t n = std::min<uint32_t>({command.dataLength, command.cdb[4], static_cast<uint32_t>(inquiry.size())});
    if (n) std::memcpy(command.data, inquiry.data(), n);
    command.transferred = n;
    return 0;
}

// Finds ports by opening each number in turn; the channel is dropped again at once.
std::vector<int> ScsiBackend::Ports() {
    std::vector<int> ports;
    for (int p = 0; p < kScsiPortCount; ++p) {
        std::shared_ptr<ScsiPortChannel> c;
        if (Open(p, &c) == 0) ports.push_back(p);
    }
    return ports;
}

// Builds a 4-byte header, one record per bus, and then the device entries. Each bus record holds
// the offset of its first entry and each entry the offset of the next, counted from the start of
// the buffer; 0 ends a chain.
std::vector<uint8_t> BuildScsiInquiryData(
    const std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>>>& devices, uint32_t size) {
    // Buses in order of path id; entries chained per bus.
    uint8_t buses = 0;
    // The count is the highest path id plus one, so paths 0 and 2 give three records, with the one
    // for bus 1 left empty.
    for (auto& d : devices) buses = std::max<uint8_t>(buses, static_cast<uint8_t>(d.first.first + 1));
    std::vector<uint8_t> out(4 + buses * kScsiInquiryBusSize, 0);
    out[0] = buses;
    for (uint8_t bus = 0; bus < buses; ++bus) {
        uint32_t previous = 0;
        for (auto& d : devices) {
            if (d.first.first != bus) continue;
            const uint32_t at = static_cast<uint32_t>(out.size());
            const uint32_t length = static_cast<uint32_t>(d.second.size());
            // An entry that does not fit is left out whole, but a shorter one after it may still
            // be added.
            if (at + kScsiInquiryEntryHeader + length > size) continue;
            out.resize(at + kScsiInquiryEntryHeader + length, 0);
            out[at] = bus;
            out[at + 1] = d.first.second;
            StoreLe32(&out[at + 4], length);
            std::memcpy(&out[at + kScsiInquiryEntryHeader], d.second.data(), length);
            // Taken after the resize, which may have moved the vector's storage.
            uint8_t* busInfo = &out[4 + bus * kScsiInquiryBusSize];
            ++busInfo[0];
            // No entry can start at offset 0, where the header is, so 0 serves as "none yet on
            // this bus".
            if (previous == 0)
                StoreLe32(busInfo + 4, at);
            else
                StoreLe32(&out[previous + 8], at);
            previous = at;
        }
    }
    // Only a size too small for the header and bus records gets here, and then no entry was added.
    if (out.size() > size) out.resize(size);
    return out;
}

// ---- Simulated targets ----

struct ScsiSimBackend::Port : ScsiPortChannel {
    // Guards `targets`, which open channels share with Attach and Detach.
    std::mutex mutex;
    std::map<std::pair<uint8_t, uint8_t>, std::shared_ptr<ScsiTargetModel>> targets;

    uint32_t GetInquiryData(uint8_t* buffer, uint32_t size, uint32_t* returned) override {
        std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>>> devices;
        {
            // Inquiry runs under the port's lock, so a model must not attach or detach targets on
            // this port from there.
            std::lock_guard lock(mutex);
            for (auto& [id, model] : targets) devices.push_back({id, model->Inquiry()});
        }
        const std::vector<uint8_t> data = BuildScsiInquiryData(devices, size);
        if (data.size() > size) return kScsiErrorInsufficientBuffer;
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        if (returned) *returned = static_cast<uint32_t>(data.size());
        return 0;
    }
    uint32_t PassThrough(ScsiCommand& command) override {
        // The model is copied out and run without the lock: a slow command does not hold up the
        // port, and a Detach meanwhile does not destroy the model.
        std::shared_ptr<ScsiTargetModel> model;
        {
            std::lock_guard lock(mutex);
            auto it = targets.find({command.pathId, command.targetId});
            if (it == targets.end()) return kScsiErrorSemTimeout;  // nobody answers the selection
            model = it->second;
        }
        // Cleared first because a model that refuses a command may leave the count untouched, as
        // the default Execute does.
        command.transferred = 0;
        command.scsiStatus = model->Execute(command);
        return 0;
    }
};

// Creates the port on first use and replaces a target already at that address. The backend's lock
// is taken before the port's, here and in Detach; keep that order to avoid a deadlock.
void ScsiSimBackend::Attach(int port, uint8_t pathId, uint8_t targetId, std::shared_ptr<ScsiTargetModel> model) {
    std::lock_guard lock(mutex_);
    auto& p = ports_[port];
    if (!p) p = std::make_shared<Port>();
    std::lock_guard lockPort(p->mutex);
    p->targets[{pathId, targetId}] = std::move(model);
}

void ScsiSimBackend::Detach(int port, uint8_t pathId, uint8_t targetId) {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    std::lock_guard lockPort(it->second->mutex);
    // The port object stays even when empty, so channels already open see targets attached later.
    it->second->targets.erase({pathId, targetId});
}

uint32_t ScsiSimBackend::Open(int port, std::shared_ptr<ScsiPortChannel>* out) {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(port);
    // Reading `targets` without the port's lock is enough here, since it changes only while mutex_
    // is held. A port without targets counts as absent.
    if (it == ports_.end() || it->second->targets.empty()) return kScsiErrorFileNotFound;
    *out = it->second;
    return 0;
}

// ---- SG_IO: a port is one host number; its devices are the /dev/sg* nodes on that host ----

namespace {

// Works on the list of nodes found when the port was opened; a device added later shows up only
// after a new open.
class SgPort : public ScsiPortChannel {
public:
    struct Device {
        std::string path;
        sg_scsi_id id;
    };
    explicit SgPort(std::vector<Device> devices) : devices_(std::move(devices)) {}

    uint32_t GetInquiryData(uint8_t* buffer, uint32_t size, uint32_t* returned) override {
        std::vector<std::pair<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>>> list;
        for (const Device& d : devices_) {
            // An inquiry entry carries only path and target, so each target is listed by LUN 0.
            // PassThrough still reaches the other LUNs.
            if (d.id.lun != 0) continue;
            ScsiCommand c;
            c.pathId = static_cast<uint8_t>(d.id.channel);
            c.targetId = static_cast<uint8_t>(d.id.scsi_id);
            const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
            std::memcpy(c.cdb, cdb, 6);
            c.cdbLength = 6;
            std::vector<uint8_t> data(36, 0);
            c.data = data.data();
            c.dataLength = 36;
            // A device that fails or returns a non-zero status is left out without failing the
            // whole list.
            if (Run(d, c) == 0 && c.scsiStatus == 0) list.push_back({{c.pathId, c.targetId}, data});
        }
        const std::vector<uint8_t> data = BuildScsiInquiryData(list, size);
        if (data.size() > size) return kScsiErrorInsufficientBuffer;
        if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
        if (returned) *returned = static_cast<uint32_t>(data.size());
        return 0;
    }
    uint32_t PassThrough(ScsiCommand& command) override {
        // All three of channel, target and LUN must match; no match is reported as a selection
        // time-out.
        for (const Device& d : devices_)
            if (d.id.channel == command.pathId && d.id.scsi_id == command.targetId && d.id.lun == command.lun)
                return Run(d, command);
        return kScsiErrorSemTimeout;
    }

private:
    // Opens the node for this one command and closes it again. The return value tells only whether
    // the command was carried; a check condition from the device returns 0 with the status in
    // scsiStatus.
    static uint32_t Run(const Device& d, ScsiCommand& c) {
        if (c.cdbLength == 0 || c.cdbLength > 16) return kScsiErrorInvalidParameter;
        const int fd = ::open(d.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return kScsiErrorFileNotFound;
        sg_io_hdr_t io{};
        io.interface_id = 'S';
        io.cmdp = c.cdb;
        io.cmd_len = c.cdbLength;
        io.dxferp = c.data;
        io.dxfer_len = c.dataLength;
        // A zero length means no transfer, whatever dataIn says.
        io.dxfer_direction = c.dataLength == 0 ? SG_DXFER_NONE : c.dataIn ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        io.sbp = c.sense;
        io.mx_sb_len = c.sense ? c.senseLength : 0;
        // SG_IO takes milliseconds.
        io.timeout = c.timeoutSeconds * 1000;
        const int r = ::ioctl(fd, SG_IO, &io);
        ::close(fd);
        if (r < 0) return kScsiErrorGenFailure;
        // Driver status 0x08 only says that sense data is present, so it passes and the caller
        // sees the device's status and sense.
        if (io.host_status != 0 || io.driver_status > 0x08) return kScsiErrorSemTimeout;
        c.scsiStatus = io.status;
        // resid is the part not transferred: 36 bytes asked with a resid of 4 gives 32. A negative
        // resid counts as 0.
        c.transferred = c.dataLength - static_cast<uint32_t>(std::max(0, io.resid));
        return 0;
    }
    std::vector<Device> devices_;
};

class SgBackend : public ScsiBackend {
public:
    // Looks through /dev afresh at each open and collects the nodes whose host number equals the
    // port. A folder that cannot be listed ends as "file not found", because the error code
    // overload does not throw.
    uint32_t Open(int port, std::shared_ptr<ScsiPortChannel>* out) override {
        std::vector<SgPort::Device> devices;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
            const std::string name = entry.path().filename().string();
            // The prefix is only a first filter; a node that does not answer SG_GET_SCSI_ID is
            // dropped below.
            if (name.rfind("sg", 0) != 0) continue;
            const int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            sg_scsi_id id{};
            const int r = ::ioctl(fd, SG_GET_SCSI_ID, &id);
            ::close(fd);
            if (r == 0 && id.host_no == port) devices.push_back({entry.path().string(), id});
        }
        if (devices.empty()) return kScsiErrorFileNotFound;
        *out = std::make_shared<SgPort>(std::move(devices));
        return 0;
    }
};

}  // namespace

ScsiBackend& ScsiSgBackend() {
    static SgBackend backend;
    return backend;
}

// The backend must outlive its use here, as only the pointer is kept. Handles already open keep
// the channels they have.
void SetScsiBackend(ScsiBackend* backend) { g_scsiBackend.store(backend, std::memory_order_release); }

// Decided anew at each call: a backend set explicitly wins, then the simulator's folder, then the
// real devices.
static ScsiBackend& Backend() {
    ScsiBackend* b = g_scsiBackend.load(std::memory_order_acquire);
    if (b) return *b;
    // A simulator's ports stand in for the hardware while its folder is named.
    const char* dir = std::getenv(kScsiDirVariable);
    return dir && *dir ? ScsiSocketBackend() : ScsiSgBackend();
}

// Accepts exactly ten characters, with either kind of slash and any letter case: "\\.\SCSI3:"
// gives 3. Anything else gives -1.
int ScsiPortFromPath(std::u16string_view path) {
    // "\\.\Scsi" + digit + ":"
    if (path.size() != 10) return -1;
    auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
    if (!sep(path[0]) || !sep(path[1]) || path[2] != u'.' || !sep(path[3])) return -1;
    const std::u16string_view word = path.substr(4, 4);
    const char16_t lower[] = u"scsi";
    for (int i = 0; i < 4; ++i) {
        char16_t c = word[i];
        // Folds ASCII letters only, so the result does not depend on the locale.
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != lower[i]) return -1;
    }
    if (path[8] < u'0' || path[8] > u'9' || path[9] != u':') return -1;
    return path[8] - u'0';
}

uint32_t ScsiOpen(std::u16string_view path, ScsiHandle* handle) {
    if (!handle) return kScsiErrorInvalidParameter;
    *handle = kInvalidScsi;
    const int port = ScsiPortFromPath(path);
    if (port < 0) return kScsiErrorFileNotFound;
    std::shared_ptr<ScsiPortChannel> channel;
    // The port is opened before the table is locked, so a slow open does not block calls on other
    // handles.
    if (uint32_t e = Backend().Open(port, &channel); e != 0) return e;
    ScsiHandleTable& t = ScsiHandles();
    std::lock_guard lock(t.mutex);
    *handle = t.next++;
    t.open[*handle] = std::move(channel);
    return 0;
}

uint32_t ScsiGetInquiryData(ScsiHandle handle, uint8_t* buffer, uint32_t size, uint32_t* returned) {
    auto c = FindScsiChannel(handle);
    if (!c) return kScsiErrorInvalidHandle;
    if (!buffer) return kScsiErrorInvalidParameter;
    return c->GetInquiryData(buffer, size, returned);
}

uint32_t ScsiPassThroughDirect(ScsiHandle handle, ScsiCommand* command) {
    auto c = FindScsiChannel(handle);
    if (!c) return kScsiErrorInvalidHandle;
    // Checked here for every backend: a command block of 1 to 16 bytes, and a data pointer
    // whenever a length is given.
    if (!command || command->cdbLength == 0 || command->cdbLength > 16 || (command->dataLength && !command->data))
        return kScsiErrorInvalidParameter;
    return c->PassThrough(*command);
}

// An unknown handle is ignored. A call in progress holds its own reference, so the channel goes
// when that call ends.
void ScsiClose(ScsiHandle handle) {
    ScsiHandleTable& t = ScsiHandles();
    std::lock_guard lock(t.mutex);
    t.open.erase(handle);
}

// ---- ASPI: host adapters are the ports that open, in order ----

void AspiEvent::Signal() {
    {
        // The flag is set under the lock so that a waiter cannot miss it between its check and its
        // sleep.
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_all();
}

// Returns at once if already signalled, and false on time-out. Waiting does not clear the flag.
bool AspiEvent::Wait(uint32_t milliseconds) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled_; });
}

namespace {

std::atomic<bool> g_aspiOn{false};
std::atomic<int> g_aspiLoads{0};

// Packs the status into the second byte and the adapter count into the lowest, hence the cap of
// 255.
uint32_t AspiSupportInfo() {
    const size_t n = std::min<size_t>(Backend().Ports().size(), 255);
    if (n == 0) return uint32_t{kAspiNoAdapters} << 8;
    return (uint32_t{kAspiCompleted} << 8) | static_cast<uint32_t>(n);
}

// Runs the request to its end before returning, even when an event is given.
uint32_t AspiSend(AspiRequest* r) {
    if (!r) return kAspiError;
    // The status is stored before the event is signalled, so a waiter that wakes reads the final
    // value.
    auto done = [&](uint8_t status) {
        r->status = status;
        if (r->event) r->event->Signal();
        return uint32_t{status};
    };
    // An adapter number is a position in this list, not a port number: with ports 2 and 5 open,
    // adapter 1 is port 5. The list is rebuilt per request, so numbers shift when a port comes or
    // goes.
    const std::vector<int> ports = Backend().Ports();
    switch (r->command) {
        case kAspiHostAdapterInquiry:
            if (r->adapter >= ports.size()) return done(kAspiInvalidHostAdapter);
            r->adapterCount = static_cast<uint8_t>(std::min<size_t>(ports.size(), 255));
            {
                // One byte more than the field, for the NUL that snprintf writes. Only the 16
                // space-padded characters are copied, so adapterId is not terminated.
                char id[17];
                std::snprintf(id, sizeof id, "%-16s", ("Scsi" + std::to_string(ports[r->adapter])).c_str());
                std::memcpy(r->adapterId, id, 16);
                std::memcpy(r->managerId, "ZARVO ASPI      ", 16);
            }
            return done(kAspiCompleted);
        case kAspiExecuteScsi: {
            if (r->adapter >= ports.size()) return done(kAspiInvalidHostAdapter);
            std::shared_ptr<ScsiPortChannel> channel;
            if (Backend().Open(ports[r->adapter], &channel) != 0) return done(kAspiInvalidHostAdapter);
            ScsiCommand c;
            c.targetId = r->target;
            c.lun = r->lun;
            // Limited to the 16 bytes that a command block may have, before the copy below.
            c.cdbLength = std::min<uint8_t>(r->cdbLength, 16);
            std::memcpy(c.cdb, r->cdb, c.cdbLength);
            // A request without the data-out flag is treated as a read.
            c.dataIn = (r->flags & kAspiFlagDataOut) == 0;
            c.data = r->data;
            // A null data pointer turns the request into one without a transfer, whatever length
            // it names.
            c.dataLength = r->data ? r->dataLength : 0;
            c.sense = r->sense;
            c.senseLength = std::min<uint8_t>(r->senseLength, sizeof r->sense);
            if (c.cdbLength == 0) return done(kAspiError);
            const uint32_t e = channel->PassThrough(c);
            // Any failure to carry the command is reported as 0x11. A device that answers with a
            // bad status leaves hostStatus 0 and shows it in targetStatus.
            r->hostStatus = e == 0 ? 0 : 0x11;  // selection time-out
            r->targetStatus = c.scsiStatus;
            return done(e == 0 && c.scsiStatus == 0 ? kAspiCompleted : kAspiError);
        }
        // Requests finish inside AspiSend, so none is left pending to abort and the answer is
        // simply success.
        case kAspiAbort: return done(kAspiCompleted);
        default: return done(kAspiError);
    }
}

const AspiLibrary kAspi{&AspiSupportInfo, &AspiSend};

}  // namespace

// Null while ASPI is switched off. Each non-null result adds to the load count and is to be paired
// with one FreeAspi; the table itself is static and is not freed.
const AspiLibrary* LoadAspi() {
    if (!g_aspiOn.load()) return nullptr;
    ++g_aspiLoads;
    return &kAspi;
}

void FreeAspi(const AspiLibrary* library) {
    if (library) --g_aspiLoads;
}

void SetAspiAvailable(bool on) { g_aspiOn.store(on); }
int AspiLoadCount() { return g_aspiLoads.load(); }

}  // namespace platform::devices
