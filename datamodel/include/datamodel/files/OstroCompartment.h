// OstroCompartment: the reader's handle on one record of a datalogger experiment file (".ostro"), a
// tree of tagged records written by the datalogger's firmware. A compartment owns its record node;
// the kinds below add only their type, so a reader hands each nested record to the kind it expects.
#pragma once

#include "base/TaggedFile.h"

class OstroCompartment {
public:
    // create: true only for the root; every compartment starts with an empty node of its own.
    explicit OstroCompartment(bool create = false);
    virtual ~OstroCompartment();
    OstroCompartment(const OstroCompartment&) = delete;
    OstroCompartment& operator=(const OstroCompartment&) = delete;

    // Takes the node (the compartment owns and deletes it), deleting the previous one when owned.
    void SetNode(TaggedFile* node);
    TaggedFile* GetNode() const { return node; }
    // The node's sticky error code (0 = none), -1 without a node.
    int GetError() const { return node ? node->GetError() : -1; }
    void ClearError() {
        if (node) node->SetError(0);
    }
    // True for the file's root compartment.
    bool IsRoot() const { return createFlag; }

private:
    TaggedFile* node = nullptr;
    bool ownsNode = false;
    bool createFlag = false;
};

class OstroExperimentCompartment : public OstroCompartment {
public:
    OstroExperimentCompartment() : OstroCompartment(true) {}
};
// Set-up (root tag 3): sensors, timers and the sampling mode.
class OstroExperimentSetupCompartment : public OstroCompartment {};
// One sensor (set-up tag 1).
class OstroPlindoSensorCompartment : public OstroCompartment {};
// One timer (set-up tag 3).
class OstroPlindoTimerCompartment : public OstroCompartment {};
// The data (root tag 4).
class OstroExperimentDataCompartment : public OstroCompartment {};
// One run (data tag 1).
class OstroDataRunPropertiesCompartment : public OstroCompartment {};
// One manually entered column (data tag 6).
class OstroManualDataCompartment : public OstroCompartment {};
// One calculation (data tag 8).
class OstroCalculationDataCompartment : public OstroCompartment {};
// The common description of a column or calculation (tag 0 of either).
class OstroGeneralDataCompartment : public OstroCompartment {};
// The graphs (root tag 6), one graph (graph window tag 2) and one plotted input (graph tag 8).
class OstroGraphWindowCompartment : public OstroCompartment {};
class OstroGraphCompartment : public OstroCompartment {};
class OstroGraphInputCompartment : public OstroCompartment {};
// The tables (root tag 7), one table (table window tag 2) and one column (table tag 7).
class OstroTableWindowCompartment : public OstroCompartment {};
class OstroTableCompartment : public OstroCompartment {};
class OstroTableColumnCompartment : public OstroCompartment {};
// The notes (root tag 9).
class OstroNotesWindowCompartment : public OstroCompartment {};
// The measured data of one measurement (experiment-data tag 4), one data list of it (tag 4 of that)
// and one scale-and-offset triple of a list (list tag 7): the plug-and-play import reads them.
class OstroMeasurementDataCompartment : public OstroCompartment {};
class OstroDataListCompartment : public OstroCompartment {};
class OstroScaleOffsetInfoCompartment : public OstroCompartment {};
// One measurement's settings within a sensor (sensor tag 8).
class OstroMeasurementInfoCompartment : public OstroCompartment {};
