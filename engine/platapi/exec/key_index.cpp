#include "platapi/exec/key_index.h"

#include <cstring>
#include <new>

namespace zelengine {

namespace {

// equals() with the common cases first.
inline bool SameKey(const Value& a, const Value& b) {
    if (a.type() == b.type()) {
        if (a.type() == ValueType::Integer) return a.rawInteger() == b.rawInteger();
        if (a.type() == ValueType::Text) return a.rawBytes() == b.rawBytes();
    }
    return equals(a, b);
}

}  // namespace

size_t MixedHash(const Value& v) {
    // An integer hashes as itself (as hash() has it), so that 5 and 5.00 meet.
    uint64_t h = v.type() == ValueType::Integer ? static_cast<uint64_t>(v.rawInteger()) : static_cast<uint64_t>(hash(v));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

KeyIndex::KeyIndex(std::vector<int32_t> keySlots, bool keepRecords, uint32_t fixedSlots)
    : keySlots_(std::move(keySlots)), keepRecords_(keepRecords), fixedSlots_(fixedSlots) {}

uint64_t KeyIndex::HashOf(const Value* keys) const {
    uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (size_t k = 0; k < keySlots_.size(); ++k) h = (h ^ MixedHash(keys[k])) * 0x100000001b3ULL;
    return h ^ (h >> 32);
}

// Indexed records hold every key slot (a record short of one has a null key
// and is not indexed).
bool KeyIndex::KeyEquals(const Value* v, const Value* keys) const {
    for (size_t k = 0; k < keySlots_.size(); ++k)
        if (!SameKey(v[keySlots_[k]], keys[k])) return false;
    return true;
}

KeyIndex::Slot KeyIndex::SlotOf(size_t entry, uint64_t hash) const {
    if (entry + 1 >= kIntegerKey) throw ValueError(ValueErrc::Overflow, "the index holds too many records");
    Slot s;
    s.hash = hash;
    s.values = entries_[entry].values;
    s.entry = static_cast<uint32_t>(entry + 1);
    if (keySlots_.size() == 1 && s.values[keySlots_[0]].type() == ValueType::Integer) s.entry |= kIntegerKey;
    return s;
}

// The record's values go to the arena with the bytes of its texts after them.
// They are views and plain values, which own nothing: the arena lets them go
// without destroying them.
size_t KeyIndex::Store(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                       const std::string_view* fields, size_t fieldCount) {
    size_t text = 0;
    for (size_t k = 0; k < count; ++k) {
        ValueType t = slots[k].type();
        if (t == ValueType::Text || t == ValueType::Binary) text += slots[k].rawBytes().size();
    }
    char* block = arena_.Allocate(count * sizeof(Value) + text, alignof(Value));
    Value* values = reinterpret_cast<Value*>(block);
    char* tail = block + count * sizeof(Value);
    for (size_t k = 0; k < count; ++k) {
        ValueType t = slots[k].type();
        if (t == ValueType::Text || t == ValueType::Binary) {
            std::string_view b = slots[k].rawBytes();
            if (!b.empty()) std::memcpy(tail, b.data(), b.size());
            std::string_view kept(tail, b.size());
            new (values + k) Value(t == ValueType::Text ? Value::view(kept) : Value::binaryView(kept));
            tail += b.size();
        } else {
            new (values + k) Value(slots[k]);
        }
    }
    valueCount_ += count;
    Entry e;
    e.number = number;
    e.values = values;
    e.count = static_cast<uint32_t>(count);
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
    size_t size = table_.empty() ? 1024 : table_.size() * 2;
    std::vector<Slot> table(size);
    for (const Slot& slot : table_) {
        if (!slot.entry) continue;
        size_t i = slot.hash & (size - 1);
        while (table[i].entry) i = (i + 1) & (size - 1);
        table[i] = slot;
    }
    table_.swap(table);
}

KeyIndex::Added KeyIndex::Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                              const std::string_view* fields, size_t fieldCount, bool replace, uint64_t* existing) {
    if ((indexed_ + 1) * 2 > table_.size()) Grow();
    Value keys[16];
    std::vector<Value> many;
    Value* key = keys;
    if (keySlots_.size() > 16) {
        many.resize(keySlots_.size());
        key = many.data();
    }
    for (size_t k = 0; k < keySlots_.size(); ++k) key[k] = slots[keySlots_[k]];
    uint64_t hash = HashOf(key);
    size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i].entry) {
        Slot& s = table_[i];
        if (Matches(s, hash, key)) {
            if (existing) *existing = entries_[EntryOf(s)].number;
            if (replace) s = SlotOf(Store(number, slots, count, bytes, fields, fieldCount), hash);
            return Added::Duplicate;
        }
        i = (i + 1) & mask;
    }
    table_[i] = SlotOf(Store(number, slots, count, bytes, fields, fieldCount), hash);
    ++indexed_;
    return Added::New;
}

void KeyIndex::KeepUnindexed(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                             const std::string_view* fields, size_t fieldCount) {
    Store(number, slots, count, bytes, fields, fieldCount);
}

const Value* KeyIndex::Find(const Value* keys, uint32_t* count) const {
    if (table_.empty()) return nullptr;
    for (size_t k = 0; k < keySlots_.size(); ++k)
        if (keys[k].isNull()) return nullptr;
    uint64_t hash = HashOf(keys);
    size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i].entry) {
        const Slot& s = table_[i];
        if (Matches(s, hash, keys)) {
            if (count) *count = fixedSlots_ ? fixedSlots_ : entries_[EntryOf(s)].count;
            return s.values;
        }
        i = (i + 1) & mask;
    }
    return nullptr;
}

}  // namespace zelengine
