// The recording display module (see RecordingDisplay.h).
#include "RecordingDisplay.h"

#include <cstdio>
#include <string>

#include "base/TaggedFile.h"
#include "platform/com_server.h"
#include "display/IZarvoDisplay.h"
#include "display/IZarvoDisplayServices.h"

namespace {

// Provides a COM module whose display class writes the calls it gets as text into one log shared
// by the whole module. DllGetClassObject finds the class in the registration table, whose Create
// function makes the object; the host then drives it through the display interface. Tests reach
// the same state through RecordingDisplayLog, to read or clear the calls and to set the answers
// that ExportData and GetSamplingMode give. Objects share that log, so entries of several displays
// mix in call order.
RecordingDisplayState& State() {
    static RecordingDisplayState state;
    return state;
}

void Log(const char* what) { State().calls.emplace_back(what); }
template <class... A>
void Logf(const char* format, A... args) {
    // snprintf cuts longer entries at 159 characters plus the terminating zero. The arguments must
    // match the format, as nothing here checks them.
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    State().calls.emplace_back(text);
}

// Implements the display slots but leaves the IUnknown methods to the derived class. Several
// slots, such as SetActive and MouseMove, return 0 without logging, so their absence from the log
// does not show that they were not called.
class RecordingDisplay : public IZarvoDisplay {
public:
    HRESULT Initialize(IZarvoDisplayServices* s, IZarvoAppearanceServices*, platform::Rect*, platform::gui::Window*,
                       TaggedFile*, int32_t runState) override {
        // Kept as a plain pointer without AddRef, so it does not keep the host's object alive.
        services = s;
        Logf("Initialize:%d", runState);
        return 0;
    }
    // Ids count up from 0 for each display object and are not reused after RemoveInput. Two inputs
    // restored in turn log "AddInput:0:1" and "AddInput:1:1".
    HRESULT AddInput(DataHandle*, int32_t* id, int32_t restoring) override {
        *id = nextInput++;
        Logf("AddInput:%d:%d", *id, restoring);
        return 0;
    }
    // Reads two values without looking at the sample's count, so the record must exist. %g prints
    // six significant digits: time 1.5 and value 7 at index 0 of input 0 give
    // "ReceiveData:0:1.5:7:0".
    HRESULT ReceiveData(int32_t id, SampleRecord* s, int32_t index) override {
        Logf("ReceiveData:%d:%g:%g:%d", id, s->values[0], s->values[1], index);
        return 0;
    }
    HRESULT RemoveInput(int32_t id) override {
        Logf("RemoveInput:%d", id);
        return 0;
    }
    HRESULT DataHasChanged(int32_t id, int32_t reason) override {
        Logf("DataHasChanged:%d:%d", id, reason);
        return 0;
    }
    HRESULT SelectionHasChanged(int32_t id, SampleRecord*, SampleRecord*, int32_t, int32_t, int32_t,
                                int32_t reason) override {
        Logf("SelectionHasChanged:%d:%d", id, reason);
        return 0;
    }
    HRESULT Draw(platform::Rect*) override {
        Log("Draw");
        return 0;
    }
    HRESULT SetRect(platform::Rect*) override {
        Log("SetRect");
        return 0;
    }
    HRESULT SetActive(int32_t) override { return 0; }
    HRESULT SetRunState(int32_t state) override {
        Logf("SetRunState:%d", state);
        return 0;
    }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return 0; }
    // The position is left out of the entry, so tests can compare it without knowing where the
    // item lies.
    HRESULT MouseButton(int32_t b, int32_t down, int32_t flags, int32_t, int32_t) override {
        Logf("MouseButton:%d:%d:%d", b, down, flags);
        return 0;
    }
    HRESULT MouseDoubleClick(int32_t, int32_t, int32_t) override { return 0; }
    HRESULT ReservedMouseEvent(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT KeyDown(int32_t vk, int32_t ch, int32_t flags) override {
        Logf("KeyDown:%d:%d:%d", vk, ch, flags);
        return 0;
    }
    HRESULT OnTimer(int32_t) override { return 0; }
    HRESULT DragDrop(int32_t, int32_t, int32_t phase, DataDropRecord* record) override {
        std::string text;
        // Stops at the first zero or after 127 characters; a null record gives an empty text. The
        // cast keeps one byte per character, so only plain ASCII is logged faithfully.
        for (int i = 0; record && i < 127 && record->text[i]; ++i) text += static_cast<char>(record->text[i]);
        Logf("DragDrop:%d:%s", phase, text.c_str());
        return 0;
    }
    HRESULT ToolBarCommand(int32_t key, int32_t item) override {
        Logf("ToolBarCommand:%d:%d", key, item);
        return 0;
    }
    // Stores a fixed number under tag 1, which RestoreState reads back: a full round trip logs
    // "RestoreState:4321".
    HRESULT SaveState(TaggedFile* state) override {
        Log("SaveState");
        return state->WriteInt(1, 4321);
    }
    HRESULT RestoreState(TaggedFile* state) override {
        // Starting from 0 keeps the logged number defined if the read stores nothing.
        int32_t v = 0;
        state->ReadInt(1, &v);
        Logf("RestoreState:%d", v);
        return 0;
    }
    HRESULT ExportData(const char16_t*) override { return State().exportAnswer; }
    HRESULT Render(platform::gui::DeviceContext*, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    HRESULT GetDefaultSize(platform::Rect* preferred, platform::Rect* minimum) override {
        Log("GetDefaultSize");
        *preferred = {0, 0, 240, 160};
        *minimum = {0, 0, 40, 30};
        return 0;
    }
    // The raw flag is taken from the shared state at each call, so a test can change it while the
    // display exists.
    HRESULT GetSamplingMode(int32_t* drives, int32_t* raw) override {
        *drives = 0;
        *raw = State().wantsRawSignal;
        return 0;
    }
    HRESULT SampleRateChanged(double) override { return 0; }
    HRESULT EditPreferences(TaggedFile*, IZarvoDisplayServices*) override { return 1; }
    HRESULT ReservedQuery(int32_t, int32_t) override { return 0; }

    IZarvoDisplayServices* services = nullptr;
    int nextInput = 0;
};

// A plain COM object: one reference count, IUnknown only.
class RecordingObject final : public RecordingDisplay {
public:
    // The object starts with no references and QueryInterface takes the first, so the caller
    // receives it with a count of 1. If the interface is refused, nobody holds the object and it
    // is deleted directly, without a "Released" entry.
    static HRESULT Create(platform::com::IUnknown* outer, platform::com::REFIID iid, void** object) {
        using namespace platform::com;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* o = new RecordingObject;
        const HRESULT hr = o->QueryInterface(iid, object);
        if (FAILED(hr)) delete o;
        return hr;
    }
    HRESULT QueryInterface(platform::com::REFIID iid, void** object) override {
        using namespace platform::com;
        // Both accepted ids get the same pointer; for others the output is cleared before failing,
        // as COM requires.
        if (!(iid == IID_IUnknown) && !(iid == IID_IZarvoDisplay)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IZarvoDisplay*>(this);
        AddRef();
        return S_OK;
    }
    // A plain, not atomic, count: it relies on calls staying on one thread, in line with the
    // "Apartment" model in the registration table.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
        // Copied first, because the member no longer exists after the delete.
        const uint32_t left = --refs;
        if (left == 0) {
            Log("Released");
            delete this;
        }
        return left;
    }

private:
    uint32_t refs = 0;
};

const platform::com::server::ClassRegistration kRecordingClasses[] = {
    {CLSID_RecordingDisplay, u"RecordingDisplay Class", u"RecordingDisplay.RecordingDisplay.1",
     u"RecordingDisplay.RecordingDisplay", u"Apartment", &RecordingObject::Create}};

}  // namespace

// C linkage keeps the exported name unmangled, so a lookup by "RecordingDisplayLog" finds it. It
// returns the live state, not a copy, so a test's changes take effect at once.
extern "C" __attribute__((visibility("default"))) RecordingDisplayState* RecordingDisplayLog() { return &State(); }

extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllGetClassObject(
    platform::com::REFCLSID clsid, platform::com::REFIID iid, void** object) {
    return platform::com::server::GetClassObject(kRecordingClasses, clsid, iid, object);
}
extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllCanUnloadNow() {
    // S_FALSE tells COM that the module is still needed, so it is not unloaded on this answer and
    // the log pointer held by a test stays valid.
    return platform::com::S_FALSE;
}
extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllRegisterServer() {
    return platform::com::server::RegisterServer(kRecordingClasses, reinterpret_cast<const void*>(&DllRegisterServer));
}
extern "C" __attribute__((visibility("default"))) platform::com::HRESULT DllUnregisterServer() {
    return platform::com::server::UnregisterServer(kRecordingClasses);
}
