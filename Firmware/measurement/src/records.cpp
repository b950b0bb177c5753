// The records of data sources, runs and notes, user columns and formulas in the experiment file.
#include <algorithm>
#include <bit>
#include <memory>

#include "fw/measurement/calculation.h"
#include "fw/measurement/group.h"
#include "fw/measurement/sensor_data_source.h"
#include "fw/platform/file_stream.h"
#include "fw/platform/run_file.h"
#include "fw/platform/tagged_record.h"
#include "fw/platform/volume.h"
#include "measurement_state.h"

namespace fw {

namespace {

using Store = FirmwareTaggedFile;
// Writes data sources, runs, notes, user columns and formulas as tagged records and reads them
// back. Records nest: a column holds its base record, the base holds number formats and runs, and
// a run holds its notes, so the Save and Load methods call one another down that path with a
// RecordSink per level. A headers-only save keeps the nesting but leaves out the plain fields.
// Optional fields may be absent, and the not-found state they leave is cleared so that a caller
// does not take it for a failure. Tag numbers are shared by both directions and have to change
// together.
constexpr uint16_t kSoundChunk = 65535;

// True when a save writes full contents. The Save methods ask it before they write plain fields;
// object headers and nested records go out either way.
bool Simple() { return !HeadersOnlySave(); }

// Optional fields and the end of an occurrence walk leave "not found" behind; it is no error.
void ClearNotFound(Store* store) { store->ClearNotFound(); }

// A number format as the fields of its own nested record.
enum : int16_t {
    kFormatNotation = 3,
    kFormatSignificant = 4,
    kFormatFixed = 5,
    kFormatScientific = 6,
    kFormatEngineering = 7,
    kFormatAutoScientific = 8,
    kFormatZeroSnap = 13,
    kFormatZeroLow = 14,
    kFormatZeroHigh = 15,
};

void WriteFormat(Store* s, const ::NumberFormat& f) {
    double low, high;
    f.GetZeroBand(low, high);
    s->WriteInt(kFormatNotation, f.GetNotation());
    s->WriteInt(kFormatSignificant, f.GetSignificantDigits());
    s->WriteInt(kFormatFixed, f.GetDecimalPlaces());
    s->WriteInt(kFormatScientific, f.GetScientificDigits());
    s->WriteInt(kFormatEngineering, f.GetEngineeringDigits());
    s->WriteBool(kFormatAutoScientific, f.GetAutoScientific());
    s->WriteBool(kFormatZeroSnap, f.GetZeroSnap());
    s->WriteDouble(kFormatZeroLow, low);
    s->WriteDouble(kFormatZeroHigh, high);
}

void ReadFormat(Store* s, ::NumberFormat& f) {
    int32_t v = 0;
    bool b = false;
    double low = 0, high = 0;
    // An absent field leaves the setting alone, so the format passed in supplies the defaults.
    if (s->ReadInt(kFormatNotation, &v) == 0) f.SetNotation(v);
    if (s->ReadInt(kFormatSignificant, &v) == 0) f.SetSignificantDigits(v);
    if (s->ReadInt(kFormatFixed, &v) == 0) f.SetDecimalPlaces(v);
    if (s->ReadInt(kFormatScientific, &v) == 0) f.SetScientificDigits(v);
    if (s->ReadInt(kFormatEngineering, &v) == 0) f.SetEngineeringDigits(v);
    if (s->ReadBool(kFormatAutoScientific, &b) == 0) f.SetAutoScientific(b);
    if (s->ReadBool(kFormatZeroSnap, &b) == 0) f.SetZeroSnap(b);
    // The band changes only when both ends could be read; with one end missing the format keeps
    // its present band.
    if (s->ReadDouble(kFormatZeroLow, &low) == 0 && s->ReadDouble(kFormatZeroHigh, &high) == 0) {
        f.SetZeroBandLow(low);
        f.SetZeroBandHigh(high);
    }
    ClearNotFound(s);
}

// The nested record of a tag's occurrence as a sink of its own; null when there is none.
std::unique_ptr<RecordSink> ReadNested(Store* s, int16_t tag, uint32_t occurrence) {
    FirmwareTaggedFile* raw = nullptr;
    if (s->ReadRecord(tag, &raw, occurrence) != 0 || !raw) {
        // A failed read may still have handed out a record object, so the pointer is deleted on
        // this path; on success it passes to the RecordSink.
        delete raw;
        return nullptr;
    }
    return std::make_unique<RecordSink>(raw);
}

// A kind's record: its object header, then the base record nested as tag 0.
int SaveHeaderAndBase(RecordSink& sink, LoggerDataSource& source, const ObjectHeader& header) {
    sink.WriteObjectHeader(header);
    RecordSink base;
    if (!base.GetStore()) return -1;
    // Naming the class bypasses virtual dispatch. A dispatched call would land in the kind's own
    // Save, which calls this function again without end.
    source.LoggerDataSource::Save(base);
    return sink.WriteNested(0, base);
}

// The base record of tag 0; a missing one is no error.
void LoadBase(Store* s, LoggerDataSource& source) {
    // Occurrences count from 1. The class is named here for the same reason as in
    // SaveHeaderAndBase: the kinds' own Load methods call this function.
    if (auto base = ReadNested(s, 0, 1)) source.LoggerDataSource::Load(*base);
    ClearNotFound(s);
}

WString RamPath(const WString& name) {
    WString path(u"\\\\__ram\\");
    path += name;
    return path;
}

bool KeepContentsOut() { return Hooks().keepFileContentsOut && Hooks().keepFileContentsOut(); }

}  // namespace

WString MakeNoteSoundName(uint16_t number, bool temporary) {
    for (int n = 0;; ++n) {
        WString name;
        if (temporary)
            name.Format(u"%s%s%d%d", u"TEMP_", u"Ano_", int(number), n);
        else
            name.Format(u"%s%d%d", u"Ano_", int(number), n);
        // Tries n = 0, 1, 2 and so on until the RAM volume has no such file: number 3 gives
        // Ano_30, then Ano_31. At n = 100000 the name is returned without regard to existing
        // files, which bounds the loop.
        if (!PathExists(RamPath(QualifyNoteSoundName(name)).c_str()) || n >= 100000) return name;
    }
}

// ---- notes

int DataNote::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    // In a headers-only save the note's record stays empty.
    if (!Simple()) return sink.GetError();
    s->WriteUShort(0, number_);
    s->WriteInt(1, style_);
    // Both coordinates go out as the raw 32 bits of the float and are cast back in Load, so they
    // return bit for bit.
    s->WriteValue20(2, std::bit_cast<uint32_t>(x_));
    s->WriteValue20(3, std::bit_cast<uint32_t>(y_));
    s->WriteHandle(4, key_);
    s->WriteBool(5, flag_ != 0);
    s->WriteString(6, text_);
    s->WriteString(7, soundFile_);
    // With contents kept out the sound's name has been written, but neither its size nor its
    // blocks follow.
    if (soundFile_.IsEmpty() || KeepContentsOut()) return sink.GetError();
    FileStream file;
    if (!file.Open(RamPath(soundFile_).c_str())) return -1;
    const uint32_t size = file.GetSize();
    s->WriteHandle(8, size);
    s->WriteUShort(9, kSoundChunk);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kSoundChunk]);
    if (!buffer) return -1;
    for (uint32_t done = 0; done < size && s->GetError() == 0;) {
        // Blocks are full chunks except for the last: 100000 bytes make one of 65535 and one of
        // 34465. Load checks block lengths against this pattern.
        const uint16_t n = uint16_t(std::min<uint32_t>(kSoundChunk, size - done));
        uint16_t got = 0;
        // A short read ends the save, since the size already written would no longer match the
        // blocks.
        if (!file.Read(buffer.get(), n, &got) || got != n) return -1;
        s->WriteBlock(10, n, buffer.get());
        done += n;
    }
    return sink.GetError();
}

