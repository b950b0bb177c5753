// Any bytes as the state record of a readout app, read as the byte in front says: 0 Digits, 1 Meter,
// 2 Notes. The reads end and leave the apps in a state they can draw: an even box count of 2 to 8, a
// scale with a positive finite span and a bounded tick count, at least one page.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "../FwRecordFuzz.h"
#include "fw/apps/digits_app.h"
#include "fw/apps/meter_app.h"
#include "fw/apps/notes_app.h"
#include "fw/platform/tagged_record.h"
#include "fw/ui/app_factory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fw::FileStream stream;
    fuzzsupport::RecordFile(stream, data + 1, size - 1);
    fw::FirmwareTaggedFile record;
    if (record.Attach(&stream, fw::FirmwareTaggedFile::kModeRead, 0) != 0) return 0;
    fw::RecordSink sink(&record);
    sink.SetOwner(false);
    switch (data[0] % 3) {
        case 0: {
            fw::DigitsApp digits;
            if (!digits.Create(fw::AppClientRect(), false)) std::abort();
            digits.LoadState(sink);
            if (digits.boxCount < 2 || digits.boxCount > 8 || (digits.boxCount & 1)) std::abort();
            digits.Draw();
            break;
        }
        case 1: {
            fw::MeterApp meter;
            if (!meter.Create(fw::AppClientRect(), false)) std::abort();
            meter.LoadState(sink);
            if (meter.divisions < 1 || meter.divisions > 51 || meter.minorDivisions < 1 || !std::isfinite(meter.span) ||
                meter.span <= 0)
                std::abort();
            meter.printing = 1;
            meter.Draw();
            break;
        }
        default: {
            fw::NotePages().clear();
            fw::NotesApp notes;
            notes.LoadState(sink);
            if (fw::NotePages().empty()) std::abort();
            notes.BuildPageMenu();
            break;
        }
    }
    return 0;
}
