// AMQP consuming: the same number of messages ("id,name" records) taken
// from a queue and acknowledged, in the same run against one broker that the
// benchmark starts (tests/support/broker_server.h):
// - bare: a consumer on the C client library alone, with the same prefetch,
//   acknowledging every batch of messages at once (basic.ack, multiple);
// - map: a map whose AMQP input card takes a batch per run (batch=, the
//   same prefetch) into a FILE output on /dev/null, run again and again
//   through libzel (zelMapRun) until it has read every message; each run
//   acknowledges its batch at its commit. Reported as messages/s of each
// and their ratio (map / bare; the goal is 0.8 or more).
//
// Small by default (20,000 messages in batches of 100, the best of 3 rounds
// each); ZEL_BENCH_AMQP_MESSAGES, ZEL_BENCH_AMQP_BATCH and
// ZEL_BENCH_AMQP_ROUNDS change it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_card.h"
#include "support/broker_server.h"

namespace {

int EnvNumber(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

void Fill(ZelBrokerClient& client, const std::string& queue, int count) {
    if (!client.Queue(queue)) std::abort();
    for (int i = 1; i <= count; ++i)
        if (!client.Publish(queue, std::to_string(i) + ",name " + std::to_string(i))) std::abort();
    for (int i = 0; i < 200 && client.Count(queue) < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The bare consumer: seconds to take and acknowledge `count` messages.
double Bare(const ZelBrokerServer& broker, const std::string& queue, int count, int batch, int prefetch) {
    amqp_connection_state_t conn = amqp_new_connection();
    amqp_socket_t* socket = amqp_tcp_socket_new(conn);
    timeval tv = {10, 0};
    if (amqp_socket_open_noblock(socket, "127.0.0.1", broker.Port(), &tv) != AMQP_STATUS_OK) std::abort();
    if (amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, ZelBrokerServer::User().c_str(),
                   ZelBrokerServer::Password().c_str())
            .reply_type != AMQP_RESPONSE_NORMAL)
        std::abort();
    amqp_channel_open(conn, 1);
    const auto start = std::chrono::steady_clock::now();
    amqp_basic_qos(conn, 1, 0, static_cast<uint16_t>(prefetch), 0);
    amqp_basic_consume(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0, amqp_empty_table);
    if (amqp_get_rpc_reply(conn).reply_type != AMQP_RESPONSE_NORMAL) std::abort();
    unsigned long long bytes = 0;
    for (int taken = 1; taken <= count; ++taken) {
        amqp_maybe_release_buffers(conn);
        amqp_envelope_t envelope;
        if (amqp_consume_message(conn, &envelope, nullptr, 0).reply_type != AMQP_RESPONSE_NORMAL) std::abort();
        bytes += envelope.message.body.len;
        if (taken % batch == 0 || taken == count) amqp_basic_ack(conn, 1, envelope.delivery_tag, 1);
        amqp_destroy_envelope(&envelope);
    }
    // A request after the acknowledgements: answered once they are in.
    amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 1, 0, 0, 0, amqp_empty_table);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
    amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
    amqp_destroy_connection(conn);
    return seconds;
}

// Records read by the run in progress (its running total, from the
// engine's events on the run's thread; read after the run).
long long g_runRecords = 0;
void CountRecords(ZELOBJ*, int event, int, int value) {
    if ((event & ZEL_EVENT_RECORDS_READ) && value > g_runRecords) g_runRecords = value;
}

// The map: seconds to run it until it has read `count` records.
double Mapped(const std::string& mapPath, long long count) {
    ZELOBJ* map = nullptr;
    BenchCheck(zelMapLoadFile(&map, mapPath.c_str()), "zelMapLoadFile");
    zelMapRegisterStatusMethod(map, CountRecords, ZEL_EVENT_RECORDS_READ);
    const auto start = std::chrono::steady_clock::now();
    for (long long read = 0; read < count;) {
        g_runRecords = 0;
        BenchCheck(zelMapRun(map), "zelMapRun");
        int code = 0;
        zelPropertyGetInteger(map, ZEL_PROP_ERROR_CODE, 0, &code);
        if (code != 0) {
            const char* message = nullptr;
            zelPropertyGetText(map, ZEL_PROP_ERROR_MSG, 0, &message, nullptr);
            std::fprintf(stderr, "the map failed: %d %s\n", code, message ? message : "");
            std::abort();
        }
        read += g_runRecords;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    zelMapRegisterStatusMethod(map, nullptr, 0);
    zelMapUnload(map);
    return seconds;
}

void BM_AmqpConsumeThroughAMapVsBareConsumer(benchmark::State& state) {
    static std::unique_ptr<ZelBrokerServer> broker;
    static std::string why;
    if (!broker && why.empty()) {
        auto server = std::make_unique<ZelBrokerServer>();
        bool failed = false;
        if (server->Start(&why, &failed)) broker = std::move(server);
    }
    if (!broker) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int count = EnvNumber("ZEL_BENCH_AMQP_MESSAGES", 20000);
    const int batch = EnvNumber("ZEL_BENCH_AMQP_BATCH", 100);
    const int prefetch = 2 * batch;
    const std::string dir = broker->Dir();
    std::ofstream(dir + "/bench.map")
        << "map amqp_bench\ninput Messages\n  adapter AMQP \"url=" << broker->Url() << " queue=bench.map batch=" << batch
        << " prefetch=" << prefetch
        << "\"\n  format csv\n  field id integer\n  field name text\n"
           "output Out\n  adapter FILE \"path=/dev/null\"\n  format csv\n  from Messages\n  field id = id\n"
           "  field name = name\n";
    setenv("ZEL_AMQP_PASSWORD", ZelBrokerServer::Password().c_str(), 1);
    BenchCheck(zelInitAPI(0), "zelInitAPI");
    auto client = broker->Client();
    // Rounds taking turns, the best of each kept: the machine's noise
    // (other work, the broker's own housekeeping) falls on both alike.
    const int rounds = EnvNumber("ZEL_BENCH_AMQP_ROUNDS", 3);
    double bare = 1e30, mapped = 1e30;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            state.PauseTiming();
            Fill(*client, "bench.bare", count);
            state.ResumeTiming();
            bare = std::min(bare, Bare(*broker, "bench.bare", count, batch, prefetch));
            state.PauseTiming();
            Fill(*client, "bench.map", count);
            state.ResumeTiming();
            mapped = std::min(mapped, Mapped(dir + "/bench.map", count));
        }
    }
    const double n = static_cast<double>(count);
    state.counters["messages"] = count;
    state.counters["batch"] = batch;
    state.counters["bare_msgs_per_s"] = n / bare;
    state.counters["map_msgs_per_s"] = n / mapped;
    state.counters["ratio_map_vs_bare"] = bare / mapped;
    std::printf("AMQP consume+ack: bare %.0f msg/s, map %.0f msg/s, ratio %.2f (goal >= 0.8)\n", n / bare, n / mapped,
                bare / mapped);
}
BENCHMARK(BM_AmqpConsumeThroughAMapVsBareConsumer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
