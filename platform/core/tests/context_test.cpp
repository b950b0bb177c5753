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
