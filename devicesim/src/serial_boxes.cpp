// Serial-line boxes (the Ardix, an echo box), the USB-serial link adapter, and their commands.
#include "devicesim/serial_boxes.h"
#include "scenario_fields.h"

#include "devicesim/brovix_box.h"

#include <algorithm>
#include <charconv>

#include "devicesim/usb_device_model.h"
#include "platform/bytes.h"
#include "platform/devices/serial_port.h"
#include "platform/devices/usb_link_server.h"
#include "platform/registry.h"

namespace devicesim {

namespace dev = platform::devices;

// The name is widened character by character, which suits the plain ASCII names that IsComName
// lets through. An empty string means success, so Execute can use the result directly as its error
// text.
std::string ListSerialPort(std::string_view port, const std::string& devicePath) {
    if (dev::RegisterSerialPort(std::u16string(port.begin(), port.end()), devicePath) == dev::CommError::None)
        return {};
    namespace reg = platform::registry;
    reg::Key machine;
    // The key is opened just for its status: a StoreError shows that the settings store itself is
    // the cause, and its reason is then added to the message.
    const reg::Status status = reg::Key::Open(reg::Root::LocalMachine, u"HARDWARE\\DEVICEMAP\\SERIALCOMM", &machine);
    return "cannot list " + std::string(port) + " under SERIALCOMM" +
           (status == reg::Status::StoreError ? ": " + reg::LastStoreError() : std::string());
}

namespace {

// Takes upper-case COM and one to three digits: the length of 4 to 6 bounds the digits, and the
// search from position 3 rejects any other character after the prefix.
bool IsComName(std::string_view w) {
    return w.size() >= 4 && w.size() <= 6 && w.substr(0, 3) == "COM" &&
           w.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

// The Ardix options (revision, a, b, c) into a box; false with *error.
bool ArdixOptions(const std::vector<std::string_view>& w, size_t first, ArdixBox* box, std::string* error) {
    for (size_t i = first; i < w.size(); ++i) {
        // A word without '=' becomes a key with an empty value, because substr(0, npos) takes the
        // whole word. Options go into the box as they are read, so an error can leave it half set;
        // the callers drop the box then.
        const size_t eq = w[i].find('=');
        const std::string_view key = w[i].substr(0, eq),
                               value = eq == std::string_view::npos ? "" : w[i].substr(eq + 1);
        // An empty revision or one over 8 characters fails this test and ends in the last branch,
        // where it is reported as an unknown option.
        if (key == "revision" && !value.empty() && value.size() <= 8) {
            box->SetRevision(std::string(value));
        } else if (key == "a" || key == "b" || key == "c") {
            ValueGenerator g;
            if (!ValueGenerator::Parse(value, &g)) {
                *error = "a, b and c take const:<v>, ramp[:<step>] or sine:<amplitude>:<samples>";
                return false;
            }
            // The letters a, b and c become channels 0, 1 and 2.
            box->SetGenerator(key[0] - 'a', g);
        } else if (key != "box" && key != "baud") {
            *error = "unknown option \"" + std::string(w[i]) + "\"";
            return false;
        }
    }
    return true;
}

// The Brovix options (every word from first on except box= and baud=) into a box; false with *error.
bool BrovixBoxOptions(const std::vector<std::string_view>& w, size_t first, BrovixBox* box, std::string* error) {
    for (size_t i = first; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        const std::string_view key = w[i].substr(0, eq),
                               value = eq == std::string_view::npos ? "" : w[i].substr(eq + 1);
        // The words box= and baud= are skipped because Execute reads them itself; the box judges
        // the others and words the error.
        if (key != "box" && key != "baud" && !box->SetOption(key, value, error)) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- boxes

std::vector<uint8_t> SerialBox::Send(std::vector<uint8_t> bytes) {
    // A silent box returns before the loss is looked at, so an armed lose-byte waits until the box
    // talks again. An empty answer does not use it up either.
    if (silent_) return {};
    if (loseNext_ && !bytes.empty()) {
        bytes.erase(bytes.begin());
        loseNext_ = false;
    }
    return bytes;
}

// For bytes the box sends unasked, which are accounted for, unlike answers. If 6 bytes are made
// and one is lost, held_ gets 5 sent and 1 lost; a silent box gives 0 and 6.
std::vector<uint8_t> SerialBox::SendStream(std::vector<uint8_t> bytes) {
    // The size has to be taken before the move, as the difference afterwards is the loss.
    const size_t made = bytes.size();
    bytes = Send(std::move(bytes));
    // Send cuts what it loses off the front (all of it for a silent box).
    held_.Given(bytes.size(), made - bytes.size());
    return bytes;
}

void ArdixBox::SetRevision(std::string revision) {
    revision_ = std::move(revision);
    if (revision_.size() < 4) revision_.resize(4, ' ');  // a longer one makes a wrong-length identity
}

// Word clears the low four bits, so a ramp step of 16 is the smallest that changes the word with
// every record: record 3 gives 48, or 0x0030.
ArdixBox::ArdixBox(std::string revision) {
    SetRevision(std::move(revision));
    for (ValueGenerator& g : generators_) {
        g.kind = ValueGenerator::Kind::Ramp;
        g.a = 16;
    }
}

// Turns the last channel byte into one bit per channel: bits 3 and 4 enable channel 0, bits 5 and
// 6 channel 1, and bit 7 channel 2. The byte 0x8A has bits 3 and 7 set and gives mask 5, channels
// 0 and 2.
int ArdixBox::ChannelMask() const {
    return ((channelByte_ & 0x18) ? 1 : 0) | ((channelByte_ & 0x60) ? 2 : 0) | ((channelByte_ & 0x80) ? 4 : 0);
}

// The low four bits stay zero to leave room for the sequence number that Advance puts there.
// Values wrap at 16 bits: the default ramp reaches 65536 at record 4096 and starts again from 0.
int16_t ArdixBox::Word(int channel, uint64_t n) const {
    return int16_t(uint16_t(generators_[channel].Value(n)) & 0xFFF0);
}

// Each byte is a whole command, so the adapter may pass bytes singly and a pty in blocks with the
// same effect on the settings. The answers of one call are joined and pass through Send once, so
// an armed lose-byte takes one byte off the front of them all.
std::vector<uint8_t> ArdixBox::Receive(std::span<const uint8_t> bytes, uint64_t nowUs) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        if (b == 0x00) {
            // A stop while idle is not recorded as an event.
            if (streaming_) record_.Event("", DeviceRecord::What::Stop, nowUs);
            streaming_ = false;
        } else if (b == 0x01) {
            const std::string identity = "QX-1190 " + revision_;
            out.insert(out.end(), identity.begin(), identity.end());
        } else if (b == 0x04) {
            // A start also restarts a running stream: sequence and record counts go back to zero,
            // and the first record is due one full period later, not at once.
            streaming_ = true;
            sequence_ = 0;
            records_ = 0;
            nextDueUs_ = nowUs + periodUs_;
            record_.Event("", DeviceRecord::What::Start, nowUs);
        } else if (b == 0x05) {
            // A single reading comes from the lowest enabled channel, or from channel 2 if none is
            // enabled. It carries no sequence number and does not advance records_, so repeated
            // requests outside a stream return the same sample unless the channel changes.
            const int mask = ChannelMask();
            const int channel = mask & 1 ? 0 : mask & 2 ? 1 : 2;
            const int16_t w = Word(channel, records_);
            // High byte first, the same order as in the stream.
            out.push_back(uint8_t(uint16_t(w) >> 8));
            out.push_back(uint8_t(w));
        } else if ((b & 7) == 3) {
            // Codes not listed keep the present period. During a stream the record already
            // scheduled keeps its time, and the new period counts from there.
            switch (b) {
                case 0x3B: periodUs_ = 5000; break;
                case 0x33: periodUs_ = 10000; break;
                case 0x2B: periodUs_ = 20000; break;
                case 0x23: periodUs_ = 50000; break;
                case 0x1B: periodUs_ = 100000; break;
                default: break;
            }
        } else if ((b & 7) == 2) {
            channelByte_ = b;
        }
    }
    return Send(std::move(out));
}

// Makes every record that has fallen due since the last call, each with its own due time. With a
// period of 10000, the next record due at 10000 and nowUs at 35000, it makes those for 10000,
// 20000 and 30000 and leaves 40000 as the next.
std::vector<uint8_t> ArdixBox::Advance(uint64_t nowUs) {
    std::vector<uint8_t> out;
    const int mask = ChannelMask();
    while (streaming_ && nextDueUs_ <= nowUs) {
        const size_t begin = out.size();
        for (int c = 0; c < 3; ++c) {
            if (!(mask & (1 << c))) continue;
            // The record gets the bare word; the sequence number is added just for the line.
            RecordWord(c, nextDueUs_, Word(c, records_));
            const uint16_t w = uint16_t(uint16_t(Word(c, records_)) | sequence_);
            // The number counts words, not records, and wraps after 15. With two channels enabled
            // the first record carries 0 and 1, the next 2 and 3; a word of 0x0120 with number 5
            // goes out as 0x0125.
            sequence_ = (sequence_ + 1) & 0x0F;
            out.push_back(uint8_t(w >> 8));
            out.push_back(uint8_t(w));
        }
        // The range refers to positions in out before SendStream cuts anything, so it has to be
        // reported here. With no channel enabled it is empty, yet the record still counts and time
        // moves on.
        Carried(begin, out.size());
        ++records_;
        nextDueUs_ += periodUs_;
    }
    return SendStream(std::move(out));
}

// ---------------------------------------------------------------- the adapter

UsbSerialAdapter::UsbSerialAdapter(std::shared_ptr<SerialBox> box) : box_(std::move(box)) {}

// Microseconds one byte takes on the line, counted as eleven bit times: at a rate of 124800 that
// is 88. A rate of 0 gives a full second instead of a division by zero, and the result is never
// below 1, so due times always move forward.
uint64_t UsbSerialAdapter::ByteUs() const { return rate_ ? std::max<uint64_t>(1, 11000000ull / rate_) : 1000000; }

std::string UsbSerialAdapter::RequestLog() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& e : log_) text += (text.empty() ? "" : " ") + e;
    return text;
}

// Queues bytes as a line would carry them, each after the one before. rxFreeUs_ is when the line
// is next free: with 88 us a byte, an idle line and fromUs 1000, two bytes are due at 1088 and
// 1176. Due times in rx_ therefore only rise, and readers need to look at the front alone. Runs
// under the caller's lock.
void UsbSerialAdapter::ToHost(const std::vector<uint8_t>& bytes, uint64_t fromUs, bool stream) {
    for (uint8_t b : bytes) {
        rxFreeUs_ = std::max(rxFreeUs_, fromUs) + ByteUs();
        rx_.push_back({rxFreeUs_, b, 0, stream});
    }
}

// Stream bytes are counted before the queue is emptied, because the box must learn how many never
// reached the host. Discarded answers are not reported. The caller holds the mutex.
void UsbSerialAdapter::ClearToHost() {
    size_t stream = 0;
    for (const Timed& t : rx_) stream += t.stream;
    rx_.clear();
    if (box_ && stream) box_->StreamLost(stream);
}

void UsbSerialAdapter::Advance(uint64_t nowUs) {
    std::lock_guard lock(mutex_);
    // The adapter's clock never runs backwards, even if a caller passes an earlier time.
    nowUs_ = std::max(nowUs_, nowUs);
    while (!tx_.empty() && tx_.front().dueUs <= nowUs_) {
        const Timed t = tx_.front();
        tx_.pop_front();
        // The rate compared is the one in force when the host wrote the byte, not the present one,
        // so a later rate change does not alter bytes under way. A byte at the wrong rate is
        // dropped without an answer.
        if (box_ && t.rate == box_->Baud()) {
            std::vector<uint8_t> answer = box_->Receive(std::span<const uint8_t>(&t.byte, 1), t.dueUs);
            if (BoxHears()) ToHost(answer, t.dueUs);
        }
    }
    // The box's stream comes after the host's bytes, so a start command that has just arrived
    // already counts. Stream bytes the host cannot receive are made all the same and reported as
    // lost, which keeps the box's accounts complete.
    if (box_) {
        std::vector<uint8_t> stream = box_->Advance(nowUs_);
        if (BoxHears())
            ToHost(stream, nowUs_, true);
        else if (!stream.empty())
            box_->StreamLost(stream.size());
    }
}

// True while bytes are under way in either direction, including those that have arrived but that
// the host has not read yet.
bool UsbSerialAdapter::OwesAnswer() {
    std::lock_guard lock(mutex_);
    return !tx_.empty() || !rx_.empty();
}

// The earliest time at which something changes for the host, or UINT64_MAX if nothing is pending.
// Received bytes that are already due count just while a read is held; otherwise they would report
// an event at once, again and again, until the host read them.
uint64_t UsbSerialAdapter::NextEventUs() const {
    std::lock_guard lock(mutex_);
    uint64_t next = UINT64_MAX;
    if (!tx_.empty()) next = std::min(next, tx_.front().dueUs);
    if (!rx_.empty()) {
        if (rx_.front().dueUs > nowUs_)
            next = std::min(next, rx_.front().dueUs);
        else if (readWaiting_)
            next = nowUs_;  // a held read can take it now
    }
    // A held read also has to wake when its waiting time ends, so that it can be answered empty.
    if (readWaiting_) next = std::min(next, readWaitSinceUs_ + kReadWaitUs);
    return next;
}

// Answers one driver request; 0 means success. *returned is cleared first, so failing paths report
// no bytes.
uint32_t UsbSerialAdapter::Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                                   uint32_t* returned) {
    std::lock_guard lock(mutex_);
    *returned = 0;
    switch (code) {
        case dev::kIoctlGetDescriptor:
            return CopyAnswer(devicesim::UsbDeviceModel::DeviceDescriptor(0xFF, 0, 0, kVendor, kProduct), out,
                              returned);
        case dev::kIoctlPipeQuery: {
            if (in.size() < 3 || out.size() < 4) return dev::kUsbErrorInvalidParameter;
            const int32_t pipe = in[0] == 1 ? kInPipe : kOutPipe;
            std::copy_n(reinterpret_cast<const uint8_t*>(&pipe), 4, out.begin());
            *returned = 4;
            return 0;
        }
        case dev::kIoctlResetPipe: return 0;
        case dev::kIoctlDriverStatus: {
            if (out.size() < 4) return dev::kUsbErrorInvalidParameter;
            std::fill_n(out.begin(), 4, 0);
            *returned = 4;
            return 0;
        }
        case dev::kIoctlBulkWrite: {
            if (in.size() != 4 || platform::LoadLe16(in.data()) != kOutPipe) return dev::kUsbErrorInvalidParameter;
            // For a write, out holds the host's data. The call reports all of it as written at
            // once, while the bytes leave one by one at the line rate; each keeps the rate it was
            // written at for the comparison in Advance.
            for (uint8_t b : out) {
                txFreeUs_ = std::max(txFreeUs_, nowUs_) + ByteUs();
                tx_.push_back({txFreeUs_, b, rate_});
            }
            *returned = uint32_t(out.size());
            return 0;
        }
        case dev::kIoctlReadStream: {
            if (in.size() != 4 || platform::LoadLe16(in.data()) != kInPipe) return dev::kUsbErrorInvalidParameter;
            size_t n = 0, stream = 0;
            // Hands over just the bytes whose time on the line has passed, so a read may return
            // fewer than it asked for.
            while (n < out.size() && !rx_.empty() && rx_.front().dueUs <= nowUs_) {
                stream += rx_.front().stream;
                out[n++] = rx_.front().byte;
                rx_.pop_front();
            }
            // Counted here because stream bytes reach the host only at this point, not when they
            // were queued.
            if (box_ && stream) box_->StreamHandedOver(stream);
            if (n == 0) {
                // Nothing yet: held briefly, as a pending transfer is, then answered empty.
                if (!readWaiting_) {
                    readWaiting_ = true;
                    readWaitSinceUs_ = nowUs_;
                }
                // The first empty read starts the wait, and repeated ones get the time-out code
                // without restarting it. Once kReadWaitUs has passed the read succeeds with zero
                // bytes.
                if (nowUs_ - readWaitSinceUs_ < kReadWaitUs) return dev::kUsbErrorSemTimeout;
            }
            // Any completed read ends the wait, so the next empty read gets a full one of its own.
            readWaiting_ = false;
            *returned = uint32_t(n);
            return 0;
        }
        case dev::kIoctlVendorRequest: return Vendor(in, out, returned);
        default: return dev::kUsbErrorInvalidFunction;
    }
}

