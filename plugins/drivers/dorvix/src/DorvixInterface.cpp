/*
 * Finds the box over USB, SCSI, a USB serial bridge or a COM port, identifies it, brings its
 * program up to date and carries commands to it. ExecuteCommand picks the link in the order
 * serial, usb_, scsi_, so a link left over from an earlier attempt would take commands meant for
 * another; the connect methods therefore drop links that failed. IdentifyAndLoad rests on Inquire
 * and may run Load, which reconnects and then has the box identified anew. Answers share the
 * buffer io_, so each must be used before the next read. Most int methods return 0 for success,
 * but IdentifyAndLoad returns nonzero.
 */
#include "dorvix/DorvixInterface.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "acquisition/link/ScsiProbe.h"
#include "acquisition/link/ZarvoUSBDriver.h"
#include "datamodel/publishers/ZarvoDataServices.h"
#include "DorvixTexts.h"
#include "drivers/BoxSearch.h"
#include "drivers/ChannelTable.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace dev = platform::devices;
namespace dt = dorvix_texts;

namespace {

constexpr uint32_t kCommTxFull = 0x100;            // the error word's full-transmit-buffer bit
constexpr std::chrono::seconds kHeldLineLimit{2};  // a line held longer fails the byte rather than hang
constexpr int kShiftKey = 0x10;

// The cast to uint8_t keeps bytes above 0x7F from being sign-extended: 0xE9 becomes 0x00E9, not
// 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* c = text; *c; ++c) out.push_back(char16_t(uint8_t(*c)));
    return out;
}

// The text of 20034 with the adapter number in place of its number field; the text is never used as a
// format, so a language module cannot make it read arguments that are not there.
std::u16string ScsiConnectionName(uint16_t adapter) {
    std::u16string text = driver_module::Text(dt::kTextScsiConnection).c_str();
    const std::u16string number = Widen(std::to_string(adapter).c_str());
    // The first field form found is replaced: "SCSI %d" with adapter 2 gives "SCSI 2". A text with
    // no such field gets the number at its end.
    for (const char16_t* field : {u"%d", u"%u", u"%i"}) {
        const size_t at = text.find(field);
        if (at != std::u16string::npos) return text.replace(at, 2, number);
    }
    return text + number;
}

}  // namespace

DorvixInterface::DorvixInterface() { driver_module::EnsureLanguage(); }

DorvixInterface::~DorvixInterface() {
    // ClosePort closes only the COM port, so the serial bridge, owned by line_, has to be released
    // separately.
    ClosePort();
    line_.SetUsb(nullptr);
    usb_.reset();
    scsi_.reset();
}

int32_t DorvixInterface::SetDataServices(IZarvoDataServices* services) {
    services_ = services;
    return 0;
}

void DorvixInterface::Message(const char16_t* text, int kind) {
    // Without services, messages are dropped and the work goes on.
    if (services_) services_->ShowMessage(text, kind, nullptr, nullptr);
}

void DorvixInterface::MessageId(unsigned id) { Message(driver_module::Text(id).c_str()); }

// ---------------------------------------------------------------- commands

int DorvixInterface::ExecuteCommand(const uint8_t block[6], int direction, uint8_t* data, unsigned length) {
    // On a serial link the six block bytes are followed by the data, and the direction decides
    // what is awaited. This test comes first, so a serial link wins even when usb_ or scsi_
    // exists.
    if (OnSerialLink()) {
        // Stale input would be read as the answer, so it is cleared first. While sampling_ is set
        // it stays, since a flush would lose bytes already received.
        if (!sampling_) FlushInput(false);
        if (int r = WriteBytes(block, 6)) return r;
        if (direction == dorvix::kDataIn) {
            int count = int(length & 0xFFFF);
            ReadTimed(240, data, &count);
            return 0;  // the caller checks the answer
        }
        if (direction == dorvix::kDataOut) {
            if (int r = WriteBytes(data, int(length & 0xFFFF))) return r;
            uint8_t status = 0;
            // The box confirms output data with one status byte, zero for success, within 180 ms.
            if (int r = ReadByteTimed(180, &status)) return r;
            return status == 0 ? 0 : -1;
        }
        // With no data phase nothing confirms the command; 0 means only that the bytes were
        // written.
        return 0;
    }
    // USB knows just two directions here: a command without data goes as output.
    if (usb_) return usb_->Execute(block, direction != dorvix::kDataIn, data, length) ? 0 : -1;
    if (scsi_) return scsi_->ExecCommand(block, 6, direction, data, length) ? 0 : -1;
    return -1;
}

