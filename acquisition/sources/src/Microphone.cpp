// The microphone data source: measurements, delivery of every captured block in order, and the service
// poll that announces the measurement, opens its displays and shows device errors.
#include "acquisition/sources/Microphone.h"

#include <atomic>

#include "base/Registry.h"
#include "base/WString.h"
#include "datamodel/manager/DataManager.h"
#include "datamodel/manager/DataManagerSlave.h"
#include "datamodel/manager/UiServices.h"
#include "platform/context.h"
#include "VeltrixTexts.h"
#include "datamodel/manager/StartupActions.h"

namespace {

// The painter of sensor icons that the program installs: process context state.
struct PainterState {
    std::atomic<SensorIconPainter> painter{nullptr};
};
PainterState& Painter() {
    static const char key = 0;
    return platform::ContextState<PainterState>(&key);
}

// Re-entry guard of Poll, shared by every microphone of the process (UI thread only).
bool gPollBusy = false;

}  // namespace

void SetSensorIconPainter(SensorIconPainter painter) { Painter().painter.store(painter); }
SensorIconPainter GetSensorIconPainter() { return Painter().painter.load(); }

const char16_t* const CMicrophone::kInterfaceType = u"{5CD7CF4D-F1B8-11D3-8D10-0050DAC7C2BB}";
const char16_t* const CMicrophone::kSoundDisplayClass = u"{E39D67D3-C39A-11D3-849B-006097DF6F3A}";
const char16_t* const CMicrophone::kTonelensDisplayClass = u"{253B66AF-F5D7-11D3-8D10-0050DAC7C2BB}";

CMicrophone::CMicrophone() : input(std::make_unique<AudioInput>()) {
    BuildDescriptions();
    recording = new SoundRecording(input->Format(), true);
    Connect(0);
}

CMicrophone::~CMicrophone() {
    // The capture thread ends with the input's close, before the recording it feeds goes.
    input->Close();
    delete recording;
    recording = nullptr;
}

void CMicrophone::BuildDescriptions() {
    namespace t = veltrix_texts;
    WString device;
    input->Describe(device);
    const unsigned names[kMeasurementCount][2] = {
        {t::kTextMicrophoneName, t::kTextMicrophoneVariable},
        {t::kTextMicrophoneRightName, t::kTextMicrophoneRightVariable},
        {t::kTextMicrophoneLeftName, t::kTextMicrophoneLeftVariable},
    };
    for (int id = 0; id < kMeasurementCount; ++id) {
        MeasurementDefinition& d = descriptions[id];
        d.id = static_cast<uint16_t>(id);
        ChannelSensorInfo& info = d.description;
        info = ChannelSensorInfo{};
        CopyText(info.name, 128, LoadResString(names[id][0]).c_str());
        CopyText(info.variableName, 32, LoadResString(names[id][1]).c_str());
        if (id == 0) {
            WString text;
            text.FormatId(t::kTextMicrophoneDescription, device.c_str());
            CopyText(info.description, 512, text.c_str());
        } else {
            CopyText(info.description, 512, device.c_str());
        }
        info.enabled = 1;
        info.sourceKey = SourceKey::SoundCard;
        info.dimensionCount = 2;

        ChannelMeasurementInfo& x = d.xAxis;
        CopyText(x.name, 128, LoadResString(veltrix_texts::kTextTime).c_str());
        CopyText(x.units, 128, LoadResString(veltrix_texts::kTextSeconds).c_str());
        x.upperLimit = 60.0;
        x.lowerLimit = 0.0;
        // The time's step is the sampling interval: a number format made for it (Publisher::SetDimension)
        // gives each sample a time of its own, where 0.0001 s showed one time for four or five in a row.
        const uint32_t rate = input->Format().samplesPerSec;
        x.resolution = rate ? 1.0 / rate : 0.0001;
        x.kind = 1;
        ChannelMeasurementInfo& y = d.yAxis;
        CopyText(y.name, 128, LoadResString(t::kTextSoundLevel).c_str());
        CopyText(y.units, 128, LoadResString(t::kTextSoundLevelUnits).c_str());
        y.upperLimit = 1.0;
        y.lowerLimit = -1.0;
        y.resolution = 0.001;
        y.kind = 0;
    }
}

bool CMicrophone::Detect() {
    if (!recording) return false;
    if (!input->IsOpen()) input->Open();
    const bool wasOpen = input->IsOpen();
    if (wasOpen) input->Close();
    return wasOpen;
}

