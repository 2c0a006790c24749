/*
 * Folds records into running results per key and hands the groups back in key order. Add and
 * AddPartial find a group through a hash table of indexes and update its states; when the memory
 * estimate reaches the budget, SpillMemory sorts the table into a run and empties it. Finish
 * closes the table to new records, and Next then walks either the sorted memory or a heap merge of
 * the runs, depending on whether runs_ is empty. MergeRuns and Next share cursors_ and heap_, so
 * intermediate merges must end before the final cursors open.
 */
#include "platapi/exec/group.h"

#include <algorithm>
#include <cstring>

#include "platapi/exec/key_index.h"
#include "platapi/exec/run_error.h"

namespace zelengine {

// ---- one aggregate -------------------------------------------------------

void AggregateState::Add(AggregateKind kind, const Value& v) {
    if (kind == AggregateKind::CountAll) {
        ++count_;
        return;
    }
    // Nulls leave the state untouched, so for a sum or average count_ is the number of values
    // added, and Result can tell no values from a sum of zero.
    if (v.isNull()) return;
    switch (kind) {
        case AggregateKind::Count: ++count_; return;
        case AggregateKind::Sum:
        case AggregateKind::Average:
            ++count_;
            if (v.type() == ValueType::Integer) {
                int64_t r;
                if (!__builtin_add_overflow(isum_, v.rawInteger(), &r)) {
                    isum_ = r;
                } else {
                    // The failed addition went to r only, so isum_ is still intact and both
                    // operands move into dsum_. With isum_ at 9223372036854775807 and v at 1,
                    // dsum_ gains 9223372036854775808; a later -1 goes to isum_, and Total is back
                    // at 9223372036854775807, which fits.
                    dsum_ = dsum_ + Decimal(isum_) + Decimal(v.rawInteger());
                    isum_ = 0;
                    big_ = true;
                }
            } else {
                dsum_ = dsum_ + v.asDecimal();
                big_ = true;
            }
            return;
        case AggregateKind::Min:
        case AggregateKind::Max: {
            if (!extreme_.isNull()) {
                int c = compare(v, extreme_);
                // A tie keeps the value already held.
                if (kind == AggregateKind::Min ? c >= 0 : c <= 0) return;
            }
            extreme_ = v;
            // The extreme outlives the record it came from, so it must own its bytes.
            extreme_.own();
            return;
        }
        case AggregateKind::CountAll: return;
    }
}

void AggregateState::Merge(AggregateKind kind, const AggregateState& o) {
    switch (kind) {
        case AggregateKind::CountAll:
        case AggregateKind::Count: count_ += o.count_; return;
        case AggregateKind::Sum:
        case AggregateKind::Average: {
            count_ += o.count_;
            int64_t r;
            if (!__builtin_add_overflow(isum_, o.isum_, &r)) {
                isum_ = r;
            } else {
                dsum_ = dsum_ + Decimal(isum_) + Decimal(o.isum_);
                isum_ = 0;
                big_ = true;
            }
            // The other state's dsum_ is separate from its isum_, so it is added whether or not
            // the integer parts overflowed.
            if (o.big_) {
                dsum_ = dsum_ + o.dsum_;
                big_ = true;
            }
            return;
        }
        case AggregateKind::Min:
        // A state that saw no values has a null extreme, which Add skips.
        case AggregateKind::Max: Add(kind, o.extreme_); return;
    }
}

// The sum may be split over both fields; without big_, isum_ is all of it.
Decimal AggregateState::Total() const { return big_ ? dsum_ + Decimal(isum_) : Decimal(isum_); }

Value AggregateState::Result(AggregateKind kind, ValueType type) const {
    switch (kind) {
        case AggregateKind::CountAll:
        case AggregateKind::Count: return Value::integer(count_);
        case AggregateKind::Sum: {
            if (count_ == 0) return Value();
            if (type == ValueType::Integer) {
                if (!big_) return Value::integer(isum_);
                // big_ alone is no error: later negative values may have brought the total back
                // into range, so only the final total is tested.
                Decimal t = Total();
                int64_t out;
                if (t.toInt64(out)) return Value::integer(out);
                throw ValueError(ValueErrc::Overflow, "integer overflow in sum: " + t.toString() + " does not fit 64 bits");
            }
            return Value::decimal(Total());
        }
        case AggregateKind::Average:
            if (count_ == 0) return Value();
            // The total stays a decimal here, so an average of integers works even where their sum
            // would not fit 64 bits.
            return Value::decimal(Decimal::quotient(Total(), Decimal(count_)));
        case AggregateKind::Min:
        case AggregateKind::Max: return extreme_;
    }
    return Value();
}

size_t AggregateState::ExtraBytes() const {
    ValueType t = extreme_.type();
    return t == ValueType::Text || t == ValueType::Binary ? extreme_.rawBytes().size() + 32 : 0;
}

// Writes count_, isum_, the flag, dsum_ and extreme_ in the order Decode reads them; a change to
// one needs the same change in the other. The integers go out in native byte order.
void AggregateState::Encode(std::string& out) const {
    out.append(reinterpret_cast<const char*>(&count_), sizeof count_);
    out.append(reinterpret_cast<const char*>(&isum_), sizeof isum_);
    out.push_back(big_ ? 1 : 0);
    EncodeValue(Value::decimal(dsum_), out);
    EncodeValue(extreme_, out);
}

// Returns the position after the state, or null when the bytes are too short or malformed; the
// state may then be half filled and must not be used.
const char* AggregateState::Decode(const char* p, const char* end) {
    if (static_cast<size_t>(end - p) < sizeof count_ + sizeof isum_ + 1) return nullptr;
    std::memcpy(&count_, p, sizeof count_);
    p += sizeof count_;
    std::memcpy(&isum_, p, sizeof isum_);
    p += sizeof isum_;
    big_ = *p++ != 0;
    Value d;
    p = DecodeValue(p, end, d);
    if (!p || d.type() != ValueType::Decimal) return nullptr;
    dsum_ = d.asDecimal();
    p = DecodeValue(p, end, extreme_);
    if (!p) return nullptr;
    // Frees the state from the buffer behind p, which the reader may reuse.
    extreme_.own();
    return p;
}

// ---- the group table -----------------------------------------------------

struct GroupTable::RunCursor {
    // Cursors hold plain pointers to runs, so they must be dropped before their runs are.
    SpillRun* run = nullptr;
    std::unique_ptr<SpillRecordReader> reader;
    std::vector<Value> keys;
    std::vector<AggregateState> states;
    // Breaks ties between equal keys in the heap: the lower order comes out first.
    size_t order = 0;
};

GroupTable::GroupTable(size_t keyCount, std::vector<AggregateKind> kinds, std::vector<ValueType> types,
                       const Workspace& workspace)
    : keys_(keyCount), kinds_(std::move(kinds)), types_(std::move(types)), workspace_(workspace) {}

// Defined here because destroying cursors_ needs the complete RunCursor type.
GroupTable::~GroupTable() = default;

// Compares key by key, the first difference deciding. Without keys all groups are equal, which
// gives the single group of a keyless table.
int GroupTable::CompareKeys(const Value* a, const Value* b) const {
    for (size_t k = 0; k < keys_; ++k) {
        int c = compare(a[k], b[k]);
        if (c) return c;
    }
    return 0;
}

size_t GroupTable::HashKeys(const Value* keys) const {
    size_t h = 0x9e3779b97f4a7c15ULL;
    for (size_t k = 0; k < keys_; ++k) h = (h ^ MixedHash(keys[k])) * 0x100000001b3ULL;
    // The table index is taken from the low bits, so the high bits are folded into them.
    return h ^ (h >> 29);
}

size_t GroupTable::MemoryHeld() const {
    return keyCells_.size() * sizeof(Value) + states_.size() * sizeof(AggregateState) +
           table_.size() * sizeof(uint32_t) + arena_.BytesHeld() + extra_;
}

// The size stays a power of two, as the probe mask needs. Groups in memory are already distinct,
// so reinsertion looks for an empty slot without comparing keys.
void GroupTable::Grow() {
    size_t size = table_.empty() ? 256 : table_.size() * 2;
    std::vector<uint32_t> table(size, 0);
    for (size_t g = 0; g < order_.size(); ++g) {
        size_t i = HashKeys(keyCells_.data() + g * keys_) & (size - 1);
        while (table[i]) i = (i + 1) & (size - 1);
        table[i] = static_cast<uint32_t>(g + 1);
    }
    table_.swap(table);
}

// Returns the group's index, good until the next spill. Adding a group can reallocate states_, so
// callers take their state pointer after this call.
size_t GroupTable::FindOrAddGroup(const Value* keys) {
    if (finished_) throw RunError(RunResult::Internal, "a record was added to a finished group table");
    const size_t a = kinds_.size();
    size_t groups = order_.size();
    // Keeps the table at most half full, so a probe always meets an empty slot and ends. With 256
    // slots, the 129th group makes it grow to 512.
    if ((groups + 1) * 2 > table_.size()) Grow();
    size_t mask = table_.size() - 1;
    size_t i = HashKeys(keys) & mask;
    while (table_[i]) {
        size_t cand = table_[i] - 1;
        const Value* k = keyCells_.data() + cand * keys_;
        bool same = true;
        for (size_t n = 0; n < keys_ && same; ++n) same = equals(k[n], keys[n]);
        if (same) return cand;
        i = (i + 1) & mask;
    }
    size_t g = groups;
    for (size_t n = 0; n < keys_; ++n) keyCells_.push_back(arena_.Keep(keys[n]));
    states_.resize(states_.size() + a);
    order_.push_back(static_cast<uint32_t>(g));
    table_[i] = static_cast<uint32_t>(g + 1);
    return g;
}

void GroupTable::Add(const Value* keys, const Value* args) {
    const size_t a = kinds_.size();
    size_t g = FindOrAddGroup(keys);
    AggregateState* s = states_.data() + g * a;
    for (size_t n = 0; n < a; ++n) {
        if (kinds_[n] == AggregateKind::Min || kinds_[n] == AggregateKind::Max) {
            size_t before = s[n].ExtraBytes();
            s[n].Add(kinds_[n], args[n]);
            // The unsigned difference may wrap, yet the sum comes out right: when a 10-byte text
            // replaces one of 40 bytes, ExtraBytes goes from 72 to 42 and extra_ drops by 30.
            extra_ += s[n].ExtraBytes() - before;
        } else {
            s[n].Add(kinds_[n], args[n]);
        }
    }
    // Comes last because a spill clears states_ and leaves g and s invalid.
    if (MemoryHeld() >= workspace_.budget) SpillMemory();
}

void GroupTable::AddPartial(const Value* keys, const AggregateState* states) {
    const size_t a = kinds_.size();
    size_t g = FindOrAddGroup(keys);
    AggregateState* s = states_.data() + g * a;
    for (size_t n = 0; n < a; ++n) {
        size_t before = s[n].ExtraBytes();
        s[n].Merge(kinds_[n], states[n]);
        extra_ += s[n].ExtraBytes() - before;
    }
    if (MemoryHeld() >= workspace_.budget) SpillMemory();
}

// Only the indexes in order_ move; keys and states stay in place, so table_ entries still point at
// the right groups. Keys arriving as b, a, c give the order 1, 0, 2.
void GroupTable::SortMemory() {
    std::sort(order_.begin(), order_.end(), [&](uint32_t x, uint32_t y) {
        int c = CompareKeys(keyCells_.data() + x * keys_, keyCells_.data() + y * keys_);
        return c ? c < 0 : x < y;
    });
}

// No counts are written: Advance relies on keys_ and kinds_ to know where each part ends.
void GroupTable::EncodeGroup(const Value* keys, const AggregateState* states, std::string& out) const {
    out.clear();
    for (size_t k = 0; k < keys_; ++k) EncodeValue(keys[k], out);
    for (size_t n = 0; n < kinds_.size(); ++n) states[n].Encode(out);
}

void GroupTable::SpillMemory() {
    if (order_.empty()) return;
    SortMemory();
    auto run = std::make_unique<SpillRun>(workspace_);
    std::string record, framed;
    const size_t a = kinds_.size();
    for (uint32_t g : order_) {
        EncodeGroup(keyCells_.data() + g * keys_, states_.data() + g * a, record);
        framed.clear();
        AppendSpillRecord(record, framed);
        run->Write(framed.data(), framed.size());
    }
    // The run joins runs_ only once all its groups are written.
    runs_.push_back(std::move(run));
    ++spilled_;
    keyCells_.clear();
    states_.clear();
    order_.clear();
    // The slots are zeroed but the table keeps its size, so the next fill need not grow it again.
    std::fill(table_.begin(), table_.end(), 0u);
    arena_.Clear();
    extra_ = 0;
    // Runs are merged as they come, so that few are ever held.
    for (size_t first; (first = RunsToMerge(runs_, kFanIn)) != SIZE_MAX;) MergeRuns(first, kFanIn);
}

// Loads the run's next group into the cursor, replacing the last one; false at the end of the run.
bool GroupTable::Advance(RunCursor& c) {
    if (!c.reader->Next()) return false;
    const char* p = c.reader->Data();
    const char* end = p + c.reader->Size();
    c.keys.resize(keys_);
    c.states.assign(kinds_.size(), AggregateState());
    for (size_t k = 0; k < keys_ && p; ++k) p = DecodeValue(p, end, c.keys[k]);
    for (size_t n = 0; n < kinds_.size() && p; ++n) p = c.states[n].Decode(p, end);
    if (!p) throw RunError(RunResult::Workspace, "a group run is damaged");
    return true;
}

bool GroupTable::NextMerged() {
    auto after = [this](const RunCursor* x, const RunCursor* y) {
        int c = CompareKeys(x->keys.data(), y->keys.data());
        // Reversed on purpose: the standard heap puts the largest element in front, and this order
        // puts the smallest key there.
        return c ? c > 0 : x->order > y->order;
    };
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), after);
    RunCursor* c = heap_.back();
    heap_.pop_back();
    mergedArena_.Clear();
    mergedKeys_.resize(keys_);
    // The keys are kept before Advance, which overwrites the cursor's keys and moves its reader
    // on.
    for (size_t k = 0; k < keys_; ++k) mergedKeys_[k] = mergedArena_.Keep(c->keys[k]);
    mergedStates_ = c->states;
    if (Advance(*c)) {
        heap_.push_back(c);
        std::push_heap(heap_.begin(), heap_.end(), after);
    }
    // Equal keys are now at the front of the heap, one per run that holds the key. Counts of 2, 3
    // and 1 for one key in three runs come out as a single group with 6.
    while (!heap_.empty() && CompareKeys(heap_.front()->keys.data(), mergedKeys_.data()) == 0) {
        std::pop_heap(heap_.begin(), heap_.end(), after);
        RunCursor* d = heap_.back();
        heap_.pop_back();
        for (size_t n = 0; n < kinds_.size(); ++n) mergedStates_[n].Merge(kinds_[n], d->states[n]);
        if (Advance(*d)) {
            heap_.push_back(d);
            std::push_heap(heap_.begin(), heap_.end(), after);
        }
    }
    current_ = mergedKeys_.data();
    currentStates_ = mergedStates_.data();
    return true;
}

