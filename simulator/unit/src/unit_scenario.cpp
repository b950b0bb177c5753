// The unit's scenario lines and the transport to what they plugged into SIE 2.
#include "ostro/unit_scenario.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/file.h"

namespace ostro {

namespace {
constexpr uint64_t kMaxScenarioBytes = 1 << 20;
}  // namespace

bool UnitScenario::Run(const std::filesystem::path& file, std::string* error) {
    std::string text;
    if (const platform::Result read = platform::ReadWholeFile(file, kMaxScenarioBytes, &text); !read) {
        *error = read.message();
        return false;
    }
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto fail = [&](const std::string& reason) {
            *error = file.string() + ":" + std::to_string(number) + ": " + reason;
            return false;
        };
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] != "usb") return fail("unknown command " + w[0]);
        if (w.size() < 3 || w[1] != "storage") return fail("usb takes: storage <image> [sector size]");
        if (model_) return fail("SIE 2 already has a device");
        uint32_t sectorSize = 512;
        if (w.size() > 3) {
            if (w[3] != "512" && w[3] != "1024" && w[3] != "2048" && w[3] != "4096")
                return fail("sector size " + w[3] + " is not 512, 1024, 2048 or 4096");
            sectorSize = uint32_t(std::stoul(w[3]));
        }
        if (w.size() > 4) return fail("too many words");
        std::filesystem::path image = w[2];
        if (image.is_relative()) image = file.parent_path() / image;
        auto disk = std::make_unique<devicesim::UsbStorageDisk>(std::string(), sectorSize);
        std::string why;
        if (!devicesim::UsbStorageDisk::Load(image, sectorSize, disk.get(), &why)) return fail(why);
        disk_ = std::move(disk);
        model_ = std::make_unique<devicesim::UsbStickModel>(*disk_);
    }
    return true;
}

int UnitScenario::Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                           uint32_t length, uint32_t* count) {
    *count = 0;
    if (sie != 1 || route != 0 || !model_) return -1;
    if (!setup) return model_->Transfer(endpoint, in, data, length, count);
    uint8_t packet[8];
    std::memcpy(packet, setup, sizeof packet);
    return model_->Control(packet, data, length, count);
}

}  // namespace ostro
