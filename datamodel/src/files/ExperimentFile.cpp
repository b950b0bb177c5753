// Saving and opening the native experiment file.
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/files/OpenProblem.h"
#include "datamodel/files/OptionFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "base/LanguageResources.h"
#include "base/TimeStamp.h"
#include "datamodel/calculator/AlignerTransform.h"
#include "datamodel/calculator/Calculation.h"
#include "datamodel/calculator/CalculatorConstant.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/curvefit/CurveFit.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/store/DataStore.h"
#include "datamodel/publishers/Publisher.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/file.h"
#include "platform/path.h"
#include "VeltrixTexts.h"
#include "platform/bytes.h"

using platform::LoadLe16;
using platform::LoadLe32;

namespace {

// Create writes these as UTF-16LE at the head of the file, and Open compares them one by one. Open
// also accepts them as 8-bit characters when the file does not carry the wide encoding.
constexpr char16_t kMagic[4] = {u'Q', u'K', u'3', u'0'};
// The total length counts these five bytes too, so a record without fields has a total of 5. The
// mark before it is not counted, which makes the smallest item in a file 7 bytes long.
constexpr uint32_t kRecordHeader = 5;  // u32 total length, u8 kind
constexpr uint32_t kMarkSize = 2;

// Tags of the items written here.
namespace HeaderTag {
// Tags are looked up inside one record, so numbers may repeat between these groups, as 1 and 12
// do. They stand in saved files: a changed number would make that field of existing files
// impossible to find.
constexpr uint16_t Product = 1, System = 2, UiPrimary = 3, UiSub = 4, LocalePrimary = 5, LocaleSub = 6, Interface = 7;
}
namespace InterfaceTag {
constexpr uint16_t Type = 27, Body = 28;
}
namespace PublisherTag {
constexpr uint16_t Variable = 12, Key = 13, Body = 14;
}
namespace OwnTag {
// OldVariable, OldKey, OldBody and RunOldStamp are read by the loading code below and not written
// by the saving code. Their numbers must stay reserved, so that a new field is not mistaken for
// one of them.
constexpr uint16_t LastRun = 1, StartMode = 2, StartKey = 3, StartVariable = 4, StartThreshold = 5, PreTrigger = 6,
                   StopMode = 7, StopKey = 8, StopVariable = 9, StopThreshold = 10, StyleCounters = 11,
                   OldVariable = 12, OldKey = 13, OldBody = 14, KeepMode = 15, KeepVariable = 16, KeepKey = 17,
                   Layouts = 18, VariableCounter = 19, NextSpecial = 20, Run = 21, RunNumber = 22, RunName = 23,
                   RunOldStamp = 24, WindowOrder = 25, RunVisible = 26, KeepPrompt = 29, RunStart = 30, RunStop = 31,
                   SignalAtStart = 32;
}

std::filesystem::path Host(const WString& path) { return platform::ToHostPath(path.View()); }

// Separates damage from harmless results: a field that is merely missing gives a code that is not
// zero, yet loading goes on. Comparing a code with 0 where this test is meant would reject usable
// files.
bool IsFailure(int code) { return TaggedFile::IsSticky(code); }

// Folds the ASCII letters alone and so gives the same answer under each user locale. The file
// extensions it is used for need no more.
bool EqualsNoCase(const std::u16string& a, const char16_t* b) {
    size_t n = std::char_traits<char16_t>::length(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y) return false;
    }
    return true;
}

// The extension after the last dot of the file name (empty when none).
std::u16string Extension(const WString& path) {
    // The folder is cut off first, so that a dot in it is not taken for the extension: "a.b/run"
    // has none. In "run.v2.qks" the last dot counts and the result is "qks".
    std::u16string_view v = path.View();
    size_t slash = v.find_last_of(u"/\\");
    std::u16string_view name = slash == std::u16string_view::npos ? v : v.substr(slash + 1);
    size_t dot = name.rfind(u'.');
    return dot == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(dot + 1));
}

// A text field of at most `chars` characters (terminator included) as a WString; false when missing.
bool ReadShortText(TaggedFile* file, uint16_t tag, int chars, WString& out, int occurrence = 1) {
    // The buffer starts as zeros and chars includes the terminator, so a limit of 32 leaves room
    // for 31 characters.
    std::u16string buffer(static_cast<size_t>(chars), u'\0');
    if (file->ReadText(tag, buffer.data(), static_cast<uint32_t>(chars), occurrence) != 0) return false;
    out = WString(buffer.c_str());
    return true;
}

// Reads a 32-bit value stored as any of the integer types.
bool ReadAny32(TaggedFile* file, uint16_t tag, int32_t* out, int occurrence = 1) {
    int64_t v = 0;
    // On failure out keeps what the caller put there, which is how defaults such as a visible run
    // survive a missing field. A stored value wider than 32 bits is cut by the cast below.
    if (file->ReadInteger(tag, &v, occurrence, TaggedFile::IntegerRead::kRaw) != 0) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the file object

ExperimentFile::ExperimentFile() = default;

ExperimentFile::~ExperimentFile() = default;  // an uncommitted save leaves the target as it was

// Prepares the target in steps: refuse a planted link, find out whether another program holds the
// file, open the atomic output, then write the magic. createFailure_ keeps the reason where a step
// knows one, for the message that SaveExperiment shows.
int ExperimentFile::Create(const WString& target) {
    if (target.IsEmpty()) return kCancelled;
    target_ = Host(target);
    createFailure_ = DiskFile::kSaveOk;
    // A link another user planted there is refused before anything is opened through it.
    if (const platform::Result planted = platform::RefusePlantedLink(target_); !planted) {
        createFailure_ = DiskFile::SaveFailureOf(planted, target_);
        return kNotCreated;
    }
    // Another program holding the file would keep us from replacing it.
    if (platform::FileExists(target_)) {
        platform::FileError err = platform::FileError::None;
        // Opening for reading and writing without sharing fails while another program has the file
        // open. A sharing violation becomes kTargetLocked, which has its own message; other errors
        // are reported with their reason. The probe ends with this block, before the real output
        // is opened.
        platform::File probe = platform::File::Open(target_, platform::FileAccess::ReadWrite,
                                                    platform::FileDisposition::OpenExisting, platform::ShareNone, &err);
        if (!probe.IsOpen()) {
            createFailure_ = DiskFile::SaveFailureOf(platform::Result(err, target_.string()), target_);
            return err == platform::FileError::SharingViolation ? kTargetLocked : kNotCreated;
        }
    }
    // Saved atomically: the target changes only when the whole file commits.
    auto out = std::make_unique<DiskFile>();
    if (out->OpenForSave(target, kEncodingUtf16LE) != DiskFile::kOk) {
        createFailure_ = out->LastSaveFailure();
        return kNotCreated;
    }
    // The output is taken over once it has opened, so after a failure up to here WriteRecord and
    // CommitToName find no file and return -1.
    file_ = std::move(out);
    file_->SetWriteBuffer(1u << 16);
    if (file_->Write(kMagic, sizeof(kMagic)) != DiskFile::kOk) return kNotCreated;
    return kCreated;
}

int ExperimentFile::WriteRecord(TaggedFile* item) {
    if (!item || !file_) return -1;
    return item->FinishRecord(*file_) == 0 ? 0 : -1;
}

int ExperimentFile::CommitToName() {
    // A commit happens at most once. The output is let go below whatever its result, so a failed
    // commit cannot be tried again on this object and the save has to start anew.
    if (!file_ || committed_) return -1;
    const int r = file_->Commit();
    file_.reset();
    // A full disk keeps its own code because SaveExperiment has a separate text for it. Other
    // failures become -1.
    if (r != DiskFile::kOk) return r == DiskFile::kDiskFull ? DiskFile::kDiskFull : -1;
    committed_ = true;
    return 0;
}

// Opens the file and finds out what it is. With detectKind the extension settles the imported
// formats and the method returns before next_ is set, so ReadRecord is for native files. A native
// file must show the magic, after which next_ points at the first item.
int ExperimentFile::Open(const WString& path, bool detectKind, int* kind) {
    notAnExperiment_ = false;
    file_ = std::make_unique<DiskFile>();
    if (path.IsEmpty() || file_->Open(path, false, false, kEncodingAnsi) != DiskFile::kOk) {
        // "Unable to open file.", then the file and what is wrong with it.
        if (!path.IsEmpty())
            if (UiServices* ui = GetUiServices()) {
                WString text;
                text.Format(LoadResString(veltrix_texts::kTextUnableToOpenNamed).c_str(),
                            DescribeOpenFailure(path, file_->LastOpenFailure()).c_str());
                ui->ShowMessage(text, kMessageError, nullptr, nullptr);
            }
        file_.reset();
        return kOpenFailed;
    }
    size_ = file_->GetSize();
    if (detectKind) {
        const std::u16string ext = Extension(path);
        int k = -1;
        if (EqualsNoCase(ext, u"qks")) k = kKindLegacyText;
        if (EqualsNoCase(ext, u"qd")) k = kKindHandOff;
        if (EqualsNoCase(ext, u"ostro")) k = kKindOstro;
        if (k >= 0) {
            if (kind) *kind = k;
            return 0;
        }
    }
    // The magic: four UTF-16LE characters behind the mark, or four 8-bit characters.
    const int64_t start = file_->Position();
    // The position after opening is the starting point for the magic, so it does not depend on
    // whether a mark came before it.
    if (start < 0) return kOpenFailed;
    const bool wide = file_->GetEncoding() == kEncodingUtf16LE;
    uint8_t magic[8] = {};
    const uint32_t want = wide ? 8 : 4;
    uint32_t got = 0;
    // Not an experiment file: -1, the kind not written.
    auto notOurs = [&] {
        notAnExperiment_ = true;
        return kOpenFailed;
    };
    // The size is compared first, so a file too short for the magic is called foreign without
    // reading past its end. A read that delivers fewer bytes than wanted counts the same.
    if (static_cast<uint64_t>(start) + want > size_ || file_->Read(magic, want, &got) != DiskFile::kOk || got != want)
        return notOurs();
    for (int i = 0; i < 4; ++i) {
        const char16_t c = wide ? static_cast<char16_t>(LoadLe16(magic + 2 * i)) : static_cast<char16_t>(magic[i]);
        if (c != kMagic[i]) return notOurs();
    }
    next_ = static_cast<uint64_t>(start) + want;
    if (kind) *kind = kKindNative;
    return 0;
}

// Reads the item at next_ and moves next_ behind it. kItemDamaged means that the frame was sound
// and the caller may go on with the next item. After kRecordDamaged next_ has not moved, so
// calling again would meet the same spot.
int ExperimentFile::ReadRecord(std::unique_ptr<TaggedFile>& item) {
    item.reset();
    if (!file_) return kRecordDamaged;
    if (next_ >= size_) return kEndOfItems;
    // Between 1 and 6 bytes left cannot hold a mark and a header: the file was cut within an item,
    // which differs from the regular end tested above.
    if (size_ - next_ < kMarkSize + kRecordHeader) return kRecordDamaged;
    uint8_t head[kMarkSize + kRecordHeader];
    uint32_t got = 0;
    // Seeks to next_ each time, because loading the item before may have left the file position
    // elsewhere.
    if (file_->Seek(static_cast<int64_t>(next_), DiskFile::Begin) != static_cast<int64_t>(next_) ||
        file_->Read(head, sizeof(head), &got) != DiskFile::kOk || got != sizeof(head))
        return kRecordDamaged;
    if (head[0] != 0xFF || head[1] != 0xFE) return kRecordDamaged;
    const uint64_t total = LoadLe32(head + kMarkSize);
    // The length is checked against what really remains, and by subtraction so that nothing can
    // wrap. With 100 bytes left from next_, the mark takes 2 and the total may be at most 98.
    if (total < kRecordHeader || total > size_ - next_ - kMarkSize) return kRecordDamaged;
    // Kept before the content is opened, so that LoadExperiment can name the kind of an item it
    // could not read and treat a damaged owner rightly.
    lastKind_ = head[kMarkSize + 4];
    // The header was read ahead for checking. The nested record is opened from the mark again, so
    // the position goes back.
    if (file_->Seek(static_cast<int64_t>(next_), DiskFile::Begin) != static_cast<int64_t>(next_)) return kRecordDamaged;
    auto record = std::make_unique<TaggedFile>();
    const bool sound = record->OpenNested(*file_) == 0 && record->GetTotalLength() == total;
    // The mark and the length were sound: whatever is wrong inside, the next item starts behind it.
    next_ += kMarkSize + total;
    if (!sound) return kItemDamaged;
    item = std::move(record);
    return kRecordRead;
}

// ---------------------------------------------------------------- the data manager's part

// Only the data manager may set a source's connected flag.
void DataManager::SetSourceConnected(DataSource* source, bool connected) {
    if (!source) return;
    // Two fields of the source hold this state and have to change together. SelectInterfaceKind
    // calls here before it connects or disconnects the source itself.
    source->connected = connected ? 1 : 0;
    source->sourceActive_ = connected;
}

ExperimentDocument::ExperimentDocument(DataManager& dm, ExperimentFileHost* host) : dm_(dm), host_(host) {}

ExperimentDocument::~ExperimentDocument() = default;

void ExperimentDocument::ShowText(const WString& text, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessage(text, kind, nullptr, nullptr);
}

void ExperimentDocument::ShowId(unsigned id, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(id, kind, nullptr, nullptr);
}

void ExperimentDocument::ShowDamaged(const WString& path, const WString& problem) {
    WString text;
    text.Format(u"%s: %s", path.c_str(), problem.c_str());
    ShowText(text, kMessageError);
}

namespace {
// The folder of the page files and why it took no more samples, as the open's messages name them.
struct PagesNotKept {
    WString folder{platform::TempFolder().u16string().c_str()};
    WString why =
        LoadResString(DataStore::LastPageWriteError() == DiskFile::kDiskFull ? veltrix_texts::kTextSaveDiskFull
                                                                             : veltrix_texts::kTextSaveOther);
};
}  // namespace

// Kept records belong to one opened file. They are dropped before another file is loaded and when
// an experiment without a file name is saved, or parts of the old file would turn up in the new
// one.
void ExperimentDocument::ForgetKeptRecords() {
    keptClassic_.clear();
    keptInterface_.clear();
    keptSignalGenerator_.clear();
    keptPages_.clear();
    keptLayouts_.reset();
    keptOrder_.reset();
    keptInterfaceKind_ = kInterfaceNone;
}

// Stores a part of the file that no component here takes, as raw fields behind the five-byte
// header, with the kind held separately. WriteKeptItem or SaveOwnItem writes it back, so opening
// and saving does not lose it.
bool ExperimentDocument::Keep(TaggedFile& record, KeptRecord& out) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> all = record.ReadAll(&size);
    if (!all || size < kRecordHeader) return false;
    out.kind = all[4];
    out.fields.assign(all.get() + kRecordHeader, all.get() + size);
    return true;
}