int DataNote::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    bool b = false;
    // From here on a field that is absent leaves the member at its present value.
    if (s->ReadUShort(0, &u16) == 0) number_ = u16;
    if (s->ReadInt(1, &i32) == 0) style_ = i32;
    if (s->ReadValue20(2, &u32) == 0) x_ = std::bit_cast<float>(u32);
    if (s->ReadValue20(3, &u32) == 0) y_ = std::bit_cast<float>(u32);
    if (s->ReadHandle(4, &u32) == 0) key_ = u32;
    if (s->ReadBool(5, &b) == 0) flag_ = b ? 1 : 0;
    s->ReadString(6, &text_);
    s->ReadString(7, &soundFile_);
    ClearNotFound(s);
    if (soundFile_.IsEmpty() || KeepContentsOut()) return s->GetError();
    // The sound's bytes come back only as far as blocks are present: the size in the record is checked
    // against them, and nothing is allocated from it.
    uint32_t size = 0;
    uint16_t chunk = 0;
    int error = s->ReadHandle(8, &size);
    if (error == 0) error = s->ReadUShort(9, &chunk);
    if (error == 0 && size != 0 && chunk > 0) {
        FileStream file;
        const WString path = RamPath(soundFile_);
        // The chunk length is a 16-bit field, so a record can ask for at most 65535 bytes here.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[chunk]);
        if (!buffer || !file.Create(path.c_str(), 0, 0, true)) {
            error = -1;
        } else {
            // Each block once, in order. Every block but the last is a whole chunk: a short one before
            // the end is damage (reading it again for the rest of its chunk repeated its bytes, as often
            // as the claimed size allowed).
            for (uint32_t done = 0, occurrence = 1; done < size; ++occurrence) {
                uint32_t length = 0;
                error = s->ReadField(chunk, kTfBlock, 10, buffer.get(), occurrence, &length);
                // A length of 0 fails too, because at least one byte is still due at this point;
                // accepting it would leave done where it is.
                if (error == 0 && length != std::min<uint32_t>(chunk, size - done)) error = -1;
                if (error == 0 && !file.Write(buffer.get(), uint16_t(length))) error = -1;
                if (error) break;
                done += length;
            }
            if (error) {
                // The argument tells Close whether the transfer failed.
                file.Close(true);
            } else {
                file.Close(false);
            }
        }
    }
    if (error) {
        // The name is dropped so that the note does not refer to a sound that was not restored.
        soundFile_.Empty();
        // An error already held by the store is kept. Otherwise a positive code is passed on and
        // the local -1 becomes kStreamError, so that the store reports the failure as well as the
        // return value.
        if (s->GetError() == 0) s->SetError(error > 0 ? error : Store::kStreamError);
        return error;
    }
    return s->GetError();
}

