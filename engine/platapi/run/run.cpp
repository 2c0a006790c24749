#include "platapi/run/run.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platapi/run/audit.h"
#include "platapi/io/card_io.h"
#include "platapi/lang/diagnostics.h"
#include "platapi/exec/evaluator.h"
#include "platapi/exec/group.h"
#include "platapi/exec/key_index.h"
#include "platapi/io/reader.h"
#include "platapi/run/run_control.h"
#include "platapi/exec/run_error.h"
#include "platapi/run/run_trace.h"
#include "platapi/exec/sorter.h"
#include "platapi/exec/spill.h"
#include "platapi/io/writer.h"
#include "zel/zel_frame.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kPageSize = 256u << 10;           // output pages handed to the streams
constexpr uint64_t kCheckRecords = 4096;             // status check at least this often...
constexpr uint64_t kCheckBytes = uint64_t(4) << 20;  // ... and after this many bytes
constexpr uint64_t kEventRecords = 65536;            // records-read/written events this often
constexpr uint64_t kPutBytes = uint64_t(4) << 20;    // an output hands its data on at this size

const char* const kSuccess = "Map completed successfully";

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The end of a written record or line of a layout.
std::string TerminatorOf(const Layout& l) {
    switch (l.record) {
        case RecordKind::Lines: return l.lineEnd;
        case RecordKind::Delimited: return l.delimiter;
        default: return std::string();
    }
}

