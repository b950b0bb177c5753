// The classic boxes' SCSI targets and their commands.
#include "devicesim/classic_box.h"
#include "scenario_fields.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace devicesim {

// Scripted SCSI boxes with a fixed 36-byte INQUIRY answer: the constructor starts from spaces and
// cuts the vendor to 8 and the product to 16 characters. Execute parses a script line, passes the
// Corvix ones on to ExecuteCorvix, and attaches or detaches a box in targets_. Beside that,
// attached_ and corvix_ are keyed by the same "port:path:target" text, so that Status can list the
// boxes and Advance can move the Corvix ones on in time.
ClassicScsiBox::ClassicScsiBox(std::string_view product, std::string_view vendor) : inquiry_(36, ' ') {
    inquiry_[0] = 0x03;  // processor device
    inquiry_[2] = 0x02;
    inquiry_[3] = 0x02;
    inquiry_[4] = 31;  // additional length
    std::memcpy(&inquiry_[8], vendor.data(), std::min<size_t>(vendor.size(), 8));
    std::memcpy(&inquiry_[16], product.data(), std::min<size_t>(product.size(), 16));
}

// Needs at least one word in w; answer takes the error text when the result is false.
bool ClassicBoxes::Execute(const std::vector<std::string_view>& w, std::string* answer) {
    if (w[0].substr(0, 6) == "corvix") return ExecuteCorvix(w, answer);
    std::string& error = *answer;
    const bool remove = w[0] == "scsi-remove";
    int port = 0, path = 0, target = 0;
    if (w.size() < (remove ? 4u : 5u) || !ScenarioInteger(w[1], 0, platform::devices::kScsiPortCount - 1, &port) ||
        !ScenarioInteger(w[2], 0, 19, &path) || !ScenarioInteger(w[3], 0, 19, &target)) {
        error = std::string(w[0]) + ": port 0 to 9, path and target 0 to 19" + (remove ? "" : ", then a product");
        return false;
    }
    const std::string id = std::to_string(port) + ":" + std::to_string(path) + ":" + std::to_string(target);
    if (remove) {
        targets_.Detach(port, static_cast<uint8_t>(path), static_cast<uint8_t>(target));
        corvix_.erase(id);
        // The space after the id matters: without it, removing 0:0:1 would also drop 0:0:19 from
        // the list.
        attached_.erase(std::remove_if(attached_.begin(), attached_.end(),
                                       [&](const std::string& a) { return a.rfind(id + " ", 0) == 0; }),
                        attached_.end());
        return true;
    }
    std::string_view vendor = "VEDOVoza";
    // The options are checked before anything is attached, so a wrong one leaves the address as it
    // was.
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i].rfind("vendor=", 0) != 0) {
            error = "scsi: unknown option \"" + std::string(w[i]) + "\"";
            return false;
        }
        vendor = w[i].substr(7);
    }
    targets_.Attach(port, static_cast<uint8_t>(path), static_cast<uint8_t>(target),
                    std::make_shared<ClassicScsiBox>(w[4], vendor));
    attached_.push_back(id + " " + std::string(w[4]));
    return true;
}

std::string ClassicBoxes::Status() const {
    std::string text;
    for (const std::string& a : attached_) text += "; scsi " + a;
    for (const auto& [id, box] : corvix_) text += "; corvix " + id + " " + box->Status();
    return text;
}

void ClassicBoxes::Advance(uint64_t nowUs) {
    for (auto& [id, box] : corvix_) box->Advance(nowUs);
}

}  // namespace devicesim
