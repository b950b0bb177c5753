/*
 * Finds out what is attached to a serial port or a SCSI bus by asking each device and turning its
 * answer into display text. A serial port is opened once and put through up to three probes. Each
 * probe builds its line settings from text, lays its handshake over them, sends one byte and
 * judges a timed reply; the first accepted reply ends the search. The SCSI path loads the ASPI
 * library, sends inquiries to each reported adapter and to its targets 0 to 6, and frees the
 * library afterwards.
 */
#include "probeview/Probes.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/devices/scsi.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace probeview {

namespace dev = platform::devices;

std::string ProbeSettingsText(int probe, std::u16string_view portName) {
    const std::string port = platform::FromWide(portName, 1252);
    return port + (probe == 3 ? ": baud=9600 parity=N data=8 stop=2" : ": baud=19200 parity=N data=8 stop=1");
}

// Must run after the settings text has been parsed, because it overrides the flow control the
// parse leaves behind. Members a case does not name keep their earlier values: only probe 2 sets
// the two limits.
void ApplyProbeHandshake(int probe, dev::CommSettings* s) {
    s->outxCtsFlow = false;
    s->outxDsrFlow = false;
    s->xonChar = 0;
    s->xoffChar = 0;
    switch (probe) {
        case 1:
            s->binary = true;
            s->dtrControl = dev::DtrControl::Handshake;
            s->outX = s->inX = false;
            s->rtsControl = dev::RtsControl::Disable;
            s->abortOnError = false;
            break;
        case 2:
            s->dtrControl = dev::DtrControl::Handshake;
            s->rtsControl = dev::RtsControl::Toggle;
            s->abortOnError = true;
            s->xonLim = 500;
            s->xoffLim = 500;
            break;
        default:
            s->dtrControl = dev::DtrControl::Disable;
            s->rtsControl = dev::RtsControl::Disable;
            s->abortOnError = false;
            break;
    }
}

// Probes 1 and 2 need only the right start, so a short reply fails the comparison. Probe 3 also
// fixes the length: "QX-1190 1.00" has exactly 12 bytes.
bool AcceptReply(int probe, std::string_view reply) {
    switch (probe) {
        case 1: return reply.substr(0, 8) == "VEDOVoza";
        case 2: return reply.substr(0, 6) == "Brovix";
        default: return reply.size() == 12 && reply.substr(0, 8) == "QX-1190 ";
    }
}

// Without a NUL, find gives npos and the whole reply is converted.
std::u16string ReplyText(std::string_view reply) { return platform::ToWide(reply.substr(0, reply.find('\0')), 1252); }

// CR and LF each become a blank, so a message ending in CR LF ends in two blanks. An error number
// without a message gives empty text.
std::u16string SystemErrorText(uint32_t error) {
    std::u16string text;
    if (!platform::SystemMessage(error, &text)) return text;
    for (char16_t& c : text)
        if (c == u'\r' || c == u'\n') c = u' ';
    return text;
}

namespace {

// One timed read of up to `count` bytes; false when the read failed or a line error is pending.
bool ReadReply(dev::CommPort& port, uint32_t count, uint32_t timeoutMs, std::string* reply) {
    dev::CommTimeouts saved;
    (void)port.GetTimeouts(&saved);
    dev::CommTimeouts timed;
    timed.readTotalConstant = timeoutMs;
    bool ok = port.SetTimeouts(timed) == dev::CommError::None;
    reply->assign(count, '\0');
    uint32_t got = 0;
    ok = ok && port.Read(reply->data(), count, &got) == dev::CommError::None;
    // A short read leaves only the bytes that came; a failed timeout call skips the read and
    // leaves the reply empty.
    reply->resize(got);
    (void)port.SetTimeouts(saved);
    uint32_t errors = 0;
    // Runs after a failed read too, since the same open port goes on to the next probe.
    const bool cleared = port.ClearErrors(&errors) == dev::CommError::None;
    return ok && cleared && errors == 0;
}

bool ProbeWithSettings(int probe, dev::CommPort& port, std::u16string_view portName, std::u16string* status) {
    dev::CommSettings s;
    dev::CommError e = port.GetSettings(&s);
    // The text is applied over the port's present settings, so whatever neither it nor the
    // handshake touches stays as it was.
    if (e == dev::CommError::None && !dev::BuildCommSettings(ProbeSettingsText(probe, portName), &s))
        e = dev::CommError::InvalidParameter;
    if (e == dev::CommError::None) {
        ApplyProbeHandshake(probe, &s);
        e = port.SetSettings(s);
    }
    if (e != dev::CommError::None) {
        *status = SystemErrorText(uint32_t(e));
        return false;
    }
    // ReadReply saves these timeouts and puts them back; its own apply only while it waits for the
    // answer.
    dev::CommTimeouts immediate;
    immediate.readInterval = dev::kMaxDword;
    (void)port.SetTimeouts(immediate);
    if (probe == 1) (void)port.Purge(dev::kPurgeRxClear);
    const uint8_t ask = 0x01;
    uint32_t written = 0;
    std::string reply;
    // The order matters: nothing is read unless the one byte went out, and only a read without
    // errors is judged.
    if (port.Write(&ask, 1, &written) != dev::CommError::None || written != 1 ||
        !ReadReply(port, kReplyBytes, kReplyTimeoutMs, &reply) || !AcceptReply(probe, reply)) {
        *status = kUnknownDevice;
        return false;
    }
    // A box that answers with its inquiry record puts the maker's name in front of the record, which starts
    // with that name again: the name is shown once.
    constexpr size_t kHeader = 8;
    // The length test ensures both names are present: "VEDOVozaVEDOVozaDorvix" becomes
    // "VEDOVozaDorvix", while the 12 bytes of "Brovix-1.0-A" stay whole.
    if (reply.size() >= 2 * kHeader && reply.compare(0, kHeader, reply, kHeader, kHeader) == 0) reply.erase(0, kHeader);
    *status = ReplyText(reply);
    return true;
}

}  // namespace

