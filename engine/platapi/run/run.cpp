#include "platapi/run/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platapi/run/audit.h"
#include "platapi/run/output_sink.h"
#include "platapi/run/part_file.h"
#include "platapi/io/card_io.h"
#include "platapi/io/format.h"
#include "platapi/io/header_columns.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/exec/evaluator.h"
#include "platapi/exec/key_index.h"
#include "platapi/exec/op_aggregate.h"
#include "platapi/exec/op_filter.h"
#include "platapi/exec/op_lookup.h"
#include "platapi/exec/op_project.h"
#include "platapi/exec/op_reject.h"
#include "platapi/exec/op_sort.h"
#include "platapi/exec/op_totals.h"
#include "platapi/exec/operator.h"
#include "common/cmdline.h"
#include "platapi/io/partition.h"
#include "platapi/io/reader.h"
#include "platapi/run/run_control.h"
#include "platapi/run/shared_outputs.h"
#include "platapi/exec/run_error.h"
#include "platapi/run/run_trace.h"
#include "platapi/exec/spill.h"
#include "platapi/io/writer.h"
#include "zel/zel_frame.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kCheckRecords = 4096;             // status check at least this often...
constexpr uint64_t kCheckBytes = uint64_t(4) << 20;  // ... and after this many bytes
constexpr uint64_t kEventRecords = 65536;            // records-read/written events this often

const char* const kSuccess = "Map completed successfully";

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Whether records of `in` can be written to `out` as the bytes they were
// read as: the same record and field syntax, nothing to compute.
bool SameSyntax(const Layout& in, const Layout& out) {
    const FormatDef& format = FormatOf(in);
    if (&format != &FormatOf(out) || format.document) return false;
    if (in.record != out.record || in.split != out.split) return false;
    if (in.record == RecordKind::FixedLength && in.recordLength != out.recordLength) return false;
    switch (in.split) {
        case FieldSplit::None: return true;
        case FieldSplit::Separator: return in.separator == out.separator;
        case FieldSplit::Csv: return in.separator == out.separator && in.quote == out.quote;
        case FieldSplit::FixedWidth:
            if (in.fields.size() != out.fields.size() || in.pad != out.pad) return false;
            for (size_t k = 0; k < in.fields.size(); ++k)
                if (in.fields[k].start != out.fields[k].start || in.fields[k].width != out.fields[k].width) return false;
            return true;
    }
    return false;
}

std::string LineText(const Value& v) {
    if (v.isNull()) return std::string();
    if (v.type() == ValueType::Text || v.type() == ValueType::Binary) return std::string(v.rawBytes());
    return v.toString();
}

EvalContext StartContext() {
    using namespace std::chrono;
    EvalContext c;
    auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    int64_t days = ns / kNanosPerDay;
    int64_t rest = ns % kNanosPerDay;
    if (rest < 0) {
        rest += kNanosPerDay;
        --days;
    }
    c.runStart.date.days = static_cast<int32_t>(days);
    c.runStart.time.nanos = rest;
    return c;
}

struct Output;

struct Input {
    int32_t cardIndex = 0;
    const CardProgram* card = nullptr;
    const tagCardInfo* info = nullptr;
    std::unique_ptr<CardIo> io;
    CardAudit* audit = nullptr;
    std::unique_ptr<RecordReader> reader;
    std::vector<FieldConverter> converters;
    std::vector<int32_t> used;  // declared fields some rule reads
    std::vector<Value> values;
    std::vector<Value> slots;   // index slots of a card without declared fields
    SourceRecord src;
    std::vector<Output*> outputs;        // `from` this card
    std::vector<Output*> rejectOutputs;  // `rejects of` this card
    std::vector<int32_t> byName;         // expressions naming a field of this card by its header name
    std::unique_ptr<LookupOp> lookup;  // a keyed card: its key index
    std::unique_ptr<RejectOp> reject;
    std::vector<int32_t> keySlots;
    bool keyed = false;
    // A partitioned run reads only this part's records of the card
    // (partition.h); a keyed card is read whole by every part.
    bool partitioned = false;
    uint64_t partFirst = 0, partEnd = UINT64_MAX;  // split by records: the bytes whose records are this part's
    bool partDone = false;  // a record past the part's bytes was read: the rest is not this part's
    std::vector<int32_t> partColumns;  // `partition by` fields named by the header: their columns
    bool keepRecords = false;
    bool namesResolved = false;
    std::vector<std::string> header;
    bool streaming = false;
    uint64_t records = 0, bytes = 0, rejects = 0;
    int burst = 0;
    bool burstFailed = false;
    std::string burstFailure;
    uint64_t burstsDropped = 0;
    int traceLevel = 0;
    Clock::time_point opened;
    bool open = false;
    // Lines that only pass through go by blocks (BulkPage): no record is
    // split, the output streams refer to the input's pages.
    bool bulk = false;
    std::string carry;          // a line that began on an earlier page
    bool longLine = false;      // a line too long to carry is passing
    bool pendingReturn = false; // the long line's "\r" that ended the last page
    uint64_t bulkRecords = 0;   // lines passed by blocks
    uint64_t recordBase = 0;    // lines before the reader took over
    // The current record's fields lie in the page being read (or in the key
    // index): its rows can stay in the outputs' batches until the page is done.
    bool replaying = false;  // the records come from the key index, which keeps them
};

class FinalRowsOp;

struct Output {
    // The sink (the writer and its bursts). Declared first, so that it goes
    // after the card (whose stream refers to its buffers) has been closed.
    std::unique_ptr<OutputSink> sink;
    int32_t cardIndex = 0;
    int number = 0;  // among the outputs
    const CardProgram* card = nullptr;
    const tagCardInfo* info = nullptr;
    std::unique_ptr<CardIo> io;
    CardAudit* audit = nullptr;
    Input* source = nullptr;
    bool rejects = false;
    bool raw = false;

    // The pipeline: filter, project, then (through the batch of rows) the
    // whole-input totals and the groups or the sort, then the sink. The
    // operators that write directly are the sink's own (Commit).
    std::unique_ptr<FilterOp> filter;
    std::unique_ptr<ProjectOp> project;
    std::unique_ptr<TotalsOp> totals;
    std::unique_ptr<AggregateOp> aggregate;
    std::unique_ptr<SortOp> sort;
    std::unique_ptr<FinalRowsOp> finalRows;  // the rows of the groups or the sort, into the sink
    RowOperator* head = nullptr;  // the groups or the sort: the rows wait for the end of the input
    bool batched = false;         // rows go to the batch (head or totals)
    // Rows on their way to the totals, groups or sort. With BurstRestart they
    // wait for the end of their burst (copied), else for the end of the page.
    std::unique_ptr<RowBatch> rows;

    // The row evaluated for the current record, until it is committed; with
    // `reserved` it was computed in place, as the last row of `rows`.
    bool pending = false;
    bool reserved = false;
    bool inPlace = false;  // rows of records are computed in place (no BurstRestart, no pass-through)
    size_t markSize = 0;
    uint64_t markRecords = 0;

    uint64_t recordsMark = 0;  // BurstRestart: the records written before the burst
    uint64_t records = 0;

    // A partitioned run: the partial results kept for the merge (a grouped
    // or sorted output), and what the merge reads: `partPath` is the
    // target's path with `{part}` in place (empty: not a file).
    std::unique_ptr<PartFileWriter> partial;
    std::string partPath;
    bool untouched = false;  // the merge leaves the card alone (its parts wrote no file of their own)
    int traceLevel = 0;
    Clock::time_point opened;
    bool open = false;
};

class Run final : private TraceSink {
public:
    Run(const Program& program, ZELOBJ* map, tagExecutionOptions& options, tagCardInfo* cards, tagEmdRecord* emd)
        : program_(program),
          map_(map),
          options_(options),
          cards_(cards),
          emd_(emd),
          control_(map),
          audit_(options, program.mapName),
          trace_(options, program.mapName),
          workspace_(Workspace::FromOptions(options)),
          evaluator_(program, StartContext()),
          site_(program),
          rules_(evaluator_, site_, this) {}

