#include "orvrmgr/file_adapter.h"

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/boundary.h"
#include "common/cmdline.h"
#include "zel/kit/file_identity.hpp"
#include "orvrmgr/charset.h"
#include "orvrmgr/compression.h"
#include "orvrmgr/file_calls.h"
#include "zel/zel_frame.h"
#include "zel/zel_props.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {
using zelkit::CompareFileIdentities;
using zelkit::FileIdentity;
using zelkit::IdentifyFile;


// Bytes read into one stream page.
constexpr unsigned kPageSize = 1u << 20;
// An output stream up to this size is written from its own pages; a larger
// one (whose spilled part the stream would hand out as one page) through a
// bounded buffer.
constexpr unsigned kPageWriteLimit = 64u << 20;
constexpr unsigned kCopyBuffer = 1u << 20;

// ---- the adapter's detail properties -------------------------------------

void SetDetail(ZELOBJ* adapter, int code, const std::string& message) {
    zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_PROVIDER_CODE, 0, code);
    zelPropertySetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, message.c_str(), 0);
}

// Validate, Begin, Get, Put and End start with this, so that a success does not show the message
// of an earlier failure.
void ClearDetail(ZELOBJ* adapter) { SetDetail(adapter, 0, ""); }

// Hands back the status it was given, so that a caller can record the detail and return in one
// statement.
int Fail(ZELOBJ* adapter, int status, int code, const std::string& message) {
    SetDetail(adapter, code, message);
    return status;
}

// "<what>: <errno text>", with the errno value as the provider code.
int FailErrno(ZELOBJ* adapter, int status, int error, const std::string& what) {
    // The error number is an argument because close, unlink and the like can change errno; a
    // caller that cleans up first must save it.
    return Fail(adapter, status, error, what + ": " + std::strerror(error));
}

// A property that cannot be read gives the fallback, so the caller cannot tell it from one that
// holds that value.
int IntegerProperty(ZELOBJ* object, int id, int fallback) {
    int value = fallback;
    if (zelPropertyGetInteger(object, id, 0, &value) != 0) return fallback;
    return value;
}

bool IsOutputCard(ZELOBJ* adapter) {
    ZELOBJ* card = nullptr;
    int direction = 0;
    if (zelAdaptGetCardObject(adapter, &card) == 0 && card &&
        zelPropertyGetInteger(card, ZEL_CARD_PROP_DIRECTION, 0, &direction) == 0)  // 1 input, 0 output
        return direction == 0;
    return IntegerProperty(adapter, ZEL_ADAPTER_PROP_CONTEXT, ZEL_ADAPTER_CONTEXT_OUTPUT) ==
           ZEL_ADAPTER_CONTEXT_OUTPUT;
}

// ---- paths ---------------------------------------------------------------

std::string DirectoryOf(const std::string& path) {
    // "a.csv" gives ".", "/a.csv" gives "/" and "out/a.csv" gives "out". The result is never
    // empty, so it can stand in front of the temporary name and be opened for the folder flush.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the names of a target's temporary files start with:
// ".<name>.zel-", then the id of the process that made it, '-' and six
// characters.
std::string TemporaryBase(const std::string& target) {
    std::string base = BaseOf(target);
    if (base.size() > 200) base.resize(200);
    return "." + base + ".zel-";
}

// The id of the process that made the temporary file `name` of `prefix`,
// or 0 when `name` is not one.
pid_t TemporaryOwner(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    const char* p = name + prefix.size();
    long long pid = 0;
    const char* digits = p;
    while (*p >= '0' && *p <= '9' && pid < INT_MAX) pid = pid * 10 + (*p++ - '0');
    if (p == digits || *p != '-' || std::strlen(p + 1) != 6 || pid <= 0 || pid >= INT_MAX) return 0;
    return static_cast<pid_t>(pid);
}

// Removes the temporary files of a target whose process is gone (killed
// before it could clean up); those of living processes, this one's among
// them, stay. Best effort: a folder that cannot be read is left as it is.
void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const pid_t self = ::getpid();
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        pid_t owner = TemporaryOwner(e->d_name, prefix);
        if (owner && owner != self && ::kill(owner, 0) != 0 && errno == ESRCH) stale.push_back(e->d_name);
    }
    ::closedir(d);
    for (const std::string& name : stale) FileCalls().unlink((dir + "/" + name).c_str());
}

// The process's umask, read without changing it (other threads may create
// files meanwhile).
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned mask = 0;
            // The number is octal, so it is read with %o: 0022 becomes 18, the same value as the
            // literal 022.
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                std::fclose(f);
                return static_cast<mode_t>(mask);
            }
        }
        std::fclose(f);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

// ---- the adapter ---------------------------------------------------------

// The path that stands for standard input (on an input card) or standard
// output (on an output card).
const char* const kStandardStream = "-";

struct FileOptions {
    std::string path;
    bool append = false;
    bool mkdirs = false;
    bool sync = true;
    bool autoCompress = true;  // compress=auto
    Compression compress = Compression::None;
    std::string charset;           // empty: UTF-8, as is
    bool header = false;           // input: each file starts with the same header line; split output: the
                                   // first line is a header, written at the top of every file
    size_t maxOpen = 64;           // split output: files kept open at once
    std::string nameColumn;        // input: the csv column that names each line's file
    bool replaceBadChars = false;  // charset_errors=replace
};

bool IsUtf8Name(const std::string& name) {
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.empty() || lower == "utf-8" || lower == "utf8";
}

// Compressed input bytes are read this many at a time.
constexpr size_t kCompressedChunk = 256u << 10;

class FileAdapter {
public:
    explicit FileAdapter(ZELOBJ* adapter) : adapter_(adapter) {}
    ~FileAdapter() { Abandon(); }
    FileAdapter(const FileAdapter&) = delete;
    FileAdapter& operator=(const FileAdapter&) = delete;

    int Validate();
    int Begin();
    int End(int value);
    int Get();
    int Put();
    // The file this adapter names, for comparisons (empty when the command
    // line names none).
    FileIdentity Resource();

private:
    // The mode decides how a run is undone: Replace drops the temporary file, Append cuts the
    // target back or removes it, Direct cannot undo anything.
    enum class OutputMode { Replace, Append, Direct };

    int ParseOptions(FileOptions* options);
    int OpenInput();
    int OpenFile(const std::string& path);
    // The next file of a wildcard, its header checked against the first's.
    int NextFile();
    // Reads the current file's first line into held data (header=yes).
    int TakeFirstLine(std::string* line);
    ssize_t ReadConverted(char* data, size_t size, int* status);
    ssize_t ReadFileData(char* data, size_t size, int* status);  // the files' data, before name_column
    int OpenOutput();
    int CommitOutput();
    void RollbackOutput();
    void CloseInput();
    // Undoes whatever is open, silently (destruction).
    void Abandon();
    int ReadInto(ZELOBJ* stream, unsigned long long count, unsigned long long* got, bool* atEnd);
    int WriteAll(const void* data, size_t size);
    // Output bytes as the file takes them: through the encoder when the
    // output is compressed. Returns 0 or an errno value.
    int WriteData(const void* data, size_t size);
    // Reads up to `size` bytes of the input's data (decoded when it is
    // compressed): the count, 0 at its end, -1 with the adapter's detail set
    // and *status.
    ssize_t ReadData(char* data, size_t size, int* status);
    ssize_t ReadBytes(char* data, size_t size, int* status);  // decompressed, not yet converted
    int StartTranscoding(bool output);
    int WriteConverted(const char* data, size_t size, bool last);
    ssize_t ReadRaw(char* data, size_t size);
    int StartDecoding();
    // A compressed output of no Put at all still gets one empty member or frame.
    int EndEmptyOutput();
    // One burst through the charset conversion and the encoder to outFd_:
    // 0, an errno value, or -1 (a character did not convert).
    int WriteBurst(const char* data, size_t size, bool firstPiece, bool lastPiece);

