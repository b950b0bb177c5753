// Choice lists of the apps' form rows made from text ids, in the current language, each ended by an empty
// entry: a table of {text id, value}, fixed texts numbered in order, and the eleven steps of a volume or gain ("low",
// "1/10" ... "9/10", "high"). The texts are fetched at each call, so a screen built again after a language change shows
// them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fw/graphics/uitext.h"
#include "fw/ui/form_list.h"

namespace fw {

struct ChoiceText {
    unsigned text;
    int32_t value;
};

template <size_t N>
std::vector<FormChoice> Choices(const ChoiceText (&list)[N]) {
    std::vector<FormChoice> out;
    for (const ChoiceText& c : list) out.push_back({GetUiText(c.text), 0, c.value});
    out.push_back({});
    return out;
}

// Fixed texts (not translated) with the values 0, 1, 2 ... in their order.
template <size_t N>
std::vector<FormChoice> NumberedChoices(const char16_t* const (&texts)[N]) {
    std::vector<FormChoice> out;
    for (size_t i = 0; i < N; ++i) out.push_back({texts[i], 0, int32_t(i)});
    out.push_back({});
    return out;
}

// Values 0..10; the middle steps are not translated.
inline constexpr int32_t kTenthSteps = 10;
inline std::vector<FormChoice> TenthSteps(unsigned low, unsigned high) {
    static constexpr const char16_t* kTenths[kTenthSteps - 1] = {u"1/10", u"2/10", u"3/10", u"4/10", u"5/10",
                                                                 u"6/10", u"7/10", u"8/10", u"9/10"};
    std::vector<FormChoice> out{{GetUiText(low), 0, 0}};
    for (int32_t i = 0; i < kTenthSteps - 1; ++i) out.push_back({kTenths[i], 0, i + 1});
    out.push_back({GetUiText(high), 0, kTenthSteps});
    out.push_back({});
    return out;
}

}  // namespace fw
