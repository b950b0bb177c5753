// The host's transfers on the device simulator's USB models, in process: a model per SIE, and the
// route's ports (three bits each, lowest first) down through hub models.
#pragma once
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "testsupport/TempFolder.h"

#include "devicesim/usb_device_model.h"
#include "fw/platform/usb_host.h"

namespace fw {

class UsbModelTransport : public UsbTransport {
public:
    std::map<int, devicesim::UsbDeviceModel*> roots;

    devicesim::UsbDeviceModel* Find(int sie, uint32_t route) {
        auto it = roots.find(sie);
        devicesim::UsbDeviceModel* model = it == roots.end() ? nullptr : it->second;
        for (; model && route; route >>= 3) model = model->Downstream(static_cast<int>(route & 7) - 1);
        return model;
    }
    int Transfer(int sie, uint32_t route, uint8_t endpoint, const uint8_t* setup, bool in, uint8_t* data,
                 uint32_t length, uint32_t* count) override {
        *count = 0;
        devicesim::UsbDeviceModel* model = Find(sie, route);
        if (!model) return -1;
        if (!setup) return model->Transfer(endpoint, in, data, length, count);
        uint8_t packet[8];
        std::memcpy(packet, setup, 8);
        return model->Control(packet, data, length, count);
    }
};

// A 8 MB FAT16 disk made by mkfs.fat with this label; empty when the tool failed.
inline std::string FatStickImage(const std::string& label) {
    testsupport::TempFolder dir;
    const auto img = dir.path() / "stick.img";
    if (std::system(("mkfs.fat -C '" + img.string() + "' -S 512 -F 16 -n " + label + " 16384 >/dev/null 2>&1").c_str()))
        return {};
    std::ifstream in(img, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace fw
