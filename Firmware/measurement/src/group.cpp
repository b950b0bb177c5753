// Groups of columns merged on one x axis: members aligned by time (with interpolation) or row by row.
#include "fw/measurement/group.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fw/graphics/UiTextIds.h"

namespace fw {

using namespace texts;

DataSourceGroup::DataSourceGroup(uint16_t maximumMembers, const DataSourceGroup* copy)
    : maximumMembers_(std::min<uint16_t>(maximumMembers, kMaxGroupMembers)) {
    kind_ = kSourceGroup;
    if (copy) {
        memberCount_ = copy->memberCount_;
        mode_ = copy->mode_;
        maximumMembers_ = std::max(maximumMembers_, copy->maximumMembers_);
        sampled_ = copy->sampled_;
        sharedX_ = copy->sharedX_;
        xRange_ = copy->xRange_;
        cachedRowCount_ = copy->cachedRowCount_;
        xMember_ = copy->xMember_;
        // The copy reads from its first row: the original's cursors stand wherever its last read left them,
        // and taken without its row counter they would make the copy's first rows the original's last ones.
        for (int i = 0; i < memberCount_; ++i) {
            members_[i] = copy->members_[i];
            members_[i].cursor = 0;
            members_[i].cachedCount = 0;
        }
    }
}

bool DataSourceGroup::SetMember(int index, LoggerDataSource* source, uint8_t sharedX, uint16_t run, uint16_t* column) {
    sharedX_ = sharedX;
    if (index == -2) {
        // Appending: a full group refuses; the new member goes after the last one.
        if (memberCount_ >= maximumMembers_) return false;
        index = memberCount_;
    }
    if (index < 0 || index >= kMaxGroupMembers) return false;
    GroupMember& m = members_[index];
    m = GroupMember{};
    m.source = source;
    m.run = run;
    if (column) *column = uint16_t(index + (sharedX ? 1 : 0));
    Recompute();
    return true;
}

bool DataSourceGroup::RemoveMember(int index) {
    if (index < 0 || index >= kMaxGroupMembers) return false;
    for (int i = index; i + 1 < kMaxGroupMembers; ++i) members_[i] = members_[i + 1];
    members_[kMaxGroupMembers - 1] = GroupMember{};
    if (memberCount_ > 0) --memberCount_;
    Recompute();
    return true;
}

LoggerDataSource* DataSourceGroup::GetMember(int index) const {
    return index >= 0 && index < memberCount_ ? members_[index].source : nullptr;
}

uint16_t DataSourceGroup::GetMemberRun(int index) const {
    return index >= 0 && index < memberCount_ ? members_[index].run : 0;
}

void DataSourceGroup::SetMemberRun(int index, int32_t run) {
    if (index == -1) {
        const uint16_t r = run == -1 ? GetCurrentRun() : uint16_t(run);
        for (int i = 0; i < memberCount_; ++i)
            if (members_[i].source) SetMember(i, members_[i].source, sharedX_, r);
    } else if (index >= 0 && index < memberCount_) {
        members_[index].run = uint16_t(run);
    }
    Recompute();
}

void DataSourceGroup::DropMember(const LoggerDataSource* gone) {
    bool held = false;
    for (GroupMember& m : members_)
        if (m.source == gone) m.source = nullptr, held = true;
    if (held) Recompute();
}

void DataSourceGroup::Recompute() {
    mode_ = 2;
    rowCounter_ = 0;
    memberCount_ = 0;
    for (int i = 0; i < kMaxGroupMembers; ++i) {
        GroupMember& m = members_[i];
        if (!m.source) continue;
        if (!IsListed(m.source)) {
            m.source = nullptr;
        } else {
            memberCount_ = uint16_t(i + 1);
        }
        m.cursor = 0;
        m.cachedCount = 0;
    }
    sampled_ = 0;
    xMember_ = kMaxGroupMembers;
    bool complete = true;
    int timeBased = 0;
    for (int i = 0; i < memberCount_; ++i) {
        GroupMember& m = members_[i];
        m.timeBased = 0;
        if (!m.source) {
            complete = false;
            continue;
        }
        m.timeBased = m.source->IsTimeBased(0) && !m.source->IsAlignmentExcluded();
        sampled_ = m.source->IsSampled();
        if (m.timeBased) {
            if (xMember_ == kMaxGroupMembers) xMember_ = uint16_t(i);
            ++timeBased;
        }
    }
    if (timeBased == 0) xMember_ = 0;
    if (complete && memberCount_ > 0) {
        if (!sampled_) {
            // Models: every member takes member 0's x range.
            members_[0].source->SetXRange(0, 0, 1.0f, 0);
            const XRange r = members_[0].source->GetXRange();
            for (int i = 1; i < memberCount_; ++i) members_[i].source->SetXRange(r.min, r.max, r.step, r.count);
            mode_ = 2;
        } else if (timeBased > 1) {
            mode_ = 1;
        } else {
            mode_ = 2;
            xMember_ = 0;
        }
    }
    if (toLongest_) PickLongestX(0);
}

void DataSourceGroup::SetRowsToLongest(bool on) {
    toLongest_ = on;
    Recompute();
}

bool DataSourceGroup::PickLongestX(uint16_t run) {
    if (mode_ != 1) return false;
    uint16_t best = xMember_;
    int32_t most = -1;
    for (int i = 0; i < memberCount_; ++i) {
        GroupMember& m = members_[i];
        if (!m.source || !m.timeBased) continue;
        const int32_t count = m.source->GetCount(MemberRun(m, run));
        if (count > most) most = count, best = uint16_t(i);
    }
    if (best == xMember_) return false;
    xMember_ = best;
    rowCounter_ = 0;
    for (int i = 0; i < memberCount_; ++i) members_[i].cursor = 0;
    return true;
}

GroupMember* DataSourceGroup::ColumnMember(uint16_t column, uint16_t& memberColumn) {
    int index;
    if (sharedX_) {
        index = column == 0 ? xMember_ : column - 1;
        memberColumn = column == 0 ? 0 : 1;
    } else {
        index = column;
        memberColumn = 1;
    }
    if (index < 0 || index >= memberCount_ || !members_[index].source) return nullptr;
    return &members_[index];
}

::NumberFormat DataSourceGroup::GetNumberFormat(uint16_t column) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->GetNumberFormat(c) : ::NumberFormat();
}

