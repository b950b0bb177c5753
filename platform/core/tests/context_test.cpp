// The process context: state blocks per key, nesting, and what ends with a context.
#include "platform/context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

std::vector<std::string>* g_log = nullptr;

struct Counter {
    int value = 0;
};

struct Logged {
    std::string name = "block";
    ~Logged() {
        if (g_log) g_log->push_back(name);
    }
};

const char kCounterKey = 0;
const char kOtherKey = 0;

TEST(ProcessContext, BlocksArePerKeyAndPerContext) {
    platform::ProcessContext outer;
    platform::ContextState<Counter>(&kCounterKey).value = 5;
    platform::ContextState<Counter>(&kOtherKey).value = 7;  // another copy's block: its own
    EXPECT_EQ(&platform::ProcessContext::Current(), &outer);
    {
        platform::ProcessContext inner;
        EXPECT_EQ(&platform::ProcessContext::Current(), &inner);
        EXPECT_EQ(platform::ContextState<Counter>(&kCounterKey).value, 0);  // fresh inside
        platform::ContextState<Counter>(&kCounterKey).value = 9;
    }
    EXPECT_EQ(&platform::ProcessContext::Current(), &outer);
    EXPECT_EQ(platform::ContextState<Counter>(&kCounterKey).value, 5);
    EXPECT_EQ(platform::ContextState<Counter>(&kOtherKey).value, 7);
}

TEST(ProcessContext, BlocksEndNewestFirstWithTheirContext) {
    std::vector<std::string> log;
    g_log = &log;
    {
        platform::ProcessContext context;
        platform::ContextState<Logged>(&kCounterKey).name = "first";
        platform::ContextState<Logged>(&kOtherKey).name = "second";
        EXPECT_TRUE(log.empty());
    }
    g_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first"}));
}

// Keys lie next to each other in memory, as the layers' static keys do; each finds its own block
// however many there are, an inner context's blocks hide nothing of the outer one's once it ends, and
// a key whose block ended is found no more.
TEST(ProcessContext, EveryKeyFindsItsOwnBlockAmongMany) {
    static const char keys[200] = {};
    platform::ProcessContext outer;
    for (int i = 0; i < 120; ++i) platform::ContextState<Counter>(&keys[i]).value = i;
    {
        platform::ProcessContext inner;
        for (int i = 60; i < 200; ++i) platform::ContextState<Counter>(&keys[i]).value = 1000 + i;
        for (int i = 0; i < 60; ++i) EXPECT_EQ(platform::ContextState<Counter>(&keys[i]).value, 0) << i;
        for (int i = 60; i < 200; ++i) EXPECT_EQ(platform::ContextState<Counter>(&keys[i]).value, 1000 + i) << i;
    }
    for (int i = 0; i < 120; ++i) EXPECT_EQ(platform::ContextState<Counter>(&keys[i]).value, i) << i;
    for (int i = 120; i < 200; ++i) EXPECT_EQ(platform::ContextState<Counter>(&keys[i]).value, 0) << i;
}

// While a context ends, a block's destructor still finds the older blocks, and a newer block that has
// already ended is made afresh (and ends in turn) instead of being found.
struct Reader {
    const char* reads = nullptr;
    int value = 0;
    ~Reader() {
        if (g_log && reads)
            g_log->push_back(std::to_string(value) + " reads " +
                             std::to_string(platform::ContextState<Reader>(reads).value));
    }
};

TEST(ProcessContext, BlocksEndingStillFindTheOlderOnes) {
    std::vector<std::string> log;
    g_log = &log;
    {
        platform::ProcessContext context;
        auto& older = platform::ContextState<Reader>(&kCounterKey);
        older.value = 1;
        older.reads = &kOtherKey;
        auto& newer = platform::ContextState<Reader>(&kOtherKey);
        newer.value = 2;
        newer.reads = &kCounterKey;
    }
    g_log = nullptr;
    EXPECT_EQ(log, (std::vector<std::string>{"2 reads 1", "1 reads 0"}));
}

TEST(ProcessContext, AnInstalledClockEndsWithTheContext) {
    platform::ManualClock manual(1234);
    {
        platform::ProcessContext context;
        platform::SetClock(&manual);
        EXPECT_EQ(platform::TickCount(), 1234u);
    }
    // A clock left installed no longer answers (it may be gone already).
    EXPECT_NE(&platform::clock(), static_cast<platform::Clock*>(&manual));
}

}  // namespace
