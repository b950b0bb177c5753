// CalibrationTransform: a two-point straight-line calibration of one raw measurement, made and owned
// by the data manager. It follows every data set of its input and publishes value' = slope * value +
// offset for each sample.
#pragma once

#include <cstdint>

#include "base/WString.h"
#include "datamodel/calculator/Transform.h"

class CalibrationTransform : public Transform {
public:
    struct Point {
        double x;
        double y;
    };

    CalibrationTransform();
    ~CalibrationTransform() override;

    // What the data manager's calibration table asks for: a new calibration named "Calibration",
    // enabled and initialised. 0 with *out set, 2 out of memory, else the Initialize result (the
    // object is then gone).
    static int Make(CalibrationTransform** out);

    int GetKind() override { return PublisherKind::Calibration; }
    // Follows all data sets from the start: sets the subscriber part active, then registers.
    int Register() override;
    int Initialize() override;
    void ReceiveData(DataHandle* handle, const SampleRecord* sample, bool monitorOnly) override;
    void Reset() override {}

    // Callers always give two points.
    void SetCalibration(int32_t count, const Point* points);
    // Keeps the points and sets the line through them. Two points at the same x give no line: raw
    // values then pass unchanged (slope 1, offset 0) until usable points are set.
    void SetPoints(const Point& p0, const Point& p1);
    void GetPoints(Point* out) const;
    void Apply(SampleRecord* sample) const;
    // Subscribes, following all data sets, to the first registered publisher with this calibration's
    // source key and that variable name; nothing when there is none. 0, or -1 when none was found or
    // subscribing failed.
    int SubscribeByName(const WString& variableName);

    int32_t GetPointCount() const { return pointCount; }
    double GetSlope() const { return slope; }
    double GetOffset() const { return offset; }
    bool HasLine() const { return lineValid; }
    // A store of calibration points the transform owns (deleted with it); may be null.
    DataStore* GetPointStore() const { return pointStore; }
    void SetPointStore(DataStore* store);

protected:
    int32_t pointCount = 0;
    Point points[2] = {};
    double slope = 1.0;
    double offset = 0.0;
    DataStore* pointStore = nullptr;
    bool lineValid = false;
};
