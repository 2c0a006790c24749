/*
 * Collects what one map run did and renders it as an XML document, kept in memory through the Emd
 * record or written to a file. Start and Finish bracket the run and take its times and result; in
 * between, the caller fills the cards and reports settings and rejects. Document renders that
 * state without changing it, and Deliver chooses the target, so Deliver belongs after Finish. A
 * document in memory is held under the echoData flag until FreeRunEchoData releases it.
 */
#include "platapi/run/audit.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platapi/run/run_trace.h"
#include "zel/zel_frame.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

// Text for an XML attribute: escaped, with bytes that XML cannot carry
// (control characters, broken UTF-8) as '?'.
void AppendAttr(std::string& out, const std::string& s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                // These three go out as character references, because an XML parser turns the raw
                // characters into spaces when it normalizes an attribute value.
                case '\t': out += "&#9;"; break;
                case '\n': out += "&#10;"; break;
                case '\r': out += "&#13;"; break;
                default: out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // The lead byte gives the sequence length, 0 for a stray continuation byte such as 0x80.
        // The pair 0xC3 0xA9 is copied whole; a lone 0xC3 at the end fails i + len <= n, so
        // nothing past the end is read.
        size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        bool ok = len && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) ok = (p[i + k] & 0xC0) == 0x80;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out.push_back('?');
            ++i;
        }
    }
}

void Attr(std::string& out, const char* name, const std::string& value) {
    out += ' ';
    out += name;
    out += "=\"";
    AppendAttr(out, value);
    out += '"';
}

void Attr(std::string& out, const char* name, uint64_t value) { Attr(out, name, std::to_string(value)); }

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s < 0 ? 0 : s);
    return text;
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Seconds and milliseconds come from one count and so belong to the same instant: 5250 ms
    // gives second 5 and .250. The time is UTC, hence the Z.
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    time_t secs = static_cast<time_t>(ms / 1000);
    struct tm tm;
    gmtime_r(&secs, &tm);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

// strnlen stops at size, so an array filled to its last byte without a terminator is still read
// within its bounds.
std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

std::atomic<unsigned> s_auditSequence{0};  // makes unique audit file names unique within the process

// Writes `doc` to the file at `path` so that the file never holds part of a
// document. Empty, or why it failed ("cannot be written (...)").
std::string WriteAuditFile(const std::string& path, const std::string& doc, bool append) {
    // libzel's stream copy replaces a file only with a whole new one
    // (permissions and symbolic links kept) and cuts a failed append back.
    ZELOBJ* stream = nullptr;
    int rc = zelStreamCreate(&stream, static_cast<unsigned>(doc.size()) + 1, nullptr, nullptr, 0);
    // Each step runs only while rc is 0, so rc keeps the first failure.
    if (rc == 0) rc = zelStreamWrite(stream, doc.data(), static_cast<unsigned>(doc.size()));
    if (rc == 0) rc = zelStreamToFile(stream, path.c_str(), append ? 1 : 0);
    if (stream) zelStreamDestroy(stream);
    if (rc == 0) return std::string();
    const char* text = nullptr;
    zelGetLastError(&text, nullptr, nullptr);
    return std::string("cannot be written (") + (text ? text : std::to_string(rc)) + ")";
}

}  // namespace

// The options are kept by reference and must outlive this object; only auditSwitch is copied here.
RunAudit::RunAudit(const tagExecutionOptions& options, const std::string& mapName)
    : options_(options), on_(options.auditSwitch != 0), mapName_(mapName) {}

// The wall clock serves the times shown in the document, the steady clock the elapsed time, which
// a change of the system time cannot distort. With the end set to the start, Elapsed is 0 until
// Finish.
void RunAudit::Start() {
    startWall_ = std::chrono::system_clock::now();
    start_ = std::chrono::steady_clock::now();
    end_ = start_;
    endWall_ = startWall_;
}

double RunAudit::Elapsed() const { return std::chrono::duration<double>(end_ - start_).count(); }

void RunAudit::Reject(const std::string& card, uint64_t record, const std::string& field, const std::string& reason) {
    // The count goes up even with auditing off or the list full, so 1500 rejects give count 1500
    // and listed 1000; the cap bounds the memory they take.
    ++rejectCount_;
    if (!on_ || rejects_.size() >= kListedRejects) return;
    rejects_.push_back(RejectAudit{card, record, field, reason});
}

void RunAudit::Finish(unsigned short result, const std::string& message, int attempts) {
    end_ = std::chrono::steady_clock::now();
    endWall_ = std::chrono::system_clock::now();
    result_ = result;
    message_ = message;
    attempts_ = attempts;
}

