// The unit's scenario lines and the transport to what they plugged into SIE 2.
#include "ostro/unit_scenario.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/file.h"

namespace ostro {

namespace {
// Limits the scenario file and a gps line's NMEA file alike, to 1 MiB each.
constexpr uint64_t kMaxScenarioBytes = 1 << 20;
}  // namespace

// Reads the file line by line, builds one device model a line and stores it either as the device
// on SIE 2 or as one behind the hub. The first bad line ends it with an error of the form
// "file:line: reason"; devices made from earlier lines stay in the object. Nothing is attached to
// the firmware here.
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
        // The words vector has no empty entries at this point, so w[0][0] exists once the line is
        // known not to be blank.
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] != "usb") return fail("unknown command " + w[0]);
        // A device on a port of the hub plugged before: "port=<n>" (1-based) at the end of its line.
        int port = 0;
        // The port word is taken off before the device's own words are checked, so the tests on
        // their count below need not allow for it.
        if (w.size() > 1 && w.back().rfind("port=", 0) == 0) {
            const std::string number = w.back().substr(5);
            if (number.size() != 1 || number[0] < '1' || number[0] > '7') return fail("port takes 1..7");
            port = number[0] - '0';
            // A hub line must come before the lines of the devices on its ports, as hub_ is set
            // only when that line is read.
            if (!hub_ || port > int(hub_->ports.size())) return fail("no hub with a port " + number);
            // behindHub_ holds ports counted from 0, the line counts from 1: "port=3" is compared
            // and stored as 2.
            for (const auto& [taken, device] : behindHub_)
                if (taken == port - 1) return fail("hub port " + number + " already has a device");
            // The raw line loses the word too, since a printer's device id is cut from the line
            // and not from the words.
            line.erase(line.rfind(w.back()));
            w.pop_back();
        }
        // The empty word lets "usb unit" pass the check for at least three words; the unit branch
        // then accepts only that empty word.
        if (w.size() == 2 && w[1] == "unit") w.push_back("");  // takes no argument
        if (w.size() < 3 || (w[1] != "storage" && w[1] != "printer" && w[1] != "gps" && w[1] != "spectrometer" &&
                             w[1] != "hub" && w[1] != "keyboard" && w[1] != "mouse" && w[1] != "unit"))
            return fail(
                "usb takes: storage <image> [sector size], printer <output> [device id], gps <nmea file>, "
                "spectrometer <product> [c0 c1 c2 c3], hub <ports>, keyboard <report>..., mouse <report>... or unit");
        // SIE 2 holds one device. This also means that there is at most one hub, as a hub cannot
        // take a port.
        if (model_ && !port) return fail("SIE 2 already has a device");
        std::unique_ptr<devicesim::UsbDeviceModel> made;
        if (w[1] == "unit") {
            if (w.size() != 3 || !w[2].empty()) return fail("unit takes nothing more");
            made = std::make_unique<UsbUnitModel>();
        } else if (w[1] == "hub") {
            if (port) return fail("a hub goes on SIE 2");
            if (w.size() != 3 || w[2].size() != 1 || w[2][0] < '1' || w[2][0] > '7')
                return fail("hub takes its number of ports, 1..7");
            auto hub = std::make_unique<devicesim::UsbHubModel>(w[2][0] - '0');
            // hub_ only points at the hub; made, and then model_, owns it. The pointer stays good
            // because moving a unique_ptr does not move the object.
            hub_ = hub.get();
            made = std::move(hub);
        } else if (w[1] == "keyboard" || w[1] == "mouse") {
            // Each report in hex, given in order, one a read: a keyboard's 8 bytes, a mouse's 3 (buttons,
            // x and y moves, signed).
            const bool keyboard = w[1] == "keyboard";
            const size_t digits = keyboard ? 16 : 6;
            auto hid = std::make_unique<devicesim::UsbHidModel>(keyboard ? devicesim::UsbHidModel::kKeyboard
                                                                         : devicesim::UsbHidModel::kMouse);
            for (size_t i = 2; i < w.size(); ++i) {
                std::vector<uint8_t> report;
                // Length and digits are checked first, so std::stoul below gets two hex digits
                // each time and cannot throw. A mouse report "01ff00" becomes the bytes 0x01,
                // 0xFF, 0x00.
                if (w[i].size() != digits || w[i].find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                    return fail("report " + w[i] + " is not " + std::to_string(digits / 2) + " bytes in hex");
                for (size_t k = 0; k < digits; k += 2)
                    report.push_back(uint8_t(std::stoul(w[i].substr(k, 2), nullptr, 16)));
                hid->reports.push_back(report);
            }
            made = std::move(hid);
        } else if (w[1] == "printer") {
            std::filesystem::path output = w[2];
            // A relative path is taken from the scenario file's folder and not from the working
            // folder, here and for gps files and disk images.
            if (output.is_relative()) output = file.parent_path() / output;
            std::string id = "MFG:Zarvo;MDL:Sim Printer;CMD:PCL;";
            // The id is the rest of the raw line after the output's name, so runs of spaces inside
            // it survive, which joining the words would lose. Spaces at its end, such as those
            // left in front of a removed port word, are trimmed.
            if (const size_t at = line.find(w[2]); w.size() > 3 && at != std::string::npos) {
                id = line.substr(line.find_first_not_of(' ', at + w[2].size()));
                id.erase(id.find_last_not_of(' ') + 1);
            }
            made = std::make_unique<UsbPrinterModel>(output, id);
        } else if (w[1] == "gps") {
            std::filesystem::path script = w[2];
            if (script.is_relative()) script = file.parent_path() / script;
            std::string bytes;
            if (const platform::Result read = platform::ReadWholeFile(script, kMaxScenarioBytes, &bytes); !read)
                return fail(read.message());
            made = std::make_unique<UsbSerialBridgeModel>(bytes);
        } else if (w[1] == "spectrometer") {
            const std::string& product = w[2];
            if (product != "0x1002" && product != "0x1012" && product != "0x1022")
                return fail("spectrometer product " + product + " is not 0x1002, 0x1012 or 0x1022");
            // Either the product alone or the product with all four coefficients: 3 words or 7.
            if (w.size() != 3 && w.size() != 7) return fail("spectrometer takes a product and four coefficients");
            std::vector<std::string> coefficients(w.begin() + 3, w.end());
            // Stands for coefficients left out: 0, 1, 0, 0.
            if (coefficients.empty()) coefficients = {"0", "1", "0", "0"};
            for (const std::string& c : coefficients)
                if (c.size() > 15) return fail("coefficient " + c + " is longer than 15 characters");
            made = std::make_unique<UsbSpectrometerModel>(uint16_t(std::stoul(product, nullptr, 16)), coefficients);
        } else {
            uint32_t sectorSize = 512;
            if (w.size() > 3) {
                // Compared as text, so the conversion below sees only one of these four numbers.
                if (w[3] != "512" && w[3] != "1024" && w[3] != "2048" && w[3] != "4096")
                    return fail("sector size " + w[3] + " is not 512, 1024, 2048 or 4096");
                sectorSize = uint32_t(std::stoul(w[3]));
            }
            if (w.size() > 4) return fail("too many words");
            std::filesystem::path image = w[2];
            if (image.is_relative()) image = file.parent_path() / image;
            auto disk = std::make_unique<devicesim::UsbStorageDisk>(std::string(), sectorSize);
            std::string why;
            // Written through, as a stick's medium: what the host wrote is in the image when the stick is
            // unplugged or the unit ends, for another program to read.
            if (!devicesim::UsbStorageDisk::Load(image, sectorSize, disk.get(), &why, true)) return fail(why);
            // The model is built on the disk object itself; moving its unique_ptr into disks_
            // leaves that object at the same address and keeps it for as long as the scenario.
            made = std::make_unique<devicesim::UsbStickModel>(*disk);
            disks_.push_back(std::move(disk));
        }
        // The raw pointer is noted before made is moved: downstream_ owns the device, behindHub_
        // remembers where PlugBehindHub is to plug it.
        if (port) {
            behindHub_.emplace_back(port - 1, made.get());
            downstream_.push_back(std::move(made));
        } else {
            model_ = std::move(made);
        }
    }
    return true;
}

