/*
 * Keeps pictures together with the indexes of the series shown on them. A picture given to
 * SetCurrent stays loose until SelectForSeries binds it to a series, which moves it into an entry.
 * The pointer to the current picture owns nothing: it points at the loose picture or at one inside
 * an entry. Save and Load carry the entries to and from a tagged record.
 */
#include "qdtemperature/PictureLibrary.h"

#include <algorithm>
#include <utility>

#include "base/TaggedFile.h"

void PictureLibrary::SetCurrent(std::unique_ptr<PBitmap> picture) {
    // Taken before the move, which leaves the argument null.
    current_ = picture.get();
    loose_ = std::move(picture);
}

void PictureLibrary::SelectForSeries(int seriesIndex) {
    for (Entry& e : entries_)
        if (std::find(e.indexes.begin(), e.indexes.end(), seriesIndex) != e.indexes.end()) {
            if (e.picture.get() != current_) {
                loose_.reset();
                current_ = e.picture.get();
            }
            return;
        }
    // A series without an entry adopts the current picture: its index joins the entry owning that
    // picture, or the loose picture becomes a new entry.
    if (!current_) return;
    for (Entry& e : entries_)
        if (e.picture.get() == current_) {
            e.indexes.push_back(seriesIndex);
            return;
        }
    entries_.push_back({std::move(loose_), {seriesIndex}});
}

int PictureLibrary::Save(TaggedFile& record) {
    size_t written = 0;
    for (Entry& e : entries_) {
        if (e.indexes.empty() || !e.picture) continue;
        TaggedFile entry;
        if (entry.Create(static_cast<uint8_t>(written % 256), false) != 0) break;
        e.picture->Save(entry);
        entry.WriteLong(kTagIndexCount, static_cast<int32_t>(e.indexes.size()));
        for (int32_t index : e.indexes) entry.WriteLong(kTagIndex, index);
        record.WriteRecord(kTagEntry, entry);
        ++written;
    }
    return 0;
}

int PictureLibrary::Load(TaggedFile& record) {
    for (int n = 1;; ++n) {
        TaggedFile* raw = nullptr;
        if (record.ReadRecord(kTagEntry, &raw, n) != 0) break;
        const std::unique_ptr<TaggedFile> stored(raw);
        auto picture = std::make_unique<PBitmap>();
        // The loop still advances n, so an unreadable picture costs only its own entry.
        if (picture->Load(*stored) != 0) continue;
        Entry entry{std::move(picture), {}};
        // The stated count is only believed as far as the record holds indexes.
        int32_t stated = 0;
        stored->ReadLong(kTagIndexCount, &stated);
        // A stated 5 with three indexes held gives 3, and a negative count gives 0.
        const uint64_t count = std::min<uint64_t>(stated > 0 ? uint64_t(stated) : 0, stored->CountFields(kTagIndex));
        for (uint64_t k = 1; k <= count; ++k) {
            int32_t index = 0;
            if (stored->ReadLong(kTagIndex, &index, static_cast<int>(k)) != 0) break;
            entry.indexes.push_back(index);
        }
        entries_.push_back(std::move(entry));
    }
    return 0;
}
