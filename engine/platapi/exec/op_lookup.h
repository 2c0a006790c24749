// The lookup side of a keyed input card: its records go into the card's key
// index, which the rules of every output read (lookup(), exists()) and whose
// records the card's own outputs then take in the order read. Two records
// of one key are handled as the key's `on duplicate` says.
//
// Memory: the KeyIndex's (key_index.h): every record of the card that has
// a key, with its converted values (and every other record too when the
// card's own outputs read them).
#ifndef ZEL_ENGINE_PLATAPI_OP_LOOKUP_H
#define ZEL_ENGINE_PLATAPI_OP_LOOKUP_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platapi/exec/key_index.h"
#include "platapi/exec/operator.h"

namespace zelengine {

class LookupOp {
public:
    // `keySlots`: where each key field stands among a record's slots (-1:
    // nowhere); `keepRecords`: the card's own outputs read its records.
    LookupOp(const CardProgram& card, std::vector<int32_t> keySlots, bool keepRecords);

    KeyIndex& Index() { return *index_; }

    // What became of a record: indexed (or passed over as the duplicate rule
    // says), or a reject of the card (`field`, `reason`).
    struct Outcome {
        bool reject = false;
        std::string field, reason;
    };
    // Adds a record: its slots (the converted declared fields, or the
    // fields as text), its bytes and fields. Throws RunError(DuplicateKey)
    // for a second record of a key under `on duplicate error`.
    Outcome Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                const std::string_view* fields, size_t fieldCount);

private:
    std::string KeyText(const Value* slots) const;

    const CardProgram& card_;
    std::vector<int32_t> keySlots_;
    bool keepRecords_;
    std::unique_ptr<KeyIndex> index_;
};

}  // namespace zelengine

#endif