// Shows descriptors with an empty endpoint list, so the device can be enumerated but has no pipes;
// Transfer stalls whatever is asked.
UsbUnitModel::UsbUnitModel() {
    device = DeviceDescriptor(0, 0, 0, 0x0945, 0x0006);
    configuration = Configuration(0xFF, 0, 0, {});
    strings = {u"Zarvo", u"Wayvin Ostro"};
}

int UsbUnitModel::Transfer(uint8_t, bool, uint8_t*, uint32_t, uint32_t* count) {
    *count = 0;
    return kStalled;
}

UsbPrinterModel::UsbPrinterModel(std::filesystem::path output, std::string deviceId)
    : output_(std::move(output)), deviceId_(std::move(deviceId)) {
    device = DeviceDescriptor(0, 0, 0, 0x04B8, 0x0005);
    configuration = Configuration(7, 1, 2, {{0x81, 2, 64}, {0x02, 2, 64}});
    strings = {u"Zarvo", u"Sim Printer"};
}

// Print data goes to the end of the output file, which is opened anew for each transfer and
// created if it does not exist. Text from earlier runs therefore stays in front of the new text.
int UsbPrinterModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    if (in) return endpoint == 0x81 ? kDone : kStalled;  // nothing to say back
    if (endpoint != 0x02) return kStalled;
    // The output may lie in a folder others can write: a link planted there is not printed through.
    platform::Result opened;
    platform::File out = platform::OpenRefusingPlantedLink(output_, 0, &opened, platform::FileAccess::Write,
                                                           platform::FileDisposition::OpenAlways);
    // A short write counts as a failure as well: the transfer stalls with a count of 0, although
    // part of the data may already be in the file.
    if (!out.IsOpen() || out.Seek(0, platform::SeekOrigin::End) < 0 || out.Write(data, length) != int64_t(length))
        return kStalled;
    *count = length;
    return kDone;
}

