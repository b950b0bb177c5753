// Gives every test a process context of its own (platform/context.h): what one test leaves in it (a
// data manager, UI services, a clock, a language module, counters) ends before the next test starts.
// Linked as an object into every test program, so it registers itself before main runs.
#include <gtest/gtest.h>

#include <memory>

#include "platform/context.h"

namespace {

class ContextPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { context_ = std::make_unique<platform::ProcessContext>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { context_.reset(); }
    std::unique_ptr<platform::ProcessContext> context_;
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ContextPerTest);
    return true;
}();

}  // namespace