int DorvixInterface::SendCommand(uint8_t op, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
    const dorvix::Block b = dorvix::MakeBlock(op, b1, b2, b3, b4, b5);
    return ExecuteCommand(b.bytes, dorvix::kNoData, nullptr, 0);
}

int DorvixInterface::Inquire(dorvix::Identification* out) {
    // Serial links identify by a single byte instead of a command block, and the answer may have
    // any length up to 255, so the received count goes to the parser.
    if (OnSerialLink()) {
        FlushInput(false);
        if (WriteByte(dorvix::kSerialIdentify) != 0) return dorvix::kNoBox;
        int count = 255;
        ReadTimed(400, io_, &count);
        return dorvix::ParseIdentification(io_, count, out) ? 0 : dorvix::kNoBox;
    }
    const dorvix::Block b = dorvix::LengthBlock(dorvix::kOpIdentify, 0, dorvix::kIdentificationSize);
    // io_ still holds earlier answers; clearing it keeps a short reply from being completed with
    // old bytes.
    std::memset(io_, 0, dorvix::kIdentificationSize);
    if (ExecuteCommand(b.bytes, dorvix::kDataIn, io_, dorvix::kIdentificationSize) != 0) return dorvix::kNoBox;
    if (!dorvix::ParseIdentification(io_, dorvix::kIdentificationSize, out)) return dorvix::kNoBox;
    // Over USB the revision must begin with 'U'. Any other answer counts as no box, which
    // RecoverFirmware takes as its cue for the boot loader download.
    if (usb_ && out->revision[0] != 'U') return dorvix::kNoBox;
    return 0;
}

// ---------------------------------------------------------------- serial primitives

int DorvixInterface::WriteByte(uint8_t b) {
    // The bridge takes the byte through its own driver; the waiting below concerns the COM port.
    // There, 0 means written, -1 a closed port, a timeout or a failed write, and any other value
    // is the port's error word.
    if (line_.Usb()) return WriteBytes(&b, 1);
    dev::CommPort& port = line_.Serial();
    if (!port.IsOpen()) return -1;
    uint32_t errors = 0;
    dev::CommStatus status;
    port.ClearErrors(&errors, &status);
    // Wait while the line is held or the output queue still holds bytes; the wait yields to the rest
    // of the process. A line held for longer than the limit fails the byte rather than hanging.
    const auto limit = std::chrono::steady_clock::now() + kHeldLineLimit;
    // Waiting for an empty queue sends bytes strictly one after another. At 19200 baud with ten
    // bits a byte, each takes about 0.5 ms.
    for (int polls = 0; errors != 0 || status.outQueue != 0 || status.ctsHold || status.dsrHold || status.txim;
         ++polls) {
        // Only the full-buffer bit is worth waiting out. 0x100 alone stays in the loop, while
        // 0x108 leaves 0x008 after masking and fails at once.
        if (errors & ~kCommTxFull) return int(errors);
        if (std::chrono::steady_clock::now() > limit) return -1;
        // The first 50 polls only yield, which keeps a normal byte quick; after that short sleeps
        // spare the processor while the line is held.
        if (polls < 50)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        port.ClearErrors(&errors, &status);
    }
    uint32_t written = 0;
    if (port.Write(&b, 1, &written) != dev::CommError::None || written != 1) return -1;
    port.ClearErrors(&errors);
    return int(errors);
}