// The block holds the direction in byte 0, the request in byte 4 and a little-endian value in
// bytes 6 and 7. The size is tested first, which makes the fixed positions valid. Control calls
// this with the mutex held.
uint32_t UsbSerialAdapter::Vendor(const std::vector<uint8_t>& block, std::vector<uint8_t>& data, uint32_t* returned) {
    if (block.size() != 10 || block[1] != 2 || block[2] != 2 || block[0] > 1) return dev::kUsbErrorInvalidParameter;
    const bool deviceToHost = block[0] == 1;
    const uint8_t request = block[4];
    const uint16_t value = platform::LoadLe16(&block[6]);
    // Transmit-status polls (23 in) follow every write; the log keeps what sets the line up.
    if (!(deviceToHost && request == 23)) {
        // Outgoing requests are logged with their value, as in "17/9600", incoming ones as
        // "19/in". Beyond 64 entries the oldest goes.
        log_.push_back(std::to_string(request) + (deviceToHost ? "/in" : "/" + std::to_string(value)));
        if (log_.size() > 64) log_.pop_front();
    }
    if (deviceToHost) {
        if (request == 19 && !data.empty()) {
            // Bit 0 reflects the rts_ setting, bit 1 whether a box is attached; with both the
            // answer is 3. An empty buffer misses this branch and ends in the failure below.
            data[0] = uint8_t((rts_ ? 1 : 0) | (box_ ? 2 : 0));
            *returned = 1;
            return 0;
        }
        if (request == 23 && data.size() >= 4) {
            uint16_t pending = 0;
            // Bytes whose line time has not ended yet; the host can poll this to see when a write
            // has really gone out.
            for (const Timed& t : tx_) pending += t.dueUs > nowUs_;
            const uint16_t words[2] = {0, pending};
            std::copy_n(reinterpret_cast<const uint8_t*>(words), 4, data.begin());
            *returned = 4;
            return 0;
        }
        return dev::kUsbErrorGenFailure;
    }
    switch (request) {
        case 16:
            tx_.clear();
            ClearToHost();
            return 0;
        // Request 17 gives the rate itself, which 16 bits limit to 65535. Request 18 gives a
        // divisor of kGeneratorHz, which allows higher rates; a divisor of 0 sets rate 0.
        case 17: rate_ = value; return 0;
        case 18: rate_ = value ? kGeneratorHz / value : 0; return 0;
        case 19: rts_ = value; return 0;
        case 22: return 0;
        case 25:
            // The two bits are independent: 1 discards what is on its way to the box, 2 what is on
            // its way to the host, 3 both.
            if (value & 1) tx_.clear();
            if (value & 2) ClearToHost();
            return 0;
        default: return dev::kUsbErrorGenFailure;  // stalls what it does not know
    }
}