// With detailed false, the bursts and the single rejects are left out and the document is marked
// as truncated; settings and totals stay.
std::string RunAudit::Document(bool detailed) const {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Audit";
    Attr(x, "version", 1);
    Attr(x, "map", mapName_);
    Attr(x, "result", result_);
    Attr(x, "message", message_);
    Attr(x, "start", IsoTime(startWall_));
    Attr(x, "end", IsoTime(endWall_));
    Attr(x, "elapsed", Seconds(Elapsed()));
    Attr(x, "attempts", static_cast<uint64_t>(attempts_));
    if (!detailed) Attr(x, "truncated", 1);
    x += ">\n";
    if (options_.auditSettingsMap) {
        x += "  <Settings>\n";
        for (const auto& s : settings_) {
            x += "    <Setting";
            Attr(x, "name", s.first);
            Attr(x, "value", s.second);
            x += "/>\n";
        }
        x += "  </Settings>\n";
    }
    x += "  <Cards>\n";
    for (const CardAudit& c : cards) {
        x += "    <Card";
        Attr(x, "number", static_cast<uint64_t>(c.number));
        Attr(x, "direction", c.input ? "input" : "output");
        Attr(x, "name", c.name);
        Attr(x, "adapter", c.adapter);
        Attr(x, "records", c.records);
        Attr(x, "bytes", c.bytes);
        if (c.input) Attr(x, "rejects", c.rejects);
        Attr(x, "bursts", c.bursts);
        Attr(x, "elapsed", Seconds(c.seconds));
        // Without settings or bursts the card element is closed at once. c.info is borrowed, so
        // the card information must still exist when the document is built.
        bool settings = options_.auditSettingsData && c.info;
        bool bursts = detailed && options_.auditBurstExecution && !c.burstList.empty();
        if (!settings && !bursts) {
            x += "/>\n";
            continue;
        }
        x += ">\n";
        if (settings) {
            const tagCardInfo& i = *c.info;
            x += "      <Settings";
            Attr(x, "commandLine", c.commandLine);
            Attr(x, "fetchUnit", i.fetchUnit);
            Attr(x, "retry", static_cast<uint64_t>(i.retry != 0));
            Attr(x, "retryAttempts", i.retryAttempts);
            Attr(x, "retryInterval", i.retryInterval);
            Attr(x, "backup", static_cast<uint64_t>(i.backup != 0));
            Attr(x, "backupPath", Field(i.backupPath, sizeof i.backupPath));
            Attr(x, "onSuccess", i.onSuccess);
            Attr(x, "onFailure", static_cast<uint64_t>(i.onFailure ? 1 : 2));
            x += "/>\n";
        }
        if (bursts) {
            for (const BurstAudit& b : c.burstList) {
                x += "      <Burst";
                Attr(x, "number", b.number);
                Attr(x, "records", b.records);
                Attr(x, "bytes", b.bytes);
                Attr(x, "elapsed", Seconds(b.seconds));
                if (b.dropped) Attr(x, "dropped", 1);
                x += "/>\n";
            }
        }
        x += "    </Card>\n";
    }
    x += "  </Cards>\n";
    x += "  <Rejects";
    Attr(x, "count", rejectCount_);
    bool list = detailed && options_.auditSummaryExecution && !rejects_.empty();
    if (list) Attr(x, "listed", static_cast<uint64_t>(rejects_.size()));
    if (!list) {
        x += "/>\n";
    } else {
        x += ">\n";
        for (const RejectAudit& r : rejects_) {
            x += "    <Reject";
            Attr(x, "card", r.card);
            Attr(x, "record", r.record);
            Attr(x, "field", r.field);
            Attr(x, "reason", r.reason);
            x += "/>\n";
        }
        x += "  </Rejects>\n";
    }
    x += "</Audit>\n";
    return x;
}

// Returns an empty string when auditing is off or the document was delivered, else a message.
// Memory is chosen if either the options or the Emd record ask for it.
std::string RunAudit::Deliver(tagEmdRecord* emd) const {
    if (!on_) return std::string();
    bool memory = options_.auditLocation != 0 || (emd && emd->auditLocation);
    std::string doc = Document(true);
    if (memory) {
        if (!emd || !emd->auditData) return "the audit document has nowhere to go (no audit record)";
        // The limit counts KiB: 4 allows 4096 bytes, 0 or less means no limit. A longer document
        // is rendered again in its short form, because cutting it would leave broken XML.
        size_t limit = options_.auditMemorySized > 0 ? static_cast<size_t>(options_.auditMemorySized) * 1024 : 0;
        if (limit && doc.size() > limit) doc = Document(false);
        // A document still held from before is released first, or its memory would leak once data
        // is overwritten.
        FreeRunEchoData(emd);
        unsigned char* data = static_cast<unsigned char*>(std::malloc(doc.size()));
        if (!data) return "no memory for the audit document";
        std::memcpy(data, doc.data(), doc.size());
        // No terminating zero is stored, so readers must go by length. The buffer must come from
        // malloc, since FreeRunEchoData calls free on it once echoData is set.
        emd->auditData->data = data;
        emd->auditData->length = static_cast<unsigned>(doc.size());
        emd->echoData = 1;
        return std::string();
    }
    std::string path = Field(options_.auditPath, sizeof options_.auditPath);
    std::string dir, file;
    SplitRunFilePath(path, dir, file);
    if (file.empty()) file = (mapName_.empty() ? std::string("map") : mapName_) + ".audit.xml";
    if (options_.auditFileUnique && !options_.auditFileCustom) {
        // The unique part goes before the last extension: orders.audit.xml splits into
        // orders.audit and .xml. The sequence number separates runs of one process that start in
        // the same millisecond.
        size_t dot = file.rfind('.');
        std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
        std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
        std::string stamp = IsoTime(startWall_);
        for (char& c : stamp)
            if (c == ':' || c == '.') c = '-';
        file = stem + "-" + stamp + "-" + std::to_string(getpid()) + "-" + std::to_string(++s_auditSequence) + ext;
    }
    std::string full = dir + "/" + file;
    std::string problem = WriteAuditFile(full, doc, options_.auditFileAction != 0);
    return problem.empty() ? problem : "the audit file " + full + " " + problem;
}

// Clearing echoData makes a second call do nothing, so a buffer is not freed twice. The auditData
// structure itself stays allocated.
void FreeRunEchoData(tagEmdRecord* emd) {
    if (!emd || !emd->echoData) return;
    if (emd->auditData) {
        std::free(emd->auditData->data);
        emd->auditData->data = nullptr;
        emd->auditData->length = 0;
    }
    emd->echoData = 0;
}

}  // namespace zelengine