    RunResult Execute(std::string& message);
    void Observe(EvalObserver* observer) { evaluator_.SetObserver(observer); }

private:
    // ---- set-up ----
    void Setup();
    void OpenCards();
    // ---- inputs ----
    void Stream(Input& in);
    void Replay(Input& in);
    void Consume(Input& in);
    void BulkPage(Input& in, const char* data, size_t size);
    void ReferAll(Input& in, const char* p, size_t n);
    void PassedLines(Input& in, uint64_t records);
    void LeaveBulk(Input& in, const char* data, size_t size);
    void EndBulk(Input& in);
    void Drain(Input& in);
    void ReadFailed(Input& in, const ReadError& e);
    void ResolveNames(Input& in);
    void HandleRecord(Input& in, const Record& rec);
    void AddToIndex(Input& in, const Record& rec);
    void FinishIndex(Input& in);
    void Process(Input& in, std::string_view bytes);
    void Reject(Input& in, uint64_t number, const std::string& field, const std::string& reason,
                std::string_view bytes);
    void Tick(uint64_t records, uint64_t bytes);
    // ---- outputs ----
    void Evaluate(Output& o, const SourceRecord* src);
    void Unpend(Output& o);
    bool Commit(std::vector<Output*>& outputs, Input& in, uint64_t number, std::string_view bytes, bool rejectPath);
    void FlushRows(Output& o);
    void FlushRows(Input& in);
    void TraceRule(const Rule& rule, const Value& value) override;
    void EnsureWriter(Output& o);
    void AppendBytes(Output& o, const char* data, size_t size);
    void FlushWriter(Output& o);
    void PutOutput(Output& o, int burst);
    void AfterCommit(Output& o);
    void BeginBurst(Input& in);
    uint64_t PartKeyHash(const Input& in, const Record& rec);
    void PlacePart(Input& in, const std::string& commandLine);
    void PrepareParts(Output& o);
    bool KeepsRows(const Output& o) const;
    void MergeParts(Output& o);
    // Whether the record that starts at byte `offset` of the card is this part's.
    bool OwnsPlace(const Input& in, uint64_t offset) const {
        if (in.card->partition.present) return offset % part_.count == part_.index;
        return offset >= in.partFirst && offset < in.partEnd;
    }
    void EndBurst(Input& in);
    void Finish(Output& o);
    void WriteFinal(Output& o, const Value* values, size_t count, uint64_t tag);
    void TraceRecord(Output& o, const Value* values, size_t count, uint64_t shown, uint64_t source);
    friend class FinalRowsOp;
    // ---- end ----
    void Commit();
    void CloseAll(bool succeeded);
    void FillAudit();

    const Program& program_;
    ZELOBJ* map_;
    tagExecutionOptions& options_;
    tagCardInfo* cards_;
    tagEmdRecord* emd_;
    RunControl control_;
    RunAudit audit_;
    RunTrace trace_;
    Workspace workspace_;
    Evaluator evaluator_;
    RuleSite site_;      // what is being evaluated, for messages
    RuleRunner rules_;   // the operators' rules, traced through this run

    std::vector<std::unique_ptr<Input>> inputs_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<Input*> inputOf_;    // per card index
    std::vector<Output*> outputOf_;  // per card index
    uint64_t totalRead_ = 0, totalWritten_ = 0, totalBytes_ = 0;
    uint64_t sinceCheck_ = 0, bytesSinceCheck_ = 0, sinceEvent_ = 0;
    uint64_t burstsDropped_ = 0;
    PartSpec part_;  // the map's Part setting
    std::string firstDropped_;
    bool burstRestart_ = false;
};

// The sink of an output's pipeline for the rows that come at the end of the
// input (from the groups or the sort): each is written and handed on in
// bursts. A sorted record that the writer refuses is a reject of its source
// record; a group's, a reject's, or one without a source ends the run.
class FinalRowsOp final : public RowOperator {
public:
    FinalRowsOp(Run& run, Output& o) : run_(run), o_(o) {}
    void Push(const RowBatch& batch) override {
        for (size_t r = 0; r < batch.Size(); ++r) run_.WriteFinal(o_, batch.Values(r), batch.Shape().values, batch.Tag(r));
    }
    void Finish() override {}

private:
    Run& run_;
    Output& o_;
};

// ---------------------------------------------------------------- set-up

void Run::Setup() {
    inputs_.clear();
    outputs_.clear();
    inputOf_.assign(program_.cards.size(), nullptr);
    for (size_t i = 0; i < program_.cards.size(); ++i) evaluator_.SetIndex(static_cast<int32_t>(i), nullptr);
    outputOf_.assign(program_.cards.size(), nullptr);
    audit_.cards.clear();
    audit_.cards.reserve(program_.cards.size());
    burstRestart_ = options_.burstRestart != 0;
    totalRead_ = totalWritten_ = totalBytes_ = 0;
    burstsDropped_ = 0;
    firstDropped_.clear();
    {
        const char* text = nullptr;
        unsigned length = 0;
        std::string partText;
        if (zelPropertyGetText(map_, ZEL_MAP_PROP_PART, 0, &text, &length) == 0 && text) partText.assign(text, length);
        else zelGetLastError(nullptr, nullptr, nullptr);
        std::string error;
        if (!ParsePart(partText, part_, error)) throw RunError(RunResult::Setup, "map setting Part: " + error);
    }

    int inputs = 0, outputs = 0;
    for (size_t i = 0; i < program_.cards.size(); ++i) {
        const CardProgram& c = program_.cards[i];
        CardAudit a;
        a.input = c.input;
        a.number = c.input ? ++inputs : ++outputs;
        a.name = c.name;
        a.adapter = c.adapter;
        a.commandLine = Text(cards_[i].commandLine, sizeof cards_[i].commandLine);
        a.info = &cards_[i];
        audit_.cards.push_back(a);
        if (c.input) {
            auto in = std::make_unique<Input>();
            in->cardIndex = static_cast<int32_t>(i);
            in->card = &c;
            in->info = &cards_[i];
            in->audit = &audit_.cards.back();
            in->io = std::make_unique<CardIo>(control_, map_, cards_[i], true, a.number, c.name, program_.mapName);
            in->io->SetFields(CardFieldsText(c.layout.fields, c.fieldTypes));
            in->io->SetPartLabel(part_.Label(), part_.CountLabel());
            in->keyed = c.key.present;
            // An input whose command line names its part's own data
            // (path=in/orders.{part}.csv) is already split: it is read whole.
            in->partitioned = part_.Partitioned() && !c.key.present &&
                              a.commandLine.find(kPartPlaceholder) == std::string::npos;
            if (in->partitioned && !c.partition.present) PlacePart(*in, a.commandLine);
            in->reject = std::make_unique<RejectOp>(c);
            for (size_t f = 0; f < c.layout.fields.size(); ++f) {
                in->converters.emplace_back(c.layout.fields[f]);
                if (f < c.usedFields.size() && c.usedFields[f]) in->used.push_back(static_cast<int32_t>(f));
            }
            in->values.resize(c.layout.fields.size());
            in->traceLevel = trace_.InputLevel(a.number);
            inputOf_[i] = in.get();
            inputs_.push_back(std::move(in));
        } else {
            auto o = std::make_unique<Output>();
            o->cardIndex = static_cast<int32_t>(i);
            o->number = a.number;
            o->card = &c;
            o->info = &cards_[i];
            o->audit = &audit_.cards.back();
            o->io = std::make_unique<CardIo>(control_, map_, cards_[i], false, a.number, c.name, program_.mapName);
            o->io->SetFields(CardFieldsText(c.layout.fields, c.fieldTypes));
            o->io->SetPartLabel(part_.Label(), part_.CountLabel());
            if (part_.Partitioned()) {
                // Parts writing one file would write over each other.
                const std::string& line = a.commandLine;
                if (line.find(kPartPlaceholder) == std::string::npos && line.find("path=") != std::string::npos)
                    throw RunError(RunResult::Setup, "card " + c.name + ": a partitioned run writes one target per "
                                   "part: put {part} in its path (path=out/" + c.name + ".{part}.csv)");
            }
            o->traceLevel = trace_.RulesLevel(a.number);
            o->sink = std::make_unique<OutputSink>(c, *o->io, *o->audit, audit_.Bursts(), !burstRestart_,
                                                   cards_[i].fetchUnit);
            outputOf_[i] = o.get();
            outputs_.push_back(std::move(o));
        }
    }
    for (size_t e = 0; e < program_.exprs.size(); ++e) {
        const Expr& x = program_.exprs[e];
        if ((x.kind == ExprKind::Field || x.kind == ExprKind::Lookup) && x.field < 0 && !x.name.empty() &&
            x.card >= 0 && inputOf_[static_cast<size_t>(x.card)])
            inputOf_[static_cast<size_t>(x.card)]->byName.push_back(static_cast<int32_t>(e));
    }
    for (auto& op : outputs_) {
        Output& o = *op;
        const CardProgram& c = *o.card;
        if (c.sourceCard < 0 || !inputOf_[static_cast<size_t>(c.sourceCard)]) continue;
        o.source = inputOf_[static_cast<size_t>(c.sourceCard)];
        o.rejects = c.source == SourceKind::Rejects;
        (o.rejects ? o.source->rejectOutputs : o.source->outputs).push_back(&o);
        if (!o.rejects && o.source->keyed) o.source->keepRecords = true;
        const CardProgram& src = *o.source->card;
        const bool keepRows = KeepsRows(o);
        o.raw = c.passThrough && !o.rejects && c.orderBy.empty() && c.aggregates.empty() && !keepRows &&
                SameSyntax(src.layout, c.layout);
        // The pipeline, from the card's shape.
        o.filter = std::make_unique<FilterOp>(c, rules_);
        o.project = std::make_unique<ProjectOp>(c, o.rejects ? nullptr : o.source->card,
                                                o.rejects ? nullptr : &o.source->converters, rules_);
        if (keepRows) o.project->KeepRows();
        o.finalRows = std::make_unique<FinalRowsOp>(*this, o);
        auto progress = [this] { control_.Check(); };
        if (!o.project->WholeAggregates().empty())
            o.totals = std::make_unique<TotalsOp>(c, o.project->WholeAggregates());
        RowOperator* last = o.finalRows.get();
        if (!c.orderBy.empty() || keepRows) {
            o.sort = std::make_unique<SortOp>(c, workspace_, *o.finalRows, progress);
            last = o.sort.get();
        }
        if (c.aggregated) {
            o.aggregate = std::make_unique<AggregateOp>(c, *o.project, rules_, workspace_, progress);
            o.aggregate->SetNext(last, o.sort != nullptr);
            Output* out = &o;
            if (o.traceLevel)
                o.aggregate->SetObserver([this, out](const Value* values, size_t count, size_t waiting) {
                    TraceRecord(*out, values, count, out->records + waiting, 0);
                });
            last = o.aggregate.get();
        }
        o.head = last == o.finalRows.get() ? nullptr : last;
        o.batched = o.head || o.totals;
        if (part_.Partitioned() || part_.Merging()) PrepareParts(o);
        o.inPlace = o.batched && !o.rejects && !burstRestart_ && !c.passThrough;
    }
    for (auto& in : inputs_) {
        if (part_.Partitioned() && in->keyed && !in->outputs.empty())
            throw RunError(RunResult::Setup, "card " + in->card->name + " is a lookup (it has a key) and the source of "
                           "output " + in->outputs.front()->card->name + ": a partitioned run reads a lookup whole in "
                           "every part, so it cannot split it among the parts");
        const Layout& l = in->card->layout;
        bool bulk = !in->keyed && !in->partitioned && l.record == RecordKind::Lines && l.split == FieldSplit::None && !l.skipEmptyRecords &&
                    in->used.empty() && in->byName.empty() && in->traceLevel == 0;
        for (Output* o : in->outputs)
            bulk = bulk && o->raw && o->card->where < 0 && o->traceLevel == 0 &&
                   o->card->layout.record == RecordKind::Lines && o->sink->Terminator() == "\n";
        in->bulk = bulk;
    }
}