    // ---- an output split into files by a field's value ----
    struct Part {
        std::string target, temp;
        int fd = -1;                  // -1: closed for now (the bound on open files)
        unsigned long long stored = 0;  // bytes in the file
        unsigned long long useTick = 0;
        std::string pending;          // this Put's records for it
        unsigned long long before = 0;  // stored when this Put began
        bool createdNow = false;
    };
    int SplitBegin();
    int SplitPut(ZELOBJ* stream);
    int SplitRoute(const char* record, size_t size);
    int SplitOpen(Part& part);
    int SplitCommit();
    void SplitRollback();

    ZELOBJ* adapter_;
    FileOptions options_;
    bool inTransaction_ = false;
    bool output_ = false;
    // Input.
    int inFd_ = -1;
    bool regular_ = true;
    unsigned long long size_ = 0;    // of a regular input when opened
    unsigned long long offset_ = 0;  // bytes delivered
    bool done_ = false;
    std::unique_ptr<Decoder> decoder_;  // a compressed input's
    std::vector<char> raw_;             // compressed bytes read, not yet decoded
    size_t rawPos_ = 0, rawLen_ = 0;
    bool rawEnd_ = false;
    unsigned long long rawOffset_ = 0;  // compressed bytes read from the file
    std::string held_;                  // bytes of a pipe read to tell its compression
    bool sniffed_ = false;              // StartDecoding() ran
    std::string inPath_;                // the file being read
    std::vector<std::string> files_;    // a wildcard's files, in name order (else the one path)
    size_t fileIndex_ = 0;
    std::string header_;                // header=yes: the first file's first line
    std::string pending_;               // data to deliver before the file's next bytes
    size_t pendingPos_ = 0;
    char lastByte_ = '\n';              // the last byte delivered
    bool delivered_ = false;            // any byte was delivered
    // name_column: the data with the file's name added to each line.
    std::string named_;
    size_t namedPos_ = 0;
    bool namedEnd_ = false, lineOpen_ = false, heldCr_ = false, nameQuoted_ = false, nameHeaderDone_ = false;
    std::string lineFile_;              // the file the current line began in
    std::unique_ptr<Transcoder> transcoder_;  // an input or output in another charset
    std::vector<char> converted_;       // bytes before (input) or after (output) the charset conversion
    size_t convertedPos_ = 0, convertedLen_ = 0;
    bool convertedEnd_ = false;
    // Output.
    int outFd_ = -1;
    OutputMode mode_ = OutputMode::Replace;
    std::string target_;  // the file that receives the output
    std::string temp_;    // Replace: the temporary file beside it
    unsigned long long before_ = 0;   // Append: the target's size before the run
    bool created_ = false;            // Append: the run created the target
    unsigned long long written_ = 0;  // bytes of this run
    unsigned long long stored_ = 0;   // bytes of this run in the file (compressed)
    std::unique_ptr<Encoder> encoder_;  // a compressed output's
    // Split output (path=out/{field}.csv).
    bool split_ = false;
    std::string splitPrefix_, splitSuffix_, splitField_;
    size_t splitColumn_ = 0;            // the field's position among the card's fields
    std::map<std::string, Part> parts_;  // by value
    size_t openParts_ = 0;
    unsigned long long tick_ = 0;
    std::string splitHeader_;           // header=yes: the first line, for every file
    bool splitHeaderTaken_ = false;
    std::string splitCarry_;            // a record that straddles pages of the stream
};

int FileAdapter::ParseOptions(FileOptions* options) {
    const char* text = nullptr;
    if (zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, nullptr) != 0 || !text) text = "";
    CommandLine line;
    std::string error;
    if (!line.Parse(text, &error) ||
        !line.CheckKeys({"path", "append", "mkdirs", "sync", "compress", "charset", "charset_errors", "header",
                         "max_open", "name_column"},
                        &error) ||
        !line.GetBool("header", false, &options->header, &error) ||
        !line.Require("path", &error) || !line.GetBool("append", false, &options->append, &error) ||
        !line.GetBool("mkdirs", false, &options->mkdirs, &error) ||
        !line.GetBool("sync", true, &options->sync, &error))
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: " + error);
    options->path = *line.Find("path");
    if (const std::string* charset = line.Find("charset")) {
        options->charset = IsUtf8Name(*charset) ? "" : *charset;
        std::string why;
        if (!options->charset.empty() &&
            !Transcoder::Make(options->charset, Transcoder::Direction::ToUtf8, false, &why))
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: " + why);
    }
    if (const std::string* errors = line.Find("charset_errors")) {
        if (*errors != "fail" && *errors != "replace")
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                        "FILE: charset_errors is fail or replace, not '" + *errors + "'");
        options->replaceBadChars = *errors == "replace";
    }
    if (const std::string* kind = line.Find("compress")) {
        options->autoCompress = *kind == "auto";
        if (*kind == "gzip") options->compress = Compression::Gzip;
        else if (*kind == "zstd") options->compress = Compression::Zstd;
        else if (*kind != "none" && *kind != "auto")
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                        "FILE: compress is gzip, zstd, none or auto, not '" + *kind + "'");
    }
    if (!IsOutputCard(adapter_)) {
        for (const char* key : {"append", "mkdirs", "sync"})
            if (line.Has(key))
                return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                            std::string("FILE: the option ") + key + " applies to output cards only");
        if (line.Has("max_open"))
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: the option max_open applies to output cards only");
        if (const std::string* name = line.Find("name_column")) {
            if (name->empty() || name->find_first_of(",\"\r\n") != std::string::npos)
                return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                            "FILE: name_column is the name of a csv column, without commas, quotes or line breaks");
            options->nameColumn = *name;
        }
    } else if (line.Has("name_column")) {
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: the option name_column applies to input cards only");
    } else {
        size_t open = options->path.find('{');
        bool split = open != std::string::npos;
        if (const std::string* n = line.Find("max_open")) {
            char* end = nullptr;
            unsigned long v = std::strtoul(n->c_str(), &end, 10);
            if (n->empty() || *end || v < 1 || v > 4096)
                return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: max_open is 1 to 4096, not '" + *n + "'");
            options->maxOpen = v;
        }
        if (!split && (line.Has("header") || line.Has("max_open")))
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                        "FILE: the options header and max_open apply to outputs split by a field (path=out/{field}.csv)");
        if (split) {
            size_t close = options->path.find('}', open);
            if (close == std::string::npos || close == open + 1 ||
                options->path.find_first_of("{}", close + 1) != std::string::npos ||
                options->path.find('/', open) != std::string::npos)
                return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                            "FILE: a split output's path names one field in braces in its file name, e.g. "
                            "path=out/{country}.csv");
            if (options->append)
                return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: a split output replaces its files; append=yes "
                                                                 "does not go with it");
        }
    }
    return 0;
}

int FileAdapter::Validate() {
    ClearDetail(adapter_);
    // A local copy, so that a check in the middle of a transaction leaves options_ alone.
    FileOptions options;
    return ParseOptions(&options);
}

FileIdentity FileAdapter::Resource() {
    FileOptions options;
    if (ParseOptions(&options) != 0) return FileIdentity();
    return IdentifyFile(options.path);
}

