// What the Sensors, Timing and dialog tests share: the application core with the real Sensors and Timing
// screens registered, the sensor manager started on a store filled from the staged installation, and a
// simulated four-port interface (the device simulator's model, in-process on the USB link) whose ports
// carry staged datasheets as sensor memory images.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "acquisition/link/ZarvoUSBDriver.h"
#include "devicesim/plindo_device.h"
#include "devicesim/sensor.h"
#include "fw/apps/sensors.h"
#include "fw/measurement/datasheet_store.h"
#include "fw/measurement/group.h"
#include "fw/measurement/hooks.h"
#include "fw/measurement/sensor.h"
#include "fw/measurement/sensor_manager.h"
#include "fw/measurement/sensor_port.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/port_links.h"
#include "fw/platform/ram_volume.h"
#include "home_fixture.h"
#include "ostro/sensor_links.h"
#include "platform/devices/usb_link.h"
#include "platform/file.h"

namespace fwtest {

class SensorsTest : public AppsTest {
protected:
    void SetUp() override {
        AppsTest::SetUp();
        fw::RegisterSensorsApps();
        fw::InitFlashDriver();
        ASSERT_TRUE(fw::CreateRamDisk());
        fw::RamDisk()->Format();
        ASSERT_TRUE(fw::CreateFlashDisk());
        host.SetInstallationFolder(VX_STAGE_DIR);

        ResetLinkStateForTests();
        platform::devices::SetUsbLinkBackend(&usb_);
        devicesim::DeviceConfig config = devicesim::DeviceConfig::ForProduct(3);
        config.sensorPresent.assign(config.ports.size(), false);
        device_ = std::make_shared<devicesim::PlindoDevice>(config);
        usb_.Plug(0, device_);
        host.SetSensorLinks(&links_);
        ASSERT_EQ(links_.Attach(0), 4);

        fw::MeasurementHooks& m = fw::Hooks();
        m.app.sensorAttached = [](int display) { fw::App().OnSensorAttached(display); };
        m.app.sensorDetached = [](int arg) { fw::App().OnSensorDetached(arg); };
        m.isUntitled = [] { return fw::App().experimentUntitled; };
        m.isSampling = [] { return fw::App().IsSampling(); };
        manager = fw::StartSensorManager(nullptr);
        ASSERT_NE(manager, nullptr);
    }
    void TearDown() override {
        fw::Hooks() = fw::MeasurementHooks{};
        AppsTest::TearDown();
        fw::EndSensorManager();
        // Columns the test made (the "Keyboard Data" column of manual sampling) belong to the experiment.
        delete fw::App().keyboardSource;
        fw::App().keyboardSource = nullptr;
        for (int p = 0; p < fw::kSensorPortCount; ++p) fw::GetSensorPort(p)->Close();
        links_.Detach(0);
        host.SetSensorLinks(nullptr);
        platform::devices::SetUsbLinkBackend(nullptr);
        ResetLinkStateForTests();
        fw::ClearDataSheetIndex();
        fw::FreeDisks();
    }

    // The staged sheet of that name ("Temperature") as the memory image of a sensor on `port`, which the
    // manager then finds; stepMs (when not 0): the sensor's own period, the step of its values.
    fw::Sensor* Plug(int port, const std::string& sheet, const std::string& values = "const:20000",
                     uint32_t stepMs = 0) {
        devicesim::SensorModel model;
        if (stepMs) model.periodMs = stepMs;
        std::string bytes;
        EXPECT_TRUE(
            platform::ReadWholeFile(std::string(VX_STAGE_DIR) + "/datasheets/" + sheet + ".sds", 8192, &bytes).ok())
            << sheet;
        model.memory.assign(bytes.begin(), bytes.end());
        EXPECT_TRUE(devicesim::ValueGenerator::Parse(values, &model.generator));
        EXPECT_TRUE(device_->SetSensor(size_t(port), model, true));
        manager->Poll();
        fw::App().PumpEvents();
        return manager->FindSensorByPort(port);
    }
    void Unplug(int port) {
        device_->SetSensor(size_t(port), devicesim::SensorModel{}, false);
        manager->Poll();
        fw::App().PumpEvents();
    }
    fw::SensorsApp* OpenSensors() {
        Open(fw::kAppSensors);
        return dynamic_cast<fw::SensorsApp*>(fw::CurrentWindow());
    }
    fw::TimingApp* OpenTiming() {
        Open(fw::kAppTiming);
        return dynamic_cast<fw::TimingApp*>(fw::CurrentWindow());
    }

    platform::devices::UsbLinkModelBackend usb_;
    std::shared_ptr<devicesim::PlindoDevice> device_;
    ostro::SensorLinks links_;
    fw::SensorManager* manager = nullptr;
};

}  // namespace fwtest
