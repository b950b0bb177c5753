// Data sources: the list and labels, runs and notes, groups merged by time or row, user columns.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <vector>

#include "fw/measurement/note_markers.h"
#include "measurement_fixture.h"

namespace {

using fwtest::MeasurementTest;
using fwtest::ReadAll;
using fwtest::Rows;
using fwtest::TableSource;
using fwtest::Text;

// Each source joins a global list when it is built, so the order of these four declarations
// matters: a bare name that fits two sources, as "temp" does, must give the one built first.
// "Force (N)" could also be split into a name and units, so the sources with "Force" in their
// names check which reading is tried first.
TEST(FwSources, FindByLabel) {
    TableSource temp(u"Temp", {}, true, u"C");
    TableSource temp2(u"TEMP", {}, true, u"K");
    TableSource whole(u"Force (N)", {}, true, u"lb");
    TableSource nested(u"Force (x)", {}, true, u"N");
    struct Case {
        const char16_t* label;
        // Null means that no source may match. "Temp (Pa)" is such a case: the name exists, but
        // units that fit no source are not ignored.
        fw::LoggerDataSource* found;
    } cases[] = {
        {u"temp", &temp},              // case ignored, the earlier one
        {u"Temp (K)", &temp2},         // name and units
        {u"temp ( k ) tail", &temp2},  // units cut at ")" and trimmed
        {u"Force (N)", &whole},        // a whole-label name wins
        {u"Force (x) (N)", &nested},   // split at the last "("
        {u"Pressure", nullptr},
        {u"Temp (Pa)", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::LoggerDataSource::FindByLabel(fw::WString(c.label)), c.found) << fwtest::Narrow(c.label);
}

TEST(FwSources, ListHandlesAndKinds) {
    // On the heap because it is deleted halfway through the test, while the other two stay in the
    // list until the end.
    auto* a = new TableSource(u"A", {});
    TableSource b(u"B", {});
    fw::UserDataSource user;
    EXPECT_NE(a->handle(), 0u);
    EXPECT_NE(a->handle(), b.handle());
    EXPECT_EQ(fw::LoggerDataSource::Lookup(b.handle()), &b);
    EXPECT_EQ(fw::LoggerDataSource::ListByKind(fw::kSourceUser), std::vector<fw::LoggerDataSource*>{&user});
    // The handle is copied out first, since it cannot be read from the object after the delete. A
    // stale handle must then look up as null.
    const uint32_t gone = a->handle();
    delete a;
    EXPECT_EQ(fw::LoggerDataSource::Lookup(gone), nullptr);
    EXPECT_EQ(fw::DataSourceList().size(), 2u);
    // Removing the first source moves the others up and keeps their order.
    EXPECT_EQ(fw::DataSourceList()[0], &b);
}

// Records what a run reports. The listeners are plain function pointers, so the log itself travels
// as the first argument and the note arrives as the third. The test only counts the stored
// pointers and never follows them.
struct NoteLog {
    std::vector<fw::DataNote*> added, removed;
    static void Added(void* o, void*, void* n) {
        static_cast<NoteLog*>(o)->added.push_back(static_cast<fw::DataNote*>(n));
    }
    static void Removed(void* o, void*, void* n) {
        static_cast<NoteLog*>(o)->removed.push_back(static_cast<fw::DataNote*>(n));
    }
};

TEST(FwNotes, RunsAndNotes) {
    TableSource s(u"S", {});
    EXPECT_EQ(s.GetRun(0, false), nullptr);  // run 0 is the current run; nothing is created
    EXPECT_TRUE(s.Runs().empty());
    fw::RunData* run = s.GetRun(0, true);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->run(), 1);
    NoteLog log;
    run->addedListeners.Add(&log, NoteLog::Added);
    run->removedListeners.Add(&log, NoteLog::Removed);

    // Numbers are compared with this starting value because the counter is global and other tests
    // may have advanced it. If it stands at 7 here, the first note gets 8 and the counter ends at
    // 9, although the second note is refused.
    const uint16_t before = fw::NoteCounter();
    auto* first = new fw::DataNote(4, 4, 1);
    // A stack object works here only because the run refuses it and leaves its owner null. The
    // first note is stored, so it is allocated with new and never deleted by the test.
    fw::DataNote second(4, 4, 2);
    run->AddNote(4, first);
    run->AddNote(4, &second);  // the row has a note: not stored, nobody told, the counter advanced
    EXPECT_EQ(fw::NoteCounter(), before + 2);
    EXPECT_EQ(first->number(), before + 1);
    EXPECT_EQ(run->FindNote(4), first);
    EXPECT_EQ(second.owner(), nullptr);
    EXPECT_EQ(log.added.size(), 1u);

    int changes = 0;
    first->changeListeners.Add(&changes, [](void* o, void*, void*) { ++*static_cast<int*>(o); });
    // The same row, x and y the note was built with, so the move changes nothing and must stay
    // silent.
    const float same[2] = {4, 1};
    run->MoveNote(first, 4, same);
    EXPECT_EQ(changes, 0);
    const float moved[2] = {7, 3};
    run->MoveNote(first, 7, moved);
    // Row, x and y all changed, yet the listener hears of it once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(run->FindNote(7), first);
    EXPECT_EQ(run->FindNote(4), nullptr);

    // A new object for the same run: the old notes are removed with notice first.
    fw::RunData* fresh = s.CreateRun(1);
    EXPECT_NE(fresh, nullptr);
    // One notice, not two: the refused second note was never in the run.
    ASSERT_EQ(log.removed.size(), 1u);
    EXPECT_EQ(s.GetRun(1, false), fresh);
}

// The prefix test ignores case and leading backslashes are dropped. "soundsAno" starts with the
// right letters but has no backslash after them, so it still gets the prefix.
TEST(FwNotes, SoundNamesAreQualifiedOnce) {
    const char16_t* cases[][2] = {
        {u"Ano_30", u"sounds\\Ano_30"},         {u"\\\\Ano_30", u"sounds\\Ano_30"},
        {u"SOUNDS\\Ano_30", u"SOUNDS\\Ano_30"}, {u"\\sounds\\Ano_30", u"sounds\\Ano_30"},
        {u"soundsAno", u"sounds\\soundsAno"},
    };
    for (auto& c : cases) EXPECT_EQ(Text(fw::QualifyNoteSoundName(fw::WString(c[0]))), c[1]);
}

TEST(FwGroups, TimeAlignedMembersInterpolate) {
    TableSource a(u"A", Rows(5, [](int i) { return i; }));
    TableSource b(u"B", {{0.5f, 0}, {2.5f, 20}, {4.5f, 40}});
    fw::DataSourceGroup g(20);
    g.SetMember(-2, &a, 1, 0);
    uint16_t column = 0;
    g.SetMember(-2, &b, 1, 0, &column);
    // Column 0 is the shared x and column 1 is A, so B lands in column 2.
    EXPECT_EQ(column, 2);
    EXPECT_EQ(g.mode(), 1);
    EXPECT_TRUE(g.IsTimeBased(0));
    // Room for 10 rows of 3 columns: x, A, B.
    float rows[3 * 10];
    // ReadPoints takes this by reference and moves it on. The second read below relies on it to
    // continue after the rows already given, so it must not be reset in between.
    uint32_t position = 0;
    uint16_t got = 0;
    ASSERT_TRUE(g.ReadPoints(position, 0, rows, 10, got));
    // x = 0 is before B starts: skipped. Then B interpolated at the times of A.
    ASSERT_EQ(got, 4);
    // B at x = 1 lies between (0.5, 0) and (2.5, 20): 0.5 / 2 * 20 = 5. At x = 4 it lies between
    // (2.5, 20) and (4.5, 40): 20 + 1.5 / 2 * 20 = 35.
    const float want[4][3] = {{1, 1, 5}, {2, 2, 15}, {3, 3, 25}, {4, 4, 35}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(rows[3 * r + c], want[r][c]) << r << "," << c;
    // The skipped row at x = 0 is not counted, though A has five rows.
    EXPECT_EQ(g.GetCount(0), 4);
    // More data later: the row that failed comes now.
    a.rows.push_back({5, 5});
    // The new time 5 needs a point of B on both sides: 40 + 0.5 / 2 * 20 = 45 between 4.5 and 6.5.
    b.rows.push_back({6.5f, 60});
    ASSERT_TRUE(g.ReadPoints(position, 0, rows, 10, got));
    EXPECT_EQ(got, 1);
    EXPECT_FLOAT_EQ(rows[2], 45);
}

TEST(FwGroups, LockstepMembersEndWithTheShortestAndCountIsCached) {
    TableSource a(u"A", Rows(3, [](int i) { return i; }), false);
    TableSource b(u"B", Rows(5, [](int i) { return 10 * i; }), false);
    fw::DataSourceGroup g(20);
    g.SetMember(-2, &a, 0, 0);
    g.SetMember(-2, &b, 0, 0);
    EXPECT_EQ(g.mode(), 2);
    // No shared x was asked for, so there is one column for each member and no x column in front.
    EXPECT_EQ(g.GetColumnCount(), 2);
    EXPECT_EQ(g.GetCount(0), 3);
    // The sources log every read made of them, so an unchanged log size proves that the second
    // count came from the cache.
    const size_t reads = a.requests.size();
    EXPECT_EQ(g.GetCount(0), 3);
    EXPECT_EQ(a.requests.size(), reads);  // no new data, no new merge
    EXPECT_EQ(Text(g.GetColumnName(1, 0)), u"B");
    // A column past the last one gives a placeholder of four hyphen characters, not an empty name.
    EXPECT_EQ(Text(g.GetColumnName(5, 0)), u"\u2010\u2010\u2010\u2010");
    fw::DataSourceGroup empty(20);
    EXPECT_EQ(Text(empty.GetRunLabel(0, 0)), u"No Data");
    // A member that is gone is dropped at the next recompute.
    {
        // The inner scope destroys this source while the group still lists it as a member.
        TableSource c(u"C", Rows(2, [](int) { return 1; }), false);
        g.SetMember(-2, &c, 0, 0);
        EXPECT_EQ(g.memberCount(), 3);
    }
    g.Recompute();
    EXPECT_EQ(g.memberCount(), 2);
}

// A group whose members are read by position jumps to a row instead of reading the rows between: every
// row it gives, in any order of reads, equals the row that reading all rows in turn gives, and a read past
// the end fails just the same.
TEST(FwGroups, JumpsGiveTheRowsOfAReadingInTurn) {
    using Points = std::vector<std::pair<float, float>>;
    struct Member {
        Points rows;
        bool time;
    };
    const Points everyRow = Rows(5000, [](int i) { return i % 17; });
    // Times run 2.5, 5.5, ... up to 4799.5, so against whole-number times the first rows are
    // skipped, the rest are interpolated and the end comes before that of everyRow.
    const Points sparse = [] {
        Points r;
        for (int i = 0; i < 1600; ++i) r.emplace_back(2.5f + 3.0f * float(i), float(i));
        return r;
    }();
    // 700 points end at 2.5 + 3 * 699 = 2099.5, well before the other members.
    const Points endsEarly(sparse.begin(), sparse.begin() + 700);
    const struct Case {
        const char* what;
        std::vector<Member> members;
        uint8_t sharedX;
    } cases[] = {
        {"aligned, the second starts later and is sparser", {{everyRow, true}, {sparse, true}}, 1},
        {"aligned, the second ends early", {{everyRow, true}, {endsEarly, true}, {everyRow, true}}, 1},
        {"aligned with a member by rows",
         {{Rows(3000, [](int i) { return -i; }), false}, {everyRow, true}, {sparse, true}},
         1},
        {"by rows, the shortest ends",
         {{everyRow, false}, {sparse, false}, {Rows(4000, [](int i) { return i; }), false}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by pointer so that a source keeps its address when the vector grows. Even indexes
        // feed the group read in turn and odd ones the jumping group; the sums of reads below
        // depend on this.
        std::vector<std::unique_ptr<TableSource>> sources;
        fw::DataSourceGroup inTurn(20), jumping(20);
        for (const Member& m : c.members) {
            sources.push_back(std::make_unique<TableSource>(u"M", m.rows, m.time));
            inTurn.SetMember(-2, sources.back().get(), c.sharedX, 0);
            sources.push_back(std::make_unique<TableSource>(u"M", m.rows, m.time));
            sources.back()->direct = true;
            jumping.SetMember(-2, sources.back().get(), c.sharedX, 0);
        }
        const uint16_t columns = inTurn.GetColumnCount();
        // Reference rows laid end to end: row r, column k is at r * columns + k.
        std::vector<float> all;
        std::vector<float> row(columns);
        uint32_t position = 0;
        uint16_t got = 0;
        while (inTurn.ReadPoints(position, 0, row.data(), 1, got)) all.insert(all.end(), row.begin(), row.end());
        const uint32_t count = uint32_t(all.size() / columns);
        // Guards against a comparison of nothing, and keeps count / 2 - 1 from wrapping below
        // zero.
        ASSERT_GT(count, 100u);
        ASSERT_EQ(jumping.GetCount(0), int32_t(count));

        // Counting has already read the sources, so those reads are noted here and left out of the
        // cost of the jumps.
        const uint32_t reads = [&] {
            size_t n = 0;
            for (size_t i = 1; i < sources.size(); i += 2) n += sources[i]->requests.size();
            return uint32_t(n);
        }();
        // Forward, backward, neighbouring and repeated-start jumps, then the last row, the first
        // row past the end and one far past it.
        for (uint32_t at : {0u, 1u, 50u, count / 2, count / 2 - 1, count / 2 + 7, 3u, count - 1, count, count + 40u}) {
            uint32_t p = at;
            const bool read = jumping.ReadPoints(p, 0, row.data(), 1, got);
            ASSERT_EQ(read, at < count) << "row " << at;
            if (read) {
                // Exact equality on purpose: a jump has to arrive at the very same float, not just
                // a close one.
                for (uint16_t k = 0; k < columns; ++k) EXPECT_EQ(row[k], all[size_t(at) * columns + k]) << "row " << at;
            }
        }
        // The jumps above read by rows would take more than the whole run; by position a few dozen per jump.
        size_t jumpReads = 0;
        for (size_t i = 1; i < sources.size(); i += 2) jumpReads += sources[i]->requests.size();
        // Ten jumps with up to 60 reads for each member. With two members that is 1200, far below
        // the thousands of rows of one full pass.
        EXPECT_LT(jumpReads, reads + 10 * 60 * c.members.size());
    }
}

class FwUserData : public MeasurementTest {};

TEST_F(FwUserData, ValuesTextsAndRows) {
    fw::UserDataSource u;
    EXPECT_EQ(Text(u.GetName()), u"Data 1");
    EXPECT_EQ(Text(u.MakeLabel()), u"{ EMPTY }");
    ASSERT_TRUE(u.SetValue(5, 7));
    ASSERT_EQ(u.GetCount(0), 6);
    // An empty cell is stored as NaN, which equals nothing, itself included, so it has to be
    // tested with isnan.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(std::isnan(u.GetEntryValue(i))) << "the cells skipped stay empty";
    EXPECT_EQ(u.GetEntryValue(5), 7);
    const auto points = ReadAll(u);
    EXPECT_FLOAT_EQ(points[0].first, 1);  // rows count from 1
    EXPECT_FLOAT_EQ(points[5].second, 7);
    u.SetValue(0, 2.5f);
    // While the column is numeric the label shows the first value without decimals, so 2.5 appears
    // as 3.
    EXPECT_EQ(Text(u.MakeLabel()), u"{ 3, ... }");

    // One text turns the whole column into texts: numbers are rewritten with three decimals, and
    // from then on SetValue is refused.
    ASSERT_TRUE(u.SetText(1, u"abc"));
    EXPECT_TRUE(u.IsText(1));
    EXPECT_EQ(Text(u.GetEntryText(0)), u"2.500");
    EXPECT_EQ(Text(u.GetEntryText(1)), u"abc");
    EXPECT_EQ(Text(u.GetEntryText(2)), u"") << "an empty cell becomes an empty text";
    EXPECT_FALSE(u.SetValue(0, 1));
    EXPECT_EQ(Text(u.MakeLabel()), u"{ 2.500, ... }");
    EXPECT_FLOAT_EQ(ReadAll(u)[0].second, 0);  // a text entry reads as y = 0
    fw::UserDataSource second;
    EXPECT_EQ(Text(second.GetName()), u"Data 2");
}

TEST_F(FwUserData, RowEditsMoveTheirNotes) {
    fw::UserDataSource u;
    for (uint32_t i = 0; i < 5; ++i) u.SetValue(i, float(10 * i));
    fw::RunData* run = u.GetRun(0, true);
    // A note's x is the row plus one, matching the column's own x, and its y is the cell value.
    // Row edits have to keep both in step.
    for (uint32_t i = 0; i < 5; ++i) run->AddNote(i, new fw::DataNote(i, float(i + 1), float(10 * i)));
    u.SetValue(1, 99);
    EXPECT_FLOAT_EQ(run->FindNote(1)->y(), 99);
    EXPECT_FLOAT_EQ(run->FindNote(1)->x(), 2);

    // The values become 0, 99, 30, 40. The note of row 2 goes, and the one from row 3 moves to row
    // 2 with its x lowered from 4 to 3.
    u.DeleteRow(2);
    EXPECT_EQ(u.GetCount(0), 4);
    ASSERT_EQ(run->GetCount(), 4);
    EXPECT_FLOAT_EQ(run->FindNote(2)->y(), 30);
    EXPECT_FLOAT_EQ(run->FindNote(2)->x(), 3);
    EXPECT_FLOAT_EQ(run->FindNote(3)->x(), 4);
    EXPECT_EQ(run->FindNote(4), nullptr);

    // The values become 0, empty, 99, 30, 40. Notes from row 1 on move down one row and their x
    // grows by one; the new row gets no note.
    u.InsertRow(1);
    EXPECT_TRUE(std::isnan(u.GetEntryValue(1))) << "an inserted cell is empty";
    EXPECT_EQ(run->FindNote(1), nullptr);
    EXPECT_FLOAT_EQ(run->FindNote(2)->y(), 99);
    EXPECT_FLOAT_EQ(run->FindNote(2)->x(), 3);
    EXPECT_FLOAT_EQ(run->FindNote(4)->x(), 5);
    u.DeleteRow(9);  // past the end: nothing
    EXPECT_EQ(u.GetCount(0), 5);

    float lo, hi;
    // Both bounds are filled in even though the result is false, and the empty cell does not
    // disturb them.
    EXPECT_FALSE(u.GetRange(1, 0, lo, hi));
    EXPECT_FLOAT_EQ(lo, 0);
    EXPECT_FLOAT_EQ(hi, 99);
    // Row 3 has x = 4, the closest to 3.7. An x of 40 lies past the last row and gives that last
    // row.
    EXPECT_EQ(u.FindIndex(0, 3.7f), 3);
    EXPECT_EQ(u.FindIndex(0, 40), 4);
}

}  // namespace

namespace {

// A marker whose answers are plain fields, so a test can change one property at a time. It does
// not own its note.
struct FakeMarker : fw::NoteMarker {
    FakeMarker(fw::DataNote* n, fw::MarkerRect r, uint32_t second, int s = 1)
        : note(n), rect(r), secondKey(second), state(s) {}
    fw::DataNote* note;
    fw::MarkerRect rect, secondRect;
    uint32_t secondKey;
    int state;
    uint8_t flag = 0;
    int ControlState() const override { return state; }
    fw::MarkerRect Rect() const override { return rect; }
    fw::MarkerRect SecondRect() const override { return secondRect; }
    uint8_t Flag() const override { return flag; }
    fw::DataNote* Note() const override { return note; }
    uint32_t SecondKey() const override { return secondKey; }
};

TEST(FwNotes, MarkerSetViewsHitsFocusAndChanges) {
    // Declared before the set so that the notes outlive the markers pointing at them.
    fw::DataNote a(5, 0, 0), b(2, 0, 0), c(9, 0, 0);
    fw::NoteMarkerSet set;
    auto* ma = new FakeMarker(&a, {0, 0, 10, 10}, 3);
    // The only marker with state 3, which is what makes it the focused one below.
    auto* mb = new FakeMarker(&b, {5, 5, 20, 20}, 1, 3);
    auto* mc = new FakeMarker(&c, {30, 0, 40, 10}, 2);
    // The set takes ownership; the raw pointers stay usable for as long as the set lives.
    for (auto* m : {ma, mb, mc}) set.Add(std::unique_ptr<fw::NoteMarker>(m));
    auto order = [&](int type) {
        std::vector<fw::NoteMarker*> out;
        fw::NoteMarkerView* v = set.BuildView(type);
        while (fw::NoteMarker* m = v->Next()) out.push_back(m);
        set.RemoveView(v);
        return out;
    };
    EXPECT_EQ(order(1), (std::vector<fw::NoteMarker*>{ma, mb, mc}));
    // Type 2 sorts by the notes' first number (2, 5, 9), type 3 by the second key (1, 2, 3), and
    // type 1 keeps the order of adding.
    EXPECT_EQ(order(2), (std::vector<fw::NoteMarker*>{mb, ma, mc}));
    EXPECT_EQ(order(3), (std::vector<fw::NoteMarker*>{mb, mc, ma}));
    // An unknown type gives null, so it is asked for directly: the helper above would use the null
    // view.
    EXPECT_EQ(set.BuildView(4), nullptr);
    // The point lies in both ma and mb, whose rectangles overlap from 5 to 10.
    EXPECT_EQ(set.HitTest(7, 7), ma);  // the first in set order
    EXPECT_EQ(set.HitTest(15, 15), mb);
    EXPECT_EQ(set.HitTest(25, 25), nullptr);
    EXPECT_EQ(set.GetFocused(), mb);

    fw::MarkerSnapshot snap;
    snap.Take(*ma);
    EXPECT_FALSE(snap.Compare(*ma).Any());
    // The text belongs to the note, not the marker, so the snapshot must look through the marker
    // to notice it.
    a.SetText(fw::WString(u"new"));
    ma->secondRect = {1, 1, 2, 2};
    auto changes = snap.Compare(*ma);
    EXPECT_TRUE(changes.text);
    EXPECT_TRUE(changes.second);
    EXPECT_FALSE(changes.rect || changes.state || changes.flag);
    ma->flag = 1;  // the second rectangle counts only while the flag is clear
    // Compare leaves the snapshot as it was taken, so this is again measured against the first
    // state; the second rectangle still differs but is no longer reported.
    changes = snap.Compare(*ma);
    EXPECT_TRUE(changes.flag);
    EXPECT_FALSE(changes.second);
    set.BuildView(1);  // a view left to the set is deleted with it
}

}  // namespace
