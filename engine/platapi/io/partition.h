// Part K of N of a partitioned run: which records of an input card a part
// reads, and the `{part}` placeholder of its targets.
//
// A part is "K/N" (0 <= K < N), the map's Part setting; empty is the whole
// input. A card without `partition by` is split by records: part K holds
// the records that start in bytes [K*S/N, (K+1)*S/N) of the card's S bytes,
// as the format's reader finds them (quote-aware: a quoted field holding a
// line break is never cut), so that the parts in order hold the input in
// order. A card with `partition by` is split by a hash of its key's
// canonical texts, so that every record of one key lands in one part. Both
// are the same in every process on every machine (no seed), which is what
// lets parts run apart.
#ifndef ZEL_ENGINE_PLATAPI_PARTITION_H
#define ZEL_ENGINE_PLATAPI_PARTITION_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zelengine {

constexpr uint32_t kMaxParts = 100000;
constexpr char kPartPlaceholder[] = "{part}";
constexpr char kPartsPlaceholder[] = "{parts}";  // N: for an adapter that reads its part itself (part={part}/{parts})
constexpr char kWholePartLabel[] = "all";  // what `{part}` stands for in a run that is not partitioned

// "merge/N" is the run that puts the N parts' outputs together: it reads no
// input, and writes each output from the parts' targets and partial results.
struct PartSpec {
    uint32_t index = 0;  // K
    uint32_t count = 0;  // N; 0: not partitioned
    bool merge = false;  // the merge of N parts

    bool Partitioned() const { return count != 0 && !merge; }
    bool Merging() const { return merge; }
    // The bytes [first, end) of an input of `size` bytes whose records
    // starting there are this part's.
    void Range(uint64_t size, uint64_t& first, uint64_t& end) const {
        if (!Partitioned()) {
            first = 0;
            end = UINT64_MAX;
            return;
        }
        first = Cut(size, index);
        end = index + 1 == count ? UINT64_MAX : Cut(size, index + 1);
    }
    bool OwnsHash(uint64_t hash) const { return !Partitioned() || hash % count == index; }
    // K, or kWholePartLabel.
    std::string Label() const;
    // N, or 1 for a run that is not partitioned.
    std::string CountLabel() const { return std::to_string(count ? count : 1); }

private:
    uint64_t Cut(uint64_t size, uint64_t k) const { return size / count * k + size % count * k / count; }
};

// Parses "K/N" or "merge/N" (blanks around allowed; empty text: not
// partitioned). False, with `error` saying why, for anything else.
bool ParsePart(std::string_view text, PartSpec& part, std::string& error);

// A stable 64-bit hash of a key, fed one field's canonical text at a time
// (null apart from every text).
class PartHash {
public:
    void Add(std::string_view text);
    void AddNull();
    uint64_t Value() const { return hash_; }

private:
    void Byte(unsigned char b);
    uint64_t hash_ = 1469598103934665603ull;
};

// `text` with every `{part}` replaced by `label` (and every `{parts}` by
// `countLabel`, when given).
std::string SubstitutePart(const std::string& text, const std::string& label, const std::string& countLabel = "");

}  // namespace zelengine

#endif
