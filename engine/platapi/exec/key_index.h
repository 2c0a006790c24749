// The keyed index of an input card: the card is read once, its records are
// kept (their values, and their bytes when outputs read the card too) and
// found by key for lookup() and exists().
//
// Values are held in the index's own memory (an arena), so they outlive the
// bursts they were read from: each record's values with their bytes right
// after them, so that a lookup touches the table and one place of memory. A
// record whose key has a null part is kept but cannot be found. Several
// records with one key: the card's rule (DuplicateKeys) decides, through the
// result of Add.
//
// Memory: with a workspace (SetWorkspace), an index that grows past half the
// workspace budget moves to the workspace: its records are sorted by key
// hash through a Sorter of half the budget (spilling as they come) and
// written to an index file in blocks of about 4 KiB (the hashes first, for a
// binary search, then the records), of which memory keeps the first hash and
// the place of each block (16 bytes a block). A lookup then reads one block
// (the rest of the budget caches blocks) and keeps the record it found in a ring of `pinned` records, so that the
// values it gave stay valid for the next pinned - 1 lookups. Records for the
// outputs that read the card go to a spill file in the order they came. Keys
// met again once the index is on disk are found when the card ends
// (Finish), and reported then, in record order.
#ifndef ZEL_ENGINE_PLATAPI_KEY_INDEX_H
#define ZEL_ENGINE_PLATAPI_KEY_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <functional>
#include <string>

#include "platapi/exec/arena.h"
#include "platapi/exec/sorter.h"
#include "platapi/exec/spill.h"
#include "platapi/lang/program.h"
#include "platapi/types/value.h"

namespace zelengine {

class KeyIndex {
public:
    // One kept record. `values` are the card's slots: its declared fields
    // (in the order of layout.fields), or its columns when it declares none.
    struct Entry {
        uint64_t number = 0;
        const Value* values = nullptr;
        uint32_t count = 0;
        size_t firstField = 0;  // into fields (kept records only)
        uint32_t fieldCount = 0;
        std::string_view bytes;  // the record as read (kept records only)
    };

    enum class Added { New, Duplicate };

    // `keySlots`: the slot of each key field. `keepRecords`: keep the bytes
    // and fields of every record, for outputs that read the card.
    // `fixedSlots`: the number of slots of every record (the declared
    // fields), 0 when it varies.
    KeyIndex(std::vector<int32_t> keySlots, bool keepRecords, uint32_t fixedSlots = 0);
    ~KeyIndex();

    // Lets the index move to `workspace` past its budget; `pinned` (at least
    // 2): how many records found stay valid at a time, more than the
    // lookups of this card that one record's rules make.
    void SetWorkspace(const Workspace* workspace, size_t pinned);
    bool OnDisk() const { return disk_ != nullptr; }

    // A key met again after the index moved to the workspace: record
    // `number` has the key of record `existing`. True leaves the record out
    // of the records that outputs read (a rejected duplicate).
    using DuplicateFound = std::function<bool(uint64_t number, uint64_t existing, const Value* slots, size_t count,
                                              std::string_view bytes)>;
    // Ends adding (the index on disk is built; its duplicates are reported
    // in record order, the first record of a key holding it, or the last
    // with `lastWins`). Nothing to do for an index in memory.
    void Finish(bool lastWins, const DuplicateFound& onDuplicate);

    // The records kept, in the order they came: StartReplay, then NextReplay
    // until false; Current, CurrentValues and CurrentFields stay valid until
    // the next NextReplay.
    void StartReplay();
    bool NextReplay();
    const Entry& Current() const { return current_; }
    const Value* CurrentValues() const { return currentValues_; }
    const std::string_view* CurrentFields() const { return currentFields_; }

    // Adds a record. With a key already held: Duplicate, *existing the
    // number of the record that holds it, and nothing changes unless
    // `replace` (the last record wins).
    Added Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
              const std::string_view* fields, size_t fieldCount, bool replace, uint64_t* existing);
    // Keeps a record that cannot be found (a null in its key); for outputs.
    void KeepUnindexed(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                       const std::string_view* fields, size_t fieldCount);

    // The slots of the record with these key values (one per key field), or
    // null. *count receives the number of slots.
    const Value* Find(const Value* keys, uint32_t* count) const;

    size_t Size() const { return entries_.size(); }
    const Entry& At(size_t i) const { return entries_[i]; }
    const Value* ValuesOf(const Entry& e) const { return e.values; }
    const std::string_view* FieldsOf(const Entry& e) const { return fields_.data() + e.firstField; }
    const std::vector<int32_t>& KeySlots() const { return keySlots_; }

private:
    size_t Store(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                 const std::string_view* fields, size_t fieldCount);
    // One place of the open-addressing table: the key's hash and the
    // record's values, so that a probe reads nothing else.
    // With a key of one integer the hash, a bijection of the integer, is the
    // key itself: kIntegerKey in `entry` marks such slots, which a probe with
    // an integer matches on the hash alone.
    struct Slot {
        uint64_t hash = 0;
        const Value* values = nullptr;
        uint32_t entry = 0;  // entry index + 1 (and kIntegerKey); 0: empty
    };
    static constexpr uint32_t kIntegerKey = 0x80000000u;
    static size_t EntryOf(const Slot& s) { return (s.entry & ~kIntegerKey) - 1; }
    bool Matches(const Slot& s, uint64_t hash, const Value* keys) const {
        if (s.hash != hash) return false;
        if ((s.entry & kIntegerKey) && keys[0].type() == ValueType::Integer) return true;
        return KeyEquals(s.values, keys);
    }
    uint64_t HashOf(const Value* keys) const;
    bool KeyEquals(const Value* values, const Value* keys) const;
    void Grow();
    Slot SlotOf(size_t entry, uint64_t hash) const;

    std::vector<int32_t> keySlots_;
    bool keepRecords_;
    ByteArena arena_;
    std::vector<Entry> entries_;
    size_t valueCount_ = 0;
    std::vector<std::string_view> fields_;
    std::vector<Slot> table_;
    size_t indexed_ = 0;
    uint32_t fixedSlots_;

    size_t MemoryHeld() const;
    void MoveToDisk();
    void AddOnDisk(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                   const std::string_view* fields, size_t fieldCount, bool indexed);
    const Value* FindOnDisk(const Value* keys, uint32_t* count) const;

    const Workspace* workspace_ = nullptr;
    size_t pinned_ = 2;
    struct Disk;
    std::unique_ptr<Disk> disk_;
    size_t replayAt_ = 0;
    Entry current_;
    const Value* currentValues_ = nullptr;
    const std::string_view* currentFields_ = nullptr;
};

// A well-mixed hash of a value (equal values, 5 and 5.00 too, hash alike).
size_t MixedHash(const Value& v);

}  // namespace zelengine

#endif
