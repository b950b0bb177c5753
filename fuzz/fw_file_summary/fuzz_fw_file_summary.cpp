// Any bytes as an experiment file on the RAM disk: the Data Files summary of the file collects what it can
// and ends, and the check that a file copied in from the computer goes through ends with one of its answers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fw/apps/data_files.h"
#include "fw/platform/disks.h"
#include "fw/platform/flash_driver.h"
#include "fw/platform/ram_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool mounted = [] {
        fw::InitFlashDriver();
        return fw::CreateRamDisk();
    }();
    if (!mounted) std::abort();
    fw::RamDisk()->Format();
    {
        fw::FileStream file;
        if (!file.Create(u"\\\\__ram\\experiments\\Fuzz", fw::kExperimentEntryType, 0, true)) std::abort();
        for (size_t done = 0; done < size; done += 1024)
            if (!file.Write(data + done, uint16_t(size - done < 1024 ? size - done : 1024))) std::abort();
    }
    fw::FileBrowser entry(false, nullptr);
    if (!entry.Open(fw::RamDisk(), u"\\experiments\\Fuzz")) std::abort();
    entry.SetExpanded(true);
    for (int i = 0; i < entry.GetItemCount(); ++i) {
        fw::ObjectHeader item;
        if (!entry.GetItem(i, item)) std::abort();
    }
    const fw::ExperimentCheck check = fw::CheckExperimentFile(entry.Stream());
    if (check != fw::ExperimentCheck::Valid && check != fw::ExperimentCheck::TooShort &&
        check != fw::ExperimentCheck::NotExperiment)
        std::abort();
    if (size < 5 && check != fw::ExperimentCheck::TooShort) std::abort();
    return 0;
}
