#include "datamodel/manager/DataModelHost.h"

#include <cstdio>

#include "platform/context.h"

int DataModelHost::AddPublisher(Publisher*) { return 0; }
int DataModelHost::RemovePublisher(Publisher*) { return -1; }
Publisher* DataModelHost::NextPublisher(Publisher*) { return nullptr; }
void DataModelHost::SetChangeFlags(int) {}
void DataModelHost::SetModified() {}
bool DataModelHost::IsLoading() { return false; }

void DataModelHost::NewVariableName(WString& out) {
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
// The host the data model reports to, or its own quiet one: process context state.
struct HostState {
    DataModelHost fallback;
    DataModelHost* current = nullptr;
};
HostState& Host() {
    static const char key = 0;
    return platform::ContextState<HostState>(&key);
}
}  // namespace

DataModelHost* GetDataModelHost() { return Host().current ? Host().current : &Host().fallback; }
void SetDataModelHost(DataModelHost* host) { Host().current = host; }
