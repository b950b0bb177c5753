// The data manager's object maker in the program: the data model's own, and the classic source's
// digital timers moved with the run's time origin (the data model does not know the timer's kind).
#pragma once

#include "acquisition/sources/DigitalTimer.h"
#include "datamodel/manager/DataModelObjects.h"

class AcquisitionObjects : public DataModelObjects {
public:
    void ShiftDigitalTimer(Publisher* timer, double origin, double keep) override {
        if (auto* digital = dynamic_cast<DigitalTimer*>(timer)) digital->ShiftTimeBase(origin, keep);
    }
};
