/*
 * Keeps spilled data in nameless temporary files and defines the bytes written to them. A record
 * is built from encoded values, framed with its length by AppendSpillRecord and passed to
 * SpillRun::Write, which buffers it and opens the file at the first flush. To read it back, Rewind
 * comes first, because it flushes what is pending; SpillRecordReader then cuts the stream into
 * records and DecodeValue rebuilds the values. Failures of the file or its framing end the run
 * with a Workspace error, while DecodeValue reports bad bytes by returning null.
 */
#include "platapi/exec/spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platapi/exec/run_error.h"

namespace zelengine {

namespace {

constexpr size_t kLeastWriteChunk = size_t(16) << 10;
constexpr size_t kMostWriteChunk = size_t(1) << 20;
constexpr size_t kLeastReadBuffer = size_t(16) << 10;
constexpr size_t kMostReadBuffer = size_t(256) << 10;

template <class T>
void Put(std::string& out, T v) {
    // Values go out in the machine's own byte order, as the file is read back by the process that
    // wrote it.
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
bool Take(const char*& p, const char* end, T& v) {
    // On too few bytes neither p nor v changes. The copy by memcpy matters because p can stand at
    // any alignment.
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
    // The page size counts in KiB: the defaults give 64 * 16 KiB = 1 MiB in file mode and 64 *
    // 1024 KiB = 64 MiB otherwise. A setting of 2 * 4 KiB is raised to the 64 KiB floor.
    w.budget = page * count * 1024;
    if (w.budget < (size_t(64) << 10)) w.budget = size_t(64) << 10;
    // strnlen stops at the array's end, so a directory that fills it without a terminator is still
    // read within bounds.
    std::string custom(o.workspaceDirectoryCustom, strnlen(o.workspaceDirectoryCustom, sizeof o.workspaceDirectoryCustom));
    const char* tmp = std::getenv("TMPDIR");
    if (o.workspaceDirectory && !custom.empty()) w.directory = custom;
    else if (tmp && *tmp) w.directory = tmp;
    else w.directory = "/tmp";
    return w;
}

// Appends a type byte and then a payload that depends on it; a text of 3 bytes takes 1 + 4 + 3 = 8
// bytes. Any change here needs the same change in DecodeValue.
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

// Returns the position after the value, or null when the bytes run out or the type byte is
// unknown. Text and binary results are views into the input, so the buffer must outlive them.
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
            // The scale byte follows the coefficient, so one more byte must be left after Take.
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
    // The length leaves out its own 4 bytes: a 10-byte record takes 14. Output is appended, so
    // callers clear their buffer between records.
    Put(out, static_cast<uint32_t>(record.size()));
    out.append(record);
}

size_t MergeBufferSize(const Workspace& workspace, size_t fanIn) {
    // With a fan-in of 64, a 1 MiB budget gives 16 KiB per run, and a 64 MiB budget gives 1 MiB,
    // cut to 256 KiB. A fan-in of zero counts as one.
    size_t share = workspace.budget / (fanIn ? fanIn : 1);
    return std::clamp(share, kLeastReadBuffer, kMostReadBuffer);
}

SpillRun::SpillRun(const Workspace& workspace) : workspace_(workspace) {}

SpillRun::~SpillRun() { Close(); }

void SpillRun::Close() {
    // The file has no name left, so closing its descriptor is what frees its disk space.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SpillRun::Fail(const char* what, int error) {
    throw RunError(RunResult::Workspace,
                   std::string("workspace in ") + workspace_.directory + ": " + what + " (" + std::strerror(error) + ")");
}

// A file without a name: O_TMPFILE where the file system has it, else a
// name made and unlinked at once (a file that keeps its name is not used).
void SpillRun::Open() {
    const std::string& dir = workspace_.directory;
    int fd;
    do {
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    // These errors can mean that O_TMPFILE is not supported here, so the named way is tried.
    // Others, such as a missing directory, go on to the check at the end.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string path = dir + (dir.empty() || dir.back() != '/' ? "/" : "") + "zelwork-XXXXXX";
        do {
            fd = ::mkostemp(path.data(), O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0 && ::unlink(path.c_str()) != 0) {
            // Saved first, since close and unlink may overwrite errno.
            int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            Fail("cannot make a spill file", error);
        }
    }
    if (fd < 0) Fail("cannot make a spill file", errno);
    fd_ = fd;
}

void SpillRun::Flush() {
    if (pending_.empty()) return;
    if (fd_ < 0) Open();
    const char* p = pending_.data();
    size_t left = pending_.size();
    while (left) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped. A
        // result of zero is treated as a full disk rather than tried forever.
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("cannot write a spill file", n < 0 ? errno : ENOSPC);
        p += n;
        left -= static_cast<size_t>(n);
    }
    pending_.clear();
}

void SpillRun::Write(const char* data, size_t size) {
    // An empty string still has a small capacity of its own: the buffer is
    // sized by the budget, not by what the string happens to hold.
    const size_t chunk = std::clamp(workspace_.budget / 4, kLeastWriteChunk, kMostWriteChunk);
    if (pending_.capacity() < chunk) pending_.reserve(chunk);
    // Counts bytes still in the buffer too, so size_ matches the file only after a flush.
    size_ += size;
    // Flushing before the buffer would overflow keeps the append below from reallocating. It also
    // empties the buffer before an oversized record is assigned to it, so no earlier bytes are
    // lost and the order holds.
    if (pending_.size() + size > pending_.capacity()) Flush();
    if (size >= pending_.capacity()) {
        // Larger than the buffer: straight to the file.
        pending_.assign(data, size);
        Flush();
        return;
    }
    pending_.append(data, size);
}

void SpillRun::Rewind() {
    Flush();
    // Frees the write buffer's memory, which clear() would keep, so that a run waiting to be
    // merged does not hold it.
    std::string().swap(pending_);
    readAt_ = 0;
}

size_t SpillRun::Read(char* buffer, size_t size) {
    // Once the end is reached the descriptor is gone, so the run cannot be read a second time,
    // even after another Rewind.
    if (fd_ < 0 || readAt_ >= size_) {
        // Read to its end: the file goes at once.
        Close();
        return 0;
    }
    if (size > size_ - readAt_) size = static_cast<size_t>(size_ - readAt_);
    for (;;) {
        // May return fewer bytes than asked for; Fill calls again until it has enough.
        ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(readAt_));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read a spill file", errno);
        // Bytes counted in size_ are still due here, so an early end of file is an error and not
        // the end of the run.
        if (n == 0) Fail("cannot read a spill file", EIO);
        readAt_ += static_cast<uint64_t>(n);
        return static_cast<size_t>(n);
    }
}

void SpillRun::ReadAt(uint64_t offset, char* buffer, size_t size) {
    if (offset + size > size_) Fail("cannot read a spill file", EIO);
    while (size) {
        // Reads the full size or throws, and leaves the position of Read alone. A run with no open
        // file counts as ending early.
        ssize_t n = fd_ < 0 ? 0 : ::pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot read a spill file", errno);
        if (n == 0) Fail("cannot read a spill file", EIO);
        buffer += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

SpillRecordReader::SpillRecordReader(SpillRun& run, size_t bufferSize) : run_(run), buffer_(bufferSize) {}

// Makes `need` bytes lie together from begin_, or returns false if the run ends first. With begin_
// 16380 and end_ 16384, a need of 10 moves the last 4 bytes to the front and reads on behind them.
// Moving or resizing invalidates earlier Data() pointers.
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
    // The previous record is released only here, which keeps its bytes in place until the next
    // call. Zeroing size_ stops a repeated call at the end from skipping twice.
    begin_ += size_;
    size_ = 0;
    if (!Fill(sizeof(uint32_t))) {
        // Leftover bytes too few for a length mean a cut-off file; a proper end leaves none.
        if (end_ != begin_) throw RunError(RunResult::Workspace, "a spill file ends inside a record");
        return false;
    }
    uint32_t n;
    std::memcpy(&n, buffer_.data() + begin_, sizeof n);
    begin_ += sizeof n;
    if (!Fill(n)) throw RunError(RunResult::Workspace, "a spill file ends inside a record");
    // Taken after Fill, which may have moved the bytes or the buffer.
    data_ = buffer_.data() + begin_;
    size_ = n;
    return true;
}

}  // namespace zelengine
