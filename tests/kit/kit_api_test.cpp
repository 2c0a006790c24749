// The adapter kit's glue and helpers driven through libzel.so as the engine
// drives an adapter: a small adapter class made a plug-in table by the kit,
// adapters of stand-alone cards and of a map's cards, real threads for the
// abort watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "zel.h"
#include "zel/kit/kit.hpp"

namespace {


std::string StreamText(ZELOBJ* stream) {
    unsigned size = 0;
    zelStreamGetSize(stream, &size);
    std::string text(size, '\0');
    unsigned got = 0;
    zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    if (size) zelStreamRead(stream, &text[0], size, &got);
    text.resize(got);
    return text;
}

// What the test adapter does in Get and Put, chosen by its command line.
class Probe : public zelkit::Adapter {
public:
    explicit Probe(ZELOBJ* handle) : Adapter(handle, "PROBE"), transaction_(handle, "PROBE") {
        if (CommandLineText() == "refuse") throw zelkit::Failure(ZEL_E_CONNECTION, "PROBE: no server", 111);
        ++alive;
    }
    ~Probe() override { --alive; }

    int BeginTransaction(ZELOBJ*) override {
        if (int rc = transaction_.CheckBegin()) return rc;
        transaction_.Begun();
        return 0;
    }
    int EndTransaction(ZELOBJ*, int value) override {
        if (int rc = transaction_.CheckEnd(value)) return rc;
        kept = transaction_.Open() && transaction_.KeepsWrites(value);
        transaction_.Ended();
        return 0;
    }
    // "rows=N": N records "row<i>" in bursts of FetchUnit; "fail-after=N":
    // fails once N records are in the burst; "throw", "oom": throw.
    int Get(ZELOBJ*) override {
        if (int rc = transaction_.CheckGet()) return rc;
        zelkit::CommandLine line;
        std::string error;
        unsigned long long rows = 0, failAfter = 0;
        if (!line.Parse(CommandLineText(), &error) || !line.GetUnsigned("rows", 0, 1000000, &rows, &error) ||
            !line.GetUnsigned("fail-after", 0, 1000000, &failAfter, &error))
            return Fail(ZEL_E_INVALID_ARGUMENT, "PROBE: " + error);
        if (line.Has("throw")) throw std::runtime_error("the probe threw");
        if (line.Has("oom")) throw std::bad_alloc();
        zelkit::InputBurst burst(Handle());
        if (int rc = burst.Status()) return rc;
        while (next_ < rows && !burst.Full()) {
            burst.Buffer() += "row" + std::to_string(next_) + "\r\n";
            burst.Count();
            if (int rc = burst.Flush()) return rc;
            if (failAfter && burst.Records() == failAfter) return Fail(ZEL_E_FILE_READ, "PROBE: failed in the burst");
            ++next_;
        }
        return burst.Finish(next_ == rows ? ZEL_ALL_DATA : ZEL_OK, Name());
    }
    // Puts the output stream's bytes in `written`.
    int Put(ZELOBJ*) override {
        if (int rc = transaction_.CheckPut()) return rc;
        ZELOBJ* stream = nullptr;
        zelAdaptGetOutputStreamObject(Handle(), &stream);
        return zelkit::ReadOutputStream(stream, [&](const char* data, size_t size) {
            written.append(data, size);
            return true;
        });
    }