int DorvixInterface::WriteBytes(const uint8_t* data, int n) {
    if (UsbSerialPort* usb = line_.Usb()) {
        const int ok = usb->Write(data, n, 0);
        int pending = 0;
        // The work is in the condition: up to ten status queries without a pause, ending early
        // once nothing is pending. Bytes still pending afterwards do not change the result.
        for (int i = 0; i < 10 && usb->GetTransmitStatus(nullptr, &pending) && pending != 0; ++i) {
        }
        return ok ? 0 : 1;
    }
    // Stops at the first failing byte, so part of the data may already have gone out.
    for (int i = 0; i < n; ++i)
        if (int r = WriteByte(data[i])) return r;
    return 0;
}

int DorvixInterface::ReadAvailable(uint8_t* buffer, int* count) {
    // The count goes in as the room in the buffer and comes out as the bytes received; it is
    // zeroed first so that an early failure reports none. How long a COM port read waits depends
    // on the timeouts chosen in SetUpComPort.
    const int wanted = *count;
    *count = 0;
    if (UsbSerialPort* usb = line_.Usb()) return usb->Read(buffer, wanted, count, 0) ? 0 : -1;
    dev::CommPort& port = line_.Serial();
    if (!port.IsOpen()) return -1;
    uint32_t got = 0;
    const dev::CommError e = port.Read(buffer, uint32_t(wanted), &got);
    *count = int(got);
    return e == dev::CommError::None ? 0 : -1;
}

int DorvixInterface::ReadTimed(uint32_t timeoutMs, uint8_t* buffer, int* count) {
    const int wanted = *count;
    *count = 0;
    if (UsbSerialPort* usb = line_.Usb()) return usb->Read(buffer, wanted, count, int(timeoutMs)) ? 0 : -1;
    dev::CommPort& port = line_.Serial();
    if (!port.IsOpen()) return -1;
    dev::CommTimeouts saved;
    // The port's timeouts are replaced for this one read and put back afterwards, because
    // ReadAvailable relies on those set at connection.
    port.GetTimeouts(&saved);
    dev::CommTimeouts t;
    t.readTotalConstant = timeoutMs;
    port.SetTimeouts(t);
    uint32_t got = 0;
    const dev::CommError e = port.Read(buffer, uint32_t(wanted), &got);
    port.SetTimeouts(saved);
    *count = int(got);
    // Running out of time is not an error here: the result can be 0 with fewer bytes than wanted,
    // so callers must look at the count.
    return e == dev::CommError::None ? 0 : -1;
}

int DorvixInterface::ReadByteTimed(uint32_t timeoutMs, uint8_t* out) {
    if (UsbSerialPort* usb = line_.Usb()) {
        int count = 0;
        return usb->Read(out, 1, &count, int(timeoutMs)) && count == 1 ? 0 : -2;
    }
    dev::CommPort& port = line_.Serial();
    // A closed COM port gives -3 and a missing byte -2, on either kind of serial link.
    if (!port.IsOpen()) return -3;
    uint32_t errors = 0;
    port.ClearErrors(&errors);
    int count = 1;
    ReadTimed(timeoutMs, out, &count);
    return count == 1 ? 0 : -2;
}

int DorvixInterface::FlushInput(bool hardwareToo) {
    if (UsbSerialPort* usb = line_.Usb()) {
        // The hardware queue is cleared only on the bridge and only on request; COM ports ignore
        // the flag.
        if (hardwareToo) usb->FlushHardwareQueue(1, 0);
        usb->FlushLocalQueue();
        return 0;
    }
    dev::CommPort& port = line_.Serial();
    if (!port.IsOpen()) return -1;
    // The pause lets bytes still on their way arrive, so that the purge catches them too: 40 ms at
    // 19200 baud is room for about 76 bytes. Every command on a COM port pays this delay unless
    // sampling_ is set.
    platform::Sleep(40);
    port.Purge(dev::kPurgeRxClear);
    return 0;
}

int DorvixInterface::PurgeOutput() {
    if (line_.Serial().IsOpen()) line_.Serial().Purge(dev::kPurgeTxClear);
    return 0;
}

int DorvixInterface::ClosePort() {
    dev::CommPort& port = line_.Serial();
    if (!port.IsOpen()) return 0;
    // The port is emptied both ways before closing; output not yet sent is discarded, not waited
    // for.
    FlushInput(false);
    PurgeOutput();
    port.Close();
    return 0;
}

