// The native experiment file (".vx") and everything around saving and opening an experiment.
//
// On disk: the mark FF FE, the magic "QK30" as four UTF-16LE characters, then top-level tagged
// records back to back (each with its own mark, u32 total length, u8 kind = ExperimentItemType).
// Every object writes and reads its own record body; ExperimentDocument decides the order, the item
// kinds and the nesting. A save goes into a temporary file beside the chosen one, which replaces it
// only when the whole file was written; a failed save leaves the old file as it was and the
// experiment marked modified. Opening checks the magic and every record length before anything is
// used; a damaged file leaves an empty experiment and a message that names the file.
#pragma once

#include <string_view>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/DiskFile.h"
#include "base/TaggedFile.h"
#include "base/WString.h"

class DataManager;
class DataSource;
class WorkbookPage;

// Record kinds of the items, in writing order.
enum ExperimentItemType : uint8_t {
    kItemHeader = 13,
    kItemClassicInterface = 2,
    kItemInterface = 14,  // plug-and-play manager or sound input
    kItemSignalGenerator = 12,
    kItemConstant = 6,
    kItemCurveFit = 11,
    kItemAligner = 9,
    kItemCalculation = 7,
    kItemPublisher = 8,
    kItemPage = 3,
    kItemDataManager = 1,
};

// Which data source an experiment uses.
enum InterfaceKind : int32_t {
    kInterfaceNone = 0,
    kInterfacePlugAndPlay = 1,
    kInterfaceClassic = 2,
    kInterfaceSound = 3,
};

// The file object: a temporary file that becomes the experiment file, or an opened experiment file
// read item by item.
class ExperimentFile {
public:
    // Create results.
    static constexpr int kCreated = 0;
    static constexpr int kCancelled = 4;
    static constexpr int kTargetLocked = 6;
    static constexpr int kNotCreated = -1;
    // Kinds that Open recognises.
    static constexpr int kKindNative = 0;
    static constexpr int kKindLegacyText = 1;  // "qks"
    static constexpr int kKindHandOff = 2;     // "qd"
    // The signature of a hand-off file ("qd"): exactly one of the two spellings its writers use, the
    // full-screen program's and the importers' own.
    static bool IsHandOffSignature(std::u16string_view text) {
        return text == u"Zarvo Snap Deck!" || text == u"ZARVO Snap Deck!";
    }
    static constexpr int kKindOstro = 3;  // "ostro"
    // Open's result when the file cannot be opened ("Unable to open file." is shown) or is not an
    // experiment file (NotAnExperiment() tells which; the kind is left as it was).
    static constexpr int kOpenFailed = -1;
    // ReadRecord results.
    static constexpr int kRecordRead = 0;
    static constexpr int kEndOfItems = 1;
    static constexpr int kRecordDamaged = -1;
    static constexpr int kItemDamaged = 2;

    ExperimentFile();
    ~ExperimentFile();  // an uncommitted save leaves nothing behind
    ExperimentFile(const ExperimentFile&) = delete;
    ExperimentFile& operator=(const ExperimentFile&) = delete;

    // Starts the temporary file beside the target, holding the mark and the magic. 0, 6 when the
    // target is held by another program, -1 when the temporary file cannot be made.
    int Create(const WString& target);
    // Why the last Create failed (DiskFile::kOpenOk when it did not, or when nothing more is known).
    DiskFile::SaveFailure CreateFailure() const { return createFailure_; }
    DiskFile* GetOutput() const { return file_.get(); }
    // Completes an item written in place into the output; 0 or -1.
    int WriteRecord(TaggedFile* item);
    // Flushes and moves the temporary file over the target: 0, 7 disk full, -1 any other failure.
    int CommitToName();

