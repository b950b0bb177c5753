// Two-point sensor calibration as a transform.
#include "datamodel/calculator/CalibrationTransform.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "datamodel/manager/DataModelHost.h"
#include "datamodel/store/DataStore.h"

CalibrationTransform::CalibrationTransform() : Transform(0) {}

// Hands the caller an initialized object to own. If allocation or Initialize fails, *out stays
// null and a half-built object is deleted.
int CalibrationTransform::Make(CalibrationTransform** out) {
    if (out == nullptr) return -1;
    *out = nullptr;
    auto* c = new (std::nothrow) CalibrationTransform();
    if (c == nullptr) return 2;
    static const char16_t kName[] = u"Calibration";
    std::memset(c->description.name, 0, sizeof(c->description.name));
    std::memcpy(c->description.name, kName, sizeof(kName));
    c->description.enabled = 1;
    const int r = c->Initialize();
    if (r != 0) {
        delete c;
        return r;
    }
    *out = c;
    return 0;
}

CalibrationTransform::~CalibrationTransform() {
    delete pointStore;
    pointStore = nullptr;
}

void CalibrationTransform::SetPointStore(DataStore* store) {
    // Setting the same store again must do nothing: the delete below would otherwise free the very
    // store being kept.
    if (store == pointStore) return;
    delete pointStore;
    pointStore = store;
}

int CalibrationTransform::Register() {
    Subscriber::active = 1;
    return Publisher::Register();
}

int CalibrationTransform::Initialize() {
    Subscriber::active = 1;
    return Register();
}

// A non-null p must hold two points whatever count says, since both are read. With null, the
// current line stays in use.
void CalibrationTransform::SetCalibration(int32_t count, const Point* p) {
    pointCount = count;
    if (p != nullptr) SetPoints(p[0], p[1]);
}

void CalibrationTransform::SetPoints(const Point& p0, const Point& p1) {
    points[0] = p0;
    points[1] = p1;
    const double dx = p1.x - p0.x;
    // NAN for equal x spreads into o, so the finite test below also catches this case.
    const double s = dx != 0 ? (p1.y - p0.y) / dx : NAN;
    // Puts the line through the midpoint of the two points. For (0, 1) and (10, 21), s is 2 and o
    // is (22 - 2 * 10) / 2 = 1.
    const double o = ((p1.y + p0.y) - s * (p1.x + p0.x)) / 2;
    lineValid = std::isfinite(s) && std::isfinite(o);
    // Two points at the same x (or unusable numbers) describe no line: pass raw values through
    // rather than publish infinities.
    slope = lineValid ? s : 1.0;
    offset = lineValid ? o : 0.0;
}

void CalibrationTransform::GetPoints(Point* out) const {
    if (out == nullptr) return;
    out[0] = points[0];
    out[1] = points[1];
}

void CalibrationTransform::Apply(SampleRecord* sample) const { sample->values[1] = slope * sample->values[1] + offset; }

void CalibrationTransform::ReceiveData(DataHandle*, const SampleRecord* sample, bool) {
    SampleRecord out = *sample;
    Apply(&out);
    Publish(&out);
}

// Takes the first publisher in host order with this sourceKey and name; -1 means that none
// matched.
int CalibrationTransform::SubscribeByName(const WString& variableName) {
    const std::u16string_view wanted = variableName.View();
    DataModelHost* host = GetDataModelHost();
    for (Publisher* p = host->NextPublisher(nullptr); p != nullptr; p = host->NextPublisher(p)) {
        // Without this skip the transform could subscribe to its own output.
        if (p == static_cast<Publisher*>(this)) continue;
        const ChannelSensorInfo& d = p->Description();
        if (d.sourceKey != description.sourceKey) continue;
        // The scan is bounded, so a name that fills all 32 characters needs no terminator.
        size_t len = 0;
        while (len < 32 && d.variableName[len] != 0) ++len;
        if (std::u16string_view(d.variableName, len) != wanted) continue;
        return SubscribeAll(p, nullptr);
    }
    return -1;
}