int FileAdapter::Begin() {
    ClearDetail(adapter_);
    if (inTransaction_) return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0, "FILE: a transaction is already open");
    CloseInput();  // an input opened by a Get outside a transaction
    FileOptions options;
    if (int rc = ParseOptions(&options)) return rc;
    // Kept only after a successful parse, because End and the error messages go by the options the
    // file was opened with.
    options_ = options;
    output_ = IsOutputCard(adapter_);
    int rc = output_ ? OpenOutput() : OpenInput();
    if (rc) return rc;
    // Set only when the file is open, so a failed Begin needs no End and can simply be repeated.
    inTransaction_ = true;
    return 0;
}

bool HasWildcard(const std::string& path) { return path.find_first_of("*?[") != std::string::npos; }

int FileAdapter::OpenInput() {
    files_.clear();
    fileIndex_ = 0;
    header_.clear();
    pending_.clear();
    pendingPos_ = 0;
    lastByte_ = '\n';
    delivered_ = false;
    named_.clear();
    namedPos_ = 0;
    namedEnd_ = lineOpen_ = heldCr_ = nameQuoted_ = nameHeaderDone_ = false;
    struct stat st;
    if (options_.path != kStandardStream && HasWildcard(options_.path) && ::stat(options_.path.c_str(), &st) != 0) {
        // Many files as one input, in name order (byte by byte).
        glob_t found;
        int rc = ::glob(options_.path.c_str(), GLOB_ERR, nullptr, &found);
        if (rc == 0)
            for (size_t k = 0; k < found.gl_pathc; ++k) files_.emplace_back(found.gl_pathv[k]);
        ::globfree(&found);
        if (rc == GLOB_NOSPACE) return Fail(adapter_, ZEL_E_NO_MEMORY, 0, options_.path + ": out of memory");
        if (rc == GLOB_ABORTED && errno != ENOENT) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, options_.path);
        if (files_.empty())
            return Fail(adapter_, ZEL_E_FILE_OPEN, ENOENT, options_.path + ": no file matches the pattern");
        std::sort(files_.begin(), files_.end());
    } else {
        files_.push_back(options_.path);
    }
    offset_ = 0;
    done_ = false;
    return OpenFile(files_[0]);
}

int FileAdapter::OpenFile(const std::string& path) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    inPath_ = path;
    // "-" is standard input, read to its end like a pipe (a copy of the
    // descriptor, so that closing the input leaves the process's own open).
    int fd = path == kStandardStream ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                     : io.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, path == kStandardStream ? "standard input" : path);
    struct stat st;
    if (io.fstat(fd, &st) != 0) {
        int e = errno;
        io.close(fd);
        return FailErrno(adapter_, ZEL_E_FILE_OPEN, e, path);
    }
    if (S_ISDIR(st.st_mode)) {
        io.close(fd);
        return FailErrno(adapter_, ZEL_E_FILE_OPEN, EISDIR, path);
    }
    inFd_ = fd;
    // A file whose size reads 0 may hold data all the same (those of /proc
    // and /sys): it is read to its end, as pipes and devices are.
    regular_ = S_ISREG(st.st_mode) && st.st_size > 0;
    size_ = regular_ ? static_cast<unsigned long long>(st.st_size) : 0;
    sniffed_ = false;
    return 0;
}

int FileAdapter::TakeFirstLine(std::string* line) {
    // A header longer than this is no header.
    constexpr size_t kMaxHeader = 1u << 20;
    line->clear();
    std::string rest;
    char chunk[4096];
    for (;;) {
        int status = 0;
        ssize_t n = ReadConverted(chunk, sizeof chunk, &status);
        if (n < 0) return status;
        if (n == 0) break;
        line->append(chunk, static_cast<size_t>(n));
        size_t eol = line->find('\n');
        if (eol != std::string::npos) {
            rest = line->substr(eol + 1);
            line->resize(eol + 1);
            break;
        }
        if (line->size() > kMaxHeader)
            return Fail(adapter_, ZEL_E_FILE_READ, 0,
                        inPath_ + ": its first line is longer than " + std::to_string(kMaxHeader) +
                            " bytes, which no header is (header=yes)");
    }
    pending_ = *line + rest;
    pendingPos_ = 0;
    return 0;
}

int FileAdapter::NextFile() {
    FileCalls().close(inFd_);
    inFd_ = -1;
    ++fileIndex_;
    if (int rc = OpenFile(files_[fileIndex_])) return rc;
    if (int rc = StartDecoding()) return rc;
    regular_ = false;
    std::string line;
    if (options_.header) {
        if (int rc = TakeFirstLine(&line)) return rc;
        auto shown = [](std::string text) {
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return text;
        };
        if (!line.empty() && shown(line) != shown(header_))
            return Fail(adapter_, ZEL_E_FILE_READ, 0,
                        inPath_ + ": its header '" + shown(line) + "' is not the header of " + files_[0] + " ('" +
                            shown(header_) + "')");
        pending_.erase(0, line.size());  // the header of a later file is no data
    }
    // Files that do not end with a line break still end their last record.
    if (delivered_ && lastByte_ != '\n') pending_.insert(0, "\n");
    return 0;
}

// Tells a compressed input by its first bytes (compress=auto) and sets up
// its decoder, at the first Get (a pipe's first bytes may take their time).
// A compressed input is read to its end like a pipe.
int FileAdapter::StartDecoding() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    sniffed_ = true;
    decoder_.reset();
    held_.clear();
    rawPos_ = rawLen_ = 0;
    rawEnd_ = false;
    rawOffset_ = 0;
    Compression kind = options_.compress;
    if (options_.autoCompress) {
        unsigned char magic[kMagicBytes];
        size_t have = 0;
        while (have < kMagicBytes) {
            ssize_t n = regular_ ? io.pread(inFd_, magic + have, kMagicBytes - have, static_cast<off_t>(have))
                                 : io.read(inFd_, magic + have, kMagicBytes - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return FailErrno(adapter_, ZEL_E_FILE_READ, errno, inPath_);
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        if (!regular_) held_.assign(reinterpret_cast<char*>(magic), have);
        kind = CompressionOfMagic(magic, have);
    }
    if (kind != Compression::None) {
        decoder_ = Decoder::Make(kind);
        raw_.resize(kCompressedChunk);
        regular_ = false;  // its data's size is known only at its end
    }
    return StartTranscoding(false);
}

int FileAdapter::StartTranscoding(bool output) {
    transcoder_.reset();
    convertedPos_ = convertedLen_ = 0;
    convertedEnd_ = false;
    if (options_.charset.empty()) return 0;
    std::string why;
    transcoder_ = Transcoder::Make(options_.charset,
                                   output ? Transcoder::Direction::FromUtf8 : Transcoder::Direction::ToUtf8,
                                   options_.replaceBadChars, &why);
    if (!transcoder_) return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "FILE: " + why);
    converted_.resize(kCompressedChunk);
    if (!output) regular_ = false;  // its UTF-8 size is known only at its end
    return 0;
}

