/*
 * Fills a key index with a card's records and applies the key's duplicate rule. Add checks the key
 * parts and indexes the record, passing a duplicate found at once to Duplicate, which throws,
 * rejects or lets it through. Duplicates that the index reports only at the end reach the same
 * function from Finish, so both routes give the same outcome and wording.
 */
#include "platapi/exec/op_lookup.h"

#include "platapi/exec/run_error.h"

namespace zelengine {

LookupOp::LookupOp(const CardProgram& card, std::vector<int32_t> keySlots, bool keepRecords)
    : card_(card), keySlots_(std::move(keySlots)), keepRecords_(keepRecords) {
    index_ = std::make_unique<KeyIndex>(keySlots_, keepRecords_, static_cast<uint32_t>(card.layout.fields.size()));
}

// Joins the key parts for messages, as in "7, north". Slots are read unchecked, so the range test
// in Add must have passed first.
std::string LookupOp::KeyText(const Value* slots) const {
    std::string t;
    for (size_t k = 0; k < keySlots_.size(); ++k) {
        if (k) t += ", ";
        t += slots[keySlots_[k]].toString();
    }
    return t;
}

LookupOp::Outcome LookupOp::Add(uint64_t number, const Value* slots, size_t count, std::string_view bytes,
                                const std::string_view* fields, size_t fieldCount) {
    Outcome outcome;
    for (int32_t s : keySlots_) {
        // The range tests stand before slots[s]: a record of 2 slots with a key part in slot 2
        // counts as having no key instead of being read past its end.
        if (s < 0 || static_cast<size_t>(s) >= count || slots[s].isNull()) {
            // A key with a null part matches nothing; the record stays for the card's outputs.
            index_->KeepUnindexed(number, slots, count, bytes, fields, fieldCount);
            return outcome;
        }
    }
    DuplicateKeys rule = card_.key.duplicates;
    uint64_t existing = 0;
    KeyIndex::Added added =
        index_->Add(number, slots, count, bytes, fields, fieldCount, rule == DuplicateKeys::Last, &existing);
    if (added == KeyIndex::Added::New) return outcome;
    // Under `first` the key stays with the earlier record, so the later one is kept outside the
    // index, and only if the card's outputs read records.
    if (rule == DuplicateKeys::First && keepRecords_) index_->KeepUnindexed(number, slots, count, bytes, fields, fieldCount);
    return Duplicate(number, existing, slots);
}

LookupOp::Outcome LookupOp::Duplicate(uint64_t number, uint64_t existing, const Value* slots) const {
    Outcome outcome;
    switch (card_.key.duplicates) {
        case DuplicateKeys::Error:
            throw RunError(RunResult::DuplicateKey,
                           "card " + card_.name + ": record " + std::to_string(number) + " has the key " +
                               KeyText(slots) + " of record " + std::to_string(existing) +
                               " (the key's 'on duplicate' chooses first, last or reject instead)");
        case DuplicateKeys::First:
        case DuplicateKeys::Last: break;
        case DuplicateKeys::Reject:
            outcome.reject = true;
            // A reject has room for one field name, so a key of several parts is reported under
            // its first; the reason text shows all the parts.
            outcome.field = card_.key.names.empty() ? std::string() : card_.key.names[0];
            outcome.reason = "duplicate key " + KeyText(slots) + " (first at record " + std::to_string(existing) + ")";
            break;
    }
    return outcome;
}

void LookupOp::Finish(const std::function<void(uint64_t, const Outcome&, std::string_view)>& reject) {
    index_->Finish(card_.key.duplicates == DuplicateKeys::Last,
                   [&](uint64_t number, uint64_t existing, const Value* slots, size_t, std::string_view bytes) {
                       // Under `error` this throws out through the index's own Finish. Otherwise
                       // the returned flag tells the index whether the record was rejected.
                       Outcome outcome = Duplicate(number, existing, slots);
                       if (outcome.reject) reject(number, outcome, bytes);
                       return outcome.reject;
                   });
}

}  // namespace zelengine
