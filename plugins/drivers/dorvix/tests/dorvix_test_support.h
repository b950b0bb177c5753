// What the Dorvix tests share: the language module named after the test program, the settings sandbox,
// host services that answer the update question from a script, and a driver object.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "base/Registry.h"
#include "dorvix/DorvixInterface.h"
#include "drivers/DriverModule.h"
#include "platform/clock.h"
#include "recording_services.h"
#include "testsupport/Sandbox.h"

namespace dorvix_test {

// Answers a question (kind 2) with the next scripted button (1 when the script is empty).
class ScriptedServices : public driver_test::RecordingServices {
public:
    std::deque<int> answers;
    int questions = 0;
    int32_t ShowMessage(const char16_t* text, int32_t kind, MessageOptions* options, const void* help) override {
        RecordingServices::ShowMessage(text, kind, options, help);
        if (kind == 2 && options) {
            ++questions;
            lastQuestionPreset = options->answer;
            lastButton1 = options->button1;
            if (!answers.empty()) {
                options->answer = answers.front();
                answers.pop_front();
            }
        }
        return 0;
    }
    int lastQuestionPreset = 0;
    std::u16string lastButton1;
};

// A manual clock whose waits also let a little real time pass, so that a box that left the bus can
// come back while the driver looks for it pass after pass.
class SteppingClock : public platform::ManualClock {
public:
    SteppingClock() { platform::SetClock(this); }
    ~SteppingClock() override { platform::SetClock(nullptr); }
    void Sleep(uint32_t ms) override {
        Advance(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(ms, 20)));
    }
};

inline constexpr const char16_t* kLanguagesKey = u"Software\\Zarvo Scientific\\Veltrix\\Languages";

class DorvixFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const std::u16string path = std::filesystem::path(VX_DORVIX_TESTLANG).u16string() + u"/";
        RegistryWriteString(kLanguagesKey, path.c_str(), u"Path", HKEY_LOCAL_MACHINE);
        RegistryWriteString(kLanguagesKey, u"enu", u"ProgramLanguageName", HKEY_CURRENT_USER);
        driver_module::FreeLanguage();
        driver_module::SetKeyStateQuery(&KeyHeld);
        held = 0;
        driver = std::make_unique<DorvixInterface>();
        driver->SetDataServices(&services);
    }
    void TearDown() override {
        driver.reset();
        driver_module::SetKeyStateQuery(nullptr);
        driver_module::FreeLanguage();
    }
    std::u16string Text(int32_t (DorvixInterface::*get)(int32_t, char16_t*), int size = 64) {
        char16_t buffer[64] = {};
        (driver.get()->*get)(size, buffer);
        return buffer;
    }
    static bool KeyHeld(int key) { return held == key; }
    static inline int held = 0;  // the one key held down ('A', 'S', 0x10), or 0

    testsupport::SettingsSandbox sandbox;
    ScriptedServices services;
    std::unique_ptr<DorvixInterface> driver;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace dorvix_test