ssize_t FileAdapter::ReadRaw(char* data, size_t size) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    if (!held_.empty()) {
        size_t n = held_.size() < size ? held_.size() : size;
        std::memcpy(data, held_.data(), n);
        held_.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        ssize_t n = io.read(inFd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// With name_column=NAME: every line of csv data gets one more field, the
// name of the file it comes from (the header line: NAME).
ssize_t FileAdapter::ReadData(char* data, size_t size, int* status) {
    if (options_.nameColumn.empty()) return ReadFileData(data, size, status);
    while (named_.size() - namedPos_ == 0) {
        named_.clear();
        namedPos_ = 0;
        if (namedEnd_) return 0;
        char chunk[16384];
        ssize_t n = ReadFileData(chunk, sizeof chunk, status);
        if (n < 0) return -1;
        auto field = [this]() {
            if (options_.header && !nameHeaderDone_) {
                nameHeaderDone_ = true;
                return "," + options_.nameColumn;
            }
            const std::string& name = lineFile_;
            if (name.find_first_of(",\"\r\n") == std::string::npos) return "," + name;
            std::string quoted = ",\"";
            for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            return quoted + "\"";
        };
        if (n == 0) {
            namedEnd_ = true;
            if (lineOpen_) named_ += field() + (heldCr_ ? "\r" : "");
            lineOpen_ = heldCr_ = false;
            continue;
        }
        for (ssize_t k = 0; k < n; ++k) {
            char c = chunk[k];
            if (!lineOpen_) {
                lineOpen_ = true;
                lineFile_ = files_[fileIndex_];
            }
            if (heldCr_) {
                heldCr_ = false;
                if (c == '\n' && !nameQuoted_) {
                    named_ += field() + "\r\n";
                    lineOpen_ = false;
                    continue;
                }
                named_ += '\r';
            }
            if (c == '"') nameQuoted_ = !nameQuoted_;
            if (!nameQuoted_ && c == '\r') {
                heldCr_ = true;
                continue;
            }
            if (!nameQuoted_ && c == '\n') {
                named_ += field() + "\n";
                lineOpen_ = false;
                continue;
            }
            named_ += c;
        }
    }
    size_t n = std::min(size, named_.size() - namedPos_);
    std::memcpy(data, named_.data() + namedPos_, n);
    namedPos_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t FileAdapter::ReadFileData(char* data, size_t size, int* status) {
    for (;;) {
        ssize_t n = 0;
        if (pendingPos_ < pending_.size()) {
            n = static_cast<ssize_t>(std::min(size, pending_.size() - pendingPos_));
            std::memcpy(data, pending_.data() + pendingPos_, static_cast<size_t>(n));
            pendingPos_ += static_cast<size_t>(n);
            if (pendingPos_ == pending_.size()) {
                pending_.clear();
                pendingPos_ = 0;
            }
        } else {
            n = ReadConverted(data, size, status);
        }
        if (n > 0) {
            lastByte_ = data[n - 1];
            delivered_ = true;
            return n;
        }
        if (n < 0 || fileIndex_ + 1 >= files_.size()) return n;
        if (int rc = NextFile()) {
            *status = rc;
            return -1;
        }
    }
}

ssize_t FileAdapter::ReadConverted(char* data, size_t size, int* status) {
    if (!transcoder_) return ReadBytes(data, size, status);
    for (;;) {
        if (convertedPos_ == convertedLen_ && !convertedEnd_) {
            ssize_t n = ReadBytes(converted_.data(), converted_.size(), status);
            if (n < 0) return -1;
            convertedPos_ = 0;
            convertedLen_ = static_cast<size_t>(n);
            convertedEnd_ = n == 0;
        }
        size_t used = 0, made = 0;
        bool good = transcoder_->Convert(converted_.data() + convertedPos_, convertedLen_ - convertedPos_, &used, data,
                                         size, &made, convertedEnd_);
        convertedPos_ += used;
        if (!good) {
            *status = Fail(adapter_, ZEL_E_FILE_READ, 0,
                           inPath_ + ": byte " + std::to_string(transcoder_->BadOffset()) +
                               (decoder_ ? " of its data" : "") + " does not convert from " + options_.charset + " (" +
                               transcoder_->Error() + "); charset_errors=replace puts U+FFFD in its place");
            return -1;
        }
        if (made) return static_cast<ssize_t>(made);
        if (convertedEnd_ && convertedPos_ == convertedLen_) return 0;
    }
}

ssize_t FileAdapter::ReadBytes(char* data, size_t size, int* status) {
    if (!decoder_) {
        ssize_t n = ReadRaw(data, size);
        if (n < 0) *status = FailErrno(adapter_, ZEL_E_FILE_READ, errno, inPath_);
        return n;
    }
    for (;;) {
        if (rawPos_ == rawLen_ && !rawEnd_) {
            ssize_t n = ReadRaw(raw_.data(), raw_.size());
            if (n < 0) {
                *status = FailErrno(adapter_, ZEL_E_FILE_READ, errno, inPath_);
                return -1;
            }
            rawPos_ = 0;
            rawLen_ = static_cast<size_t>(n);
            rawEnd_ = n == 0;
        }
        size_t used = 0, made = 0;
        bool good = decoder_->Decode(raw_.data() + rawPos_, rawLen_ - rawPos_, &used, data, size, &made);
        unsigned long long at = rawOffset_ + used;
        rawPos_ += used;
        rawOffset_ += used;
        if (!good) {
            *status = Fail(adapter_, ZEL_E_FILE_READ, 0,
                           inPath_ + ": the compressed data is corrupt at byte " + std::to_string(at) + " (" +
                               decoder_->Error() + ")");
            return -1;
        }
        if (made) return static_cast<ssize_t>(made);
        if (rawEnd_ && rawPos_ == rawLen_) {
            if (decoder_->Complete()) return 0;
            *status = Fail(adapter_, ZEL_E_FILE_READ, 0,
                           inPath_ + ": the compressed data is cut short at byte " + std::to_string(rawOffset_) +
                               " (the file ends inside a compressed stream)");
            return -1;
        }
    }
}

void FileAdapter::CloseInput() {
    if (inFd_ >= 0) FileCalls().close(inFd_);
    inFd_ = -1;
    decoder_.reset();
    std::vector<char>().swap(raw_);
    held_.clear();
}

// Appends up to `count` bytes of the input to `stream`, page by page, read
// straight into the pages. *atEnd: a stream-like input ended.
int FileAdapter::ReadInto(ZELOBJ* stream, unsigned long long count, unsigned long long* got, bool* atEnd) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    *got = 0;
    *atEnd = false;
    while (*got < count) {
        unsigned long long left = count - *got;
        unsigned want = left < kPageSize ? static_cast<unsigned>(left) : kPageSize;
        ZELOBJ* page = nullptr;
        void* data = nullptr;
        unsigned pageSize = 0;
        if (int rc = zelStreamNewPage(stream, &page, want))
            return Fail(adapter_, rc, 0, inPath_ + ": no stream page of " + std::to_string(want) + " bytes");
        zelStreamPageGetInfo(page, &data, &pageSize);
        unsigned filled = 0;
        while (filled < want) {
            int status = 0;
            ssize_t n = regular_ ? io.pread(inFd_, static_cast<char*>(data) + filled, want - filled,
                                            static_cast<off_t>(offset_ + *got + filled))
                                 : ReadData(static_cast<char*>(data) + filled, want - filled, &status);
            if (n < 0) {
                if (regular_ && errno == EINTR) continue;
                int e = errno;
                zelStreamDeletePage(stream, page);
                return regular_ ? FailErrno(adapter_, ZEL_E_FILE_READ, e, inPath_) : status;
            }
            if (n == 0) break;
            filled += static_cast<unsigned>(n);
        }
        if (filled < want) {
            if (regular_) {
                zelStreamDeletePage(stream, page);
                struct stat st;
                unsigned long long now = io.fstat(inFd_, &st) == 0 ? static_cast<unsigned long long>(st.st_size)
                                                                    : offset_ + *got + filled;
                return Fail(adapter_, ZEL_E_EOF, 0,
                            inPath_ + ": the file shrank to " + std::to_string(now) +
                                " bytes while it was read (it had " + std::to_string(size_) + " bytes)");
            }
            *atEnd = true;
        }
        if (filled == 0) {
            zelStreamDeletePage(stream, page);
            break;
        }
        if (int rc = zelStreamWritePageEx(stream, page, filled)) {
            zelStreamDeletePage(stream, page);
            return Fail(adapter_, rc, 0,
                        "the input stream refused " + std::to_string(filled) + " bytes read from " + inPath_);
        }
        *got += filled;
        if (*atEnd) break;
    }
    return 0;
}

int FileAdapter::Get() {
    ClearDetail(adapter_);
    if (inTransaction_ && output_) return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0, "FILE: Get on an output card");
    if (inFd_ < 0) {
        if (done_) return ZEL_NO_DATA;
        if (IsOutputCard(adapter_)) return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0, "FILE: Get on an output card");
        // A Get outside a transaction reads all the same.
        FileOptions options;
        if (int rc = ParseOptions(&options)) return rc;
        options_ = options;
        if (int rc = OpenInput()) return rc;
    }
    if (!sniffed_) {
        if (int rc = StartDecoding()) return rc;
        if (!options_.nameColumn.empty()) regular_ = false;  // its size grows by the names
        if (files_.size() > 1) {
            regular_ = false;  // read to their ends, one after the other
            if (options_.header) {
                std::string line;
                if (int rc = TakeFirstLine(&line)) return rc;
                header_ = line;
            }
        }
    }
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetInputStreamObject(adapter_, &stream)) return rc;
    unsigned before = 0;
    zelStreamGetSize(stream, &before);
    // 0 is the bounded default burst; ZEL_FETCH_UNIT_ALL everything at once.
    unsigned long long unit = static_cast<unsigned>(IntegerProperty(adapter_, ZEL_ADAPTER_PROP_FETCH_UNIT, 0));
    if (unit == 0) unit = ZEL_FILE_DEFAULT_FETCH_UNIT;
    if (unit == ZEL_FETCH_UNIT_ALL) unit = ~0ull;
    unsigned long long want;
    if (regular_) {
        unsigned long long remaining = size_ - offset_;
        if (remaining == 0) {
            done_ = true;
            CloseInput();
            return ZEL_NO_DATA;
        }
        want = unit < remaining ? unit : remaining;
    } else {
        want = unit;
    }
    unsigned long long got = 0;
    bool atEnd = false;
    if (int rc = ReadInto(stream, want, &got, &atEnd)) {
        // A failed Get appends nothing: the same burst can be asked again.
        zelStreamSetSize(stream, before);
        return rc;
    }
    offset_ += got;
    bool last = regular_ ? offset_ == size_ : atEnd;
    if (!last) return ZEL_OK;
    done_ = true;
    CloseInput();
    return offset_ == 0 ? ZEL_NO_DATA : ZEL_ALL_DATA;
}

