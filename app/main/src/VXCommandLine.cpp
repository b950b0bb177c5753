// Veltrix's own switches before the standard command-line parse.
#include "app/VXCommandLine.h"

// Consumes the newexp and L switches before the base parser, which therefore never sees isLast
// when one of them ends the line.
void VXCommandLine::ParseParam(std::u16string_view param, bool isSwitch, bool isLast) {
    if (isSwitch) {
        if (param == u"newexp") {
            newExperiment = 1;
            return;
        }
        // Case matters: LDEU stores deu, while lfra falls through to the base.
        if (!param.empty() && param[0] == u'L') {
            language.AssignLower(WString(param.substr(1)));
            return;
        }
    }
    platform::gui::CommandLineInfo::ParseParam(param, isSwitch, isLast);
}
