/*
 * Finds a card's records by key, first in a hash table in memory and, once that outgrows half the
 * workspace budget, in sorted files. Add and KeepUnindexed hand records to Store; the call that
 * crosses the limit runs MoveToDisk, which passes everything held to AddOnDisk, where later
 * records go directly. Finish must follow the last record, because a lookup on disk finds nothing
 * until Finish has cut the sorted hashes into blocks. Both forms share HashOf and KeyEquals, so
 * one rule decides which keys match. Replay does not use the index: it walks entries_ or the
 * replay file in the order of arrival.
 */
#include "platapi/exec/key_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platapi/exec/run_error.h"

namespace zelengine {

namespace {

// equals() with the common cases first.
inline bool SameKey(const Value& a, const Value& b) {
    // Integers and texts of one type are settled on their raw contents. Mixed types must still
    // reach equals(), or an integer 5 would miss a stored 5.00.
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
    // Each shift-xor and each multiplication by an odd constant can be undone, so two different
    // 64-bit inputs never give one result. The table takes its place from the low bits, which is
    // why the high bits are folded down.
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
    // Each key is folded into the running value before the multiplication, so the order of the key
    // fields counts. With a single key every step here can be undone, so different integers get
    // different hashes; kIntegerKey depends on that.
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
    // Entry numbers share their 32 bits with the kIntegerKey flag, so entry + 1 has to stay below
    // 0x80000000.
    if (entry + 1 >= kIntegerKey) throw ValueError(ValueErrc::Overflow, "the index holds too many records");
    Slot s;
    s.hash = hash;
    s.values = entries_[entry].values;
    // The number is stored plus one because 0 marks an empty place. Entry 0 with one integer key
    // becomes 0x80000001, and EntryOf takes it back to 0.
    s.entry = static_cast<uint32_t>(entry + 1);
    if (keySlots_.size() == 1 && s.values[keySlots_[0]].type() == ValueType::Integer) s.entry |= kIntegerKey;
    return s;
}

// The record's values go to the arena with the bytes of its texts after them.
// They are views and plain values, which own nothing: the arena lets them go
// without destroying them.
size_t KeyIndex::Store(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                       const std::string_view* fields, size_t fieldCount) {
    // The first pass only measures the texts, so that a single allocation can hold values and
    // bytes together: three slots with texts of 4 and 6 bytes take 3 * sizeof(Value) + 10.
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
            // An empty view may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (!b.empty()) std::memcpy(tail, b.data(), b.size());
            std::string_view kept(tail, b.size());
            // The block is raw memory, so values are constructed in place. The view points at the
            // copy in the tail, not at the caller's bytes.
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
        // An index and not a pointer, because fields_ may move its memory when later records are
        // appended.
        e.firstField = fields_.size();
        e.fieldCount = static_cast<uint32_t>(fieldCount);
        for (size_t k = 0; k < fieldCount; ++k) fields_.push_back(arena_.Copy(fields[k]));
    }
    entries_.push_back(e);
    return entries_.size() - 1;
}

void KeyIndex::Grow() {
    // The size starts at 1024 and doubles, so it stays a power of two; the masks used for probing
    // rely on this.
    size_t size = table_.empty() ? 1024 : table_.size() * 2;
    std::vector<Slot> table(size);
    for (const Slot& slot : table_) {
        if (!slot.entry) continue;
        // The stored hash gives the new place without reading the record. Keys are not compared,
        // since the table holds each key once.
        size_t i = slot.hash & (size - 1);
        while (table[i].entry) i = (i + 1) & (size - 1);
        table[i] = slot;
    }
    table_.swap(table);
}

KeyIndex::Added KeyIndex::Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                              const std::string_view* fields, size_t fieldCount, bool replace, uint64_t* existing) {
    if (disk_) {
        // A key met again is found when the card ends (Finish).
        AddOnDisk(number, slots, count, bytes, fields, fieldCount, true);
        return Added::New;
    }
    // At most half the places are filled, so every probe meets an empty one and ends. With 1024
    // places the 513th key grows the table, as 513 * 2 is more than 1024. The first Add also
    // creates the table here, before the mask is taken from its size.
    if ((indexed_ + 1) * 2 > table_.size()) Grow();
    Value keys[16];
    std::vector<Value> many;
    Value* key = keys;
    if (keySlots_.size() > 16) {
        many.resize(keySlots_.size());
        key = many.data();
    }
    // The caller must pass a record that has every key slot, none of them null: nothing is checked
    // here. Records that fail this belong in KeepUnindexed.
    for (size_t k = 0; k < keySlots_.size(); ++k) key[k] = slots[keySlots_[k]];
    uint64_t hash = HashOf(key);
    size_t mask = table_.size() - 1;
    size_t i = hash & mask;
    while (table_[i].entry) {
        Slot& s = table_[i];
        if (Matches(s, hash, key)) {
            // Read before the slot is overwritten below, when it would already name the new
            // record.
            if (existing) *existing = entries_[EntryOf(s)].number;
            if (replace) {
                // Only the slot changes hands. The replaced record stays in entries_ and is still
                // replayed, and indexed_ does not grow because the key count is the same.
                s = SlotOf(Store(number, slots, count, bytes, fields, fieldCount), hash);
                if (workspace_ && MemoryHeld() > workspace_->budget / 2) MoveToDisk();
            }
            return Added::Duplicate;
        }
        i = (i + 1) & mask;
    }
    table_[i] = SlotOf(Store(number, slots, count, bytes, fields, fieldCount), hash);
    ++indexed_;
    // MoveToDisk empties the table and the arena, so no slot, entry or value pointer from before
    // may be used after it.
    if (workspace_ && MemoryHeld() > workspace_->budget / 2) MoveToDisk();
    return Added::New;
}

