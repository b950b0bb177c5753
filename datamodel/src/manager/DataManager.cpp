// The data manager's tables: publishers, runs, calculations, constants, curve fits, calibrations,
// digital timers, workbook pages and sampling displays; creating, finding, renaming and deleting
// them; and closing an experiment.
#include "datamodel/manager/DataManager.h"

#include <algorithm>
#include <vector>

#include "base/LanguageResources.h"
#include "base/Registry.h"
#include "base/TimeStamp.h"
#include "datamodel/publishers/ClassicInterfaceControl.h"
#include "datamodel/publishers/DataSource.h"
#include "datamodel/publishers/DigitalOutputControl.h"
#include "datamodel/files/ExperimentFile.h"
#include "datamodel/manager/ExperimentObjects.h"
#include "datamodel/store/MeasurementProperties.h"
#include "datamodel/files/OptionFile.h"
#include "datamodel/manager/PluginRegistry.h"
#include "datamodel/manager/StartupActions.h"
#include "datamodel/manager/ShellHooks.h"
#include "datamodel/manager/UiServices.h"
#include "platform/context.h"
#include "VeltrixTexts.h"

namespace {
// The program's data manager (made and owned by the program): process context state.
struct ManagerState {
    // Null before a data manager is constructed and again once the current one is destroyed, so
    // the result of Get() has to be tested before use.
    DataManager* current = nullptr;
};
ManagerState& Manager() {
    // The address of this static identifies the state to ContextState; its value is not read here.
    static const char key = 0;
    return platform::ContextState<ManagerState>(&key);
}

// Texts of the language module that these operations use.

void StampNow(WString& out) {
    // A clock text that cannot be made is left empty rather than half filled, so NewRun and
    // SetRunStopTime then store an empty time.
    if (!FormatTimeStampNow(out)) out.Empty();
}

// The unit must be exactly one character long: "V" and "A" pass, while "mV" fails on its first
// character and "Vs" on its second. Scaled units therefore do not count as the raw quantity in
// FindSourcePublisher.
bool IsVoltsOrAmps(const ChannelMeasurementInfo& d) {
    return (d.units[0] == u'V' || d.units[0] == u'A') && d.units[1] == 0;
}
}  // namespace

DataManager* DataManager::Get() { return Manager().current; }

DataManager::DataManager() {
    SetFollowsCurrent(1);
    // From here on Get() answers this object. A DataManagerSlave registers itself through Get() in
    // its constructor, so one made before this point is entered in no table and gets no notices.
    Manager().current = this;
    SetDataModelHost(this);
}

DataManager::~DataManager() {
    // The document and the options refer to this data manager: they go before its contents.
    document_.reset();
    options_.reset();
    plugins_.reset();
    delete signalInterface;
    signalInterface = nullptr;
    delete microphone;
    microphone = nullptr;
    delete plugAndPlay;
    plugAndPlay = nullptr;
    // This runs after the three sources are deleted and their pointers nulled, because a deleted
    // publisher takes itself out through RemovePublisher, which calls ForgetPublisher on each
    // source pointer that is not null. objects_ must still be usable here, since it deletes the
    // calibrations, calculations, fits and constants.
    ClearContents();
    // Both registrations are withdrawn only if they still name this object, so a data manager that
    // has since taken over stays registered.
    if (GetDataModelHost() == this) SetDataModelHost(nullptr);
    if (Manager().current == this) Manager().current = nullptr;
}

// Hands the three sources over to the data manager, whose destructor deletes them. The old
// pointers are simply overwritten, so call this before any source exists. Initialize later creates
// only those that are still null.
void DataManager::SetDataSources(DataSource* classic, DataSource* pnp, DataSource* mic) {
    signalInterface = classic;
    plugAndPlay = pnp;
    microphone = mic;
}

namespace {

// A problem found at start, told with its text and answered, so that the start-up's own windows do not
// hide it before it is read.
void TellAtStart(unsigned textId, const WString& what) {
    UiServices* ui = GetUiServices();
    // An empty text means there is nothing to tell, which lets Initialize pass the result of each
    // check straight in without testing it first.
    if (!ui || what.IsEmpty()) return;
    WString text;
    text.Format(LoadResString(textId).c_str(), what.c_str());
    MessageOptions options{};
    CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
    options.answer = 1;
    ui->ShowMessage(text, kMessageError, &options, nullptr);
}

// Puts a line break between the entries but none after the last. An empty list gives an empty
// string, which TellAtStart takes as no problem.
WString Lines(const std::vector<WString>& lines) {
    WString out;
    for (const WString& line : lines) {
        if (!out.IsEmpty()) out += u"\n";
        out += line;
    }
    return out;
}

}  // namespace

int DataManager::Initialize() {
    // A settings store that cannot be used (another user's, damaged) is said before anything depends on it:
    // without it no plug-in is listed, and the lists below would be empty without a word.
    TellAtStart(veltrix_texts::kTextSettingsUnusable, SettingsStoreProblems());
    // The plug-in lists are rebuilt from the modules at every start, before the option file says
    // which displays are offered; then the sources that do not exist yet are made, in this order.
    if (plugins_) {
        // The rebuild has to come first, because the refused and failed lists read below are its
        // outcome.
        plugins_->RebuildPluginKeys();
        if (sourceFactory_) sourceFactory_->SortSensorIndex();
        // Taken as a copy, so that the failed modules can be appended without changing the
        // registry's own list. The user then sees refused and failed modules in one message.
        std::vector<WString> notLoaded = plugins_->Refused();
        notLoaded.insert(notLoaded.end(), plugins_->Failed().begin(), plugins_->Failed().end());
        TellAtStart(veltrix_texts::kTextPluginsNotLoaded, Lines(notLoaded));
        TellAtStart(veltrix_texts::kTextSensorDatabaseUnread, plugins_->SensorDatabaseProblem());
    }
    if (options_) options_->LoadOptions();
    if (sourceFactory_) {
        // A source handed in earlier through SetDataSources is kept; the factory fills only the
        // empty pointers. A second call of Initialize therefore makes no second source.
        if (!plugAndPlay) plugAndPlay = sourceFactory_->CreatePlugAndPlay();
        if (!signalInterface) signalInterface = sourceFactory_->CreateClassicInterface();
        if (!microphone) microphone = sourceFactory_->CreateMicrophone();
    }
    return 0;
}

// Answers null both when there is no signal interface and when the one present is of another
// class, since dynamic_cast passes a null pointer through. Callers need just the one test.
ClassicInterfaceControl* DataManager::Classic() const {
    return dynamic_cast<ClassicInterfaceControl*>(signalInterface);
}

// Deletes every object of the experiment: calibrations, calculations, curve fits, publishers, run
// records and constants, in this order.
void DataManager::ClearContents() {
    // Each place is emptied before its object is deleted, so code that runs during the deletion
    // and searches the table no longer finds the dying object. The loops for calculations, curve
    // fits and constants follow the same pattern.
    for (CalibrationTransform*& c : calibrations) {
        if (!c) continue;
        CalibrationTransform* doomed = c;
        c = nullptr;
        if (objects_) objects_->DeleteCalibration(doomed);
    }
    for (Calculation*& c : calculations) {
        if (!c) continue;
        Calculation* doomed = c;
        c = nullptr;
        if (objects_) objects_->DeleteCalculation(doomed);
    }
    for (CurveFit*& c : curveFits) {
        if (!c) continue;
        CurveFit* doomed = c;
        c = nullptr;
        if (objects_) objects_->DeleteCurveFit(doomed);
    }
    for (int i = 0; i < kMaxPublishers; ++i) {
        if (Publisher* p = publishers[i]) {
            // The data sets go first, while the publisher is still whole and in the table, so that
            // its subscribers can be moved away from them.
            DeleteAllDataSets(p);
            delete p;  // leaves the table itself
            publishers[i] = nullptr;
        }
    }
    for (RunRecord*& r : runs) {
        delete r;
        r = nullptr;
    }
    for (CalculatorConstant*& c : constants) {
        if (!c) continue;
        CalculatorConstant* doomed = c;
        c = nullptr;
        if (objects_) objects_->DeleteConstant(doomed);
    }
    // The timers are publishers that were deleted above, so whatever is left here must not be
    // followed. The fill covers the extra place behind the last timer too.
    std::fill(std::begin(timers), std::end(timers), nullptr);
}

// ---- Messages ----

int DataManager::Ask(const WString& text, int kind, unsigned b1, unsigned b2, unsigned b3, int preset) {
    UiServices* ui = GetUiServices();
    // Without a user interface the question answers itself: the preset if it is above 0, otherwise
    // button 1. RenameRun passes 0, so it gets 1 there and renames the whole run.
    if (!ui) return preset > 0 ? preset : 1;
    MessageOptions options{};
    if (b1) CopyText(options.button1, LoadResString(b1).c_str());
    if (b2) CopyText(options.button2, LoadResString(b2).c_str());
    if (b3) CopyText(options.button3, LoadResString(b3).c_str());
    // Only a third button with the Cancel text is marked as the cancel button. Callers such as
    // RenameRun rely on answer 3 meaning that nothing is to be changed.
    if (b3 == veltrix_texts::kTextCancel) options.cancelButton = 3;
    options.answer = preset;
    return ui->ShowMessage(text, kind, &options, nullptr);
}

