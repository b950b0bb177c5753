// Groups of up to 20 columns merged into rows on one x axis, and columns of values typed in by the user.
#pragma once
#include <cstdint>
#include <vector>

#include "fw/measurement/data_source.h"

namespace fw {

inline constexpr int kMaxGroupMembers = 20;

struct GroupMember {
    LoggerDataSource* source = nullptr;
    uint16_t run = 0;
    uint8_t timeBased = 0;
    uint32_t cursor = 0;
    int32_t cachedCount = 0;
    float value = 0;
};

class DataSourceGroup : public LoggerDataSource {
public:
    explicit DataSourceGroup(uint16_t maximumMembers, const DataSourceGroup* copy = nullptr);

    bool SetMember(int index, LoggerDataSource* source, uint8_t sharedX, uint16_t run, uint16_t* column = nullptr);
    bool RemoveMember(int index);
    LoggerDataSource* GetMember(int index) const;
    uint16_t GetMemberRun(int index) const;
    void SetMemberRun(int index, int32_t run);
    void SetSharedX(uint8_t on) { sharedX_ = on; }
    uint8_t GetSharedX() const { return sharedX_; }
    // Rows run to the end of the longest member, so that a table shows every recorded row: a member that
    // has ended (or, aligned by time, has no value at a row's time) gives no value (NaN) there, and members
    // aligned by time follow the times of the one with the most rows. Off, the rows end with the shortest.
    void SetRowsToLongest(bool on);
    void Recompute();
    // A source that is going away leaves every slot it held.
    void DropMember(const LoggerDataSource* gone);

    uint16_t mode() const { return mode_; }
    uint16_t memberCount() const { return memberCount_; }
    uint16_t xMember() const { return xMember_; }

    ::NumberFormat GetNumberFormat(uint16_t column) override;
    void SetNumberFormat(const ::NumberFormat& format, uint16_t column) override;
    uint16_t GetCurrentRun() override;
    bool IsSampled() override { return sampled_ != 0; }
    bool HasRun(uint16_t run) override;
    void SetXRange(float min, float max, float step, int32_t count) override;
    XRange GetXRange() override { return XRange{}; }
    bool ListRuns(GuiStringList& list) override;
    WString GetRunLabel(uint16_t column, uint16_t run) override;
    WString GetColumnName(uint16_t column, uint16_t run) override;
    WString GetColumnUnits(uint16_t column, uint16_t run) override;
    bool ListLinkedSources(uint16_t column, GuiStringList& list) override;
    bool IsTimeBased(uint16_t) override { return mode_ == 1 && sharedX_; }
    bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) override;
    int32_t GetLastIndex(uint16_t run) override;
    int32_t FindIndex(uint16_t run, float x) override;
    uint16_t GetColumnCount() override;
    int32_t GetCount(uint16_t run) override;
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override;
    bool IsText(uint16_t column) override;
    RunData* GetRun(uint16_t run, bool create) override;

private:
    // The member behind a column, and whether the column is its x column; null without one.
    GroupMember* ColumnMember(uint16_t column, uint16_t& memberColumn);
    uint16_t MemberRun(const GroupMember& m, uint16_t run) const { return run ? run : m.run; }
    enum class Step { Done, Failed, Restart };
    bool ReadRow(uint32_t index, uint16_t run, float* out);
    // Moves the cursors over rows from the row counter up to `index` unread, as far as each of them is
    // certain to be read; the rows after come out as if every row had been read.
    void SkipRows(uint32_t index, uint16_t run);
    // The x of a member's row at `position`, its cursor kept; false past its rows.
    bool RowX(GroupMember& m, uint16_t run, uint32_t position, float& x);
    bool NextRow(GroupMember& m, uint16_t run, float& x, float& y);
    // A time-based member's value at time t; past its last sample, that sample when t lies less than `reach`
    // after it (half the x member's step: the row nearest after it).
    Step ValueAtTime(GroupMember& m, uint16_t run, float t, float& y, float reach);
    bool LastRowAtTime(GroupMember& m, uint16_t run, float t, float reach, float& y);
    float HalfXStep(uint16_t run);
    // With rows to the longest member: the time-based member with the most rows becomes the x member; true
    // when that changed (the merge then starts again).
    bool PickLongestX(uint16_t run);
    bool ReadRowToLongest(uint32_t index, uint16_t run, float* out);

    uint16_t mode_ = 2;
    GroupMember members_[kMaxGroupMembers];
    uint16_t xMember_ = 0;
    uint16_t maximumMembers_;
    uint16_t memberCount_ = 0;
    uint8_t sampled_ = 1;
    uint8_t sharedX_ = 0;
    uint8_t toLongest_ = 0;
    XRange xRange_{0, 10.0f, 1.0f, 10};
    int32_t cachedRowCount_ = 0;
    int32_t rowCounter_ = 0;
    std::vector<float> memberRow_;
};

class UserDataSource : public LoggerDataSource {
public:
    UserDataSource();
    ~UserDataSource() override;

    bool SetValue(uint32_t index, float value);
    bool SetText(uint32_t index, const char16_t* text);
    void InsertRow(uint32_t index);
    void DeleteRow(uint32_t index);
    // Empties a stored entry (no value, or no text), as a cell inserted and left empty; later entries stay
    // where they are and a note on the row stays. Nothing past the stored entries.
    void EraseEntry(uint32_t index);
    void SetTextMode(uint8_t on) { textMode_ = on; }
    void Clear();
    // The entry's text in text mode (rows give y = 0 there), else empty.
    WString GetEntryText(uint32_t index) const;
    float GetEntryValue(uint32_t index) const;
    // The header label the experiment file shows: "{ first, ... }".
    WString MakeLabel();
    int Save(RecordSink& sink);
    int Load(RecordSink& sink);

    uint16_t GetCurrentRun() override { return 0; }
    bool IsSampled() override { return true; }
    bool HasRun(uint16_t) override { return true; }
    void SetXRange(float, float, float, int32_t) override {}
    XRange GetXRange() override { return XRange{}; }
    bool ListRuns(GuiStringList&) override { return false; }
    WString GetRunLabel(uint16_t, uint16_t) override { return WString(); }
    WString GetColumnName(uint16_t column, uint16_t run) override;
    WString GetColumnUnits(uint16_t column, uint16_t run) override;
    bool ListLinkedSources(uint16_t, GuiStringList&) override { return false; }
    bool ReadPoints(uint32_t& position, uint16_t run, float* rows, uint16_t count, uint16_t& got) override;
    int32_t GetLastIndex(uint16_t run) override;
    int32_t FindIndex(uint16_t run, float x) override;
    uint16_t GetColumnCount() override { return 2; }
    int32_t GetCount(uint16_t run) override;
    bool GetRange(uint16_t column, uint16_t run, float& min, float& max) override;
    bool IsText(uint16_t) override { return textMode_ != 0; }
    bool HasDirectRows() override { return true; }

private:
    // Numbers, or texts once in text mode: a text is never kept inside a float.
    std::vector<float> values_;
    std::vector<WString> texts_;
    uint8_t textMode_ = 0;
};

// Every user column in construction order.
const std::vector<UserDataSource*>& UserDataSources();

}  // namespace fw
