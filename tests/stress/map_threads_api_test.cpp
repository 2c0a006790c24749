// Maps under many threads, through libzel.so as a host uses it: 32 threads
// load, reload, refresh and unload maps of the same and of different names
// while others run maps and others again pause, continue and abort those
// runs; every run traces to one shared trace file. No crash, no deadlock
// (a watchdog fails the test), every result either success or "aborted",
// every output either complete or as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/platapi/run_test_support.h"
#include "stress/stress_support.h"
#include "support/files.h"
#include "zel.h"

namespace {

using runtest::IntegerProperty;
using runtest::Replace;
using runtest::TextProperty;

::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new runtest::Engine);

constexpr int kNames = 4;
constexpr int kRows = 2000;
const char* const kUntouched = "untouched\n";

// Small bursts, so that a run asks for its status often and a pause or an
// abort lands in the middle of it.
const char* const kMapText = R"(map s{k}
# version {v}
options
  TraceSwitch = 1
  TraceDirectoryCustomValue = "{dir}"
  TraceFilenameCustomValue = "shared.trc"
input In
  adapter FILE "path={dir}/in{k}.csv"
  FetchUnit = 512
  format csv
  field n integer
  field word text
output Out
  adapter FILE "path={dir}/out{k}.csv"
  format csv
  from In
  field double = n * 2
  field word = upper(word)
)";

class MapThreads : public ::testing::Test {
protected:
    std::string MapPath(int k) const { return dir_ / ("s" + std::to_string(k) + ".map"); }
    std::string OutPath(int k) const { return dir_ / ("out" + std::to_string(k) + ".csv"); }

    // Replaces the map file whole (a new file renamed over it), so that a
    // concurrent load reads either version, never half of one.
    void WriteMap(int k, int version) const {
        std::string text = Replace(Replace(Replace(kMapText, "{dir}", dir_.path()), "{k}", std::to_string(k)), "{v}",
                                   std::to_string(version));
        std::string temp = MapPath(k) + "." + std::to_string(version) + ".tmp";
        ZelWriteFile(temp, text);
        ASSERT_EQ(0, std::rename(temp.c_str(), MapPath(k).c_str()));
    }

    // One failure message per kind is enough to read; the rest are counted.
    void Fail(const std::string& what) {
        ++failures_;
        std::lock_guard<std::mutex> lock(failMutex_);  // guards failed_
        if (failed_.size() < 20) failed_.push_back(what);
    }

    void CheckOutput(int k) {
        std::string out = ZelReadFile(OutPath(k));
        if (out != expected_[k] && out != kUntouched)
            Fail("out" + std::to_string(k) + ".csv is neither complete nor untouched (" + std::to_string(out.size()) +
                 " bytes)");
    }

    // A finished run: success with the complete output, or aborted.
    void CheckRun(ZELOBJ* map, int k, const char* who) {
        int code = IntegerProperty(map, ZEL_PROP_ERROR_CODE);
        std::string message = TextProperty(map, ZEL_PROP_ERROR_MSG);
        if (code == 0) {
            ++succeeded_;
        } else if (code == runtest::kAborted && message == "Map aborted") {
            ++aborted_;
        } else {
            Fail(std::string(who) + ": run of s" + std::to_string(k) + " ended with " + std::to_string(code) + ": " +
                 message);
        }
        CheckOutput(k);
    }

    ZelScratchDir dir_;
    std::string expected_[kNames];
    std::atomic<int> failures_{0}, succeeded_{0}, aborted_{0}, loads_{0}, reloads_{0}, refreshes_{0}, pauses_{0},
        aborts_{0};
    std::mutex failMutex_;
    std::vector<std::string> failed_;
};

// A runner's map, which the runner swaps between its runs while controllers
// pause, continue and abort it: `lock` guards `map` and `k` (shared for a
// controller's calls, exclusive for the swap).
struct Slot {
    std::shared_mutex lock;
    ZELOBJ* map = nullptr;
    int k = 0;
};