bool CMicrophone::AcceptsInterfaceType(const char16_t* typeId) {
    return typeId && std::u16string_view(typeId) == kInterfaceType;
}

void CMicrophone::Connect(int) {
    registerPending = 0;
    displayPending = 0;
    if (!connected) return;
    RegistryWriteString(kLastInterfaceKey, kInterfaceType, nullptr, HKEY_CURRENT_USER);
    registerPending = 1;
    present = Detect() ? 1 : 0;
}

int CMicrophone::StartSampling() {
    startResult = 0;
    if (!connected) return 0;
    if (!input->IsOpen()) input->Open();
    recording->Reset(input->Format());
    // Block times begin at 0 with every start: an origin a timed start moved in the run before is gone.
    timeOrigin = 0.0;
    lastDelivered = -1.0;
    ++starts_;
    if (input->Start(recording)) {
        startResult = -1;
        return startResult;
    }
    sampling = 1;
    return 0;
}

double CMicrophone::BlockStart(double sequence, uint32_t bufferLength) const {
    const uint32_t frame = recording->FrameSize();
    const double framesPerBlock = frame ? static_cast<double>(bufferLength / frame) : 0.0;
    return sequence * framesPerBlock * recording->SamplePeriod();
}

int CMicrophone::ProcessData() {
    if (!connected) return 0;
    if (!recording) return -1;
    // A few blocks at most a tick: the rest wait in the recording for the next ticks, which come faster
    // than the device fills blocks, so a backlog shrinks by several a tick.
    DeliverWaiting(kBlocksPerTick);
    return 0;
}

void CMicrophone::DeliverWaiting(size_t most) {
    // The blocks the device filled, oldest first: a tick later than one block (66.7 ms) must not leave the
    // blocks between out of the recorded run. Taken out of the member while they go on, so that a call
    // from inside the delivery finds its own list; a new start inside it ends this one's blocks.
    std::vector<SoundBlockCopy> blocks;
    blocks.swap(waiting_);
    const uint32_t run = starts_;
    if (recording->TakeWaiting(&blocks, most)) {
        for (const SoundBlockCopy& block : blocks) {
            if (!sampling || starts_ != run) break;  // a run time or stop condition ended the run before
            if (block.sequence <= lastDelivered) continue;
            DeliverBlock(block.bytes.data(), static_cast<uint32_t>(block.bytes.size()),
                         BlockStart(block.sequence, block.bufferLength));
            if (starts_ == run) lastDelivered = block.sequence;
        }
    }
    blocks.clear();
    if (waiting_.empty()) waiting_.swap(blocks);  // keeps the room for the next tick
}

void CMicrophone::DeliverBlock(const uint8_t* data, uint32_t bytes, double startTime) {
    const uint8_t outer = delivering_;
    delivering_ = 1;
    SampleRecord record{};
    record.valueCount = 2;
    const uint32_t frame = recording->FrameSize();
    const double period = recording->SamplePeriod();
    const bool stereo = recording->IsStereo();
    // Only 16-bit frames are delivered; the input always records them.
    if (recording->IsSixteenBit() && frame > 0) {
        uint32_t n = 0;
        // The run may stop inside AddSample (a run time, a stop condition), or a new one start: what follows
        // is not its.
        const bool wasSampling = sampling != 0;
        const uint32_t run = starts_;
        for (uint32_t at = 0; (sampling || !wasSampling) && starts_ == run && bytes - at >= frame; at += frame, ++n) {
            record.values[0] = startTime + n * period;
            const uint8_t* p = data + at;
            const auto first = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
            record.values[1] = first / 32768.0;
            if (!stereo) {
                AddSample(index[0], &record);
                continue;
            }
            AddSample(index[2], &record);
            const auto second = static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8)));
            record.values[1] = second / 32768.0;
            AddSample(index[1], &record);
        }
    }
    delivering_ = outer;
}

int CMicrophone::StopSampling() {
    // A stop from outside the delivery (the user's Stop): closing takes every buffer back from the device,
    // and what they hold, with every block still waiting for a tick however long the backlog a stall left,
    // goes into the run before it ends. A stop from inside the delivery (a run time, a stop condition) ends
    // the run at that sample.
    const bool flush = sampling != 0 && !delivering_;
    if (input->IsOpen()) input->Close();
    if (flush && connected && recording) DeliverWaiting(SoundRecording::kMaxWaitingBlocks);
    sampling = 0;
    return 0;
}

