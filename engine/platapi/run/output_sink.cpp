/*
 * Carries an output's bytes from the record writer's buffer to the card's stream and from there to
 * the adapter. Flush empties the writer's buffer, either by lending the buffer itself to the
 * stream or by copying it into a page that HandOver passes on; Put runs both and then calls the
 * adapter. BeginBurst notes the stream size and the writer's record count, and DropBurst returns
 * to them. A page the stream refuses is deleted before RunError is thrown.
 */
#include "platapi/run/output_sink.h"

#include <algorithm>
#include <cstring>

#include "platapi/exec/run_error.h"
#include "zel/zel_frame.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

// The end of a written record or line of a layout.
std::string TerminatorOf(const Layout& l) {
    switch (l.record) {
        case RecordKind::Lines: return l.lineEnd;
        case RecordKind::Delimited: return l.delimiter;
        default: return std::string();
    }
}

}  // namespace

OutputSink::OutputSink(const CardProgram& card, CardIo& io, CardAudit& audit, bool auditBursts, bool lend,
                       uint64_t fetchUnit)
    : card_(card),
      io_(io),
      audit_(audit),
      auditBursts_(auditBursts),
      lend_(lend),
      putThreshold_(fetchUnit ? fetchUnit : kPutBytes),
      terminator_(TerminatorOf(card.layout)),
      putStart_(std::chrono::steady_clock::now()) {}

void OutputSink::MakeWriter(const Layout& layout) {
    writer_ = std::make_unique<RecordWriter>(layout);
    if (!writer_->ok()) throw RunError(RunResult::Setup, "card " + card_.name + ": " + writer_->error().message);
    // Marks the writer as newer than the last BeginBurst, so DropBurst discards it whole instead
    // of rewinding it.
    writerInBurst_ = true;
}

void OutputSink::StartWriter(const std::string* headerLine) {
    if (headerLine) {
        writer_->buffer() += *headerLine;
        writer_->buffer() += terminator_;
    }
    writer_->begin();
}

void OutputSink::Append(const char* data, size_t size) {
    if (lend_) {
        writer_->buffer().append(data, size);
        return;
    }
    // Fills the open page and takes a new one whenever there is none. With pages of 256 KiB, 300
    // KiB of data hand over one page and leave 44 KiB waiting in the next.
    while (size) {
        if (!page_) {
            int rc = zelStreamNewPage(io_.Stream(), &page_, kPageSize);
            void* p = nullptr;
            unsigned cap = 0;
            if (rc == 0) rc = zelStreamPageGetInfo(page_, &p, &cap);
            if (rc) {
                page_ = nullptr;
                throw RunError(RunResult::OutputFailed,
                               "card " + card_.name + ": no stream page (" + zelErrorGetText(rc) + ")");
            }
            pageData_ = static_cast<char*>(p);
            pageCap_ = cap;
            pageUsed_ = 0;
        }
        size_t n = std::min<size_t>(size, pageCap_ - pageUsed_);
        std::memcpy(pageData_ + pageUsed_, data, n);
        pageUsed_ += static_cast<unsigned>(n);
        data += n;
        size -= n;
        if (pageUsed_ == pageCap_) HandOver();
    }
}

void OutputSink::Refer(const char* data, size_t size) {
    ZELOBJ* stream = io_.Stream();
    ZELOBJ* page = nullptr;
    int rc = zelStreamNewPageRef(stream, &page, data, static_cast<unsigned>(size));
    if (rc == 0) rc = zelStreamWritePage(stream, page);
    if (rc) {
        if (page) zelStreamDeletePage(stream, page);
        throw RunError(RunResult::OutputFailed, "card " + card_.name + ": the output stream refused " +
                                                    std::to_string(size) + " bytes (" + zelErrorGetText(rc) + ")");
    }
    bytes_ += size;
}

void OutputSink::HandOver() {
    if (!page_) return;
    ZELOBJ* stream = io_.Stream();
    ZELOBJ* page = page_;
    unsigned used = pageUsed_;
    // Forgotten before the write, so that after a throw neither Close nor DropBurst deletes the
    // same page again.
    page_ = nullptr;
    pageUsed_ = 0;
    if (used == 0) {
        zelStreamDeletePage(stream, page);
        return;
    }
    int rc = zelStreamWritePageEx(stream, page, used);
    if (rc) {
        zelStreamDeletePage(stream, page);
        throw RunError(RunResult::OutputFailed, "card " + card_.name + ": the output stream refused " +
                                                    std::to_string(used) + " bytes (" + zelErrorGetText(rc) + ")");
    }
    streamBytes_ += used;
    bytes_ += used;
}

