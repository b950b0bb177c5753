// The record node a datalogger file compartment reads from, and its ownership.
#include "datamodel/files/OstroCompartment.h"

OstroCompartment::OstroCompartment(bool create) : node(new TaggedFile()), ownsNode(true), createFlag(create) {}

OstroCompartment::~OstroCompartment() {
    if (ownsNode) delete node;
}

void OstroCompartment::SetNode(TaggedFile* replacement) {
    if (replacement == node) return;
    if (ownsNode) delete node;
    node = replacement;
    ownsNode = true;
}
