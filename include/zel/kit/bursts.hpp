// The adapter kit: burst and transaction bookkeeping, the parts of the
// adapter protocol (docs/adapters.md) that every adapter keeps the same way.
//
// - InputBurst: one Get. Appends to the input stream through a buffer,
//   counts the burst's records against FetchUnit, and cuts the stream back
//   to its size at the start of the Get unless the burst was finished, so
//   that a failed Get appends nothing and can be repeated.
// - ReadOutputStream: one Put. Hands the whole output stream to a function in
//   pieces (the stream's own pages, without copying, for a stream of up to
//   64 MiB; through a bounded buffer beyond) and puts the stream's position
//   back.
// - Transaction: BeginTransaction, EndTransaction and the calls between them:
//   out-of-order calls fail with -20 and a message, EndTransaction's value is
//   checked, and OnSuccess/OnFailure decide whether an output keeps what the
//   run wrote.
#ifndef ZEL_KIT_BURSTS_HPP
#define ZEL_KIT_BURSTS_HPP

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "zel.h"
#include "zel/kit/properties.hpp"
#include "zel/zel_plugin.h"

namespace zelkit {

class InputBurst {
public:
    // Bytes gathered in the buffer before they go to the stream.
    static constexpr size_t kChunk = 256 * 1024;

    // Starts a Get of `adapter`: finds its input stream and notes its size.
    // The burst holds FetchUnit records; FetchUnit 0 stands for
    // `defaultUnit` (0: no bound) and ZEL_FETCH_UNIT_ALL for no bound.
    explicit InputBurst(ZELOBJ* adapter, unsigned defaultUnit = 0)
        : adapter_(adapter), unit_(BurstUnitOf(adapter, defaultUnit)) {
        status_ = zelAdaptGetInputStreamObject(adapter, &stream_);
        if (status_ == 0) zelStreamGetSize(stream_, &before_);
    }
    // A burst that was not finished gives the stream back as it was.
    ~InputBurst() {
        if (!finished_ && stream_) zelStreamSetSize(stream_, before_);
    }
    InputBurst(const InputBurst&) = delete;
    InputBurst& operator=(const InputBurst&) = delete;

    // 0, or the status with which the stream could not be reached: the Get
    // answers it.
    int Status() const { return status_; }
    ZELOBJ* Stream() const { return stream_; }

    // The buffer to append the burst's bytes to; call Flush when a record is
    // complete (it writes only once the buffer holds kChunk bytes).
    std::string& Buffer() { return buffer_; }
    // Writes the buffer to the stream when it holds at least kChunk bytes
    // (`force`: whatever it holds). 0, or the stream's status.
    int Flush(bool force = false) {
        if (buffer_.empty() || (!force && buffer_.size() < kChunk)) return 0;
        int rc = zelStreamWrite(stream_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
        buffer_.clear();
        return rc;
    }
    // Appends `size` bytes (through the buffer).
    int Append(const void* data, size_t size) {
        buffer_.append(static_cast<const char*>(data), size);
        return Flush();
    }

    // Records of this burst, counted by the adapter with Count.
    void Count(unsigned long long records = 1) { records_ += records; }
    unsigned long long Records() const { return records_; }
    // True when the burst holds its records (never without a bound).
    bool Full() const { return unit_ != 0 && records_ >= unit_; }
    unsigned FetchUnit() const { return unit_; }

    // Ends the Get: writes what is buffered and keeps the burst. Answers
    // `answer` (0, ZEL_NO_DATA or ZEL_ALL_DATA), or a failure status with
    // the detail set when the stream refused the bytes (the burst is then
    // cut back). `name` begins the message.
    int Finish(int answer, const std::string& name) {
        if (int rc = Flush(true)) return Fail(adapter_, rc, name + ": the input stream refused the data");
        finished_ = true;
        return answer;
    }

private:
    ZELOBJ* adapter_;
    ZELOBJ* stream_ = nullptr;
    int status_ = 0;
    unsigned before_ = 0;
    unsigned unit_;
    unsigned long long records_ = 0;
    std::string buffer_;
    bool finished_ = false;
};

// Hands the whole content of `stream` (an output stream in a Put) to
// `piece(const char* data, size_t size)`, which answers true to go on and
// false to stop (then *stopped is set). Reads from the start and puts the
// stream's position back. 0, or the status of a stream call that failed.
template <class F>
int ReadOutputStream(ZELOBJ* stream, F&& piece, bool* stopped = nullptr) {
    // A stream of up to this size is read from its own pages; a larger one
    // (whose spilled part the stream would hand out as one page) through a
    // bounded buffer.
    constexpr unsigned kPageLimit = 64u << 20;
    constexpr unsigned kBuffer = 1u << 20;
    if (stopped) *stopped = false;
    unsigned size = 0, position = 0;
    if (int rc = zelStreamGetSize(stream, &size)) return rc;
    if (size == 0) return 0;
    zelStreamTell(stream, &position);
    if (int rc = zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET)) return rc;
    int status = 0;
    bool go = true;
    if (size <= kPageLimit) {
        int isEnd = 0;
        while (go && !status && (status = zelStreamIsEnd(stream, &isEnd)) == 0 && !isEnd) {
            ZELOBJ* page = nullptr;
            void* data = nullptr;
            unsigned n = 0;
            status = zelStreamReadPage(stream, &page);
            if (!status) status = zelStreamPageGetInfo(page, &data, &n);
            if (!status && n) go = piece(static_cast<const char*>(data), static_cast<size_t>(n));
        }
    } else {
        std::unique_ptr<char[]> buffer(new char[kBuffer]);
        unsigned n = 0;
        while (go && (status = zelStreamRead(stream, buffer.get(), kBuffer, &n)) == 0 && n)
            go = piece(buffer.get(), static_cast<size_t>(n));
    }
    zelStreamSeek(stream, static_cast<long>(position), ZEL_STREAM_SEEK_SET);
    if (stopped) *stopped = !go;
    return status;
}

class Transaction {
public:
    // `name` (the adapter's name) begins every message.
    Transaction(ZELOBJ* adapter, std::string name) : adapter_(adapter), name_(std::move(name)) {}