// ---------------------------------------------------------------- commands

bool SerialBoxes::Handles(const std::vector<std::string_view>& w) const {
    if (w.empty()) return false;
    if (w[0] == "adapter" || w[0] == "ardix" || w[0] == "box" || w[0] == "brovix") return true;
    // An unplug is claimed only for an index that has an adapter here.
    int64_t index = 0;
    return w[0] == "unplug" && w.size() == 2 &&
           ScenarioInteger<int64_t>(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index) && adapters_.count(int(index)) != 0;
}

std::shared_ptr<UsbSerialAdapter> SerialBoxes::Adapter(int index) const {
    auto it = adapters_.find(index);
    return it == adapters_.end() ? nullptr : it->second;
}

// Expects words that Handles accepted, so w[0] exists. The answer string serves for both outcomes:
// the result on true, the reason on false.
bool SerialBoxes::Execute(const std::vector<std::string_view>& w, std::string* answer, dev::UsbLinkServer* server,
                          uint64_t nowUs) {
    std::string& error = *answer;
    answer->clear();
    int64_t index = 0;
    if (w[0] == "unplug") {
        // The result can be ignored because Handles has already parsed the same word with the same
        // range.
        ScenarioInteger<int64_t>(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index);
        if (server) server->Unplug(int(index));
        adapters_.erase(int(index));
        *answer = "unplugged " + std::to_string(index);
        return true;
    }
    if (w[0] == "adapter") {
        if (w.size() < 2 || !ScenarioInteger<int64_t>(w[1], 0, dev::kUsbLinkDeviceCount - 1, &index)) {
            error = "adapter: device index must be 0 to 8";
            return false;
        }
        std::string kind = "ardix";
        int64_t baud = 124800;
        // If box= or baud= is repeated the last one counts. The baud is checked for every kind of
        // box but used for the echo box alone.
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i].rfind("box=", 0) == 0) kind = std::string(w[i].substr(4));
            if (w[i].rfind("baud=", 0) == 0 && !ScenarioInteger<int64_t>(w[i].substr(5), 1, 1000000, &baud)) {
                error = "baud must be 1 to 1000000";
                return false;
            }
        }
        std::shared_ptr<SerialBox> box;
        if (kind == "ardix") {
            auto ardix = std::make_shared<ArdixBox>();
            if (!ArdixOptions(w, 2, ardix.get(), &error)) return false;
            box = ardix;
        } else if (kind == "brovix") {
            auto brovix = std::make_shared<BrovixBox>();
            if (!BrovixBoxOptions(w, 2, brovix.get(), &error)) return false;
            box = brovix;
        } else if (kind == "echo") {
            box = std::make_shared<EchoBox>(uint32_t(baud));
        } else if (kind != "none") {
            error = "box must be ardix, brovix, echo or none";
            return false;
        }
        if (box) box->SetRecord({record_, kind + ":adapter" + std::to_string(index)});
        auto adapter = std::make_shared<UsbSerialAdapter>(box);
        // Brings the adapter's clock to the present before the host can reach it, so that its
        // first transfers are timed from now.
        adapter->Advance(nowUs);
        // The adapter enters the map only after plugging succeeded; on failure an adapter already
        // at this index stays in the map. Without a server it is just kept here.
        if (server && !server->Plug(int(index), adapter, &error)) return false;
        adapters_[int(index)] = adapter;
        *answer = "adapter " + std::to_string(index);
        return true;
    }
    if (w[0] == "ardix" || w[0] == "brovix") {
        if (w.size() < 2 || !IsComName(w[1])) {
            error = std::string(w[0]) + " needs a port name COM1 to COM999";
            return false;
        }
        std::shared_ptr<SerialBox> box;
        if (w[0] == "ardix") {
            auto ardix = std::make_shared<ArdixBox>();
            if (!ArdixOptions(w, 2, ardix.get(), &error)) return false;
            box = ardix;
        } else {
            auto brovix = std::make_shared<BrovixBox>();
            if (!BrovixBoxOptions(w, 2, brovix.get(), &error)) return false;
            box = brovix;
        }
        box->SetRecord({record_, std::string(w[0]) + ":" + std::string(w[1])});
        auto p = std::make_unique<PtyBox>();
        p->port = std::string(w[1]);
        p->box = box;
        if (!p->pty.Open(&error)) return false;
        // A driver's short protocol time-outs start once the box has answered, however busy the machine.
        p->pty.HoldReadersWhileAnswering();
        // Needs the opened pty for its path. Until the push_back below p is the sole owner, so a
        // failed listing also discards the pty and its box.
        error = ListSerialPort(p->port, p->pty.SlavePath());
        if (!error.empty()) return false;
        *answer = p->port + " " + p->pty.SlavePath();
        ptys_.push_back(std::move(p));
        return true;
    }
    // box <COMn|usb<index>> lose-byte|silent|talk, or a Brovix box's own commands
    if (w.size() >= 3) {
        SerialBox* target = nullptr;
        for (auto& p : ptys_)
            if (p->port == w[1]) target = p->box.get();
        if (w[1].rfind("usb", 0) == 0 &&
            ScenarioInteger<int64_t>(w[1].substr(3), 0, dev::kUsbLinkDeviceCount - 1, &index))
            if (auto a = Adapter(int(index))) target = a->Box();
        // A Brovix box sees the words first. If it returns false without an error the command is
        // not its own, and the general ones below are tried; with an error the command ends here.
        // The cast gives null for no target or another kind of box.
        if (auto* brovix = dynamic_cast<BrovixBox*>(target)) {
            const std::vector<std::string_view> rest(w.begin() + 2, w.end());
            if (brovix->Command(rest, nowUs, &error)) return true;
            if (!error.empty()) return false;
        }
    }
    if (w.size() != 3) {
        error = "box takes a port (COMn or usb<index>) and lose-byte, silent or talk";
        return false;
    }
    SerialBox* box = nullptr;
    for (auto& p : ptys_)
        if (p->port == w[1]) box = p->box.get();
    if (w[1].rfind("usb", 0) == 0 && ScenarioInteger<int64_t>(w[1].substr(3), 0, dev::kUsbLinkDeviceCount - 1, &index))
        if (auto a = Adapter(int(index))) box = a->Box();
    if (!box) {
        error = "no box at " + std::string(w[1]);
        return false;
    }
    if (w[2] == "lose-byte") {
        box->LoseNextByte();
    } else if (w[2] == "silent" || w[2] == "talk") {
        box->SetSilent(w[2] == "silent");
    } else {
        error = "box takes lose-byte, silent or talk";
        return false;
    }
    return true;
}