// Works like the overload above but leaves loading the text to the user interface. The fallback
// answer and the handling of the buttons must stay the same in both, since callers choose between
// them only by the kind of text they have.
int DataManager::Ask(unsigned textId, int kind, unsigned b1, unsigned b2, unsigned b3, int preset) {
    UiServices* ui = GetUiServices();
    if (!ui) return preset > 0 ? preset : 1;
    MessageOptions options{};
    if (b1) CopyText(options.button1, LoadResString(b1).c_str());
    if (b2) CopyText(options.button2, LoadResString(b2).c_str());
    if (b3) CopyText(options.button3, LoadResString(b3).c_str());
    if (b3 == veltrix_texts::kTextCancel) options.cancelButton = 3;
    options.answer = preset;
    return ui->ShowMessageById(textId, kind, &options, nullptr);
}

void DataManager::Message(unsigned textId, int kind) {
    if (UiServices* ui = GetUiServices()) ui->ShowMessageById(textId, kind, nullptr, nullptr);
}

namespace {
// The program's two-button question: true for the positive answer.
bool AskQuestion(unsigned textId) {
    UiServices* ui = GetUiServices();
    // With no user interface the answer is yes, so a deletion started by code goes ahead instead
    // of being refused. AskQuestionText keeps the same rule.
    if (!ui) return true;
    return ui->ShowMessageById(textId, kMessageQuestion, nullptr, nullptr) == 1;
}

// The same question with a text made here (a run's name, the fits that go with it).
bool AskQuestionText(const WString& text) {
    UiServices* ui = GetUiServices();
    if (!ui) return true;
    return ui->ShowMessage(text, kMessageQuestion, nullptr, nullptr) == 1;
}

// The question with, when there are any, the curve fits that go too: "Fit 1, Fit 2" in a sentence of
// its own.
WString WithFitNames(WString question, unsigned fitsText, const std::vector<WString>& names) {
    // Without fits the question goes back unchanged, so it never ends in a sentence with an empty
    // list. The question is a by-value parameter, so appending to it leaves the caller's text
    // alone.
    if (names.empty()) return question;
    WString list;
    for (const WString& n : names) {
        if (!list.IsEmpty()) list += u", ";
        list += n;
    }
    WString line;
    line.FormatId(fitsText, list.c_str());
    question += u" ";
    question += line;
    return question;
}
}  // namespace

void DataManager::ShowError(const WString& text, bool withButton) {
    UiServices* ui = GetUiServices();
    if (!ui) {
        // Without a user interface the base class takes the error, so the text is still handed on.
        DataModelHost::ShowError(text, withButton);
        return;
    }
    if (withButton) {
        MessageOptions options{};
        CopyText(options.button1, LoadResString(veltrix_texts::kTextOk).c_str());
        options.answer = 1;
        ui->ShowMessage(text, kMessageError, &options, nullptr);
    } else {
        ui->ShowMessage(text, kMessageError, nullptr, nullptr);
    }
}

int DataManager::StepProgress(int position, int pumpOnly) {
    UiServices* ui = GetUiServices();
    // 0 lets the caller carry on. CloseExperiment treats -1 from the same call as a cancel, so a
    // missing user interface must not answer that.
    return ui ? ui->StepProgress(position, pumpOnly) : 0;
}

// ---- Publisher table ----

int DataManager::FindPublisherPlace(const Publisher* publisher) const {
    // Free places hold null, so a null argument would otherwise match the first free place and
    // look like a registered publisher.
    if (!publisher) return -1;
    for (int i = 0; i < kMaxPublishers; ++i)
        if (publishers[i] == publisher) return i;
    return -1;
}

// Enters a publisher in the first free place and answers 0, also when it is already there; -1
// means null or a full table. A publisher found in the table is left untouched, so calling this
// again does not bring back a timer that RemoveDigitalTimer took out of the timer list.
int DataManager::AddPublisher(Publisher* publisher) {
    if (!publisher) return -1;
    if (FindPublisherPlace(publisher) >= 0) return 0;
    for (Publisher*& place : publishers) {
        if (place) continue;
        place = publisher;
        SetChangeFlags(kChangeExperiment);
        // Digital timers are listed a second time in `timers`, which has no gaps. If that list is
        // full, the publisher still counts as added, but NextDigitalTimer will not return it.
        if (publisher->GetKind() == PublisherKind::DigitalTimer) {
            for (int t = 0; t < kMaxTimers; ++t) {
                if (!timers[t]) {
                    timers[t] = publisher;
                    break;
                }
            }
            modified = 1;
        }
        return 0;
    }
    return -1;
}

// Takes a publisher out of the table and out of everything here that refers to it: timers,
// sources, start and stop conditions and manual keeping. It does not delete the publisher. An
// unknown pointer gives -1 and changes nothing, so a second call is harmless.
int DataManager::RemovePublisher(Publisher* publisher) {
    const int place = FindPublisherPlace(publisher);
    if (place < 0) return -1;
    publishers[place] = nullptr;
    // Nothing may keep pointing at a publisher that is going away.
    for (int t = 0; t < kMaxTimers; ++t) {
        if (timers[t] == publisher) {
            // Closes the gap by moving the later timers down one place: A, B, C without B becomes
            // A, C. The array has one place more than kMaxTimers, which stays null, so removing
            // the last possible timer copies that null into its place.
            std::copy(timers + t + 1, timers + kMaxTimers + 1, timers + t);
            timers[kMaxTimers] = nullptr;
            break;
        }
    }
    // The sources may hold pointers of their own to the publisher, so each one that exists is told
    // before the publisher goes.
    for (DataSource* s : {signalInterface, plugAndPlay, microphone})
        if (s) s->ForgetPublisher(publisher);
    // The mode is reset together with the pointer, so no start or stop condition is left waiting
    // for a publisher that is gone.
    if (startPublisher == publisher) {
        startPublisher = nullptr;
        startMode = kConditionNone;
    }
    if (stopPublisher == publisher) {
        stopPublisher = nullptr;
        stopMode = kConditionNone;
    }
    if (keepPublisher == publisher) {
        keepPublisher = nullptr;
        keepDataSet = nullptr;
        keepMode = 0;
        keepPrompt = 0;
    }
    SetChangeFlags(kChangeExperiment);
    return 0;
}

// Takes the timer out of the timer list only; it stays in the publisher table. The test for a null
// timer matters because unused places are null and would otherwise match.
int DataManager::RemoveDigitalTimer(Publisher* timer) {
    for (int t = 0; t < kMaxTimers; ++t) {
        if (timers[t] == timer && timer) {
            std::copy(timers + t + 1, timers + kMaxTimers + 1, timers + t);
            timers[kMaxTimers] = nullptr;
            modified = 1;
            return 0;
        }
    }
    return -1;
}

// Steps through the timers: null asks for the first, otherwise the one after `after`. A timer no
// longer in the list ends the walk with null, so ask for the next one before removing the current
// one.
Publisher* DataManager::NextDigitalTimer(Publisher* after) {
    int t = 0;
    if (after) {
        while (t < kMaxTimers && timers[t] != after) ++t;
        if (t == kMaxTimers) return nullptr;
        ++t;
    }
    return t < kMaxTimers ? timers[t] : nullptr;
}

Publisher* DataManager::NextPublisher(Publisher* after, int sourceKey) {
    int start = 0;
    if (after) {
        const int place = FindPublisherPlace(after);
        // The walk continues from the table place of `after`. Once that publisher has been removed
        // there is no place to continue from and the answer is null, so fetch the next publisher
        // before deleting the current one.
        if (place < 0) return nullptr;
        start = place + 1;
    }
    for (int i = start; i < kMaxPublishers; ++i) {
        Publisher* p = publishers[i];
        if (p && (sourceKey == SourceKey::Any || p->GetSourceKey() == sourceKey)) return p;
    }
    return nullptr;
}

Publisher* DataManager::FindPublisher(int sourceKey, const WString& variableName) {
    for (Publisher* p : publishers) {
        if (!p) continue;
        if (sourceKey != SourceKey::Any && p->GetSourceKey() != sourceKey) continue;
        // The whole variable name must match, with case, and the first match in table order wins.
        if (variableName.View() == std::u16string_view(p->Description().variableName)) return p;
    }
    return nullptr;
}

Publisher* DataManager::FindPublisherByImportId(int id) {
    for (Publisher* p : publishers)
        if (p && p->GetImportId() == id) return p;
    return nullptr;
}

int DataManager::CountPublishers(bool enabledOnly) {
    int n = 0;
    for (Publisher* p : publishers)
        if (p && (!enabledOnly || p->IsEnabled())) ++n;
    return n;
}