// The capture rate is fixed: nothing to apply. The blocks go on whole, so a display that asks for a rate
// (Tonelens does once its waveform is full) leaves no gap in the recorded run.
int CMicrophone::LimitSampleRate(double*) { return 0; }

void CMicrophone::RegisterMeasurements() {
    if (recording->IsStereo()) {
        AddMeasurement(1, &index[1]);
        AddMeasurement(2, &index[2]);
        SetMeasurementActive(index[1], present);
        SetMeasurementActive(index[2], present);
    } else {
        AddMeasurement(0, &index[0]);
        SetMeasurementActive(index[0], present);
    }
    if (DataManager* dm = DataManager::Get()) dm->SetChangeFlags(kChangeRunState);
}

int CMicrophone::Poll() {
    if (gPollBusy) return 0;
    gPollBusy = true;
    if (registerPending) {
        RegisterMeasurements();
        registerPending = 0;
        displayPending = 1;
    } else if (displayPending) {
        displayPending = 0;
        if (recording->IsStereo() && index[1] >= 0 && index[2] >= 0) {
            ShowMeasurement(index[1], kSoundDisplayClass);
            ShowMeasurement(index[1], kTonelensDisplayClass);
            ShowMeasurement(index[2], kTonelensDisplayClass);
        } else if (index[0] >= 0) {
            ShowMeasurement(index[0], kSoundDisplayClass);
            ShowMeasurement(index[0], kTonelensDisplayClass);
        }
    } else if (input->ErrorCount() != 0) {
        const WString text = input->TakeError();
        MessageOptions options{};
        CopyText(options.button1, 128, LoadResString(veltrix_texts::kTextYes).c_str());
        ShowMessage(text.c_str(), 5, &options, nullptr);
    }
    gPollBusy = false;
    return 0;
}

int CMicrophone::Load(TaggedFile*) {
    displayPending = 0;
    RegisterMeasurements();
    registerPending = 0;
    return 0;
}

int CMicrophone::RemoveAllSensors() {
    displayPending = 0;
    registerPending = connected ? 1 : 0;
    for (int& i : index) i = -1;
    return 0;
}

int CMicrophone::DescribeSource(ChannelSensorInfo* out) {
    CopyText(out->name, 128, LoadResString(veltrix_texts::kTextMicrophoneSource).c_str());
    CopyText(out->description, 256, LoadResString(veltrix_texts::kTextMicrophoneSourceDescription).c_str());
    return 0;
}

int CMicrophone::GetMeasurementInfo(int id, ChannelSensorInfo* out) {
    if (id < 0 || id >= kMeasurementCount) return -1;
    *out = descriptions[id].description;
    return 0;
}

int CMicrophone::GetMeasurementAxes(int id, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) {
    if (id < 0 || id >= kMeasurementCount) return -1;
    *x = descriptions[id].xAxis;
    *y = descriptions[id].yAxis;
    return 0;
}

int CMicrophone::GetSensorPicture(int, SensorIconInfo* out, bool isConnected) {
    const int size = out->iconNumber == 2 ? 32 : 16;
    if (SensorIconPainter paint = GetSensorIconPainter())
        out->bitmap = paint(size, kIcon, isConnected ? 0 : kNotReadyIcon);
    out->iconNumber = static_cast<int32_t>(kIcon);
    return 0;
}

void CMicrophone::BuildSetupPicture(SetupPictureList* list) {
    if (!connected || !list) return;
    auto* picture = new SetupPicture();
    picture->source = this;
    picture->plugAndPlay = 1;
    picture->connected = 1;
    picture->bitmapNumber = kSetupBitmap;
    SetupPictureItem item;
    item.kind = kSoundCardKind;
    item.channel = 0;
    item.sourceKey = SourceKey::SoundCard;
    picture->items.push_back(item);
    list->push_back(picture);
}

SensorSetupRecord* CMicrophone::CreateSensorSetup(int) {
    auto* record = new SensorSetupRecord();
    record->name = LoadResString(veltrix_texts::kTextMicrophoneSource);
    record->kind = kSoundCardKind;
    record->setupType = 4;
    record->source = this;
    record->sourceKey = SourceKey::SoundCard;
    record->connected = present;
    return record;
}
