// The serial-port and SCSI probes: what each asks and accepts (pure, tested with byte strings), and
// their transports on the platform's comm ports and ASPI layer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/serial_port.h"

namespace probeview {

// ---- Serial ports ----

inline constexpr uint32_t kReplyTimeoutMs = 400;
inline constexpr uint32_t kReplyBytes = 255;
inline constexpr char16_t kUnknownDevice[] = u"Unknown device";

// The settings text of probe 1, 2 or 3 ("COM1: baud=19200 parity=N data=8 stop=1").
std::string ProbeSettingsText(int probe, std::u16string_view portName);
// Applies the probe's handshake and flow fields over settings already built from its text.
void ApplyProbeHandshake(int probe, platform::devices::CommSettings* s);
// Whether the probe accepts the reply: "VEDOVoza" first (1), "Brovix" first (2), or exactly 12 bytes
// beginning "QX-1190 " (3).
bool AcceptReply(int probe, std::string_view reply);
// A reply as the status text: its bytes up to the first zero, in the 8-bit code page.
std::u16string ReplyText(std::string_view reply);
// The system's message for an error number with line breaks turned into blanks; "" when there is none.
std::u16string SystemErrorText(uint32_t error);

// The whole probe of one port: open exclusively, probes 1 to 3, the last probe's status.
std::u16string ProbeCommPort(std::u16string_view portName);

// ---- SCSI ----

inline constexpr uint8_t kInquiryCommand[6] = {0x12, 0, 0, 0, 36, 0};
inline constexpr char16_t kNoDevice[] = u"No Device Found";
// A target's status text from its 36-byte INQUIRY answer: vendor, product and revision (byte 8 on,
// up to the first zero).
std::u16string InquiryText(const uint8_t* reply, size_t size);
// A 16-character identifier field as text (up to its first zero).
std::u16string IdentifierText(const char* field, size_t size);

struct ScsiAdapterFacts {
    std::u16string name, manager;
    std::vector<std::u16string> targets;  // 7 status texts, targets 0 to 6
};
// Asks the ASPI layer; false when it is absent (the section stays empty).
bool ProbeScsi(std::vector<ScsiAdapterFacts>* adapters);

}  // namespace probeview