// Finds the publisher with the raw readings behind a measurement. Raw data, and measurements
// already in plain volts or amperes, answer themselves; otherwise the raw-data publisher with the
// same source key is looked for. Null means there is none.
Publisher* DataManager::FindSourcePublisher(Publisher* publisher) {
    if (!publisher) return nullptr;
    if (publisher->GetKind() == PublisherKind::RawData) return publisher;
    if (publisher->GetDimensionCount() >= 2) {
        const ChannelMeasurementInfo& d0 = publisher->Dimension(0);
        const ChannelMeasurementInfo& d1 = publisher->Dimension(1);
        // The second dimension must be in V or A, and the first must be so too or have kind 1,
        // which NewManualDataPublisher gives to its time dimension. Such a time and "V" pair
        // answers itself, while time and "mV" goes on to the search below.
        if ((IsVoltsOrAmps(d0) || d0.kind == 1) && IsVoltsOrAmps(d1)) return publisher;
    }
    const int key = publisher->GetSourceKey();
    for (Publisher* p : publishers) {
        if (p && p->GetSourceKey() == key && p->GetKind() == PublisherKind::RawData) {
            // This lookup has a side effect: a disabled raw-data publisher is switched on, so that
            // the caller gets one that is in use, and the observers are told of the change.
            if (!p->IsEnabled()) {
                p->SetEnabled(1);
                SetChangeFlags(kChangeExperiment);
            }
            return p;
        }
    }
    return nullptr;
}

// ---- Other tables ----