int ExperimentDocument::Replay(const KeptRecord& kept, TaggedFile& target) {
    const uint8_t* p = kept.fields.data();
    const size_t n = kept.fields.size();
    size_t at = 0;
    // A stored field is 8 bytes of head, a 32-bit length and two 16-bit numbers, followed by its
    // data. A field with 20 data bytes moves at by 28. The length is compared with what is left
    // before the data are touched, so a wrong one ends the replay with -1.
    while (n - at >= 8) {
        const uint32_t len = LoadLe32(p + at);
        if (len > n - at - 8) return -1;
        if (len > 0 && target.WriteField(len, LoadLe16(p + at + 4), LoadLe16(p + at + 6), p + at + 8) != 0) return -1;
        at += 8 + static_cast<size_t>(len);
    }
    return IsFailure(target.GetError()) ? -1 : 0;
}

// Judged by the extension alone and without opening the file. The list must match the one in Open,
// since SaveExperiment relies on it to avoid writing native content over a file of another format.
bool ExperimentDocument::IsImportedName(const WString& path) {
    const std::u16string ext = Extension(path);
    return EqualsNoCase(ext, u"ostro") || EqualsNoCase(ext, u"qks") || EqualsNoCase(ext, u"qd");
}

// A hand-off file has the marker in its name, lies directly in the temporary folder and is a plain
// file. LoadExperiment deletes such a file after a successful import, so a wrong yes here would
// cost a person a file.
bool ExperimentDocument::IsHandOffFile(const WString& path, const char16_t* marker) {
    if (!marker || path.IsEmpty()) return false;
    std::error_code ec;
    const std::filesystem::path p = Host(path);
    const std::u16string name = p.filename().u16string();
    if (name.find(marker) == std::u16string::npos) return false;
    // The folder is resolved, not the file, so two spellings of the temporary folder compare equal
    // while a link in place of the file itself stays visible to the last test.
    const std::filesystem::path folder =
        std::filesystem::weakly_canonical(std::filesystem::absolute(p, ec).parent_path(), ec);
    if (ec) return false;
    const std::filesystem::path temp = std::filesystem::weakly_canonical(platform::TempFolder(), ec);
    if (ec) return false;
    auto strip = [](std::filesystem::path x) {
        std::u16string s = x.u16string();
        while (s.size() > 1 && s.back() == u'/') s.pop_back();
        return s;
    };
    if (strip(folder) != strip(temp)) return false;
    // Only a plain file is removed, never what a link points to.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec));
}

// The order of the tests is the rule. A connected classic interface comes first, then a connected
// plug-and-play one with sensors, then a classic one that merely has sensors, then plug-and-play
// without sensors, and the microphone last.
int ExperimentDocument::ChooseInterfaceKind() {
    DataSource* classic = dm_.GetSignalInterface();
    DataSource* pnp = dm_.GetPlugAndPlay();
    DataSource* mic = dm_.GetMicrophone();
    // With no source objects at all, the kind read from the file's header is given back, so a save
    // writes the same kind again.
    if (!classic && !pnp && !mic) return keptInterfaceKind_;
    if (classic && classic->IsConnected()) return kInterfaceClassic;
    if (pnp && pnp->IsConnected() && pnp->HasSensors()) return kInterfacePlugAndPlay;
    if (classic && classic->HasSensors()) return kInterfaceClassic;
    if (pnp && pnp->IsConnected()) return kInterfacePlugAndPlay;
    if (mic && mic->IsConnected()) return kInterfaceSound;
    return kInterfaceNone;
}

