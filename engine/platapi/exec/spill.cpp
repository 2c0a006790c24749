#include "platapi/exec/spill.h"

#include <cstdlib>
#include <cstring>

#include "platapi/exec/run_error.h"
#include "zel/zel_frame.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

constexpr size_t kWriteChunk = size_t(1) << 20;
constexpr uint64_t kStreamBytes = uint64_t(1) << 30;

template <class T>
void Put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
bool Take(const char*& p, const char* end, T& v) {
    if (static_cast<size_t>(end - p) < sizeof v) return false;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return true;
}

}  // namespace

Workspace Workspace::FromOptions(const tagExecutionOptions& o) {
    Workspace w;
    const bool file = o.workspaceMode == 2;  // WorkspaceLocation 1
    size_t page = o.workspacePagingSize ? o.workspacePagingSize : 64;
    size_t count = o.workspacePagingCount ? o.workspacePagingCount : (file ? 16 : 1024);
    w.budget = page * count * 1024;
    if (w.budget < (size_t(64) << 10)) w.budget = size_t(64) << 10;
    std::string custom(o.workspaceDirectoryCustom, strnlen(o.workspaceDirectoryCustom, sizeof o.workspaceDirectoryCustom));
    const char* tmp = std::getenv("TMPDIR");
    if (o.workspaceDirectory && !custom.empty()) w.directory = custom;
    else if (tmp && *tmp) w.directory = tmp;
    else w.directory = "/tmp";
    return w;
}

void EncodeValue(const Value& v, std::string& out) {
    out.push_back(static_cast<char>(v.type()));
    switch (v.type()) {
        case ValueType::Null: break;
        case ValueType::Boolean: out.push_back(v.asBoolean() ? 1 : 0); break;
        case ValueType::Integer: Put(out, v.rawInteger()); break;
        case ValueType::Decimal: {
            Decimal d = v.asDecimal();
            Put(out, d.coefficient());
            out.push_back(static_cast<char>(d.scale()));
            break;
        }
        case ValueType::Text:
        case ValueType::Binary: {
            std::string_view b = v.rawBytes();
            Put(out, static_cast<uint32_t>(b.size()));
            out.append(b.data(), b.size());
            break;
        }
        case ValueType::Date: Put(out, v.asDate().days); break;
        case ValueType::Time: Put(out, v.asTime().nanos); break;
        case ValueType::DateTime: {
            DateTime dt = v.asDateTime();
            Put(out, dt.date.days);
            Put(out, dt.time.nanos);
            break;
        }
    }
}

const char* DecodeValue(const char* p, const char* end, Value& out) {
    if (p >= end) return nullptr;
    ValueType t = static_cast<ValueType>(static_cast<unsigned char>(*p++));
    switch (t) {
        case ValueType::Null: out = Value(); return p;
        case ValueType::Boolean:
            if (p >= end) return nullptr;
            out = Value::boolean(*p++ != 0);
            return p;
        case ValueType::Integer: {
            int64_t i;
            if (!Take(p, end, i)) return nullptr;
            out = Value::integer(i);
            return p;
        }
        case ValueType::Decimal: {
            Int128 c;
            if (!Take(p, end, c) || p >= end) return nullptr;
            int scale = static_cast<unsigned char>(*p++);
            out = Value::decimal(Decimal::fromParts(c, scale));
            return p;
        }
        case ValueType::Text:
        case ValueType::Binary: {
            uint32_t n;
            if (!Take(p, end, n) || static_cast<size_t>(end - p) < n) return nullptr;
            std::string_view b(p, n);
            out = t == ValueType::Text ? Value::view(b) : Value::binaryView(b);
            return p + n;
        }
        case ValueType::Date: {
            Date d;
            if (!Take(p, end, d.days)) return nullptr;
            out = Value::date(d);
            return p;
        }
        case ValueType::Time: {
            Time tm;
            if (!Take(p, end, tm.nanos)) return nullptr;
            out = Value::time(tm);
            return p;
        }
        case ValueType::DateTime: {
            DateTime dt;
            if (!Take(p, end, dt.date.days) || !Take(p, end, dt.time.nanos)) return nullptr;
            out = Value::dateTime(dt);
            return p;
        }
    }
    return nullptr;
}