// ---------------------------------------------------------------- connection

int32_t DorvixInterface::Connect(int32_t mode, int32_t argument) {
    driver_module::KeepModuleMapped();
    // Mode 0 searches all links, 1 only the COM ports, 2 identifies the box over the link already
    // there, and 3 recovers it with the argument as the force flag. Mode 99 shows the box's
    // diagnostic text. Any other mode gives -1.
    switch (mode) {
        case 0: MessageId(dt::kTextSearching); return ConnectDevice();
        case 1: return OpenSerialConnection();
        case 2: return IdentifyAndLoad(0) ? 0 : 1;
        case 3: return RecoverFirmware(argument);
        case 99: {
            if (OpenSerialConnection() != 0) {
                Message(u"Connection Failed!");
                return -1;
            }
            if (SendCommand(dorvix::kOpDiagnostic) != 0) {
                MessageId(dt::kTextNoDiagnostic);
                return -1;
            }
            platform::Sleep(2000);
            // One byte of the buffer is kept back for the terminating zero set below. If nothing
            // arrives the count is 0 and the message is empty.
            int count = kIoSize - 1;
            ReadAvailable(io_, &count);
            io_[count] = 0;
            Message(platform::ToWide(reinterpret_cast<const char*>(io_)).c_str());  // the ANSI code page
            return 0;
        }
        default: return -1;
    }
}

int DorvixInterface::ConnectDevice() {
    // Links of an earlier connection go first: a serial link left open would take every command.
    ClosePort();
    line_.SetUsb(nullptr);
    scsi_.reset();
    // No revision is asked for, so success means only that a device was opened. If it then cannot
    // be identified, the search ends here instead of moving on to the other links.
    if (ConnectUsb(0, 0) == 0) {
        if (IdentifyAndLoad(0)) return 0;
        usb_.reset();
        return dorvix::kNoBox;
    }
    // ConnectScsi has already identified the box when it returns 0, so nothing more is needed.
    if (ConnectScsi() == 0) return 0;
    if (ConnectUsbSerial(0, 0) == 0) {
        if (IdentifyAndLoad(0)) return 0;
        line_.SetUsb(nullptr);
        return dorvix::kNoBox;
    }
    return ConnectSerial() == 0 ? 0 : dorvix::kNoBox;
}

int DorvixInterface::ConnectUsb(int extraPasses, char expected) {
    // The old device object goes first; after a program start the box is looked up and opened
    // afresh.
    usb_.reset();
    usb_ = std::make_unique<DorvixUsbDevice>(true);
    SetUsbDeviceMask(0x0400);
    connected_ = 0;
    // Each extra pass waits a second first: with 30 there are up to 31 passes and 30 s of waiting,
    // time for a restarting box to come back.
    for (int pass = 0; pass <= extraPasses && !connected_; ++pass) {
        if (pass > 0) platform::Sleep(1000);
        for (int index = 0; index < kLinkDeviceIndexes; ++index) {
            uint16_t vendor = 0, product = 0;
            if (!QueryUsbDevice(index, true, &vendor, &product) || vendor != DorvixUsbDevice::kVendor ||
                product != DorvixUsbDevice::kProduct)
                continue;
            connectionName_ = driver_module::Text(dt::kTextUsbConnection).c_str();
            connected_ = usb_->Open(index) ? 1 : 0;
            dorvix::Identification id;
            // A box may be back on the bus before its program answers. When a revision letter is
            // expected, such a box is closed again and left for the next pass.
            if (connected_ && expected != 0 && (Inquire(&id) != 0 || id.revision[0] != expected)) {
                connected_ = 0;
                usb_->Close();
            }
            // Only the first matching device is tried in a pass; a second box is not considered.
            break;
        }
    }
    if (connected_) return 0;
    usb_.reset();
    return dorvix::kNoBox;
}

