// Running maps through libzel, each figure beside a baseline measured in the
// same run: a pass-through map against `cp`, a CSV transform against mawk
// (gawk and Miller beside it), group by with a sum against mawk, a join
// against mawk and `sort | join`, and 8 maps on 8 threads against one.
//
// Sizes are small by default (for CI); ZEL_RUN_BENCH_FULL=1 gives the full
// sizes: 1 GiB to pass through, 10 M rows to transform, group and join.
// Every program runs ZEL_RUN_BENCH_REPEAT times (3 by default, 1 at full
// size) and its best time counts, as machines are noisy. The data go to
// $TMPDIR (or /tmp) and are made once per process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "zel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Unset, empty or starting with '0' means the small sizes, so both "0" and "01" give them; other
// text, such as "1" or "yes", gives the full ones.
bool Full() {
    const char* f = std::getenv("ZEL_RUN_BENCH_FULL");
    return f && *f && *f != '0';
}

// A value set by hand wins over the default that Full() picks. atoi gives 0 for text that is not a
// number, and the clamp turns that into one run, so Best always calls its function at least once.
int Repeat() {
    const char* r = std::getenv("ZEL_RUN_BENCH_REPEAT");
    int n = r && *r ? std::atoi(r) : (Full() ? 1 : 3);
    return n < 1 ? 1 : n;
}

// The best of Repeat() timings of `f` (which returns seconds, negative on failure).
template <class F>
double Best(F&& f) {
    // -1 means no timing yet. It cannot be mistaken for a real one, since negative results leave
    // the loop before they are compared.
    double best = -1;
    for (int i = 0; i < Repeat(); ++i) {
        double s = f();
        // One failure ends the series and drops the good timings before it, so callers see the
        // negative value.
        if (s < 0) return s;
        if (best < 0 || s < best) best = s;
    }
    return best;
}

// A lower bound: LinesFile writes whole buffers and ends slightly above it.
uint64_t PassBytes() { return Full() ? (uint64_t(1) << 30) : (uint64_t(64) << 20); }
uint64_t Rows() { return Full() ? 10000000 : 300000; }
// Rows per key average 100 at full size (10,000,000 / 100,000) and 30 at the small one (300,000 /
// 10,000).
uint64_t Keys() { return Full() ? 100000 : 10000; }
// 64 MiB, handed to the library as its global stream limit and used again for the RSS_bound_MiB
// counter, so the two stay in step.
constexpr unsigned kStreamLimit = 64u << 20;

// A plain array and not a std::string, because RemoveDir reads it at exit, when the static string
// in Dir() is already destroyed.
char g_dir[4096];

void RemoveDir() { std::system((std::string("rm -rf '") + g_dir + "'").c_str()); }

// The scratch directory, removed when the program ends.
const std::string& Dir() {
    // The initialiser of a function-local static runs once, even when several threads arrive
    // together. The data file functions below use the same pattern to write their file on first
    // use.
    static std::string dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/zelrunbench-XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable string. The length test must
        // come before the strcpy below: with its terminating null the name has to fit g_dir, which
        // allows at most 4095 characters.
        if (!mkdtemp(pattern.data()) || pattern.size() >= sizeof g_dir) std::abort();
        std::strcpy(g_dir, pattern.c_str());
        // Registered while `dir` is still being initialised, hence before its destructor is. Exit
        // work runs in reverse order, so the string goes first and RemoveDir after it.
        std::atexit(RemoveDir);
        return pattern;
    }();
    return dir;
}

std::string PathOf(const std::string& name) { return Dir() + "/" + name; }

// Taken from the steady clock, so a change of the system time during a run does not distort it.
double Seconds(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A file that cannot be examined counts as 0 bytes, so a missing output fails the size checks
// against a non-empty file.
uint64_t FileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Runs a shell command; its time in seconds.
double Shell(const std::string& command) {
    Clock::time_point t = Clock::now();
    // A failing command is reported on stderr but still returns its elapsed time, so unlike a
    // failing map it does not end Best early.
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "run_bench: failed: %s\n", command.c_str());
    return Seconds(t);
}

