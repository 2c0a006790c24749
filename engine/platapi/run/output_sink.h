// The sink of an output's pipeline: the card's writer and its bursts. What
// the writer writes goes to the card's stream by pages, and the stream to
// the adapter (Put) once it holds the card's FetchUnit bytes and at the end
// of every input burst.
//
// Without BurstRestart the bytes written are lent to the stream as they
// stand (pages that refer to the writer's buffers, kept until the next Put,
// when they serve again); with it they are copied into pages of the stream,
// which can spill them, since they wait for the end of the burst, and a
// burst that fails is taken back (DropBurst).
//
// Memory: the writer's buffer (up to a page, 256 KiB, or FetchUnit) and the
// lent buffers until the next Put (at most four kept for reuse).
#ifndef ZEL_ENGINE_PLATAPI_OUTPUT_SINK_H
#define ZEL_ENGINE_PLATAPI_OUTPUT_SINK_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platapi/io/card_io.h"
#include "platapi/io/writer.h"
#include "platapi/lang/program.h"
#include "platapi/run/audit.h"

namespace zelengine {

class OutputSink {
public:
    static constexpr unsigned kPageSize = 256u << 10;          // output pages handed to the streams
    static constexpr uint64_t kPutBytes = uint64_t(4) << 20;   // hands its data on at this size (FetchUnit 0)

    // `lend`: the bytes are lent to the stream (no BurstRestart).
    OutputSink(const CardProgram& card, CardIo& io, CardAudit& audit, bool auditBursts, bool lend,
               uint64_t fetchUnit);
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    bool Lends() const { return lend_; }
    RecordWriter* Writer() { return writer_.get(); }
    // Makes the writer of `layout`. Throws RunError(Setup) when the layout
    // cannot be written.
    void MakeWriter(const Layout& layout);
    // Begins the writer's output; `headerLine` (a header rule's text) goes first.
    void StartWriter(const std::string* headerLine);
    // What ends a record or a header or trailer line.
    const std::string& Terminator() const { return terminator_; }

    // Bytes as they are: into the writer's buffer when it lends, else into
    // the stream's pages (the writer's bytes go first: Flush).
    void Append(const char* data, size_t size);
    // Bytes that stay put until the next Put, lent to the stream.
    void Refer(const char* data, size_t size);
    // The writer's bytes to the stream.
    void Flush();
    // The page being filled to the stream.
    void HandOver();
    // Hands the stream on to the adapter (when it holds anything);
    // `records`: the output's count, for the audit of its bursts.
    void Put(int burst, uint64_t records);
    // After a record: the writer's bytes go to the stream by pages (sooner
    // when FetchUnit asks for smaller parts), and the stream is handed on at
    // FetchUnit bytes unless the bursts are taken back on failure.
    void AfterRecord(int burst, uint64_t records, bool burstRestart);

    // BurstRestart: a burst begins (what was written so far is kept), or it
    // failed and what it wrote is taken back.
    void BeginBurst();
    void DropBurst();
    // Lets the page being filled go (the run ended).
    void Close();

    uint64_t Bytes() const { return bytes_; }
    int Puts() const { return puts_; }

private:
    void Lend();

    // Declared first, so that they go last: the stream refers to them.
    std::vector<std::unique_ptr<std::string>> lent_, spare_;
    const CardProgram& card_;
    CardIo& io_;
    CardAudit& audit_;
    bool auditBursts_;
    bool lend_;
    uint64_t putThreshold_;
    std::string terminator_;
    std::unique_ptr<RecordWriter> writer_;
    bool writerInBurst_ = false;  // made during the current burst

    // The page being filled, and the bytes handed to the stream since the last Put.
    ZELOBJ* page_ = nullptr;
    char* pageData_ = nullptr;
    unsigned pageCap_ = 0, pageUsed_ = 0;
    uint64_t streamBytes_ = 0;

    unsigned streamMark_ = 0;
    uint64_t writerMark_ = 0;

    uint64_t bytes_ = 0;
    uint64_t recordsAtPut_ = 0;
    int puts_ = 0;
    std::chrono::steady_clock::time_point putStart_;
};

}  // namespace zelengine

#endif
