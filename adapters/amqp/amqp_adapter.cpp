// AMQP: a plug-in adapter for message brokers (libzelamqp.so).
//
// Input:  url=amqp://user@host:port/vhost queue=NAME [prefetch=N] [listen=SECONDS|forever]
//         [batch=N] [timeout=SECONDS] [passfile=FILE] [password_env=VAR]
//   One message is one record (its body, then a line end when it has none).
//   A run takes a batch of messages (NumMessages, else batch=, else 1) in
//   bursts of FetchUnit messages, waiting ListenTime seconds (else listen=)
//   for the first. The run's messages are acknowledged when the input's
//   transaction commits, which the engine does after every output committed;
//   a failed or aborted run gives them back to the queue (they are delivered
//   again). The connection and the consumer stay open from run to run, so a
//   listening host (zelrun --listen) gets each message as it arrives.
// Output: url=... exchange=NAME [routing_key=KEY] [persistent=yes|no] [mandatory=yes|no]
//         [timeout=SECONDS] [passfile=FILE] [password_env=VAR]
//   Every line of the output is one message. The run's messages are kept
//   (in memory, then in a temporary file) and published when the output
//   commits, with publisher confirms: the commit answers success only when
//   the broker confirmed every message. A failed run publishes nothing.
//
// The password never travels in the command line (it would show in traces
// and audits): it comes from passfile=, the variable named by password_env=,
// or ZEL_AMQP_PASSWORD.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "amqp_link.h"
#include "zel/kit/kit.hpp"

namespace zelamqp {
namespace {

constexpr const char* kName = "AMQP";
constexpr int kForever = -1;
constexpr unsigned kDefaultTimeout = 30;          // seconds
constexpr size_t kSpoolMemory = 4u << 20;         // output bytes kept in memory before the spool file
constexpr size_t kConfirmWindow = 4096;           // messages published before their confirms are awaited

struct Options {
    Endpoint endpoint;
    std::string url, queue, exchange, routingKey, passfile, passwordEnv;
    unsigned prefetch = 0;  // 0: the batch
    int listen = 0;         // seconds; kForever
    unsigned batch = 1;
    unsigned timeout = kDefaultTimeout;
    bool persistent = true;
    bool mandatory = true;
};

// The output's records of one run: in memory up to kSpoolMemory bytes, the
// rest in an unnamed temporary file.
class Spool {
public:
    ~Spool() { Clear(); }
    bool Append(const char* data, size_t size, std::string* error) {
        if (!file_ && memory_.size() + size <= kSpoolMemory) {
            memory_.append(data, size);
            return true;
        }
        if (!file_) {
            file_ = std::tmpfile();
            if (!file_) {
                *error = std::string("cannot make a temporary file for the messages: ") + std::strerror(errno);
                return false;
            }
        }
        if (std::fwrite(data, 1, size, file_) != size) {
            *error = std::string("cannot keep the messages in a temporary file: ") + std::strerror(errno);
            return false;
        }
        fileSize_ += static_cast<long>(size);
        return true;
    }
    // Cuts the spool back to `mark` (from Mark): a failed Put leaves nothing.
    struct Position {
        size_t memory = 0;
        long file = 0;
    };
    Position Mark() const { return {memory_.size(), fileSize_}; }
    void CutBack(const Position& p) {
        memory_.resize(p.memory);
        fileSize_ = p.file;
        if (file_) std::fseek(file_, p.file, SEEK_SET);
    }
    // Hands every line (without its line end) to `line`, which answers true
    // to go on.
    template <class F>
    bool ForEachLine(F&& line, std::string* error) {
        std::string carry;
        auto feed = [&](const char* data, size_t size) -> bool {
            size_t start = 0;
            for (size_t i = 0; i < size; ++i) {
                if (data[i] != '\n') continue;
                carry.append(data + start, i - start);
                if (!carry.empty() && carry.back() == '\r') carry.pop_back();
                if (!line(carry)) return false;
                carry.clear();
                start = i + 1;
            }
            carry.append(data + start, size - start);
            return true;
        };
        if (!feed(memory_.data(), memory_.size())) return false;
        if (file_) {
            std::fflush(file_);
            std::rewind(file_);
            std::vector<char> buffer(1 << 20);
            long left = fileSize_;
            while (left > 0) {
                size_t want = static_cast<size_t>(std::min<long>(left, static_cast<long>(buffer.size())));
                size_t n = std::fread(buffer.data(), 1, want, file_);
                if (n == 0) {
                    *error = "cannot read the messages back from the temporary file";
                    return false;
                }
                left -= static_cast<long>(n);
                if (!feed(buffer.data(), n)) return false;
            }
        }
        if (!carry.empty() && carry.back() == '\r') carry.pop_back();
        return carry.empty() || line(carry);
    }
    void Clear() {
        memory_.clear();
        if (file_) std::fclose(file_);
        file_ = nullptr;
        fileSize_ = 0;
    }
    bool Empty() const { return memory_.empty() && !file_; }

private:
    std::string memory_;
    std::FILE* file_ = nullptr;
    long fileSize_ = 0;  // bytes written to the file
};

class AmqpAdapter : public zelkit::Adapter {
public:
    explicit AmqpAdapter(ZELOBJ* handle) : Adapter(handle, kName), transaction_(handle, kName) {}
    ~AmqpAdapter() override {
        // Destroyed inside a transaction: the run's messages go back (closing
        // the link does that for an input) and nothing is published.
        link_.Close();
    }