    bool Open() const { return open_; }
    // The direction of the open transaction; before the first, the card's.
    bool Output() const { return open_ ? output_ : IsOutput(adapter_); }

    // At the start of BeginTransaction: 0, or -20 when one is open.
    int CheckBegin() const {
        return open_ ? Fail(adapter_, ZEL_E_ILLEGAL_CALL, name_ + ": a transaction is already open") : 0;
    }
    // When BeginTransaction has done its work.
    void Begun() {
        output_ = IsOutput(adapter_);
        open_ = true;
    }
    // When the transaction is over (committed, rolled back or given up).
    void Ended() { open_ = false; }

    // At the start of a Get: 0, or -20 on an output card or outside a
    // transaction.
    int CheckGet() const {
        const bool output = Output();
        if (open_ && !output) return 0;
        return Fail(adapter_, ZEL_E_ILLEGAL_CALL,
                    name_ + (output ? ": Get on an output card" : ": Get outside a transaction"));
    }
    // At the start of a Put: 0, or -20 on an input card or outside a
    // transaction.
    int CheckPut() const {
        const bool output = Output();
        if (open_ && output) return 0;
        return Fail(adapter_, ZEL_E_ILLEGAL_CALL,
                    name_ + (output ? ": Put outside a transaction (BeginTransaction comes first)"
                                    : ": Put on an input card"));
    }
    // At the start of EndTransaction: 0, or -9 for a value other than
    // ZEL_TX_COMMIT and ZEL_TX_ROLLBACK.
    int CheckEnd(int value) const {
        if (value == ZEL_TX_COMMIT || value == ZEL_TX_ROLLBACK) return 0;
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT,
                    name_ + ": EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not " +
                        std::to_string(value));
    }
    // Whether an output keeps what the run wrote when it ends with `value`:
    // a commit keeps it unless OnSuccess says delete (a dry run); a roll
    // back drops it unless OnFailure says commit.
    bool KeepsWrites(int value) const {
        if (value == ZEL_TX_COMMIT)
            return IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_KEEP) != ZEL_ON_SUCCESS_DELETE;
        return IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_FAILURE, ZEL_ON_FAILURE_ROLLBACK) == ZEL_ON_FAILURE_COMMIT;
    }

private:
    ZELOBJ* adapter_;
    std::string name_;
    bool open_ = false;
    bool output_ = false;
};

}  // namespace zelkit

#endif