// The box and the program understand each other only if both baud and stop bits agree; line
// settings that cannot be read count as a mismatch.
bool SerialBoxes::AtItsRate(const PtyBox& p) const {
    uint32_t baud = 0;
    bool two = false;
    return p.pty.LineSettings(&baud, &two) && baud == p.box->Baud() && two == p.box->TwoStopBits();
}

uint64_t SerialBoxes::NextEventUs() const {
    uint64_t next = UINT64_MAX;
    for (const auto& [index, a] : adapters_) next = std::min(next, a->NextEventUs());
    return next;
}

void SerialBoxes::Advance(uint64_t nowUs) {
    for (auto& [index, a] : adapters_) a->Advance(nowUs);
    for (auto& p : ptys_) {
        // The box advances even if the program has set another rate, so its stream keeps time.
        // What it made is then reported as handed over or lost, never both.
        std::vector<uint8_t> out = p->box->Advance(nowUs);
        if (out.empty()) continue;
        if (AtItsRate(*p) && p->pty.Write(out.data(), out.size()))
            p->box->StreamHandedOver(out.size());
        else
            p->box->StreamLost(out.size());
    }
}

std::vector<int> SerialBoxes::PtyFds() const {
    std::vector<int> fds;
    for (auto& p : ptys_) fds.push_back(p->pty.MasterFd());
    return fds;
}

