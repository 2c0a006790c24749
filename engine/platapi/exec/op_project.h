// The projection of an output: the row it computes from the current source
// record (or reject): its field values, shaped as the card declares them
// (decimal precision and scale, date patterns), or the source's fields as
// they are for a card that passes records on; its order keys, its group
// keys and the arguments of its aggregates.
//
// Memory: one row; the values may be views into the current record.
#ifndef ZEL_ENGINE_PLATAPI_OP_PROJECT_H
#define ZEL_ENGINE_PLATAPI_OP_PROJECT_H

#include <vector>

#include "platapi/exec/operator.h"
#include "platapi/types/datetime.h"

namespace zelengine {

// How a declared output field shapes its value before it is written.
struct OutputShape {
    enum class Kind { None, Decimal, Pattern } kind = Kind::None;
    int precision = 0, scale = 0;
    DatePattern pattern;

    static std::vector<OutputShape> Of(const CardProgram& card);
    // Throws ValueError(Overflow) for a number that does not fit.
    Value Apply(Value v) const;
};

class ProjectOp {
public:
    // `source`, `converters`: the input card the records come from and its
    // field converters (a pass-through to a format of typed values converts
    // the source's declared fields); null for rejects.
    ProjectOp(const CardProgram& card, const CardProgram* source, const std::vector<FieldConverter>* converters,
              RuleRunner& rules);

    // Computes the row of the current record: `src` is null for a reject.
    // With `raw` the record passes as its bytes and only the order keys and
    // aggregate arguments are computed. Throws ValueError.
    void Compute(const SourceRecord* src, bool raw, bool tracing);

    // From now on Compute() puts the parts that `shape` carries into the
    // row given to Target() (a row of a batch of that shape) rather than
    // into the projection's own row. Not for a pass-through (its width is
    // the record's).
    void ComputeInPlace(const RowShape& shape);
    void Target(Value* row) {
        for (size_t i = 0; i < inPlaceParts_; ++i) *inPlace_[i].part = row + inPlace_[i].offset;
    }

    // The parts of the row (see RowShape).
    std::vector<Value>& Values() { return values_; }
    const std::vector<Value>& OrderKeys() const { return orderKeys_; }
    const std::vector<Value>& GroupKeys() const { return groupKeys_; }
    const std::vector<Value>& GroupArgs() const { return groupArgs_; }
    const std::vector<Value>& WholeArgs() const { return wholeArgs_; }
    // Which of the card's aggregates are per group and which over the whole
    // input (indexes into CardProgram::aggregates).
    const std::vector<size_t>& GroupAggregates() const { return groupAggs_; }
    const std::vector<size_t>& WholeAggregates() const { return wholeAggs_; }
    const std::vector<OutputShape>& Shapes() const { return shapes_; }

    // What the output's batches carry: the values and order keys for a
    // sort, the group keys and arguments for the groups, the arguments of
    // the whole-input aggregates. Known once the first row was computed.
    RowShape BatchShape() const;
    // The rows of an output without order keys go on to a sort all the
    // same (a partitioned run keeps them for the merge).
    void KeepRows() { keepRows_ = true; }
    // The row joins `batch` (its parts are moved in unless `keep`: the
    // projection's own row is then spent).
    void AppendTo(RowBatch& batch, uint64_t tag, bool keep) {
        batch.Append(tag, values_.data(), orderKeys_.data(), groupKeys_.data(), groupArgs_.data(), wholeArgs_.data(),
                     keep);
    }

private:
    const CardProgram& card_;
    const CardProgram* source_;
    const std::vector<FieldConverter>* converters_;
    RuleRunner& rules_;
    bool convertPassThrough_;
    std::vector<OutputShape> shapes_;
    std::vector<size_t> groupAggs_, wholeAggs_;
    std::vector<Value> values_, orderKeys_, groupKeys_, groupArgs_, wholeArgs_;
    // Where Compute() puts the parts: the vectors above, or a batch's row
    // (the parts of inPlace_, at their offsets in the row).
    struct InPlacePart {
        Value** part;
        size_t offset;
    };
    InPlacePart inPlace_[5] = {};
    size_t inPlaceParts_ = 0;
    Value* valuesOut_ = nullptr;
    Value* orderKeysOut_ = nullptr;
    Value* groupKeysOut_ = nullptr;
    Value* groupArgsOut_ = nullptr;
    Value* wholeArgsOut_ = nullptr;
    size_t passWidth_ = SIZE_MAX;  // fields of the first record of a sorted pass-through
    bool keepRows_ = false;
};

}  // namespace zelengine

#endif