// Whether records of `in` can be written to `out` as the bytes they were
// read as: the same record and field syntax, nothing to compute.
bool SameSyntax(const Layout& in, const Layout& out) {
    if (in.document != DocumentKind::Records || out.document != DocumentKind::Records) return false;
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

// How a declared output field shapes its value before it is written.
struct OutConv {
    enum class Kind { None, Decimal, Pattern } kind = Kind::None;
    int precision = 0, scale = 0;
    DatePattern pattern;
};

Value Shape(const OutConv& c, Value v) {
    if (c.kind == OutConv::Kind::None || v.isNull()) return v;
    if (c.kind == OutConv::Kind::Decimal) {
        if (!isNumeric(v.type())) return v;
        Decimal d = v.asDecimal().rescale(c.scale);
        if (!d.isZero() && d.digits() > c.precision)
            throw ValueError(ValueErrc::Overflow, v.toString() + " does not fit decimal(" + std::to_string(c.precision) +
                                                      "," + std::to_string(c.scale) + ")");
        return Value::decimal(d);
    }
    DateTime dt;
    switch (v.type()) {
        case ValueType::Date: dt.date = v.asDate(); break;
        case ValueType::DateTime: dt = v.asDateTime(); break;
        case ValueType::Time: dt.time = v.asTime(); break;
        default: return v;
    }
    std::string s;
    c.pattern.format(dt, s);
    return Value::text(s);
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
    std::unique_ptr<KeyIndex> index;
    std::vector<int32_t> keySlots;
    bool keyed = false;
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
};

struct Output {
    // Without BurstRestart the bytes written are lent to the stream as they
    // stand (referring pages over the writer's buffers, kept until the next
    // Put, when they serve again); with it they are copied into pages of the
    // stream, which can spill them, since they wait for the end of the burst.
    // Declared first, so that they go after the card (whose stream refers
    // to them) has been closed.
    std::vector<std::unique_ptr<std::string>> lent, spare;
    bool lend = false;
    int32_t cardIndex = 0;
    int number = 0;  // among the outputs
    const CardProgram* card = nullptr;
    const tagCardInfo* info = nullptr;
    std::unique_ptr<CardIo> io;
    CardAudit* audit = nullptr;
    Input* source = nullptr;
    bool rejects = false;
    std::unique_ptr<RecordWriter> writer;
    bool writerInBurst = false;  // made during the current burst
    bool raw = false;
    bool convertPassThrough = false;
    std::string terminator;
    std::vector<OutConv> conv;

    // The page being filled, and the bytes handed to the stream since the last Put.
    ZELOBJ* page = nullptr;
    char* pageData = nullptr;
    unsigned pageCap = 0, pageUsed = 0;
    uint64_t streamBytes = 0;
    uint64_t putThreshold = kPutBytes;

    std::unique_ptr<Sorter> sorter;
    std::unique_ptr<GroupTable> groups;
    std::vector<size_t> groupAggs, wholeAggs;  // into card->aggregates
    std::vector<AggregateState> whole;

    // The row evaluated for the current record, until it is committed.
    bool pending = false;
    std::vector<Value> values, orderKeys, groupKeys, groupArgs, wholeArgs;
    size_t markSize = 0;
    uint64_t markRecords = 0;

    // BurstRestart: rows for the sorter, groups and whole aggregates wait
    // for the end of their burst.
    std::vector<Value> staged;
    ByteArena stagedArena;
    size_t stagedWidth = 0;
    unsigned streamMark = 0;
    uint64_t writerMark = 0, recordsMark = 0;

    uint64_t records = 0, bytes = 0;
    uint64_t recordsAtPut = 0;
    int puts = 0;
    Clock::time_point putStart;
    int traceLevel = 0;
    size_t passWidth = SIZE_MAX;  // fields of the first record of a sorted pass-through
    Clock::time_point opened;
    bool open = false;
};

class Run {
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
          evaluator_(program, StartContext()) {}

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
    bool DuplicateFound(Input& in, uint64_t number, uint64_t existing, const Value* slots, std::string_view bytes);
    void FinishIndex(Input& in);
    void Process(Input& in, std::string_view bytes);
    void Reject(Input& in, uint64_t number, const std::string& field, const std::string& reason,
                std::string_view bytes);
    void Tick(uint64_t records, uint64_t bytes);
    // ---- outputs ----
    void Evaluate(Output& o, const SourceRecord* src);
    bool Commit(std::vector<Output*>& outputs, Input& in, uint64_t number, std::string_view bytes, bool rejectPath);
    void Apply(Output& o, uint64_t tag);
    void SortRow(Output& o, uint64_t tag);
    void Stage(Output& o, uint64_t tag);
    void EnsureWriter(Output& o);
    void AppendBytes(Output& o, const char* data, size_t size);
    void FlushWriter(Output& o);
    void Lend(Output& o);
    void HandOver(Output& o);
    void PutOutput(Output& o, int burst);
    void AfterCommit(Output& o);
    void BeginBurst(Input& in);
    void EndBurst(Input& in);
    void Finish(Output& o);
    void WriteFinal(Output& o, const Value* values, const std::string& where);
    void TraceRecord(Output& o, uint64_t source);
    std::string RuleFailure(const ValueError& e) const;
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

    std::vector<std::unique_ptr<Input>> inputs_;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<Input*> inputOf_;    // per card index
    std::vector<Output*> outputOf_;  // per card index
    int32_t rule_ = -1;              // the rule being evaluated, for messages
    // What the rule being evaluated computes, for messages ("Shipped.total").
    enum class What { Where, Field, GroupBy, OrderBy, Aggregate, SourceField };
    const CardProgram* whatCard_ = nullptr;
    What what_ = What::Field;
    size_t whatIndex_ = 0;
    void SetWhat(const CardProgram& card, What what, size_t index = 0) {
        whatCard_ = &card;
        what_ = what;
        whatIndex_ = index;
    }
    std::string WhatText() const;
    uint64_t totalRead_ = 0, totalWritten_ = 0, totalBytes_ = 0;
    uint64_t sinceCheck_ = 0, bytesSinceCheck_ = 0, sinceEvent_ = 0;
    uint64_t burstsDropped_ = 0;
    std::string firstDropped_;
    bool burstRestart_ = false;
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
            in->keyed = c.key.present;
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
            o->terminator = TerminatorOf(c.layout);
            o->traceLevel = trace_.RulesLevel(a.number);
            if (cards_[i].fetchUnit) o->putThreshold = cards_[i].fetchUnit;
            o->lend = !burstRestart_;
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
        o.raw = c.passThrough && !o.rejects && c.orderBy.empty() && c.aggregates.empty() &&
                SameSyntax(src.layout, c.layout);
        o.convertPassThrough = c.passThrough && c.layout.document == DocumentKind::Json;
        if (!c.passThrough) {
            o.conv.resize(c.outputs.size());
            for (size_t k = 0; k < c.outputs.size() && k < c.layout.fields.size(); ++k) {
                const FieldDecl& d = c.layout.fields[k];
                if (d.type == FieldType::Decimal && d.precision > 0) {
                    o.conv[k].kind = OutConv::Kind::Decimal;
                    o.conv[k].precision = d.precision;
                    o.conv[k].scale = d.scale;
                } else if (d.type == FieldType::Date && !d.format.empty()) {
                    std::string error;
                    if (DatePattern::compile(d.format, o.conv[k].pattern, &error))
                        o.conv[k].kind = OutConv::Kind::Pattern;
                }
            }
        }
        for (size_t a = 0; a < c.aggregates.size(); ++a) (c.aggregates[a].whole ? o.wholeAggs : o.groupAggs).push_back(a);
        o.whole.resize(o.wholeAggs.size());
        o.values.resize(c.outputs.size());
        o.orderKeys.resize(c.orderBy.size());
        o.groupKeys.resize(c.groupBy.size());
        o.groupArgs.resize(o.groupAggs.size());
        o.wholeArgs.resize(o.wholeAggs.size());
        if (c.aggregated) {
            std::vector<AggregateKind> kinds;
            std::vector<ValueType> types;
            for (size_t a : o.groupAggs) {
                kinds.push_back(c.aggregates[a].kind);
                types.push_back(c.aggregates[a].type);
            }
            o.groups = std::make_unique<GroupTable>(c.groupBy.size(), std::move(kinds), std::move(types), workspace_);
            o.groups->SetProgress([this] { control_.Check(); });
        }
    }
    for (auto& in : inputs_) {
        const Layout& l = in->card->layout;
        bool bulk = !in->keyed && l.record == RecordKind::Lines && l.split == FieldSplit::None && !l.skipEmptyRecords &&
                    in->used.empty() && in->byName.empty() && in->traceLevel == 0;
        for (Output* o : in->outputs)
            bulk = bulk && o->raw && o->card->where < 0 && o->traceLevel == 0 &&
                   o->card->layout.record == RecordKind::Lines && o->terminator == "\n";
        in->bulk = bulk;
    }
}

