// The keyed index of an input card: the card is read once, its records are
// kept (their values, and their bytes when outputs read the card too) and
// found by key for lookup() and exists().
//
// Values are held in the index's own memory (an arena), so they outlive the
// bursts they were read from: each record's values with their bytes right
// after them, so that a lookup touches the table and one place of memory. A record whose key has a null part is kept
// but cannot be found. Several records with one key: the card's rule
// (DuplicateKeys) decides, through the result of Add.
#ifndef ZEL_ENGINE_PLATAPI_KEY_INDEX_H
#define ZEL_ENGINE_PLATAPI_KEY_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platapi/exec/arena.h"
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
};

// A well-mixed hash of a value (equal values, 5 and 5.00 too, hash alike).
size_t MixedHash(const Value& v);

}  // namespace zelengine

#endif
