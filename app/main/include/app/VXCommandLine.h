// Veltrix's command line: the class library's parse plus two switches of its own, "newexp" (start a new
// experiment with the last interface, bringing Veltrix to the front) and "L<language>" (the user-interface
// language, stored before the language module is loaded).
#pragma once
#include <cstdint>
#include <string_view>

#include "base/WString.h"
#include "platform/gui/winapp.h"

class VXCommandLine : public platform::gui::CommandLineInfo {
public:
    // A switch "newexp" (exact case) or "L..." (capital L) is taken here and skips the end-of-line rule;
    // everything else goes to the standard parse.
    void ParseParam(std::u16string_view param, bool isSwitch, bool isLast) override;

    int32_t newExperiment = 0;
    WString language;
};
