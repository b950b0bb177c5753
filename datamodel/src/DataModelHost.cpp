/*
 * Neutral answers that serve until a host is installed: look-ups find nothing and change notices
 * are dropped.
 */
#include "datamodel/DataModelHost.h"

#include <cstdio>

int DataModelHost::AddPublisher(Publisher*) { return 0; }
int DataModelHost::RemovePublisher(Publisher*) { return -1; }
Publisher* DataModelHost::NextPublisher(Publisher*) { return nullptr; }
void DataModelHost::SetChangeFlags(int) {}
void DataModelHost::SetModified() {}
bool DataModelHost::IsLoading() { return false; }

void DataModelHost::NewVariableName(WString& out) {
    // One counter for the whole process, not per host object: the first call gives DMVAR1, the
    // next DMVAR2.
    static int32_t counter = 1;
    out.Format(u"DMVAR%ld", counter++);
}

const RunRecord* DataModelHost::FindRunRecord(uint32_t) { return nullptr; }

void DataModelHost::ShowError(const WString& text, bool) {
    // Without a user interface the message still leaves a trace.
    std::fprintf(stderr, "%s\n", text.ToUtf8().c_str());
}

int DataModelHost::StepProgress(int, int) { return 0; }

namespace {
DataModelHost defaultHost;
DataModelHost* currentHost = nullptr;
}  // namespace

// Never null: setting a null host brings the default back. An installed host is not owned.
DataModelHost* GetDataModelHost() { return currentHost ? currentHost : &defaultHost; }
void SetDataModelHost(DataModelHost* host) { currentHost = host; }