void Run::OpenCards() {
    for (auto& in : inputs_) {
        in->opened = Clock::now();
        in->open = true;
        in->io->Open();
        control_.Event(ZEL_EVENT_CARD_OPEN, 0, in->info->number);
        trace_.Line("card " + in->card->name + " opened (input " + std::to_string(in->audit->number) + ", " +
                    in->card->adapter + ")");
    }
    for (auto& o : outputs_) {
        o->opened = Clock::now();
        o->open = true;
        o->io->Open();
        control_.Event(ZEL_EVENT_CARD_OPEN, 0, o->info->number);
        trace_.Line("card " + o->card->name + " opened (output " + std::to_string(o->number) + ", " +
                    o->card->adapter + ")");
        o->putStart = Clock::now();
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
        for (size_t c = 0; c < in.header.size(); ++c)
            if (in.header[c] == name) return static_cast<int32_t>(c);
        return -1;
    };
    auto missing = [&](const std::string& name) {
        throw RunError(RunResult::RecordFailed, "card " + in.card->name + ": the header names no column '" + name +
                                                    "'" + DidYouMean(name, in.header));
    };
    if (in.reader->headerRead()) {
        for (int32_t e : in.byName) {
            int32_t c = column(program_.expr(e).name);
            if (c < 0) missing(program_.expr(e).name);
            evaluator_.SetNameColumn(e, c);
        }
    }
    if (in.keyed) {
        const KeySpec& key = in.card->key;
        in.keySlots.clear();
        for (size_t k = 0; k < key.fields.size(); ++k) {
            int32_t slot = key.fields[k];
            if (slot < 0) {
                slot = column(key.names[k]);
                if (slot < 0 && in.reader->headerRead()) missing(key.names[k]);
            }
            in.keySlots.push_back(slot);
        }
        in.index = std::make_unique<KeyIndex>(in.keySlots, in.keepRecords,
                                              static_cast<uint32_t>(in.card->layout.fields.size()));
        // Past the budget the index goes to the workspace; the records it
        // finds stay valid through every lookup of one record's rules.
        size_t lookups = 0;
        for (const Expr& x : program_.exprs)
            lookups += (x.kind == ExprKind::Lookup || x.kind == ExprKind::Exists) && x.card == in.cardIndex;
        in.index->SetWorkspace(&workspace_, 2 * lookups + 2);
        evaluator_.SetIndex(in.cardIndex, in.index.get());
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
    Reject(in, e.record + in.recordBase, field, e.message, std::string_view());
}

void Run::Drain(Input& in) {
    RecordReader& r = *in.reader;
    for (;;) {
        ReadStatus s = r.next();
        if (s == ReadStatus::NeedData || s == ReadStatus::End) return;
        if (s == ReadStatus::Error) {
            ++totalRead_;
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
    src.fields = rec.fields.data();
    src.fieldCount = rec.fields.size();
    src.values = in.values.data();
    src.declared = in.values.size();
    if (in.burstFailed) return;  // the rest of a burst that failed is left out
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
        if (k >= rec.fields.size()) {
            in.values[k] = Value();
            continue;
        }
        if (!in.converters[k].convert(rec.fields[k], in.values[k], &reason)) {
            Reject(in, src.number, in.card->layout.fields[k].name, reason.empty() ? "cannot be converted" : reason,
                   rec.bytes);
            return;
        }
    }
    if (in.keyed) {
        AddToIndex(in, rec);
        return;
    }
    Process(in, rec.bytes);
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
    bool nullKey = false;
    std::string key;
    for (size_t k = 0; k < in.keySlots.size(); ++k) {
        int32_t s = in.keySlots[k];
        if (s < 0 || static_cast<size_t>(s) >= count || slots[s].isNull()) {
            nullKey = true;
            break;
        }
    }
    if (nullKey) {
        in.index->KeepUnindexed(rec.number, slots, count, rec.bytes, rec.fields.data(), rec.fields.size());
        return;
    }
    DuplicateKeys rule = in.card->key.duplicates;
    uint64_t existing = 0;
    KeyIndex::Added added = in.index->Add(rec.number, slots, count, rec.bytes, rec.fields.data(), rec.fields.size(),
                                          rule == DuplicateKeys::Last, &existing);
    if (added == KeyIndex::Added::New) return;
    if (rule == DuplicateKeys::First && in.keepRecords)
        in.index->KeepUnindexed(rec.number, slots, count, rec.bytes, rec.fields.data(), rec.fields.size());
    DuplicateFound(in, rec.number, existing, slots, rec.bytes);
}

// What the key's rule does with a record whose key record `existing` holds:
// true when the record was rejected.
bool Run::DuplicateFound(Input& in, uint64_t number, uint64_t existing, const Value* slots, std::string_view bytes) {
    auto keyText = [&]() {
        std::string t;
        for (size_t k = 0; k < in.keySlots.size(); ++k) {
            if (k) t += ", ";
            t += slots[in.keySlots[k]].toString();
        }
        return t;
    };
    switch (in.card->key.duplicates) {
        case DuplicateKeys::Error:
            throw RunError(RunResult::DuplicateKey,
                           "card " + in.card->name + ": record " + std::to_string(number) + " has the key " +
                               keyText() + " of record " + std::to_string(existing) +
                               " (the key's 'on duplicate' chooses first, last or reject instead)");
        case DuplicateKeys::First:
        case DuplicateKeys::Last: return false;
        case DuplicateKeys::Reject:
            Reject(in, number, in.card->key.names.empty() ? std::string() : in.card->key.names[0],
                   "duplicate key " + keyText() + " (first at record " + std::to_string(existing) + ")", bytes);
            return true;
    }
    return false;
}

// The end of a keyed input: an index that went to the workspace is built,
// and the keys it met again are dealt with, in record order.
void Run::FinishIndex(Input& in) {
    if (!in.index) return;
    in.index->Finish(in.card->key.duplicates == DuplicateKeys::Last,
                     [&](uint64_t number, uint64_t existing, const Value* slots, size_t, std::string_view bytes) {
                         return DuplicateFound(in, number, existing, slots, bytes);
                     });
}

std::string Run::WhatText() const {
    if (!whatCard_) return std::string();
    const CardProgram& c = *whatCard_;
    switch (what_) {
        case What::Where: return c.name + " where";
        case What::Field: return whatIndex_ < c.outputs.size() ? c.name + "." + c.outputs[whatIndex_].name : c.name;
        case What::GroupBy: return c.name + " group by";
        case What::OrderBy: return c.name + " order by";
        case What::Aggregate:
            return whatIndex_ < c.aggregates.size() ? c.name + " " + AggregateName(c.aggregates[whatIndex_].kind) + "()"
                                                    : c.name;
        case What::SourceField:
            return whatIndex_ < c.layout.fields.size() ? c.layout.fields[whatIndex_].name : c.name;
    }
    return c.name;
}

std::string Run::RuleFailure(const ValueError& e) const {
    std::string text = e.what();
    if (rule_ >= 0) {
        const Rule& r = program_.rules[static_cast<size_t>(rule_)];
        text += " (" + r.location + ": " + r.text + ")";
    }
    return text;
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
            for (Output* p : in.outputs) p->pending = false;
            Reject(in, in.src.number, WhatText(), RuleFailure(e), bytes);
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
    if (!in.rejectOutputs.empty()) {
        std::string numberText;
        Value fields[kRejectFieldCount];
        fields[static_cast<int>(RejectFieldId::Card)] = Value::view(in.card->name);
        fields[static_cast<int>(RejectFieldId::Record)] = Value::integer(static_cast<int64_t>(number));
        fields[static_cast<int>(RejectFieldId::Field)] = Value::view(field);
        fields[static_cast<int>(RejectFieldId::Reason)] = Value::view(reason);
        fields[static_cast<int>(RejectFieldId::Data)] = Value::view(bytes);
        evaluator_.SetRecord(nullptr);
        evaluator_.SetGroup(nullptr, nullptr);
        evaluator_.SetReject(fields);
        for (Output* o : in.rejectOutputs) {
            try {
                Evaluate(*o, nullptr);
            } catch (const ValueError& e) {
                if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
                throw RunError(RunResult::RecordFailed, "card " + in.card->name + ", record " +
                                                            std::to_string(number) + ": " + reason +
                                                            "; writing it to " + o->card->name +
                                                            " failed: " + RuleFailure(e));
            }
        }
        Commit(in.rejectOutputs, in, number, bytes, true);
        evaluator_.SetReject(nullptr);
        evaluator_.SetRecord(&in.src);
        return;
    }
    std::string message = "card " + in.card->name + ", record " + std::to_string(number) +
                          (field.empty() ? "" : ", field " + field) + ": " + reason;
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
    }
}

void Run::LeaveBulk(Input& in, const char* data, size_t size) {
    in.bulk = false;
    in.recordBase = in.bulkRecords;
    if (!in.carry.empty()) {
        in.reader->feed(in.carry.data(), in.carry.size());
        Drain(in);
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
    for (Output* o : in.outputs) {
        ZELOBJ* stream = o->io->Stream();
        ZELOBJ* page = nullptr;
        int rc = zelStreamNewPageRef(stream, &page, p, static_cast<unsigned>(n));
        if (rc == 0) rc = zelStreamWritePage(stream, page);
        if (rc) {
            if (page) zelStreamDeletePage(stream, page);
            throw RunError(RunResult::OutputFailed, "card " + o->card->name + ": the output stream refused " +
                                                        std::to_string(n) + " bytes (" + zelErrorGetText(rc) + ")");
        }
        o->bytes += n;
    }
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
        if (!o->lend) FlushWriter(*o);
        AppendBytes(*o, in.carry.data(), in.carry.size());
        AppendBytes(*o, "\n", 1);
    }
    PassedLines(in, 1);
    in.carry.clear();
    in.longLine = in.pendingReturn = false;
}

void Run::Stream(Input& in) {
    in.reader = std::make_unique<RecordReader>(in.card->layout);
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
            EndBurst(in);
            break;
        }
        ++in.burst;
        control_.Event(ZEL_EVENT_BURST_START, in.burst, in.info->number);
        if (trace_.On()) trace_.Line("card " + in.card->name + " burst " + std::to_string(in.burst) + ": " +
                                     std::to_string(size) + " bytes");
        BeginBurst(in);
        Consume(in);
        if (!more) {
            EndBulk(in);
            in.reader->finish();
            Drain(in);
        }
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
    KeyIndex& index = *in.index;
    SourceRecord& src = in.src;
    for (index.StartReplay(); index.NextReplay();) {
        const KeyIndex::Entry& e = index.Current();
        src.number = e.number;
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
    for (auto& o : outputs_) PutOutput(*o, in.burst);
}

// ---------------------------------------------------------------- outputs

void Run::Evaluate(Output& o, const SourceRecord* src) {
    const CardProgram& c = *o.card;
    o.pending = false;
    const bool tracing = o.traceLevel >= 2 && (!src || trace_.InRange(src->number));
    auto eval = [&](int32_t rule, What what, size_t index) {
        rule_ = rule;
        SetWhat(c, what, index);
        const Rule& r = program_.rules[static_cast<size_t>(rule)];
        Value v = evaluator_.Eval(r.expr);
        if (tracing) trace_.Line("  rule " + std::to_string(r.id) + " " + r.location + " " + r.text + " -> " + TraceValue(v));
        return v;
    };
    if (c.where >= 0) {
        Value keep = eval(c.where, What::Where, 0);
        if (keep.type() != ValueType::Boolean || !keep.asBoolean()) return;
    }
    if (c.aggregated) {
        for (size_t k = 0; k < c.groupBy.size(); ++k) o.groupKeys[k] = eval(c.groupBy[k], What::GroupBy, k);
        for (size_t i = 0; i < o.groupAggs.size(); ++i) {
            const Aggregate& a = c.aggregates[o.groupAggs[i]];
            rule_ = -1;
            SetWhat(c, What::Aggregate, o.groupAggs[i]);
            o.groupArgs[i] = a.arg >= 0 ? evaluator_.Eval(a.arg) : Value();
        }
    } else if (c.passThrough) {
        if (!o.raw) {
            size_t n = src ? src->fieldCount : 0;
            if (!c.orderBy.empty()) {
                if (o.passWidth == SIZE_MAX) o.passWidth = n;
                if (n != o.passWidth)
                    throw ValueError(ValueErrc::BadArgument, "the record has " + std::to_string(n) +
                                                                 " fields, the first had " + std::to_string(o.passWidth));
            }
            o.values.resize(n);
            for (size_t k = 0; k < n; ++k) {
                if (o.convertPassThrough && k < src->declared && o.source->card->fieldTypes[k] != ValueType::Text) {
                    std::string reason;
                    SetWhat(*o.source->card, What::SourceField, k);
                    rule_ = -1;
                    if (!o.source->converters[k].convert(src->fields[k], o.values[k], &reason))
                        throw ValueError(ValueErrc::BadConversion, reason);
                } else {
                    o.values[k] = Value::view(src->fields[k]);
                }
            }
        }
    } else {
        for (size_t k = 0; k < c.outputs.size(); ++k)
            o.values[k] = Shape(o.conv[k], eval(c.outputs[k].rule, What::Field, k));
    }
    if (!c.aggregated) {
        for (size_t k = 0; k < c.orderBy.size(); ++k) {
            const OrderKey& key = c.orderBy[k];
            o.orderKeys[k] = key.outputField >= 0 ? o.values[static_cast<size_t>(key.outputField)]
                                                  : eval(key.rule, What::OrderBy, k);
        }
    }
    for (size_t i = 0; i < o.wholeAggs.size(); ++i) {
        const Aggregate& a = c.aggregates[o.wholeAggs[i]];
        rule_ = -1;
        SetWhat(c, What::Aggregate, o.wholeAggs[i]);
        o.wholeArgs[i] = a.arg >= 0 ? evaluator_.Eval(a.arg) : Value();
    }
    o.pending = true;
}

void Run::TraceRecord(Output& o, uint64_t source) {
    std::string line = "output " + o.card->name + " record " + std::to_string(o.records) + " (from record " +
                       std::to_string(source) + "):";
    for (size_t k = 0; k < o.values.size(); ++k) {
        std::string name = k < o.card->layout.fields.size() ? o.card->layout.fields[k].name : "$" + std::to_string(k + 1);
        line += " " + name + "=" + TraceValue(o.values[k]);
    }
    trace_.Line(line);
}

void Run::EnsureWriter(Output& o) {
    if (o.writer) return;
    Layout layout = o.card->layout;
    if (o.card->passThrough && o.source && o.source->card->fieldsFromHeader) {
        layout.fields.clear();
        for (const std::string& n : o.source->header) {
            FieldDecl d;
            d.name = n;
            layout.fields.push_back(d);
        }
    }
    o.writer = std::make_unique<RecordWriter>(layout);
    if (!o.writer->ok())
        throw RunError(RunResult::Setup, "card " + o.card->name + ": " + o.writer->error().message);
    o.writerInBurst = true;
    if (o.card->header >= 0) {
        evaluator_.SetRecord(nullptr);
        evaluator_.SetGroup(nullptr, nullptr);
        const Rule& r = program_.rules[static_cast<size_t>(o.card->header)];
        rule_ = r.id;
        Value v;
        try {
            v = evaluator_.Eval(r.expr);
        } catch (const ValueError& e) {
            if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
            throw RunError(RunResult::RecordFailed, "card " + o.card->name + ", header: " + RuleFailure(e));
        }
        o.writer->buffer() += LineText(v);
        o.writer->buffer() += o.terminator;
    }
    o.writer->begin();
}

void Run::AppendBytes(Output& o, const char* data, size_t size) {
    if (o.lend) {
        EnsureWriter(o);
        o.writer->buffer().append(data, size);
        return;
    }
    while (size) {
        if (!o.page) {
            int rc = zelStreamNewPage(o.io->Stream(), &o.page, kPageSize);
            void* p = nullptr;
            unsigned cap = 0;
            if (rc == 0) rc = zelStreamPageGetInfo(o.page, &p, &cap);
            if (rc) {
                o.page = nullptr;
                throw RunError(RunResult::OutputFailed,
                               "card " + o.card->name + ": no stream page (" + zelErrorGetText(rc) + ")");
            }
            o.pageData = static_cast<char*>(p);
            o.pageCap = cap;
            o.pageUsed = 0;
        }
        size_t n = std::min<size_t>(size, o.pageCap - o.pageUsed);
        std::memcpy(o.pageData + o.pageUsed, data, n);
        o.pageUsed += static_cast<unsigned>(n);
        data += n;
        size -= n;
        if (o.pageUsed == o.pageCap) HandOver(o);
    }
}

void Run::HandOver(Output& o) {
    if (!o.page) return;
    ZELOBJ* stream = o.io->Stream();
    ZELOBJ* page = o.page;
    unsigned used = o.pageUsed;
    o.page = nullptr;
    o.pageUsed = 0;
    if (used == 0) {
        zelStreamDeletePage(stream, page);
        return;
    }
    int rc = zelStreamWritePageEx(stream, page, used);
    if (rc) {
        zelStreamDeletePage(stream, page);
        throw RunError(RunResult::OutputFailed, "card " + o.card->name + ": the output stream refused " +
                                                    std::to_string(used) + " bytes (" + zelErrorGetText(rc) + ")");
    }
    o.streamBytes += used;
    o.bytes += used;
}

void Run::FlushWriter(Output& o) {
    if (!o.writer) return;
    std::string& b = o.writer->buffer();
    if (b.empty()) return;
    if (o.lend) {
        Lend(o);
        return;
    }
    AppendBytes(o, b.data(), b.size());
    b.clear();
}

void Run::Lend(Output& o) {
    std::unique_ptr<std::string> holder;
    if (!o.spare.empty()) {
        holder = std::move(o.spare.back());
        o.spare.pop_back();
        holder->clear();
    } else {
        holder = std::make_unique<std::string>();
    }
    holder->swap(o.writer->buffer());  // the writer goes on in the spare's memory
    ZELOBJ* stream = o.io->Stream();
    ZELOBJ* page = nullptr;
    int rc = zelStreamNewPageRef(stream, &page, holder->data(), static_cast<unsigned>(holder->size()));
    if (rc == 0) rc = zelStreamWritePage(stream, page);
    if (rc) {
        if (page) zelStreamDeletePage(stream, page);
        throw RunError(RunResult::OutputFailed, "card " + o.card->name + ": the output stream refused " +
                                                    std::to_string(holder->size()) + " bytes (" + zelErrorGetText(rc) + ")");
    }
    o.streamBytes += holder->size();
    o.bytes += holder->size();
    o.lent.push_back(std::move(holder));
}

void Run::PutOutput(Output& o, int burst) {
    FlushWriter(o);
    HandOver(o);
    unsigned size = 0;
    zelStreamGetSize(o.io->Stream(), &size);
    if (size == 0) return;
    o.io->Put(burst);
    // The stream let the lent buffers go: they serve again.
    for (auto& b : o.lent)
        if (o.spare.size() < 4) o.spare.push_back(std::move(b));
    o.lent.clear();
    ++o.puts;
    if (audit_.Bursts()) {
        BurstAudit b;
        b.number = static_cast<uint64_t>(o.puts);
        b.records = o.records - o.recordsAtPut;
        b.bytes = size;
        b.seconds = Since(o.putStart);
        o.audit->burstList.push_back(b);
    }
    o.recordsAtPut = o.records;
    o.putStart = Clock::now();
    o.streamBytes = 0;
}

void Run::AfterCommit(Output& o) {
    // The writer's buffer goes to the stream by pages, or sooner when the
    // card's FetchUnit asks for smaller parts.
    if (o.writer && o.writer->buffer().size() >= std::min<uint64_t>(kPageSize, o.putThreshold)) FlushWriter(o);
    if (!burstRestart_ && o.streamBytes >= o.putThreshold) PutOutput(o, o.source ? o.source->burst : 0);
}

void Run::SortRow(Output& o, uint64_t tag) {
    if (!o.sorter) {
        std::vector<bool> descending;
        for (const OrderKey& k : o.card->orderBy) descending.push_back(k.descending);
        o.sorter = std::make_unique<Sorter>(std::move(descending), o.values.size(), workspace_);
        o.sorter->SetProgress([this] { control_.Check(); });
    }
    o.sorter->Add(o.orderKeys.data(), o.values.data(), tag);
}

void Run::Apply(Output& o, uint64_t tag) {
    try {
        if (o.groups) {
            o.groups->Add(o.groupKeys.data(), o.groupArgs.data());
        } else if (!o.card->orderBy.empty()) {
            SortRow(o, tag);
        }
        for (size_t i = 0; i < o.whole.size(); ++i)
            o.whole[i].Add(o.card->aggregates[o.wholeAggs[i]].kind, o.wholeArgs[i]);
    } catch (const ValueError& e) {
        throw RunError(RunResult::RecordFailed, "card " + o.card->name + ": an aggregate failed: " + e.what());
    }
}

void Run::Stage(Output& o, uint64_t tag) {
    o.stagedWidth = 1 + o.groupKeys.size() + o.groupArgs.size() + o.orderKeys.size() + o.values.size() + o.wholeArgs.size();
    o.staged.push_back(Value::integer(static_cast<int64_t>(tag)));
    for (auto* v : {&o.groupKeys, &o.groupArgs, &o.orderKeys, &o.values, &o.wholeArgs})
        for (const Value& x : *v) o.staged.push_back(o.stagedArena.Keep(x));
}

bool Run::Commit(std::vector<Output*>& outputs, Input& in, uint64_t number, std::string_view bytes, bool rejectPath) {
    // Outputs that can refuse a record come first, so that a refusal undoes
    // only what this record wrote.
    size_t written = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        Output& o = *outputs[i];
        if (!o.pending || o.raw || o.groups || !o.card->orderBy.empty()) continue;
        EnsureWriter(o);
        o.markSize = o.writer->buffer().size();
        o.markRecords = o.writer->recordsWritten();
        if (o.writer->write(o.values)) {
            ++written;
            continue;
        }
        WriteError err = o.writer->error();
        for (size_t j = 0; j < i; ++j) {
            Output& p = *outputs[j];
            if (p.pending && p.writer && !p.raw && !p.groups && p.card->orderBy.empty())
                p.writer->rewind(p.markSize, p.markRecords);
        }
        for (Output* p : outputs) p->pending = false;
        std::string field = err.field && err.field <= o.card->layout.fields.size()
                                ? o.card->name + "." + o.card->layout.fields[err.field - 1].name
                                : o.card->name;
        if (rejectPath)
            throw RunError(RunResult::RecordFailed, "card " + in.card->name + ", record " + std::to_string(number) +
                                                        ": its reject cannot be written to " + o.card->name + ": " +
                                                        err.message);
        Reject(in, number, field, err.message, bytes);
        return false;
    }
    (void)written;
    for (Output* op : outputs) {
        Output& o = *op;
        if (!o.pending) continue;
        o.pending = false;
        if (o.raw) {
            EnsureWriter(o);
            if (!o.lend) FlushWriter(o);  // what the writer holds goes first
            AppendBytes(o, bytes.data(), bytes.size());
            if (!o.terminator.empty()) AppendBytes(o, o.terminator.data(), o.terminator.size());
        } else if (o.groups || !o.card->orderBy.empty() || !o.whole.empty()) {
            if (burstRestart_ && in.streaming && !rejectPath) Stage(o, number);
            else Apply(o, number);
        }
        if (!o.groups && o.card->orderBy.empty()) {
            ++o.records;
            ++totalWritten_;
            if (o.traceLevel && trace_.InRange(number)) TraceRecord(o, number);
        }
        AfterCommit(o);
    }
    return true;
}