int DorvixInterface::ConnectScsi() {
    scsi_.reset();
    scsi_ = std::make_unique<ScsiProbe>();
    // Holding A or S during the search forces one access method; otherwise pass-through is tried
    // before ASPI.
    const int method = driver_module::IsKeyDown('A')   ? ScsiProbe::kAspi
                       : driver_module::IsKeyDown('S') ? ScsiProbe::kPassThrough
                                                       : ScsiProbe::kPassThroughThenAspi;
    // scsi_ must be set before identification, because ExecuteCommand sends through it, and usb_
    // must be empty or it would be used instead.
    if (!scsi_->FindDevice("Dorvix", method) || !IdentifyAndLoad(0)) {
        scsi_.reset();
        connected_ = 0;
        return dorvix::kNoBox;
    }
    // The last letter shows the access method: adapter 1 through ASPI ends in "1a", through
    // pass-through in "1s".
    connectionName_ = ScsiConnectionName(scsi_->adapter) + (scsi_->AccessMethod() == ScsiProbe::kAspi ? u"a" : u"s");
    connected_ = 1;
    return 0;
}

int DorvixInterface::ConnectUsbSerial(int extraPasses, char expected) {
    line_.SetUsb(std::make_unique<UsbSerialPort>(true));
    // This reference points into the object line_ owns and ends with SetUsb(nullptr) below.
    UsbSerialPort& port = *line_.Usb();
    SetUsbDeviceMask(0x1000);
    connected_ = 0;
    for (int pass = 0; pass <= extraPasses && !connected_; ++pass) {
        if (pass > 0) platform::Sleep(1000);
        for (int index = 0; index < kLinkDeviceIndexes && !connected_; ++index) {
            if (!QueryUsbDevice(index, true)) continue;
            if (!port.Open(index)) continue;
            port.SetFlowControl(1, 0);
            port.SetRtsState(1);
            port.SetBrgDivisor(6);
            port.ResetPort();
            // Two attempts at the fast rate, 200 ms apart. The local queue is cleared before each
            // so that leftovers do not spoil the answer.
            for (int i = 0; i < 2 && !connected_; ++i) {
                port.FlushLocalQueue();
                if (IdentifyAndLoad(0)) {
                    port.SetFlowControl(1, 1);
                    connected_ = 1;
                } else {
                    platform::Sleep(200);
                }
            }
            if (!connected_) {
                // A box still at its power-on rate: found at 19200, then switched to the fast rate.
                port.SetBaudRate(19200);
                bool found = false;
                for (int i = 0; i < 2 && !found; ++i) {
                    port.FlushLocalQueue();
                    found = IdentifyAndLoad(0) != 0;
                    if (!found) platform::Sleep(200);
                }
                if (found) {
                    // The order matters: the box must get this command at 19200, the rate it still
                    // listens to, and only then may the port change its divisor. The
                    // identification afterwards proves that both sides meet at the new rate.
                    SendCommand(dorvix::kOpFastRate, 0, 8);
                    port.SetFlowControl(1, 1);
                    port.SetBrgDivisor(6);
                    port.FlushLocalQueue();
                    connected_ = IdentifyAndLoad(0) ? 1 : 0;
                }
            }
            // Closing frees the same port object for the next index.
            if (!connected_) port.Close();
        }
    }
    if (connected_) {
        connectionName_ = driver_module::Text(dt::kTextUsbConnection).c_str();
        dorvix::Identification id;
        // With a letter expected, a box that answers with another revision is given up after all,
        // and the bridge is released.
        if (expected != 0 && (Inquire(&id) != 0 || id.revision[0] != expected)) {
            connected_ = 0;
        } else {
            FlushInput(false);
            return 0;
        }
    }
    line_.SetUsb(nullptr);
    return dorvix::kNoBox;
}