void OutputSink::Flush() {
    if (!writer_) return;
    std::string& b = writer_->buffer();
    if (b.empty()) return;
    if (lend_) {
        Lend();
        return;
    }
    Append(b.data(), b.size());
    b.clear();
}

void OutputSink::Lend() {
    // The string lives on the heap behind a pointer, so its bytes keep their address when lent_
    // grows, even a short text stored inside the string object itself.
    std::unique_ptr<std::string> holder;
    if (!spare_.empty()) {
        holder = std::move(spare_.back());
        spare_.pop_back();
        holder->clear();
    } else {
        holder = std::make_unique<std::string>();
    }
    holder->swap(writer_->buffer());  // the writer goes on in the spare's memory
    ZELOBJ* stream = io_.Stream();
    ZELOBJ* page = nullptr;
    int rc = zelStreamNewPageRef(stream, &page, holder->data(), static_cast<unsigned>(holder->size()));
    if (rc == 0) rc = zelStreamWritePage(stream, page);
    if (rc) {
        if (page) zelStreamDeletePage(stream, page);
        throw RunError(RunResult::OutputFailed, "card " + card_.name + ": the output stream refused " +
                                                    std::to_string(holder->size()) + " bytes (" + zelErrorGetText(rc) +
                                                    ")");
    }
    streamBytes_ += holder->size();
    bytes_ += holder->size();
    lent_.push_back(std::move(holder));
}

void OutputSink::Put(int burst, uint64_t records) {
    Flush();
    HandOver();
    unsigned size = 0;
    zelStreamGetSize(io_.Stream(), &size);
    if (size == 0) return;
    io_.Put(burst);
    // The stream let the lent buffers go: they serve again.
    for (auto& b : lent_)
        if (spare_.size() < 4) spare_.push_back(std::move(b));
    lent_.clear();
    ++puts_;
    if (auditBursts_) {
        BurstAudit b;
        b.number = static_cast<uint64_t>(puts_);
        b.records = records - recordsAtPut_;
        b.bytes = size;
        // Runs from the end of the previous Put, or from construction, and includes the time spent
        // in io_.Put.
        b.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - putStart_).count();
        audit_.burstList.push_back(b);
    }
    recordsAtPut_ = records;
    putStart_ = std::chrono::steady_clock::now();
    streamBytes_ = 0;
}

void OutputSink::AfterRecord(int burst, uint64_t records, bool burstRestart) {
    // With the default threshold the buffer is flushed at 256 KiB; a FetchUnit of 64 KiB lowers
    // that to 64 KiB, so that streamBytes_ grows in time for the check below.
    if (writer_ && writer_->buffer().size() >= std::min<uint64_t>(kPageSize, putThreshold_)) Flush();
    // With BurstRestart nothing is put here, since DropBurst can only cut off bytes that are still
    // in the stream.
    if (!burstRestart && streamBytes_ >= putThreshold_) Put(burst, records);
}

void OutputSink::BeginBurst() {
    // Everything earlier must be in the stream before its size is taken, or DropBurst would remove
    // those bytes along with the burst.
    Flush();
    HandOver();
    zelStreamGetSize(io_.Stream(), &streamMark_);
    writerMark_ = writer_ ? writer_->recordsWritten() : 0;
    writerInBurst_ = false;
}

void OutputSink::DropBurst() {
    if (page_) {
        zelStreamDeletePage(io_.Stream(), page_);
        page_ = nullptr;
        pageUsed_ = 0;
    }
    // A writer older than the burst had its buffer emptied by BeginBurst, so it goes back to
    // position 0 and the record count noted there.
    if (writer_) {
        if (writerInBurst_) writer_.reset();  // made again, with its header, when needed
        else writer_->rewind(0, writerMark_);
    }
    unsigned size = 0;
    zelStreamGetSize(io_.Stream(), &size);
    if (size > streamMark_) {
        // With a mark of 1000 and a size of 1500, 500 bytes come off. streamBytes_ is clamped at
        // zero because Refer enlarges the stream without adding to it, and the unsigned count
        // would wrap.
        bytes_ -= size - streamMark_;
        streamBytes_ -= std::min<uint64_t>(streamBytes_, size - streamMark_);
    }
    zelStreamSetSize(io_.Stream(), streamMark_);
}

void OutputSink::Close() {
    // A page still open is thrown away, not written, so bytes that are to be kept must have gone
    // through HandOver or Put before.
    if (page_ && io_.Stream()) zelStreamDeletePage(io_.Stream(), page_);
    page_ = nullptr;
}

}  // namespace zelengine