    int ValidateProperties() override {
        Options o;
        return Read(&o);
    }

    int BeginTransaction(ZELOBJ*) override {
        if (int rc = transaction_.CheckBegin()) return rc;
        if (int rc = Read(&options_)) return rc;
        if (int rc = EnsureLink()) return rc;
        transaction_.Begun();
        runTags_ = 0;
        lastTag_ = 0;
        runDone_ = false;
        spool_.Clear();
        return 0;
    }

    int EndTransaction(ZELOBJ*, int value) override {
        if (int rc = transaction_.CheckEnd(value)) return rc;
        if (!transaction_.Open()) return 0;
        const bool output = transaction_.Output();
        transaction_.Ended();
        return output ? EndOutput(value) : EndInput(value);
    }

    int Listen(ZELOBJ*) override {
        if (IsOutput()) return NotOffered("listens on input cards only");
        if (transaction_.Open()) return Fail(ZEL_E_ILLEGAL_CALL, Name() + ": Listen inside a transaction");
        if (int rc = Read(&options_)) return rc;
        if (int rc = EnsureLink()) return rc;
        if (!buffer_.empty()) return 0;
        // A Listen always waits a little: 0 is a second at a time.
        const int seconds = ListenSeconds();
        return WaitFirst(seconds == 0 ? 1 : seconds);
    }

    int Get(ZELOBJ*) override {
        if (int rc = transaction_.CheckGet()) return rc;
        zelkit::InputBurst burst(Handle());
        if (int rc = burst.Status()) return rc;
        const unsigned batch = Batch();
        if (runDone_ || runTags_ >= batch) return ZEL_NO_DATA;
        if (runTags_ == 0 && buffer_.empty()) {
            int rc = options_.listen == 0 && ListenProperty() == 0 ? WaitQueued() : WaitFirst(ListenSeconds());
            if (rc != 0) return rc;  // ZEL_NO_DATA or a failure
        }
        // The burst: what has arrived, up to FetchUnit and the batch.
        std::vector<Delivery> taken;
        int rc = 0;
        while (runTags_ + taken.size() < batch && !(burst.FetchUnit() && taken.size() >= burst.FetchUnit())) {
            if (buffer_.empty()) {
                Delivery d;
                LinkError error;
                int got = link_.NextDelivery(0, nullptr, &d, &error);
                if (got < 0) {
                    rc = LinkFail(error);
                    break;
                }
                if (got == 0) break;
                buffer_.push_back(std::move(d));
            }
            Delivery& d = buffer_.front();
            burst.Buffer() += d.body;
            if (d.body.empty() || d.body.back() != '\n') burst.Buffer() += '\n';
            burst.Count();
            if ((rc = burst.Flush()) != 0) break;
            taken.push_back(std::move(d));
            buffer_.pop_front();
        }
        const bool batchFull = runTags_ + taken.size() >= batch;
        const bool more = !batchFull && (!buffer_.empty() || (burst.FetchUnit() && taken.size() >= burst.FetchUnit()));
        if (rc == 0) rc = burst.Finish(more ? 0 : ZEL_ALL_DATA, Name());
        if (rc < 0) {
            // Nothing of this burst reached the run: its messages wait for
            // the next Get (or go back with the run).
            for (auto it = taken.rbegin(); it != taken.rend(); ++it) buffer_.push_front(std::move(*it));
            return rc;
        }
        runTags_ += static_cast<unsigned>(taken.size());
        if (!taken.empty()) lastTag_ = taken.back().tag;
        if (!more) runDone_ = true;
        return taken.empty() ? ZEL_NO_DATA : rc;
    }