void AppendSpillRecord(const std::string& record, std::string& out) {
    Put(out, static_cast<uint32_t>(record.size()));
    out.append(record);
}

SpillRun::SpillRun(const Workspace& workspace) : workspace_(workspace) {}

SpillRun::~SpillRun() {
    for (ZELOBJ* s : streams_) zelStreamDestroy(s);
}

void SpillRun::Fail(int status, const char* what) {
    const char* text = nullptr;
    const char* function = nullptr;
    zelGetLastError(&text, &function, nullptr);
    throw RunError(RunResult::Workspace, std::string("workspace in ") + workspace_.directory + ": " + what + " (" +
                                             (text ? text : zelErrorGetText(status)) + ")");
}

void SpillRun::Flush() {
    size_t at = 0;
    while (at < pending_.size()) {
        if (streams_.empty() || inStream_ >= kStreamBytes) {
            // Room first, so that a stream once made is always held.
            if (streams_.size() == streams_.capacity()) streams_.reserve(streams_.size() * 2 + 4);
            ZELOBJ* s = nullptr;
            int rc = zelStreamCreate(&s, 0, workspace_.directory.c_str(), nullptr, 0);
            if (rc) Fail(rc, "cannot make a spill file");
            streams_.push_back(s);
            inStream_ = 0;
        }
        size_t n = pending_.size() - at;
        if (n > kStreamBytes - inStream_) n = static_cast<size_t>(kStreamBytes - inStream_);
        int rc = zelStreamWrite(streams_.back(), pending_.data() + at, static_cast<unsigned>(n));
        if (rc) Fail(rc, "cannot write a spill file");
        at += n;
        inStream_ += n;
    }
    pending_.clear();
}

void SpillRun::Write(const char* data, size_t size) {
    pending_.append(data, size);
    size_ += size;
    if (pending_.size() >= kWriteChunk) Flush();
}

void SpillRun::Rewind() {
    Flush();
    std::string().swap(pending_);
    for (ZELOBJ* s : streams_) {
        int rc = zelStreamSeek(s, 0, ZEL_STREAM_SEEK_SET);
        if (rc) Fail(rc, "cannot read a spill file back");
    }
    reading_ = 0;
}

size_t SpillRun::Read(char* buffer, size_t size) {
    while (reading_ < streams_.size()) {
        unsigned got = 0;
        unsigned want = size > (size_t(1) << 30) ? (1u << 30) : static_cast<unsigned>(size);
        int rc = zelStreamRead(streams_[reading_], buffer, want, &got);
        if (rc) Fail(rc, "cannot read a spill file");
        if (got) return got;
        // This file is done: let it go at once.
        zelStreamDestroy(streams_[reading_]);
        streams_[reading_] = nullptr;
        ++reading_;
    }
    return 0;
}

SpillRecordReader::SpillRecordReader(SpillRun& run, size_t bufferSize) : run_(run), buffer_(bufferSize) {}

bool SpillRecordReader::Fill(size_t need) {
    if (end_ - begin_ >= need) return true;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (need > buffer_.size()) buffer_.resize(need);
    while (end_ < need) {
        size_t got = run_.Read(buffer_.data() + end_, buffer_.size() - end_);
        if (!got) return false;
        end_ += got;
    }
    return true;
}

bool SpillRecordReader::Next() {
    begin_ += size_;
    size_ = 0;
    if (!Fill(sizeof(uint32_t))) {
        if (end_ != begin_) throw RunError(RunResult::Workspace, "a spill file ends inside a record");
        return false;
    }
    uint32_t n;
    std::memcpy(&n, buffer_.data() + begin_, sizeof n);
    begin_ += sizeof n;
    if (!Fill(n)) throw RunError(RunResult::Workspace, "a spill file ends inside a record");
    data_ = buffer_.data() + begin_;
    size_ = n;
    return true;
}

}  // namespace zelengine