// ---- runs

int RunData::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    if (Simple()) s->WriteUShort(0, run_);
    for (const auto& [key, note] : notes_) {
        RecordSink child;
        // A note that cannot be saved is skipped, and the run's other notes still go out.
        if (!child.GetStore() || note->Save(child) != 0) continue;
        sink.WriteNested(1, child);
    }
    return sink.GetError();
}

int RunData::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    uint16_t run = 0;
    if (s->ReadUShort(0, &run) == 0) run_ = run;
    for (uint32_t occurrence = 1;; ++occurrence) {
        auto child = ReadNested(s, 1, occurrence);
        if (!child) break;
        auto note = std::make_unique<DataNote>();
        // A note that fails to load, or whose key is already present, is dropped and the walk goes
        // on. For duplicate keys the first one therefore wins.
        if (note->Load(*child) != 0 || notes_.count(note->key_)) continue;
        note->owner_ = this;
        uint16_t& counter = NoteCounter();
        // Keeps the shared counter from staying below a loaded number: counter 4 and note 9 leave
        // 9.
        counter = std::max(counter, note->number_);
        // The key is copied first because the right side of the assignment is evaluated before the
        // left: after release() the note pointer is null and could not supply the key. From then
        // on notes_ holds the plain pointer.
        const uint32_t key = note->key_;
        notes_[key] = note.release();
    }
    ClearNotFound(s);
    return s->GetError();
}