    static inline std::atomic<int> alive{0};
    std::string written;
    bool kept = false;

private:
    zelkit::Transaction transaction_;
    unsigned long long next_ = 0;
};

const ZEL_PLUGIN_TABLE& Table() { return *zelkit::Glue<Probe>::Table(ZEL_PLUGIN_INTERFACE_VERSION, "PROBE"); }

// An adapter of a card, made and destroyed as the resource manager does.
class ProbeAdapter {
public:
    ProbeAdapter(ZELOBJ* card, bool input, const std::string& commandLine) {
        if (!card) {
            EXPECT_EQ(0, zelCardCreate(&ownCard_));
            card = ownCard_;
        }
        EXPECT_EQ(0, zelPropertySetInteger(card, ZEL_CARD_PROP_DIRECTION, 0, input ? 1 : 0));
        EXPECT_EQ(0, zelAdapterCreate(&adapter_, card, Table().adapter));
        EXPECT_EQ(0, zelPropertySetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, commandLine.c_str(), 0));
        created_ = Table().AdapterCreated(adapter_);
    }
    ~ProbeAdapter() {
        if (created_ == 0) Table().AdapterDestroying(adapter_);
        zelObjectDestroy(adapter_);
        if (ownCard_) zelObjectDestroy(ownCard_);
    }
    int created() const { return created_; }
    ZELOBJ* handle() const { return adapter_; }
    Probe& probe() const { return *zelkit::Glue<Probe>::Of(adapter_); }
    std::string Message() const { return zelkit::TextProperty(adapter_, ZEL_ADAPTER_PROP_PROVIDER_MSG); }
    int Code() const { return zelkit::IntegerProperty(adapter_, ZEL_ADAPTER_PROP_PROVIDER_CODE, -1); }
    ZELOBJ* Input() const {
        ZELOBJ* s = nullptr;
        zelAdaptGetInputStreamObject(adapter_, &s);
        return s;
    }

private:
    ZELOBJ* ownCard_ = nullptr;
    ZELOBJ* adapter_ = nullptr;
    int created_ = -1;
};

TEST(KitGlue, TheTableIsOnlyForItsInterfaceVersion) {
    EXPECT_EQ(nullptr, zelkit::Glue<Probe>::Table(ZEL_PLUGIN_INTERFACE_VERSION + 1, "PROBE"));
    const ZEL_PLUGIN_TABLE& table = Table();
    EXPECT_EQ(sizeof(ZEL_PLUGIN_TABLE), table.size);
    EXPECT_STREQ("PROBE", table.name);
    EXPECT_EQ(nullptr, table.connection);
    const ZEL_ADAPTER_VTABLE& v = *table.adapter;
    for (const void* entry : {(const void*)v.CompareWatches, (const void*)v.CompareResources, (const void*)v.Get,
                              (const void*)v.Put, (const void*)v.BeginTransaction, (const void*)v.EndTransaction,
                              (const void*)v.Listen, (const void*)v.ValidateProperties,
                              (const void*)v.ValidateConnection, (const void*)v.CompareConnection,
                              (const void*)v.OnNotify})
        EXPECT_NE(nullptr, entry);
}

TEST(KitGlue, OneObjectPerAdapterLivesFromCreationToDestruction) {
    const int before = Probe::alive;
    {
        ProbeAdapter a(nullptr, true, "rows=1"), b(nullptr, true, "rows=1");
        ASSERT_EQ(0, a.created());
        EXPECT_EQ(before + 2, Probe::alive);
        EXPECT_NE(&a.probe(), &b.probe());
        int same = -1;
        EXPECT_EQ(0, zelAdaptCompareResources(a.handle(), a.handle(), &same));
        EXPECT_EQ(0, same);
        EXPECT_EQ(0, zelAdaptCompareWatches(a.handle(), b.handle(), &same));
        EXPECT_EQ(1, same);
    }
    EXPECT_EQ(before, Probe::alive);
    // A constructor that throws fails the creation with its status and detail.
    ProbeAdapter refused(nullptr, true, "refuse");
    EXPECT_EQ(ZEL_E_CONNECTION, refused.created());
    EXPECT_EQ("PROBE: no server", refused.Message());
    EXPECT_EQ(111, refused.Code());
    EXPECT_EQ(before, Probe::alive);
}