void Run::OpenCards() {
    for (auto& in : inputs_) {
        // The merge reads the parts' results, not the inputs; only the
        // lookups that the outputs' rules may read.
        if (part_.Merging() && !in->keyed) continue;
        in->opened = Clock::now();
        in->open = true;
        in->io->Open();
        control_.Event(ZEL_EVENT_CARD_OPEN, 0, in->info->number);
        trace_.Line("card " + in->card->name + " opened (input " + std::to_string(in->audit->number) + ", " +
                    in->card->adapter + ")");
    }
    for (auto& o : outputs_) {
        if (o->untouched) continue;
        o->opened = Clock::now();
        o->open = true;
        o->io->Open();
        control_.Event(ZEL_EVENT_CARD_OPEN, 0, o->info->number);
        trace_.Line("card " + o->card->name + " opened (output " + std::to_string(o->number) + ", " +
                    o->card->adapter + ")");
        // A writer whose fields the source's header names waits for it.
        bool fromHeader = o->card->passThrough && o->source && o->source->card->fieldsFromHeader;
        if (!fromHeader) EnsureWriter(*o);
    }
}

// ---------------------------------------------------------------- inputs

void Run::Tick(uint64_t records, uint64_t bytes) {
    sinceCheck_ += records;
    bytesSinceCheck_ += bytes;
    if (sinceCheck_ < kCheckRecords && bytesSinceCheck_ < kCheckBytes) return;
    sinceEvent_ += sinceCheck_;
    sinceCheck_ = bytesSinceCheck_ = 0;
    control_.Check();
    if (sinceEvent_ >= kEventRecords) {
        sinceEvent_ = 0;
        control_.Event(ZEL_EVENT_RECORDS_READ, 0, static_cast<int>(std::min<uint64_t>(totalRead_, INT32_MAX)));
        control_.Event(ZEL_EVENT_RECORDS_WRITTEN, 0, static_cast<int>(std::min<uint64_t>(totalWritten_, INT32_MAX)));
        // Within a large burst too, so that progress shows however large the bursts.
        control_.Event(ZEL_EVENT_BYTES_READ, 0, static_cast<int>(std::min<uint64_t>(totalBytes_ >> 10, INT32_MAX)));
    }
}

void Run::ResolveNames(Input& in) {
    in.namesResolved = true;
    in.header = in.reader->headerNames();
    // Declared fields that the header puts in another order, or among other
    // columns: the record's bytes are not its fields as written.
    if (in.reader->headerRead() && !in.card->layout.fields.empty()) {
        const std::vector<size_t>& columns = in.reader->columnOfField();
        bool same = columns.size() == in.header.size();
        for (size_t k = 0; same && k < columns.size(); ++k) same = columns[k] == k;
        if (!same)
            for (Output* o : in.outputs) o->raw = false;
    }
    auto column = [&](const std::string& name) -> int32_t {
        HeaderColumn m = FindHeaderColumn(in.header, name);
        return m.Found() ? static_cast<int32_t>(m.column) : -1;
    };
    // A rule can read one of two columns of the same name by position; a key
    // names its fields, so the card has to declare one.
    auto missing = [&](const std::string& name, bool key) {
        HeaderColumn m = FindHeaderColumn(in.header, name);
        std::string first = std::to_string(m.column + 1), again = std::to_string(m.again + 1);
        std::string what = m.again == HeaderColumn::kNone
                               ? "the header names no column '" + name + "'" + DidYouMean(name, in.header)
                           : key ? HeaderColumnProblem(in.header, name, m) + "; declare the key's field with one of "
                                       "them, e.g. 'field " + name + " column " + first + "'"
                                 : HeaderColumnProblem(in.header, name, m) + "; read one of them by position ($" +
                                       first + " or $" + again + ")";
        throw RunError(RunResult::RecordFailed, "card " + in.card->name + ": " + what);
    };
    if (in.reader->headerRead()) {
        for (int32_t e : in.byName) {
            int32_t c = column(program_.expr(e).name);
            if (c < 0) missing(program_.expr(e).name, false);
            evaluator_.SetNameColumn(e, c);
        }
    }
    if (in.partitioned) {
        const KeySpec& key = in.card->partition;
        in.partColumns.assign(key.fields.size(), -1);
        for (size_t k = 0; k < key.fields.size(); ++k) {
            if (key.fields[k] >= 0) continue;
            in.partColumns[k] = column(key.names[k]);
            if (in.partColumns[k] < 0 && in.reader->headerRead()) missing(key.names[k], true);
        }
    }
    if (in.keyed) {
        const KeySpec& key = in.card->key;
        in.keySlots.clear();
        for (size_t k = 0; k < key.fields.size(); ++k) {
            int32_t slot = key.fields[k];
            if (slot < 0) {
                slot = column(key.names[k]);
                if (slot < 0 && in.reader->headerRead()) missing(key.names[k], true);
            }
            in.keySlots.push_back(slot);
        }
        in.lookup = std::make_unique<LookupOp>(*in.card, in.keySlots, in.keepRecords);
        // Past the budget the index goes to the workspace; the records it
        // finds stay valid through every lookup of one record's rules.
        size_t lookups = 0;
        for (const Expr& x : program_.exprs)
            lookups += (x.kind == ExprKind::Lookup || x.kind == ExprKind::Exists) && x.card == in.cardIndex;
        in.lookup->SetWorkspace(&workspace_, 2 * lookups + 2);
        evaluator_.SetIndex(in.cardIndex, &in.lookup->Index());
    }
}

void Run::ReadFailed(Input& in, const ReadError& e) {
    if (e.code == ReadErrc::BadLayout)
        throw RunError(RunResult::Setup, "card " + in.card->name + ": " + e.message);
    if (e.code == ReadErrc::MissingColumn || (e.fatal && e.record == 0))
        throw RunError(RunResult::RecordFailed, "card " + in.card->name + ": " + e.message);
    std::string field;
    if (e.field) {
        const auto& fields = in.card->layout.fields;
        field = e.field <= fields.size() ? fields[e.field - 1].name : "$" + std::to_string(e.field);
    }
    Reject(in, e.record + in.recordBase, field, e.message, e.bytes);
}

