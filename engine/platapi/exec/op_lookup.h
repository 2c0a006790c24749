// The lookup side of a keyed input card: its records go into the card's key
// index, which the rules of every output read (lookup(), exists()) and whose
// records the card's own outputs then take in the order read. Two records
// of one key are handled as the key's `on duplicate` says.
//
// Memory: the KeyIndex's (key_index.h): every record of the card that has
// a key, with its converted values (and every other record too when the
// card's own outputs read them), in memory up to half the workspace and in
// the workspace past it; duplicates met after the index moved there are
// handled when the card has been read (Finish), in record order.
#ifndef ZEL_ENGINE_PLATAPI_OP_LOOKUP_H
#define ZEL_ENGINE_PLATAPI_OP_LOOKUP_H

#include <functional>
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
    // Lets the index move to the workspace past its budget (KeyIndex).
    void SetWorkspace(const Workspace* workspace, size_t pinned) { index_->SetWorkspace(workspace, pinned); }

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
    // Ends the card: the duplicates an index in the workspace met are
    // handled as Add would have, in record order; `reject` receives each
    // rejected one (its number, outcome and bytes).
    void Finish(const std::function<void(uint64_t number, const Outcome& outcome, std::string_view bytes)>& reject);

private:
    std::string KeyText(const Value* slots) const;
    // What the key's rule makes of record `number` whose key record
    // `existing` holds (the record is kept for the card's outputs under
    // `first` by the caller).
    Outcome Duplicate(uint64_t number, uint64_t existing, const Value* slots) const;

    const CardProgram& card_;
    std::vector<int32_t> keySlots_;
    bool keepRecords_;
    std::unique_ptr<KeyIndex> index_;
};

}  // namespace zelengine

#endif