void SerialBoxes::ServePtys(uint64_t nowUs) {
    for (auto& p : ptys_) {
        uint8_t buf[512];
        // Reads until nothing is left. Bytes at another rate are still taken out and thrown away,
        // so they cannot reach the box later when the rate fits.
        while (size_t n = p->pty.Read(buf, sizeof buf)) {
            if (!AtItsRate(*p)) continue;  // the box hears nothing at another rate
            std::vector<uint8_t> out = p->box->Receive(std::span<const uint8_t>(buf, n), nowUs);
            if (!out.empty()) p->pty.Write(out.data(), out.size());
        }
    }
}

// Each part begins with "; ", so the text can follow other status text. Adapters come first, then
// their Brovix boxes, then the ptys.
std::string SerialBoxes::Status() const {
    std::string text;
    for (auto& [index, a] : adapters_)
        text += "; adapter " + std::to_string(index) + " rate " + std::to_string(a->Rate()) + " requests " +
                a->RequestLog();
    for (auto& [index, a] : adapters_)
        if (auto* brovix = dynamic_cast<BrovixBox*>(a->Box()))
            text += "; brovix usb" + std::to_string(index) + (brovix->Streaming() ? " streaming" : "") +
                    (brovix->Logging() ? " logging" : "");
    for (auto& p : ptys_) {
        auto* ardix = dynamic_cast<ArdixBox*>(p->box.get());
        if (auto* brovix = dynamic_cast<BrovixBox*>(p->box.get())) {
            text += "; brovix " + p->port + (brovix->Streaming() ? " streaming" : "") +
                    (brovix->Logging() ? " logging" : "");
            continue;
        }
        // Execute puts either a Brovix or an Ardix box on a pty, so what is left here is an Ardix.
        text += "; ardix " + p->port + (ardix && ardix->Streaming() ? " streaming" : "");
    }
    return text;
}

}  // namespace devicesim