void DataSourceGroup::SetNumberFormat(const ::NumberFormat& format, uint16_t column) {
    uint16_t c;
    if (GroupMember* m = ColumnMember(column, c)) m->source->SetNumberFormat(format, c);
}

uint16_t DataSourceGroup::GetCurrentRun() {
    for (int i = 0; i < memberCount_; ++i)
        if (members_[i].timeBased && members_[i].source) return members_[i].source->GetCurrentRun();
    return 0;
}

bool DataSourceGroup::HasRun(uint16_t run) {
    for (int i = 0; i < memberCount_; ++i)
        if (members_[i].timeBased && members_[i].source) return members_[i].source->HasRun(run);
    return false;
}

bool DataSourceGroup::ListRuns(GuiStringList& list) {
    for (int i = 0; i < memberCount_; ++i)
        if (members_[i].timeBased && members_[i].source) return members_[i].source->ListRuns(list);
    return false;
}

void DataSourceGroup::SetXRange(float min, float max, float step, int32_t count) { xRange_ = {min, max, step, count}; }

WString DataSourceGroup::GetRunLabel(uint16_t column, uint16_t run) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->GetRunLabel(c, MemberRun(*m, run)) : WString(GetUiText(kTextNoData));
}

WString DataSourceGroup::GetColumnName(uint16_t column, uint16_t run) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->GetColumnName(c, MemberRun(*m, run)) : WString(GetUiText(kTextSymbol561));
}

WString DataSourceGroup::GetColumnUnits(uint16_t column, uint16_t run) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->GetColumnUnits(c, MemberRun(*m, run)) : WString();
}

