// The choice lists kept for the whole run: the time zones (texts made once, in the start-up language) and
// the languages (their own names, which no language change alters).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fw/apps/settings.h"
#include "fw/graphics/UiTextIds.h"
#include "fw/graphics/uitext.h"
#include "platform/context.h"

namespace fw {

namespace {
// Offsets in seconds, positive west of Greenwich; zone n's name is text kTextTimeZoneNotSet + n.
constexpr int32_t kZoneOffsets[] = {43200,  39600,  36000,  34200,  32400,  28800,  25200,  21600,  18000,  14400,
                                    12600,  10800,  7200,   3600,   0,      -3600,  -7200,  -10800, -12600, -14400,
                                    -16200, -18000, -19800, -20700, -21600, -23400, -25200, -28800, -31500, -32400,
                                    -34200, -36000, -37800, -39600, -41400, -43200, -45900, -46800, -50400};
constexpr int kZoneCount = int(sizeof kZoneOffsets / sizeof kZoneOffsets[0]);

struct KeptChoices {
    bool built = false;
    std::vector<WString> zoneTexts;
    std::vector<FormChoice> zones, languages;
    GuiStringList languageRows;
};
const char kKeptKey = 0;
KeptChoices& Kept() { return platform::ContextState<KeptChoices>(&kKeptKey); }
}  // namespace

void BuildSettingsChoices() {
    KeptChoices& k = Kept();
    if (k.built) return;
    k.built = true;
    k.zoneTexts.reserve(kZoneCount + 1);
    k.zoneTexts.emplace_back(GetUiText(texts::kTextTimeZoneNotSet));
    for (int i = 0; i < kZoneCount; ++i) {
        const int32_t v = kZoneOffsets[i];
        const int32_t a = std::abs(v);
        WString text;
        // West of Greenwich is behind GMT: '-' for zero and above.
        text.Format(u"(GMT%c%02d:%02d) ", v >= 0 ? u'-' : u'+', int(a / 3600), int(a % 3600 / 60));
        const char16_t* name = GetUiText(texts::kTextTimeZoneNotSet + unsigned(i) + 1);
        if (name[0] != u'*') text += name;
        k.zoneTexts.push_back(text);
    }
    k.zones.push_back({k.zoneTexts[0].c_str(), 0, -1});
    for (int i = 0; i < kZoneCount; ++i) k.zones.push_back({k.zoneTexts[size_t(i) + 1].c_str(), 0, kZoneOffsets[i]});
    k.zones.push_back({});

    ListLanguages(k.languageRows);
    for (int i = 0; i < k.languageRows.GetCount(); ++i)
        k.languages.push_back({k.languageRows.GetRowText(i), 0, int32_t(k.languageRows.GetRowValue(i, 0))});
    k.languages.push_back({});
}

const FormChoice* TimeZoneChoices() {
    BuildSettingsChoices();
    return Kept().zones.data();
}

const FormChoice* LanguageChoices() {
    BuildSettingsChoices();
    return Kept().languages.data();
}

}  // namespace fw