// Connects the sources for a kind and takes the others down first, so that two interfaces do not
// run side by side. The microphone is disconnected whatever the kind, and the sound case connects
// it again.
void ExperimentDocument::SelectInterfaceKind(int kind) {
    DataSource* classic = dm_.GetSignalInterface();
    DataSource* pnp = dm_.GetPlugAndPlay();
    DataSource* mic = dm_.GetMicrophone();
    auto disconnect = [&](DataSource* s) {
        if (!s) return;
        dm_.SetSourceConnected(s, false);
        s->Connect(0);
    };
    auto connect = [&](DataSource* s, int type) {
        if (!s) return;
        dm_.SetSourceConnected(s, true);
        s->Connect(type);
    };
    disconnect(mic);
    switch (kind) {
        case kInterfaceNone:
            disconnect(classic);
            disconnect(pnp);
            break;
        case kInterfaceClassic:
            // The classic choice stands when its hardware answers, and also when plug-and-play is
            // absent or does not answer. When plug-and-play alone is detected, control falls
            // through to its case, so a file saved with the one interface opens with the other.
            if ((classic && classic->Detect()) || !pnp || !pnp->Detect()) {
                // A source already connected is left alone, because disconnecting and connecting
                // it again would serve nothing. The plug-and-play case does the same.
                if (!classic || !classic->IsConnected()) {
                    disconnect(pnp);
                    connect(classic, 4096);
                }
                break;
            }
            [[fallthrough]];
        case kInterfacePlugAndPlay:
            if (!pnp || !pnp->IsConnected()) {
                disconnect(classic);
                connect(pnp, 0);
            }
            break;
        case kInterfaceSound:
            disconnect(classic);
            disconnect(pnp);
            connect(mic, 0);
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- saving

bool ExperimentDocument::Step(int* position) {
    UiServices* ui = GetUiServices();
    // The position is counted without a user interface too, so the caller's count does not depend
    // on it. A false return means that the person cancelled, which cancelled_ records for
    // SaveExperiment.
    ++*position;
    if (ui && ui->StepProgress(*position, 0) == -1) {
        cancelled_ = true;
        return false;
    }
    return true;
}

// The header is the first item, and the interface kind in it lets the loader select the source
// before that source's own settings arrive.
int ExperimentDocument::WriteHeader(ExperimentFile& file, int kind) {
    TaggedFile item;
    if (item.Create(kItemHeader, false) != 0) return -1;
    item.WriteString(HeaderTag::Product, host_ ? host_->ProductName() : WString(u"Veltrix"));
    item.WriteText(HeaderTag::System, u"WINDOWS");
    item.WriteInt(HeaderTag::UiPrimary, static_cast<int32_t>(GetPrimaryLanguageId()));
    item.WriteInt(HeaderTag::UiSub, static_cast<int32_t>(GetSubLanguageId()));
    item.WriteInt(HeaderTag::LocalePrimary, static_cast<int32_t>(UserLocale::PrimaryLanguage()));
    item.WriteInt(HeaderTag::LocaleSub, static_cast<int32_t>(UserLocale::SubLanguage()));
    item.WriteInt(HeaderTag::Interface, kind);
    if (host_) host_->AddRecentFile(dm_.GetExperimentPath());
    if (IsFailure(item.GetError())) return -1;
    return file.WriteRecord(&item);
}

// The stored kind goes into the new record and the raw fields follow it, so the item comes out as
// the same kind it was read as.
int ExperimentDocument::WriteKeptItem(ExperimentFile& file, const KeptRecord& kept) {
    TaggedFile item;
    if (item.Create(kept.kind, false) != 0 || Replay(kept, item) != 0) return -1;
    return file.WriteRecord(&item);
}

int ExperimentDocument::WritePublisher(ExperimentFile& file, Publisher* p) {
    const int key = p->GetSourceKey();
    const int kind = p->GetKind();
    // The object behind the publisher first, so that loading rebuilds it before its data.
    if (key == SourceKey::AlignedCopy) {
        if (auto* aligner = dynamic_cast<AlignerTransform*>(p)) {
            TaggedFile item;
            if (item.Create(kItemAligner, false) != 0 || IsFailure(aligner->Save(&item)) ||
                file.WriteRecord(&item) != 0)
                return -1;
        }
    } else if (key == SourceKey::CurveFit) {
        if (auto* fit = dynamic_cast<CurveFit*>(p)) {
            TaggedFile item;
            if (item.Create(kItemCurveFit, false) != 0 || IsFailure(fit->Save(&item)) || file.WriteRecord(&item) != 0)
                return -1;
        }
    } else if (key == SourceKey::Calculation && kind == PublisherKind::Calculation) {
        if (auto* calculation = dynamic_cast<Calculation*>(p)) {
            TaggedFile item;
            if (item.Create(kItemCalculation, false) != 0) return -1;
            const int r = calculation->Save(&item);
            if (r != 0 || IsFailure(item.GetError()) || file.WriteRecord(&item) != 0) return -1;
        }
    }
    TaggedFile item;
    if (item.Create(kItemPublisher, false) != 0) return -1;
    item.WriteText(PublisherTag::Variable, p->Description().variableName);
    item.WriteLong(PublisherTag::Key, key);
    TaggedFile body;
    if (body.Create(0, true) != 0) return -1;
    // Samples are written for measured data and digital timers. Other publishers save their
    // description, and LoadPublisherItem computes calculations, aligned copies and curve fits
    // again.
    const bool withData = kind == PublisherKind::RawData || kind == PublisherKind::DigitalTimer;
    if (IsFailure(p->Save(&body, withData))) return -1;
    // The publisher's own fields lie in a nested record, so their tags cannot collide with the
    // name and key stored beside it. Those two are what the loader needs to find the publisher
    // before it reads the body.
    if (item.WriteRecord(PublisherTag::Body, body) != 0) return -1;
    if (IsFailure(item.GetError())) return -1;
    return file.WriteRecord(&item);
}

int ExperimentDocument::SaveRuns(TaggedFile* item) {
    RunRecord run{};
    // Indices are asked for in order until one has no run, so the table is expected to be filled
    // without gaps.
    for (int n = 0; dm_.GetRunByIndex(n, &run) == 0; ++n) {
        TaggedFile child;
        if (child.Create(0, true) != 0) return -1;
        child.WriteHandle(OwnTag::RunNumber, static_cast<uint32_t>(run.runNumber));
        // The texts are fixed arrays written as terminated strings. A zero in the last place
        // bounds them even when an array is full.
        run.name[255] = 0;
        run.startTime[31] = 0;
        run.stopTime[31] = 0;
        child.WriteText(OwnTag::RunName, run.name);
        child.WriteText(OwnTag::RunStart, run.startTime);
        child.WriteText(OwnTag::RunStop, run.stopTime);
        child.WriteBool(OwnTag::RunVisible, run.visible != 0);
        if (item->WriteRecord(OwnTag::Run, child) != 0) return -1;
    }
    return 0;
}

int ExperimentDocument::SaveOwnItem(TaggedFile* item) {
    // A publisher is stored as its source key and variable name, since a pointer means nothing in
    // a file. The loader turns the pair back into a publisher with FindPublisher.
    auto reference = [&](uint16_t keyTag, uint16_t nameTag, Publisher* p) {
        item->WriteLong(keyTag, p->GetSourceKey());
        item->WriteText(nameTag, p->Description().variableName);
    };
    item->WriteHandle(OwnTag::LastRun, dm_.GetLastRunNumber());
    item->WriteLong(OwnTag::VariableCounter, dm_.GetVariableCounter());
    item->WriteHandle(OwnTag::NextSpecial, dm_.GetNextSpecialNumber());
    item->WriteInt(OwnTag::StartMode, dm_.GetStartMode());
    if (Publisher* p = dm_.GetStartPublisher()) reference(OwnTag::StartKey, OwnTag::StartVariable, p);
    item->WriteDouble(OwnTag::StartThreshold, dm_.GetStartThreshold());
    item->WriteDouble(OwnTag::PreTrigger, dm_.GetPreTrigger());
    item->WriteBool(OwnTag::SignalAtStart, dm_.GetSignalOutputAtStart());
    item->WriteInt(OwnTag::StopMode, dm_.GetStopMode());
    if (Publisher* p = dm_.GetStopPublisher()) reference(OwnTag::StopKey, OwnTag::StopVariable, p);
    item->WriteDouble(OwnTag::StopThreshold, dm_.GetStopThreshold());
    item->WriteBool(OwnTag::KeepMode, dm_.GetKeepMode());
    if (dm_.GetKeepMode() && dm_.GetKeepPublisher()) {
        Publisher* p = dm_.GetKeepPublisher();
        item->WriteLong(OwnTag::KeepKey, p->GetSourceKey());
        item->WriteText(OwnTag::KeepVariable, p->Description().variableName);
        item->WriteBool(OwnTag::KeepPrompt, dm_.GetKeepPrompt());
    }
    if (IsFailure(item->GetError())) return -1;

    {
        TaggedFile child;
        if (child.Create(0, true) != 0 || DataStore::SaveStyleCounters(&child) != 0 ||
            item->WriteRecord(OwnTag::StyleCounters, child) != 0)
            return -1;
    }
    {
        TaggedFile child;
        if (child.Create(0, true) != 0) return -1;
        int layoutResult = 0;
        // There are three sources in order of preference: the host's current layouts, the layouts
        // kept from the opened file, and plain defaults. The host's false means that it has none
        // to give, while its result code tells of a failure to write them.
        if (host_ && host_->SaveWindowLayouts(&child, &layoutResult)) {
            // A layout record that could not be written fails the item, as any other record does.
            if (layoutResult != 0) return -1;
        } else {
            if (keptLayouts_) {
                if (Replay(*keptLayouts_, child) != 0) return -1;
            } else {
                // The style options' defaults, as a reader without layouts would take them.
                child.WriteLong(6, 2);
                child.WriteLong(7, 1);
                child.WriteLong(8, 1);
            }
        }
        if (IsFailure(child.GetError()) || item->WriteRecord(OwnTag::Layouts, child) != 0) return -1;
    }
    if (SaveRuns(item) != 0) return -1;
    {
        TaggedFile child;
        if (child.Create(0, true) != 0) return -1;
        // The kept order is replayed when there is no host or the host writes none. Without a kept
        // order either, an empty record is written, which is no failure.
        if (!(host_ && host_->SaveWindowOrder(&child)) && keptOrder_ && Replay(*keptOrder_, child) != 0) return -1;
        if (IsFailure(child.GetError()) || item->WriteRecord(OwnTag::WindowOrder, child) != 0) return -1;
    }
    return IsFailure(item->GetError()) ? -1 : 0;
}

// The order of the items is what the loader depends on: header and interface first, then constants
// and publishers, then pages, and the data manager last because its start, stop and keep
// conditions refer to publishers. A return of 0 also covers a cancelled save, which the caller
// tells apart by cancelled_.
int ExperimentDocument::WriteItems(ExperimentFile& file, int* step) {
    const int kind = ChooseInterfaceKind();
    if (WriteHeader(file, kind) != 0) return -1;
    if (!Step(step)) return 0;

    DataSource* classic = dm_.GetSignalInterface();
    DataSource* pnp = dm_.GetPlugAndPlay();
    DataSource* mic = dm_.GetMicrophone();
    // Records kept from the file are written when no source object exists at all. With one
    // present, its own state counts and old settings must not stand beside it.
    const bool noSources = !classic && !pnp && !mic;
    // The classic settings are saved for the plug-and-play kind as well, so both interface items
    // can stand in one file.
    if (kind == kInterfacePlugAndPlay || kind == kInterfaceClassic) {
        if (classic) {
            TaggedFile item;
            if (item.Create(kItemClassicInterface, false) != 0 || IsFailure(classic->Save(&item)) ||
                file.WriteRecord(&item) != 0)
                return -1;
        } else if (noSources) {
            for (const KeptRecord& k : keptClassic_)
                if (WriteKeptItem(file, k) != 0) return -1;
        }
    }
    if (kind == kInterfacePlugAndPlay || kind == kInterfaceSound) {
        DataSource* source = kind == kInterfacePlugAndPlay ? pnp : mic;
        if (source) {
            TaggedFile item;
            if (item.Create(kItemInterface, false) != 0) return -1;
            item.WriteText(InterfaceTag::Type, kind == kInterfacePlugAndPlay ? u"PLINDO" : u"TONVEX");
            TaggedFile body;
            if (body.Create(0, true) != 0 || IsFailure(source->Save(&body)) ||
                item.WriteRecord(InterfaceTag::Body, body) != 0 || file.WriteRecord(&item) != 0)
                return -1;
        } else if (noSources) {
            for (const KeptRecord& k : keptInterface_)
                if (WriteKeptItem(file, k) != 0) return -1;
        }
    }
    if (!Step(step)) return 0;

    auto* classicControl = dynamic_cast<ClassicInterfaceControl*>(classic);
    // With the output enabled an item is written in each case: from the host, else from the first
    // kept record, else empty.
    if (classicControl && classicControl->SignalOutputEnabled()) {
        TaggedFile item;
        if (item.Create(kItemSignalGenerator, false) != 0) return -1;
        if (host_ && host_->SaveSignalGenerator(&item)) {
            if (IsFailure(item.GetError()) || file.WriteRecord(&item) != 0) return -1;
        } else if (!keptSignalGenerator_.empty()) {
            if (Replay(keptSignalGenerator_.front(), item) != 0 || file.WriteRecord(&item) != 0) return -1;
        } else if (file.WriteRecord(&item) != 0) {
            return -1;
        }
    } else if (!classic) {
        // Without a classic interface nothing here can change the signal generator, so the records
        // read from the file go back as they were.
        for (const KeptRecord& k : keptSignalGenerator_)
            if (WriteKeptItem(file, k) != 0) return -1;
    }
    if (!Step(step)) return 0;

    for (CalculatorConstant* c = dm_.NextConstant(nullptr, SourceKey::Any); c;
         c = dm_.NextConstant(c, SourceKey::Any)) {
        TaggedFile item;
        if (item.Create(kItemConstant, false) != 0 || IsFailure(SaveCalculatorConstant(c, &item)) ||
            file.WriteRecord(&item) != 0)
            return -1;
    }
    if (!Step(step)) return 0;

    // Publishers in dependency order: each walk from the start writes the first one whose inputs are
    // all written.
    for (;;) {
        Publisher* ready = nullptr;
        for (Publisher* p = dm_.NextPublisher(nullptr); p; p = dm_.NextPublisher(p)) {
            // Take data A and a calculation C that reads it. The first walk writes A even when C
            // comes earlier in the list, because C is not ready yet, and the next walk finds C
            // ready. SaveExperiment has set the saved marks that this starts from.
            if (!p->IsSaved() && p->IsReadyToSave(true)) {
                ready = p;
                break;
            }
        }
        if (!ready) break;
        if (WritePublisher(file, ready) != 0) return -1;
        // The mark does two things: it ends the wait of the publishers that depend on this one,
        // and it keeps the next walk from writing it twice.
        ready->SetSaved(true);
        if (!Step(step)) return 0;
    }

    // Pages: one that cannot be written is reported and the others still go.
    int pageCount = 0;
    for (WorkbookPage* page = dm_.NextDisplayContainer(0, nullptr); page; page = dm_.NextDisplayContainer(0, page)) {
        ++pageCount;
        DiskFile* out = file.GetOutput();
        // Remembered so that a page given up halfway can be cut off again. Bytes of a half-written
        // item would make the rest of the file unreadable for ReadRecord.
        const int64_t start = out->Position();
        if (start < 0) return -1;
        int result = -1;
        int fileError = 0;
        {
            // The item lives in a block of its own and is gone before the output is truncated
            // below.
            TaggedFile item;
            if (item.Create(kItemPage, false) == 0 && host_ && host_->SavePage(page, &item, &result) && result == 0 &&
                !IsFailure(item.GetError())) {
                if (file.WriteRecord(&item) == 0) continue;
                return -1;  // the output refused the finished page
            }
            // Taken while the item still exists. Together with the output's own error it separates
            // a disk that refused the data from a page that could not be saved for a reason of its
            // own.
            fileError = item.GetFileError();
        }
        // A page the disk refused fails the whole save (the previous file stays): going on without it
        // would report success for a file that lacks the page.
        if (fileError != 0 || (result >= 1 && result <= 99) || out->GetError() != 0) return -1;
        // The page's begun item is cut off again and the save goes on with the next page.
        ShowId(veltrix_texts::kTextSaveFailed, kMessageError);
        // Cutting back works on an output without errors alone. If it fails, the file end is
        // uncertain and the whole save is given up.
        if (out->GetError() != 0 || out->Truncate(start) != DiskFile::kOk) return -1;
    }
    // Pages from the file are written back when the experiment has no pages of its own. With one
    // or more present, the kept ones are left out.
    if (pageCount == 0)
        for (const KeptRecord& k : keptPages_)
            if (WriteKeptItem(file, k) != 0) return -1;

    {
        TaggedFile item;
        if (item.Create(kItemDataManager, false) != 0 || SaveOwnItem(&item) != 0 || file.WriteRecord(&item) != 0)
            return -1;
    }
    if (!Step(step)) return 0;
    return 0;
}

namespace {
// Resets the flag on each way out of the function that holds it, early returns included. A flag
// left set would make later saves and opens return -1.
struct BusyGuard {
    bool& flag;
    explicit BusyGuard(bool& f) : flag(f) { flag = true; }
    ~BusyGuard() { flag = false; }
};
}  // namespace

int ExperimentDocument::SaveExperiment(bool askName) {
    // Messages and name dialogs can let other commands in while a save or an open is under way.
    // The flag turns a second one away before it changes anything.
    if (busy_) return -1;
    BusyGuard guard(busy_);
    // A value or formula typed and not yet entered is part of what the person saves.
    dm_.TakeEditsInProgress();
    // A run still recording or waiting is stopped first, so the samples do not change while they
    // are written.
    const int state = dm_.GetRunState();
    if (state == kRunRecording || state == kRunWaiting) dm_.StopRun();
    // A new experiment carries nothing of a file read before.
    if (dm_.GetExperimentPath().IsEmpty()) ForgetKeptRecords();

    WString path = askName ? WString() : dm_.GetExperimentPath();
    // An imported file (a datalogger experiment, an older text experiment or a hand-off file) is never
    // written over: the first save proposes its bare name in the save folder.
    if (IsImportedName(path)) {
        // An opened "run.qks" is proposed as "run", and with a save folder as the name "run" in
        // that folder. The host's dialog receives this as its suggestion and puts the chosen name
        // into the same variable.
        std::filesystem::path bare = Host(path).stem();
        const WString folder = dm_.GetOptions() ? dm_.GetOptions()->saveFolder : WString();
        if (!folder.IsEmpty()) bare = Host(folder) / bare;
        path = WString(bare.u16string().c_str());
        if (!(host_ && host_->AskSaveName(path))) return 0;
    }
    if (path.IsEmpty() && !(host_ && host_->AskSaveName(path))) return 0;
    // A return of 0 here and at the name dialogs means that nothing was written and nothing
    // failed. QuerySave therefore looks at the modified state as well.
    if (!ConfirmReplacingDamaged(path)) return 0;

    ExperimentFile file;
    const int created = file.Create(path);
    if (created == ExperimentFile::kCancelled) return 0;
    if (created == ExperimentFile::kTargetLocked) {
        ShowId(veltrix_texts::kTextTargetLocked, kMessageError);
        return -1;
    }
    if (created != ExperimentFile::kCreated) {
        // The file and why it could not be made, after the message itself.
        if (UiServices* ui = GetUiServices())
            ui->ShowMessage(LoadResString(veltrix_texts::kTextNotCreated) + u"\n\n" +
                                DescribeSaveFailure(path, file.CreateFailure()),
                            kMessageError, nullptr, nullptr);
        return -1;
    }

    // The output stops for a save that happens: not for a name the person cancelled or a file that could not
    // be made.
    dm_.SignalGeneratorRunStopped();
    // Shares this save's output with TaggedFile objects. The pointer has to be cleared before file
    // ends, because it would then lead to an output that no longer exists.
    TaggedFile::SetSharedOutputFile(file.GetOutput());
    dm_.SetExperimentPath(path);
    if (DataManagerHost* shell = dm_.GetHost()) shell->SetMainTitle(path);

    // Which publishers are saved: the rest are helpers that their calculations rebuild.
    int toSave = 0;
    for (Publisher* p = dm_.NextPublisher(nullptr); p; p = dm_.NextPublisher(p)) {
        const int kind = p->GetKind();
        const int key = p->GetSourceKey();
        const bool save = kind == PublisherKind::Calculation || kind == PublisherKind::RawData ||
                          kind == PublisherKind::Calibration || kind == PublisherKind::DigitalTimer ||
                          key == SourceKey::CurveFit || key == SourceKey::AlignedCopy;
        // Helpers are marked as saved at once, so WriteItems passes over them and a publisher that
        // depends on one does not wait for it forever. IsSavedKind lists the same kinds for the
        // loader, so the two must change together.
        p->SetSaved(!save);
        if (save) ++toSave;
    }
    // WriteItems calls Step five times besides the publishers: after the header, the interfaces,
    // the signal generator, the constants and the data manager's item. With 3 publishers to save
    // the total is 8 before the pages are added.
    int total = toSave + 5;
    for (WorkbookPage* page = dm_.NextDisplayContainer(0, nullptr); page; page = dm_.NextDisplayContainer(0, page))
        total += host_ ? host_->CountPageItems(page) : 0;

    UiServices* ui = GetUiServices();
    if (ui) ui->BeginProgress(LoadResString(veltrix_texts::kTextSaving), 0, total, nullptr);
    cancelled_ = false;
    int step = 0;
    int result = WriteItems(file, &step);
    // On a failure or a cancel there is no commit. The output is discarded when file goes out of
    // scope and the target keeps its former content.
    if (result != 0) {
        ShowId(veltrix_texts::kTextSaveFailed, kMessageError);
    } else if (cancelled_) {
        ShowId(veltrix_texts::kTextSaveCancelled, kMessageWarning);
    } else {
        // The sharing ends before the commit, since CommitToName releases the output. The same
        // call after the branches covers the failed and the cancelled save.
        TaggedFile::SetSharedOutputFile(nullptr);
        const int committed = file.CommitToName();
        if (committed != 0) {
            dm_.ShowError(LoadResString(committed == DiskFile::kDiskFull ? veltrix_texts::kTextDiskFull
                                                                         : veltrix_texts::kTextSaveFailed),
                          true);
            result = -1;
        } else {
            dm_.ClearModified();
            // The name now holds a complete file written by this save, so a later save need not
            // ask about replacing a damaged or cut one.
            damagedOriginal_.Empty();
            cutOriginal_.Empty();
        }
    }
    TaggedFile::SetSharedOutputFile(nullptr);
    if (ui) ui->EndProgress();
    return result;
}

bool ExperimentDocument::QuerySave(const WString& handOffQuestion) {
    // A value or formula typed and not yet entered is a change like any other.
    dm_.TakeEditsInProgress();
    if (!dm_.IsModified()) return true;
    UiServices* ui = GetUiServices();
    // The answers are the button numbers: 1 saves, 2 goes on without saving, and anything else
    // stays. Without a user interface nobody can be asked and the experiment is saved.
    int answer = 1;
    if (ui) {
        const bool handOff = !handOffQuestion.IsEmpty();
        MessageOptions options{};
        CopyText(options.detail,
                 LoadResString(handOff ? veltrix_texts::kTextHandOffSaveDetail : veltrix_texts::kTextSaveQuestionDetail)
                     .c_str());
        CopyText(options.button1, LoadResString(veltrix_texts::kTextYes).c_str());
        CopyText(options.button2, LoadResString(veltrix_texts::kTextNo).c_str());
        CopyText(options.button3, LoadResString(veltrix_texts::kTextCancel).c_str());
        options.cancelButton = 3;
        options.answer = 2;
        // Enter saves: a default button that drops the experiment loses a run to one key press.
        options.defaultButton = 1;
        answer = handOff ? ui->ShowMessage(handOffQuestion, kMessageWarning, &options, nullptr)
                         : ui->ShowMessageById(veltrix_texts::kTextSaveQuestion, kMessageWarning, &options, nullptr);
    }
    if (answer == 2) return true;
    if (answer != 1) return false;
    // A save that wrote nothing (cancelled or failed) must not let the caller drop the experiment.
    return SaveExperiment(false) == 0 && !dm_.IsModified();
}

// ---------------------------------------------------------------- loading

void ExperimentDocument::LoadRuns(TaggedFile* item) {
    int slot = 0;
    // k counts the run records in the file from 1 and slot the places in the table from 0. They
    // part when RestoreRun refuses a run: the next one then takes the same slot, which leaves no
    // gap.
    for (int k = 1; slot < DataManager::kMaxRuns; ++k) {
        TaggedFile* raw = nullptr;
        if (item->ReadRecord(OwnTag::Run, &raw, k) != 0 || !raw) {
            delete raw;
            break;
        }
        std::unique_ptr<TaggedFile> child(raw);
        RunRecord run{};
        uint32_t number = 0;
        child->ReadHandle(OwnTag::RunNumber, &number);
        run.runNumber = static_cast<int32_t>(number);
        WString text;
        if (ReadShortText(child.get(), OwnTag::RunName, 256, text)) CopyText(run.name, text.c_str());
        // A stamp in the old form is filled up with three zeros and used as the start time, and
        // the stop time stays empty. Runs without it carry both times in fields of their own.
        if (ReadShortText(child.get(), OwnTag::RunOldStamp, 16, text)) {
            text += u"000";
            CopyText(run.startTime, text.c_str());
        } else {
            if (ReadShortText(child.get(), OwnTag::RunStart, 32, text)) CopyText(run.startTime, text.c_str());
            if (ReadShortText(child.get(), OwnTag::RunStop, 32, text)) CopyText(run.stopTime, text.c_str());
        }
        // Preset to visible, so a run without this field is shown.
        int32_t visible = 1;
        ReadAny32(child.get(), OwnTag::RunVisible, &visible);
        run.visible = visible ? 1 : 0;
        if (dm_.RestoreRun(slot, run) == 0) ++slot;
    }
}

// Restores the counters, run conditions, runs and window records. A return other than 0 means that
// the required fields are missing or a description is damaged; LoadItem clears the error and
// carries on with the file. Optional fields are followed by SetError(0), so that a missing one
// does not disturb the reads after it.
int ExperimentDocument::LoadOwnItem(TaggedFile* item) {
    int32_t v = 0;
    uint32_t u = 0;
    if (ReadAny32(item, OwnTag::VariableCounter, &v)) dm_.SetVariableCounter(v);
    if (item->ReadHandle(OwnTag::NextSpecial, &u) == 0) dm_.SetNextSpecialNumber(u);
    item->SetError(0);

    uint32_t lastRun = 0;
    int32_t startMode = 0, stopMode = 0;
    double startThreshold = 0, preTrigger = 0, stopThreshold = 0;
    // These fields are read into locals first and set after all have succeeded, so a missing one
    // does not leave half of the run conditions changed.
    if (item->ReadHandle(OwnTag::LastRun, &lastRun) != 0 || !ReadAny32(item, OwnTag::StartMode, &startMode) ||
        item->ReadDouble(OwnTag::StartThreshold, &startThreshold) != 0 ||
        item->ReadDouble(OwnTag::PreTrigger, &preTrigger) != 0 || !ReadAny32(item, OwnTag::StopMode, &stopMode) ||
        item->ReadDouble(OwnTag::StopThreshold, &stopThreshold) != 0) {
        return -1;
    }
    dm_.SetLastRunNumber(lastRun);
    if (ReadAny32(item, OwnTag::SignalAtStart, &v)) dm_.SetSignalOutputAtStart(v != 0);

    // Reads a pair written by SaveOwnItem's reference. A missing pair gives null, the regular case
    // for a condition that needs no publisher. The publishers stand earlier in the file, so
    // FindPublisher can already know them.
    auto findReference = [&](uint16_t keyTag, uint16_t nameTag) -> Publisher* {
        int32_t key = 0;
        WString name;
        if (!ReadAny32(item, keyTag, &key) || !ReadShortText(item, nameTag, 32, name)) {
            item->SetError(0);
            return nullptr;
        }
        return dm_.FindPublisher(key, name);
    };
    dm_.SetStartCondition(startMode, findReference(OwnTag::StartKey, OwnTag::StartVariable), startThreshold,
                          preTrigger);
    dm_.SetStopCondition(stopMode, findReference(OwnTag::StopKey, OwnTag::StopVariable), stopThreshold);
    int32_t keep = 0;
    if (ReadAny32(item, OwnTag::KeepMode, &keep) && keep) {
        Publisher* keepPublisher = findReference(OwnTag::KeepKey, OwnTag::KeepVariable);
        int32_t prompt = 0;
        // The prompt setting is written together with a keep publisher, so it is looked for when
        // one was found and is otherwise taken as off.
        if (keepPublisher) ReadAny32(item, OwnTag::KeepPrompt, &prompt);
        dm_.SetKeepMode(true, prompt != 0, keepPublisher);
    }
    item->SetError(0);

    LoadRuns(item);

    // Older files describe publishers here as well.
    for (int k = 1;; ++k) {
        int32_t key = 0;
        WString name;
        // The lists of keys, names and bodies run in parallel and k picks the same occurrence from
        // each. The first missing part ends the walk, which in files without these fields is at k
        // = 1.
        if (!ReadAny32(item, OwnTag::OldKey, &key, k) || !ReadShortText(item, OwnTag::OldVariable, 32, name, k)) break;
        TaggedFile* raw = nullptr;
        if (item->ReadRecord(OwnTag::OldBody, &raw, k) != 0 || !raw) {
            delete raw;
            break;
        }
        std::unique_ptr<TaggedFile> body(raw);
        if (Publisher* p = dm_.FindPublisher(key, name)) {
            const int r = p->Load(body.get(), false);
            if (IsFailure(r)) return r;
            p->NotifyDescriptionChanged(nullptr);
        }
    }
    item->SetError(0);

    // Gives an optional nested record as an owned object or null. A failed read can still have set
    // the pointer, so it is deleted before returning.
    auto nested = [&](uint16_t tag) -> std::unique_ptr<TaggedFile> {
        TaggedFile* raw = nullptr;
        if (item->ReadRecord(tag, &raw) != 0 || !raw) {
            delete raw;
            item->SetError(0);
            return nullptr;
        }
        return std::unique_ptr<TaggedFile>(raw);
    };
    if (auto counters = nested(OwnTag::StyleCounters)) DataStore::LoadStyleCounters(counters.get());
    if (auto layouts = nested(OwnTag::Layouts)) {
        int layoutResult = 0;
        if (host_ && host_->LoadWindowLayouts(layouts.get(), &layoutResult)) {
            // What could be read of it is applied; the damage is told with the other damaged parts.
            layoutsDamaged_ = layoutResult != 0;
        } else {
            // The host did not take the layouts, so they are kept for the next save. The window
            // order below is treated the same way.
            auto kept = std::make_unique<KeptRecord>();
            if (Keep(*layouts, *kept)) keptLayouts_ = std::move(kept);
        }
    }
    if (auto order = nested(OwnTag::WindowOrder)) {
        if (!(host_ && host_->RestoreWindowOrder(order.get()))) {
            auto kept = std::make_unique<KeptRecord>();
            if (Keep(*order, *kept)) keptOrder_ = std::move(kept);
        }
    }
    return 0;
}

// Finds or makes the publisher named by the item, loads its body and computes derived data again.
// A return other than 0 reports damage that LoadExperiment lists. A publisher that failed is noted
// in failedPublishers_ and stays in the table until the load ends.
int ExperimentDocument::LoadPublisherItem(TaggedFile* item) {
    WString name;
    int32_t key = 0;
    if (!ReadShortText(item, PublisherTag::Variable, 32, name) || !ReadAny32(item, PublisherTag::Key, &key)) {
        item->SetError(0);
        return 0;
    }
    Publisher* p = dm_.FindPublisher(key, name);
    // The publisher item written right behind a calculation, aligner or curve fit that could not be
    // read belongs to it: it goes with its owner.
    const bool derived = key == SourceKey::Calculation || key == SourceKey::CurveFit || key == SourceKey::AlignedCopy;
    if (ownerFailed_ && derived) {
        // The owner's item just before this one could not be read, so this publisher would show
        // results with nothing behind them. The owner is already in the list of what was left out,
        // hence the 0.
        if (p) dm_.DropPublisher(p);
        return 0;
    }
    bool created = false;
    if (!p) {
        // No publisher has this key and name, so the file's own data publisher is made here.
        // Register hands it to the data manager's table; until that succeeds it is deleted here.
        auto* made = new DataPublisher();
        if (made->Register() != 0) {
            delete made;
            return 0;
        }
        made->Deactivate();
        ChannelSensorInfo info{};
        info.sourceKey = key;
        // The key and name are set before the body is read, so the publisher can be identified
        // even when the body turns out damaged.
        CopyText(info.variableName, name.c_str());
        info.dimensionCount = 2;
        made->SetDescription(&info);
        p = made;
        created = true;
    }
    TaggedFile* raw = nullptr;
    const int found = item->ReadRecord(PublisherTag::Body, &raw);
    if (found != 0 || !raw) {
        delete raw;
        // A body that is there but cannot be read is damage; a missing one leaves the description.
        if (IsFailure(found)) {
            // created is stored because DropFailedPublishers treats a publisher made by this load
            // differently from one that existed before.
            failedPublishers_.push_back({p, created});
            return found;
        }
        item->SetError(0);
        return 0;
    }
    std::unique_ptr<TaggedFile> body(raw);
    const int kind = p->GetKind();
    // Asks for samples in the same two kinds for which WritePublisher stores them. The conditions
    // must agree, or the body would be read differently from how it was written.
    const int r = p->Load(body.get(), kind == PublisherKind::RawData || kind == PublisherKind::DigitalTimer);
    if (IsFailure(r)) {
        // Kept in its table until the load ends, so that what reads it can be found and dropped too.
        failedPublishers_.push_back({p, created});
        return r;
    }
    // A calculation's data sets took their names and styles from the file, which emptied them: the
    // formula computes them again, and an aligner aligns its inputs again.
    if (key == SourceKey::Calculation && kind == PublisherKind::Calculation)
        if (auto* calculation = dynamic_cast<Calculation*>(p)) calculation->SetFormula(calculation->GetFormula());
    if (key == SourceKey::AlignedCopy)
        if (auto* aligner = dynamic_cast<AlignerTransform*>(p); aligner && aligner->GetInputCount() > 0)
            aligner->RecomputeAll(false);
    // So does a curve fit's curve: it is fitted again.
    if (key == SourceKey::CurveFit)
        if (auto* fit = dynamic_cast<CurveFit*>(p); fit && fit->GetInputPublisher()) fit->Fit();
    if (created) {
        // Enabled after the body has loaded: publishers made here were deactivated above so that
        // nothing reads them half filled.
        p->SetEnabled(1);
        if (std::u16string_view(p->Description().variableName) == u"secondChannelCounter" && dm_.GetSignalInterface() &&
            host_)
            host_->ConvertRotaryCounters(key);
    }
    return 0;
}

int ExperimentDocument::LoadItem(TaggedFile* item, bool* headerKindSeen) {
    // ownerFailed_ applies to the publisher item directly behind its owner. It is cleared for each
    // new item, and the publisher case restores the remembered value for its own work.
    const bool ownerBefore = ownerFailed_;
    ownerFailed_ = false;
    switch (item->GetKind()) {
        case kItemDataManager:
            if (LoadOwnItem(item) != 0) {
                // Without the run conditions nothing else of the item is read; the file is still usable.
                item->SetError(0);
            }
            return 0;
        case kItemClassicInterface: {
            // In a file whose header named no interface, the item itself decides which source is
            // connected. After a header the choice is already made.
            if (!*headerKindSeen) SelectInterfaceKind(kInterfaceClassic);
            if (DataSource* classic = dm_.GetSignalInterface()) {
                const int r = classic->Load(item);
                if (IsFailure(r)) return r;
            } else {
                KeptRecord kept;
                if (Keep(*item, kept)) keptClassic_.push_back(std::move(kept));
            }
            return 0;
        }
        case kItemPage: {
            // kNoPageOwner is not a failure: without an owner for pages the record is kept and
            // written back by WriteItems. Other results that are not 0 are returned and list the
            // page as left out.
            const int r = host_ ? host_->LoadPage(item) : ExperimentFileHost::kNoPageOwner;
            if (r == ExperimentFileHost::kNoPageOwner) {
                KeptRecord kept;
                if (Keep(*item, kept)) keptPages_.push_back(std::move(kept));
            } else if (r != 0) {
                return r;
            }
            return 0;
        }
        case kItemConstant: {
            CalculatorConstant* constant = nullptr;
            const int r = LoadCalculatorConstant(item, &constant);
            if (IsFailure(r) && r > 0) {
                if (constant) dm_.DeleteConstant(constant);
                return r;
            }
            return 0;
        }
        case kItemCalculation: {
            Calculation* calculation = nullptr;
            if (dm_.NewCalculation(&calculation, 1) != 0 || !calculation) return 0;
            const int r = calculation->Load(item);
            // The calculation is deleted for any failure, but a positive code alone is reported as
            // damage and takes the following publisher item along.
            if (r != 0) {
                dm_.DeleteCalculation(calculation);
                if (r > 0) {
                    ownerFailed_ = true;
                    return r;
                }
                return 0;
            }
            calculation->SetSourceKey(SourceKey::Calculation);
            // Its inputs were read before it: the formula is applied now, so its data exist before its
            // description and styles are read.
            calculation->SetFormula(calculation->GetFormula());
            return 0;
        }
        case kItemPublisher: {
            ownerFailed_ = ownerBefore;
            const int r = LoadPublisherItem(item);
            ownerFailed_ = false;
            return r;
        }
        case kItemAligner: {
            auto* aligner = new AlignerTransform(0, 1);
            if (aligner->Initialize() != 0) {
                delete aligner;
                return 0;
            }
            const int r = aligner->Load(item);
            if (IsFailure(r) && r > 0) {
                dm_.DropPublisher(aligner);
                ownerFailed_ = true;
                return r;
            }
            return 0;
        }
        case kItemCurveFit: {
            // The fit is created first and then filled from the item. If that fails with damage it
            // is deleted, and ownerFailed_ makes the publisher item behind it go too.
            CurveFit* fit = nullptr;
            if (dm_.NewCurveFit(&fit) != 0 || !fit) return 0;
            const int r = fit->Load(item);
            if (IsFailure(r) && r > 0) {
                dm_.DeleteCurveFit(fit);
                ownerFailed_ = true;
                return r;
            }
            return 0;
        }
        case kItemSignalGenerator:
            if (!(host_ && host_->LoadSignalGenerator(item))) {
                KeptRecord kept;
                if (Keep(*item, kept)) keptSignalGenerator_.push_back(std::move(kept));
            }
            return 0;
        case kItemHeader: {
            int32_t primary = 0, sub = 0;
            if (ReadAny32(item, HeaderTag::UiPrimary, &primary) && ReadAny32(item, HeaderTag::UiSub, &sub)) {
                // The program's own language is asked for once per load; -1, set by
                // LoadExperiment, means not yet asked.
                if (loadPrimaryLanguage_ < 0) {
                    unsigned p = 0;
                    GetLanguageIds(p, loadSubLanguage_);
                    loadPrimaryLanguage_ = p;
                }
                const auto ownPrimary = static_cast<unsigned>(loadPrimaryLanguage_);
                const unsigned ownSub = loadSubLanguage_;
                // A differing primary language leads to the message. The sub-language is compared
                // when the own one is not 0, so a program without a specific variant accepts each
                // variant of its language. The message does not stop the load.
                if (static_cast<unsigned>(primary) != ownPrimary ||
                    (ownSub != 0 && static_cast<unsigned>(sub) != ownSub)) {
                    if (UiServices* ui = GetUiServices()) {
                        MessageOptions options{};
                        CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
                        options.answer = 1;
                        ui->ShowMessageById(veltrix_texts::kTextOtherLanguage, kMessageError, &options, nullptr);
                    }
                }
            }
            item->SetError(0);
            int32_t kind = 0;
            if (ReadAny32(item, HeaderTag::Interface, &kind)) {
                // A number outside the known kinds comes from damaged or foreign content and is
                // treated as no interface. Otherwise it would be kept and written again by the
                // next save.
                if (kind < kInterfaceNone || kind > kInterfaceSound) kind = kInterfaceNone;
                SelectInterfaceKind(kind);
                keptInterfaceKind_ = kind;
                *headerKindSeen = true;
            } else {
                item->SetError(0);
            }
            return 0;
        }
        case kItemInterface: {
            WString type;
            TaggedFile* raw = nullptr;
            if (!ReadShortText(item, InterfaceTag::Type, 64, type) || item->ReadRecord(InterfaceTag::Body, &raw) != 0 ||
                !raw) {
                delete raw;
                item->SetError(0);
                return 0;
            }
            std::unique_ptr<TaggedFile> body(raw);
            DataSource* pnp = dm_.GetPlugAndPlay();
            DataSource* mic = dm_.GetMicrophone();
            // Neither source exists, so the whole item is kept, including the type text. ReadAll
            // in Keep takes the record itself, not the fields read above.
            if (!pnp && !mic) {
                KeptRecord kept;
                if (Keep(*item, kept)) keptInterface_.push_back(std::move(kept));
                return 0;
            }
            // The type text asks the sources which of them it belongs to, plug-and-play first.
            // This is needed when no header has chosen one.
            if (!*headerKindSeen) {
                if (pnp && pnp->AcceptsInterfaceType(type.c_str()))
                    SelectInterfaceKind(kInterfacePlugAndPlay);
                else if (mic && mic->AcceptsInterfaceType(type.c_str()))
                    SelectInterfaceKind(kInterfaceSound);
            }
            // The settings go to the source that is connected now. If the header's choice ended
            // with neither connected, they are passed over without an error.
            DataSource* target = pnp && pnp->IsConnected() ? pnp : (mic && mic->IsConnected() ? mic : nullptr);
            if (target) {
                const int r = target->Load(body.get());
                if (IsFailure(r)) return r;
            }
            return 0;
        }
        default: return 0;
    }
}

namespace {

// Whether q computes from x: through its subscriptions, or, when x holds no data to subscribe to,
// through a calculation's variables or a curve fit's input.
bool ComputesFrom(Publisher* q, Publisher* x) {
    if (q->DependsOn(x, true)) return true;
    // DependsOn covers subscriptions, which need data to subscribe to. A publisher whose body
    // failed may have none, so a calculation's variables and a curve fit's input are compared
    // directly.
    if (auto* calculation = dynamic_cast<Calculation*>(q)) {
        for (int i = 0; i < calculation->GetVariableCount(); ++i) {
            CalcVariableInfo v{};
            if (calculation->GetVariable(i, &v) == 0 && v.publisher == x) return true;
        }
    }
    if (auto* fit = dynamic_cast<CurveFit*>(q); fit && fit->GetInputPublisher() == x) return true;
    return false;
}

// The publishers a save writes (the others are helpers their owners rebuild).
bool IsSavedKind(Publisher* p) {
    const int kind = p->GetKind();
    const int key = p->GetSourceKey();
    return kind == PublisherKind::Calculation || kind == PublisherKind::RawData || kind == PublisherKind::Calibration ||
           kind == PublisherKind::DigitalTimer || key == SourceKey::CurveFit || key == SourceKey::AlignedCopy;
}

}  // namespace

void ExperimentDocument::DropFailedPublishers(std::vector<WString>& lines) {
    // Everything that computes from a failed publisher, and what computes from that, is found before
    // anything is deleted.
    std::vector<Publisher*> gone;
    for (const FailedPublisher& failed : failedPublishers_) gone.push_back(failed.publisher);
    std::vector<Publisher*> dependents;
    // gone grows while it is walked, so the loop uses an index: appending may move the elements.
    // If B reads the failed A and C reads B, the first round adds B and the second adds C. The
    // size limit bounds the walk by the table's capacity.
    for (size_t i = 0; i < gone.size() && gone.size() <= static_cast<size_t>(DataManager::kMaxPublishers); ++i) {
        for (Publisher* q = dm_.NextPublisher(nullptr); q; q = dm_.NextPublisher(q)) {
            // Helpers are skipped because their owners make and remove them, and one already in
            // the list is not added twice, which also ends the search when publishers refer to
            // each other.
            if (!IsSavedKind(q) || std::find(gone.begin(), gone.end(), q) != gone.end()) continue;
            if (ComputesFrom(q, gone[i])) {
                gone.push_back(q);
                dependents.push_back(q);
            }
        }
    }
    // Dropping one publisher can take others with it. The pointer is therefore looked for in the
    // table by comparison before it is followed.
    auto present = [this](Publisher* p) {
        for (Publisher* q = dm_.NextPublisher(nullptr); q; q = dm_.NextPublisher(q))
            if (q == p) return true;
        return false;
    };
    // The last found reads the others: it goes first.
    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it) {
        if (!present(*it)) continue;
        WString line;
        // The name is put into the line before the drop, as the description is gone with the
        // publisher.
        line.Format(LoadResString(veltrix_texts::kTextLeftOutDependent).c_str(), (*it)->Description().variableName);
        lines.push_back(std::move(line));
        dm_.DropPublisher(*it);
    }
    for (const FailedPublisher& failed : failedPublishers_)
        if (present(failed.publisher)) dm_.DropPublisher(failed.publisher, !failed.madeByLoad);
    failedPublishers_.clear();
}

bool ExperimentDocument::ConfirmReplacingDamaged(WString& path) {
    // Asks when the target is the very file that could not be read completely. Damage is told with
    // one text; a file whose samples found no room is intact and gets the text about what would be
    // lost.
    const bool damaged = !damagedOriginal_.IsEmpty() && path.View() == damagedOriginal_.View();
    const bool cut = !cutOriginal_.IsEmpty() && path.View() == cutOriginal_.View();
    if (!damaged && !cut) return true;
    // Preset to 2, so without a user interface the original is not replaced and another name is
    // asked for.
    int answer = 2;
    if (UiServices* ui = GetUiServices()) {
        MessageOptions options{};
        CopyText(options.button1, LoadResString(veltrix_texts::kTextYes).c_str());
        CopyText(options.button2, LoadResString(veltrix_texts::kTextNo).c_str());
        CopyText(options.button3, LoadResString(veltrix_texts::kTextCancel).c_str());
        options.cancelButton = 3;
        options.answer = 2;
        WString text;
        text.Format(
            LoadResString(damaged ? veltrix_texts::kTextReplaceDamaged : veltrix_texts::kTextReplaceLeftOut).c_str(),
            path.c_str());
        answer = ui->ShowMessage(text, kMessageWarning, &options, nullptr);
    }
    if (answer == 1) return true;
    // Neither yes nor no: the save is called off, and path still holds the name.
    if (answer != 2) return false;
    // Another name keeps the original as it is.
    path.Empty();
    return host_ && host_->AskSaveName(path);
}

int ExperimentDocument::LoadExperiment(const WString& pathIn, const WString& handOffQuestion) {
    if (busy_) return -1;
    UiServices* ui = GetUiServices();
    if (ui) ui->HideHelpWindow();
    const int state = dm_.GetRunState();
    if (state == kRunRecording || state == kRunWaiting) dm_.StopRun();
    DataManagerHost* shell = dm_.GetHost();
    dm_.SignalGeneratorRunStopped();
    // Asked while the current experiment is still complete. A cancel, a failed save or a save that
    // left changes unsaved ends the open here.
    if (!QuerySave(handOffQuestion)) return -1;
    // Set after QuerySave on purpose: that may call SaveExperiment, which returns -1 while the
    // flag is set. From here on no save or second open may run into the load.
    BusyGuard guard(busy_);

    WString path = pathIn;
    if (path.IsEmpty() && !(host_ && host_->AskOpenName(path))) return -1;

    ExperimentFile file;
    int kind = ExperimentFile::kKindNative;
    // Open said itself when the file could not be opened; a file of another kind is named here.
    if (file.Open(path, true, &kind) != 0) {
        if (file.NotAnExperiment()) ShowDamaged(path, LoadResString(veltrix_texts::kTextNotExperimentFile));
        return -1;
    }

    // A file no importer takes is refused while the open experiment is still there, as a damaged
    // experiment file is. (The importers open the file themselves.)
    if (kind != ExperimentFile::kKindNative) {
        // The importers open the path themselves, so this handle is released before they or the
        // checks need it.
        file.Close();
        // A hand-off file lies in the temporary folder, which others may write: one that is not this user's
        // (another user's file or link under a hand-off's name) is neither read nor, after it, deleted.
        const bool handedName = (kind == ExperimentFile::kKindHandOff && IsHandOffFile(path, u"_QDT_")) ||
                                (kind == ExperimentFile::kKindOstro && IsHandOffFile(path, u"OSTROTMP_"));
        // An empty result stands for nothing to refuse, so files that are no hand-off pass
        // straight on to the importer's own check.
        if (const platform::Result refused = handedName ? platform::RefuseUntrusted(Host(path)) : platform::Result();
            !refused) {
            ShowDamaged(path, OpenFailureReason(DiskFile::FailureOf(refused, Host(path))));
            return -1;
        }
        if (WString problem; host_ && !host_->CheckImportedFile(kind, path, problem)) {
            ShowDamaged(path, problem);
            return -1;
        }
    }

    // A native file whose first item cannot even be found (no sound mark and length behind the magic) has
    // nothing to open: it is named while the experiment on screen stays.
    if (kind == ExperimentFile::kKindNative) {
        // A second object reads the first item, so file keeps its own position for the real load.
        // An empty file and a damaged first item pass, since in the latter the items behind it can
        // still be read.
        ExperimentFile probe;
        int probeKind = ExperimentFile::kKindNative;
        std::unique_ptr<TaggedFile> first;
        if (probe.Open(path, true, &probeKind) == 0) {
            const uint64_t at = probe.Position();
            const int r = probe.ReadRecord(first);
            if (r != ExperimentFile::kRecordRead && r != ExperimentFile::kEndOfItems &&
                r != ExperimentFile::kItemDamaged) {
                WString line;
                line.Format(LoadResString(veltrix_texts::kTextLeftOutItem).c_str(), 1,
                            LoadResString(veltrix_texts::kTextItemKindFirst).c_str(),
                            WString(std::to_string(at).c_str()).c_str(),
                            LoadResString(veltrix_texts::kTextRestUnreadable).c_str());
                ShowDamaged(path, line);
                return -1;
            }
        }
    }

    dm_.SetLoading(true);
    // From here the old experiment is gone. Tests that can refuse a file stand above this line,
    // and failures after it end with an empty or partial experiment.
    dm_.CloseExperiment(false, false, false);
    ForgetKeptRecords();
    dm_.SetExperimentPath(path);
    damagedOriginal_.Empty();
    cutOriginal_.Empty();

    int result = 0;
    if (kind != ExperimentFile::kKindNative) {
        file.Close();
        // The count of failed page writes is compared before and after the import, because an
        // importer may return success although samples found no room.
        const uint32_t pageFailures = DataStore::PageWriteFailures();
        int imported = -1;
        bool handOff = false;
        if (kind == ExperimentFile::kKindLegacyText) {
            imported = host_ ? host_->ImportLegacyTextExperiment(path) : -1;
        } else if (kind == ExperimentFile::kKindHandOff) {
            handOff = IsHandOffFile(path, u"_QDT_");
            imported = host_ ? host_->ImportQuickdeckFile(path) : -1;
        } else {
            handOff = IsHandOffFile(path, u"OSTROTMP_");
            imported = host_ ? host_->ImportOstroFile(path) : -1;
            // A hand-off file is deleted after its import, so it would be a dead entry in the list
            // of recent files.
            if (!handOff && host_) host_->AddRecentFile(path);
        }
        // Samples the temporary folder could not take would leave runs cut short that look whole: the
        // import fails as a whole (the file, a hand-off file too, stays as it is) and says where and why, in a
        // box to be answered (the empty experiment's first tip would replace it in the help window).
        if (DataStore::PageWriteFailures() != pageFailures) {
            // Samples are missing, so the partly imported experiment is closed again. The path
            // goes as well, and imported becomes -1 below, which also keeps the hand-off file from
            // being deleted.
            dm_.CloseExperiment(false, false, false);
            dm_.SetExperimentPath(WString());
            dm_.ClearModified();
            const PagesNotKept pages;
            WString text;
            text.Format(LoadResString(veltrix_texts::kTextImportNotKept).c_str(), path.c_str(), pages.folder.c_str(),
                        pages.why.c_str());
            if (ui) {
                MessageOptions options{};
                CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
                options.answer = 1;
                ui->ShowMessage(text, kMessageError, &options, nullptr);
            }
            imported = -1;
        }
        dm_.SetChangeFlags(kChangeExperiment | kChangeDisplayList | kChangeRunState);
        if (kind != ExperimentFile::kKindLegacyText && host_) host_->RestartServiceTimer();
        dm_.SetLoading(false);
        // The hand-off file goes once its content is in the experiment; after a failed import it
        // stays, so nothing of it is lost.
        if (handOff && imported == 0) {
            platform::RemoveFile(Host(path)).IgnoreError();  // a hand-off file left behind is harmless
            dm_.SetExperimentPath(WString());
        }
        if (shell) shell->SetMainTitle(dm_.GetExperimentPath());
        return imported == 0 ? 0 : -1;
    }

    // The file's window layouts (in the data manager's own item) show the experiment bar again as it was
    // saved; a file without them leaves it as it was before the open.
    const bool barShown = host_ && host_->ExperimentBarShown();
    bool layoutsRead = false;
    if (host_) {
        host_->HideExperimentBar();
        host_->AddRecentFile(path);
    }
    if (ui)
        ui->BeginProgress(LoadResString(veltrix_texts::kTextLoading), 0,
                          static_cast<int>(std::min<uint64_t>(file.Size(), INT32_MAX)), nullptr);
    bool headerKindSeen = false;
    bool cancelled = false;
    // One line per item that could not be read; everything else is kept. An item left out because the
    // temporary folder could not take its samples does not make the file damaged.
    std::vector<WString> leftOut;
    bool damaged = false, pagesLost = false;
    // Makes the line for one left-out item from its number, kind, offset and reason. Kinds 1 to 14
    // have texts following the first one; others, and the 0 passed when the kind is unknown, take
    // the first text itself.
    auto leaveOut = [&](int number, int kind, uint64_t at, unsigned reason) {
        const unsigned kindText = kind >= 1 && kind <= 14
                                      ? veltrix_texts::kTextItemKindFirst + static_cast<unsigned>(kind)
                                      : veltrix_texts::kTextItemKindFirst;
        const WString offset(std::to_string(at).c_str());
        WString line;
        line.Format(LoadResString(veltrix_texts::kTextLeftOutItem).c_str(), number, LoadResString(kindText).c_str(),
                    offset.c_str(), LoadResString(reason).c_str());
        leftOut.push_back(std::move(line));
    };
    // State of an earlier load is cleared. Pointers left in failedPublishers_ would lead to
    // publishers that closing the experiment has removed.
    failedPublishers_.clear();
    ownerFailed_ = false;
    loadPrimaryLanguage_ = -1;
    int itemNumber = 0, itemsLoaded = 0;
    for (;;) {
        if (ui && ui->StepProgress(static_cast<int>(std::min<uint64_t>(file.Position(), INT32_MAX)), 0) == -1) {
            cancelled = true;
            break;
        }
        // Taken before reading, because ReadRecord moves the position behind the item while the
        // message should name its start.
        const uint64_t at = file.Position();
        std::unique_ptr<TaggedFile> item;
        const int r = file.ReadRecord(item);
        if (r == ExperimentFile::kEndOfItems) break;
        ++itemNumber;
        if (r == ExperimentFile::kItemDamaged) {
            damaged = true;
            leaveOut(itemNumber, file.LastKind(), at, veltrix_texts::kTextItemUnreadable);
            // A damaged owner item takes the publisher item behind it along.
            const int kind = file.LastKind();
            // LoadItem does not see this item, so the mark is set here from the kind in the
            // header.
            ownerFailed_ = kind == kItemCalculation || kind == kItemAligner || kind == kItemCurveFit;
            continue;
        }
        if (r != ExperimentFile::kRecordRead) {
            // Without a sound mark and length the next item cannot be found.
            damaged = true;
            leaveOut(itemNumber, 0, at, veltrix_texts::kTextRestUnreadable);
            break;
        }
        layoutsDamaged_ = false;
        // Sampled for each item, so a failure can be put down to missing room in the page folder
        // or to damage in the file. The two lead to different messages and to different questions
        // at the next save.
        const uint32_t pageFailures = DataStore::PageWriteFailures();
        if (LoadItem(item.get(), &headerKindSeen) != 0) {
            const bool notKept = DataStore::PageWriteFailures() != pageFailures;
            (notKept ? pagesLost : damaged) = true;
            leaveOut(itemNumber, item->GetKind(), at,
                     notKept ? veltrix_texts::kTextItemNotKept : veltrix_texts::kTextItemUnreadable);
            continue;
        }
        ++itemsLoaded;
        if (item->GetKind() == kItemDataManager) layoutsRead = true;
        // The item itself loaded and counts as such; just its layouts could not be read
        // completely. It still marks the file as damaged, so replacing it asks first.
        if (layoutsDamaged_) {
            damaged = true;
            leaveOut(itemNumber, item->GetKind(), at, veltrix_texts::kTextLayoutUnreadable);
        }
    }
    // Done after the last item, when dependents that stand later in the file exist too. The call
    // adds a line to the list for each dependent it drops.
    DropFailedPublishers(leftOut);
    ownerFailed_ = false;
    dm_.SetLoading(false);
    // host_ needs no test here, because barShown can be true with a host alone.
    if (!layoutsRead && barShown) host_->ShowExperimentBar(true);

    if (cancelled) {
        // What was rebuilt stays, but without the file's name: a later save must not replace the
        // whole file with a part of it.
        dm_.SetExperimentPath(WString());
        dm_.SetModified();
        if (shell) shell->SetMainTitle(dm_.GetExperimentPath());
        result = -1;
    } else {
        dm_.SetChangeFlags(kChangeExperiment | kChangeDisplayList);
        if (shell) shell->SetMainTitle(path);
        // Loading sets the modified state along the way, and a complete load is no change. A load
        // with parts left out is marked as modified again further down.
        dm_.ClearModified();
        if (host_) host_->RestartServiceTimer();
        // What an open whose only trouble was room for samples says: the folder and why, the file is intact.
        auto showNotKept = [&](const WString& list) {
            const PagesNotKept pages;
            WString text;
            text.Format(LoadResString(veltrix_texts::kTextPagesLeftOut).c_str(), path.c_str(), list.c_str(),
                        pages.folder.c_str(), pages.why.c_str());
            ShowText(text, kMessageError);
        };
        if (!leftOut.empty() && itemsLoaded == 0) {
            // Nothing of the file could be read: the open failed. The new experiment is empty and
            // unchanged, and without the file's name (a save never replaces the damaged file unasked).
            dm_.SetExperimentPath(WString());
            if (shell) shell->SetMainTitle(dm_.GetExperimentPath());
            WString list;
            for (const WString& line : leftOut) {
                if (!list.IsEmpty()) list += u"\n";
                list += line;
            }
            if (damaged || !pagesLost) {
                ShowDamaged(path, list);
            } else {
                list += u"\n";
                showNotKept(list);
            }
            result = -1;
        } else if (!leftOut.empty()) {
            // The experiment is not what the file holds: saving it is a change, and saving over the
            // original asks first (a damaged one as damaged; an intact one saying what would be lost).
            dm_.SetModified();
            WString list;
            for (const WString& line : leftOut) {
                list += line;
                list += u"\n";
            }
            // Damage outweighs missing room: when both occurred, the message and the later
            // question speak of a damaged file. cutOriginal_ is for the case where the file itself
            // is whole.
            if (damaged || !pagesLost) {
                damagedOriginal_ = path;
                WString text;
                text.Format(LoadResString(veltrix_texts::kTextPartsLeftOut).c_str(), path.c_str(), list.c_str());
                ShowText(text, kMessageError);
            } else {
                cutOriginal_ = path;
                showNotKept(list);
            }
        }
    }
    if (ui) ui->EndProgress();
    return result;
}
