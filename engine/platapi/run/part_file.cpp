/*
 * Stores an output's partial groups or rows as length-prefixed binary records and reads them back.
 * The writer encodes each record into a reused buffer, Put writes it to a temporary file, and
 * Commit alone gives that file its final name. The reader checks the header line on opening, then
 * each NextGroup or NextRow decodes one record over the previous one. Both sides must use the same
 * kind, a and b, since a record does not say where its keys end.
 */
#include "platapi/run/part_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platapi/exec/run_error.h"
#include "platapi/exec/spill.h"

namespace zelengine {

namespace {
// Header("rows", 2, 0) gives "zelpart 1 rows 2 0\n"; writer and reader both build it here, so it
// can be compared byte for byte.
std::string Header(const std::string& kind, size_t a, size_t b) {
    return "zelpart 1 " + kind + " " + std::to_string(a) + " " + std::to_string(b) + "\n";
}
}  // namespace

PartFileWriter::PartFileWriter(std::string path, const std::string& kind, size_t a, size_t b)
    : path_(std::move(path)), a_(a), b_(b), header_(Header(kind, a, b)) {}

// Opened at the first record or at the commit: the target's folder is made
// when the output opens, after the run was set up.
void PartFileWriter::Open() {
    if (file_) return;
    // The process id keeps the temporary names of concurrent processes apart, and staying in the
    // target's folder lets Commit rename without crossing file systems.
    temporary_ = path_ + ".zel-" + std::to_string(::getpid());
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_)
        throw RunError(RunResult::OutputFailed, "cannot write the partial results '" + path_ + "': " + std::strerror(errno));
    if (std::fwrite(header_.data(), 1, header_.size(), file_) != header_.size())
        throw RunError(RunResult::OutputFailed, "cannot write the partial results '" + path_ + "'");
}

PartFileWriter::~PartFileWriter() {
    if (!file_) return;
    std::fclose(file_);
    std::remove(temporary_.c_str());
}

void PartFileWriter::Put() {
    Open();
    // Length and tag are written in the machine's own byte order, so the reader needs the same
    // one.
    uint32_t length = static_cast<uint32_t>(record_.size());
    if (std::fwrite(&length, sizeof length, 1, file_) != 1 ||
        std::fwrite(record_.data(), 1, record_.size(), file_) != record_.size())
        throw RunError(RunResult::OutputFailed, "cannot write the partial results '" + path_ + "': " + std::strerror(errno));
}

void PartFileWriter::Group(const Value* keys, const AggregateState* states) {
    record_.clear();
    for (size_t k = 0; k < a_; ++k) EncodeValue(keys[k], record_);
    for (size_t k = 0; k < b_; ++k) states[k].Encode(record_);
    Put();
}

void PartFileWriter::Row(const Value* keys, const Value* values, size_t count, uint64_t tag) {
    record_.clear();
    for (size_t k = 0; k < a_; ++k) EncodeValue(keys[k], record_);
    for (size_t k = 0; k < count; ++k) EncodeValue(values[k], record_);
    record_.append(reinterpret_cast<const char*>(&tag), sizeof tag);
    Put();
}

void PartFileWriter::Commit() {
    // With no records written, this still creates a file holding just the header, which reads back
    // as an empty part instead of a missing one.
    Open();
    std::FILE* f = file_;
    // From here the destructor does nothing; closing and cleaning up are this method's job.
    file_ = nullptr;
    bool ok = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
    // fclose stands first so that it runs even when the flush failed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        std::remove(temporary_.c_str());
        throw RunError(RunResult::OutputFailed, "cannot write the partial results '" + path_ + "'");
    }
}

PartFileReader::PartFileReader(const std::string& path, const std::string& kind, size_t a, size_t b)
    : path_(path), a_(a), b_(b) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        throw RunError(RunResult::InputFailed, "cannot read the partial results '" + path + "' (" +
                                                   std::strerror(errno) + "): did that part run and succeed?");
    std::string want = Header(kind, a, b);
    std::string got(want.size(), '\0');
    // The closing newline makes the match exact: wanting "groups 1 2\n" refuses a file with
    // "groups 1 25\n".
    if (std::fread(&got[0], 1, got.size(), file_) != got.size() || got != want)
        throw RunError(RunResult::InputFailed, "the partial results '" + path +
                                                   "' are not of this map's card (written by another map?)");
    values_.resize(a + b);
    states_.resize(kind == "groups" ? b : 0);
}

PartFileReader::~PartFileReader() {
    if (file_) std::fclose(file_);
}

void PartFileReader::Damaged() const {
    throw RunError(RunResult::InputFailed, "the partial results '" + path_ + "' are damaged");
}

bool PartFileReader::Read() {
    uint32_t length = 0;
    size_t n = std::fread(&length, 1, sizeof length, file_);
    // No bytes at the end of the file is a normal end; one to three bytes are a cut-off length.
    if (n == 0 && std::feof(file_)) return false;
    if (n != sizeof length) Damaged();
    record_.resize(length);
    if (length && std::fread(&record_[0], 1, length, file_) != length) Damaged();
    return true;
}

bool PartFileReader::NextGroup() {
    if (!Read()) return false;
    const char* p = record_.data();
    const char* end = p + record_.size();
    for (size_t k = 0; k < a_ && p; ++k) p = DecodeValue(p, end, values_[k]);
    for (size_t k = 0; k < b_ && p; ++k) {
        states_[k] = AggregateState();
        p = states_[k].Decode(p, end);
    }
    // A null p marks a failed decode and stops the loops above; leftover bytes mean the record
    // does not fit these counts.
    if (!p || p != end) Damaged();
    return true;
}

bool PartFileReader::NextRow() {
    if (!Read()) return false;
    const char* p = record_.data();
    if (record_.size() < sizeof tag_) Damaged();
    // The tag is the last 8 bytes: in a 50-byte record the values fill the first 42.
    const char* end = p + record_.size() - sizeof tag_;
    size_t n = 0;
    for (; p && p < end; ++n) {
        if (values_.size() <= n) values_.resize(n + 1);
        p = DecodeValue(p, end, values_[n]);
    }
    if (!p || p != end || n < a_) Damaged();
    // values_ never shrinks, so this count, not its size, bounds the current row: 5 decoded with
    // a_ 2 leaves 3.
    valueCount_ = n - a_;
    std::memcpy(&tag_, end, sizeof tag_);
    return true;
}

}  // namespace zelengine
