/*
 * Computes one output row from the current record and shapes its values. Compute runs the rules
 * and writes through the out pointers, which lead to the projection's own vectors or, after
 * ComputeInPlace and Target, into a batch row. An aggregated card yields only group keys and
 * arguments here, while its fields are computed later per group with the same shapes. BatchShape
 * tells which of the parts a batch has to carry.
 */
#include "platapi/exec/op_project.h"

#include "common/counted.h"

#include "platapi/io/format.h"

namespace zelengine {

// Output k takes its shape from layout field k. A pass-through card gets an empty list, and
// outputs beyond the declared fields keep Kind::None, which leaves their values as they are.
std::vector<OutputShape> OutputShape::Of(const CardProgram& c) {
    std::vector<OutputShape> shapes;
    if (c.passThrough) return shapes;
    shapes.resize(c.outputs.size());
    for (size_t k = 0; k < c.outputs.size() && k < c.layout.fields.size(); ++k) {
        const FieldDecl& d = c.layout.fields[k];
        if (d.type == FieldType::Decimal && d.precision > 0) {
            shapes[k].kind = Kind::Decimal;
            shapes[k].precision = d.precision;
            shapes[k].scale = d.scale;
        } else if (d.type == FieldType::Date && !d.format.empty()) {
            std::string error;
            // The kind is set only once the pattern compiles, so Apply does not format with one
            // that failed.
            if (DatePattern::compile(d.format, shapes[k].pattern, &error)) shapes[k].kind = Kind::Pattern;
        }
    }
    return shapes;
}

Value OutputShape::Apply(Value v) const {
    if (kind == Kind::None || v.isNull()) return v;
    if (kind == Kind::Decimal) {
        if (!isNumeric(v.type())) return v;
        // The digits are counted after rescaling: under decimal(5,2) the value 1000 becomes
        // 1000.00, whose six digits exceed five and throw. Zero passes whatever its digit count.
        Decimal d = v.asDecimal().rescale(scale);
        if (!d.isZero() && d.digits() > precision)
            throw ValueError(ValueErrc::Overflow, v.toString() + " does not fit decimal(" + std::to_string(precision) +
                                                      "," + std::to_string(scale) + ")");
        return Value::decimal(d);
    }
    // Parts that the value lacks keep the DateTime defaults, so a Date is formatted with the
    // default time.
    DateTime dt;
    switch (v.type()) {
        case ValueType::Date: dt.date = v.asDate(); break;
        case ValueType::DateTime: dt = v.asDateTime(); break;
        case ValueType::Time: dt.time = v.asTime(); break;
        default: return v;
    }
    std::string s;
    pattern.format(dt, s);
    return Value::text(s);
}

ProjectOp::ProjectOp(const CardProgram& card, const CardProgram* source, const std::vector<FieldConverter>* converters,
                     RuleRunner& rules)
    : card_(card),
      source_(source),
      converters_(converters),
      rules_(rules),
      convertPassThrough_(card.passThrough && FormatOf(card.layout).typed),
      shapes_(OutputShape::Of(card)) {
    // Both lists hold card indexes, and a position in a list is also the position of that
    // aggregate's argument in the row.
    for (size_t a = 0; a < card.aggregates.size(); ++a) (card.aggregates[a].whole ? wholeAggs_ : groupAggs_).push_back(a);
    values_.resize(card.outputs.size());
    orderKeys_.resize(card.orderBy.size());
    groupKeys_.resize(card.groupBy.size());
    groupArgs_.resize(groupAggs_.size());
    wholeArgs_.resize(wholeAggs_.size());
    // These point into the vectors, so a resize that moves the storage must be followed by setting
    // the pointer again, as the pass-through branch of Compute does.
    valuesOut_ = values_.data();
    orderKeysOut_ = orderKeys_.data();
    groupKeysOut_ = groupKeys_.data();
    groupArgsOut_ = groupArgs_.data();
    wholeArgsOut_ = wholeArgs_.data();
}

void ProjectOp::ComputeInPlace(const RowShape& shape) {
    inPlaceParts_ = 0;
    size_t offset = 0;
    // Offsets add up in the order of the calls below, which must match the layout of a batch row:
    // 2 values, 1 order key and 3 whole arguments start at 0, 2 and 3. A part of width 0 is not
    // recorded, so its pointer stays on the projection's own vector.
    auto part = [&](Value** out, size_t width) {
        if (width) inPlace_[inPlaceParts_++] = InPlacePart{out, offset};
        offset += width;
    };
    part(&valuesOut_, shape.values);
    part(&orderKeysOut_, shape.orderKeys);
    part(&groupKeysOut_, shape.groupKeys);
    part(&groupArgsOut_, shape.groupArgs);
    part(&wholeArgsOut_, shape.wholeArgs);
}

void ProjectOp::Compute(const SourceRecord* src, bool raw, bool tracing) {
    const CardProgram& c = card_;
    if (c.aggregated) {
        for (size_t k = 0; k < c.groupBy.size(); ++k)
            groupKeysOut_[k] = rules_.RunRule(c, c.groupBy[k], RuleWhat::GroupBy, k, tracing);
        for (size_t i = 0; i < groupAggs_.size(); ++i) {
            const Aggregate& a = c.aggregates[groupAggs_[i]];
            groupArgsOut_[i] = a.arg >= 0 ? rules_.Expr(c, a.arg, RuleWhat::Aggregate, groupAggs_[i]) : Value();
        }
    } else if (c.passThrough) {
        if (!raw) {
            size_t n = src ? src->fieldCount : 0;
            if (!c.orderBy.empty()) {
                // SIZE_MAX means that no record has been seen. The first one fixes the width,
                // since the sort stores rows of a single width: after a record of 5 fields, one of
                // 4 throws.
                if (passWidth_ == SIZE_MAX) passWidth_ = n;
                if (n != passWidth_)
                    throw ValueError(ValueErrc::BadArgument, "the record has " + Counted(n, "field") +
                                                                 ", the first had " + std::to_string(passWidth_));
            }
            values_.resize(n);
            valuesOut_ = values_.data();
            for (size_t k = 0; k < n; ++k) {
                // Only declared, non-text fields have something to convert. The others become
                // views, which hold only as long as the record's bytes do.
                if (convertPassThrough_ && k < src->declared && source_->fieldTypes[k] != ValueType::Text) {
                    std::string reason;
                    // No rule runs for a conversion, so the site is set by hand to the source
                    // field, with -1 for the rule, to let a failure be placed.
                    rules_.Site().Set(*source_, RuleWhat::SourceField, k);
                    rules_.Site().rule = -1;
                    if (!(*converters_)[k].convert(src->fields[k], valuesOut_[k], &reason))
                        throw ValueError(ValueErrc::BadConversion, reason);
                } else {
                    valuesOut_[k] = Value::view(src->fields[k]);
                }
            }
        }
    } else {
        for (size_t k = 0; k < c.outputs.size(); ++k)
            valuesOut_[k] = shapes_[k].Apply(rules_.RunRule(c, c.outputs[k].rule, RuleWhat::Field, k, tracing));
    }
    if (!c.aggregated) {
        // Comes after the values because a key may reuse a computed output field.
        for (size_t k = 0; k < c.orderBy.size(); ++k) {
            const OrderKey& key = c.orderBy[k];
            orderKeysOut_[k] = key.outputField >= 0 ? valuesOut_[static_cast<size_t>(key.outputField)]
                                                 : rules_.RunRule(c, key.rule, RuleWhat::OrderBy, k, tracing);
        }
    }
    // Done for every kind of card, and for raw records too, since these aggregates cover the whole
    // input.
    for (size_t i = 0; i < wholeAggs_.size(); ++i) {
        const Aggregate& a = c.aggregates[wholeAggs_[i]];
        wholeArgsOut_[i] = a.arg >= 0 ? rules_.Expr(c, a.arg, RuleWhat::Aggregate, wholeAggs_[i]) : Value();
    }
}

RowShape ProjectOp::BatchShape() const {
    RowShape s;
    // Without order keys or KeepRows a plain output's batch carries no values, only whole-input
    // arguments. For a pass-through, the size of values_ is that of the last record computed.
    if (!card_.aggregated && (!card_.orderBy.empty() || keepRows_)) {
        s.values = values_.size();
        s.orderKeys = orderKeys_.size();
    }
    if (card_.aggregated) {
        s.groupKeys = groupKeys_.size();
        s.groupArgs = groupArgs_.size();
    }
    s.wholeArgs = wholeArgs_.size();
    return s;
}

}  // namespace zelengine