int DorvixInterface::SetUpComPort(const char16_t* name, bool explicitTimeouts) {
    dev::CommPort& port = line_.Serial();
    dev::CommSettings s;
    // The current settings are the base, so fields not set below keep what the port or the mode
    // string gave them.
    if (port.GetSettings(&s) != dev::CommError::None) return dorvix::kNoBox;
    std::string mode;
    // The name is narrowed char by char, which is right for names such as COM2; that one gives
    // "COM2: baud=19200 parity=N data=8 stop=1".
    for (const char16_t* c = name; *c; ++c) mode.push_back(char(*c));
    mode += ": baud=19200 parity=N data=8 stop=1";
    if (!dev::BuildCommSettings(mode, &s)) return dorvix::kPortRefused;
    // Images and answers are raw bytes, so no value may be taken as a control character; software
    // flow control is therefore off in both directions as well.
    s.binary = true;
    s.outxCtsFlow = false;
    s.outxDsrFlow = false;
    s.dtrControl = dev::DtrControl::Handshake;
    s.outX = false;
    s.inX = false;
    s.rtsControl = dev::RtsControl::Disable;
    s.abortOnError = false;
    s.xonChar = 0;
    s.xoffChar = 0;
    if (port.SetSettings(s) != dev::CommError::None) return dorvix::kPortRefused;
    dev::CommTimeouts t;
    if (explicitTimeouts) {
        port.GetTimeouts(&t);
        // With these values a read returns when its buffer is full or one second has passed.
        // Writes get no time limit from the port; WriteByte limits its own wait for the line.
        t.readInterval = 0;
        t.readTotalMultiplier = 0;
        t.readTotalConstant = 1000;
        t.writeTotalMultiplier = 0;
        t.writeTotalConstant = 0;
    } else {
        t.readInterval = dev::kMaxDword;  // reads return at once with what has come
    }
    port.SetTimeouts(t);
    return 0;
}

int DorvixInterface::ConnectSerial() {
    for (const char16_t* name : box_search::kSerialPorts) {
        if (line_.Serial().Open(name) != dev::CommError::None) continue;
        // The box has to identify itself before the port is kept. Otherwise the port is closed
        // before the next name, since line_ holds a single COM port.
        if (SetUpComPort(name, false) == 0 && IdentifyAndLoad(0)) {
            connectionName_ = name;
            connected_ = 1;
            FlushInput(false);
            return 0;
        }
        ClosePort();
    }
    return dorvix::kNoBox;
}

int DorvixInterface::OpenSerialConnection() {
    ClosePort();
    // If no port works, the caller gets the reason from the last one tried; reasons from earlier
    // ports are overwritten.
    int last = dorvix::kNoBox;
    dev::CommPort& port = line_.Serial();
    for (const char16_t* name : box_search::kSerialPorts) {
        const dev::CommError e = port.Open(name);
        if (e != dev::CommError::None) {
            last = int(e);
            continue;
        }
        if (int r = SetUpComPort(name, true)) {
            last = r == dorvix::kPortRefused ? r : dorvix::kPortRefused;
            ClosePort();
            continue;
        }
        if (SendCommand(dorvix::kOpStop) != 0) {
            last = dorvix::kNoBox;
            ClosePort();
            continue;
        }
        FlushInput(false);
        if (!IdentifyAndLoad(0)) {
            last = dorvix::kNoBox;
            ClosePort();
            continue;
        }
        connectionName_ = name;
        break;
    }
    // Each failure after opening closes the port again, so an open port here means the box was
    // found.
    if (!port.IsOpen()) return last;
    connected_ = 1;
    FlushInput(false);
    return 0;
}

int DorvixInterface::IdentifyAndLoad(int force) {
    // The hardware variant has to be known before the revision check below, which depends on it.
    if (usb_) secondVariant_ = uint8_t(usb_->IsSecondHardwareVariant());
    dorvix::Identification id;
    if (Inquire(&id) != 0 || !dorvix::IsDorvix(id)) return 0;
    deviceName_ = Widen(id.product);
    revision_ = Widen(id.revision);
    // Holding Shift brings up the update question even when the revision is current.
    const bool shift = driver_module::IsKeyDown(kShiftKey);
    if (dorvix::IsCurrentRevision(id.revision, usb_ != nullptr, secondVariant_ != 0) && !shift) {
        // A nonzero force reloads a current box without asking. The call after Load passes 0, so
        // the reload is not repeated, and it reads the name and revision anew.
        if (force == 0) return 1;
        return Load(false) ? IdentifyAndLoad(0) : 0;
    }
    MessageOptions options{};
    CopyDriverText(options.detail, 256, driver_module::Text(dt::kTextUpdateDetail).c_str());
    CopyDriverText(options.button1, 128, driver_module::Text(dt::kTextUpdateButton).c_str());
    CopyDriverText(options.button2, 128, driver_module::Text(dt::kTextKeepButton).c_str());
    // The preset answer is the update: if there are no services, or the answer is left untouched,
    // loading goes ahead.
    options.answer = 1;
    if (services_) services_->ShowMessage(driver_module::Text(dt::kTextUpdateQuestion).c_str(), 2, &options, nullptr);
    // Declining still counts as success, so an older box stays usable with the program it has.
    if (options.answer != 1) return 1;  // used unchanged
    return Load(true) ? IdentifyAndLoad(0) : 0;
}