    // Opens for reading. With detectKind the extension chooses an importer's kind; any other file is
    // native only with the magic. 0 with *kind set; -1 when it cannot be opened or is not an experiment
    // file, *kind untouched either way.
    int Open(const WString& path, bool detectKind, int* kind);
    // Whether the last Open opened the file but found no experiment file's magic in it.
    bool NotAnExperiment() const { return notAnExperiment_; }
    // The next top-level item: 0 with item set, 1 at the end, -1 when the item's mark or length is
    // damaged (nothing of it or behind it can be read), 2 when its mark and length are sound but its
    // fields are not (the item is stepped over; the next one can be read).
    int ReadRecord(std::unique_ptr<TaggedFile>& item);
    // The record kind of the item ReadRecord looked at last.
    uint8_t LastKind() const { return lastKind_; }
    // Closes an opened file (an importer then opens it itself).
    void Close() { file_.reset(); }
    uint64_t Position() const { return next_; }
    uint64_t Size() const { return size_; }

private:
    std::unique_ptr<DiskFile> file_;
    std::filesystem::path target_;
    bool committed_ = false;
    bool notAnExperiment_ = false;
    DiskFile::SaveFailure createFailure_ = DiskFile::kSaveOk;
    uint64_t next_ = 0;
    uint64_t size_ = 0;
    uint8_t lastKind_ = 0;
};

// What saving and opening need of the shell, the workbook and the tool windows. Every default
// answers "not here": the file layer then keeps what it read of that owner and writes it back
// unchanged.
class ExperimentFileHost {
public:
    // LoadPage results besides 0 (loaded) and -1 (failed).
    static constexpr int kNoPageOwner = -2;

    virtual ~ExperimentFileHost() = default;
    // The file dialogs: true with a path chosen.
    virtual bool AskSaveName(WString& /*path*/) { return false; }
    virtual bool AskOpenName(WString& /*path*/) { return false; }
    virtual void AddRecentFile(const WString& /*path*/) {}
    // The "ProductName" string of the program's version block.
    virtual WString ProductName() { return WString(u"Veltrix"); }
    virtual void HideExperimentBar() {}
    // Whether the experiment bar (the Data and Displays panes) is shown, and showing or hiding it.
    virtual bool ExperimentBarShown() { return false; }
    virtual void ShowExperimentBar(bool /*show*/) {}
    // The main window's 63 ms service timer after loading.
    virtual void RestartServiceTimer() {}

    // Workbook pages: their item count for the progress, their item body (false: no page owner).
    virtual int CountPageItems(WorkbookPage* /*page*/) { return 0; }
    virtual bool SavePage(WorkbookPage* /*page*/, TaggedFile* /*item*/, int* /*result*/) { return false; }
    // Makes a hidden page and loads it: 0, -1 failed, kNoPageOwner.
    virtual int LoadPage(TaggedFile* /*item*/) { return kNoPageOwner; }

    // The signal generator window (false: not here).
    virtual bool SaveSignalGenerator(TaggedFile* /*item*/) { return false; }
    virtual bool LoadSignalGenerator(TaggedFile* /*item*/) { return false; }

    // The data manager's nested records 18 (window layouts) and 25 (window order); false: not here. The
    // layouts' result is 0, or the code of a layout record that could not be written or was damaged.
    virtual bool SaveWindowLayouts(TaggedFile* /*layouts*/, int* /*result*/) { return false; }
    virtual bool LoadWindowLayouts(TaggedFile* /*layouts*/, int* /*result*/) { return false; }
    virtual bool SaveWindowOrder(TaggedFile* /*order*/) { return false; }
    virtual bool RestoreWindowOrder(TaggedFile* /*order*/) { return false; }

    // The classic interface's conversion of an older rotary counter measurement.
    virtual void ConvertRotaryCounters(int /*sourceKey*/) {}

    // Whether an importer would take the file of that kind (ExperimentFile's kinds); false with the
    // problem, checked before the open experiment is closed.
    virtual bool CheckImportedFile(int /*kind*/, const WString& /*path*/, WString& /*problem*/) { return true; }
    // The importers of the other kinds of files: 0 or -1 (they report their own failures).
    virtual int ImportLegacyTextExperiment(const WString& /*path*/) { return -1; }
    virtual int ImportQuickdeckFile(const WString& /*path*/) { return -1; }
    virtual int ImportOstroFile(const WString& /*path*/) { return -1; }
};

// The data manager's experiment file operations.
class ExperimentDocument {
public:
    explicit ExperimentDocument(DataManager& dm, ExperimentFileHost* host = nullptr);
    ~ExperimentDocument();
    ExperimentDocument(const ExperimentDocument&) = delete;
    ExperimentDocument& operator=(const ExperimentDocument&) = delete;