void Run::Drain(Input& in) {
    RecordReader& r = *in.reader;
    for (;;) {
        ReadStatus s = r.next();
        if (s == ReadStatus::NeedData || s == ReadStatus::End) return;
        if (s == ReadStatus::Error) {
            ++totalRead_;
            // A record that cannot be read belongs to the part its place gives it.
            if (in.partitioned && !OwnsPlace(in, r.error().offset)) continue;
            ReadFailed(in, r.error());
            Tick(1, 0);
            continue;
        }
        const Record& rec = r.record();
        if (!in.namesResolved) ResolveNames(in);
        ++totalRead_;
        HandleRecord(in, rec);
        Tick(1, rec.bytes.size());
    }
}

void Run::HandleRecord(Input& in, const Record& rec) {
    SourceRecord& src = in.src;
    src.number = rec.number + in.recordBase;
    src.card = in.cardIndex;
    src.offset = rec.offset;
    src.bytes = rec.bytes;
    src.fields = rec.fields.data();
    src.fieldCount = rec.fields.size();
    src.values = in.values.data();
    src.declared = in.values.size();
    if (in.burstFailed) return;  // the rest of a burst that failed is left out
    const bool byKey = in.partitioned && in.card->partition.present;
    if (in.partitioned && !byKey && !OwnsPlace(in, rec.offset)) {
        in.partDone = in.partDone || rec.offset >= in.partEnd;
        return;
    }
    if (in.traceLevel && trace_.InRange(src.number)) {
        trace_.Line("input " + in.card->name + " record " + std::to_string(src.number) + " at byte " +
                    std::to_string(rec.offset) + ": " + std::to_string(rec.bytes.size()) + " bytes");
        if (in.traceLevel >= 2) {
            for (size_t k = 0; k < rec.fields.size(); ++k) {
                std::string name = k < in.card->layout.fields.size() ? in.card->layout.fields[k].name
                                 : k < in.header.size()               ? in.header[k]
                                                                      : "$" + std::to_string(k + 1);
                trace_.Line("  " + name + " = " + TraceValue(Value::view(rec.fields[k])));
            }
        }
        if (in.traceLevel >= 3) trace_.Dump(rec.bytes.data(), rec.bytes.size());
    }
    std::string reason;
    for (int32_t f : in.used) {
        size_t k = static_cast<size_t>(f);
        if (k >= rec.fields.size() || IsAbsentField(rec.fields[k])) {  // a padded record's missing field
            in.values[k] = Value();
            continue;
        }
        if (!in.converters[k].convert(rec.fields[k], in.values[k], &reason)) {
            if (byKey && !OwnsPlace(in, rec.offset)) return;  // no key to hash: its place decides
            Reject(in, src.number, in.card->layout.fields[k].name, reason.empty() ? "cannot be converted" : reason,
                   rec.bytes);
            return;
        }
    }
    if (byKey && !part_.OwnsHash(PartKeyHash(in, rec))) return;
    if (in.keyed) {
        AddToIndex(in, rec);
        return;
    }
    Process(in, rec.bytes);
}

// A split by records takes the card's size from its file (the FILE
// adapter's path). A wildcard of many files would be split by whole files
// instead: the seam is here, where the card's files are known.
void Run::PlacePart(Input& in, const std::string& commandLine) {
    CommandLine line;
    std::string error;
    const std::string* path = line.Parse(commandLine, &error) ? line.Find("path") : nullptr;
    struct stat st;
    if (!path || *path == "-" || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw RunError(RunResult::Setup, "card " + in.card->name + ": a partitioned run splits a card by records only "
                       "when it reads a file (its size sets the parts' shares); split it by a key with "
                       "'partition by FIELD'");
    part_.Range(static_cast<uint64_t>(st.st_size), in.partFirst, in.partEnd);
}

// Whether a partitioned run keeps the rows of a plain output for the merge
// (as an output sorted by nothing, whose merge puts the rows back in the
// order of the input), rather than letting the merge join the parts' files:
// when those do not simply follow one another (a document, a header or
// trailer line of the card's own) or come in another order than the input's
// (an input split by a key).
bool Run::KeepsRows(const Output& o) const {
    const CardProgram& c = *o.card;
    if (!(part_.Partitioned() || part_.Merging()) || c.aggregated || !c.orderBy.empty()) return false;
    if (Text(o.info->commandLine, sizeof o.info->commandLine).find(kPartPlaceholder) == std::string::npos) return false;
    const bool needed = c.layout.document != DocumentKind::Records || c.header >= 0 || c.trailer >= 0 ||
                        (o.source && o.source->card->partition.present && !o.source->keyed);
    if (needed && c.passThrough)
        throw RunError(RunResult::Setup, "card " + c.name + ": a partitioned run keeps this output's records for the "
                       "merge (" + (c.layout.document != DocumentKind::Records ? "a document" : c.header >= 0 || c.trailer >= 0 ? "a header or trailer line" : "its input is split by a key") +
                       "), which takes field rules: give it its fields");
    return needed;
}

// What a partitioned run and its merge need of an output: its target's
// path, the partial results of a grouped or sorted output (a part), the
// order of ties (the merge).
void Run::PrepareParts(Output& o) {
    const CardProgram& c = *o.card;
    const std::string commandLine = Text(o.info->commandLine, sizeof o.info->commandLine);
    if (commandLine.find(kPartPlaceholder) == std::string::npos) {
        // Not a file of its own per part (a database table that every part
        // adds to): the merge has nothing to do for it.
        o.untouched = part_.Merging();
        return;
    }
    CommandLine line;
    std::string error;
    const std::string* path = line.Parse(commandLine, &error) ? line.Find("path") : nullptr;
    if (!path || path->find(kPartPlaceholder) == std::string::npos)
        throw RunError(RunResult::Setup, "card " + c.name + ": a partitioned run puts {part} in the path of a file "
                       "(path=out/" + c.name + ".{part}.csv), where the merge finds the parts");
    o.partPath = *path;
    const bool kept = o.aggregate || o.sort;
    if (o.totals)
        throw RunError(RunResult::Setup, "card " + c.name + ": its trailer reads totals of the whole input, which a "
                       "partitioned run does not put together yet: run it whole");
    if (c.passThrough && o.source && o.source->card->fieldsFromHeader)
        throw RunError(RunResult::Setup, "card " + c.name + ": its fields are the header line's of card " +
                       o.source->card->name + ", which the merge does not read: declare that card's fields");
    if (part_.Merging()) {
        if (o.sort && !o.aggregate) o.sort->SetTiesByTag(true);
        return;
    }
    if (!kept) return;
    std::string partial = SubstitutePart(o.partPath, part_.Label()) + kPartFileSuffix;
    if (o.aggregate) {
        o.partial = std::make_unique<PartFileWriter>(partial, "groups", o.aggregate->GroupKeyCount(),
                                                     o.aggregate->GroupAggregateCount());
        PartFileWriter* w = o.partial.get();
        o.aggregate->SetPartialObserver([w](const Value* keys, const AggregateState* states) { w->Group(keys, states); });
    } else {
        o.partial = std::make_unique<PartFileWriter>(partial, "rows", c.orderBy.size(), 0);
        PartFileWriter* w = o.partial.get();
        o.sort->SetPartialObserver(
            [w](const Value* keys, const Value* values, size_t count, uint64_t tag) { w->Row(keys, values, count, tag); });
    }
}

// The merge of one output: the groups or rows the parts kept, put through
// the output's groups or sort again; the records of a plain output as the
// parts wrote them, in part order, the header line once.
void Run::MergeParts(Output& o) {
    const CardProgram& c = *o.card;
    const uint32_t parts = part_.count;
    auto partFile = [&](uint32_t k) { return SubstitutePart(o.partPath, std::to_string(k)); };
    if (o.aggregate) {
        for (uint32_t k = 0; k < parts; ++k) {
            PartFileReader r(partFile(k) + kPartFileSuffix, "groups", o.aggregate->GroupKeyCount(),
                             o.aggregate->GroupAggregateCount());
            while (r.NextGroup()) {
                control_.Check();
                o.aggregate->AddPartial(r.Keys(), r.States());
            }
        }
        return;
    }
    if (o.sort) {
        std::unique_ptr<RowBatch> batch;
        std::vector<Value> row;
        for (uint32_t k = 0; k < parts; ++k) {
            PartFileReader r(partFile(k) + kPartFileSuffix, "rows", c.orderBy.size(), 0);
            while (r.NextRow()) {
                control_.Check();
                if (!batch) {
                    RowShape shape;
                    shape.values = r.ValueCount();
                    shape.orderKeys = c.orderBy.size();
                    batch = std::make_unique<RowBatch>(shape);
                    row.resize(shape.Width());
                }
                for (size_t v = 0; v < r.ValueCount(); ++v) row[v] = r.Values()[v];
                for (size_t n = 0; n < c.orderBy.size(); ++n) row[r.ValueCount() + n] = r.Keys()[n];
                batch->Append(r.Tag(), row.data(), true);
                if (batch->Full()) {
                    o.sort->Push(*batch);
                    batch->Clear();
                }
            }
        }
        if (batch && !batch->Empty()) o.sort->Push(*batch);
        return;
    }
    EnsureWriter(o);
    std::vector<char> buffer(size_t(1) << 20);
    for (uint32_t k = 0; k < parts; ++k) {
        std::string file = partFile(k);
        std::FILE* f = std::fopen(file.c_str(), "rb");
        if (!f)
            throw RunError(RunResult::InputFailed, "card " + c.name + ": cannot read part " + std::to_string(k) +
                                                       " of " + std::to_string(parts) + " ('" + file +
                                                       "'): did that part run and succeed?");
        bool skipping = c.layout.header;  // the writer wrote the header line once
        for (;;) {
            size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
            if (n == 0) break;
            const char* p = buffer.data();
            if (skipping) {
                const char* nl = static_cast<const char*>(std::memchr(p, '\n', n));
                if (!nl) continue;
                skipping = false;
                n -= static_cast<size_t>(nl + 1 - p);
                p = nl + 1;
            }
            control_.Check();
            if (!o.sink->Lends()) FlushWriter(o);
            AppendBytes(o, p, n);
            PutOutput(o, 0);
        }
        bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) throw RunError(RunResult::InputFailed, "card " + c.name + ": cannot read '" + file + "'");
    }
}