TEST(KitGlue, ExceptionsBecomeStatusesWithTheirDetail) {
    struct Case {
        const char* commandLine;
        int status;
        const char* message;
    } cases[] = {
        {"throw=yes", ZEL_E_EXCEPTION, "PROBE: the probe threw"},
        {"oom=yes", ZEL_E_NO_MEMORY, "PROBE: out of memory"},
        {"rows=x", ZEL_E_INVALID_ARGUMENT, "PROBE: the option rows='x' must be a whole number from 0 to 1000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        ProbeAdapter a(nullptr, true, c.commandLine);
        ASSERT_EQ(0, zelAdaptBeginTransaction(a.handle(), nullptr));
        EXPECT_EQ(c.status, zelAdaptGet(a.handle(), nullptr));
        EXPECT_EQ(c.message, a.Message());
    }
}

TEST(KitGlue, EveryCallStartsWithAClearedDetailAndMissingCallsAreNotOffered) {
    ProbeAdapter a(nullptr, true, "rows=2");
    ASSERT_EQ(0, a.created());
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelAdaptGet(a.handle(), nullptr));
    EXPECT_EQ("PROBE: Get outside a transaction", a.Message());
    ASSERT_EQ(0, zelAdaptBeginTransaction(a.handle(), nullptr));
    EXPECT_EQ("", a.Message()) << "cleared by the next call";
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelAdaptBeginTransaction(a.handle(), nullptr));
    EXPECT_EQ("PROBE: a transaction is already open", a.Message());
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelAdaptPut(a.handle(), nullptr));
    EXPECT_EQ("PROBE: Put on an input card", a.Message());
    EXPECT_EQ(ZEL_E_NOT_SUPPORTED, zelAdaptListen(a.handle(), nullptr));
    EXPECT_EQ("PROBE: the adapter does not listen", a.Message());
    EXPECT_EQ(ZEL_E_INVALID_ARGUMENT, zelAdaptEndTransaction(a.handle(), nullptr, 7));
    EXPECT_EQ("PROBE: EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not 7", a.Message());
    EXPECT_EQ(0, zelAdaptValidateProperties(a.handle()));
    EXPECT_EQ(0, zelAdaptValidateConnection(a.handle(), nullptr));
}

TEST(KitBursts, BurstsFollowFetchUnitAndAFailedGetAppendsNothing) {
    ProbeAdapter a(nullptr, true, "rows=5");
    ASSERT_EQ(0, zelPropertySetInteger(a.handle(), ZEL_ADAPTER_PROP_FETCH_UNIT, 0, 2));
    ASSERT_EQ(0, zelAdaptBeginTransaction(a.handle(), nullptr));
    std::string all;
    for (int answer : {ZEL_OK, ZEL_OK, ZEL_ALL_DATA}) {
        EXPECT_EQ(answer, zelAdaptGet(a.handle(), nullptr));
        all += StreamText(a.Input());
        zelStreamSetSize(a.Input(), 0);
    }
    EXPECT_EQ("row0\r\nrow1\r\nrow2\r\nrow3\r\nrow4\r\n", all);

    // The engine's bytes already in the stream stay; the failed burst's go.
    ProbeAdapter failing(nullptr, true, "rows=5 fail-after=2");
    ASSERT_EQ(0, zelAdaptBeginTransaction(failing.handle(), nullptr));
    zelStreamWrite(failing.Input(), "kept", 4);
    EXPECT_EQ(ZEL_E_FILE_READ, zelAdaptGet(failing.handle(), nullptr));
    EXPECT_EQ("kept", StreamText(failing.Input()));
}

