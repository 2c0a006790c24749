/*
 * Sorts rows by the card's order keys and passes them on in batches. Push creates the sorter on
 * the first batch with rows and feeds it; Finish drains it in order and then finishes the next
 * operator, even if no row came.
 */
#include "platapi/exec/op_sort.h"

namespace zelengine {

SortOp::SortOp(const CardProgram& card, const Workspace& workspace, RowOperator& next, std::function<void()> progress)
    : card_(card), workspace_(workspace), next_(next), progress_(std::move(progress)) {}

void SortOp::Push(const RowBatch& batch) {
    if (batch.Empty()) return;
    if (!sorter_) {
        std::vector<bool> descending;
        for (const OrderKey& k : card_.orderBy) descending.push_back(k.descending);
        // The tag becomes a last, ascending key, so rows with equal order keys come out by tag: 4
        // before 9.
        if (tiesByTag_) descending.push_back(false);
        // The first batch fixes the value width for the whole sort, so later batches must have the
        // same shape.
        width_ = batch.Shape().values;
        sorter_ = std::make_unique<Sorter>(std::move(descending), width_, workspace_);
        sorter_->SetProgress(progress_);
    }
    if (!tiesByTag_) {
        for (size_t r = 0; r < batch.Size(); ++r) sorter_->Add(batch.OrderKeys(r), batch.Values(r), batch.Tag(r));
        return;
    }
    const size_t n = card_.orderBy.size();
    keys_.resize(n + 1);
    for (size_t r = 0; r < batch.Size(); ++r) {
        for (size_t k = 0; k < n; ++k) keys_[k] = batch.OrderKeys(r)[k];
        keys_[n] = Value::integer(static_cast<int64_t>(batch.Tag(r)));
        sorter_->Add(keys_.data(), batch.Values(r), batch.Tag(r));
    }
}

void SortOp::Finish() {
    if (sorter_) {
        sorter_->Finish();
        RowShape shape;
        shape.values = width_;
        RowBatch out(shape);
        // Rows merged from spill files live in buffers that the next row
        // reuses: the batch keeps copies of those.
        const bool keep = sorter_->RunsSpilled() > 0;
        uint64_t rows = 0;
        while (sorter_->Next()) {
            // With ties broken by tag, the keys seen here hold one more value than the card's
            // order keys.
            if (partialObserver_) partialObserver_(sorter_->Keys(), sorter_->Values(), width_, sorter_->Tag());
            out.Append(sorter_->Tag(), sorter_->Values(), keep);
            if (++rows % kProgressRows == 0 && progress_) progress_();
            if (out.Full()) {
                next_.Push(out);
                out.Clear();
            }
        }
        if (!out.Empty()) next_.Push(out);
        // Released only after the last push, because without copies the batch still refers to rows
        // held by the sorter.
        sorter_.reset();
    }
    next_.Finish();
}

}  // namespace zelengine