bool DataSourceGroup::ListLinkedSources(uint16_t column, GuiStringList& list) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->ListLinkedSources(c, list) : false;
}

bool DataSourceGroup::IsText(uint16_t column) {
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->IsText(c) : false;
}

RunData* DataSourceGroup::GetRun(uint16_t run, bool create) {
    if (xMember_ >= memberCount_ || !members_[xMember_].source) return nullptr;
    return members_[xMember_].source->GetRun(run, create);
}

bool DataSourceGroup::NextRow(GroupMember& m, uint16_t run, float& x, float& y) {
    const uint16_t columns = std::max<uint16_t>(m.source->GetColumnCount(), 2);
    if (memberRow_.size() < columns) memberRow_.resize(columns);
    uint16_t got = 0;
    uint32_t position = m.cursor;
    if (!m.source->ReadPoints(position, MemberRun(m, run), memberRow_.data(), 1, got) || got == 0) return false;
    m.cursor = position;
    x = memberRow_[0];
    y = memberRow_[1];
    return true;
}

DataSourceGroup::Step DataSourceGroup::ValueAtTime(GroupMember& m, uint16_t run, float t, float& y, float reach) {
    float x1 = 0, y1 = 0;
    for (;;) {
        const uint32_t at = m.cursor;
        if (!NextRow(m, run, x1, y1)) return LastRowAtTime(m, run, t, reach, y) ? Step::Done : Step::Failed;
        if (x1 >= t) {
            m.cursor = at;  // this row may serve the next time too
            break;
        }
    }
    if (x1 == t) {
        y = y1;
        return Step::Done;
    }
    // Back from the row found to the last one at or before t.
    for (uint32_t back = m.cursor; back > 0; --back) {
        GroupMember probe = m;
        probe.cursor = back - 1;
        float x0, y0;
        if (!NextRow(probe, run, x0, y0)) break;
        if (x0 <= t) {
            y = y0 + (y1 - y0) * (t - x0) / (x1 - x0);
            return Step::Done;
        }
    }
    return Step::Restart;
}

bool DataSourceGroup::LastRowAtTime(GroupMember& m, uint16_t run, float t, float reach, float& y) {
    // Past a member's last sample nothing is interpolated, but that sample shows in the row nearest after it:
    // a slower sensor's last sample taken with a faster one's reads a little earlier than the faster one's
    // (its port starts a few milliseconds earlier, or the period summed in floats ends a few bits short).
    if (m.cursor < 1 || !(reach > 0)) return false;
    GroupMember probe = m;
    probe.cursor = m.cursor - 1;
    float x1, y1;
    if (!NextRow(probe, run, x1, y1) || !(x1 < t && t - x1 < reach)) return false;
    y = y1;
    return true;
}

float DataSourceGroup::HalfXStep(uint16_t run) {
    // Half the step from the x member's row before to the row just read.
    const GroupMember& xm = members_[xMember_];
    float before, now;
    if (xm.cursor < 2 || !RowX(members_[xMember_], run, xm.cursor - 2, before) ||
        !RowX(members_[xMember_], run, xm.cursor - 1, now))
        return 0;
    return (now - before) / 2;
}

bool DataSourceGroup::RowX(GroupMember& m, uint16_t run, uint32_t position, float& x) {
    GroupMember probe = m;
    probe.cursor = position;
    float y;
    return NextRow(probe, run, x, y);
}

