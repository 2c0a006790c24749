/*
 * Appends records to arrays and finds them by the values in their key slots, through an
 * open-addressing hash table. Add gathers the key from the record, probes the table and appends
 * through Store, which KeepUnindexed shares. A table cell holds an entry's index plus one, so 0
 * marks a free cell. Find probes the same way, with its keys given in keySlots_ order.
 */
#include "platapi/key_index.h"

namespace zelengine {

// The table index takes only low bits and a multiply carries bits only upward, so the shifts bring
// the high bits down.
size_t MixedHash(const Value& v) {
    uint64_t h = static_cast<uint64_t>(hash(v));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

KeyIndex::KeyIndex(std::vector<int32_t> keySlots, bool keepRecords)
    : keySlots_(std::move(keySlots)), keepRecords_(keepRecords) {}

size_t KeyIndex::HashOf(const Value* keys) const {
    size_t h = 0x9e3779b97f4a7c15ULL;
    for (size_t k = 0; k < keySlots_.size(); ++k) h = (h ^ MixedHash(keys[k])) * 0x100000001b3ULL;
    return h;
}

bool KeyIndex::KeyEquals(const Entry& e, const Value* keys) const {
    const Value* v = values_.data() + e.first;
    for (size_t k = 0; k < keySlots_.size(); ++k) {
        size_t slot = static_cast<size_t>(keySlots_[k]);
        if (slot >= e.count || !equals(v[slot], keys[k])) return false;
    }
    return true;
}

size_t KeyIndex::Store(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                       const std::string_view* fields, size_t fieldCount) {
    Entry e;
    e.number = number;
    // An index, not a pointer, because values_ may move as it grows.
    e.first = values_.size();
    e.count = static_cast<uint32_t>(count);
    for (size_t k = 0; k < count; ++k) values_.push_back(arena_.Keep(slots[k]));
    if (keepRecords_) {
        e.bytes = arena_.Copy(bytes);
        e.firstField = fields_.size();
        e.fieldCount = static_cast<uint32_t>(fieldCount);
        for (size_t k = 0; k < fieldCount; ++k) fields_.push_back(arena_.Copy(fields[k]));
    }
    entries_.push_back(e);
    return entries_.size() - 1;
}

void KeyIndex::Grow() {
    // Sizes stay powers of two, which the masks rely on.
    size_t size = table_.empty() ? 1024 : table_.size() * 2;
    std::vector<uint32_t> table(size, 0);
    for (uint32_t slot : table_) {
        if (!slot) continue;
        const Entry& e = entries_[slot - 1];
        std::vector<Value> keys;
        const Value* v = values_.data() + e.first;
        keys.reserve(keySlots_.size());
        for (int32_t s : keySlots_) keys.push_back(v[s]);
        size_t i = HashOf(keys.data()) & (size - 1);
        while (table[i]) i = (i + 1) & (size - 1);
        table[i] = slot;
    }
    table_.swap(table);
}

KeyIndex::Added KeyIndex::Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                              const std::string_view* fields, size_t fieldCount, bool replace, uint64_t* existing) {
    // Keeps the table at most half full, so every probe reaches a free cell: 512 keys fit in 1024
    // cells, the 513th doubles them.
    if ((indexed_ + 1) * 2 > table_.size()) Grow();
    Value keys[16];
    std::vector<Value> many;
    Value* key = keys;
    if (keySlots_.size() > 16) {
        many.resize(keySlots_.size());
        key = many.data();
    }
    for (size_t k = 0; k < keySlots_.size(); ++k) key[k] = slots[keySlots_[k]];
    size_t mask = table_.size() - 1;
    size_t i = HashOf(key) & mask;
    while (table_[i]) {
        Entry& e = entries_[table_[i] - 1];
        if (KeyEquals(e, key)) {
            // Read before Store, whose push_back may move entries_ and leave e dangling.
            if (existing) *existing = e.number;
            // The equal key keeps its cell and indexed_ stays the same; the old entry remains in
            // the arrays, out of Find's reach.
            if (replace) table_[i] = static_cast<uint32_t>(Store(number, slots, count, bytes, fields, fieldCount) + 1);
            return Added::Duplicate;
        }
        i = (i + 1) & mask;
    }
    table_[i] = static_cast<uint32_t>(Store(number, slots, count, bytes, fields, fieldCount) + 1);
    ++indexed_;
    return Added::New;
}

void KeyIndex::KeepUnindexed(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                             const std::string_view* fields, size_t fieldCount) {
    // With no table cell, the record is invisible to Find and to Add's duplicate check.
    Store(number, slots, count, bytes, fields, fieldCount);
}

const Value* KeyIndex::Find(const Value* keys, uint32_t* count) const {
    if (table_.empty()) return nullptr;
    // A null in any key part matches nothing, even a record added with that null.
    for (size_t k = 0; k < keySlots_.size(); ++k)
        if (keys[k].isNull()) return nullptr;
    size_t mask = table_.size() - 1;
    size_t i = HashOf(keys) & mask;
    while (table_[i]) {
        const Entry& e = entries_[table_[i] - 1];
        if (KeyEquals(e, keys)) {
            if (count) *count = e.count;
            // Points into values_, so a later Store may invalidate it.
            return values_.data() + e.first;
        }
        i = (i + 1) & mask;
    }
    return nullptr;
}

size_t KeyIndex::BytesHeld() const {
    return arena_.BytesHeld() + entries_.capacity() * sizeof(Entry) + values_.capacity() * sizeof(Value) +
           fields_.capacity() * sizeof(std::string_view) + table_.capacity() * sizeof(uint32_t);
}

}  // namespace zelengine