    int Put(ZELOBJ*) override {
        if (int rc = transaction_.CheckPut()) return rc;
        ZELOBJ* stream = nullptr;
        if (int rc = zelAdaptGetOutputStreamObject(Handle(), &stream)) return rc;
        const Spool::Position mark = spool_.Mark();
        std::string error;
        bool stopped = false;
        int rc = zelkit::ReadOutputStream(
            stream, [&](const char* data, size_t size) { return spool_.Append(data, size, &error); }, &stopped);
        if (rc == 0 && !stopped) return 0;
        spool_.CutBack(mark);
        return stopped ? Fail(ZEL_E_FILE_WRITE, Name() + ": " + error) : rc;
    }

    void CompareResources(ZELOBJ* other, int* result) override {
        // Two outputs that publish to one exchange may well share it; only
        // the adapter itself is the same.
        *result = other == Handle() ? 0 : 1;
    }

private:
    int Read(Options* o) {
        zelkit::CommandLine line;
        std::string error;
        const bool output = IsOutput();
        bool ok = line.Parse(CommandLineText(), &error);
        if (ok && output)
            ok = line.CheckKeys({"url", "exchange", "routing_key", "persistent", "mandatory", "timeout", "passfile",
                                 "password_env"},
                                &error);
        else if (ok)
            ok = line.CheckKeys({"url", "queue", "prefetch", "listen", "batch", "timeout", "passfile", "password_env"},
                                &error);
        ok = ok && line.Require("url", &error) && (output || line.Require("queue", &error));
        if (ok && output && !line.Has("exchange")) {
            error = "the command line needs exchange=... (an empty exchange= is the default exchange)";
            ok = false;
        }
        unsigned long long prefetch = 0, batch = 1, timeout = kDefaultTimeout;
        ok = ok && line.GetUnsigned("prefetch", 0, 65535, &prefetch, &error) &&
             line.GetUnsigned("batch", 1, 1000000, &batch, &error) &&
             line.GetUnsigned("timeout", kDefaultTimeout, 3600, &timeout, &error) &&
             line.GetBool("persistent", true, &o->persistent, &error) &&
             line.GetBool("mandatory", true, &o->mandatory, &error);
        if (!ok) return Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": " + error);
        if (batch == 0) return Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": batch= takes 1 or more messages");
        if (timeout == 0) return Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": timeout= takes 1 or more seconds");
        o->prefetch = static_cast<unsigned>(prefetch);
        o->batch = static_cast<unsigned>(batch);
        o->timeout = static_cast<unsigned>(timeout);
        o->listen = 0;
        if (const std::string* v = line.Find("listen")) {
            unsigned long long seconds = 0;
            if (*v == "forever") {
                o->listen = kForever;
            } else if (line.GetUnsigned("listen", 0, 86400, &seconds, &error)) {
                o->listen = static_cast<int>(seconds);
            } else {
                return Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": " + error + " (or forever)");
            }
        }
        o->url = *line.Find("url");
        if (!ParseUrl(o->url, &o->endpoint, &error)) return Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": " + error);
        if (output) {
            o->exchange = *line.Find("exchange");
            if (const std::string* v = line.Find("routing_key")) o->routingKey = *v;
        } else {
            o->queue = *line.Find("queue");
        }
        if (const std::string* v = line.Find("passfile")) o->passfile = *v;
        if (const std::string* v = line.Find("password_env")) o->passwordEnv = *v;
        if (!o->passwordEnv.empty() && !std::getenv(o->passwordEnv.c_str()))
            return Fail(ZEL_E_INVALID_ARGUMENT,
                        Name() + ": password_env=" + o->passwordEnv + " names no variable of the environment");
        return 0;
    }

    // The password from passfile=, password_env= or ZEL_AMQP_PASSWORD; empty
    // when none is given.
    int Password(std::string* out) {
        out->clear();
        if (!options_.passfile.empty()) {
            std::ifstream in(options_.passfile);
            if (!in)
                return Fail(ZEL_E_FILE_OPEN, Name() + ": the passfile " + options_.passfile + " cannot be read: " +
                                                 std::strerror(errno),
                            errno);
            std::getline(in, *out);
            if (!out->empty() && out->back() == '\r') out->pop_back();
            return 0;
        }
        const char* env = std::getenv(options_.passwordEnv.empty() ? "ZEL_AMQP_PASSWORD" : options_.passwordEnv.c_str());
        if (env) *out = env;
        return 0;
    }

    // The same broker, user, queue and prefetch as the open link: kept from
    // run to run; anything else opens a new one.
    int EnsureLink() {
        const std::string key = options_.url + "\n" + options_.queue + "\n" + std::to_string(Prefetch()) + "\n" +
                                (IsOutput() ? "out" : "in");
        if (link_.IsOpen() && key == linkKey_) return 0;
        link_.Close();
        buffer_.clear();
        std::string password;
        if (int rc = Password(&password)) return rc;
        LinkError error;
        zelkit::AbortWatch watch(Handle());
        bool ok = link_.Open(options_.endpoint, password, static_cast<int>(options_.timeout * 1000), &error);
        if (ok && IsOutput()) ok = link_.SelectConfirms(&error);
        if (ok && !IsOutput()) ok = link_.Consume(options_.queue, Prefetch(), &error);
        if (!ok) return Fail(ZEL_E_CONNECTION, Name() + ": " + error.text);
        linkKey_ = key;
        return 0;
    }

    int ListenProperty() const { return Integer(ZEL_ADAPTER_PROP_LISTEN_TIME, 0); }
    // ListenTime when set, else listen=.
    int ListenSeconds() const {
        int property = ListenProperty();
        return property != 0 ? (property < 0 ? kForever : property) : options_.listen;
    }
    // NumMessages when set, else batch=.
    unsigned Batch() const {
        int property = Integer(ZEL_ADAPTER_PROP_NUM_MESSAGES, 0);
        return property > 0 ? static_cast<unsigned>(property) : options_.batch;
    }
    unsigned Prefetch() const { return options_.prefetch ? options_.prefetch : std::max(Batch(), 1u); }

    int LinkFail(const LinkError& error) {
        if (error.aborted) return Fail(zelkit::kAbortedStatus, zelkit::AbortedMessage(Name()));
        linkKey_.clear();
        buffer_.clear();  // the broker gives them back with the connection
        return Fail(ZEL_E_CONNECTION, Name() + ": " + error.text);
    }

    // Waits `seconds` (kForever: without end) for the first message: 0 when
    // one is there, ZEL_NO_DATA when none came, or a failure. An abort of the
    // card's map stops the wait.
    int WaitFirst(int seconds) {
        zelkit::AbortWatch watch(Handle());
        Delivery d;
        LinkError error;
        int got = link_.NextDelivery(seconds < 0 ? -1 : seconds * 1000, [&] { return watch.Aborted(); }, &d, &error);
        if (got < 0) return LinkFail(error);
        if (got == 0) return ZEL_NO_DATA;
        buffer_.push_back(std::move(d));
        return 0;
    }

    // A run that does not listen takes what the queue holds: it waits for a
    // delivery only while the broker reports ready messages.
    int WaitQueued() {
        zelkit::AbortWatch watch(Handle());
        const auto stop = [&] { return watch.Aborted(); };
        for (;;) {
            Delivery d;
            LinkError error;
            int got = link_.NextDelivery(200, stop, &d, &error);
            if (got < 0) return LinkFail(error);
            if (got > 0) {
                buffer_.push_back(std::move(d));
                return 0;
            }
            long long ready = link_.ReadyCount(options_.queue, &error);
            if (ready < 0) return LinkFail(error);
            if (ready == 0) {
                // One last look: a delivery may have crossed the answer.
                got = link_.NextDelivery(0, nullptr, &d, &error);
                if (got < 0) return LinkFail(error);
                if (got == 0) return ZEL_NO_DATA;
                buffer_.push_back(std::move(d));
                return 0;
            }
        }
    }

    int EndInput(int value) {
        const uint64_t tag = lastTag_;
        runTags_ = 0;
        lastTag_ = 0;
        if (tag == 0) return 0;
        LinkError error;
        if (value == ZEL_TX_COMMIT) {
            if (!link_.Ack(tag, &error)) {
                LinkFail(error);
                return Fail(ZEL_E_CONNECTION, Name() + ": the run's messages cannot be acknowledged (" + error.text +
                                                  "): the broker delivers them again");
            }
            return 0;
        }
        if (!link_.Requeue(tag, &error)) return LinkFail(error);
        return 0;
    }

    int EndOutput(int value) {
        const bool keep = transaction_.KeepsWrites(value);
        if (!keep || spool_.Empty()) {
            spool_.Clear();
            return 0;
        }
        if (int rc = EnsureLink()) {
            spool_.Clear();
            return rc;
        }
        zelkit::AbortWatch watch(Handle());
        const auto stop = [&] { return watch.Aborted(); };
        const int timeoutMs = static_cast<int>(options_.timeout * 1000);
        LinkError error;
        unsigned long long count = 0;
        std::string spoolError;
        bool ok = spool_.ForEachLine(
            [&](const std::string& message) {
                if (message.empty()) return true;  // an empty line is no message
                if (!link_.Publish(options_.exchange, options_.routingKey, message.data(), message.size(),
                                   options_.persistent, options_.mandatory, &error))
                    return false;
                ++count;
                return link_.Unconfirmed() < kConfirmWindow || link_.WaitConfirms(timeoutMs, stop, &error);
            },
            &spoolError);
        ok = ok && link_.WaitConfirms(timeoutMs, stop, &error);
        spool_.Clear();
        if (ok) return 0;
        if (!spoolError.empty()) return Fail(ZEL_E_FILE_READ, Name() + ": " + spoolError);
        linkKey_.clear();
        link_.Close();
        if (error.aborted) return Fail(zelkit::kAbortedStatus, zelkit::AbortedMessage(Name()));
        return Fail(ZEL_E_FILE_WRITE, Name() + ": the messages to exchange '" + options_.exchange +
                                          "' were not all confirmed: " + error.text + " (" + std::to_string(count) +
                                          " published; some may have been delivered)");
    }

    zelkit::Transaction transaction_;
    Options options_;
    BrokerLink link_;
    std::string linkKey_;          // what the open link was made for
    std::deque<Delivery> buffer_;  // delivered, not yet taken by a run
    unsigned runTags_ = 0;         // messages the run in progress took
    uint64_t lastTag_ = 0;         // the delivery tag of its last one, 0 for none
    bool runDone_ = false;         // the run's batch is complete
    Spool spool_;                  // an output's messages until the commit
};

}  // namespace
}  // namespace zelamqp

ZEL_KIT_PLUGIN(zelamqp::AmqpAdapter, "AMQP")
