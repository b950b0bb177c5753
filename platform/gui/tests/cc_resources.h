// The common-controls test module (dialog templates of list views, tree views, tabs and property pages),
// loaded once per test program.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"

inline const platform::modules::Module* CcResources() {
    static platform::modules::Module* m = [] {
        std::string error;
        platform::modules::Module* mod = platform::modules::LoadModule(VX_GUI_CC_RES, &error);
        if (!mod) ADD_FAILURE() << error;
        return mod;
    }();
    return m;
}