bool DorvixInterface::Load(bool update) {
    // Noted once at the start, because DownloadFirmware reconnects and replaces usb_ on the way.
    const bool usb = usb_ != nullptr;
    MessageId(update ? dt::kTextUpdateProgram : dt::kTextLoadProgram);
    // The loader-mode image is sent in both cases, the firmware-mode one only for an update. Each
    // must succeed before the next step starts.
    if (DownloadFirmware(usb ? 209 : 207) != 0) return false;
    if (update) {
        MessageId(dt::kTextUpdateRam);
        if (DownloadFirmware(usb ? 208 : 206) != 0) return false;
    }
    static const unsigned kLoadTexts[4] = {dt::kTextLoadNco, dt::kTextLoadDio, dt::kTextLoadClock, dt::kTextLoadAux};
    static const unsigned kUpdateTexts[4] = {dt::kTextUpdateNco, dt::kTextUpdateDio, dt::kTextUpdateClock,
                                             dt::kTextUpdateAux};
    // Runs in step with the two text tables above, so a change of order must be made in all three.
    // In this order the slots rise from 0x0000 to 0x6000.
    static const unsigned kImages[4] = {205, 204, 203, 202};
    for (int i = 0; i < 4; ++i) {
        MessageId(update ? kUpdateTexts[i] : kLoadTexts[i]);
        if (LoadFpgaImage(kImages[i]) != 0) return false;
    }
    if (update) MessageId(dt::kTextUpdateConfigure);
    // Sent only after all four images are in place. Over USB the box must then be found again with
    // a 'U' revision within 11 passes; on other links a fixed wait has to do.
    SendCommand(dorvix::kOpWrite, dorvix::kModeFpga);
    if (usb_) {
        if (ConnectUsb(10, 'U') != 0) return false;
    } else {
        platform::Sleep(5000);
    }
    // A plain load leaves the waveform tables alone; an update rewrites them as its last step, and
    // the whole load fails if that fails.
    if (!update) return true;
    MessageId(dt::kTextUpdateTables);
    return ProgramWaveformTables() == 0;
}

// ---------------------------------------------------------------- identification texts

int32_t DorvixInterface::GetDeviceName(int32_t size, char16_t* out) {
    if (!out || size <= 0) return -1;
    // Trailing blanks are cut from a copy, so deviceName_ keeps the product text as the box sent
    // it.
    std::u16string name = deviceName_;
    while (!name.empty() && name.back() == u' ') name.pop_back();
    CopyDriverText(out, size, name.c_str());
    return 0;
}

int32_t DorvixInterface::GetRevision(int32_t size, char16_t* out) {
    if (!out || size <= 0) return -1;
    // The second hardware variant shows as an added "N": "U12" would become "U12N".
    std::u16string text = revision_ + (secondVariant_ ? u"N" : u"");
    // At most 6 is passed on as the size, even for a larger buffer.
    CopyDriverText(out, std::min(size, 6), text.c_str());
    return 0;
}

int32_t DorvixInterface::GetConnectionName(int32_t, char16_t* out) {
    if (!out) return -1;
    // The size argument is not used: the copy is given 32 as its limit, so the caller's buffer
    // must hold 32 characters.
    CopyDriverText(out, 32, connectionName_.c_str());
    return 0;
}