int FileAdapter::OpenOutput() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    const std::string& path = options_.path;
    target_ = path;
    written_ = 0;
    stored_ = 0;
    created_ = false;
    Compression kind = options_.compress;
    if (options_.autoCompress) kind = path == kStandardStream ? Compression::None : CompressionOfName(path);
    encoder_ = Encoder::Make(kind);
    if (int rc = StartTranscoding(true)) return rc;
    split_ = path.find('{') != std::string::npos;
    if (split_) return SplitBegin();
    if (path == kStandardStream) {
        // Standard output is written in place, burst by burst, with no
        // temporary file: what an aborted or failed run wrote stays written.
        int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, "standard output");
        outFd_ = fd;
        mode_ = OutputMode::Direct;
        return 0;
    }
    // A symbolic link at the target keeps pointing where it points: the
    // file it names is replaced.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved)) target_ = resolved;
    }
    bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return FailErrno(adapter_, ZEL_E_FILE_OPEN, EISDIR, path);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or pipe is written in place; nothing can be undone there.
        int fd = io.open(target_.c_str(), O_WRONLY | O_CLOEXEC | (options_.append ? O_APPEND : 0), 0);
        if (fd < 0) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, path);
        outFd_ = fd;
        mode_ = OutputMode::Direct;
        return 0;
    }
    // Replacing a file must not get round its write protection.
    if (exists && ::access(target_.c_str(), W_OK) != 0) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, path);
    const std::string dir = DirectoryOf(target_);
    RemoveStaleTemporaries(dir, TemporaryBase(target_));
    if (options_.mkdirs) {
        std::string partial;
        size_t at = 0;
        while (at != std::string::npos) {
            size_t slash = dir.find('/', at + 1);
            partial = dir.substr(0, slash);
            at = slash;
            if (partial.empty() || partial == "." || partial == "..") continue;
            if (io.mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
                return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, partial);
        }
    }
    if (options_.append) {
        int fd = io.open(target_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC, 0);
        if (fd < 0 && errno == ENOENT) {
            fd = io.open(target_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            created_ = fd >= 0;
        }
        if (fd < 0) {
            int e = errno;
            if (e == ENOENT)
                return Fail(adapter_, ZEL_E_FILE_OPEN, e,
                            path + ": " + std::strerror(e) + " (mkdirs=yes creates missing folders)");
            return FailErrno(adapter_, ZEL_E_FILE_OPEN, e, path);
        }
        if (io.fstat(fd, &st) != 0) {
            int e = errno;
            io.close(fd);
            // A failed start leaves no file behind that it created.
            if (created_) io.unlink(target_.c_str());
            created_ = false;
            return FailErrno(adapter_, ZEL_E_FILE_OPEN, e, path);
        }
        outFd_ = fd;
        before_ = static_cast<unsigned long long>(st.st_size);
        mode_ = OutputMode::Append;
        return 0;
    }
    // The temporary file: created exclusively (never through a link at its
    // name), owner-only until it is renamed into place. Its name carries the
    // process id, so that a later run can tell one whose process is gone.
    // Named in place (nothing allocates once the file exists).
    std::string name = dir + "/" + TemporaryBase(target_) + std::to_string(::getpid()) + "-XXXXXX";
    int fd = io.mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        std::string what = dir + ": cannot create a temporary file for " + path + ": " + std::strerror(e);
        if (e == ENOENT) what += " (mkdirs=yes creates missing folders)";
        return Fail(adapter_, ZEL_E_FILE_OPEN, e, what);
    }
    outFd_ = fd;
    temp_.swap(name);
    mode_ = OutputMode::Replace;
    return 0;
}

int FileAdapter::WriteAll(const void* data, size_t size) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    const char* p = static_cast<const char*>(data);
    while (size) {
        ssize_t n = io.write(outFd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        size -= static_cast<size_t>(n);
        stored_ += static_cast<unsigned long long>(n);
    }
    return 0;
}

// Converts UTF-8 to the output's charset, then writes it. -1: a character
// does not convert (the adapter's detail says which).
int FileAdapter::WriteConverted(const char* data, size_t size, bool last) {
    for (;;) {
        size_t used = 0, made = 0;
        if (!transcoder_->Convert(data, size, &used, converted_.data(), converted_.size(), &made, last)) return -1;
        if (made)
            if (int e = WriteData(converted_.data(), made)) return e;
        data += used;
        size -= used;
        if (size == 0 && (made < converted_.size())) return 0;
    }
}

int FileAdapter::WriteData(const void* data, size_t size) {
    if (!encoder_) return WriteAll(data, size);
    return encoder_->Write(static_cast<const char*>(data), size,
                           [this](const char* bytes, size_t n) { return WriteAll(bytes, n); });
}