void GroupTable::MergeRuns(size_t first, size_t count) {
    auto after = [this](const RunCursor* x, const RunCursor* y) {
        int c = CompareKeys(x->keys.data(), y->keys.data());
        return c ? c > 0 : x->order > y->order;
    };
    auto advance = [this](RunCursor& c) { return Advance(c); };
    unsigned level = 0;
    for (size_t r = first; r < first + count; ++r) level = std::max(level, runs_[r]->level);
    OpenRunCursors(runs_, first, count, cursors_, heap_, advance, after, MergeBufferSize(workspace_, kFanIn));
    auto merged = std::make_unique<SpillRun>(workspace_);
    // One above the highest level merged, so the result is next grouped with runs of similar merge
    // depth.
    merged->level = level + 1;
    std::string record, framed;
    uint64_t done = 0;
    while (NextMerged()) {
        if (progress_ && ++done % 4096 == 0) progress_();
        EncodeGroup(current_, currentStates_, record);
        framed.clear();
        AppendSpillRecord(record, framed);
        merged->Write(framed.data(), framed.size());
    }
    // The cursors point into the runs about to be replaced, so they go first.
    cursors_.clear();
    ReplaceMergedRuns(runs_, std::move(merged), first, count);
}

void GroupTable::MergeDown() {
    size_t count = 0;
    for (size_t first; (first = RunsToMergeLast(runs_, kFanIn, &count)) != SIZE_MAX;) MergeRuns(first, count);
}

