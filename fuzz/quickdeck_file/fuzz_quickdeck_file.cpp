// A full-screen data file (".qd") is outside input: arbitrary bytes as a whole file opened as a program
// opens it (its layout walked, its content read whole, then taken in by the measurement session: the sensor
// rebuilt from the file's datasheet or from the staged sheets), and as the session's own Load reads it; then
// every run, series and what the screen reads of the session is walked.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <utility>

#include "base/Registry.h"
#include "base/TaggedFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/store/DataStore.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "quickdeck/QuickdeckFile.h"
#include "quickdeck/QuickdeckSession.h"
#include "testsupport/LanguageModule.h"
#include "testsupport/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// One session for the run: the settings store and a copy of the staged datasheets in the scratch folder
// (a file's datasheet may join that store), the program's English texts.
QuickdeckSession& Session() {
    static QuickdeckSession* session = [] {
        const fs::path scratch = testsupport::FuzzScratchFolder("fuzz-qd");
        fs::create_directories(scratch / "datasheets");
        for (const auto& e : fs::directory_iterator(VX_DATASHEET_DIR))
            if (e.path().extension() == ".sds")
                fs::copy_file(e.path(), scratch / "datasheets" / e.path().filename(),
                              fs::copy_options::overwrite_existing);
        platform::registry::SetStoreFolder(scratch / "store");
        WString store((scratch / "datasheets").u16string().c_str());
        store += u"/";
        RegistryWriteString(kPluginsKey, store.c_str(), u"DatasheetsPath", HKEY_LOCAL_MACHINE);
        static testsupport::TextTable texts;
        testsupport::InstallLanguageModule(texts, u"/nonexistent-vx-resources");
        return new QuickdeckSession(nullptr, -1);
    }();
    return *session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    QuickdeckSession& session = Session();
    static const fs::path file = testsupport::FuzzScratchFolder("fuzz-qd") / "in.qd";
    static const WString path(platform::FromHostPath(file));
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // The first byte picks the sensor filter (none, or one of the staged sensors).
    static constexpr int32_t kFilters[] = {-1, 136, 148, 1130};
    const int32_t filter = size > 0 ? kFilters[data[0] % 4] : -1;
    session.Reset(false);
    session.SetSensorFilter(filter);
    {
        TaggedFile root;
        QuickdeckContent content;
        QuickdeckProblem why;
        if (QuickdeckFile::Open(root, path, 9000001, filter, &content, &why) == QuickdeckFile::kOk) {
            session.Adopt(std::move(content));
            TaggedFile* screen = nullptr;
            if (root.ReadRecord(QuickdeckFile::kScreenSettingsTag, &screen) == 0) delete screen;
        }
    }
    // The second byte picks the session's own reader instead, over what the first took in.
    if (size > 1 && data[1] % 2 == 0) {
        session.Reset(false);
        session.SetSensorFilter(filter);
        TaggedFile root;
        if (root.Open(path, false) != 0) return 0;
        session.Load(root, 9000001);
    }
    double sum = 0;
    for (const auto& record : session.Records())
        for (const auto& m : record->measurements) {
            for (const auto& run : m->runs)
                for (int i = 0; i < run->Count(); ++i) sum += run->TimeAt(i) + run->ValueAt(i);
            for (const auto& series : m->series)
                for (const KeyedPoint& p : series->points) sum += p.value + p.firstKey + p.secondKey;
        }
    sum += session.CurrentMeasurementId() + session.DecimalPlaces() + session.TypicalMaximum();
    sum += session.SensorName().GetLength() + session.MeasurementName().GetLength();
    if (RunSeries* run = session.CurrentRun()) sum += run->Count();
    for (int i = 0; i < 3; ++i) {
        session.NextRun();
        session.NextMeasurement();
        if (RunSeries* run = session.CurrentRun()) sum += run->TimeAt(run->Count() - 1);
    }
    return sum == 0.5 ? 0 : 0;
}