int FileAdapter::EndEmptyOutput() {
    if (!encoder_ || written_ != 0 || stored_ != 0) return 0;
    auto sink = [this](const char* bytes, size_t n) { return WriteAll(bytes, n); };
    encoder_->Begin();
    if (int e = encoder_->End(sink)) return FailErrno(adapter_, ZEL_E_FILE_WRITE, e, options_.path);
    return 0;
}

int FileAdapter::Put() {
    ClearDetail(adapter_);
    if (!inTransaction_ || !output_ || (outFd_ < 0 && !split_))
        return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0,
                    inTransaction_ ? "FILE: Put on an input card" : "FILE: Put outside a transaction "
                                                                      "(BeginTransaction comes first)");
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetOutputStreamObject(adapter_, &stream)) return rc;
    unsigned size = 0, position = 0;
    zelStreamGetSize(stream, &size);
    if (size == 0) return 0;
    if (split_) {
        int rc = SplitPut(stream);
        if (rc == 0) written_ += size;
        return rc;
    }
    zelStreamTell(stream, &position);
    const unsigned long long storedBefore = stored_;
    const unsigned long long start = mode_ == OutputMode::Append ? before_ + stored_ : stored_;
    int error = 0;
    int status = 0;
    // A compressed output is one member or frame per Put, so that a failed
    // Put is cut off whole and the file stays a valid stream.
    if (encoder_) encoder_->Begin();
    if (transcoder_) transcoder_->Reset();
    // The bytes as the file takes them: converted first when the output has a charset.
    auto put = [this](const void* data, size_t n) {
        return transcoder_ ? WriteConverted(static_cast<const char*>(data), n, false) : WriteData(data, n);
    };
    zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    if (size <= kPageWriteLimit) {
        int isEnd = 0;
        while (!error && !status && zelStreamIsEnd(stream, &isEnd) == 0 && !isEnd) {
            ZELOBJ* page = nullptr;
            void* data = nullptr;
            unsigned n = 0;
            status = zelStreamReadPage(stream, &page);
            if (!status) status = zelStreamPageGetInfo(page, &data, &n);
            if (!status && n) error = put(data, n);
        }
    } else {
        std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
        unsigned n = 0;
        while (!error && !status && (status = zelStreamRead(stream, buffer.get(), kCopyBuffer, &n)) == 0 && n)
            error = put(buffer.get(), n);
    }
    if (!error && !status && transcoder_) error = WriteConverted(nullptr, 0, true);
    if (!error && !status && encoder_)
        error = encoder_->End([this](const char* bytes, size_t n) { return WriteAll(bytes, n); });
    zelStreamSeek(stream, static_cast<long>(position), ZEL_STREAM_SEEK_SET);
    if (!error && !status) {
        written_ += size;
        return 0;
    }
    // A failed Put leaves the file as it was before it, so that it can be
    // repeated.
    stored_ = storedBefore;
    if (mode_ != OutputMode::Direct) {
        const ZEL_RM_FILE_CALLS& io = FileCalls();
        io.ftruncate(outFd_, static_cast<off_t>(start));
        ::lseek(outFd_, static_cast<off_t>(mode_ == OutputMode::Append ? 0 : start),
                mode_ == OutputMode::Append ? SEEK_END : SEEK_SET);
    }
    if (status) return Fail(adapter_, status, 0, options_.path + ": the output stream could not be read");
    if (error < 0)
        return Fail(adapter_, ZEL_E_FILE_WRITE, 0,
                    options_.path + ": byte " + std::to_string(written_ + transcoder_->BadOffset()) +
                        " of the output does not convert to " + options_.charset + " (" + transcoder_->Error() +
                        "); charset_errors=replace writes \"?\" in its place");
    return FailErrno(adapter_, ZEL_E_FILE_WRITE, error, options_.path);
}

int FileAdapter::CommitOutput() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    const std::string& path = options_.path;
    if (split_) return SplitCommit();
    if (mode_ != OutputMode::Append || created_)
        if (int rc = EndEmptyOutput()) {
            RollbackOutput();
            return rc;
        }
    int fd = outFd_;
    outFd_ = -1;
    if (mode_ == OutputMode::Direct) {
        io.close(fd);
        return 0;
    }
    if (options_.sync && io.fsync(fd) != 0) {
        int e = errno;
        outFd_ = fd;
        RollbackOutput();
        return FailErrno(adapter_, ZEL_E_FILE_WRITE, e, path);
    }
    if (mode_ == OutputMode::Append) {
        if (io.close(fd) != 0 && errno != EINTR) {
            int e = errno;
            return FailErrno(adapter_, ZEL_E_FILE_WRITE, e, path);
        }
        return 0;
    }
    if (io.rename(temp_.c_str(), target_.c_str()) != 0) {
        int e = errno;
        io.close(fd);
        io.unlink(temp_.c_str());
        temp_.clear();
        return FailErrno(adapter_, ZEL_E_FILE_WRITE, e, path);
    }
    temp_.clear();
    int status = 0;
    if (io.fchmod(fd, 0666 & ~CurrentUmask()) != 0)
        status = FailErrno(adapter_, ZEL_E_FILE_WRITE, errno, path + ": written, but its mode could not be set");
    io.close(fd);
    if (options_.sync) {
        int dirFd = io.open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (dirFd >= 0) {
            if (io.fsync(dirFd) != 0 && errno != EINVAL && !status)
                status = FailErrno(adapter_, ZEL_E_FILE_WRITE, errno,
                                   path + ": written, but its folder could not be flushed to the disk");
            io.close(dirFd);
        }
    }
    return status;
}

void FileAdapter::RollbackOutput() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    if (split_) {
        SplitRollback();
        return;
    }
    if (outFd_ < 0) return;
    switch (mode_) {
    case OutputMode::Replace:
        io.close(outFd_);
        if (!temp_.empty()) io.unlink(temp_.c_str());
        temp_.clear();
        break;
    case OutputMode::Append:
        if (created_) {
            io.unlink(target_.c_str());
        } else {
            io.ftruncate(outFd_, static_cast<off_t>(before_));
        }
        io.close(outFd_);
        break;
    case OutputMode::Direct:
        io.close(outFd_);
        break;
    }
    outFd_ = -1;
}

int FileAdapter::End(int value) {
    ClearDetail(adapter_);
    if (value != ZEL_TX_COMMIT && value != ZEL_TX_ROLLBACK)
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                    "FILE: EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not " +
                        std::to_string(value));
    done_ = false;
    if (!inTransaction_) {
        CloseInput();
        return 0;
    }
    inTransaction_ = false;
    const bool commit = value == ZEL_TX_COMMIT;
    const int onSuccess = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_KEEP);
    const int onFailure = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_FAILURE, ZEL_ON_FAILURE_ROLLBACK);
    if (!output_) {
        CloseInput();
        if (commit && onSuccess == ZEL_ON_SUCCESS_DELETE)
            for (const std::string& file : files_.empty() ? std::vector<std::string>{options_.path} : files_)
                if (FileCalls().unlink(file.c_str()) != 0)
                    return FailErrno(adapter_, ZEL_E_FILE_WRITE, errno, file + ": the source cannot be removed");
        return 0;
    }
    bool keep;
    if (commit)
        keep = onSuccess != ZEL_ON_SUCCESS_DELETE && !(onSuccess == ZEL_ON_SUCCESS_CREATE_ON_CONTENT && written_ == 0);
    else
        keep = onFailure == ZEL_ON_FAILURE_COMMIT;
    if (keep) return CommitOutput();
    RollbackOutput();
    return 0;
}