TEST_F(MapThreads, LoadReloadRefreshUnloadWhileOthersRunPauseAndAbort) {
    const bool full = stress::Full();
    const double seconds = full ? 60 : 3;
    stress::Watchdog watchdog(std::chrono::seconds(full ? 600 : 150), "MapThreads");

    for (int k = 0; k < kNames; ++k) {
        std::ostringstream in, out;
        for (int i = 1; i <= kRows + 100 * k; ++i) {
            in << i << ",word" << i << "\n";
            out << 2 * i << ",WORD" << i << "\n";
        }
        ZelWriteFile(dir_ / ("in" + std::to_string(k) + ".csv"), in.str());
        expected_[k] = out.str();
        WriteMap(k, 0);
        // One run alone first: the output the concurrent runs must write.
        ZELOBJ* map = nullptr;
        ASSERT_EQ(0, zelMapLoadFile(&map, MapPath(k).c_str()));
        ASSERT_EQ(0, zelMapRun(map));
        ASSERT_EQ(0, IntegerProperty(map, ZEL_PROP_ERROR_CODE)) << TextProperty(map, ZEL_PROP_ERROR_MSG);
        ASSERT_EQ(expected_[k], ZelReadFile(OutPath(k)));
        ASSERT_EQ(0, zelMapUnload(map));
        ZelWriteFile(OutPath(k), kUntouched);
    }

    constexpr int kRunners = 12, kControllers = 8, kLoaders = 8, kReloaders = 4;
    static_assert(kRunners + kControllers + kLoaders + kReloaders == 32, "32 threads");
    std::vector<std::unique_ptr<Slot>> slots;
    for (int r = 0; r < kRunners; ++r) {
        slots.push_back(std::make_unique<Slot>());
        slots.back()->k = r % kNames;
        ASSERT_EQ(0, zelMapLoadFile(&slots.back()->map, MapPath(slots.back()->k).c_str()));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> runnersLeft{kRunners};
    std::vector<std::thread> runners, others;
    for (int r = 0; r < kRunners; ++r)
        runners.emplace_back([&, r] {
            std::mt19937 random(r);
            Slot& slot = *slots[r];
            for (int round = 0; !stop; ++round) {
                zelMapRun(slot.map);
                CheckRun(slot.map, slot.k, "runner");
                if (round % 3 != 2) continue;
                std::unique_lock<std::shared_mutex> lock(slot.lock);
                if (random() % 2) {
                    // -28: the map set a reload made was loaded and unloaded
                    // again, so none is current under the name; the map keeps
                    // the one it holds and runs on (checked by the next run).
                    int rc = zelMapRefresh(slot.map);
                    if (rc != 0 && rc != ZEL_E_NOT_FOUND) Fail("runner: zelMapRefresh gave " + std::to_string(rc));
                    ++refreshes_;
                } else {
                    int rc = zelMapUnload(slot.map);
                    if (rc != 0) Fail("runner: zelMapUnload gave " + std::to_string(rc));
                    slot.map = nullptr;
                    slot.k = static_cast<int>(random() % kNames);
                    rc = zelMapLoadFile(&slot.map, MapPath(slot.k).c_str());
                    if (rc != 0) {
                        Fail("runner: zelMapLoadFile gave " + std::to_string(rc));
                        break;
                    }
                    ++loads_;
                }
            }
            --runnersLeft;
        });
    for (int c = 0; c < kControllers; ++c)
        others.emplace_back([&, c] {
            std::mt19937 random(100 + c);
            while (!stop) {
                Slot& slot = *slots[random() % kRunners];
                std::shared_lock<std::shared_mutex> lock(slot.lock);
                if (random() % 3 == 0) {
                    if (zelMapAbort(slot.map) != 0) Fail("zelMapAbort failed");
                    ++aborts_;
                } else {
                    if (zelMapPause(slot.map) != 0) Fail("zelMapPause failed");
                    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 2000));
                    if (zelMapContinue(slot.map) != 0) Fail("zelMapContinue failed");
                    ++pauses_;
                }
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            }
        });
    for (int l = 0; l < kLoaders; ++l)
        others.emplace_back([&, l] {
            std::mt19937 random(200 + l);
            while (!stop) {
                int k = static_cast<int>(random() % kNames);
                ZELOBJ* map = nullptr;
                int rc = zelMapLoadFile(&map, MapPath(k).c_str());
                if (rc != 0) {
                    Fail("loader: zelMapLoadFile gave " + std::to_string(rc));
                    continue;
                }
                ++loads_;
                if (random() % 2) {
                    rc = zelMapRefresh(map);
                    if (rc != 0 && rc != ZEL_E_NOT_FOUND) Fail("loader: zelMapRefresh gave " + std::to_string(rc));
                    ++refreshes_;
                }
                if (random() % 4 == 0) {
                    zelMapRun(map);
                    CheckRun(map, k, "loader");
                }
                rc = zelMapUnload(map);
                if (rc != 0) Fail("loader: zelMapUnload gave " + std::to_string(rc));
            }
        });
    for (int l = 0; l < kReloaders; ++l)
        others.emplace_back([&, l] {
            std::mt19937 random(300 + l);
            for (int version = 1; !stop; ++version) {
                int k = static_cast<int>(random() % kNames);
                WriteMap(k, version * kReloaders + l);
                int rc = zelMapReloadFile(MapPath(k).c_str());
                // -28: no map of that name is loaded at the moment.
                if (rc != 0 && rc != ZEL_E_NOT_FOUND) Fail("zelMapReloadFile gave " + std::to_string(rc));
                ++reloads_;
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 5));
            }
        });

    auto start = std::chrono::steady_clock::now();
    while (stress::Since(start) < seconds && failures_ < 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    for (std::thread& t : others) t.join();
    // A runner may be paused by no one now; continue every map until all ended.
    while (runnersLeft > 0) {
        for (auto& s : slots) {
            std::shared_lock<std::shared_mutex> lock(s->lock);
            zelMapContinue(s->map);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& t : runners) t.join();
    for (auto& s : slots) {
        if (s->map) {
            EXPECT_EQ(0, zelMapUnload(s->map));
        }
    }
    for (int k = 0; k < kNames; ++k) CheckOutput(k);

    std::printf("stress: %.1f s, %d runs succeeded, %d aborted; %d loads, %d reloads, %d refreshes, %d pauses, "
                "%d aborts\n",
                stress::Since(start), succeeded_.load(), aborted_.load(), loads_.load(), reloads_.load(),
                refreshes_.load(), pauses_.load(), aborts_.load());
    for (const std::string& f : failed_) ADD_FAILURE() << f;
    EXPECT_EQ(0, failures_.load());
    EXPECT_GT(succeeded_.load(), 0);

    // The shared trace file: every run started it anew; it holds whole lines.
    std::string trace = ZelReadFile(dir_ / "shared.trc");
    EXPECT_FALSE(trace.empty());
    EXPECT_EQ('\n', trace.empty() ? '\n' : trace.back());
}

}  // namespace
