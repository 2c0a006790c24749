/*
 * Holds what the record writers share: layout checks, framing, batching and error texts. The
 * constructor takes the outcome of a layout check, and a writer with a bad layout accepts no
 * records. WriteBatch opens the document if needed and hands each row to the derived WriteRecord,
 * which appends to out_ or reports through Fail. A failed row is cut off again, so out_ keeps
 * whole records only.
 */
#include "platapi/io/format_writer.h"

#include "common/counted.h"
#include "platapi/types/utf8.h"

namespace zelengine {

namespace {

const std::string kEmpty;

}  // namespace

bool IsValidUtf8(std::string_view s, size_t& badAt) { return Utf8Valid(s, &badAt); }

std::string CheckRecordLayout(const Layout& l) {
    if (l.record == RecordKind::Delimited && l.delimiter.empty()) return "the record delimiter is empty";
    if ((l.split == FieldSplit::Csv || l.split == FieldSplit::Separator) && l.separator.empty())
        return "the field separator is empty";
    if (l.split == FieldSplit::FixedWidth) {
        if (l.fields.empty()) return "fixed width output needs field declarations";
        for (size_t i = 0; i < l.fields.size(); ++i) {
            const FieldDecl& f = l.fields[i];
            if (f.width == 0) return "fixed width field '" + f.name + "' has width 0";
            if (l.record == RecordKind::FixedLength && f.start + f.width > l.recordLength)
                return "field '" + f.name + "' ends at byte " + std::to_string(f.start + f.width) +
                       ", past the record length " + std::to_string(l.recordLength);
            for (size_t j = 0; j < i; ++j) {
                const FieldDecl& g = l.fields[j];
                // Touching fields pass: start 0 width 5 and start 5 width 3 give 5 < 5, which is
                // false.
                if (f.start < g.start + g.width && g.start < f.start + f.width)
                    return "fixed width fields '" + g.name + "' and '" + f.name + "' overlap";
            }
        }
    } else if (l.record == RecordKind::FixedLength) {
        return "fixed length records are written with fixed width fields";
    }
    if (l.split == FieldSplit::Separator && l.header)
        for (const FieldDecl& f : l.fields)
            if (f.name.find(l.separator) != std::string::npos) return "field name '" + f.name + "' holds the separator";
    return std::string();
}

ByteWriter::ByteWriter(const Layout& layout, std::string error) : layout_(layout) {
    layoutOk_ = error.empty();
    if (!layoutOk_) error_.message = std::move(error);
    switch (layout_.record) {
        case RecordKind::Lines: terminator_ = layout_.lineEnd; break;
        case RecordKind::Delimited: terminator_ = layout_.delimiter; break;
        // These kinds leave the terminator empty, so nothing is added after a record.
        case RecordKind::Whole:
        case RecordKind::FixedLength: break;
    }
}

void ByteWriter::Begin() {
    if (begun_) return;
    begun_ = true;
    BeginDocument();
}

void ByteWriter::End() {
    // An output without records still gets its opening, such as a csv header.
    Begin();
    if (ended_) return;
    ended_ = true;
    EndDocument();
}

size_t ByteWriter::WriteBatch(const Value* values, size_t width, size_t count) {
    if (!layoutOk_) return 0;
    Begin();
    // A layout that declares no fields takes rows of any width.
    if (count && !layout_.fields.empty() && width != layout_.fields.size()) {
        Fail(0, Counted(width, "value") + " for " + Counted(layout_.fields.size(), "field"));
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        size_t mark = out_.size();
        if (!WriteRecord(values + i * width, width)) {
            out_.resize(mark);
            // Rows before i stay written and counted, so the result tells the caller which row
            // failed.
            return i;
        }
        ++records_;
    }
    return count;
}

bool ByteWriter::Fail(size_t field, const std::string& what) {
    // records_ counts finished records across batches, so the failing one is the next: after 4
    // good records the message says record 5. Field numbers start at 1, and 0 leaves the field
    // out.
    error_.record = records_ + 1;
    error_.field = field;
    error_.message = "record " + std::to_string(records_ + 1) + ": ";
    if (field) {
        const std::string& name = FieldName(field - 1);
        error_.message += name.empty() ? "field " + std::to_string(field) : "field '" + name + "'";
        error_.message += ": ";
    }
    error_.message += what;
    error_.reason = what;
    return false;
}

// Text and binary are viewed in place; other types are rendered into scratch_, so such a view
// lasts only until the next call.
std::string_view ByteWriter::TextOf(const Value& v) {
    if (v.type() == ValueType::Text || v.type() == ValueType::Binary) return v.rawBytes();
    scratch_.clear();
    v.appendTo(scratch_);
    return scratch_;
}

const std::string& ByteWriter::FieldName(size_t k) const {
    // Returning kEmpty keeps the reference valid for a field that was not declared.
    return k < layout_.fields.size() ? layout_.fields[k].name : kEmpty;
}

}  // namespace zelengine