int FileAdapter::WriteBurst(const char* data, size_t size, bool firstPiece, bool lastPiece) {
    if (firstPiece) {
        if (encoder_) encoder_->Begin();
        if (transcoder_) transcoder_->Reset();
    }
    int error = transcoder_ ? WriteConverted(data, size, false) : WriteData(data, size);
    if (!error && lastPiece && transcoder_) error = WriteConverted(nullptr, 0, true);
    if (!error && lastPiece && encoder_)
        error = encoder_->End([this](const char* bytes, size_t n) { return WriteAll(bytes, n); });
    return error;
}

// ---- split outputs -----------------------------------------------------------

int FileAdapter::SplitBegin() {
    const std::string& path = options_.path;
    size_t open = path.find('{'), close = path.find('}', open);
    splitPrefix_ = path.substr(0, open);
    splitField_ = path.substr(open + 1, close - open - 1);
    splitSuffix_ = path.substr(close + 1);
    // The field's position among the card's fields ("name<TAB>type" lines).
    const char* fields = nullptr;
    if (zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_FIELDS, 0, &fields, nullptr) != 0 || !fields) fields = "";
    std::string names, list = fields;
    size_t column = 0, at = 0;
    bool found = false;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string name = list.substr(at, list.find('\t', at) < end ? list.find('\t', at) - at : end - at);
        if (!found && name == splitField_) {
            splitColumn_ = column;
            found = true;
        }
        names += (names.empty() ? "" : ", ") + name;
        ++column;
        at = end + 1;
    }
    if (!found)
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                    "FILE: " + path + " splits by the field '" + splitField_ + "', which the card does not have" +
                        (names.empty() ? std::string() : " (it has " + names + ")"));
    parts_.clear();
    openParts_ = 0;
    splitHeader_.clear();
    splitHeaderTaken_ = !options_.header;
    splitCarry_.clear();
    mode_ = OutputMode::Replace;
    return 0;
}

// A value names a file in the pattern's folder, and nothing else: one that
// would reach another folder, or is no file name, is refused.
bool SplitValueProblem(const std::string& value, std::string* why) {
    if (value.empty()) *why = "is empty";
    else if (value == "." || value == "..") *why = "is '" + value + "'";
    else if (value.find('/') != std::string::npos) *why = "holds '/'";
    else if (value.find('\0') != std::string::npos || value.find('\n') != std::string::npos ||
             value.find('\r') != std::string::npos)
        *why = "holds a control character";
    else if (value.size() > 200) *why = "is longer than 200 bytes";
    else return false;
    return true;
}

// The value of the split field in one csv record (its bytes without the
// line end): quotes taken off.
std::string CsvFieldAt(const char* p, size_t n, size_t column) {
    size_t field = 0, i = 0;
    std::string value;
    while (i <= n) {
        bool quoted = i < n && p[i] == '"';
        std::string text;
        if (quoted) {
            ++i;
            while (i < n) {
                if (p[i] == '"') {
                    if (i + 1 < n && p[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += p[i++];
            }
        }
        while (i < n && p[i] != ',') text += p[i++];
        if (field == column) return text;
        ++field;
        ++i;  // past the comma
    }
    return std::string();
}

int FileAdapter::SplitRoute(const char* record, size_t size) {
    size_t body = size;
    if (body && record[body - 1] == '\n') --body;
    if (body && record[body - 1] == '\r') --body;
    if (!splitHeaderTaken_) {
        splitHeader_.assign(record, size);
        splitHeaderTaken_ = true;
        return 0;
    }
    std::string value = CsvFieldAt(record, body, splitColumn_);
    std::string why;
    if (SplitValueProblem(value, &why))
        return Fail(adapter_, ZEL_E_FILE_WRITE, 0,
                    options_.path + ": the value '" + value.substr(0, 60) + "' of " + splitField_ + " " + why +
                        ", so it names no file in the pattern's folder; the record is not written");
    Part& part = parts_[value];
    if (part.target.empty()) {
        part.target = splitPrefix_ + value + splitSuffix_;
        part.createdNow = true;
        part.pending = splitHeader_;
    }
    part.pending.append(record, size);
    return 0;
}

int FileAdapter::SplitOpen(Part& part) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    part.useTick = ++tick_;
    if (part.fd >= 0) return 0;
    if (openParts_ >= options_.maxOpen) {
        // The bound on open files: the one used longest ago is closed (its
        // temporary file stays, to be opened again).
        Part* oldest = nullptr;
        for (auto& entry : parts_)
            if (entry.second.fd >= 0 && (!oldest || entry.second.useTick < oldest->useTick)) oldest = &entry.second;
        if (oldest) {
            io.close(oldest->fd);
            oldest->fd = -1;
            --openParts_;
        }
    }
    if (part.temp.empty()) {
        std::string dir = DirectoryOf(part.target), base = BaseOf(part.target);
        if (base.size() > 200) base.resize(200);
        std::string name = dir + "/." + base + ".zel-XXXXXX";
        int fd = io.mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            int e = errno;
            std::string what = dir + ": cannot create a temporary file for " + part.target + ": " + std::strerror(e);
            if (e == ENOENT) what += " (mkdirs=yes creates missing folders)";
            return Fail(adapter_, ZEL_E_FILE_OPEN, e, what);
        }
        part.temp.swap(name);
        part.fd = fd;
    } else {
        part.fd = io.open(part.temp.c_str(), O_WRONLY | O_CLOEXEC, 0);
        if (part.fd < 0) return FailErrno(adapter_, ZEL_E_FILE_OPEN, errno, part.temp);
        ::lseek(part.fd, static_cast<off_t>(part.stored), SEEK_SET);
    }
    ++openParts_;
    return 0;
}

int FileAdapter::SplitPut(ZELOBJ* stream) {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    unsigned position = 0;
    zelStreamTell(stream, &position);
    zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    for (auto& entry : parts_) {
        entry.second.before = entry.second.stored;
        entry.second.pending.clear();
    }
    std::string carry;
    bool inQuotes = false;
    int rc = 0;
    // Records end at a line feed outside quotes (csv as the engine writes it).
    std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
    unsigned n = 0;
    while (!rc && (rc = zelStreamRead(stream, buffer.get(), kCopyBuffer, &n)) == 0 && n) {
        size_t from = 0;
        for (size_t i = 0; i < n && !rc; ++i) {
            char c = buffer[i];
            if (c == '"') inQuotes = !inQuotes;
            else if (c == '\n' && !inQuotes) {
                carry.append(buffer.get() + from, i + 1 - from);
                rc = SplitRoute(carry.data(), carry.size());
                carry.clear();
                from = i + 1;
            }
        }
        if (!rc) carry.append(buffer.get() + from, n - from);
    }
    if (!rc && !carry.empty()) rc = SplitRoute(carry.data(), carry.size());
    zelStreamSeek(stream, static_cast<long>(position), ZEL_STREAM_SEEK_SET);
    // Each file's records of this burst as one member (compressed), written whole.
    int error = 0;
    std::string failed;
    for (auto& entry : parts_) {
        Part& part = entry.second;
        if (rc || error || part.pending.empty()) continue;
        if ((rc = SplitOpen(part)) != 0) break;
        outFd_ = part.fd;
        stored_ = part.stored;
        error = WriteBurst(part.pending.data(), part.pending.size(), true, true);
        part.stored = stored_;
        outFd_ = -1;
        if (error) failed = part.target;
    }
    if (!rc && !error) {
        for (auto& entry : parts_) {
            entry.second.pending.clear();
            entry.second.createdNow = false;
        }
        return 0;
    }
    // A failed Put leaves every file as it was before it.
    for (auto it = parts_.begin(); it != parts_.end();) {
        Part& part = it->second;
        part.pending.clear();
        if (part.createdNow) {
            if (part.fd >= 0) {
                io.close(part.fd);
                --openParts_;
            }
            if (!part.temp.empty()) io.unlink(part.temp.c_str());
            it = parts_.erase(it);
            continue;
        }
        if (part.stored != part.before && SplitOpen(part) == 0) {
            io.ftruncate(part.fd, static_cast<off_t>(part.before));
            ::lseek(part.fd, static_cast<off_t>(part.before), SEEK_SET);
        }
        part.stored = part.before;
        ++it;
    }
    if (rc) return rc;
    if (error < 0)
        return Fail(adapter_, ZEL_E_FILE_WRITE, 0,
                    failed + ": the output does not convert to " + options_.charset + " (" + transcoder_->Error() +
                        "); charset_errors=replace writes \"?\" in its place");
    return FailErrno(adapter_, ZEL_E_FILE_WRITE, error, failed);
}

int FileAdapter::SplitCommit() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    int status = 0;
    std::set<std::string> folders;
    for (auto& entry : parts_) {
        Part& part = entry.second;
        if (!status && SplitOpen(part) != 0) status = ZEL_E_FILE_OPEN;
        if (!status && options_.sync && io.fsync(part.fd) != 0)
            status = FailErrno(adapter_, ZEL_E_FILE_WRITE, errno, part.target);
        if (!status && io.fchmod(part.fd, 0666 & ~CurrentUmask()) != 0)
            status = FailErrno(adapter_, ZEL_E_FILE_WRITE, errno, part.target + ": its mode could not be set");
        if (status) break;
        folders.insert(DirectoryOf(part.target));
    }
    if (status) {
        SplitRollback();
        return status;
    }
    // Every file is complete: each replaces its target.
    for (auto& entry : parts_) {
        Part& part = entry.second;
        if (part.fd >= 0) io.close(part.fd);
        part.fd = -1;
        if (io.rename(part.temp.c_str(), part.target.c_str()) != 0 && !status) {
            status = FailErrno(adapter_, ZEL_E_FILE_WRITE, errno, part.target);
            io.unlink(part.temp.c_str());
        }
        part.temp.clear();
    }
    openParts_ = 0;
    if (options_.sync)
        for (const std::string& dir : folders) {
            int dirFd = io.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
            if (dirFd >= 0) {
                io.fsync(dirFd);
                io.close(dirFd);
            }
        }
    parts_.clear();
    return status;
}

