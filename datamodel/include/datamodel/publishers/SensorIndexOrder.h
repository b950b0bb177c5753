// The order of the classic sensor index: sensor types below 10000 first, then those of 10000 and
// above; within each group by name, compared ignoring case in the user's locale. The option file and
// NextSensorIndexEntry walk the index in this order.
#pragma once
#include <algorithm>
#include <vector>

#include "base/WString.h"

inline constexpr int kSensorIndexSecondGroup = 10000;

// typeOf(entry) gives the sensor type, nameOf(entry) its name as const char16_t*.
template <typename Entry, typename TypeOf, typename NameOf>
void SortSensorIndex(std::vector<Entry>& entries, TypeOf typeOf, NameOf nameOf) {
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        const bool laterA = typeOf(a) >= kSensorIndexSecondGroup;
        const bool laterB = typeOf(b) >= kSensorIndexSecondGroup;
        if (laterA != laterB) return !laterA;
        return CompareTextNoCase(nameOf(a), nameOf(b)) < 0;
    });
}