// Digits come out lowest first and are then popped in reverse: 305 is stored as 5, 0, 3 and
// appended as "305". The do-while makes 0 give one digit, and 24 places hold the 20 digits of the
// largest uint64_t.
void AppendNumber(std::string& out, uint64_t n) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) out.push_back(digits[--k]);
}

// A fixed scrambling of the bits, without a seed, so the generated files have the same contents in
// every run of the same size. Zero maps to zero.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

// Lines of about 100 bytes, PassBytes() in all.
const std::string& LinesFile() {
    static std::string path = [] {
        std::string p = PathOf("lines.txt");
        FILE* f = std::fopen(p.c_str(), "wb");
        std::string buf;
        uint64_t written = 0, n = 0;
        // Each buffer stops at the first line that reaches 1 MiB, so no line is cut. That makes 64
        // buffers at the small size and 1024 at full size.
        while (written < PassBytes()) {
            buf.clear();
            while (buf.size() < (1u << 20)) {
                buf += "line ";
                AppendNumber(buf, n++);
                buf += " the quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs\n";
            }
            std::fwrite(buf.data(), 1, buf.size(), f);
            written += buf.size();
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// Rows of 20 fields: 1 id, 2 amount, 3 a number 0-999, 4 text, 5 a word,
// 6 and 7 numbers, 8 and 9 words, 10-20 texts and numbers.
const std::string& CsvFile() {
    static std::string path = [] {
        std::string p = PathOf("rows.csv");
        FILE* f = std::fopen(p.c_str(), "wb");
        static const char* const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel"};
        std::string buf;
        // The inner loop advances r, which is why this one has no increment. It writes 8192 rows
        // at a time; 300,000 rows take 36 full buffers and a last one of 5088 rows.
        for (uint64_t r = 0; r < Rows();) {
            buf.clear();
            for (int k = 0; k < 8192 && r < Rows(); ++k, ++r) {
                // The columns after the id are cut from different bits of this one hash, so a row
                // depends on nothing but its number.
                uint64_t h = Mix(r + 1);
                AppendNumber(buf, r + 1);
                buf += ',';
                AppendNumber(buf, h % 100000);
                buf += ',';
                // Evenly spread over 0 to 999, this column decides how much the transform keeps:
                // `f3 > 500` passes 499 of the 1000 values, about half the rows.
                AppendNumber(buf, (h >> 20) % 1000);
                buf += ",text";
                AppendNumber(buf, h % 97);
                buf += ',';
                buf += words[(h >> 8) % 8];
                buf += ',';
                AppendNumber(buf, (h >> 12) % 5000);
                buf += ',';
                AppendNumber(buf, (h >> 24) % 5000);
                buf += ',';
                buf += words[(h >> 30) % 8];
                buf += ',';
                buf += words[(h >> 33) % 8];
                // Odd columns (11, 13 and so on to 19) get numbers and even ones words, each from
                // the hash shifted by its own column number.
                for (int c = 10; c <= 20; ++c) {
                    buf += ',';
                    if (c % 2) AppendNumber(buf, (h >> c) % 10000);
                    else buf += words[(h >> c) % 8];
                }
                buf += '\n';
            }
            std::fwrite(buf.data(), 1, buf.size(), f);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

// Rows "key,amount" with Keys() keys, for grouping and joining.
const std::string& FactsFile() {
    static std::string path = [] {
        std::string p = PathOf("facts.csv");
        FILE* f = std::fopen(p.c_str(), "wb");
        std::string buf;
        for (uint64_t r = 0; r < Rows();) {
            buf.clear();
            for (int k = 0; k < 8192 && r < Rows(); ++k, ++r) {
                uint64_t h = Mix(r + 7);
                // Keys run from 0 to Keys() - 1, exactly the range KeysFile writes, so every fact
                // row finds its partner in the join.
                AppendNumber(buf, h % Keys());
                buf += ',';
                AppendNumber(buf, (h >> 20) % 10000);
                buf += '\n';
            }
            std::fwrite(buf.data(), 1, buf.size(), f);
        }
        std::fclose(f);
        return p;
    }();
    return path;
}

const std::string& KeysFile() {
    static std::string path = [] {
        std::string p = PathOf("keys.csv");
        std::string buf;
        // Each key appears once and in ascending numeric order, which is not the byte order that
        // `sort` and `join` work in.
        for (uint64_t k = 0; k < Keys(); ++k) {
            AppendNumber(buf, k);
            buf += ",name";
            AppendNumber(buf, Mix(k) % 1000000);
            buf += '\n';
        }
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(p, std::ios::binary) << buf;
        return p;
    }();
    return path;
}

// Ties the library's start and end to one static object. The constructor calls Dir(), so that
// static is complete before this one; at exit the order reverses, and zelTermAPI runs while the
// scratch directory still exists.
struct Engine {
    Engine() {
        zelSetGlobalStreamSettings(kStreamLimit, Dir().c_str());
        if (zelInitAPI(0) != 0) std::abort();
    }
    ~Engine() { zelTermAPI(); }
};

// Initialised on first use and just once, even if the threads of the Threads benchmark are the
// first to call it.
Engine& TheEngine() {
    static Engine e;
    return e;
}

// A map file written once per name.
std::string MapFile(const std::string& name, const std::string& text) {
    std::string p = PathOf(name);
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// Loads and runs a map; its time in seconds (negative when it failed).
double RunMapFile(const std::string& path) {
    // Done before the clock starts, so starting the library is not counted in the first map's
    // time.
    TheEngine();
    ZELOBJ* map = nullptr;
    if (zelMapLoadFile(&map, path.c_str()) != 0) {
        // n goes in holding the buffer's size. The vector starts zeroed, so a message shorter than
        // the buffer is terminated when printed.
        std::vector<char> d(65536);
        unsigned n = static_cast<unsigned>(d.size());
        zelMapGetLoadDiagnostic(d.data(), &n);
        std::fprintf(stderr, "run_bench: %s does not load: %s\n", path.c_str(), d.data());
        return -1;
    }
    // Loading is over by now and unloading comes after the reading, so the time covers zelMapRun
    // alone.
    Clock::time_point t = Clock::now();
    zelMapRun(map);
    double s = Seconds(t);
    // Starts as a failure: if the property call leaves it untouched, the run does not pass for a
    // success.
    int code = -1;
    zelPropertyGetInteger(map, ZEL_PROP_ERROR_CODE, 0, &code);
    if (code != 0) {
        const char* text = nullptr;
        unsigned len = 0;
        zelPropertyGetText(map, ZEL_PROP_ERROR_MSG, 0, &text, &len);
        std::fprintf(stderr, "run_bench: %s failed: %d %s\n", path.c_str(), code, text ? text : "");
        // Sets the result instead of returning, so that a failed map is still unloaded below.
        s = -1;
    }
    zelMapUnload(map);
    return s;
}

// Peak resident memory since the last reset, in bytes.
void ResetPeak() {
    // On Linux, writing 5 here resets the peak (VmHWM) to the present resident size. If the file
    // cannot be opened nothing happens, and the peak then covers the whole life of the process.
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
// The kernel reports the field in kB, hence the factor 1024; strtoull skips the blanks after the
// six characters of "VmHWM:". Gives 0 when the field is not found.
uint64_t PeakResident() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// One name per CSV column, in order. The columns the map compares or calculates with (f1 is merely
// copied) are integers; the rest carry no type, even where the file holds numbers.
const char* const kTransformFields =
    "  field f1 integer\n  field f2 integer\n  field f3 integer\n  field f4\n  field f5\n"
    "  field f6 integer\n  field f7 integer\n  field f8\n  field f9\n  field f10\n  field f11\n  field f12\n"
    "  field f13\n  field f14\n  field f15\n  field f16\n  field f17\n  field f18\n  field f19\n  field f20\n";

// Must stay equivalent to kAwkTransform, as CsvTransform compares the sizes of both outputs. A row
// 7,100,600,text3,alpha,20,30,golf,echo,... becomes 7,200,ALPHA,50,golf-echo in either.
std::string TransformMap(const std::string& in, const std::string& out) {
    return "map transform\ninput In\n  adapter FILE \"path=" + in + "\"\n  FetchUnit = 4194304\n  format csv\n" +
           kTransformFields + "output Out\n  adapter FILE \"path=" + out +
           " sync=no\"\n  format csv\n  from In where f3 > 500\n  field id = f1\n  field a = f2 * 2\n"
           "  field b = upper(f5)\n  field c = f6 + f7\n  field d = f8 & \"-\" & f9\n";
}

// The single quotes keep the shell from expanding $3 and the others. The commas between fields
// come from the -F, and OFS=, that the callers add.
const char* const kAwkTransform = "'$3 > 500 { print $1, $2*2, toupper($5), $6+$7, $8 \"-\" $9 }'";

void PassThrough(benchmark::State& state) {
    const std::string& in = LinesFile();
    std::string out = PathOf("pass.out");
    std::string map = MapFile("pass.map", "map pass\ninput In\n  adapter FILE \"path=" + in +
                                              "\"\n  FetchUnit = 1048576\n  format lines\noutput Out\n"
                                              "  adapter FILE \"path=" + out + " sync=no\"\n  format lines\n  from In\n");
    double engine = 0, cp = 0;
    uint64_t peak = 0;
    for (auto _ : state) {
        cp = Best([&] { return Shell("cp '" + in + "' '" + PathOf("cp.out") + "'"); });
        // Placed directly before the engine's runs, so that the peak read after them leaves out
        // earlier benchmarks' higher marks. It covers all repeats, not the best one alone.
        ResetPeak();
        engine = Best([&] { return RunMapFile(map); });
        peak = PeakResident();
        // Manual timing needs a usable value, so a failed map, whose time is negative, is entered
        // as 1 second.
        state.SetIterationTime(engine > 0 ? engine : 1);
    }
    double mb = static_cast<double>(FileSize(in)) / (1 << 20);
    state.counters["MiB"] = mb;
    state.counters["engine_MiBps"] = mb / engine;
    state.counters["cp_MiBps"] = mb / cp;
    state.counters["ratio_vs_cp"] = cp / engine;
    state.counters["peak_RSS_MiB"] = static_cast<double>(peak) / (1 << 20);
    // 64 + 32 = 96 MiB, shown next to the measured peak for the reader; nothing here compares the
    // two.
    state.counters["RSS_bound_MiB"] = (kStreamLimit >> 20) + 32;
    if (FileSize(out) != FileSize(in)) state.SkipWithError("the output differs in size from the input");
}

void CsvTransform(benchmark::State& state) {
    const std::string& in = CsvFile();
    std::string out = PathOf("transform.out");
    std::string map = MapFile("transform.map", TransformMap(in, out));
    double engine = 0, mawk = 0, gawk = 0, mlr = 0;
    for (auto _ : state) {
        engine = Best([&] { return RunMapFile(map); });
        mawk = Best([&] {
            return Shell("mawk -F, -v OFS=, " + std::string(kAwkTransform) + " '" + in + "' > '" + PathOf("mawk.out") + "'");
        });
        gawk = Best([&] {
            return Shell("gawk -F, -v OFS=, " + std::string(kAwkTransform) + " '" + in + "' > '" + PathOf("gawk.out") + "'");
        });
        // Miller runs once, outside Best. With an implicit header its fields are named 1 to 20,
        // and `cut -o` puts the five kept ones in the order the other programs print.
        mlr = Shell("mlr --icsv --ocsv --implicit-csv-header --headerless-csv-output filter '$3 > 500' then put "
                    "'$a = $2 * 2; $b = toupper($5); $c = $6 + $7; $d = $8 . \"-\" . $9' then cut -o -f 1,a,b,c,d '" +
                    in + "' > '" + PathOf("mlr.out") + "'");
        state.SetIterationTime(engine > 0 ? engine : 1);
    }
    state.counters["rows"] = static_cast<double>(Rows());
    state.counters["engine_s"] = engine;
    state.counters["mawk_s"] = mawk;
    state.counters["gawk_s"] = gawk;
    state.counters["mlr_s"] = mlr;
    // Baseline time over engine time, so above 1 the engine is faster: 3 s against 1.5 s gives 2.
    state.counters["ratio_vs_mawk"] = mawk / engine;
    state.counters["ratio_vs_gawk"] = gawk / engine;
    state.counters["ratio_vs_mlr"] = mlr / engine;
    if (FileSize(out) != FileSize(PathOf("mawk.out"))) state.SkipWithError("the output differs from mawk's");
}

void GroupSum(benchmark::State& state) {
    const std::string& in = FactsFile();
    std::string out = PathOf("group.out");
    std::string map = MapFile("group.map", "map group\ninput In\n  adapter FILE \"path=" + in +
                                               "\"\n  FetchUnit = 4194304\n  format csv\n  field k integer\n"
                                               "  field v integer\noutput Out\n  adapter FILE \"path=" + out +
                                               " sync=no\"\n  format csv\n  from In group by k\n  field k = k\n"
                                               "  field total = sum(v)\n");
    double engine = 0, mawk = 0, sortAwk = 0;
    for (auto _ : state) {
        engine = Best([&] { return RunMapFile(map); });
        // awk's `for (k in s)` visits keys in no fixed order, so this output may list the groups
        // in another order than the map's.
        mawk = Best([&] {
            return Shell("mawk -F, '{ s[$1] += $2 } END { for (k in s) print k \",\" s[k] }' '" + in + "' > '" +
                         PathOf("group.mawk") + "'");
        });
        // Sorting brings equal keys together, so the awk behind it carries a single running sum
        // instead of a table of all keys. Timed once, as a whole pipeline.
        sortAwk = Shell("LC_ALL=C sort -t, -k1,1 '" + in + "' | mawk -F, '$1 != k { if (NR > 1) print k \",\" s; k = $1; "
                        "s = 0 } { s += $2 } END { print k \",\" s }' > '" + PathOf("group.sort") + "'");
        state.SetIterationTime(engine > 0 ? engine : 1);
    }
    state.counters["rows"] = static_cast<double>(Rows());
    state.counters["engine_s"] = engine;
    state.counters["mawk_s"] = mawk;
    state.counters["sort_awk_s"] = sortAwk;
    state.counters["ratio_vs_mawk"] = mawk / engine;
    state.counters["ratio_vs_sort"] = sortAwk / engine;
}

void Join(benchmark::State& state) {
    const std::string& facts = FactsFile();
    const std::string& keys = KeysFile();
    std::string out = PathOf("join.out");
    std::string map = MapFile(
        "join.map", "map joined\ninput Facts\n  adapter FILE \"path=" + facts +
                        "\"\n  FetchUnit = 4194304\n  format csv\n  field k integer\n  field v integer\n"
                        "input Names\n  adapter FILE \"path=" + keys +
                        "\"\n  format csv\n  field k integer\n  field name\n  key k\noutput Out\n"
                        "  adapter FILE \"path=" + out + " sync=no\"\n  format csv\n  from Facts\n  field k = k\n"
                        "  field v = v\n  field name = lookup(Names, k).name\n");
    double engine = 0, mawk = 0, sortJoin = 0;
    for (auto _ : state) {
        engine = Best([&] { return RunMapFile(map); });
        // NR == FNR holds while the first file is read, so the keys file must be named before the
        // facts: it fills the table that the fact rows then look up.
        mawk = Best([&] {
            return Shell("mawk -F, -v OFS=, 'NR == FNR { n[$1] = $2; next } { print $1, $2, n[$1] }' '" + keys + "' '" +
                         facts + "' > '" + PathOf("join.mawk") + "'");
        });
        // join needs both inputs in the same order, so both sorts and the join use the C locale.
        // The time includes both sorts.
        sortJoin = Shell("LC_ALL=C sort -t, -k1,1 '" + facts + "' > '" + PathOf("facts.sorted") + "' && LC_ALL=C sort -t, -k1,1 '" +
                         keys + "' > '" + PathOf("keys.sorted") + "' && LC_ALL=C join -t, '" + PathOf("facts.sorted") +
                         "' '" + PathOf("keys.sorted") + "' > '" + PathOf("join.sort") + "'");
        state.SetIterationTime(engine > 0 ? engine : 1);
    }
    state.counters["rows"] = static_cast<double>(Rows());
    state.counters["keys"] = static_cast<double>(Keys());
    state.counters["engine_s"] = engine;
    state.counters["mawk_s"] = mawk;
    state.counters["sort_join_s"] = sortJoin;
    state.counters["ratio_vs_mawk"] = mawk / engine;
    state.counters["ratio_vs_sort_join"] = sortJoin / engine;
    // Both programs write key, amount and name for each fact row, so equal sizes are expected; the
    // contents are not compared.
    if (FileSize(out) != FileSize(PathOf("join.mawk"))) state.SkipWithError("the output differs from mawk's");
}

// User plus system time of the whole process, with all its threads. RUSAGE_SELF leaves out child
// processes, so commands started by Shell do not count.
double CpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 8 maps (each its own map set and output) on 8 threads against one. The
// throughput ratio needs 8 free cores; the CPU time per map on 8 threads
// against one (cpu_per_map_ratio, 1 when nothing is shared) shows what the
// maps cost each other whatever the machine's load.
void Threads(benchmark::State& state) {
    const int kThreads = 8;
    const std::string& in = CsvFile();
    std::vector<std::string> maps;
    // The maps share one input file but each writes its own output, so no two threads write to the
    // same file.
    for (int t = 0; t < kThreads; ++t)
        maps.push_back(MapFile("thread" + std::to_string(t) + ".map",
                               TransformMap(in, PathOf("thread" + std::to_string(t) + ".out"))));
    double one = 0, eight = 0, cpuOne = 0, cpuEight = 0;
    for (auto _ : state) {
        double c = CpuSeconds();
        one = Best([&] { return RunMapFile(maps[0]); });
        // The CPU time spans every repeat, not just the best, so it is divided by their number. It
        // also includes loading and unloading the map, which the elapsed time in `one` leaves out.
        cpuOne = (CpuSeconds() - c) / Repeat();
        // Atomic because several threads may raise it at once. The timed function below returns
        // elapsed time even when a map fails, so this count is how failures get out.
        std::atomic<int> failed{0};
        c = CpuSeconds();
        eight = Best([&] {
            Clock::time_point t = Clock::now();
            std::vector<std::thread> threads;
            // k is captured by value, since the loop goes on changing it while the threads start;
            // the rest is captured by reference and outlives them.
            for (int k = 0; k < kThreads; ++k)
                threads.emplace_back([&, k] {
                    if (RunMapFile(maps[static_cast<size_t>(k)]) < 0) ++failed;
                });
            // All threads must be joined before the vector goes out of scope, as destroying a
            // joinable std::thread ends the program. The time thus runs from the first start to
            // the slowest map's end.
            for (auto& th : threads) th.join();
            return Seconds(t);
        });
        cpuEight = (CpuSeconds() - c) / Repeat();
        if (failed) state.SkipWithError("a map failed");
        state.SetIterationTime(eight);
    }
    state.counters["one_map_s"] = one;
    state.counters["eight_maps_s"] = eight;
    // Eight times the work over the time it took: with 2 s for one map and 2.5 s for eight, 8 * 2
    // / 2.5 = 6.4, where 8 would be perfect scaling.
    state.counters["throughput_ratio"] = kThreads * one / eight;
    // If eight maps use 20 s of CPU and one uses 2 s, this is 20 / 8 / 2 = 1.25, a quarter more
    // per map than when running alone.
    state.counters["cpu_per_map_ratio"] = cpuEight / kThreads / cpuOne;
}

}  // namespace

// Manual time makes the reported figure the one given to SetIterationTime, not the whole loop with
// its baselines. One iteration is enough, as repeating is left to Best.
BENCHMARK(PassThrough)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CsvTransform)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GroupSum)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Join)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(Threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