namespace {
template <typename T, size_t N>
int FindPlace(T* const (&table)[N], const T* object) {
    // Free places are null, so a null object has to be refused here or it would be found in the
    // first free one.
    if (!object) return -1;
    for (size_t i = 0; i < N; ++i)
        if (table[i] == object) return static_cast<int>(i);
    return -1;
}

template <typename T, size_t N>
int FreePlace(T* const (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (!table[i]) return static_cast<int>(i);
    return -1;
}

// The next used place after `after` (from the start when null) whose key matches (any key for 1).
template <typename T, size_t N, typename KeyOf>
T* NextInTable(T* const (&table)[N], T* after, int sourceKey, KeyOf keyOf) {
    size_t start = 0;
    if (after) {
        const int place = FindPlace(table, after);
        // As with NextPublisher, an object that has left its table ends the walk, so step on
        // before deleting.
        if (place < 0) return nullptr;
        start = static_cast<size_t>(place) + 1;
    }
    for (size_t i = start; i < N; ++i)
        if (table[i] && (sourceKey == SourceKey::Any || keyOf(table[i]) == sourceKey)) return table[i];
    return nullptr;
}

// Puts a newly made object into the first free place; `make` answers 0 and the object, or a code.
template <typename T, size_t N, typename Make>
int PlaceNew(T* (&table)[N], T** out, int fullCode, Make make) {
    if (out) *out = nullptr;
    // The place is chosen before anything is made, so a full table costs no object that would have
    // to be deleted again. For the same reason `make` must not add to this table itself, or the
    // chosen place would be overwritten.
    const int place = FreePlace(table);
    if (place < 0) return fullCode;
    T* made = nullptr;
    const int r = make(&made);
    // A maker that reports success without giving an object counts as out of memory, so a result
    // of 0 guarantees a usable object.
    if (r != 0 || !made) return r != 0 ? r : DataManager::kOutOfMemory;
    table[place] = made;
    if (out) *out = made;
    return 0;
}

// Takes an object out of its table and hands it to `drop`.
template <typename T, size_t N, typename Drop>
int RemovePlaced(T* (&table)[N], T* object, int unknownCode, Drop drop) {
    // Only addresses are compared, so a pointer that is not in the table gives `unknownCode`
    // without being followed. The place is emptied before `drop` runs, so a nested delete of the
    // same object finds nothing and stops.
    const int place = FindPlace(table, object);
    if (place < 0) return unknownCode;
    table[place] = nullptr;
    drop(object);
    return 0;
}
}  // namespace

int DataManager::NewCalculation(Calculation** out, int kind) {
    const int r = PlaceNew(calculations, out, kCalculationsFull, [&](Calculation** made) {
        return objects_ ? objects_->NewCalculation(kind, made) : kOutOfMemory;
    });
    // Only a successful change marks the experiment as modified; a full table or a failed creation
    // leaves the flag as it was.
    if (r == 0) modified = 1;
    return r;
}

int DataManager::DeleteCalculation(Calculation* calculation) {
    const int r = RemovePlaced(calculations, calculation, kCalculationUnknown, [&](Calculation* c) {
        if (objects_) objects_->DeleteCalculation(c);
    });
    if (r == 0) modified = 1;
    return r;
}

Calculation* DataManager::NextCalculation(Calculation* after, int sourceKey) {
    return NextInTable(calculations, after, sourceKey, [this](Calculation* c) {
        Publisher* p = objects_ ? objects_->CalculationPublisher(c) : nullptr;
        // A calculation without a publisher gets key 0, so it turns up when the key asked for is
        // Any or 0, but not in a search for a particular sensor.
        return p ? p->GetSourceKey() : 0;
    });
}

int DataManager::NewCurveFit(CurveFit** out) {
    // A full curve fit table gives the same code as a full calculation table, so a caller that
    // words its own message has to know which of the two it asked for.
    const int r = PlaceNew(curveFits, out, kCalculationsFull,
                           [&](CurveFit** made) { return objects_ ? objects_->NewCurveFit(made) : kOutOfMemory; });
    if (r == 0) modified = 1;
    return r;
}

int DataManager::DeleteCurveFit(CurveFit* fit) {
    const int r = RemovePlaced(curveFits, fit, kCalculationUnknown, [&](CurveFit* f) {
        if (objects_) objects_->DeleteCurveFit(f);
    });
    if (r == 0) modified = 1;
    return r;
}

CurveFit* DataManager::NextCurveFit(CurveFit* after, int sourceKey) {
    return NextInTable(curveFits, after, sourceKey, [this](CurveFit* c) {
        Publisher* p = objects_ ? objects_->CurveFitPublisher(c) : nullptr;
        return p ? p->GetSourceKey() : 0;
    });
}

bool DataManager::HasFreeCurveFitSlot() const { return FreePlace(curveFits) >= 0; }

int DataManager::NewConstant(CalculatorConstant** out) {
    // Any failure to make a constant counts as out of memory.
    const int r = PlaceNew(constants, out, kConstantsFull, [&](CalculatorConstant** made) {
        return objects_ && objects_->NewConstant(made) == 0 ? 0 : kOutOfMemory;
    });
    if (r == 0) modified = 1;
    return r;
}

int DataManager::DeleteConstant(CalculatorConstant* constant) {
    const int r = RemovePlaced(constants, constant, kConstantUnknown, [&](CalculatorConstant* c) {
        if (objects_) objects_->DeleteConstant(c);
    });
    if (r == 0) modified = 1;
    return r;
}

CalculatorConstant* DataManager::NextConstant(CalculatorConstant* after, int sourceKey) {
    // A constant belongs to a source directly, so its key comes from the constant itself and not
    // from a publisher as with calculations, fits and calibrations.
    return NextInTable(constants, after, sourceKey,
                       [this](CalculatorConstant* c) { return objects_ ? objects_->ConstantSourceKey(c) : 0; });
}

CalculatorConstant* DataManager::FindConstant(int sourceKey, const WString& name) {
    for (CalculatorConstant* c : constants) {
        if (!c || !objects_) continue;
        if (sourceKey != SourceKey::Any && objects_->ConstantSourceKey(c) != sourceKey) continue;
        if (objects_->ConstantHasName(c, name.c_str())) return c;
    }
    return nullptr;
}

bool DataManager::HasFreeConstantSlot() const { return FreePlace(constants) >= 0; }

int DataManager::NewCalibration(CalibrationTransform** out) {
    // Unlike calculations, fits and constants, making a calibration does not set `modified`, and
    // neither does deleting one. A caller that wants the change to count has to set the flag
    // itself.
    return PlaceNew(calibrations, out, kCalibrationsFull, [&](CalibrationTransform** made) {
        return objects_ ? objects_->NewCalibration(made) : kOutOfMemory;
    });
}

int DataManager::DeleteCalibration(CalibrationTransform* calibration) {
    return RemovePlaced(calibrations, calibration, kCalibrationUnknown, [&](CalibrationTransform* c) {
        if (objects_) objects_->DeleteCalibration(c);
    });
}

CalibrationTransform* DataManager::NextCalibration(CalibrationTransform* after, int sourceKey) {
    return NextInTable(calibrations, after, sourceKey, [this](CalibrationTransform* c) {
        Publisher* p = objects_ ? objects_->CalibrationPublisher(c) : nullptr;
        return p ? p->GetSourceKey() : 0;
    });
}

// ---- Pages and sampling displays ----

int DataManager::AddDisplayContainer(WorkbookPage* page) {
    if (!page) return -1;
    // The used pages stand at the front without gaps, so one pass does both jobs: every page
    // already entered is compared before the first free place is reached. Adding a page twice
    // therefore answers 0 and changes nothing.
    for (int i = 0; i < kMaxPages; ++i) {
        if (pages[i] == page) return 0;
        if (!pages[i]) {
            pages[i] = page;
            // The array has one place more than kMaxPages, so this end mark still fits when the
            // last permitted page is added.
            pages[i + 1] = nullptr;
            SetChangeFlags(kChangeDisplayList);
            return 0;
        }
    }
    return -1;
}

// Walks the pages in order and stops at the first null. Key 0 accepts any page here, whereas the
// publisher and object tables use SourceKey::Any for that.
WorkbookPage* DataManager::NextDisplayContainer(int key, WorkbookPage* after) {
    int i = 0;
    if (after) {
        while (i < kMaxPages && pages[i] && pages[i] != after) ++i;
        if (i == kMaxPages || !pages[i]) return nullptr;
        ++i;
    }
    for (; i < kMaxPages && pages[i]; ++i)
        if (key == 0 || pages[i]->FirstDisplayKey() == key) return pages[i];
    return nullptr;
}

int DataManager::RemoveDisplayContainer(WorkbookPage* page) {
    for (int i = 0; i < kMaxPages && pages[i]; ++i) {
        if (pages[i] != page) continue;
        // Moves the later pages down, including the closing null, so that the list stays without
        // gaps. All loops over the pages stop at the first null and would miss the pages behind a
        // hole.
        std::copy(pages + i + 1, pages + kMaxPages + 1, pages + i);
        pages[kMaxPages] = nullptr;
        SetChangeFlags(kChangeDisplayList);
        modified = 1;
        return 0;
    }
    return -1;
}

void DataManager::AddSamplingDisplay(SamplingDisplayItem* item, const WString& name) {
    if (!item) return;
    // Only the first name is remembered; later displays do not replace it as long as it is not
    // empty.
    if (monitorDisplayName.IsEmpty()) monitorDisplayName = name;
    // Reset before the search for a duplicate, so adding a display that is already listed also
    // clears its earlier rate request.
    item->rateRequested = false;
    int i = 0;
    for (; i < kMaxSamplingDisplays && samplingDisplays[i]; ++i)
        if (samplingDisplays[i] == item) return;
    // When the list is full the display is left out without any sign to the caller.
    if (i < kMaxSamplingDisplays) {
        samplingDisplays[i] = item;
        samplingDisplays[i + 1] = nullptr;
    }
}

void DataManager::RemoveSamplingDisplay(SamplingDisplayItem* item) {
    for (int i = 0; i < kMaxSamplingDisplays && samplingDisplays[i]; ++i) {
        if (samplingDisplays[i] != item) continue;
        std::copy(samplingDisplays + i + 1, samplingDisplays + kMaxSamplingDisplays + 1, samplingDisplays + i);
        samplingDisplays[kMaxSamplingDisplays] = nullptr;
        return;
    }
}

// Counting up to the first null is enough, because adding and removing both keep the list without
// gaps.
int DataManager::CountSamplingDisplays() const {
    int n = 0;
    while (n < kMaxSamplingDisplays && samplingDisplays[n]) ++n;
    return n;
}

// ---- Runs ----

int DataManager::FindRunPlace(uint32_t runNumber) const {
    // The record holds the number as signed while callers pass it unsigned. The cast makes equal
    // bit patterns compare equal, so a stored -1 matches 4294967295.
    for (int i = 0; i < kMaxRuns; ++i)
        if (runs[i] && static_cast<uint32_t>(runs[i]->runNumber) == runNumber) return i;
    return -1;
}

const RunRecord* DataManager::FindRunRecord(uint32_t runNumber) {
    const int place = FindRunPlace(runNumber);
    return place < 0 ? nullptr : runs[place];
}

int DataManager::NewRun(int* runNumber, const WString& startTime, const WString& name) {
    int place = -1;
    for (int i = 0; i < kMaxRuns && place < 0; ++i)
        if (!runs[i]) place = i;
    if (place < 0) return -1;
    // The number follows the last one given, not the place: after run 3 the new run is 4, even if
    // it takes the place of a deleted run 1. A full table has already returned above, so it uses
    // up no number.
    const uint32_t number = lastRunNumber + 1;
    auto* record = new RunRecord{};
    record->runNumber = static_cast<int32_t>(number);
    if (name.IsEmpty()) {
        WString text;
        text.FormatId(veltrix_texts::kTextRunName, static_cast<int32_t>(number));
        CopyText(record->name, text.c_str());
    } else {
        CopyText(record->name, name.c_str());
    }
    if (startTime.IsEmpty()) {
        WString now;
        StampNow(now);
        CopyText(record->startTime, now.c_str());
    } else {
        CopyText(record->startTime, startTime.c_str());
    }
    record->visible = 1;
    // The record enters the table only when it is filled in, and the counter moves on only after
    // that, so other code finds no run without a name.
    runs[place] = record;
    lastRunNumber = number;
    if (runNumber) *runNumber = static_cast<int>(number);
    return 0;
}

int DataManager::MoveRunStart(int runNumber, double time) {
    const int place = FindRunPlace(static_cast<uint32_t>(runNumber));
    if (place < 0) return -1;
    double start = 0.0;
    // A stored start that cannot be read gives nothing to compare with, so the run stays as it is;
    // this is not reported as an error.
    if (!ParseTimeStamp(runs[place]->startTime, start)) return 0;
    // The start only ever moves back. With a stored start of 100.0 and a time of 97.5, the run is
    // shifted by 2.5 and stamped 97.5; a time of 101.0 changes nothing.
    if (time < start) {
        if (plugAndPlay) plugAndPlay->ShiftRun(runNumber, start - time);
        WString stamp;
        if (FormatTimeStamp(time, stamp)) CopyText(runs[place]->startTime, stamp.c_str());
    }
    return 0;
}

int DataManager::SetRunStopTime(int runNumber, const WString& time) {
    const int place = FindRunPlace(static_cast<uint32_t>(runNumber));
    if (place < 0) return -1;
    RunRecord* run = runs[place];
    // An empty time means now. It overwrites whatever is stored, without the comparison below and
    // without notifying the displays.
    if (time.IsEmpty()) {
        WString now;
        StampNow(now);
        CopyText(run->stopTime, now.c_str());
        return 0;
    }
    // A stop time already stored gives way only to one with a positive difference from it. For an
    // equal time the difference is 0, so nothing is written and no display redraws.
    if (run->stopTime[0] != 0 && TimeStampDifference(run->stopTime, time.c_str()) <= 0) return 0;
    CopyText(run->stopTime, time.c_str());
    // The displays redraw the run with its new end.
    for (Publisher* p : publishers) {
        if (!p) continue;
        DataStore* ds = p->FindDataSet(static_cast<uint32_t>(runNumber));
        if (!ds) continue;
        // The subscribers are collected before any of them is notified, so the chain is not being
        // walked while they react. One with several subscriptions to this data set is entered
        // once, and one that has a publisher of its own is left out.
        std::vector<Subscriber*> ends;
        for (auto* e = p->NextSubscriber(nullptr); e; e = p->NextSubscriber(e))
            for (auto* s = e; s; s = p->NextSubscription(s))
                if (s->subscriber && s->handle && s->handle->dataSet == ds && !s->subscriber->GetOwnPublisher() &&
                    std::find(ends.begin(), ends.end(), s->subscriber) == ends.end())
                    ends.push_back(s->subscriber);
        for (Subscriber* s : ends) p->NotifyDataSetChanged(ds, s);
    }
    return 0;
}

int DataManager::GetRun(int runNumber, RunRecord* out) {
    // The caller gets a copy of the record, so changing it does not change the run. An unknown run
    // or a null `out` gives -1.
    const int place = FindRunPlace(static_cast<uint32_t>(runNumber));
    if (place < 0 || !out) return -1;
    *out = *runs[place];
    return 0;
}

int DataManager::GetRunByIndex(int n, RunRecord* out) {
    if (n < 0 || !out) return -1;
    for (RunRecord* r : runs) {
        if (!r) continue;
        // Counts only used places, so gaps left by deleted runs do not matter. With run 1, a gap
        // and run 3 in the table, n = 1 drops to 0 at run 1, skips the gap and answers run 3.
        if (n-- == 0) {
            *out = *r;
            return 0;
        }
    }
    return -1;
}

bool DataManager::IsRunVisible(int runNumber) {
    const int place = FindRunPlace(static_cast<uint32_t>(runNumber));
    // A run without a record counts as visible, so data sets that belong to no recorded run are
    // not hidden.
    return place < 0 || runs[place]->visible != 0;
}

int DataManager::SetRunVisible(int runNumber, int visible) {
    const int place = FindRunPlace(static_cast<uint32_t>(runNumber));
    if (place < 0) return -1;
    runs[place]->visible = visible ? 1 : 0;
    return 0;
}

// Renames one data set, one measurement or a whole run, depending on the run number and the user's
// answer. ApplyTo calls it once for each data set whose name was changed, so the question can come
// up several times for one edit.
void DataManager::RenameRun(Publisher* publisher, DataStore* dataSet, const WString& name) {
    auto renameOne = [&](Publisher* p, DataStore* ds) {
        modified = 1;
        ds->SetName(name);
        p->NotifyDescriptionChanged(ds);
        SetChangeFlags(kChangeExperiment);
    };
    // A number above LastRun is not that of an ordinary run, so there is no whole run to offer:
    // the data set is renamed alone and no question is asked.
    if (publisher && dataSet && dataSet->GetRunNumber() > RunNumber::LastRun) {
        renameOne(publisher, dataSet);
        return;
    }
    if (publisher && dataSet) {
        // Yes renames the whole run, No this data set alone; Cancel keeps every name as it was.
        WString question;
        question.FormatId(veltrix_texts::kTextRenameRun, dataSet->GetName().c_str());
        const int answer = Ask(question, kMessageQuestion, veltrix_texts::kTextYes, veltrix_texts::kTextNo,
                               veltrix_texts::kTextCancel, 0);
        // The answers are button numbers: 3 leaves, 2 is No, and anything else falls through to
        // renaming the whole run.
        if (answer == 3) return;
        if (answer == 2) {
            // This data set is the run of one measurement, in whichever unit it is shown: the measurement's
            // other units take the name too.
            renameOne(publisher, dataSet);
            const std::u16string_view shared = publisher->SharedName();
            const int32_t key = publisher->Description().sourceKey;
            // For entered data, aligned copies and measurements without a shared name, the other
            // publishers with this key are not touched and the rename ends with this one data set.
            if (key == SourceKey::EnteredData || key == SourceKey::AlignedCopy || shared.empty()) return;
            for (Publisher* p : publishers)
                if (p && p != publisher && p->Description().sourceKey == key && p->Description().variableName[0] &&
                    shared == p->SharedName())
                    if (DataStore* ds = p->FindDataSet(dataSet->GetRunNumber())) renameOne(p, ds);
            return;
        }
    }
    // Reached after Yes, or without a question when no publisher was given. The data set then only
    // supplies the run number, and every publisher's data set of that run takes the name, followed
    // by the run record.
    if (!dataSet) return;
    const uint32_t run = dataSet->GetRunNumber();
    for (Publisher* p : publishers) {
        if (!p) continue;
        if (DataStore* ds = p->FindDataSet(run)) renameOne(p, ds);
    }
    const int place = FindRunPlace(run);
    if (place >= 0) {
        modified = 1;
        CopyText(runs[place]->name, name.c_str());
    }
}

bool DataManager::AnyPublisherHasRun(uint32_t runNumber) const {
    for (Publisher* p : publishers)
        if (p && p->FindDataSet(runNumber)) return true;
    return false;
}

void DataManager::DeleteRunRecordIfUnused(uint32_t runNumber) {
    // A run record is shared by all publishers, so it must stay as long as one of them still has
    // data of that run. Deleting the run of a single publisher therefore often leaves the record
    // in place.
    if (AnyPublisherHasRun(runNumber)) return;
    const int place = FindRunPlace(runNumber);
    if (place >= 0) {
        delete runs[place];
        runs[place] = nullptr;
    }
}

// Both filters must agree: a null publisher and SourceKey::Any leave their side open, and with
// both open the run goes from every publisher. FitsOnRun repeats this choice, so a change to the
// filters here has to be made there as well.
void DataManager::DeleteRunDataSets(Publisher* onlyPublisher, int sourceKey, uint32_t runNumber) {
    for (int i = 0; i < kMaxPublishers; ++i) {
        Publisher* p = publishers[i];
        if (!p) continue;
        if (onlyPublisher && p != onlyPublisher) continue;
        if (sourceKey != SourceKey::Any && p->GetSourceKey() != sourceKey) continue;
        if (DataStore* ds = p->FindDataSet(runNumber)) p->DeleteDataSet(ds);
    }
}

// Takes the first data set again and again, since the list shortens with each deletion. The guard
// ends the loop after kMaxDataSets rounds even if the count does not go down.
void DataManager::DeleteAllDataSets(Publisher* publisher) {
    // One by one through the publisher, so its subscribers move away from each data set.
    for (int guard = 0; guard < Publisher::kMaxDataSets && publisher->GetDataSetCount() > 0; ++guard)
        publisher->DeleteDataSet(publisher->GetDataSet(0));
}

// The curve fits made on a data set that deleting the run removes (the same choice of data sets as
// DeleteRunDataSets).
void DataManager::FitsOnRun(Publisher* onlyPublisher, int sourceKey, uint32_t runNumber, std::vector<CurveFit*>& out) {
    if (!objects_) return;
    for (CurveFit* fit : curveFits) {
        if (!fit) continue;
        DataStore* input = nullptr;
        Publisher* source = objects_->CurveFitInput(fit, &input);
        if (!source || !input || input->GetRunNumber() != runNumber) continue;
        if (onlyPublisher && source != onlyPublisher) continue;
        if (sourceKey != SourceKey::Any && source->GetSourceKey() != sourceKey) continue;
        // A fit is listed only if its publisher is in the table and its input is the very data set
        // found there under this number, that is, the one DeleteRunDataSets would delete.
        if (FindPublisherPlace(source) < 0 || source->FindDataSet(runNumber) != input) continue;
        // Appends without clearing `out`, because DeleteAllRuns gathers the fits of all runs in
        // one list. A fit has one input with one run number, so it does not get in twice.
        out.push_back(fit);
    }
}

// The run as the question names it: the run's own name, else the data set's.
WString DataManager::RunNameForQuestion(Publisher* publisher, uint32_t runNumber) const {
    const int place = FindRunPlace(runNumber);
    if (place >= 0 && runs[place]->name[0]) return WString(runs[place]->name);
    if (publisher)
        if (DataStore* ds = publisher->FindDataSet(runNumber)) return ds->GetName();
    // The last resort is the text NewRun gives an unnamed run, so the question still says which
    // run is meant.
    WString number;
    number.FormatId(veltrix_texts::kTextRunName, static_cast<int>(runNumber));
    return number;
}

int DataManager::DeleteRun(Publisher* publisher, int runNumber, bool ask) {
    return DeleteRunWithFits(publisher, static_cast<uint32_t>(runNumber), ask, true);
}

// Deletes one run's data sets. A curve fit made on a data set that goes goes with it (the question
// names the run and those fits), so that no later run takes the deleted one's place in a fit. Without
// `withFits` (an empty run that never began) the fits stay and wait for the next run.
int DataManager::DeleteRunWithFits(Publisher* publisher, uint32_t run, bool ask, bool withFits) {
    Publisher* only = nullptr;
    int sourceKey = SourceKey::Any;
    unsigned question = veltrix_texts::kTextDeleteRun;
    // The publisher decides how far the deletion reaches. Below FirstClassicSensor only this
    // publisher loses the run; from there on every publisher with the same source key does, as
    // they show the same sensor. With no publisher the run goes everywhere.
    if (publisher && publisher->GetSourceKey() < SourceKey::FirstClassicSensor) {
        only = publisher;
        question = veltrix_texts::kTextDeleteRunOfPublisher;
    } else if (publisher) {
        sourceKey = publisher->GetSourceKey();
        question = veltrix_texts::kTextDeleteRunOfSensor;
    }
    std::vector<CurveFit*> fits;
    if (withFits) FitsOnRun(only, sourceKey, run, fits);
    if (ask) {
        std::vector<WString> names;
        // objects_ needs no test here: without it FitsOnRun returns at once and the list is empty.
        for (CurveFit* fit : fits)
            if (Publisher* p = objects_->CurveFitPublisher(fit)) names.push_back(WString(p->Description().name));
        WString text;
        text.FormatId(question, RunNameForQuestion(publisher, run).c_str());
        // Nothing has been changed up to this point, so a refusal can simply return -1.
        if (!AskQuestionText(WithFitNames(text, veltrix_texts::kTextDeleteRunFits, names))) return -1;
    }
    // The fits go before the data sets, so that none of them is left for a moment with an input
    // that has been deleted.
    for (CurveFit* fit : fits) DeleteCurveFit(fit);
    DeleteRunDataSets(only, sourceKey, run);
    bool anyRunData = false;
    for (Publisher* p : publishers) {
        if (!p) continue;
        for (int n = 0; n < p->GetDataSetCount() && !anyRunData; ++n) {
            DataStore* ds = p->GetDataSet(n);
            anyRunData = ds && ds->GetRunNumber() < RunNumber::SpecialBase;
        }
    }
    // Once no data set with a number below SpecialBase is left, numbering starts again and the
    // next run is 1. Otherwise the counter stays, and the number of a deleted run in the middle is
    // not used again.
    if (!anyRunData) lastRunNumber = 0;
    DeleteRunRecordIfUnused(run);
    modified = 1;
    return 0;
}

void DataManager::DeleteLastRun() {
    if (lastRunNumber == 0 || FindRunPlace(lastRunNumber) < 0) return;
    // DeleteRun may already have set the counter to 0, so it is tested again before stepping down.
    // With runs 1 to 3, deleting run 3 leaves 2 and the next run is again 3; if run 3 held the
    // only data, the counter is 0 and stays there.
    if (DeleteRun(nullptr, static_cast<int>(lastRunNumber), true) == 0 && lastRunNumber > 0) --lastRunNumber;
}

void DataManager::DeleteAllRuns() {
    std::vector<CurveFit*> fits;
    // All affected fits are gathered first, so that the user gets one question naming them all
    // instead of one for each run.
    for (uint32_t run = 1; run <= lastRunNumber; ++run) FitsOnRun(nullptr, SourceKey::Any, run, fits);
    std::vector<WString> names;
    for (CurveFit* fit : fits)
        if (Publisher* p = objects_->CurveFitPublisher(fit)) names.push_back(WString(p->Description().name));
    if (!AskQuestionText(WithFitNames(LoadResString(veltrix_texts::kTextDeleteAllRuns),
                                      veltrix_texts::kTextDeleteAllRunsFits, names)))
        return;
    // Works from the last run down without asking again. The loop ends either when DeleteRun
    // resets the counter because no run data is left, or by counting down past numbers that no
    // longer have any.
    while (lastRunNumber > 0) {
        DeleteRun(nullptr, static_cast<int>(lastRunNumber), false);
        if (lastRunNumber > 0) --lastRunNumber;
    }
}

// ---- Publishers ----

void DataManager::NewVariableName(WString& out) {
    // CloseExperiment sets the counter back to 1, so a new experiment begins with DMVAR1, then
    // DMVAR2. A name drawn for a dialog that is then cancelled is skipped, not given out again.
    out.Format(u"DMVAR%ld", variableCounter);
    ++variableCounter;
}

namespace {
// Entered values are what the user typed, with no noise below a resolution to hide: the default
// resolution's zero band would read a typed 1.5e-8 as zero.
void ShowEnteredValuesWhole(NumberFormat& f) { f.SetZeroSnap(false); }
}  // namespace

// Makes a publisher for entered, editable or copied data. The properties are first put together in
// `props`, from the template or from defaults, then offered to the user, and only after that is a
// publisher registered and filled. Null means the user cancelled or registering failed.
Publisher* DataManager::NewDataPublisher(Publisher* templ, DataStore* dataSet, DataStore** out, int dimensions,
                                         bool ask, bool editable, bool copy, bool copyStyles) {
    if (out) *out = nullptr;
    MeasurementProperties props;
    DataSetStyleTable* styles = nullptr;
    WString variable;
    NewVariableName(variable);

    if (templ) {
        if (copyStyles) {
            // The styles of the template's data sets are kept by run number for BeginDataSet. The
            // table belongs to this method and has to be deleted on every way out.
            styles = new DataSetStyleTable{};
            for (int n = 0; n < templ->GetDataSetCount() && styles->count < 100; ++n) {
                DataStore* ds = templ->GetDataSet(n);
                if (!ds) break;
                styles->runNumbers[styles->count] = ds->GetRunNumber();
                styles->styles[styles->count] = ds->Style();
                ++styles->count;
            }
        }
        // After loading, each dimension's numberFormat points to a format owned by `props`, so
        // `props` must live until the dimensions have been handed to the new publisher.
        props.LoadFromPublisher(templ, false, nullptr);
        WString name(props.description.name);
        if (copy)
            name += LoadResString(veltrix_texts::kTextCopy);
        else if (editable)
            name += LoadResString(veltrix_texts::kTextEditableVersion);
        CopyText(props.description.name, name.c_str());
        props.description.enabled = 1;
        // `copy` takes precedence over `editable` for the name and the source key. Key None cuts a
        // copy loose from its sensor, which DetachSource needs, as it then deletes everything
        // under the sensor's key. With neither flag the template's key stays.
        if (copy)
            props.description.sourceKey = SourceKey::None;
        else if (editable)
            props.description.sourceKey = SourceKey::EnteredData;
        props.description.editable = editable ? 1 : 0;
    } else {
        CopyText(props.description.name, LoadResString(veltrix_texts::kTextEnteredName).c_str());
        CopyText(props.description.description, LoadResString(veltrix_texts::kTextEnteredDescription).c_str());
        props.description.enabled = 1;
        props.description.sourceKey = SourceKey::EnteredData;
        props.description.editable = 1;
        // A count out of range is brought into it, so a request for 0 dimensions is treated as a
        // request for 1.
        const int count = std::clamp(dimensions, 1, kMaxDimensions);
        auto fill = [&](ChannelMeasurementInfo& d, int number) {
            d = ChannelMeasurementInfo{};
            WString n;
            n.Format(u"V%d", number);
            CopyText(d.name, n.c_str());
            d.resolution = 0.001;
        };
        // A single column of values needs something to be shown against, so it becomes two
        // dimensions: an index in steps of 1 at 0 and the values, named V1, at 1. With three
        // dimensions the names are V1, V2 and V3; with two, V1 and V2 are replaced by the X and Y
        // texts.
        if (count == 1) {
            props.dimensionCount = 2;
            fill(props.dimensions[1], 1);
            CopyText(props.dimensions[0].name, LoadResString(veltrix_texts::kTextIndexDimension).c_str());
            props.dimensions[0].resolution = 1.0;
            props.dimensions[0].kind = 2;
        } else {
            props.dimensionCount = count;
            for (int d = 0; d < count; ++d) fill(props.dimensions[d], d + 1);
            if (count == 2) {
                CopyText(props.dimensions[0].name, LoadResString(veltrix_texts::kTextX).c_str());
                CopyText(props.dimensions[1].name, LoadResString(veltrix_texts::kTextY).c_str());
            }
        }
        // A null format marks a dimension with no format of its own yet; the loop that fills the
        // publisher recognises it by that.
        for (int d = 0; d < props.dimensionCount; ++d) props.dimensions[d].numberFormat = nullptr;
    }
    // Set after the template is loaded, because loading also copies the template's variable name,
    // and FindPublisher would then meet the same name twice.
    CopyText(props.description.variableName, variable.c_str());
    props.description.dimensionCount = props.dimensionCount;

    // Nothing is registered yet, so a cancel only has to free the styles.
    if (ask && !EditMeasurementProperties(&props)) {
        delete styles;
        return nullptr;
    }

    auto* publisher = new DataPublisher();
    if (publisher->Register() != 0) {
        delete publisher;
        delete styles;
        return nullptr;
    }
    publisher->SetDimensionCount(props.dimensionCount);
    for (int d = 0; d < props.dimensionCount; ++d) {
        // Looks at the dimension as it is after the dialog: if a format has been set there, it is
        // left as it is, and only a still missing one gets the setting for entered values.
        const bool ownFormat = !props.dimensions[d].numberFormat;
        publisher->SetDimension(d, &props.dimensions[d]);
        if (!templ && ownFormat) ShowEnteredValuesWhole(*publisher->GetFormat(d));
    }
    publisher->SetDescription(&props.description);

    // An editable version keeps the run number of its original, so renaming or deleting that run
    // reaches it too. A copy, or a publisher without source data, gets a special number and stays
    // outside the runs.
    const uint32_t run = (dataSet && !copy) ? dataSet->GetRunNumber() : NewSpecialNumber();
    DataStore* created = nullptr;
    publisher->BeginDataSet(run, &created, styles);
    publisher->Deactivate();
    delete styles;

    if (dataSet && created) {
        WString name = dataSet->GetName();
        if (editable && !copy) name += LoadResString(veltrix_texts::kTextEditableSuffix);
        created->SetName(name);
        // The samples are copied one at a time into the new data set, which then no longer depends
        // on the original. A sample that cannot be read is left out.
        SampleRecord sample{};
        for (uint32_t i = 0; i < dataSet->GetCount(); ++i)
            if (dataSet->GetSample(i, &sample) == 0) created->AppendSample(&sample);
    }
    modified = 1;
    if (out) *out = created;
    return publisher;
}

Publisher* DataManager::NewManualDataPublisher(bool ask) {
    MeasurementProperties props;
    // The number in the name comes from the enabled publishers with entered data: with two of them
    // present, the new one is number 3.
    int entered = 0;
    for (Publisher* p : publishers)
        if (p && p->IsEnabled() && p->GetSourceKey() == SourceKey::EnteredData) ++entered;
    WString name;
    name.FormatId(veltrix_texts::kTextManualName, entered + 1);
    CopyText(props.description.name, name.c_str());
    CopyText(props.description.description, LoadResString(veltrix_texts::kTextManualDescription).c_str());
    props.description.enabled = 1;
    props.description.sourceKey = SourceKey::EnteredData;
    props.description.editable = 1;
    WString variable;
    NewVariableName(variable);
    CopyText(props.description.variableName, variable.c_str());
    props.dimensionCount = 2;
    props.description.dimensionCount = 2;
    CopyText(props.dimensions[0].name, LoadResString(veltrix_texts::kTextTime).c_str());
    CopyText(props.dimensions[0].units, LoadResString(veltrix_texts::kTextSeconds).c_str());
    props.dimensions[0].resolution = 0.001;
    // Kind 1 on the time dimension is what lets FindSourcePublisher accept this publisher itself
    // once its values are in volts or amperes.
    props.dimensions[0].kind = 1;
    CopyText(props.dimensions[1].name, LoadResString(veltrix_texts::kTextKeepValue).c_str());
    props.dimensions[1].resolution = 0.001;
    props.dimensions[0].numberFormat = props.dimensions[1].numberFormat = nullptr;

    if (ask && !EditMeasurementProperties(&props)) return nullptr;

    auto* publisher = new DataPublisher();
    if (publisher->Register() != 0) {
        delete publisher;
        return nullptr;
    }
    publisher->SetDimensionCount(props.dimensionCount);
    for (int d = 0; d < props.dimensionCount; ++d) {
        const bool ownFormat = !props.dimensions[d].numberFormat;
        publisher->SetDimension(d, &props.dimensions[d]);
        if (ownFormat) ShowEnteredValuesWhole(*publisher->GetFormat(d));
    }
    publisher->SetDescription(&props.description);
    // Unlike NewDataPublisher, this starts no data set; the publisher is registered and described
    // but still empty.
    publisher->Deactivate();
    return publisher;
}

// Deletes what the user sees as one measurement, in a way that depends on its source key: imported
// and plain publishers go completely, sensor publishers lose only their data, and calculations and
// fits are deleted through their own objects. Each way asks first, and a refusal leaves the
// measurement in place.
void DataManager::DeletePublisher(Publisher* publisher) {
    if (FindPublisherPlace(publisher) < 0) return;
    bool askedForKeep = false;
    if (publisher == keepPublisher) {
        if (!AskQuestion(veltrix_texts::kTextEndManualKeeping)) return;
        keepMode = 0;
        keepPublisher = nullptr;
        keepDataSet = nullptr;
        // Spares a plain publisher the general question at the end, since the user has just
        // agreed. The other kinds still ask their own question.
        askedForKeep = true;
    }
    const int key = publisher->GetSourceKey();
    auto deleteRunByRun = [&]() {
        // Goes through DeleteRun and not DeleteAllDataSets, so that the curve fits on each run and
        // the unused run records go as well. The first data set is taken each time because the
        // list shortens.
        for (int guard = 0; guard < Publisher::kMaxDataSets && publisher->GetDataSetCount() > 0; ++guard) {
            DataStore* ds = publisher->GetDataSet(0);
            if (!ds) break;
            DeleteRun(publisher, static_cast<int>(ds->GetRunNumber()), false);
        }
    };
    if (key >= SourceKey::FirstPlugAndPlay) {
        // The setup record is made only to learn whether the signal interface knows this sensor,
        // and is deleted at once. If it does not, and the plug-and-play source does not own the
        // publisher either, the measurement was imported and nothing else keeps it.
        SensorSetupRecord* record = signalInterface ? signalInterface->CreateSensorSetup(key) : nullptr;
        if (record) {
            delete record;
        } else if (!plugAndPlay || !plugAndPlay->OwnsPublisher(publisher)) {
            // An imported measurement: it goes with its data.
            if (!AskQuestion(veltrix_texts::kTextDeleteImported)) return;
            deleteRunByRun();
            // Clears whatever run-by-run deletion has left, before the publisher itself goes.
            DeleteAllDataSets(publisher);
            delete publisher;
            modified = 1;
            return;
        }
    }
    if (key == SourceKey::SignalOutput || key >= SourceKey::FirstClassicSensor) {
        if (!AskQuestion(veltrix_texts::kTextDeleteSensorData)) return;
        deleteRunByRun();
        return;  // the publisher stays with its source
    }
    if (key == SourceKey::Calculation) {
        if (!AskQuestion(veltrix_texts::kTextDeleteCalculation)) return;
        for (Calculation* c : calculations)
            if (c && objects_ && objects_->CalculationPublisher(c) == publisher) {
                // Deletes the calculation and not its publisher, so that no calculation is left
                // without its output. The loop must stop here, because the match was made through
                // an object that no longer exists.
                DeleteCalculation(c);
                break;
            }
        return;
    }
    if (key == SourceKey::CurveFit) {
        if (!AskQuestion(veltrix_texts::kTextDeleteCurveFit)) return;
        for (CurveFit* f : curveFits)
            if (f && objects_ && objects_->CurveFitPublisher(f) == publisher) {
                DeleteCurveFit(f);
                break;
            }
        return;
    }
    if (!askedForKeep && !AskQuestion(veltrix_texts::kTextDeletePublisher)) return;
    DeleteAllDataSets(publisher);
    delete publisher;
    modified = 1;
}

// Removes a publisher without asking anything, unlike DeletePublisher. It also does not go through
// DeleteRun, so curve fits made on its data and the run records are left alone.
void DataManager::DropPublisher(Publisher* publisher, bool keepSourceMeasurement) {
    if (FindPublisherPlace(publisher) < 0) return;
    if (publisher == keepPublisher) {
        keepMode = 0;
        keepPublisher = nullptr;
        keepDataSet = nullptr;
    }
    if (publisher == startPublisher) startPublisher = nullptr;
    if (publisher == stopPublisher) stopPublisher = nullptr;
    const int key = publisher->GetSourceKey();
    modified = 1;
    if (objects_ && key == SourceKey::Calculation) {
        for (Calculation* c : calculations)
            if (c && objects_->CalculationPublisher(c) == publisher) {
                DeleteCalculation(c);
                return;
            }
    }
    if (objects_ && key == SourceKey::CurveFit) {
        for (CurveFit* f : curveFits)
            if (f && objects_->CurveFitPublisher(f) == publisher) {
                DeleteCurveFit(f);
                return;
            }
    }
    DeleteAllDataSets(publisher);
    // Tells whether a source still needs the publisher. If so, and the caller wants it kept, only
    // its data goes. For plug-and-play keys the key alone is not enough: a setup record or
    // ownership by the source must confirm it, otherwise the publisher is deleted too.
    bool sourceOwned = key == SourceKey::SignalOutput || key >= SourceKey::FirstClassicSensor;
    if (!keepSourceMeasurement) {
        sourceOwned = false;
    } else if (key >= SourceKey::FirstPlugAndPlay) {
        SensorSetupRecord* record = signalInterface ? signalInterface->CreateSensorSetup(key) : nullptr;
        sourceOwned = record || (plugAndPlay && plugAndPlay->OwnsPublisher(publisher));
        delete record;
    }
    if (!sourceOwned) delete publisher;
}

// Removes a sensor from the experiment while keeping its data on the displays. Each data set is
// first copied to a publisher of its own and its subscribers are moved there; only then is
// everything under the sensor's key deleted.
void DataManager::DetachSource(int sourceKey) {
    // Gathered beforehand, because NewDataPublisher enters new publishers in the table while this
    // work goes on.
    std::vector<Publisher*> keyed;
    for (Publisher* p : publishers)
        if (p && p->GetSourceKey() == sourceKey) keyed.push_back(p);
    for (Publisher* p : keyed) {
        // Disabled publishers and those without data are not copied; they are simply deleted
        // below.
        if (!p->IsEnabled() || p->GetDataSetCount() == 0) continue;
        std::vector<DataStore*> sets;
        for (int n = 0; n < p->GetDataSetCount(); ++n)
            if (DataStore* ds = p->GetDataSet(n)) sets.push_back(ds);
        for (DataStore* ds : sets) {
            DataStore* copied = nullptr;
            // The copy gets key None, so the deletion by key further down passes it by. A
            // publisher with three data sets gives three copies, one for each.
            Publisher* copyPublisher = NewDataPublisher(p, ds, &copied, 0, false, false, true, true);
            if (copyPublisher) p->MoveSubscribers(ds, copyPublisher, copied);
        }
    }
    // These go before the publishers, because the keys of calculations and calibrations are read
    // through their publishers.
    if (objects_) {
        for (CalculatorConstant*& c : constants)
            if (c && objects_->ConstantSourceKey(c) == sourceKey) DeleteConstant(c);
        for (Calculation*& c : calculations)
            if (c && objects_->CalculationPublisher(c) &&
                objects_->CalculationPublisher(c)->GetSourceKey() == sourceKey)
                DeleteCalculation(c);
        for (CalibrationTransform*& c : calibrations)
            if (c && objects_->CalibrationPublisher(c) &&
                objects_->CalibrationPublisher(c)->GetSourceKey() == sourceKey)
                DeleteCalibration(c);
    }
    for (int i = 0; i < kMaxPublishers; ++i) {
        Publisher* p = publishers[i];
        if (p && p->GetSourceKey() == sourceKey) {
            DeleteAllDataSets(p);
            delete p;
        }
    }
    modified = 1;
}

int DataManager::ShowMeasurement(const WString& displayClassId, Publisher* publisher) {
    // While an experiment is loading no display is opened for a measurement.
    if (loading || !publisher) return 0;
    for (auto* e = publisher->NextSubscriber(nullptr); e; e = publisher->NextSubscriber(e)) {
        // The data manager's own condition subscription is no display.
        if (e->subscriber && e->subscriber != this && !e->subscriber->GetOwnPublisher()) return 0;
    }
    for (int i = 0; i < kMaxPages && pages[i]; ++i) {
        // An existing page that accepts the measurement is preferred, and the first one to do so
        // ends the search. Only when none does is a new display opened.
        if (pages[i]->AddDataIfTitled(displayClassId.c_str(), publisher)) {
            ShowNoRunNotice();
            return 0;
        }
    }
    if (OpenDisplayOf(displayClassId, publisher, nullptr) == 0) ShowNoRunNotice();
    return -1;
}

// ---- Sources ----

DataSource* DataManager::FirstConnectedSource() const {
    // The order decides which source counts when several are connected: the signal interface comes
    // first. DispatchChanges takes the sample rate it reports from this one.
    for (DataSource* s : {signalInterface, plugAndPlay, microphone})
        if (s && s->IsConnected()) return s;
    return nullptr;
}

int DataManager::GetSensorPicture(int sourceKey, SensorIconInfo* out, bool flag) {
    // Here the plug-and-play source is asked first, and the first source that answers 0 supplies
    // the picture.
    for (DataSource* s : {plugAndPlay, signalInterface, microphone})
        if (s && s->GetSensorPicture(sourceKey, out, flag) == 0) return 0;
    return -1;
}

SetupPictureList* DataManager::NewSetupPictureList() {
    // The list is made even when no source adds to it, so the result is not null, and the caller
    // has to delete it.
    auto* list = new SetupPictureList();
    for (DataSource* s : {plugAndPlay, signalInterface, microphone})
        if (s) s->BuildSetupPicture(list);
    return list;
}

SensorSetupRecordList* DataManager::NewCalibratableSensorList() {
    auto* list = new SensorSetupRecordList();
    // The microphone is not asked, so it does not appear among the sensors that can be calibrated.
    for (DataSource* s : {plugAndPlay, signalInterface})
        if (s) s->CollectCalibratableSensors(list);
    return list;
}

bool DataManager::HasVoltageOutput() {
    ClassicInterfaceControl* classic = Classic();
    return classic && classic->HasVoltageOutput();
}

QXSensor* DataManager::FindQXSensor(int kind, int channel) {
    ClassicInterfaceControl* classic = Classic();
    return classic ? classic->FindQXSensor(kind, channel) : nullptr;
}

QXSensor* DataManager::FindQXSensorById(int id) {
    ClassicInterfaceControl* classic = Classic();
    return classic ? classic->FindQXSensorById(id) : nullptr;
}

int DataManager::SetDigitalOutput(int interfaceNumber, int output, int on) {
    // Interfaces are counted from 1 and have outputs 1 and 2; other numbers are refused before the
    // source is touched. A connected source that does not implement DigitalOutputControl also
    // gives -1.
    if (!plugAndPlay || !plugAndPlay->IsConnected() || (output != 1 && output != 2) || interfaceNumber < 1) return -1;
    auto* outputs = dynamic_cast<DigitalOutputControl*>(plugAndPlay);
    return outputs ? outputs->SetDigitalOutput(interfaceNumber, output, on) : -1;
}

void DataManager::ShowTimerSetup(Publisher* timer) {
    ClassicInterfaceControl* classic = Classic();
    // The classic interface handles the setup when a particular timer is given or it has timing
    // sensors. In other cases the plug-and-play source shows its window, provided it is connected.
    if (classic && (timer || classic->HasTimingSensors())) {
        classic->ShowTimerSetup(timer);
        return;
    }
    if (plugAndPlay && plugAndPlay->IsConnected()) plugAndPlay->ShowSetupWindow();
}

int DataManager::NextSensorIndexEntry(bool next, int id) {
    const int count = sensorIndex_ ? sensorIndex_->GetCount() : 0;
    // The search goes on behind the last hit, or starts at 0 when `next` is false or there was no
    // hit. After a hit at 4 it looks from 5 on; at the end the cursor becomes -1, so the following
    // call starts from the beginning again. An id of 0 accepts any sensor.
    int i = next && sensorIndexCursor_ >= 0 ? sensorIndexCursor_ + 1 : 0;
    for (; i < count; ++i)
        if (id == 0 || sensorIndex_->GetSensorType(i) == id) break;
    sensorIndexCursor_ = i < count ? i : -1;
    return sensorIndexCursor_;
}

// ---- Closing an experiment ----

int DataManager::ProgressStep(bool withProgress, int position) {
    if (!withProgress) return 0;
    UiServices* ui = GetUiServices();
    return ui ? ui->StepProgress(position, 0) : 0;
}

int DataManager::CloseExperiment(bool ask, bool showSetup, bool withProgress) {
    // The run is stopped before the question about saving, so that the data no longer grows while
    // the user decides. It stays stopped even if the user then cancels.
    if (runState == kRunRecording || runState == kRunWaiting) StopRun();
    SignalGeneratorRunStopped();
    if (ask && QuerySave() == -1) return -1;

    UiServices* ui = withProgress ? GetUiServices() : nullptr;
    if (ui) ui->BeginProgress(LoadResString(veltrix_texts::kTextClosing), 0, 10, nullptr);
    // A cancel is honoured only before anything is cleared: once clearing has begun it runs to the
    // end, so the caller never sees an experiment that is half gone.
    if (ProgressStep(ui != nullptr, 1) == -1) {
        Message(veltrix_texts::kTextCloseCancelled, kMessageError);
        // `ui` cannot be null in this branch, because ProgressStep answers 0 without progress and
        // never -1.
        ReadOptionFile();
        ui->EndProgress();
        return -1;
    }

    ProgressStep(ui != nullptr, 2);
    lastRunNumber = 0;
    nextSpecialNumber = RunNumber::SpecialBase;
    if (host_) {
        host_->CloseChildWindows();
        host_->ShowExperimentWindowAsOption();
    }

    ProgressStep(ui != nullptr, 3);
    // The sources let go of their sensors before the publishers are deleted below.
    for (DataSource* s : {signalInterface, plugAndPlay, microphone})
        if (s) s->RemoveAllSensors();
    if (plugAndPlay && timers_) timers_->KillTimer(kServiceTimerId);
    SetChangeFlags(kChangeRunState);

    ProgressStep(ui != nullptr, 4);
    // Calibrations, calculations and fits go before the publishers, in the same order as in
    // ClearContents. Each Delete call empties the place itself, so the loop needs only the pointer
    // it has read.
    for (CalibrationTransform* c : calibrations)
        if (c) DeleteCalibration(c);
    ProgressStep(ui != nullptr, 5);
    for (Calculation* c : calculations)
        if (c) DeleteCalculation(c);
    ProgressStep(ui != nullptr, 6);
    for (CurveFit* c : curveFits)
        if (c) DeleteCurveFit(c);
    ProgressStep(ui != nullptr, 7);
    for (int i = 0; i < kMaxPublishers; ++i) {
        if (Publisher* p = publishers[i]) {
            DeleteAllDataSets(p);
            delete p;
            publishers[i] = nullptr;
        }
    }
    ProgressStep(ui != nullptr, 8);
    for (RunRecord*& r : runs) {
        delete r;
        r = nullptr;
    }
    for (CalculatorConstant* c : constants)
        if (c) DeleteConstant(c);

    ProgressStep(ui != nullptr, 9);
    if (host_) {
        host_->ShowSetupWindow(signalInterface && signalInterface->IsConnected() && showSetup);
        host_->CreateToolWindowsHidden();
        host_->RedrawToolbar();
    }

    ClearConditions();
    runState = kRunStopped;
    // The clock of a new experiment starts from nothing: the last run's length is not shown on it.
    ClearRunClock();
    signalOutputAtStart = 1;
    SetFollowsCurrent(1);
    // The publishers that carried the earlier names are gone, so numbering can start again at
    // DMVAR1 without a clash.
    variableCounter = 1;
    experimentPath.Empty();
    if (host_) host_->SetMainTitle(experimentPath);
    // Must come after the deletions, because DeleteCalculation, DeleteCurveFit and DeleteConstant
    // set this flag; otherwise the empty experiment would count as changed.
    modified = 0;
    // Nothing is delivered here: the flags wait for DispatchChanges, so the observers see the
    // finished new experiment and not a stage in between.
    SetChangeFlags(kChangeExperiment | kChangeDisplayList);
    // A new experiment keeps nothing of the last file's foreign records (a load forgets them itself).
    if (document_ && !loading) document_->ForgetKeptRecords();
    ReadOptionFile();
    if (ui) ui->EndProgress();
    return 0;
}