// Answers two class reads, the device id and the port status, and stalls any other request. An
// answer longer than the host asked for is cut to that length.
int UsbPrinterModel::ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    std::vector<uint8_t> answer;
    if (setup[0] == 0xA1 && setup[1] == 0) {
        // The device id: its length (two bytes, high first, the length bytes included), then the text.
        const size_t n = deviceId_.size() + 2;
        // The default id has 34 characters, so its length bytes are 0 and 36. They keep the full
        // length even when the answer is cut, so a host that reads only the first two bytes learns
        // how much to ask for.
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

UsbSerialBridgeModel::UsbSerialBridgeModel(std::string script) : script_(std::move(script)) {
    device = DeviceDescriptor(0, 0, 0, 0x067B, 0x2303);
    configuration = Configuration(0xFF, 0, 0, {{0x81, 3, 10, 1}, {0x02, 2, 64}, {0x83, 2, 64}});
    strings = {u"Prolific", u"USB-Serial Controller"};
}

// Accepts the set-up requests without acting on them; only the line coding is kept, byte for byte
// as it was sent. The bytes of the script come at the same pace whatever coding was set.
int UsbSerialBridgeModel::ClassRequest(const uint8_t (&setup)[8], uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    if (setup[0] == 0xC0 && setup[1] == 1) {  // vendor read: one byte
        if (length) data[0] = 0;
        *count = std::min<uint32_t>(length, 1);
        return kDone;
    }
    if (setup[0] == 0x40 && setup[1] == 1) return kDone;
    if (setup[0] == 0x21 && setup[1] == 0x20) {
        lineCoding.assign(data, data + length);
        *count = length;
        return kDone;
    }
    if (setup[0] == 0x21 && setup[1] == 0x22) return kDone;
    return kStalled;
}

// Sends the script's bytes once, from start to end, as the host reads them. Data the host writes
// to 0x02 is accepted and dropped.
int UsbSerialBridgeModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    if (!in) {
        if (endpoint != 0x02) return kStalled;
        *count = length;
        return kDone;
    }
    if (endpoint == 0x81) return kDone;  // no change of the serial state
    if (endpoint != 0x83) return kStalled;
    // At the script's end n is 0 and the read still succeeds, with no bytes: the line falls silent
    // rather than stalling.
    const size_t n = std::min<size_t>(length, script_.size() - at_);
    std::memcpy(data, script_.data() + at_, n);
    at_ += n;
    *count = static_cast<uint32_t>(n);
    return kDone;
}

// Product 0x1002 takes its commands on 0x02 and replies on 0x87, the other products on 0x01 and
// 0x81; the spectrum is read from 0x82 for each of them. Transfer relies on the pipes chosen here.
UsbSpectrometerModel::UsbSpectrometerModel(uint16_t product, const std::vector<std::string>& coefficients)
    : product_(product), slots_(coefficients) {
    const bool split = product == 0x1002;
    commandPipe_ = split ? 0x02 : 0x01;
    replyPipe_ = split ? 0x87 : 0x81;
    device = DeviceDescriptor(0, 0, 0, 0x2457, product);
    configuration = Configuration(0xFF, 0, 0, {{commandPipe_, 2, 64}, {replyPipe_, 2, 64}, {0x82, 2, 64}});
    strings = {u"Ocean Optics", u"Spectrometer"};
}

