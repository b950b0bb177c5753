// ClassicBoxSearch: looks for a classic interface box on the USB link and the SCSI bus on a thread of its
// own, about once a second while asked to, so that the window thread never waits on a box that is not
// there. The classic source asks it while its box does not answer and makes one connection attempt
// when a look finds the box again.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sync.h"

class ClassicBoxSearch {
public:
    // Whether the box of a model (1 Dorvix, 2 Corvix, 3 Brovix, 4 Ardix) is on a bus; runs on the search
    // thread. Every wait in it is bounded.
    using Probe = std::function<bool(int model)>;
    static constexpr uint32_t kLookIntervalMs = 1000;

    explicit ClassicBoxSearch(Probe probe = BoxOnBus);
    ~ClassicBoxSearch();
    ClassicBoxSearch(const ClassicBoxSearch&) = delete;
    ClassicBoxSearch& operator=(const ClassicBoxSearch&) = delete;

    // Looks for this model's box from now on; 0 stops looking. A new model starts the count of looks anew.
    void LookFor(int model);
    // The looks completed for the model asked last, and whether the latest found the box.
    uint32_t Looks() const;
    bool LastFound() const;

    // The boxes' own links: the Dorvix on its USB port, behind the USB-serial adapter or on SCSI; the
    // Corvix on SCSI; the Brovix and the Ardix behind the adapter. A box on a COM port is not seen.
    static bool BoxOnBus(int model);

private:
    void Run();

    Probe probe_;
    // The model asked for and what the looks for it found, under the lock.
    mutable std::mutex lock_;
    int model_ = 0;
    uint32_t looks_ = 0;
    bool found_ = false;
    std::atomic<bool> quit_{false};
    platform::Event wake_{false};
    std::unique_ptr<platform::Thread> thread_;
};