void KeyIndex::KeepUnindexed(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                             const std::string_view* fields, size_t fieldCount) {
    if (disk_) {
        AddOnDisk(number, slots, count, bytes, fields, fieldCount, false);
        return;
    }
    // The record gets an entry but no slot in the table, so replay meets it and Find cannot.
    Store(number, slots, count, bytes, fields, fieldCount);
    if (workspace_ && MemoryHeld() > workspace_->budget / 2) MoveToDisk();
}

const Value* KeyIndex::Find(const Value* keys, uint32_t* count) const {
    // A null never matches, not even another null, so one null part ends the lookup at once.
    for (size_t k = 0; k < keySlots_.size(); ++k)
        if (keys[k].isNull()) return nullptr;
    if (disk_) return FindOnDisk(keys, count);
    // The table is created by the first Add; without it the mask below would be taken from a size
    // of zero.
    if (table_.empty()) return nullptr;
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

// ---- past the budget: the index in the workspace --------------------------

namespace zelengine {

namespace {

constexpr size_t kBlockBytes = size_t(4) << 10;  // an index block, about
// Lower limit for the cache, kept even when the budget leaves room for fewer blocks.
constexpr size_t kLeastCachedBlocks = 4;

// Values are written in the machine's own byte order and with no padding between them; TakeRaw
// reads them back the same way.
template <class T>
void PutRaw(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Copies with memcpy because p can stand at any alignment. On a short input it returns false and
// leaves p where it was.
template <class T>
bool TakeRaw(const char*& p, const char* end, T& v) {
    if (static_cast<size_t>(end - p) < sizeof v) return false;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
}

// A record: its number and values, and with `full` its bytes and fields.
void EncodeRecord(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                  const std::string_view* fields, size_t fieldCount, bool full, std::string& out) {
    // The output is replaced, not extended, so one scratch string can serve record after record.
    out.clear();
    PutRaw(out, number);
    PutRaw(out, static_cast<uint32_t>(count));
    for (size_t k = 0; k < count; ++k) EncodeValue(slots[k], out);
    if (!full) return;
    PutRaw(out, static_cast<uint32_t>(bytes.size()));
    out.append(bytes.data(), bytes.size());
    PutRaw(out, static_cast<uint32_t>(fieldCount));
    for (size_t k = 0; k < fieldCount; ++k) {
        PutRaw(out, static_cast<uint32_t>(fields[k].size()));
        out.append(fields[k].data(), fields[k].size());
    }
}

// The values (views into the bytes) and, when asked, bytes and fields.
const char* DecodeRecord(const char* p, const char* end, uint64_t& number, std::vector<Value>& values,
                         std::string_view* bytes = nullptr, std::vector<std::string_view>* fields = nullptr) {
    // Returns the position after what was read, or null when the input is too short. The decoded
    // views point into the input, which must outlive them, and `fields` must be given whenever
    // `bytes` is.
    uint32_t count = 0;
    if (!TakeRaw(p, end, number) || !TakeRaw(p, end, count)) return nullptr;
    values.resize(count);
    for (uint32_t k = 0; k < count && p; ++k) p = DecodeValue(p, end, values[k]);
    if (!p || !bytes) return p;
    uint32_t n = 0;
    if (!TakeRaw(p, end, n) || static_cast<size_t>(end - p) < n) return nullptr;
    *bytes = std::string_view(p, n);
    p += n;
    uint32_t fieldCount = 0;
    if (!TakeRaw(p, end, fieldCount)) return nullptr;
    fields->clear();
    for (uint32_t k = 0; k < fieldCount; ++k) {
        if (!TakeRaw(p, end, n) || static_cast<size_t>(end - p) < n) return nullptr;
        fields->emplace_back(p, n);
        p += n;
    }
    return p;
}

[[noreturn]] void Damaged() { throw RunError(RunResult::Workspace, "a key index file is damaged"); }

}  // namespace

// The state of an index that has left memory, in two phases. While adding, records go into the
// sorter and, if kept, into replay; Finish turns the sorter into the block index and frees it,
// after which lookups use blocks and pins. The replay members serve StartReplay and NextReplay
// alone.
struct KeyIndex::Disk {
    // While adding: hash -> whole record, and the records for outputs.
    std::unique_ptr<Sorter> sorter;
    std::unique_ptr<SpillRun> replay;
    // Numbers left out of the replay, ascending (8 bytes each).
    std::unique_ptr<SpillRun> rejected;
    // The index: blocks of [hash][length][record], the first hash of each.
    std::unique_ptr<SpillRun> index;
    std::vector<int64_t> blockFirst;
    std::vector<uint64_t> blockAt;
    bool finished = false;

    struct CachedBlock {
        // SIZE_MAX stands for a place that holds no block yet.
        size_t block = SIZE_MAX;
        std::string bytes;
    };
    std::vector<CachedBlock> blocks;  // direct-mapped: block b in b % size
    // The records found last, least recent at nextPin. Their bytes and
    // values stay where they are when pins change places (vectors swap
    // their memory), so that the views given out stay valid.
    struct Pin {
        bool used = false;
        int64_t hash = 0;
        // A vector and not a string: a short string may keep its characters inside the object, and
        // a swap of pins would then move the bytes that the values point to.
        std::vector<char> bytes;
        std::vector<Value> values;
    };
    std::vector<Pin> pins;
    size_t nextPin = 0;
    // Half the budget for the sort while adding, and for the blocks cached.
    Workspace half;
    std::vector<Value> probe;
    std::string scratch;

    std::unique_ptr<SpillRecordReader> replayReader;
    uint64_t nextRejected = UINT64_MAX;
    std::vector<Value> replayValues;
    std::vector<std::string_view> replayFields;

    // The reference lasts until another block takes the same place. With 4 places, blocks 1 and 5
    // both use place 1 and push each other out.
    const std::string& Block(size_t b) {
        CachedBlock& c = blocks[b % blocks.size()];
        if (c.block == b) return c.bytes;
        // Block lengths are not stored: a block runs to the start of the next one, and the last
        // runs to the end of the file.
        uint64_t from = blockAt[b], to = b + 1 < blockAt.size() ? blockAt[b + 1] : index->Size();
        c.bytes.resize(static_cast<size_t>(to - from));
        index->ReadAt(from, c.bytes.data(), c.bytes.size());
        c.block = b;
        return c.bytes;
    }

    // Loads the next rejected number, or leaves UINT64_MAX when there is none, which stops the
    // skipping in NextReplay. An end in the middle of a number counts as damage.
    void NextRejected() {
        nextRejected = UINT64_MAX;
        if (!rejected) return;
        char raw[sizeof(uint64_t)];
        size_t got = 0;
        // One Read may give fewer bytes than asked, so the number is gathered until it is whole or
        // the run ends.
        while (got < sizeof raw) {
            size_t n = rejected->Read(raw + got, sizeof raw - got);
            if (!n) break;
            got += n;
        }
        if (got == sizeof raw) std::memcpy(&nextRejected, raw, sizeof raw);
        else if (got) Damaged();
    }
};

// Defined here because destroying disk_ needs the complete Disk type, which the header only
// declares.
KeyIndex::~KeyIndex() = default;

// The pointer is kept, so the workspace must outlive the index. Without this call the index stays
// in memory whatever its size.
void KeyIndex::SetWorkspace(const Workspace* workspace, size_t pinned) {
    workspace_ = workspace;
    pinned_ = pinned < 2 ? 2 : pinned;
}

// Counts capacities and not sizes, since reserved memory is held whether or not it is filled.
size_t KeyIndex::MemoryHeld() const {
    return arena_.BytesHeld() + entries_.capacity() * sizeof(Entry) + fields_.capacity() * sizeof(std::string_view) +
           table_.capacity() * sizeof(Slot);
}

void KeyIndex::MoveToDisk() {
    disk_ = std::make_unique<Disk>();
    disk_->half = *workspace_;
    // Half the budget, but at least 32 KiB: a budget of 40 KiB gives the sorter 32 KiB and not 20.
    disk_->half.budget = std::max<size_t>(workspace_->budget / 2, size_t(32) << 10);
    disk_->sorter = std::make_unique<Sorter>(std::vector<bool>{false}, 1, disk_->half);
    if (keepRecords_) disk_->replay = std::make_unique<SpillRun>(*workspace_);
    for (const Entry& e : entries_) {
        // Entries do not record whether they were indexed, so it is worked out again from the key
        // slots: one that is missing or null keeps the record out of the sorter.
        bool indexed = true;
        for (int32_t s : keySlots_)
            if (s < 0 || static_cast<uint32_t>(s) >= e.count || e.values[s].isNull()) indexed = false;
        AddOnDisk(e.number, e.values, e.count, e.bytes, FieldsOf(e), e.fieldCount, indexed);
    }
    // Swapping with an empty vector gives the memory back, which clear() would not. From here on
    // Size() is 0, and the records are reached through replay and Find.
    std::vector<Entry>().swap(entries_);
    std::vector<std::string_view>().swap(fields_);
    std::vector<Slot>().swap(table_);
    // Only after the loop above, because the entries' values, bytes and fields are views into the
    // arena.
    arena_.Clear();
    indexed_ = 0;
    valueCount_ = 0;
}

void KeyIndex::AddOnDisk(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                         const std::string_view* fields, size_t fieldCount, bool indexed) {
    Disk& d = *disk_;
    if (indexed) {
        Value keys[16];
        std::vector<Value> many;
        Value* key = keys;
        if (keySlots_.size() > 16) {
            many.resize(keySlots_.size());
            key = many.data();
        }
        for (size_t k = 0; k < keySlots_.size(); ++k) key[k] = slots[keySlots_[k]];
        // The hash is stored as a signed integer, so the sort order is signed too: a hash with all
        // bits set is -1 and comes before 0. The block heads and FindOnDisk compare the same
        // signed values.
        Value hash = Value::integer(static_cast<int64_t>(HashOf(key)));
        // Written in full even when no output reads the card, because Finish passes a duplicate's
        // bytes to onDuplicate.
        EncodeRecord(number, slots, count, bytes, fields, fieldCount, true, d.scratch);
        Value record = Value::binaryView(d.scratch);
        d.sorter->Add(&hash, &record, number);
    }
    // Unindexed records are written here too. When records are not kept there is no replay run,
    // and on disk an unindexed record is then dropped altogether.
    if (d.replay) {
        EncodeRecord(number, slots, count, bytes, fields, fieldCount, true, d.scratch);
        std::string framed;
        AppendSpillRecord(d.scratch, framed);
        d.replay->Write(framed.data(), framed.size());
    }
}

// Runs once; a second call returns at once. It reads the sorted records hash by hash, writes the
// winner of each key to the index and puts the others in a second sorter, which brings the
// duplicates back into record order for the callback.
void KeyIndex::Finish(bool lastWins, const DuplicateFound& onDuplicate) {
    if (!disk_ || disk_->finished) return;
    Disk& d = *disk_;
    d.finished = true;
    d.sorter->Finish();
    d.index = std::make_unique<SpillRun>(*workspace_);
    // Duplicates wait to be reported in record order: number -> (existing, record).
    Sorter duplicates({false}, 2, d.half);
    std::vector<std::string> group;  // the records of one hash, in record order
    int64_t groupHash = 0;
    // The block being filled: a head per record (its hash and where its
    // record starts among the bodies), then the records.
    struct Head {
        int64_t hash;
        uint32_t at;
    };
    std::vector<Head> heads;
    std::string bodies, block;
    auto writeBlock = [&]() {
        d.blockFirst.push_back(heads.front().hash);
        d.blockAt.push_back(d.index->Size());
        block.clear();
        PutRaw(block, static_cast<uint32_t>(heads.size()));
        for (const Head& h : heads) {
            // The two fields are written one by one, 12 bytes a head, because writing the struct
            // whole would include its padding. FindOnDisk steps by the same 12 bytes.
            PutRaw(block, h.hash);
            PutRaw(block, h.at);
        }
        block += bodies;
        d.index->Write(block.data(), block.size());
        heads.clear();
        bodies.clear();
    };
    std::vector<std::vector<Value>> values;
    std::vector<uint64_t> numbers;
    std::vector<size_t> classOf, firstOf, lastOf;
    // Settles one run of equal hashes. Different keys can share a hash, so the records are first
    // split into classes by comparing their keys.
    auto flush = [&]() {
        if (group.empty()) return;
        size_t n = group.size();
        values.resize(n);
        numbers.resize(n);
        for (size_t i = 0; i < n; ++i)
            if (!DecodeRecord(group[i].data(), group[i].data() + group[i].size(), numbers[i], values[i])) Damaged();
        // Records of one key: the first of each holds it (or the last).
        classOf.assign(n, SIZE_MAX);
        firstOf.clear();
        lastOf.clear();
        std::vector<Value> keys(keySlots_.size());
        for (size_t i = 0; i < n; ++i) {
            for (size_t k = 0; k < keySlots_.size(); ++k) keys[k] = values[i][keySlots_[k]];
            for (size_t c = 0; c < firstOf.size() && classOf[i] == SIZE_MAX; ++c)
                if (KeyEquals(values[firstOf[c]].data(), keys.data())) classOf[i] = c;
            if (classOf[i] == SIZE_MAX) {
                classOf[i] = firstOf.size();
                firstOf.push_back(i);
                lastOf.push_back(i);
                continue;
            }
            size_t c = classOf[i];
            Value number = Value::integer(static_cast<int64_t>(numbers[i]));
            // With records 3, 7 and 9 under one key, 7 is reported against 3 and then 9 against 3,
            // or against 7 with lastWins. The record written to the index is 3, or 9 with
            // lastWins.
            Value both[2] = {Value::integer(static_cast<int64_t>(numbers[lastWins ? lastOf[c] : firstOf[c]])),
                             Value::binaryView(group[i])};
            duplicates.Add(&number, both, numbers[i]);
            lastOf[c] = i;
        }
        // A block ends at a change of hash: one hash's records are in one block.
        if (!heads.empty() && bodies.size() >= kBlockBytes) writeBlock();
        for (size_t c = 0; c < firstOf.size(); ++c) {
            size_t w = lastWins ? lastOf[c] : firstOf[c];
            const std::vector<Value>& v = values[w];
            // Lookups need only the values, so the index leaves out the record's bytes and fields.
            EncodeRecord(numbers[w], v.data(), v.size(), std::string_view(), nullptr, 0, false, d.scratch);
            heads.push_back({groupHash, static_cast<uint32_t>(bodies.size())});
            bodies += d.scratch;
        }
        group.clear();
    };
    while (d.sorter->Next()) {
        int64_t hash = d.sorter->Keys()[0].rawInteger();
        // The finished group is flushed before groupHash changes, as flush writes groupHash into
        // the heads.
        if (!group.empty() && hash != groupHash) flush();
        groupHash = hash;
        group.emplace_back(d.sorter->Values()[0].rawBytes());
    }
    flush();
    if (!heads.empty()) writeBlock();
    d.sorter.reset();
    d.index->Rewind();
    d.pins.resize(pinned_);
    // Lookups have the budget but for the first hashes and places of the blocks.
    size_t held = d.blockFirst.size() * (sizeof(int64_t) + sizeof(uint64_t));
    // The average block length, rounded up, turns the remaining budget into a number of blocks.
    // Ten blocks in 45000 bytes average 4501; with a budget of 1 MiB less 160 bytes held, 232
    // would fit, and the count is cut to the 10 that exist.
    size_t blockSize = d.blockAt.empty() ? kBlockBytes : static_cast<size_t>(d.index->Size() / d.blockAt.size()) + 1;
    size_t cache = workspace_->budget > held ? (workspace_->budget - held) / blockSize : 0;
    d.blocks.resize(std::max(kLeastCachedBlocks, std::min(d.blockAt.size(), cache)));

    duplicates.Finish();
    std::vector<Value> slots;
    std::vector<std::string_view> fields;
    // Duplicates come sorted by record number, so the rejected numbers are written in ascending
    // order, as the merge in NextReplay needs.
    while (duplicates.Next()) {
        uint64_t number = static_cast<uint64_t>(duplicates.Keys()[0].rawInteger());
        uint64_t existing = static_cast<uint64_t>(duplicates.Values()[0].rawInteger());
        std::string_view record = duplicates.Values()[1].rawBytes();
        uint64_t decoded = 0;
        std::string_view bytes;
        if (!DecodeRecord(record.data(), record.data() + record.size(), decoded, slots, &bytes, &fields)) Damaged();
        if (onDuplicate && onDuplicate(number, existing, slots.data(), slots.size(), bytes)) {
            if (!d.rejected) d.rejected = std::make_unique<SpillRun>(*workspace_);
            d.rejected->Write(reinterpret_cast<const char*>(&number), sizeof number);
        }
    }
    if (d.rejected) d.rejected->Rewind();
}

// Looks among the pins first, then reads one block. Though const, it changes the pins, the block
// cache and the probe buffer, so two lookups on one index must not run at the same time.
const Value* KeyIndex::FindOnDisk(const Value* keys, uint32_t* count) const {
    Disk& d = *disk_;
    if (!d.finished || d.blockFirst.empty()) return nullptr;
    const int64_t hash = static_cast<int64_t>(HashOf(keys));
    const size_t pins = d.pins.size();
    for (size_t i = 0; i < pins; ++i) {
        Disk::Pin& pin = d.pins[i];
        if (!pin.used || pin.hash != hash || !KeyEquals(pin.values.data(), keys)) continue;
        // Found again: it becomes the most recent, the others keep their order.
        const size_t newest = (d.nextPin + pins - 1) % pins;
        // The hit moves step by step to the newest place. With 4 pins and nextPin 2, the age order
        // is 2, 3, 0, 1; a hit at 3 is swapped with 0 and then with 1, leaving pin 2 the oldest.
        for (size_t j = i; j != newest; j = (j + 1) % pins) std::swap(d.pins[j], d.pins[(j + 1) % pins]);
        const Disk::Pin& hit = d.pins[newest];
        if (count) *count = fixedSlots_ ? fixedSlots_ : static_cast<uint32_t>(hit.values.size());
        return hit.values.data();
    }
    auto it = std::upper_bound(d.blockFirst.begin(), d.blockFirst.end(), hash);
    // A hash below the first one of the first block is in no block. Otherwise the block before
    // `it` is the only one that can hold it, since a hash is never split between blocks.
    if (it == d.blockFirst.begin()) return nullptr;
    const std::string& block = d.Block(static_cast<size_t>(it - d.blockFirst.begin() - 1));
    // The heads are in hash order: the first of this hash, then its records.
    constexpr size_t kHead = sizeof(int64_t) + sizeof(uint32_t);
    const char* p = block.data();
    const char* end = p + block.size();
    uint32_t heads = 0;
    if (!TakeRaw(p, end, heads) || static_cast<size_t>(end - p) / kHead < heads) Damaged();
    const char* bodies = p + size_t(heads) * kHead;
    auto headAt = [&](uint32_t i, int64_t& h, uint32_t& at) {
        const char* q = p + size_t(i) * kHead;
        // Heads are 12 bytes apart, so their hashes are not all aligned for a direct read.
        std::memcpy(&h, q, sizeof h);
        std::memcpy(&at, q + sizeof h, sizeof at);
    };
    // Finds the first head not below the hash: among 10, 20, 20, 30 a search for 20 ends at
    // position 1, so both records of that hash are then tried.
    uint32_t lo = 0, hi = heads;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int64_t h;
        uint32_t at;
        headAt(mid, h, at);
        if (h < hash) lo = mid + 1;
        else hi = mid;
    }
    for (uint32_t i = lo; i < heads; ++i) {
        int64_t h;
        uint32_t at, next = 0;
        headAt(i, h, at);
        if (h != hash) break;
        if (i + 1 < heads) {
            int64_t ignored;
            headAt(i + 1, ignored, next);
        } else {
            // The last record has no following head, so it ends where the block ends.
            next = static_cast<uint32_t>(end - bodies);
        }
        if (at > next || next > static_cast<size_t>(end - bodies)) Damaged();
        const char* record = bodies + at;
        const size_t n = next - at;
        uint64_t number = 0;
        if (!DecodeRecord(record, record + n, number, d.probe)) Damaged();
        // Another key with the same hash; the wanted one may be the next record.
        if (!KeyEquals(d.probe.data(), keys)) continue;
        // Takes the least recent pin, which ends the life of the values given out from it.
        Disk::Pin& pin = d.pins[d.nextPin];
        d.nextPin = (d.nextPin + 1) % d.pins.size();
        pin.used = true;
        pin.hash = hash;
        // The record is copied and decoded again, so that the values returned point into the pin
        // and not into a cached block that a later lookup may replace.
        pin.bytes.assign(record, record + n);
        DecodeRecord(pin.bytes.data(), pin.bytes.data() + n, number, pin.values);
        if (count) *count = fixedSlots_ ? fixedSlots_ : static_cast<uint32_t>(pin.values.size());
        return pin.values.data();
    }
    return nullptr;
}

// May be called again to start over: both runs are rewound, and the first rejected number is
// loaded ready for comparison.
void KeyIndex::StartReplay() {
    replayAt_ = 0;
    if (!disk_) return;
    Disk& d = *disk_;
    d.replayReader.reset();
    if (d.replay) {
        d.replay->Rewind();
        d.replayReader = std::make_unique<SpillRecordReader>(*d.replay, MergeBufferSize(*workspace_, 4));
    }
    if (d.rejected) d.rejected->Rewind();
    d.NextRejected();
}

bool KeyIndex::NextReplay() {
    if (!disk_) {
        if (replayAt_ >= entries_.size()) return false;
        current_ = entries_[replayAt_++];
        currentValues_ = current_.values;
        currentFields_ = FieldsOf(current_);
        return true;
    }
    Disk& d = *disk_;
    // Without kept records there is nothing to replay from disk, while an index in memory replays
    // its entries even then, with no bytes or fields.
    if (!d.replayReader) return false;
    for (;;) {
        if (!d.replayReader->Next()) return false;
        const char* p = d.replayReader->Data();
        uint64_t number = 0;
        std::string_view bytes;
        if (!DecodeRecord(p, p + d.replayReader->Size(), number, d.replayValues, &bytes, &d.replayFields)) Damaged();
        while (d.nextRejected < number) d.NextRejected();
        // Both sequences ascend, so one pass is enough. With records 1 to 5 and 3 rejected, 1 and
        // 2 pass, 3 is skipped, and the next rejected number becomes UINT64_MAX, which lets 4 and
        // 5 through.
        if (d.nextRejected == number) {
            d.NextRejected();
            continue;
        }
        // firstField stays 0 and fields_ is empty on disk, so the fields of this entry must be
        // read through CurrentFields and not FieldsOf.
        current_ = Entry();
        current_.number = number;
        current_.values = d.replayValues.data();
        current_.count = static_cast<uint32_t>(d.replayValues.size());
        current_.fieldCount = static_cast<uint32_t>(d.replayFields.size());
        current_.bytes = bytes;
        currentValues_ = d.replayValues.data();
        currentFields_ = d.replayFields.data();
        return true;
    }
}

}  // namespace zelengine