void Run::BeginBurst(Input& in) {
    if (!burstRestart_) return;
    for (Output* o : in.outputs) {
        FlushWriter(*o);
        HandOver(*o);
        zelStreamGetSize(o->io->Stream(), &o->streamMark);
        o->writerMark = o->writer ? o->writer->recordsWritten() : 0;
        o->writerInBurst = false;
        o->recordsMark = o->records;
        o->staged.clear();
        o->stagedArena.Clear();
    }
}

void Run::EndBurst(Input& in) {
    if (burstRestart_) {
        if (in.burstFailed) {
            for (Output* o : in.outputs) {
                if (o->page) {
                    zelStreamDeletePage(o->io->Stream(), o->page);
                    o->page = nullptr;
                    o->pageUsed = 0;
                }
                if (o->writer) {
                    if (o->writerInBurst) o->writer.reset();  // made again, with its header, when needed
                    else o->writer->rewind(0, o->writerMark);
                }
                unsigned size = 0;
                zelStreamGetSize(o->io->Stream(), &size);
                if (size > o->streamMark) {
                    o->bytes -= size - o->streamMark;
                    o->streamBytes -= std::min<uint64_t>(o->streamBytes, size - o->streamMark);
                }
                zelStreamSetSize(o->io->Stream(), o->streamMark);
                totalWritten_ -= o->records - o->recordsMark;
                o->records = o->recordsMark;
                o->staged.clear();
                o->stagedArena.Clear();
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
            for (Output* o : in.outputs) {
                if (o->staged.empty()) continue;
                size_t w = o->stagedWidth;
                for (size_t at = 0; at + w <= o->staged.size(); at += w) {
                    const Value* row = o->staged.data() + at;
                    uint64_t tag = static_cast<uint64_t>(row[0].asInteger());
                    size_t p = 1;
                    for (auto* v : {&o->groupKeys, &o->groupArgs, &o->orderKeys, &o->values, &o->wholeArgs})
                        for (Value& x : *v) x = row[p++];
                    Apply(*o, tag);
                }
                o->staged.clear();
                o->stagedArena.Clear();
            }
        }
    }
    for (auto& o : outputs_) PutOutput(*o, in.burst);
}

void Run::WriteFinal(Output& o, const Value* values, const std::string& where) {
    EnsureWriter(o);
    if (!o.writer->write(values, o.values.size()))
        throw RunError(RunResult::RecordFailed, "card " + o.card->name + where + ": " + o.writer->error().message);
    ++o.records;
    ++totalWritten_;
    AfterCommit(o);
}

void Run::Finish(Output& o) {
    const CardProgram& c = *o.card;
    std::vector<Value> aggregates(c.aggregates.size());
    for (size_t i = 0; i < o.wholeAggs.size(); ++i) {
        try {
            aggregates[o.wholeAggs[i]] = o.whole[i].Result(c.aggregates[o.wholeAggs[i]].kind, c.aggregates[o.wholeAggs[i]].type);
        } catch (const ValueError& e) {
            throw RunError(RunResult::RecordFailed, "card " + c.name + ", trailer: " + e.what());
        }
    }
    evaluator_.SetRecord(nullptr);
    evaluator_.SetReject(nullptr);
    uint64_t count = 0;
    if (o.groups) {
        std::vector<Value> results(o.groupAggs.size());
        while (o.groups->Next()) {
            if (++count % kCheckRecords == 0) control_.Check();
            const Value* keys = o.groups->Keys();
            std::string where;
            try {
                o.groups->Results(results.data());
                for (size_t i = 0; i < o.groupAggs.size(); ++i) aggregates[o.groupAggs[i]] = results[i];
                evaluator_.SetGroup(c.groupBy.empty() ? nullptr : keys, aggregates.data());
                for (size_t k = 0; k < c.outputs.size(); ++k) {
                    rule_ = c.outputs[k].rule;
                    SetWhat(c, What::Field, k);
                    o.values[k] = Shape(o.conv[k], evaluator_.Eval(program_.rules[static_cast<size_t>(rule_)].expr));
                }
                for (size_t k = 0; k < c.orderBy.size(); ++k) {
                    const OrderKey& key = c.orderBy[k];
                    rule_ = key.rule;
                    o.orderKeys[k] = key.outputField >= 0 ? o.values[static_cast<size_t>(key.outputField)]
                                                          : evaluator_.Eval(program_.rules[static_cast<size_t>(key.rule)].expr);
                }
            } catch (const ValueError& e) {
                std::string group;
                for (size_t k = 0; k < c.groupBy.size(); ++k) group += (k ? ", " : "") + keys[k].toString();
                if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
                throw RunError(RunResult::RecordFailed, "card " + c.name + (c.groupBy.empty() ? "" : ", group " + group) +
                                                            ": " + RuleFailure(e));
            }
            if (o.traceLevel) TraceRecord(o, 0);
            if (!c.orderBy.empty()) SortRow(o, o.groups->Groups());
            else WriteFinal(o, o.values.data(), "");
        }
        evaluator_.SetGroup(nullptr, nullptr);
    }
    if (!c.orderBy.empty() && o.sorter) {
        o.sorter->Finish();
        while (o.sorter->Next()) {
            if (++count % kCheckRecords == 0) control_.Check();
            EnsureWriter(o);
            if (!o.writer->write(o.sorter->Values(), o.values.size())) {
                std::string message = o.writer->error().message;
                if (o.groups || o.rejects || !o.source)
                    throw RunError(RunResult::RecordFailed, "card " + c.name + ": " + message);
                Reject(*o.source, o.sorter->Tag(), c.name, message, std::string_view());
                continue;
            }
            ++o.records;
            ++totalWritten_;
            AfterCommit(o);
        }
        o.sorter.reset();
    }
    EnsureWriter(o);
    o.writer->end();
    if (c.trailer >= 0) {
        evaluator_.SetGroup(nullptr, aggregates.data());
        const Rule& r = program_.rules[static_cast<size_t>(c.trailer)];
        rule_ = r.id;
        try {
            Value v = evaluator_.Eval(r.expr);
            o.writer->buffer() += LineText(v);
            o.writer->buffer() += o.terminator;
        } catch (const ValueError& e) {
            if (e.code() == ValueErrc::Fail) throw RunError(RunResult::MapFailed, e.what());
            throw RunError(RunResult::RecordFailed, "card " + c.name + ", trailer: " + RuleFailure(e));
        }
        evaluator_.SetGroup(nullptr, nullptr);
    }
    PutOutput(o, o.source ? o.source->burst : 0);
}

// ---------------------------------------------------------------- the end

void Run::Commit() {
    for (auto& o : outputs_) o->io->End(true);
    for (auto& in : inputs_) in->io->End(true);
}

void Run::CloseAll(bool succeeded) {
    for (auto& o : outputs_) {
        if (o->page && o->io->Stream()) zelStreamDeletePage(o->io->Stream(), o->page);
        o->page = nullptr;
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
        o->audit->bytes = o->bytes;
        o->audit->bursts = static_cast<uint64_t>(o->puts);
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
            for (auto& in : inputs_) {
                if (!in->keyed) continue;
                Stream(*in);
                FinishIndex(*in);
            }
            for (auto& in : inputs_) {
                if (in->keyed) Replay(*in);
                else Stream(*in);
            }
            for (auto& o : outputs_)
                if (!o->rejects) Finish(*o);
            for (auto& o : outputs_)
                if (o->rejects) Finish(*o);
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
            Run run(program, map, *options, cards, emd);
            if (observer) run.Observe(observer);
            result = run.Execute(text);
        }
    }
    CopyMessage(text, message, messageSize);
    return static_cast<unsigned short>(result);
}

}  // namespace zelengine
