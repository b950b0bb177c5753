// Shared pieces of the acquisition dialogs' tests: scripted answers for message boxes and the common
// dialogs (recording what was asked), and a datalogger on the in-process link that records its file
// requests and can fail the n-th file read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicesim/plindo_device.h"
#include "platform/devices/usb_link.h"
#include "platform/gui/commondlg.h"
#include "platform/gui/dialog.h"

namespace acqdialogs_test {

namespace gui = platform::gui;

class ScriptedDialogs : public gui::CommonDialogProvider {
public:
    std::deque<int> boxAnswers;  // empty: IDOK
    std::vector<gui::MessageBoxRequest> boxes;
    std::deque<std::vector<std::u16string>> files;  // empty: cancelled
    std::vector<gui::FileDialogRequest> fileRequests;
    std::deque<std::u16string> folders;
    std::vector<gui::FolderDialogRequest> folderRequests;

    ScriptedDialogs() { gui::SetCommonDialogProvider(this); }
    ~ScriptedDialogs() override { gui::SetCommonDialogProvider(nullptr); }

    int MessageBox(const gui::MessageBoxRequest& r) override {
        boxes.push_back(r);
        if (boxAnswers.empty()) return gui::IDOK;
        const int a = boxAnswers.front();
        boxAnswers.pop_front();
        return a;
    }
    bool FileDialog(const gui::FileDialogRequest& r, gui::FileDialogResult* out) override {
        fileRequests.push_back(r);
        if (files.empty()) return false;
        out->paths = files.front();
        files.pop_front();
        return true;
    }
    bool BrowseForFolder(const gui::FolderDialogRequest& r, std::u16string* f) override {
        folderRequests.push_back(r);
        if (folders.empty()) return false;
        *f = folders.front();
        folders.pop_front();
        return true;
    }
    bool ChooseColor(const gui::ColorDialogRequest&, gui::COLORREF*) override { return false; }
    bool PrintDialog(const gui::PrintDialogRequest&, gui::PrintSetup*) override { return false; }

    std::vector<std::u16string> Texts() const {
        std::vector<std::u16string> out;
        for (const auto& b : boxes) out.push_back(b.text);
        return out;
    }
};

// A devicesim datalogger in process that logs the sub-codes of its file requests (request 144) and
// fails the n-th file read from the moment it is armed.
class LoggingDatalogger : public platform::devices::UsbDeviceModel {
public:
    explicit LoggingDatalogger(uint16_t product = 6)
        : device(std::make_shared<devicesim::PlindoDevice>(devicesim::DeviceConfig::ForProduct(product))) {}
    uint32_t Control(uint32_t code, const std::vector<uint8_t>& in, std::vector<uint8_t>& out,
                     uint32_t* returned) override {
        if (code == platform::devices::kIoctlVendorRequest && in.size() >= 10 && in[4] == 144) {
            const uint16_t sub = uint16_t(in[6] | in[7] << 8);
            fileRequests.push_back(sub);
            if (sub == 4 && failReadAfter >= 0 && failReadAfter-- == 0) {
                *returned = 0;
                return platform::devices::kUsbErrorGenFailure;
            }
        }
        const uint32_t result = device->Control(code, in, out, returned);
        if (result == 0 && code == platform::devices::kIoctlVendorRequest && in.size() >= 10 && in[4] == 144 &&
            uint16_t(in[6] | in[7] << 8) == 9 && out.size() >= 540)
            Rename(out);
        return result;
    }
    // Entry records report these names in place of the stored ones (a corrupt or hostile device).
    std::map<std::u16string, std::u16string> reportedNames;
    devicesim::DataloggerFiles& Files() { return device->Files(); }

    void Rename(std::vector<uint8_t>& record) const {
        std::u16string name;
        for (size_t i = 28; i + 1 < 540 && (record[i] | record[i + 1]); i += 2)
            name.push_back(char16_t(record[i] | record[i + 1] << 8));
        auto it = reportedNames.find(name);
        if (it == reportedNames.end()) return;
        std::fill(record.begin() + 28, record.begin() + 540, uint8_t(0));
        for (size_t i = 0; i < it->second.size() && i < 255; ++i) {
            record[28 + 2 * i] = uint8_t(it->second[i]);
            record[29 + 2 * i] = uint8_t(it->second[i] >> 8);
        }
    }

    std::shared_ptr<devicesim::PlindoDevice> device;
    std::vector<uint16_t> fileRequests;
    int failReadAfter = -1;  // reads that still succeed before one fails; -1 never
};

}  // namespace acqdialogs_test
