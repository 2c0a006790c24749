// The AMQP plug-in adapter against a real broker that this program starts
// once (tests/support/broker_server.h): driven through libzel as the engine
// drives it, and run by zelrun on map files, as single runs and as listening
// workers that are killed and restarted.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/orvrmgr/adapter_card.h"
#include "support/broker_server.h"
#include "support/files.h"
#include "support/servers.h"
#include "tools/process.h"

namespace {

using Card = ZelAdapterCard;
using Clock = std::chrono::steady_clock;

// The test program's one broker, started before the first test and stopped
// after the last.
class ZelBrokerEnvironment : public ZelServerEnvironment<ZelBrokerServer> {
public:
    static ZelBrokerServer* Server() { return Running(); }
};

::testing::Environment* const kEngine = ::testing::AddGlobalTestEnvironment(new ZelEngineEnvironment);
::testing::Environment* const kBroker = ::testing::AddGlobalTestEnvironment(new ZelBrokerEnvironment);

// Waits up to `seconds` for `done` to hold.
template <class F>
bool Eventually(F&& done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Waits up to `seconds` for the child `pid` to end: its exit status (128 +
// the signal), or -1 when it still runs.
int WaitExit(pid_t pid, double seconds) {
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    return ended ? ZelExitStatus(status) : -1;
}

// Every test has queues of its own (named after it) and a scratch folder
// for maps and files; the shipped plug-in needs no configuration.
class AmqpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new ZelScratchDir;
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        broker_ = ZelBrokerEnvironment::Server();
        if (!broker_) {
            if (ZelBrokerEnvironment::Failed()) FAIL() << ZelBrokerEnvironment::Reason();
            GTEST_SKIP() << ZelBrokerEnvironment::Reason();
        }
        setenv("ZEL_AMQP_PASSWORD", ZelBrokerServer::Password().c_str(), 1);
        client_ = broker_->Client();
        ASSERT_TRUE(client_->ok());
        prefix_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // A new, empty queue named after the test.
    std::string Queue(const std::string& name) {
        std::string q = prefix_ + "." + name;
        EXPECT_TRUE(client_->Queue(q));
        return q;
    }
    void PublishRecords(const std::string& queue, int from, int to) {
        for (int i = from; i <= to; ++i) ASSERT_TRUE(client_->Publish(queue, std::to_string(i) + ",name" + std::to_string(i)));
    }

    std::string Url() const { return broker_->Url(); }
    std::string In(const std::string& queue, const std::string& more = "") const {
        return "url=" + Url() + " queue=" + queue + (more.empty() ? "" : " " + more);
    }
    std::string Out(const std::string& queue, const std::string& more = "") const {
        return "url=" + Url() + " exchange= routing_key=" + queue + (more.empty() ? "" : " " + more);
    }

    // A map file in the scratch folder: AMQP queue `in` to `output` (an
    // adapter and its command line), upper-casing the names.
    std::string Map(const std::string& name, const std::string& in, const std::string& output) {
        ZelWriteFile(*s_dir / name, "map " + prefix_ + "\ninput Messages\n  adapter AMQP \"" + in +
                                        "\"\n  format csv\n  field id integer\n  field name text\n"
                                        "output Out\n  adapter " +
                                        output +
                                        "\n  format csv\n  from Messages\n  field id = id\n  field name = upper(name)\n");
        return *s_dir / name;
    }
    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), ZELRUN_PATH);
        return args;
    }
    ZelProgramResult Zelrun(const std::vector<std::string>& args) { return ZelRunProgram(Args(args), s_dir->path()); }
    pid_t StartWorker(const std::vector<std::string>& args, const std::string& log) {
        return ZelSpawn(Args(args), {"ZEL_AMQP_PASSWORD=" + ZelBrokerServer::Password()}, *s_dir / log);
    }

    ZelBrokerServer* broker_ = nullptr;
    std::unique_ptr<ZelBrokerClient> client_;
    std::string prefix_;
    static ZelScratchDir* s_dir;
};
ZelScratchDir* AmqpTest::s_dir = nullptr;

// The expected output of the map for messages from..to.
std::vector<std::string> Upper(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back(std::to_string(i) + ",NAME" + std::to_string(i));
    return out;
}