// ---- the base record

int LoggerDataSource::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    const bool simple = Simple();
    if (simple) {
        s->WriteLong(0, int32_t(handle_));
        s->WriteString(1, name_);
        s->WriteString(2, units_);
        s->WriteLong(3, 2);
    }
    for (const ::NumberFormat& f : formats_) {
        RecordSink child;
        if (!child.GetStore()) return -1;
        if (simple) WriteFormat(child.GetStore(), f);
        // Through its marker like every nested record: written in place, the child's room for the marker
        // would otherwise stay as zero bytes that no reader can step over.
        sink.WriteNested(4, child);
    }
    for (auto& [number, run] : runs_) {
        RecordSink child;
        // As with notes, a run that fails to save is left out and the remaining runs are still
        // written.
        if (!child.GetStore() || run->Save(child) != 0) continue;
        sink.WriteNested(5, child);
    }
    return sink.GetError();
}

int LoggerDataSource::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    int32_t value = 0;
    // The unsigned handle is stored as a signed long; the two casts keep its bit pattern.
    if (s->ReadLong(0, &value) == 0) SetLoadedHandle(uint32_t(value));
    s->ReadString(1, &name_);
    s->ReadString(2, &units_);
    // Read but not used: the loop below fetches a fixed two formats.
    s->ReadLong(3, &value);
    ClearNotFound(s);
    for (uint32_t k = 0; k < 2; ++k) {
        std::unique_ptr<FirmwareTaggedFile> child;
        // Occurrences count from 1 and formats_ from 0. A format missing from the record keeps its
        // present settings.
        if (s->ReadRecord(4, &child, k + 1) == 0 && child) ReadFormat(child.get(), formats_[k]);
        ClearNotFound(s);
    }
    for (uint32_t occurrence = 1;; ++occurrence) {
        auto child = ReadNested(s, 5, occurrence);
        if (!child) break;
        auto run = std::make_unique<RunData>(this, 0);
        // A run that fails to load ends the walk; the runs read before it stay.
        if (run->Load(*child) != 0) break;
        const uint16_t number = run->run();
        // The number is known only after loading. A run already held under it is removed first, so
        // the loaded one replaces it.
        DeleteRun(number);
        runs_[number] = std::move(run);
    }
    ClearNotFound(s);
    return s->GetError();
}

// ---- user columns

int UserDataSource::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    ObjectHeader header;
    header.version = 1;
    header.name = GetName();
    header.label = MakeLabel();
    header.classId = 1020;
    // The header and the base come first, and a -1 from them ends the save before any column data
    // is written.
    if (SaveHeaderAndBase(sink, *this, header) == -1) return -1;
    if (Simple()) {
        const uint32_t count = uint32_t(GetCount(0));
        s->WriteBool(1, textMode_ != 0);
        s->WriteLong(2, int32_t(count));
        for (uint32_t i = 0; i < count; ++i) {
            // The mode decides which array is written, texts as repeated tag 4 or numbers as
            // repeated tag 3; Load picks its tag by the same flag.
            if (textMode_)
                s->WriteString(4, texts_[i]);
            else
                s->WriteDouble(3, double(values_[i]));
        }
    }
    return sink.GetError();
}

int UserDataSource::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    // Entries are appended below, so a reload without this would add to the old ones.
    Clear();
    LoadBase(s, *this);
    bool text = false;
    if (s->ReadBool(1, &text) == 0) textMode_ = text ? 1 : 0;
    int32_t count = 0;
    s->ReadLong(2, &count);
    ClearNotFound(s);
    // Entries as far as the record holds them; the count alone reserves nothing.
    for (int32_t i = 1; i <= count; ++i) {
        if (textMode_) {
            WString entry;
            // The walk ends at the first entry that cannot be read, even if the count promises
            // more, and keeps those before it.
            if (s->ReadString(4, &entry, uint32_t(i)) != 0) break;
            texts_.push_back(entry);
        } else {
            double v = 0;
            if (s->ReadDouble(3, &v, uint32_t(i)) != 0) break;
            // The stored double came from a float, so narrowing gives the same value back.
            values_.push_back(float(v));
        }
    }
    return s->GetError();
}

