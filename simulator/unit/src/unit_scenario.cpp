// The unit's scenario lines and the transport to what they plugged into SIE 2.
#include "ostro/unit_scenario.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>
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
        if (w.size() < 3 || (w[1] != "storage" && w[1] != "printer"))
            return fail("usb takes: storage <image> [sector size], or printer <output> [device id]");
        if (model_) return fail("SIE 2 already has a device");
        if (w[1] == "printer") {
            std::filesystem::path output = w[2];
            if (output.is_relative()) output = file.parent_path() / output;
            std::string id = "MFG:Zarvo;MDL:Sim Printer;CMD:PCL;";
            if (const size_t at = line.find(w[2]); w.size() > 3 && at != std::string::npos) {
                id = line.substr(line.find_first_not_of(' ', at + w[2].size()));
            }
            model_ = std::make_unique<UsbPrinterModel>(output, id);
            continue;
        }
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

UsbPrinterModel::UsbPrinterModel(std::filesystem::path output, std::string deviceId)
    : output_(std::move(output)), deviceId_(std::move(deviceId)) {
    device = DeviceDescriptor(0, 0, 0, 0x04B8, 0x0005);
    configuration = Configuration(7, 1, 2, {{0x81, 2, 64}, {0x02, 2, 64}});
    strings = {u"Zarvo", u"Sim Printer"};
}

int UsbPrinterModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    if (in) return endpoint == 0x81 ? kDone : kStalled;  // nothing to say back
    if (endpoint != 0x02) return kStalled;
    platform::File out =
        platform::File::Open(output_, platform::FileAccess::Write, platform::FileDisposition::OpenAlways);
    if (!out.IsOpen() || out.Seek(0, platform::SeekOrigin::End) < 0 || out.Write(data, length) != int64_t(length))
        return kStalled;
    *count = length;
    return kDone;
}

int UsbPrinterModel::ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    std::vector<uint8_t> answer;
    if (setup[0] == 0xA1 && setup[1] == 0) {
        // The device id: its length (two bytes, high first, the length bytes included), then the text.
        const size_t n = deviceId_.size() + 2;
        answer = {uint8_t(n >> 8), uint8_t(n)};
        answer.insert(answer.end(), deviceId_.begin(), deviceId_.end());
    } else if (setup[0] == 0xA1 && setup[1] == 1) {
        answer = {kPortStatus};
    } else {
        return kStalled;
    }
    *count = std::min<uint32_t>(length, uint32_t(answer.size()));
    std::memcpy(data, answer.data(), *count);
    return kDone;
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