// The ids of output messages "id,NAME..." with how often each came.
std::map<int, int> Ids(const std::vector<std::string>& bodies) {
    std::map<int, int> ids;
    for (const std::string& b : bodies) ++ids[std::atoi(b.c_str())];
    return ids;
}

// ---------------------------------------------------------------- settings

TEST_F(AmqpTest, SettingsAreCheckedAndThePasswordStaysOutOfTheCommandLine) {
    const std::string q = Queue("q");
    struct Case {
        bool input;
        std::string line;
        int validate, begin;
        std::string message;
    } cases[] = {
        {true, "queue=" + q, ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: the command line needs url=..."},
        {true, "url=" + Url(), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: the command line needs queue=..."},
        {false, "url=" + Url(), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: the command line needs exchange="},
        {true, "url=amqp://zel:" + ZelBrokerServer::Password() + "@127.0.0.1:" + std::to_string(broker_->Port()) +
                   "/ queue=" + q,
         ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: url= holds a password"},
        {true, "url=http://127.0.0.1/ queue=" + q, ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "AMQP: url=http://127.0.0.1/ is no amqp:// URL"},
        {true, In(q, "exchange=x"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: unknown option 'exchange'"},
        {true, In(q, "batch=0"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: batch= takes 1 or more"},
        {true, In(q, "listen=soon"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT, "AMQP: "},
        {true, In(q, "password_env=ZEL_NO_SUCH_VARIABLE"), ZEL_E_INVALID_ARGUMENT, ZEL_E_INVALID_ARGUMENT,
         "AMQP: password_env=ZEL_NO_SUCH_VARIABLE names no variable of the environment"},
        {true, In(q, "passfile=" + (*s_dir / "missing")), 0, ZEL_E_FILE_OPEN, "AMQP: the passfile "},
        {true, In(Queue("gone") + "-missing"), 0, ZEL_E_CONNECTION, "AMQP: cannot consume the queue"},
        {true, "url=amqp://zel@127.0.0.1:" + std::to_string(ZelFreePort()) + "/ queue=" + q + " timeout=2", 0,
         ZEL_E_CONNECTION, "AMQP: cannot connect to 127.0.0.1:"},
        {true, "url=amqp://nobody@127.0.0.1:" + std::to_string(broker_->Port()) + "/ queue=" + q, 0, ZEL_E_CONNECTION,
         "AMQP: cannot log in to 127.0.0.1:" + std::to_string(broker_->Port()) + " as nobody"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Card card("AMQP", c.input, c.line);
        ASSERT_EQ(0, card.status());
        EXPECT_EQ(c.validate, card.Validate()) << card.ProviderMsg();
        EXPECT_EQ(c.begin, card.Begin());
        EXPECT_EQ(0u, card.ProviderMsg().find(c.message)) << card.ProviderMsg();
        EXPECT_EQ(std::string::npos, card.ProviderMsg().find(ZelBrokerServer::Password()));
    }
    // The password comes from a passfile or the variable password_env=
    // names as well as from ZEL_AMQP_PASSWORD; a wrong one fails the login.
    ZelWriteFile(*s_dir / "pass", ZelBrokerServer::Password() + "\n");
    setenv("ZEL_TEST_AMQP_PW", ZelBrokerServer::Password().c_str(), 1);
    unsetenv("ZEL_AMQP_PASSWORD");
    for (std::string more : {"passfile=" + (*s_dir / "pass"), std::string("password_env=ZEL_TEST_AMQP_PW")}) {
        Card card("AMQP", true, In(q, more));
        EXPECT_EQ(0, card.Begin()) << card.ProviderMsg();
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    Card none("AMQP", true, In(q));
    EXPECT_EQ(ZEL_E_CONNECTION, none.Begin());
    EXPECT_NE(std::string::npos, none.ProviderMsg().find("ACCESS_REFUSED")) << none.ProviderMsg();
}

// ---------------------------------------------------------------- input

TEST_F(AmqpTest, AMessageIsARecordAndTheRunsMessagesAreAcknowledgedOnlyAtTheCommit) {
    const std::string q = Queue("in");
    PublishRecords(q, 1, 4);
    ASSERT_TRUE(client_->Publish(q, "5,with line end\n"));
    {
        Card card("AMQP", true, In(q, "prefetch=10"));
        card.SetInteger(ZEL_ADAPTER_PROP_NUM_MESSAGES, 5);
        card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 2);
        card.SetInteger(ZEL_ADAPTER_PROP_LISTEN_TIME, 5);
        // Given back on a roll back (and delivered again at once, to this
        // consumer, in the same order), then acknowledged.
        for (int outcome : {ZEL_TX_ROLLBACK, ZEL_TX_COMMIT}) {
        SCOPED_TRACE(outcome);
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        Card::Bursts b = card.ReadAll();
        EXPECT_EQ((std::vector<int>{0, 0, ZEL_ALL_DATA}), b.results) << card.ProviderMsg();
        EXPECT_EQ((std::vector<std::string>{"1,name1\n2,name2\n", "3,name3\n4,name4\n", "5,with line end\n"}), b.data);
        EXPECT_EQ(ZEL_NO_DATA, card.Get());
        EXPECT_EQ(0, client_->Count(q)) << "delivered, not yet acknowledged";
        EXPECT_EQ(0, card.End(outcome)) << card.ProviderMsg();
        }
    }
    // Acknowledged: gone for good, also once the connection closed.
    EXPECT_EQ(0, client_->Count(q));

    Card card("AMQP", true, In(q));
    // A run takes its batch and no more; the rest waits for the next runs.
    PublishRecords(q, 6, 8);
    card.SetInteger(ZEL_ADAPTER_PROP_NUM_MESSAGES, 2);
    card.SetInteger(ZEL_ADAPTER_PROP_FETCH_UNIT, 0);
    std::string seen;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(0, card.Begin());
        seen += card.ReadAll().All();
        ASSERT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    EXPECT_EQ("6,name6\n7,name7\n8,name8\n", seen);
    // An empty queue: a run that does not listen finds no data at once; one
    // that listens waits ListenTime seconds for the first message.
    card.SetInteger(ZEL_ADAPTER_PROP_LISTEN_TIME, 0);
    for (int listen : {0, 1}) {
        SCOPED_TRACE(listen);
        card.SetInteger(ZEL_ADAPTER_PROP_LISTEN_TIME, listen);
        ASSERT_EQ(0, card.Begin());
        const auto start = Clock::now();
        EXPECT_EQ(ZEL_NO_DATA, card.Get()) << card.ProviderMsg();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (listen) {
            EXPECT_GE(seconds, 0.9);
        } else {
            EXPECT_LT(seconds, 0.9);
        }
        EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
    }
    // Listen answers 1 after ListenTime without a message and 0 with one,
    // which the next run then takes.
    card.SetInteger(ZEL_ADAPTER_PROP_LISTEN_TIME, 1);
    EXPECT_EQ(ZEL_NO_DATA, zelAdaptListen(card.adapter(), nullptr));
    PublishRecords(q, 9, 9);
    EXPECT_EQ(0, zelAdaptListen(card.adapter(), nullptr)) << card.ProviderMsg();
    ASSERT_EQ(0, card.Begin());
    EXPECT_EQ("9,name9\n", card.ReadAll().All());
    EXPECT_EQ(ZEL_E_ILLEGAL_CALL, zelAdaptListen(card.adapter(), nullptr));
    EXPECT_EQ(0, card.End(ZEL_TX_COMMIT));
}

TEST_F(AmqpTest, AnAdapterDestroyedInItsRunGivesTheMessagesBack) {
    const std::string q = Queue("in");
    PublishRecords(q, 1, 3);
    {
        Card card("AMQP", true, In(q, "batch=3 listen=5"));
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        EXPECT_EQ("1,name1\n2,name2\n3,name3\n", card.ReadAll().All());
    }
    EXPECT_TRUE(Eventually([&] { return client_->Count(q) == 3; }));
}

// ---------------------------------------------------------------- output

TEST_F(AmqpTest, OutputIsPublishedAtTheCommitAndConfirmedByTheBroker) {
    const std::string q = Queue("out");
    struct Case {
        int outcome, onSuccess, onFailure;
        long published;
    } cases[] = {
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, 3},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_ROLLBACK, 0},
        {ZEL_TX_ROLLBACK, ZEL_ON_SUCCESS_KEEP, ZEL_ON_FAILURE_COMMIT, 3},
        {ZEL_TX_COMMIT, ZEL_ON_SUCCESS_DELETE, ZEL_ON_FAILURE_ROLLBACK, 0},
    };
    Card card("AMQP", false, Out(q));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.outcome) + " " + std::to_string(c.onSuccess) + " " + std::to_string(c.onFailure));
        card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, c.onSuccess);
        card.SetInteger(ZEL_ADAPTER_PROP_ON_FAILURE, c.onFailure);
        ASSERT_EQ(0, card.Begin()) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("1,a\r\n2,b\n")) << card.ProviderMsg();
        ASSERT_EQ(0, card.PutText("\n3,c"));  // an empty line is no message; a last line without its end is one
        EXPECT_EQ(0, client_->Count(q)) << "nothing is published before the commit";
        EXPECT_EQ(0, card.End(c.outcome)) << card.ProviderMsg();
        std::vector<std::string> got = client_->Drain(q);
        EXPECT_EQ(static_cast<size_t>(c.published), got.size());
        if (c.published) {
            EXPECT_EQ((std::vector<std::string>{"1,a", "2,b", "3,c"}), got);
        }
    }
    // Beyond what stays in memory, the run's messages wait in a temporary
    // file; all of them go out, in order.
    card.SetInteger(ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_KEEP);
    ASSERT_EQ(0, card.Begin());
    const std::string filler(1000, 'x');
    const int many = 6000;  // about 6 MB
    std::string burst;
    for (int i = 1; i <= many; ++i) {
        burst += std::to_string(i) + "," + filler + "\n";
        if (i % 500 == 0) {
            ASSERT_EQ(0, card.PutText(burst)) << card.ProviderMsg();
            burst.clear();
        }
    }
    ASSERT_EQ(0, card.End(ZEL_TX_COMMIT)) << card.ProviderMsg();
    std::vector<std::string> got = client_->Drain(q);
    ASSERT_EQ(static_cast<size_t>(many), got.size());
    EXPECT_EQ("1," + filler, got.front());
    EXPECT_EQ(std::to_string(many) + "," + filler, got.back());

    // What the broker cannot take fails the commit: an exchange that does
    // not exist, and a message that no queue receives.
    struct Failing {
        std::string line, message;
    } failing[] = {
        {"url=" + Url() + " exchange=no.such.exchange", "404 NOT_FOUND"},
        {"url=" + Url() + " exchange=amq.direct routing_key=nobody", "routed to no queue"},
    };
    for (const Failing& f : failing) {
        SCOPED_TRACE(f.line);
        Card bad("AMQP", false, f.line);
        ASSERT_EQ(0, bad.Begin()) << bad.ProviderMsg();
        ASSERT_EQ(0, bad.PutText("1,a\n"));
        EXPECT_EQ(ZEL_E_FILE_WRITE, bad.End(ZEL_TX_COMMIT));
        EXPECT_NE(std::string::npos, bad.ProviderMsg().find(f.message)) << bad.ProviderMsg();
    }
    // Unroutable messages are dropped silently only when asked.
    Card loose("AMQP", false, "url=" + Url() + " exchange=amq.direct routing_key=nobody mandatory=no");
    ASSERT_EQ(0, loose.Begin());
    ASSERT_EQ(0, loose.PutText("1,a\n"));
    EXPECT_EQ(0, loose.End(ZEL_TX_COMMIT)) << loose.ProviderMsg();
}

// ---------------------------------------------------------------- zelrun

TEST_F(AmqpTest, ARunTakesItsBatchAndAFailedRunGivesItBack) {
    const std::string in = Queue("in"), out = Queue("out");
    PublishRecords(in, 1, 50);
    const std::string map = Map("drain.map", In(in, "batch=100 prefetch=100"), "AMQP \"" + Out(out) + "\"");
    ZelProgramResult r = Zelrun({map});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(Upper(1, 50), client_->Drain(out));
    EXPECT_EQ(0, client_->Count(in));

    // A record that fails the map: nothing is published and every message
    // is back in the queue.
    PublishRecords(in, 51, 52);
    ASSERT_TRUE(client_->Publish(in, "not a number,x"));
    r = Zelrun({map});
    EXPECT_EQ(4, r.status) << r.out << r.err;
    EXPECT_EQ(0, client_->Count(out));
    EXPECT_TRUE(Eventually([&] { return client_->Count(in) == 3; }));

    // An output whose commit fails: the inputs commit after the outputs, so
    // the messages stay in the queue.
    client_->Drain(in);
    PublishRecords(in, 53, 54);
    const std::string refused =
        Map("refused.map", In(in, "batch=100"), "AMQP \"url=" + Url() + " exchange=no.such.exchange\"");
    r = Zelrun({refused});
    EXPECT_EQ(4, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("404 NOT_FOUND")) << r.err;
    EXPECT_TRUE(Eventually([&] { return client_->Count(in) == 2; }));
}

TEST_F(AmqpTest, TheDocumentedExampleRunsAsAWorker) {
    const std::string in = "orders", checked = Queue("checked");
    ASSERT_TRUE(client_->Queue(in));
    ASSERT_TRUE(client_->Exchange("orders.checked", checked, "checked"));
    std::string text = ZelReadFile(ZEL_SOURCE_DIR "/examples/amqp/orders_listen.map");
    for (size_t at; (at = text.find("127.0.0.1:5672")) != std::string::npos;)
        text.replace(at, 14, "127.0.0.1:" + std::to_string(broker_->Port()));
    ZelWriteFile(*s_dir / "orders_listen.map", text);
    for (int i = 1; i <= 25; ++i)
        ASSERT_TRUE(client_->Publish(in, std::to_string(i) + ",shop " + std::to_string(i) + ",1" + std::to_string(i) + ".5"));
    pid_t worker = StartWorker({"--listen", *s_dir / "orders_listen.map"}, "example.log");
    std::vector<std::string> got;
    EXPECT_TRUE(Eventually([&] {
        for (std::string& b : client_->Drain(checked)) got.push_back(b);
        return got.size() >= 25;
    }, 30));
    kill(worker, SIGTERM);
    EXPECT_EQ(0, WaitExit(worker, 30)) << ZelReadFile(*s_dir / "example.log");
    ASSERT_EQ(25u, got.size()) << ZelReadFile(*s_dir / "example.log");
    EXPECT_EQ("1,SHOP 1,11.50", got.front());
    EXPECT_EQ(0, client_->Count(in));
}

TEST_F(AmqpTest, AnAbortReachesAWaitForTheFirstMessage) {
    const std::string in = Queue("in"), out = Queue("out");
    const std::string map = Map("wait.map", In(in, "listen=forever"), "AMQP \"" + Out(out) + "\"");
    const auto start = Clock::now();
    ZelProgramResult r = Zelrun({"--timeout", "1", map});
    EXPECT_EQ(124, r.status) << r.out << r.err;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 10.0);
    // A listening worker waiting for messages stops at once on SIGTERM.
    pid_t worker = StartWorker({"--listen", map}, "wait.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(worker, SIGTERM);
    EXPECT_EQ(0, WaitExit(worker, 10)) << ZelReadFile(*s_dir / "wait.log");
    // --listen needs an input card that listens.
    ZelWriteFile(*s_dir / "plain.csv", "1,a\n");
    const std::string file = Map("file.map", In(in), "AMQP \"" + Out(out) + "\"");
    std::string text = ZelReadFile(file);
    text.replace(text.find("AMQP"), text.find('\n', text.find("AMQP")) - text.find("AMQP"), "FILE \"path=plain.csv\"");
    ZelWriteFile(file, text);
    r = Zelrun({"--listen", file});
    EXPECT_EQ(2, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("no input card")) << r.err;
}

// Runs a listening worker per map on `in` (worker w publishing to outs[w]),
// SIGKILLs worker 0 `kills` times midway (starting it again when `restart`),
// and stops the others with SIGTERM once every message came out and `in` is
// empty. Returns each worker's outputs (a restarted worker's together).
std::vector<std::vector<std::string>> RunWorkers(ZelBrokerClient& client, const std::string& in,
                                                 const std::vector<std::string>& outs, const std::vector<std::string>& maps,
                                                 int count, int kills, bool restart,
                                                 const std::function<pid_t(size_t, int)>& start) {
    std::vector<pid_t> pids;
    for (size_t w = 0; w < maps.size(); ++w) pids.push_back(start(w, 0));
    std::vector<std::vector<std::string>> got(outs.size());
    auto collect = [&] {
        size_t total = 0;
        for (size_t w = 0; w < outs.size(); ++w) {
            for (std::string& b : client.Drain(outs[w])) got[w].push_back(b);
            total += got[w].size();
        }
        return total;
    };
    for (int k = 1; k <= kills; ++k) {
        // Midway through its share: kill worker 0 without warning.
        Eventually([&] { return collect() >= static_cast<size_t>(count * k / (kills + 1)); }, 60);
        kill(pids[0], SIGKILL);
        EXPECT_EQ(128 + SIGKILL, WaitExit(pids[0], 10));
        pids[0] = restart ? start(0, k) : -1;
    }
    EXPECT_TRUE(Eventually([&] { return collect() >= static_cast<size_t>(count) && client.Count(in) == 0; }, 120));
    // A worker still starting up has no handler for SIGTERM yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (pid_t pid : pids) {
        if (pid > 0) kill(pid, SIGTERM);
    }
    for (pid_t pid : pids) {
        if (pid > 0) {
            EXPECT_EQ(0, WaitExit(pid, 30));
        }
    }
    collect();
    return got;
}

TEST_F(AmqpTest, AKilledWorkerLosesNothingAndRepeatsOnlyItsRunInFlight) {
    const std::string in = Queue("in"), out = Queue("out");
    const int count = 400, batch = 5, kills = 2;
    PublishRecords(in, 1, count);
    const std::string map = Map("worker.map", In(in, "batch=5 listen=1"), "AMQP \"" + Out(out) + "\"");
    auto start = [&](size_t, int k) { return StartWorker({"--listen", map}, "worker" + std::to_string(k) + ".log"); };
    auto got = RunWorkers(*client_, in, {out}, {map}, count, kills, true, start);
    std::map<int, int> ids = Ids(got[0]);
    ASSERT_EQ(static_cast<size_t>(count), ids.size()) << "every message processed";
    int duplicates = 0;
    for (auto [id, times] : ids) duplicates += times - 1;
    EXPECT_LE(duplicates, kills * batch) << "only a run in flight at a kill is repeated";
    std::vector<std::string> unique(got[0].begin(), got[0].end());
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    std::vector<std::string> expected = Upper(1, count);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, unique);
}

TEST_F(AmqpTest, CompetingWorkersShareAQueueAndTogetherDoWhatOneDoes) {
    const int count = 600, batch = 4, workers = 4;
    const std::string in = Queue("in");
    // One worker over the messages first: the outputs to compare with.
    const std::string single = Queue("single");
    PublishRecords(in, 1, count);
    const std::string one = Map("one.map", In(in, "batch=4 listen=1"), "AMQP \"" + Out(single) + "\"");
    auto startOne = [&](size_t, int) { return StartWorker({"--listen", one}, "one.log"); };
    std::vector<std::string> reference = RunWorkers(*client_, in, {single}, {one}, count, 0, false, startOne)[0];
    ASSERT_EQ(static_cast<size_t>(count), reference.size());

    PublishRecords(in, 1, count);
    std::vector<std::string> outs, maps;
    for (int w = 0; w < workers; ++w) {
        outs.push_back(Queue("out" + std::to_string(w)));
        maps.push_back(Map("w" + std::to_string(w) + ".map", In(in, "batch=4 listen=1"), "AMQP \"" + Out(outs.back()) + "\""));
    }
    auto start = [&](size_t w, int k) {
        return StartWorker({"--listen", maps[w]}, "w" + std::to_string(w) + "-" + std::to_string(k) + ".log");
    };
    auto got = RunWorkers(*client_, in, outs, maps, count, 1, false, start);

    // Each message went to one worker, but for the run in flight when
    // worker 0 was killed, which another worker repeated; the messages it
    // held went to the others.
    std::map<int, int> times;
    std::vector<std::string> all;
    size_t busy = 0;
    for (size_t w = 0; w < got.size(); ++w) {
        busy += got[w].empty() ? 0 : 1;
        for (const std::string& b : got[w]) {
            ++times[std::atoi(b.c_str())];
            all.push_back(b);
        }
    }
    EXPECT_GE(busy, 2u) << "the workers shared the queue";
    ASSERT_EQ(static_cast<size_t>(count), times.size()) << "every message processed";
    int duplicates = 0;
    for (auto [id, n] : times) duplicates += n - 1;
    EXPECT_LE(duplicates, batch);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_EQ(reference, all);
}

}  // namespace