// The hash of the record's `partition by` fields: the canonical text of each
// declared field's value (so that "007" and "7" of an integer field go to
// one part, as they make one group), the text of a field named by the header.
uint64_t Run::PartKeyHash(const Input& in, const Record& rec) {
    const KeySpec& key = in.card->partition;
    PartHash hash;
    for (size_t k = 0; k < key.fields.size(); ++k) {
        int32_t f = key.fields[k];
        if (f >= 0) {
            const Value& v = in.values[static_cast<size_t>(f)];
            if (v.isNull()) hash.AddNull();
            else if (v.type() == ValueType::Text) hash.Add(v.asText());
            else hash.Add(v.toString());
            continue;
        }
        int32_t c = in.partColumns[k];
        if (c < 0 || static_cast<size_t>(c) >= rec.fields.size()) hash.AddNull();
        else hash.Add(rec.fields[static_cast<size_t>(c)]);
    }
    return hash.Value();
}

void Run::AddToIndex(Input& in, const Record& rec) {
    const Value* slots = in.values.data();
    size_t count = in.values.size();
    if (in.card->layout.fields.empty()) {
        in.slots.resize(rec.fields.size());
        for (size_t k = 0; k < rec.fields.size(); ++k) in.slots[k] = Value::view(rec.fields[k]);
        slots = in.slots.data();
        count = in.slots.size();
    }
    LookupOp::Outcome outcome =
        in.lookup->Add(rec.number, slots, count, rec.bytes, rec.fields.data(), rec.fields.size());
    if (outcome.reject) Reject(in, rec.number, outcome.field, outcome.reason, rec.bytes);
}

// The end of a keyed input: an index that went to the workspace is built,
// and the keys it met again are dealt with, in record order.
void Run::FinishIndex(Input& in) {
    if (!in.lookup) return;
    in.lookup->Finish([&](uint64_t number, const LookupOp::Outcome& outcome, std::string_view bytes) {
        Reject(in, number, outcome.field, outcome.reason, bytes);
    });
}

void Run::Process(Input& in, std::string_view bytes) {
    if (in.outputs.empty()) return;
    evaluator_.SetRecord(&in.src);
    evaluator_.SetReject(nullptr);
    evaluator_.SetGroup(nullptr, nullptr);
    for (Output* o : in.outputs) {
        try {
            Evaluate(*o, &in.src);
        } catch (const ValueError& e) {
            if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
            for (Output* p : in.outputs) Unpend(*p);
            Reject(in, in.src.number, site_.Text(), site_.Failure(e), bytes);
            return;
        }
    }
    Commit(in.outputs, in, in.src.number, bytes, false);
}

void Run::Reject(Input& in, uint64_t number, const std::string& field, const std::string& reason,
                 std::string_view bytes) {
    ++in.rejects;
    audit_.Reject(in.card->name, number, field, reason);
    if (trace_.On())
        trace_.Line("reject " + in.card->name + " record " + std::to_string(number) +
                    (field.empty() ? "" : " field " + field) + ": " + reason);
    control_.Event(ZEL_EVENT_WARNING, in.burst, in.info->number);
    // A lookup is read whole by every part and by the merge: its rejects
    // are written once, by part 0 (the merge takes them from its target).
    const bool written = !in.keyed || (!part_.Merging() && (!part_.Partitioned() || part_.index == 0));
    if (!in.rejectOutputs.empty() && !written) return;
    if (!in.rejectOutputs.empty()) {
        evaluator_.SetRecord(nullptr);
        evaluator_.SetGroup(nullptr, nullptr);
        evaluator_.SetReject(in.reject->Record(number, field, reason, bytes));
        for (Output* o : in.rejectOutputs) {
            try {
                Evaluate(*o, nullptr);
            } catch (const ValueError& e) {
                if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
                throw in.reject->Unwritable(number, reason, o->card->name, site_.Failure(e));
            }
        }
        Commit(in.rejectOutputs, in, number, bytes, true);
        evaluator_.SetReject(nullptr);
        evaluator_.SetRecord(&in.src);
        return;
    }
    std::string message = in.reject->Unrouted(number, field, reason);
    if (in.streaming && burstRestart_) {
        if (!in.burstFailed) {
            in.burstFailed = true;
            in.burstFailure = message;
        }
        return;
    }
    throw RunError(RunResult::RecordFailed, message);
}

void Run::Consume(Input& in) {
    ZELOBJ* stream = in.io->Stream();
    int rc = zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    for (;;) {
        int end = 1;
        if (rc == 0) rc = zelStreamIsEnd(stream, &end);
        if (rc == 0 && end) break;
        ZELOBJ* page = nullptr;
        void* data = nullptr;
        unsigned size = 0;
        if (rc == 0) rc = zelStreamReadPage(stream, &page);
        if (rc == 0) rc = zelStreamPageGetInfo(page, &data, &size);
        if (rc) {
            const char* text = nullptr;
            zelGetLastError(&text, nullptr, nullptr);
            throw RunError(RunResult::InputFailed, "card " + in.card->name + ": its data cannot be read from the stream (" +
                                                       (text ? text : zelErrorGetText(rc)) + ")");
        }
        in.bytes += size;
        totalBytes_ += size;
        if (in.bulk) {
            BulkPage(in, static_cast<const char*>(data), size);
            continue;
        }
        in.reader->feed(static_cast<const char*>(data), size);
        Drain(in);
        FlushRows(in);  // the page's records go
    }
}

void Run::LeaveBulk(Input& in, const char* data, size_t size) {
    in.bulk = false;
    in.recordBase = in.bulkRecords;
    if (!in.carry.empty()) {
        in.reader->feed(in.carry.data(), in.carry.size());
        Drain(in);
        FlushRows(in);  // before the carried line goes
        in.carry.clear();
    }
    if (size) {
        in.reader->feed(data, size);
        Drain(in);
    }
}

// The bytes given, lent to the stream of every output of the input (they
// must stay put until the outputs' next Put).
void Run::ReferAll(Input& in, const char* p, size_t n) {
    if (!n) return;
    for (Output* o : in.outputs) o->sink->Refer(p, n);
}

void Run::PassedLines(Input& in, uint64_t records) {
    for (Output* o : in.outputs) {
        o->records += records;
        totalWritten_ += records;
    }
    in.bulkRecords += records;
    totalRead_ += records;
}

