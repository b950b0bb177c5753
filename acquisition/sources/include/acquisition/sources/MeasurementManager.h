// MeasurementManager: one measuring thing of the plug-and-play data source (a Plindo sensor, a timer,
// the balance, the spectrophotometer). It owns the definitions of its measurements, registers them
// with the data model through the source's data services, puts new ones into their default displays
// and offers name, icon and readiness to the setup window.
#pragma once

#include <cstdint>
#include <vector>

#include "acquisition/sources/MeasurementDefinition.h"
#include "base/WString.h"

class IZarvoDataServices;
struct ChannelMeasurementInfo;

// An icon as pixels (0x00RRGGBB, row by row), size × size; white when created.
// Fills one axis of a measurement description (the managers' measurement tables use it).
void SetAxis(ChannelMeasurementInfo& axis, const WString& name, const WString& units, double upper, double lower,
             double resolution, int kind);

struct IconImage {
    explicit IconImage(int size = 16) : size(size), pixels(static_cast<size_t>(size * size), 0xFFFFFF) {}
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * size + x)]; }
    void Set(int x, int y, uint32_t rgb) { pixels[static_cast<size_t>(y * size + x)] = rgb; }
    int size;
    std::vector<uint32_t> pixels;
};

// What GetIcon asks the window side to draw: the module's icon when there is one (module path empty:
// the language module), else the manager's own pixels, and the overlay icon over either (0: none).
struct ManagerIconRequest {
    int size = 16;
    unsigned iconId = 0;
    const char16_t* iconModule = u"";
    const IconImage* drawn = nullptr;  // null when the manager draws nothing
    unsigned overlay = 0;
};
// Answers a new bitmap (a platform::gui::Bitmap the caller owns) or null. Installed by the window side.
using ManagerIconPainter = void* (*)(const ManagerIconRequest& request);
void SetManagerIconPainter(ManagerIconPainter painter);

class MeasurementManager {
public:
    static constexpr unsigned kNotReadyIcon = 371;

    MeasurementManager(IZarvoDataServices* services, int id);
    virtual ~MeasurementManager();
    MeasurementManager(const MeasurementManager&) = delete;
    MeasurementManager& operator=(const MeasurementManager&) = delete;

    // Slot order: DrawIcon, IsReady, EnableMeasurement, LinkMeasurements.
    virtual bool DrawIcon(IconImage* image, bool large);
    virtual bool IsReady();
    virtual int EnableMeasurement(int id, bool on);
    virtual int LinkMeasurements(int a, int b);

    void AddMeasurement(MeasurementDefinition* definition);  // takes ownership
    void LinkDefinitions();
    MeasurementDefinition* FindMeasurement(uint16_t id) const;
    MeasurementDefinition* FindGroupHead(uint16_t id) const;
    bool IsGroupEnabled(uint16_t id) const;
    void SetActive(bool on);
    int BeginDataSets(int32_t* runNumber, const char16_t* runName, double startTime);
    void ResetRunState(bool clearOffsets);
    void PickDefaultDisplay(int index, int displayKind);
    int AssignDisplays();
    void RefreshEnabled();
    int GetMeasurementInfo(int id, ChannelSensorInfo* out) const;
    int GetMeasurementAxes(int id, ChannelMeasurementInfo* x, ChannelMeasurementInfo* y) const;
    // A new bitmap through the installed painter (null without one); *size is asked as 2 for 32 × 32
    // and handed back as 0.
    void* GetIcon(int* size, bool flag);
    void AppendNameSuffix(const WString& suffix, bool measurementsToo);
    void ReleaseDefinitions();

    // The display class identifier of a definition's display kind (null for none).
    static const char16_t* DisplayClassOf(int displayKind);

    int GetId() const { return id; }
    // The run of the last BeginDataSets; 0 while the manager has no data set.
    int GetRunNumber() const { return runNumber; }
    const WString& GetName() const { return name; }
    void SetName(const WString& text) { name = text; }
    const WString& GetCode() const { return code; }
    MeasurementDefinition* FirstDefinition() const { return firstDefinition; }
    MeasurementDefinition* FirstSampled() const { return firstSampled; }
    int GetSampleSize() const { return sampleSize; }
    IZarvoDataServices* Services() const { return services; }

protected:
    int id;
    MeasurementDefinition* firstDefinition = nullptr;
    MeasurementDefinition* firstSampled = nullptr;
    int sampleSize = 0;
    int runNumber = 0;
    WString name;
    WString code;
    int iconId = 0;
    WString iconModule;
    IZarvoDataServices* services;
};