// Each failed probe overwrites the status, so when none succeeds the text of the third is
// returned. A port that cannot be opened gives the system's message instead.
std::u16string ProbeCommPort(std::u16string_view portName) {
    dev::CommPort port;
    const dev::CommError e = port.Open(portName);
    if (e != dev::CommError::None) return SystemErrorText(uint32_t(e));
    std::u16string status;
    for (int probe = 1; probe <= 3; ++probe)
        if (ProbeWithSettings(probe, port, portName, &status)) break;
    (void)port.Purge(dev::kPurgeRxClear);
    port.Close();
    return status;
}

// A field filled to its last byte has no NUL, so the search for one is bounded by the field size.
std::u16string IdentifierText(const char* field, size_t size) {
    return platform::ToWide(std::string_view(field, strnlen(field, size)), 1252);
}

// The first 8 bytes are the inquiry header. A 36-byte reply therefore gives at most 28 characters,
// and the size check keeps the subtraction from wrapping.
std::u16string InquiryText(const uint8_t* reply, size_t size) {
    if (size <= 8) return {};
    return IdentifierText(reinterpret_cast<const char*>(reply + 8), size - 8);
}

namespace {

void InquireHostAdapter(const dev::AspiLibrary& aspi, uint8_t adapter, ScsiAdapterFacts* out) {
    dev::AspiRequest r;
    r.command = dev::kAspiHostAdapterInquiry;
    r.adapter = adapter;
    aspi.sendCommand(&r);
    if (r.status == dev::kAspiCompleted) {
        out->name = IdentifierText(r.adapterId, sizeof r.adapterId);
        out->manager = IdentifierText(r.managerId, sizeof r.managerId);
    } else {
        out->name = out->manager = u"Unknown";
    }
}

std::u16string InquireTarget(const dev::AspiLibrary& aspi, uint8_t adapter, uint8_t target) {
    uint8_t reply[50] = {};
    dev::AspiEvent event;
    dev::AspiRequest r;
    r.command = dev::kAspiExecuteScsi;
    r.adapter = adapter;
    r.target = target;
    r.lun = 0;
    r.flags = dev::kAspiFlagDataIn | dev::kAspiFlagEventNotify;
    r.data = reply;
    r.dataLength = 36;
    r.senseLength = 14;
    r.cdbLength = 6;
    std::memcpy(r.cdb, kInquiryCommand, 6);
    r.event = &event;
    bool waited = true;
    if (aspi.sendCommand(&r) == dev::kAspiPending) {
        // The device needs a moment before its answer is worth waiting for.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waited = event.Wait(1000);
    }
    // A request that finished within the send call skips the wait and is judged by its two
    // statuses alone.
    if (r.targetStatus == 0 && waited && r.status == dev::kAspiCompleted) return InquiryText(reply, 36);
    return kNoDevice;
}

}  // namespace

// False means the library could not be loaded; a library that reports no adapters gives true and
// an empty list.
bool ProbeScsi(std::vector<ScsiAdapterFacts>* adapters) {
    adapters->clear();
    const dev::AspiLibrary* aspi = dev::LoadAspi();
    if (!aspi) return false;
    const uint32_t info = aspi->getSupportInfo();
    // Bits 8 to 15 carry the status and the low byte the count: a low byte of 2 means adapters 0
    // and 1.
    const int count = ((info >> 8) & 0xFF) == dev::kAspiCompleted ? int(info & 0xFF) : 0;
    for (int a = 0; a < count; ++a) {
        ScsiAdapterFacts facts;
        InquireHostAdapter(*aspi, uint8_t(a), &facts);
        // Silent targets get an entry too, so the index in the list is the target number.
        for (uint8_t t = 0; t <= 6; ++t) facts.targets.push_back(InquireTarget(*aspi, uint8_t(a), t));
        adapters->push_back(std::move(facts));
    }
    dev::FreeAspi(aspi);
    return true;
}

}  // namespace probeview