void Run::BulkPage(Input& in, const char* data, size_t size) {
    constexpr size_t kLongestCarry = size_t(1) << 20;
    static const char kNewline[] = "\n", kReturn[] = "\r";
    if (size == 0) return;
    const char* end = data + size;
    // What the outputs hold (a header line) goes first, as pages of their own.
    for (Output* o : in.outputs) PutOutput(*o, in.burst);
    if (in.longLine) {
        // A line too long to hold passes as it comes; a "\r" that ends a
        // page waits: it is dropped when the line ends right after it.
        const char* nl = static_cast<const char*>(std::memchr(data, '\n', size));
        if (in.pendingReturn && nl != data) ReferAll(in, kReturn, 1);
        in.pendingReturn = false;
        if (!nl) {
            size_t n = size;
            if (data[n - 1] == '\r') {
                --n;
                in.pendingReturn = true;
            }
            ReferAll(in, data, n);
            for (Output* o : in.outputs) PutOutput(*o, in.burst);
            Tick(0, size);
            return;
        }
        size_t n = static_cast<size_t>(nl - data);
        if (n && data[n - 1] == '\r') --n;
        ReferAll(in, data, n);
        ReferAll(in, kNewline, 1);
        for (Output* o : in.outputs) PutOutput(*o, in.burst);
        PassedLines(in, 1);
        in.longLine = false;
        Tick(1, static_cast<size_t>(nl + 1 - data));
        size = static_cast<size_t>(end - (nl + 1));
        data = nl + 1;
        if (size == 0) return;
    }
    const char* first = static_cast<const char*>(std::memchr(data, '\n', size));
    if (!first) {
        if (in.carry.size() + size <= kLongestCarry) {
            in.carry.append(data, size);
            return;
        }
        // Too long to hold: what came so far passes, and the rest as it comes.
        size_t n = size;
        if (data[n - 1] == '\r') {
            --n;
            in.pendingReturn = true;
        }
        ReferAll(in, in.carry.data(), in.carry.size());
        ReferAll(in, data, n);
        for (Output* o : in.outputs) PutOutput(*o, in.burst);
        in.carry.clear();
        in.longLine = true;
        Tick(0, size);
        return;
    }
    if (std::memchr(data, '\r', size)) {
        // A line end the reader must see: it takes over, at a line's start.
        LeaveBulk(in, data, size);
        return;
    }
    const char* start = data;
    uint64_t records = 0;
    if (!in.carry.empty()) {
        start = first + 1;
        in.carry.append(data, static_cast<size_t>(start - data));
        records = 1;
    }
    const char* last = static_cast<const char*>(memrchr(start, '\n', static_cast<size_t>(end - start)));
    const char* stop = last ? last + 1 : start;
    for (const char* p = start; p < stop; ++records)
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p))) + 1;
    ReferAll(in, in.carry.data(), in.carry.size());
    ReferAll(in, start, static_cast<size_t>(stop - start));
    for (Output* o : in.outputs) PutOutput(*o, in.burst);
    PassedLines(in, records);
    in.carry.assign(stop, static_cast<size_t>(end - stop));
    Tick(records, size);
}

// The end of the input: a last line without its line end (a "\r" that ends
// the input is dropped, as the reader drops it).
void Run::EndBulk(Input& in) {
    if (!in.bulk || (in.carry.empty() && !in.longLine)) return;
    for (Output* o : in.outputs) {
        EnsureWriter(*o);
        if (!o->sink->Lends()) FlushWriter(*o);
        AppendBytes(*o, in.carry.data(), in.carry.size());
        AppendBytes(*o, "\n", 1);
    }
    PassedLines(in, 1);
    in.carry.clear();
    in.longLine = in.pendingReturn = false;
}

void Run::Stream(Input& in) {
    const FormatDef& format = FormatOf(in.card->layout);
    if (!format.Reads())
        throw RunError(RunResult::Setup, "card " + in.card->name + ": format " + format.name + " is not read");
    in.reader = format.makeReader(in.card->layout, ReaderLimits());
    if (!in.reader->ok()) throw RunError(RunResult::Setup, "card " + in.card->name + ": " + in.reader->error().message);
    in.streaming = !in.keyed;
    ZELOBJ* stream = in.io->Stream();
    for (;;) {
        control_.Check();
        Clock::time_point start = Clock::now();
        uint64_t recordsBefore = totalRead_, bytesBefore = in.bytes;
        int rc = in.io->Get(in.burst + 1);
        bool more = rc == 0;
        unsigned size = 0;
        zelStreamGetSize(stream, &size);
        if (size == 0 && !more) {
            // Nothing new: what the reader still holds is the last record.
            BeginBurst(in);
            EndBulk(in);
            in.reader->finish();
            Drain(in);
            FlushRows(in);
            EndBurst(in);
            break;
        }
        ++in.burst;
        control_.Event(ZEL_EVENT_BURST_START, in.burst, in.info->number);
        if (trace_.On()) trace_.Line("card " + in.card->name + " burst " + std::to_string(in.burst) + ": " +
                                     std::to_string(size) + " bytes");
        BeginBurst(in);
        Consume(in);
        if (in.partDone) more = false;  // the rest of the input is other parts'
        if (!more) {
            EndBulk(in);
            in.reader->finish();
            Drain(in);
        }
        FlushRows(in);  // before the burst's bytes go
        zelStreamSetSize(stream, 0);
        bool dropped = in.burstFailed;
        EndBurst(in);
        if (audit_.Bursts()) {
            BurstAudit b;
            b.number = static_cast<uint64_t>(in.burst);
            b.records = totalRead_ - recordsBefore;
            b.bytes = in.bytes - bytesBefore;
            b.seconds = Since(start);
            b.dropped = dropped;
            in.audit->burstList.push_back(b);
        }
        control_.Event(ZEL_EVENT_BURST_END, in.burst, in.info->number);
        control_.Event(ZEL_EVENT_RECORDS_READ, in.burst, static_cast<int>(std::min<uint64_t>(totalRead_, INT32_MAX)));
        control_.Event(ZEL_EVENT_RECORDS_WRITTEN, in.burst,
                       static_cast<int>(std::min<uint64_t>(totalWritten_, INT32_MAX)));
        control_.Event(ZEL_EVENT_BYTES_READ, in.burst, static_cast<int>(std::min<uint64_t>(totalBytes_ >> 10, INT32_MAX)));
        if (!more) break;
    }
    in.streaming = false;
    in.records = in.reader->recordsRead() + in.recordBase + (in.bulk ? in.bulkRecords : 0);
    if (!in.namesResolved) ResolveNames(in);
}

void Run::Replay(Input& in) {
    if (in.outputs.empty()) return;
    KeyIndex& index = in.lookup->Index();
    in.replaying = true;
    SourceRecord& src = in.src;
    for (index.StartReplay(); index.NextReplay();) {
        const KeyIndex::Entry& e = index.Current();
        src.number = e.number;
        src.card = in.cardIndex;
        src.offset = SourceRecord::kNoOffset;  // the key index keeps no offsets
        src.bytes = e.bytes;
        src.fields = index.CurrentFields();
        src.fieldCount = e.fieldCount;
        if (in.card->layout.fields.empty()) {
            src.values = nullptr;
            src.declared = 0;
        } else {
            src.values = index.CurrentValues();
            src.declared = e.count;
        }
        Process(in, e.bytes);
        Tick(1, e.bytes.size());
    }
    FlushRows(in);
    for (auto& o : outputs_) PutOutput(*o, in.burst);
}

// ---------------------------------------------------------------- outputs

void Run::Evaluate(Output& o, const SourceRecord* src) {
    o.pending = o.reserved = false;
    const bool tracing = o.traceLevel >= 2 && (!src || trace_.InRange(src->number));
    if (!o.filter->Keep(tracing)) return;
    if (!o.inPlace) {
        o.project->Compute(src, o.raw, tracing);
        o.pending = true;
        return;
    }
    // The row goes straight into the batch; taken back if the record fails.
    if (!o.rows) {
        o.rows = std::make_unique<RowBatch>(o.project->BatchShape());
        o.project->ComputeInPlace(o.rows->Shape());
    }
    o.project->Target(o.rows->Reserve(src->number));
    try {
        o.project->Compute(src, o.raw, tracing);
    } catch (...) {
        o.rows->DropLast();
        throw;
    }
    o.pending = o.reserved = true;
}

void Run::Unpend(Output& o) {
    if (o.pending && o.reserved) o.rows->DropLast();
    o.pending = o.reserved = false;
}

void Run::TraceRule(const Rule& r, const Value& v) {
    trace_.Line("  rule " + std::to_string(r.id) + " " + r.location + " " + r.text + " -> " + TraceValue(v));
}

void Run::TraceRecord(Output& o, const Value* values, size_t count, uint64_t shown, uint64_t source) {
    std::string line = "output " + o.card->name + " record " + std::to_string(shown) + " (from record " +
                       std::to_string(source) + "):";
    for (size_t k = 0; k < count; ++k) {
        std::string name = k < o.card->layout.fields.size() ? o.card->layout.fields[k].name : "$" + std::to_string(k + 1);
        line += " " + name + "=" + TraceValue(values[k]);
    }
    trace_.Line(line);
}