TEST(KitBursts, APutReadsTheWholeStreamAndEndKeepsWritesAsTheCardSays) {
    ProbeAdapter a(nullptr, false, "");
    ZELOBJ* out = nullptr;
    zelAdaptGetOutputStreamObject(a.handle(), &out);
    std::string data;
    for (int i = 0; i < 20000; ++i) data += "line " + std::to_string(i) + "\n";  // several pages
    zelStreamWrite(out, data.data(), static_cast<unsigned>(data.size()));
    zelStreamSeek(out, 7, ZEL_STREAM_SEEK_SET);
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelAdaptPut(a.handle(), nullptr));
    EXPECT_EQ("PROBE: Put outside a transaction (BeginTransaction comes first)", a.Message());
    ASSERT_EQ(0, zelAdaptBeginTransaction(a.handle(), nullptr));
    EXPECT_EQ(0, zelAdaptPut(a.handle(), nullptr));
    EXPECT_EQ(data, a.probe().written);
    unsigned position = 0;
    zelStreamTell(out, &position);
    EXPECT_EQ(7u, position) << "the stream's position is put back";

    struct Case {
        int onSuccess, onFailure, value;
        bool kept;
    } cases[] = {
        {0, 0, ZEL_TX_COMMIT, true},
        {ZEL_ON_SUCCESS_DELETE, 0, ZEL_TX_COMMIT, false},
        {ZEL_ON_SUCCESS_CREATE_ON_CONTENT, 0, ZEL_TX_COMMIT, true},
        {0, ZEL_ON_FAILURE_ROLLBACK, ZEL_TX_ROLLBACK, false},
        {0, ZEL_ON_FAILURE_COMMIT, ZEL_TX_ROLLBACK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.onSuccess) + "/" + std::to_string(c.onFailure));
        ProbeAdapter b(nullptr, false, "");
        if (c.onSuccess) {
            ASSERT_EQ(0, zelPropertySetInteger(b.handle(), ZEL_ADAPTER_PROP_ON_SUCCESS, 0, c.onSuccess));
        }
        if (c.onFailure) {
            ASSERT_EQ(0, zelPropertySetInteger(b.handle(), ZEL_ADAPTER_PROP_ON_FAILURE, 0, c.onFailure));
        }
        ASSERT_EQ(0, zelAdaptBeginTransaction(b.handle(), nullptr));
        ASSERT_EQ(0, zelAdaptEndTransaction(b.handle(), nullptr, c.value));
        EXPECT_EQ(c.kept, b.probe().kept);
    }
}

// A map of one input card, made without an engine (it cannot run, but it
// can be aborted).
class MapWithCard : public ::testing::Test {
protected:
    void SetUp() override {
        cards_[0].flags = ZEL_CARD_FLAG_INPUT;
        ASSERT_EQ(0, zelMapCreateAllObjects(&map_, "kit", &options_, cards_, 1, nullptr, nullptr));
        ASSERT_EQ(0, zelMapGetInputCardObject(map_, 1, &card_));
    }
    void TearDown() override { EXPECT_EQ(0, zelMapUnload(map_)); }
    tagExecutionOptions options_{};
    tagCardInfo cards_[1]{};
    ZELOBJ* map_ = nullptr;
    ZELOBJ* card_ = nullptr;
};

TEST_F(MapWithCard, AnAbortReachesTheWatchAndTheWatcherThread) {
    ProbeAdapter a(card_, true, "");
    zelkit::AbortWatch watch(a.handle());
    EXPECT_EQ(map_, watch.Map());
    EXPECT_FALSE(watch.Aborted());
    // The adapter of another card (here a stand-alone one) is not touched.
    ProbeAdapter alone(nullptr, true, "");
    zelkit::AbortWatch other(alone.handle());

    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point abortedAt;
    {
        zelkit::AbortCall call(a.handle(), [&] { cancelled = true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_FALSE(cancelled);
        abortedAt = std::chrono::steady_clock::now();
        ASSERT_EQ(0, zelMapAbort(map_));
        while (!cancelled && std::chrono::steady_clock::now() - abortedAt < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(call.Fired());
    }
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(watch.Aborted());
    EXPECT_FALSE(other.Aborted());
    int aborted = 0;
    EXPECT_EQ(0, zelMapIsAborted(map_, &aborted));
    EXPECT_EQ(1, aborted);
    EXPECT_EQ(ZEL_E_NULL_ARGUMENT, zelMapIsAborted(map_, nullptr));
    EXPECT_EQ(ZEL_E_INVALID_OBJECT, zelMapIsAborted(card_, &aborted));
}

TEST_F(MapWithCard, AWatcherThatIsNotFiredEndsWithItsScope) {
    ProbeAdapter a(card_, true, "");
    bool called = false;
    const auto start = std::chrono::steady_clock::now();
    { zelkit::AbortCall call(a.handle(), [&] { called = true; }, std::chrono::milliseconds(10000)); }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "joined without waiting out the interval";
    EXPECT_FALSE(called);
}

}  // namespace