void DataSourceGroup::SkipRows(uint32_t index, uint16_t run) {
    // Past the first row (which may skip x rows that come before another member's first time) every row
    // takes the next row of each member read row by row, and the first row at or after the row's time of
    // each member aligned by time; times never fall within a run.
    if (rowCounter_ < 1 || uint32_t(rowCounter_) >= index) return;
    uint32_t skip = index - uint32_t(rowCounter_);
    const bool aligned = mode_ == 1 && xMember_ < memberCount_;
    auto followsTime = [&](int i) { return aligned && i != xMember_ && members_[i].timeBased; };
    uint32_t counts[kMaxGroupMembers] = {};
    for (int i = 0; i < memberCount_; ++i) {
        GroupMember& m = members_[i];
        if (!m.source->HasDirectRows()) return;
        const int32_t count = m.source->GetCount(MemberRun(m, run));
        if (count <= 0 || uint32_t(count) <= m.cursor) return;
        counts[i] = uint32_t(count);
        if (!followsTime(i)) skip = std::min(skip, counts[i] - m.cursor);
    }
    uint32_t found[kMaxGroupMembers] = {};
    if (aligned) {
        // The rows skipped end where a member aligned by time has no later row: its last time.
        float limit = std::numeric_limits<float>::infinity();
        for (int i = 0; i < memberCount_; ++i) {
            float last;
            if (!followsTime(i)) continue;
            if (!RowX(members_[i], run, counts[i] - 1, last)) return;
            limit = std::min(limit, last);
        }
        GroupMember& xm = members_[xMember_];
        float t;
        if (!RowX(xm, run, xm.cursor + skip - 1, t)) return;
        if (!(t <= limit)) {
            uint32_t low = 0, high = skip - 1;  // the first x row past the limit
            while (low < high) {
                const uint32_t middle = low + (high - low) / 2;
                float x;
                if (!RowX(xm, run, xm.cursor + middle, x)) return;
                if (x > limit)
                    high = middle;
                else
                    low = middle + 1;
            }
            skip = low;
            if (skip == 0 || !RowX(xm, run, xm.cursor + skip - 1, t)) return;
        }
        // Each aligned member's cursor: its first row at or after the last skipped row's time.
        for (int i = 0; i < memberCount_; ++i) {
            if (!followsTime(i)) continue;
            uint32_t low = members_[i].cursor, high = counts[i] - 1;
            while (low < high) {
                const uint32_t middle = low + (high - low) / 2;
                float x;
                if (!RowX(members_[i], run, middle, x)) return;
                if (x >= t)
                    high = middle;
                else
                    low = middle + 1;
            }
            found[i] = low;
        }
    }
    for (int i = 0; i < memberCount_; ++i) members_[i].cursor = followsTime(i) ? found[i] : members_[i].cursor + skip;
    rowCounter_ += int32_t(skip);
}

bool DataSourceGroup::ReadRow(uint32_t index, uint16_t run, float* out) {
    if (memberCount_ < 1 || memberCount_ > kMaxGroupMembers) return false;
    for (int i = 0; i < memberCount_; ++i)
        if (!members_[i].source) return false;
    if (uint32_t(rowCounter_) > index) {
        rowCounter_ = 0;
        for (int i = 0; i < memberCount_; ++i) members_[i].cursor = 0;
    }
    if (toLongest_) return ReadRowToLongest(index, run, out);
    bool seek = true;
    while (uint32_t(rowCounter_) <= index) {
        if (seek && rowCounter_ > 0) {
            SkipRows(index, run);
            seek = false;
        }
        float x = 0;
        int m = 0;
        while (m < memberCount_) {
            GroupMember& g = members_[m];
            float value = 0;
            bool ok;
            if (m != xMember_ && g.timeBased && mode_ == 1) {
                const Step s = ValueAtTime(g, run, x, value, HalfXStep(run));
                if (s == Step::Restart) {
                    m = 0;  // the x member's next row gives a later time
                    continue;
                }
                ok = s == Step::Done;
            } else {
                float gx = 0;
                ok = NextRow(g, run, gx, value);
                if (ok && m == xMember_) x = gx;
            }
            if (!ok) {
                // Put the cursors back so that this row comes again once more data has arrived.
                if (mode_ == 2) {
                    for (int k = 0; k < m; ++k)
                        if (members_[k].cursor) --members_[k].cursor;
                } else if (m != xMember_ && members_[xMember_].cursor) {
                    --members_[xMember_].cursor;
                }
                return false;
            }
            g.value = value;
            ++m;
        }
        ++rowCounter_;
        float* o = out;
        if (sharedX_) *o++ = x;
        for (int k = 0; k < memberCount_; ++k) *o++ = members_[k].value;
    }
    return true;
}