void Run::EnsureWriter(Output& o) {
    if (o.sink->Writer()) return;
    Layout layout = o.card->layout;
    if (o.card->passThrough && o.source && o.source->card->fieldsFromHeader) {
        layout.fields.clear();
        for (const std::string& n : o.source->header) {
            FieldDecl d;
            d.name = n;
            layout.fields.push_back(d);
        }
        // A JSON object keeps one value per key: a header that names a column
        // twice would lose one of them to most readers.
        if (layout.document == DocumentKind::Json)
            for (const std::string& n : o.source->header) {
                HeaderColumn m = FindHeaderColumn(o.source->header, n);
                if (m.again != HeaderColumn::kNone)
                    throw RunError(RunResult::Setup,
                                   "card " + o.card->name + ": the header of card " + o.source->card->name +
                                       " names '" + n + "' in columns " + std::to_string(m.column + 1) + " and " +
                                       std::to_string(m.again + 1) +
                                       ", and a JSON object holds one value per key: give the output field rules "
                                       "with keys of their own");
            }
    }
    o.sink->MakeWriter(layout);
    if (o.card->header < 0) {
        o.sink->StartWriter(nullptr);
        return;
    }
    evaluator_.SetRecord(nullptr);
    evaluator_.SetGroup(nullptr, nullptr);
    const Rule& r = program_.rules[static_cast<size_t>(o.card->header)];
    site_.rule = r.id;
    Value v;
    try {
        v = evaluator_.Eval(r.expr);
    } catch (const ValueError& e) {
        if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
        throw RunError(RunResult::RecordFailed, "card " + o.card->name + ", header: " + site_.Failure(e));
    }
    std::string line = LineText(v);
    o.sink->StartWriter(&line);
}

void Run::AppendBytes(Output& o, const char* data, size_t size) {
    if (o.sink->Lends()) EnsureWriter(o);
    o.sink->Append(data, size);
}

void Run::FlushWriter(Output& o) { o.sink->Flush(); }

void Run::PutOutput(Output& o, int burst) { o.sink->Put(burst, o.records); }

void Run::AfterCommit(Output& o) { o.sink->AfterRecord(o.source ? o.source->burst : 0, o.records, burstRestart_); }

void Run::FlushRows(Output& o) {
    if (!o.rows || o.rows->Empty()) return;
    if (o.head) o.head->Push(*o.rows);
    if (o.totals) o.totals->Push(*o.rows);
    o.rows->Clear();
}

// The rows that wait for the end of the page go on (with BurstRestart they
// wait for the end of the burst: EndBurst).
void Run::FlushRows(Input& in) {
    if (burstRestart_ && in.streaming) return;
    for (Output* o : in.outputs) FlushRows(*o);
}

bool Run::Commit(std::vector<Output*>& outputs, Input& in, uint64_t number, std::string_view bytes, bool rejectPath) {
    // Outputs that can refuse a record come first, so that a refusal undoes
    // only what this record wrote.
    size_t written = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        Output& o = *outputs[i];
        if (!o.pending || o.raw || o.head) continue;
        EnsureWriter(o);
        RecordWriter& writer = *o.sink->Writer();
        o.markSize = writer.buffer().size();
        o.markRecords = writer.recordsWritten();
        if (writer.write(o.project->Values())) {
            ++written;
            continue;
        }
        WriteError err = writer.error();
        for (size_t j = 0; j < i; ++j) {
            Output& p = *outputs[j];
            if (p.pending && p.sink->Writer() && !p.raw && !p.head)
                p.sink->Writer()->rewind(p.markSize, p.markRecords);
        }
        for (Output* p : outputs) Unpend(*p);
        // The refusal is the input record's: named by the output's card and
        // field, never by the number the record would have had there.
        std::string field = err.field && err.field <= o.card->layout.fields.size()
                                ? o.card->name + "." + o.card->layout.fields[err.field - 1].name
                                : o.card->name;
        if (rejectPath)
            throw RunError(RunResult::RecordFailed, "card " + in.card->name + ", record " + std::to_string(number) +
                                                        ": its reject cannot be written to " + field + ": " +
                                                        err.reason);
        Reject(in, number, field, err.reason, bytes);
        return false;
    }
    (void)written;
    for (Output* op : outputs) {
        Output& o = *op;
        if (!o.pending) continue;
        o.pending = false;
        if (o.raw) {
            EnsureWriter(o);
            if (!o.sink->Lends()) FlushWriter(o);  // what the writer holds goes first
            AppendBytes(o, bytes.data(), bytes.size());
            const std::string& terminator = o.sink->Terminator();
            if (!terminator.empty()) AppendBytes(o, terminator.data(), terminator.size());
        } else if (o.batched) {
            // With BurstRestart the rows wait for the end of their burst and
            // are copied; else they go with the page (or now, when their
            // record's bytes do not stay put, or they are a reject's).
            const bool keep = burstRestart_ && in.streaming && !rejectPath;
            if (!o.rows) o.rows = std::make_unique<RowBatch>(o.project->BatchShape());
            if (!o.reserved) o.project->AppendTo(*o.rows, number, keep);
            o.reserved = false;
            if (!keep && (rejectPath || o.rows->Full() || !(in.replaying || in.reader->recordInBurst())))
                FlushRows(o);
        }
        if (!o.head) {
            ++o.records;
            ++totalWritten_;
            const std::vector<Value>& values = o.project->Values();
            if (o.traceLevel && trace_.InRange(number)) TraceRecord(o, values.data(), values.size(), o.records, number);
        }
        if (!o.head) AfterCommit(o);  // the rows of groups and sorts are written at the end
    }
    return true;
}

void Run::BeginBurst(Input& in) {
    if (!burstRestart_) return;
    for (Output* o : in.outputs) {
        o->sink->BeginBurst();
        o->recordsMark = o->records;
        if (o->rows) o->rows->Clear();
    }
}

void Run::EndBurst(Input& in) {
    if (burstRestart_) {
        if (in.burstFailed) {
            for (Output* o : in.outputs) {
                o->sink->DropBurst();
                totalWritten_ -= o->records - o->recordsMark;
                o->records = o->recordsMark;
                if (o->rows) o->rows->Clear();
            }
            ++in.burstsDropped;
            ++burstsDropped_;
            if (firstDropped_.empty()) firstDropped_ = in.burstFailure;
            control_.Event(ZEL_EVENT_ERROR, in.burst, in.info->number);
            control_.Status("card " + in.card->name + ": burst " + std::to_string(in.burst) +
                            " left out: " + in.burstFailure);
            trace_.Line("card " + in.card->name + " burst " + std::to_string(in.burst) + " left out: " + in.burstFailure);
            in.burstFailed = false;
            unsigned limit = options_.burstRestartErrorLimit;
            if (limit && burstsDropped_ > limit)
                throw RunError(RunResult::BurstLimit, std::to_string(burstsDropped_) +
                                                          " bursts failed, more than BurstRestartErrorLimit " +
                                                          std::to_string(limit) + "; the first: " + firstDropped_);
        } else {
            for (Output* o : in.outputs) FlushRows(*o);
        }
    }
    for (auto& o : outputs_) PutOutput(*o, in.burst);
}

void Run::WriteFinal(Output& o, const Value* values, size_t count, uint64_t tag) {
    EnsureWriter(o);
    if (!o.sink->Writer()->write(values, count)) {
        std::string message = o.sink->Writer()->error().message;
        if (o.aggregate || o.rejects || !o.source)
            throw RunError(RunResult::RecordFailed, "card " + o.card->name + ": " + message);
        Reject(*o.source, tag, o.card->name, message, std::string_view());
        return;
    }
    ++o.records;
    ++totalWritten_;
    AfterCommit(o);
}

void Run::Finish(Output& o) {
    const CardProgram& c = *o.card;
    std::vector<Value> aggregates(c.aggregates.size());
    if (o.totals) o.totals->Results(aggregates);
    FlushRows(o);
    evaluator_.SetRecord(nullptr);
    evaluator_.SetReject(nullptr);
    if (o.aggregate) {
        o.aggregate->Aggregates() = aggregates;
        o.aggregate->Finish();  // the groups' rows go to the sort or the sink
        aggregates = o.aggregate->Aggregates();
    } else if (o.sort) {
        o.sort->Finish();
    }
    EnsureWriter(o);
    RecordWriter& writer = *o.sink->Writer();
    writer.end();
    if (c.trailer >= 0) {
        evaluator_.SetGroup(nullptr, aggregates.data());
        const Rule& r = program_.rules[static_cast<size_t>(c.trailer)];
        site_.rule = r.id;
        try {
            Value v = evaluator_.Eval(r.expr);
            writer.buffer() += LineText(v);
            writer.buffer() += o.sink->Terminator();
        } catch (const ValueError& e) {
            if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
            throw RunError(RunResult::RecordFailed, "card " + c.name + ", trailer: " + site_.Failure(e));
        }
        evaluator_.SetGroup(nullptr, nullptr);
    }
    PutOutput(o, o.source ? o.source->burst : 0);
}