// A command only prepares data: 0x05 queues a reply for the reply pipe, 0x09 fills the spectrum
// that 0x82 then hands out in pieces. Other commands are accepted without effect. Reading a pipe
// for which nothing is prepared stalls.
int UsbSpectrometerModel::Transfer(uint8_t endpoint, bool in, uint8_t* data, uint32_t length, uint32_t* count) {
    *count = 0;
    if (!in) {
        if (endpoint != commandPipe_ || length == 0) return kStalled;
        if (data[0] == 0x05 && length >= 2) {
            std::vector<uint8_t> reply(20, 0);
            reply[0] = 0x05;
            reply[1] = data[1];
            // Slots are counted from 1 in the command and from 0 in slots_. A number outside them
            // still gets a reply, with zeros where the text would be.
            if (data[1] >= 1 && data[1] <= slots_.size()) {
                const std::string& text = slots_[data[1] - 1];
                std::copy(text.begin(), text.end(), reply.begin() + 2);
            }
            replies_.push_back(reply);
        } else if (data[0] == 0x09) {
            const bool split = product_ == 0x1002;
            const int pixels = split ? 2048 : 3840;
            // Assigning replaces the old spectrum, so a new command drops whatever was not yet
            // read.
            spectrum_.assign(size_t(pixels) * 2, 0);
            for (int i = 0; i < pixels; ++i) {
                uint16_t raw = RampValue(i);
                // This product's values are shifted by 0x2000 and wrap at 16 bits: 0xF000 becomes
                // 0x1000.
                if (product_ == 0x1012) raw = static_cast<uint16_t>((raw + 0x2000) & 0xFFFF);
                if (split) {
                    // Pixels go in groups of 64, each taking 128 bytes: first the 64 low bytes,
                    // then the 64 high bytes. Pixel 65 is in the second group (packet 128, at 1),
                    // so its low byte is at 129 and its high byte at 193.
                    const size_t packet = size_t(i / 64) * 128, at = size_t(i % 64);
                    spectrum_[packet + at] = uint8_t(raw);
                    spectrum_[packet + 64 + at] = uint8_t(raw >> 8);
                } else {
                    platform::StoreLe16(spectrum_.data() + 2 * i, raw);
                }
            }
            // Makes the whole 4097 bytes for 2048 pixels and 7681 for 3840; a reader has to take
            // this byte as well to empty the pipe.
            spectrum_.push_back(0x69);  // the end byte
            spectrumAt_ = 0;
        }
        *count = length;
        return kDone;
    }
    if (endpoint == replyPipe_) {
        if (replies_.empty()) return kStalled;
        const std::vector<uint8_t> reply = replies_.front();
        // The reply is gone after one read, even if the host asked for fewer than its 20 bytes.
        replies_.pop_front();
        *count = std::min<uint32_t>(length, uint32_t(reply.size()));
        std::memcpy(data, reply.data(), *count);
        return kDone;
    }
    // Once the last byte has been read the pipe stalls until the next 0x09 command.
    if (endpoint != 0x82 || spectrumAt_ >= spectrum_.size()) return kStalled;
    const size_t n = std::min<size_t>(length, spectrum_.size() - spectrumAt_);
    std::memcpy(data, spectrum_.data() + spectrumAt_, n);
    spectrumAt_ += n;
    *count = static_cast<uint32_t>(n);
    return kDone;
}

// Called after the device on SIE 2 has been attached. Run puts entries in behindHub_ only when
// there is a hub, so hub_ is not null inside the loop.
void UnitScenario::PlugBehindHub() {
    for (const auto& [port, device] : behindHub_) hub_->Plug(port, device);
}

// The firmware's way to the models: finds the device by SIE and route, then passes a control
// request on if there is a setup packet, and a pipe transfer if not. A result of -1 means that no
// device is there, as opposed to a device that stalls.
int UnitScenario::Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                           uint32_t length, uint32_t* count) {
    *count = 0;
    // SIEs count from 0 here, so 1 is SIE 2, the only one the scenario plugs devices into.
    if (sie != 1) return -1;
    // Down the route's ports (three bits each, the first lowest) through the hub.
    devicesim::UsbDeviceModel* model = model_.get();
    // Route 0 is the device on SIE 2 itself. Route 0x1A (binary 011 010) goes to port 2 first, as
    // Downstream(1), and then to port 3 of what is there, as Downstream(2). An empty port ends the
    // walk with a null model.
    for (; model && route; route >>= 3) model = model->Downstream(int(route & 7) - 1);
    if (!model) return -1;
    if (!setup) return model->Transfer(endpoint, in, data, length, count);
    uint8_t packet[8];
    std::memcpy(packet, setup, sizeof packet);
    return model->Control(packet, data, length, count);
}

}  // namespace ostro