    void SetHost(ExperimentFileHost* host) { host_ = host; }

    // 0 written (and when the user cancelled the file dialog or the progress: nothing was written);
    // -1 when nothing or not all could be written (the old file is unchanged, the experiment stays
    // modified and the message says why).
    int SaveExperiment(bool askName);
    // 0 loaded, also when parts of a damaged file were left out (one message lists them; the
    // experiment is then modified and saving over that file asks first); -1 not loaded (cancelled,
    // not openable, not an experiment file). A changed experiment is asked about first: with the
    // save question's text, or, for data another program handed over, with `handOffQuestion`.
    int LoadExperiment(const WString& path, const WString& handOffQuestion = WString());
    // The file opened last when parts of it could not be read (empty otherwise).
    const WString& DamagedOriginal() const { return damagedOriginal_; }
    // The file opened last when it is intact but measurements of it were left out because the temporary
    // folder could not take their samples (empty otherwise): saving over it asks first as well.
    const WString& CutOriginal() const { return cutOriginal_; }
    // True when the caller may go on (saved, not wanted, or nothing to save). A hand-off's question names
    // what was handed over (empty: the save question).
    bool QuerySave(const WString& handOffQuestion = WString());

    int SaveOwnItem(TaggedFile* item);
    int LoadOwnItem(TaggedFile* item);
    void SelectInterfaceKind(int kind);
    // The interface kind a save would write now.
    int ChooseInterfaceKind();

    // Forgets the records kept for owners that are not here (a new experiment has none).
    void ForgetKeptRecords();

    // A name is a hand-off file of the system (and so deleted after its import) only when it lies
    // in the temporary folder and its file name carries the marker.
    static bool IsHandOffFile(const WString& path, const char16_t* marker);
    // The name of a file of another program's kind (".ostro", ".qks", ".qd", any case): saving never
    // writes over it.
    static bool IsImportedName(const WString& path);

private:
    struct KeptRecord {
        uint8_t kind = 0;
        std::vector<uint8_t> fields;  // the record's fields as stored
    };
    static bool Keep(TaggedFile& record, KeptRecord& out);
    static int Replay(const KeptRecord& kept, TaggedFile& target);

    int WriteItems(ExperimentFile& file, int* step);
    int WriteHeader(ExperimentFile& file, int kind);
    int WriteKeptItem(ExperimentFile& file, const KeptRecord& kept);
    int WritePublisher(ExperimentFile& file, class Publisher* publisher);
    int SaveRuns(TaggedFile* item);
    int LoadItem(TaggedFile* item, bool* headerKindSeen);
    int LoadPublisherItem(TaggedFile* item);
    void DropFailedPublishers(std::vector<WString>& lines);
    bool ConfirmReplacingDamaged(WString& path);
    void LoadRuns(TaggedFile* item);
    bool Step(int* position);
    void ShowText(const WString& text, int kind);
    void ShowId(unsigned id, int kind);
    void ShowDamaged(const WString& path, const WString& problem);

    DataManager& dm_;
    ExperimentFileHost* host_ = nullptr;

    // Records of owners that are not here, kept from the last load and written back unchanged.
    std::vector<KeptRecord> keptClassic_, keptInterface_, keptSignalGenerator_, keptPages_;
    std::unique_ptr<KeptRecord> keptLayouts_, keptOrder_;
    int32_t keptInterfaceKind_ = kInterfaceNone;
    bool cancelled_ = false;
    // Bookkeeping of one load: publishers whose items failed (dropped with their dependents at the
    // end), and whether the last owner item (calculation, aligner, curve fit) failed, so that the
    // publisher item written right behind it goes with it.
    struct FailedPublisher {
        class Publisher* publisher;
        bool madeByLoad;
    };
    std::vector<FailedPublisher> failedPublishers_;
    bool ownerFailed_ = false;
    // The program's language ids, read at the first header item of a load (-1: not yet).
    int64_t loadPrimaryLanguage_ = -1;
    unsigned loadSubLanguage_ = 0;
    // The item being read carried a damaged window layout record.
    bool layoutsDamaged_ = false;
    WString damagedOriginal_;
    WString cutOriginal_;
    // A save or an opening pumps messages through its progress: a second one may not start inside it.
    bool busy_ = false;
};