// ---------------------------------------------------------------- the end

void Run::Commit() {
    // The partial results first: a part whose target is in place has its
    // partial results in place too.
    for (auto& o : outputs_)
        if (o->partial) o->partial->Commit();
    for (auto& o : outputs_) o->io->End(true);
    for (auto& in : inputs_) in->io->End(true);
}

void Run::CloseAll(bool succeeded) {
    for (auto& o : outputs_) {
        o->sink->Close();
        o->io->Close(succeeded);
        if (o->open) {
            o->audit->seconds = Since(o->opened);
            control_.EventQuietly(ZEL_EVENT_CARD_CLOSE, 0, o->info->number);
        }
    }
    for (auto& in : inputs_) {
        in->io->Close(succeeded);
        if (in->open) {
            in->audit->seconds = Since(in->opened);
            control_.EventQuietly(ZEL_EVENT_CARD_CLOSE, 0, in->info->number);
        }
    }
}

void Run::FillAudit() {
    for (auto& in : inputs_) {
        in->audit->records = in->reader ? in->reader->recordsRead() + in->recordBase + (in->bulk ? in->bulkRecords : 0)
                                        : in->records;
        in->audit->bytes = in->bytes;
        in->audit->rejects = in->rejects;
        in->audit->bursts = static_cast<uint64_t>(in->burst);
    }
    for (auto& o : outputs_) {
        o->audit->records = o->records;
        o->audit->bytes = o->sink->Bytes();
        o->audit->bursts = static_cast<uint64_t>(o->sink->Puts());
    }
}

RunResult Run::Execute(std::string& message) {
    audit_.Start();
    control_.EventQuietly(ZEL_EVENT_RUN_START, 0, static_cast<int>(program_.cards.size()));
    trace_.Line("map " + program_.mapName + " started: " + std::to_string(program_.cards.size()) + " cards");
    unsigned extra = options_.mapRetry ? (options_.mapRetryAttempts ? options_.mapRetryAttempts : 1u) : 0u;
    RunResult result = RunResult::Ok;
    int attempts = 0;
    for (unsigned attempt = 0;; ++attempt) {
        ++attempts;
        bool succeeded = false;
        try {
            Setup();
            control_.Status("Map " + program_.mapName + " started");
            OpenCards();
            if (part_.Merging()) {
                for (auto& in : inputs_) {
                    if (!in->keyed) continue;
                    Stream(*in);
                    FinishIndex(*in);
                }
                for (auto& o : outputs_)
                    if (!o->untouched) MergeParts(*o);
            } else {
                for (auto& in : inputs_) {
                    if (!in->keyed) continue;
                    Stream(*in);
                    FinishIndex(*in);
                }
                for (auto& in : inputs_) {
                    if (in->keyed) Replay(*in);
                    else Stream(*in);
                }
            }
            for (auto& o : outputs_)
                if (!o->rejects && !o->untouched) Finish(*o);
            for (auto& o : outputs_)
                if (o->rejects && !o->untouched) Finish(*o);
            Commit();
            succeeded = true;
            if (burstsDropped_) {
                result = RunResult::BurstsDropped;
                message = "Map completed with " + std::to_string(burstsDropped_) + " failed burst" +
                          (burstsDropped_ == 1 ? "" : "s") + " left out; the first: " + firstDropped_;
            } else {
                result = RunResult::Ok;
                message = kSuccess;
            }
        } catch (const RunError& e) {
            result = e.code();
            message = e.what();
        } catch (const ValueError& e) {
            result = RunResult::Internal;
            message = std::string("internal error: ") + e.what();
        } catch (const std::bad_alloc&) {
            result = RunResult::Internal;
            message = "out of memory";
        } catch (const std::exception& e) {
            result = RunResult::Internal;
            message = std::string("internal error: ") + e.what();
        }
        FillAudit();
        CloseAll(succeeded);
        if (succeeded) break;
        control_.EventQuietly(ZEL_EVENT_ERROR, 0, 0);
        trace_.Line("map failed: " + message);
        bool retryable = result == RunResult::InputFailed || result == RunResult::OutputFailed;
        if (!retryable || attempt >= extra || control_.Aborted()) break;
        control_.EventQuietly(ZEL_EVENT_RETRY, 0, 0);
        control_.Status("Map " + program_.mapName + " failed (" + message + "); retry " + std::to_string(attempt + 1) +
                        " of " + std::to_string(extra));
        try {
            control_.Wait(options_.mapRetryInterval);
        } catch (const RunError& e) {
            result = e.code();
            message = e.what();
            break;
        }
    }
    audit_.Setting("WorkspaceBudget", std::to_string(workspace_.budget));
    audit_.Setting("WorkspaceDirectory", workspace_.directory);
    audit_.Setting("MapRetry", std::to_string(options_.mapRetry));
    audit_.Setting("BurstRestart", std::to_string(options_.burstRestart));
    audit_.Setting("TraceSwitch", std::to_string(options_.traceSwitch));
    audit_.Finish(static_cast<unsigned short>(result), message, attempts);
    std::string problem = audit_.Deliver(emd_);
    if (!problem.empty()) {
        control_.EventQuietly(ZEL_EVENT_WARNING, 0, 0);
        control_.Status(problem);
    }
    if (trace_.On()) {
        if (trace_.SummaryWanted()) {
            for (const CardAudit& c : audit_.cards)
                trace_.Line("summary " + std::string(c.input ? "input " : "output ") + c.name + ": " +
                            std::to_string(c.records) + " records, " + std::to_string(c.bytes) + " bytes" +
                            (c.input ? ", " + std::to_string(c.rejects) + " rejects" : ""));
        }
        trace_.Line("map " + program_.mapName + " ended: " + std::to_string(static_cast<int>(result)) + " " + message);
    }
    // The final totals, grouped, sorted and aggregate outputs written at the
    // end included.
    control_.EventQuietly(ZEL_EVENT_RECORDS_READ, 0, static_cast<int>(std::min<uint64_t>(totalRead_, INT32_MAX)));
    control_.EventQuietly(ZEL_EVENT_RECORDS_WRITTEN, 0, static_cast<int>(std::min<uint64_t>(totalWritten_, INT32_MAX)));
    control_.EventQuietly(ZEL_EVENT_BYTES_READ, 0, static_cast<int>(std::min<uint64_t>(totalBytes_ >> 10, INT32_MAX)));
    control_.Status(message);
    control_.EventQuietly(ZEL_EVENT_RUN_END, 0, static_cast<int>(result));
    return result;
}

void CopyMessage(const std::string& text, char* message, int messageSize) {
    if (!message || messageSize <= 0) return;
    size_t n = std::min(text.size(), static_cast<size_t>(messageSize - 1));
    // Never cut inside a UTF-8 sequence.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

}  // namespace

unsigned short RunMap(const Program& program, ZELOBJ* map, tagExecutionOptions* options, tagCardInfo* cards,
                      unsigned short cardCount, tagEmdRecord* emd, char* message, int messageSize,
                      EvalObserver* observer) {
    std::string text;
    RunResult result;
    if (!map || !options || (cardCount && !cards)) {
        result = RunResult::Setup;
        text = "the run was called without its map, options or cards";
    } else if (cardCount != program.cards.size()) {
        result = RunResult::Setup;
        text = "the map has " + std::to_string(cardCount) + " cards, its program " +
               std::to_string(program.cards.size());
    } else {
        result = RunResult::Ok;
        for (size_t i = 0; i < program.cards.size(); ++i) {
            bool input = (cards[i].flags & ZEL_CARD_FLAG_INPUT) != 0;
            if (input != program.cards[i].input) {
                result = RunResult::Setup;
                text = "card " + program.cards[i].name + " is an " + (program.cards[i].input ? "input" : "output") +
                       " of the map, but its record says otherwise";
                break;
            }
        }
        if (result == RunResult::Ok) {
            // Before anything is written.
            text = SharedOutputs(program, map, cards);
            if (!text.empty()) result = RunResult::Setup;
        }
        if (result == RunResult::Ok) {
            Run run(program, map, *options, cards, emd);
            if (observer) run.Observe(observer);
            result = run.Execute(text);
        }
    }
    CopyMessage(text, message, messageSize);
    return static_cast<unsigned short>(result);
}

}  // namespace zelengine