// ---- formulas

int LoggerCalculation::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    ObjectHeader header;
    header.version = 2;
    header.name = GetName();
    // The label in the object header shows the formula as text: expression A*2 becomes "= A*2".
    header.label = WString(u"= ");
    header.label += expression_;
    header.classId = 1019;
    if (SaveHeaderAndBase(sink, *this, header) == -1) return -1;
    if (Simple()) {
        s->WriteString(1, expression_);
        s->WriteBool(3, localeDecimal_ != 0);
        s->WriteLong(4, angleMode_);
        s->WriteLong(5, reservedValue_);
    }
    return sink.GetError();
}

int LoggerCalculation::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    LoadBase(s, *this);
    s->ReadString(1, &expression_);
    bool b = false;
    if (s->ReadBool(3, &b) == 0) localeDecimal_ = b ? 1 : 0;
    int32_t v = 0;
    // A value outside the two modes is forced into one of them: 0 becomes 1 and 7 becomes 2.
    if (s->ReadLong(4, &v) == 0) angleMode_ = v <= 1 ? 1 : 2;
    if (s->ReadLong(5, &v) == 0) reservedValue_ = v;
    ClearNotFound(s);
    // The record holds the expression but no compiled program, so whatever was compiled before no
    // longer belongs to this text.
    needsRecompile_ = 1;
    visited_ = 0;
    return s->GetError();
}

// ---- sensor measurement columns: the base, the cached run and the run files of an owned list

int SensorDataSource::Save(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    RecordSink base;
    if (!base.GetStore()) return -1;
    LoggerDataSource::Save(base);
    sink.WriteNested(0, base);
    // A run list shared with another column is saved by its owner; here the count goes out as 0
    // and no run files follow.
    const bool owned = ownsRunList_ && runs_;
    if (Simple()) {
        s->WriteLong(1, cachedRunNumber_);
        s->WriteLong(3, owned ? static_cast<int32_t>(runs_->size()) : 0);
    }
    if (owned) {
        for (RunFile* r : *runs_) {
            RecordSink child;
            if (!child.GetStore()) return -1;
            r->Save(&child);
            sink.WriteNested(4, child);
        }
    }
    return sink.GetError();
}

int SensorDataSource::Load(RecordSink& sink) {
    Store* s = sink.GetStore();
    if (!s) return -1;
    LoadBase(s, *this);
    int32_t value = 0;
    if (s->ReadLong(1, &value) == 0) cachedRunNumber_ = static_cast<uint16_t>(value);
    int32_t count = 0;
    s->ReadLong(3, &count);
    ClearNotFound(s);
    // DeleteRuns may free the run this points to, so the pointer is cleared first and looked up
    // again by number at the end.
    cachedRun_ = nullptr;
    if (count > 0 && ownsRunList_ && runs_) {
        DeleteRuns(*runs_);
        for (int32_t i = 1; i <= count; ++i) {
            auto child = ReadNested(s, 4, static_cast<uint32_t>(i));
            if (!child) {
                // A missing occurrence ends the walk. Another failure is cleared from the store
                // and costs that one run file, while the later ones are still tried.
                if (Store::IsNotFound(s->GetError())) break;
                s->SetError(0);
                continue;
            }
            auto run = std::make_unique<RunFile>();
            // The early return frees this run through its unique_ptr and keeps those already
            // appended; cachedRun_ is still null then.
            if (const int error = run->Load(child.get()); error != 0) return error;
            runs_->push_back(run.release());
        }
        ClearNotFound(s);
    }
    // The pointer is not stored in the record, just the number. When no run has that number, the
    // number falls back to 0 so that the two agree.
    cachedRun_ = FindRunData(cachedRunNumber_);
    if (!cachedRun_) cachedRunNumber_ = 0;
    return s->GetError();
}

}  // namespace fw
