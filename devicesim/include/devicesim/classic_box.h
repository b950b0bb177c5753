// Classic interface boxes on SCSI: targets whose standard inquiry names the maker "VEDOVoza" and the
// box's product ("Dorvix", "QX-1180"), held per port, path and target for the socket server.
//   scsi <port> <path> <target> <product> [vendor=<text>]
//   scsi-remove <port> <path> <target>
//   corvix <port> <path> <target> [running=0|1] [revision=<text>] [a=<generator>] [b=...] [c=...]
//          [echo=<µs>] [counts=<n0>,<n1>,<n2>,<n3>]   the Corvix box (devicesim/corvix_target.h)
//   corvix-plug <port> <path> <target> <ms> <levels 0-15>   a plug level change that long into each run
#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/corvix_target.h"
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
    // Time moves on for the boxes that run on it.
    void Advance(uint64_t nowUs);
    // The record the boxes made from now on write to ("corvix:<port>:<path>:<target>").
    void SetRecord(DeviceRecord* record) { record_ = record; }

private:
    bool ExecuteCorvix(const std::vector<std::string_view>& words, std::string* answer);

    platform::devices::ScsiSimBackend targets_;
    std::vector<std::string> attached_;
    std::map<std::string, std::shared_ptr<CorvixTarget>> corvix_;
    DeviceRecord* record_ = nullptr;
};

}  // namespace devicesim