void GroupTable::Finish() {
    if (finished_) return;
    finished_ = true;
    if (runs_.empty()) {
        if (keys_ == 0 && order_.empty()) {
            // Fresh states make the one group of a keyless table over no records: its counts are 0
            // and its other aggregates null.
            states_.resize(kinds_.size());
            order_.push_back(0);
        }
        SortMemory();
        position_ = 0;
        return;
    }
    // Once one run exists, the groups still in memory must become a run too, since Next then reads
    // runs only.
    SpillMemory();
    // Swapping releases the table's memory before merging, where clear() would keep the capacity.
    std::vector<uint32_t>().swap(table_);
    MergeDown();
    auto after = [this](const RunCursor* x, const RunCursor* y) {
        int c = CompareKeys(x->keys.data(), y->keys.data());
        return c ? c > 0 : x->order > y->order;
    };
    OpenRunCursors(runs_, 0, runs_.size(), cursors_, heap_, [this](RunCursor& c) { return Advance(c); }, after,
                   MergeBufferSize(workspace_, kFanIn));
}

// After a merge, Keys and States point at buffers the next call overwrites, so a caller must be
// done with a group before moving on.
bool GroupTable::Next() {
    if (!finished_) Finish();
    if (runs_.empty()) {
        if (position_ >= order_.size()) return false;
        uint32_t g = order_[position_++];
        current_ = keyCells_.data() + g * keys_;
        currentStates_ = states_.data() + g * kinds_.size();
        ++groups_;
        return true;
    }
    if (!NextMerged()) return false;
    ++groups_;
    return true;
}

// Needs a preceding Next that returned true, and passes on the ValueError of an integer sum out of
// range.
void GroupTable::Results(Value* out) const {
    for (size_t n = 0; n < kinds_.size(); ++n) out[n] = currentStates_[n].Result(kinds_[n], types_[n]);
}

}  // namespace zelengine
