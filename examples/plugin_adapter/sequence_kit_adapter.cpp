// SEQUENCE-KIT: the SEQUENCE example (sequence_adapter.c) written in C++ on
// the adapter kit (zel/kit/kit.hpp), to copy when you write a plug-in in
// C++. docs/adapters.md ("the adapter kit") is the guide.
//
// As an input it makes numbers, one a line:
//     count=5 start=10 step=2      ->  "10\n12\n14\n16\n18\n"
// in bursts of FetchUnit lines (0: all of them in one burst); a long burst
// stops when the run is aborted.
//
// As an output it adds up the numbers it is given, one a line, and on a
// committed run reports "SEQUENCE-KIT: 5 lines, sum 70" in ProviderMsg.
// `limit=N` makes a Put fail once the run would pass N lines.
//
// Shipped plug-ins are found beside libzel; this one is listed in the plug-in
// configuration (the INI file that zelSetVRSINI names):
//     [Adapters]
//     Adapter1 = SEQUENCE-KIT, 103, libzelsequencekit.so
//
// It uses only the public interface: zel.h and the kit's headers.
#include <string>

#include "zel/kit/kit.hpp"

namespace {

constexpr const char* kName = "SEQUENCE-KIT";

struct Settings {
    unsigned long long count = 0, start = 1, step = 1, limit = 0;
};

class SequenceKit : public zelkit::Adapter {
public:
    // One object per adapter object: made when the resource manager creates
    // the adapter, deleted when it destroys it. Everything the adapter keeps
    // is a member.
    explicit SequenceKit(ZELOBJ* handle) : Adapter(handle, kName), transaction_(handle, kName) {}

    // The command line, checked before any data moves.
    int ValidateProperties() override {
        Settings settings;
        return Parse(&settings);
    }

    int BeginTransaction(ZELOBJ*) override {
        if (int rc = transaction_.CheckBegin()) return rc;
        if (int rc = Parse(&settings_)) return rc;
        made_ = lines_ = 0;
        sum_ = 0;
        partial_.clear();
        abort_ = zelkit::AbortWatch(Handle());
        transaction_.Begun();
        return 0;
    }

    // One burst of at most FetchUnit lines. A failed Get (a stream that
    // refuses the bytes, an abort) appends nothing: the burst cuts the
    // stream back when it is not finished.
    int Get(ZELOBJ*) override {
        if (int rc = transaction_.CheckGet()) return rc;
        if (made_ == settings_.count) return ZEL_NO_DATA;
        zelkit::InputBurst burst(Handle());
        if (int rc = burst.Status()) return rc;
        unsigned long long next = made_;
        while (next < settings_.count && !burst.Full()) {
            burst.Buffer() += std::to_string(settings_.start + next * settings_.step) + "\n";
            burst.Count();
            ++next;
            if (int rc = burst.Flush()) return Fail(rc, Name() + ": the input stream refused a line");
            // A burst of millions of lines asks now and then whether to go on.
            if (next % 4096 == 0 && abort_.Aborted())
                return Fail(zelkit::kAbortedStatus, zelkit::AbortedMessage(Name()));
        }
        int answer = burst.Finish(next == settings_.count ? ZEL_ALL_DATA : ZEL_OK, Name());
        if (answer >= 0) made_ = next;  // only a kept burst advances
        return answer;
    }

    // Takes what the output stream holds. A failed Put leaves the totals as
    // they were before it, so that the engine may repeat it.
    int Put(ZELOBJ*) override {
        if (int rc = transaction_.CheckPut()) return rc;
        ZELOBJ* stream = nullptr;
        if (int rc = zelAdaptGetOutputStreamObject(Handle(), &stream)) return rc;
        const unsigned long long lines = lines_;
        const long long sum = sum_;
        const std::string partial = partial_;
        try {
            int rc = zelkit::ReadOutputStream(stream, [&](const char* data, size_t size) {
                for (size_t i = 0; i < size; ++i) {
                    if (data[i] != '\n') {
                        partial_ += data[i];
                        continue;
                    }
                    TakeLine(partial_);
                    partial_.clear();
                }
                return true;
            });
            if (rc) throw zelkit::Failure(rc, Name() + ": the output stream could not be read");
        } catch (...) {
            lines_ = lines;
            sum_ = sum;
            partial_ = partial;
            throw;  // the glue turns a zelkit::Failure into its status and ProviderMsg
        }
        return 0;
    }

    int EndTransaction(ZELOBJ*, int value) override {
        if (int rc = transaction_.CheckEnd(value)) return rc;
        if (!transaction_.Open()) return 0;
        const bool output = transaction_.Output();
        transaction_.Ended();
        if (!output || value != ZEL_TX_COMMIT) return 0;
        if (!partial_.empty()) TakeLine(partial_);
        partial_.clear();
        zelkit::SetDetail(Handle(), 0,
                          Name() + ": " + std::to_string(lines_) + " lines, sum " + std::to_string(sum_));
        return 0;
    }

private:
    int Parse(Settings* settings) {
        zelkit::CommandLine line;
        std::string error;
        const bool output = IsOutput();
        bool ok = line.Parse(CommandLineText(), &error) &&
                  line.CheckKeys({"count", "start", "step", "limit"}, &error) &&
                  (output || line.Require("count", &error)) &&
                  line.GetUnsigned("count", 0, 1ull << 40, &settings->count, &error) &&
                  line.GetUnsigned("start", 1, 1ull << 40, &settings->start, &error) &&
                  line.GetUnsigned("step", 1, 1ull << 20, &settings->step, &error) &&
                  line.GetUnsigned("limit", 0, 1ull << 40, &settings->limit, &error);
        return ok ? 0 : Fail(ZEL_E_INVALID_ARGUMENT, Name() + ": " + error);
    }

    // One complete line of the output; throws to fail the Put.
    void TakeLine(std::string text) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        size_t used = 0;
        long long number = 0;
        try {
            number = std::stoll(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (text.empty() || used != text.size())
            throw zelkit::Failure(ZEL_E_INVALID_ARGUMENT, Name() + ": a line is no number");
        if (settings_.limit && lines_ + 1 > settings_.limit)
            throw zelkit::Failure(ZEL_E_FILE_WRITE, Name() + ": the limit is reached");
        ++lines_;
        sum_ += number;
    }

    zelkit::Transaction transaction_;
    zelkit::AbortWatch abort_{nullptr};
    Settings settings_;
    unsigned long long made_ = 0;   // input: lines made so far
    unsigned long long lines_ = 0;  // output: lines taken
    long long sum_ = 0;
    std::string partial_;  // output: a line cut by the end of a Put's stream
};

}  // namespace

ZEL_KIT_PLUGIN(SequenceKit, "SEQUENCE-KIT")
