// Classic interface boxes on SCSI: targets whose standard inquiry names the maker "VEDOVoza" and the
// box's product ("Dorvix", "QX-1180"), held per port, path and target for the socket server.
//   scsi <port> <path> <target> <product> [vendor=<text>]
//   scsi-remove <port> <path> <target>
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/scsi.h"

namespace devicesim {

class ClassicScsiBox : public platform::devices::ScsiTargetModel {
public:
    explicit ClassicScsiBox(std::string_view product, std::string_view vendor = "VEDOVoza");
    std::vector<uint8_t> Inquiry() override { return inquiry_; }

private:
    std::vector<uint8_t> inquiry_;
};

class ClassicBoxes {
public:
    // A "scsi" or "scsi-remove" command split into words; false with *answer the reason.
    bool Execute(const std::vector<std::string_view>& words, std::string* answer);
    platform::devices::ScsiSimBackend& Targets() { return targets_; }
    std::string Status() const;

private:
    platform::devices::ScsiSimBackend targets_;
    std::vector<std::string> attached_;
};

}  // namespace devicesim