void FileAdapter::SplitRollback() {
    const ZEL_RM_FILE_CALLS& io = FileCalls();
    for (auto& entry : parts_) {
        Part& part = entry.second;
        if (part.fd >= 0) io.close(part.fd);
        if (!part.temp.empty()) io.unlink(part.temp.c_str());
    }
    parts_.clear();
    openParts_ = 0;
}

// Runs from the destructor and so leaves the adapter's properties alone.
void FileAdapter::Abandon() {
    CloseInput();
    if (output_) RollbackOutput();
    inTransaction_ = false;
}

// ---- the adapters that exist ----------------------------------------------

// Guards s_adapters; each FileAdapter is then used by one thread at a time.
std::mutex s_adaptersLock;
// The unique_ptr keeps a FileAdapter at its address when the map grows, so a pointer from Find
// holds until the entry is erased or replaced.
std::unordered_map<ZELOBJ*, std::unique_ptr<FileAdapter>> s_adapters;

FileAdapter* Find(ZELOBJ* adapter) {
    std::lock_guard<std::mutex> hold(s_adaptersLock);
    auto it = s_adapters.find(adapter);
    return it == s_adapters.end() ? nullptr : it->second.get();
}

// Runs `body` on the adapter's state, with no exception let out.
template <class F>
int WithAdapter(const char* entry, ZELOBJ* adapter, F&& body) {
    return EntryCall(entry, static_cast<int>(ZEL_E_EXCEPTION), [&]() -> int {
        FileAdapter* state = Find(adapter);
        // No entry means that Created has not run for this adapter or that Destroying has.
        if (!state) return ZEL_E_ILLEGAL_CALL;
        return body(*state);
    });
}

int Created(ZELOBJ* adapter) {
    return EntryCall("FILE created", static_cast<int>(ZEL_E_NO_MEMORY), [&]() -> int {
        auto state = std::make_unique<FileAdapter>(adapter);
        std::lock_guard<std::mutex> hold(s_adaptersLock);
        s_adapters[adapter] = std::move(state);
        return 0;
    });
}

void Destroying(ZELOBJ* adapter) {
    EntryCallVoid("FILE destroying", [&]() {
        // Taken out of the map under the lock but destroyed after it, so a slow close or unlink
        // does not hold up the other adapters.
        std::unique_ptr<FileAdapter> state;
        {
            std::lock_guard<std::mutex> hold(s_adaptersLock);
            auto it = s_adapters.find(adapter);
            if (it == s_adapters.end()) return;
            state = std::move(it->second);
            s_adapters.erase(it);
        }
        state.reset();  // rolls back what is open
    });
}

int CompareResources(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    return WithAdapter("FILE CompareResources", adapter, [&](FileAdapter& self) -> int {
        FileAdapter* that = Find(other);
        int answer = 1;
        // One file by any name: a relative path, a symbolic or a hard link.
        // A card whose command line names no file shares nothing.
        if (that) answer = CompareFileIdentities(self.Resource(), that->Resource());
        if (result) *result = answer;
        return 0;
    });
}

int Get(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("FILE Get", adapter, [](FileAdapter& self) { return self.Get(); });
}
int Put(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("FILE Put", adapter, [](FileAdapter& self) { return self.Put(); });
}
int BeginTransaction(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("FILE BeginTransaction", adapter, [](FileAdapter& self) { return self.Begin(); });
}
int EndTransaction(ZELOBJ* adapter, ZELOBJ*, int value) {
    return WithAdapter("FILE EndTransaction", adapter, [&](FileAdapter& self) { return self.End(value); });
}
int Listen(ZELOBJ* adapter, ZELOBJ*) {
    return EntryCall("FILE Listen", static_cast<int>(ZEL_E_NOT_SUPPORTED), [&]() -> int {
        // Needs no FileAdapter, so it gives this answer for an adapter without an entry as well.
        return Fail(adapter, ZEL_E_NOT_SUPPORTED, 0, "FILE: an adapter for files does not listen");
    });
}
int ValidateProperties(ZELOBJ* adapter) {
    return WithAdapter("FILE ValidateProperties", adapter, [](FileAdapter& self) { return self.Validate(); });
}
int ValidateConnection(ZELOBJ*, ZELOBJ*) { return 0; }
int CompareConnection(ZELOBJ*, ZELOBJ*, int* result) {
    // 0 is the value that CompareResources uses for a match, so any two connections count as the
    // same.
    if (result) *result = 0;
    return 0;
}
int OnNotify(ZELOBJ*, int, int, ZELOBJ*) { return 0; }

ZEL_ADAPTER_VTABLE s_table = {nullptr,  CompareResources,   CompareResources,   Get,
                              Put,      BeginTransaction,   EndTransaction,     Listen,
                              ValidateProperties, ValidateConnection, CompareConnection, OnNotify};

const ZEL_PLUGIN_TABLE s_plugin = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, kFileAdapterName,
                                   &s_table, nullptr, Created, Destroying};

}  // namespace

// The table is static, so the pointer stays good while the library is loaded, and the caller does
// not free it.
const ZEL_PLUGIN_TABLE* FileAdapterTable() { return &s_plugin; }

}  // namespace zelengine
