/*
 * Keeps a bounded log of device values and events and renders it as text. Value and Event add
 * lines under one mutex; a line holds indexes into a name list, which Text turns back into names.
 * When the log is full the oldest line goes, and the number dropped is told in the heading.
 */
#include "devicesim/device_record.h"

#include <cstdio>

namespace devicesim {

namespace {

const char* WhatText(DeviceRecord::What what) {
    switch (what) {
        case DeviceRecord::What::Sample: return "sample";
        case DeviceRecord::What::Reading: return "reading";
        case DeviceRecord::What::Output: return "output";
        case DeviceRecord::What::Start: return "start";
        case DeviceRecord::What::Stop: return "stop";
    }
    return "?";
}

}  // namespace

// Needs mutex_ held by the caller. Names are only appended and Clear leaves them, so indexes in
// stored lines stay valid.
uint32_t DeviceRecord::Name(std::string_view text) {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == text) return uint32_t(i);
    names_.emplace_back(text);
    return uint32_t(names_.size() - 1);
}

void DeviceRecord::Add(const Line& line) {
    if (lines_.size() >= kMaxLines) {
        lines_.pop_front();
        ++dropped_;
    }
    lines_.push_back(line);
}

void DeviceRecord::Value(std::string_view source, What what, uint64_t timeUs, double value, std::string_view unit) {
    std::lock_guard lock(mutex_);
    Add({timeUs, Name(source), Name(unit), what, value});
}

void DeviceRecord::Event(std::string_view source, What what, uint64_t timeUs) {
    std::lock_guard lock(mutex_);
    // The unit index 0 and value 0 are fillers; Text prints neither for Start and Stop.
    Add({timeUs, Name(source), 0, what, 0});
}

void DeviceRecord::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    dropped_ = 0;
}

size_t DeviceRecord::Size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}

std::string DeviceRecord::Text() const {
    std::lock_guard lock(mutex_);
    std::string text = "# devicesim record: <time us> <source> <what> [<value> <unit>]\n";
    if (dropped_) text += "# " + std::to_string(dropped_) + " older lines dropped\n";
    char number[40];
    for (const Line& l : lines_) {
        text += std::to_string(l.timeUs);
        text += ' ';
        text += names_[l.source];
        text += ' ';
        text += WhatText(l.what);
        if (l.what != What::Start && l.what != What::Stop) {
            // Ten digits with sign, point, exponent and two blanks stay well below 40 characters.
            std::snprintf(number, sizeof number, " %.10g ", l.value);
            text += number;
            text += names_[l.unit];
        }
        text += '\n';
    }
    return text;
}

}  // namespace devicesim