bool DataSourceGroup::ReadRowToLongest(uint32_t index, uint16_t run, float* out) {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    const bool aligned = mode_ == 1 && xMember_ < memberCount_;
    bool seek = true;
    while (uint32_t(rowCounter_) <= index) {
        if (seek && rowCounter_ > 0) {
            SkipRows(index, run);
            seek = false;
        }
        float x = kNone;
        bool any = false;
        if (aligned) {
            // The x member gives the row's time; the rows end with it.
            GroupMember& xm = members_[xMember_];
            if (!NextRow(xm, run, x, xm.value)) return false;
            any = true;
        }
        for (int m = 0; m < memberCount_; ++m) {
            GroupMember& g = members_[m];
            if (aligned && m == xMember_) continue;
            float value = kNone;
            if (aligned && g.timeBased) {
                if (ValueAtTime(g, run, x, value, HalfXStep(run)) != Step::Done) value = kNone;
            } else {
                // Row by row every cursor stands on the row's index, a member past its end too: rows it
                // gains later then come at their own index rather than this one.
                const uint32_t at = g.cursor;
                float gx = 0;
                if (NextRow(g, run, gx, value)) {
                    if (std::isnan(x)) x = gx;
                    any = true;
                } else {
                    value = kNone;
                    g.cursor = at + 1;
                }
            }
            g.value = value;
        }
        if (!any) {
            // No member has this row: the cursors go back so that it comes once more data has arrived.
            for (int m = 0; m < memberCount_; ++m)
                if (members_[m].cursor) --members_[m].cursor;
            return false;
        }
        ++rowCounter_;
        float* o = out;
        if (sharedX_) *o++ = x;
        for (int k = 0; k < memberCount_; ++k) *o++ = members_[k].value;
    }
    return true;
}

bool DataSourceGroup::ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) {
    got = 0;
    if (!rows || count == 0) return false;
    const uint16_t columns = GetColumnCount();
    while (got < count && ReadRow(position, run, rows + size_t(got) * columns)) {
        ++got;
        position = uint32_t(rowCounter_);
    }
    return got != 0;
}

int32_t DataSourceGroup::GetCount(uint16_t run) {
    if (memberCount_ == 0) return 0;
    for (int i = 0; i < memberCount_; ++i)
        if (!members_[i].source) return 0;
    bool changed = false;
    // Each member's count in the run it is read in: another member's run would leave its new rows unseen.
    for (int i = 0; i < memberCount_; ++i) {
        const int32_t c = members_[i].source->GetCount(MemberRun(members_[i], run));
        if (c != members_[i].cachedCount) {
            members_[i].cachedCount = c;
            changed = true;
        }
    }
    if (!changed) return cachedRowCount_;
    if (toLongest_) PickLongestX(run);
    std::vector<float> row(size_t(GetColumnCount()) + 1);
    ReadRow(0xFFFFFFFFu, run, row.data());
    cachedRowCount_ = rowCounter_;
    return cachedRowCount_;
}

int32_t DataSourceGroup::GetLastIndex(uint16_t run) {
    const int32_t n = GetCount(run);
    return n ? n - 1 : 0;
}

int32_t DataSourceGroup::FindIndex(uint16_t run, float x) {
    if (sharedX_) {
        if (memberCount_ == 0 || xMember_ >= memberCount_ || !members_[xMember_].source) return 0;
        return members_[xMember_].source->FindIndex(run, x);
    }
    if (memberCount_ > 0 && x > (xRange_.min + xRange_.max) / 2) return GetLastIndex(run);
    return 0;
}

uint16_t DataSourceGroup::GetColumnCount() { return memberCount_ ? uint16_t(memberCount_ + (sharedX_ ? 1 : 0)) : 0; }

bool DataSourceGroup::GetRange(uint16_t column, uint16_t run, float& min, float& max) {
    min = 0;
    max = 10.0f;
    uint16_t c;
    GroupMember* m = ColumnMember(column, c);
    return m ? m->source->GetRange(c, MemberRun(*m, run), min, max) : false;
}

}  // namespace fw
