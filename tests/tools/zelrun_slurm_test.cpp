// Partitioned runs on a real Slurm cluster: the job scripts of
// examples/slurm submit a map as an array job of N parts and a merge that
// depends on it (afterok), on a one-node cluster that this program starts
// on 127.0.0.1 (scripts/slurm-local.sh: munged, slurmctld and slurmd with
// their own configuration, key, state and ports in a scratch folder,
// stopped by their process ids). The merged targets must hold the bytes of
// one zelrun over the whole input; a failing part must fail the array and
// keep the merge from running.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "tools/process.h"

namespace {

namespace fs = std::filesystem;

ZelProgramResult Shell(const std::string& command, const std::string& cwd = "") {
    return ZelRunProgram({"/bin/bash", "-c", command}, cwd);
}

// The cluster, once for the program.
class SlurmCluster : public ::testing::Environment {
public:
    static const std::string& Unavailable() { return unavailable_; }

    void SetUp() override {
        dir_ = std::make_unique<ZelScratchDir>();
        ZelProgramResult r = ZelRunProgram({"/bin/bash", ZEL_SLURM_LOCAL, "start", dir_->path()});
        if (r.status != 0) {
            unavailable_ = "no Slurm cluster here: " + r.err;
            return;
        }
        std::string line = r.out.substr(0, r.out.find('\n'));
        const std::string prefix = "export SLURM_CONF=";
        if (line.rfind(prefix, 0) != 0) {
            unavailable_ = "the cluster script printed no SLURM_CONF: " + r.out;
            return;
        }
        setenv("SLURM_CONF", line.substr(prefix.size()).c_str(), 1);
        setenv("ZELRUN", ZELRUN_PATH, 1);
    }
    void TearDown() override {
        if (dir_) ZelRunProgram({"/bin/bash", ZEL_SLURM_LOCAL, "stop", dir_->path()});
        dir_.reset();
    }

private:
    std::unique_ptr<ZelScratchDir> dir_;
    static std::string unavailable_;
};
std::string SlurmCluster::unavailable_;

std::string Sales(int rows) {
    std::string data = "id,customer,day,note,amount,qty\n";
    uint32_t seed = 777;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffff; };
    for (int i = 1; i <= rows; ++i) {
        const char* note = next() % 3 == 0 ? "\"a line\nand, another\"" : "plain";
        data += std::to_string(i) + "," + std::to_string(next() % 97) + ",2026-02-" + std::to_string(10 + next() % 18) +
                "," + note + "," + std::to_string(next() % 1000) + "." + std::to_string(10 + next() % 90) + "," +
                std::to_string(next() % 4) + "\n";
    }
    return data;
}

// Every job id `ids` names has left the queue (false after `seconds`).
bool WaitForJobs(const std::vector<std::string>& ids, int seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string list;
    for (const std::string& id : ids) list += (list.empty() ? "" : ",") + id;
    while (std::chrono::steady_clock::now() < until) {
        ZelProgramResult r = Shell("squeue -h -o %i -j " + list + " 2>/dev/null");
        if (r.out.find_first_not_of(" \n") == std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return false;
}

TEST(Slurm, ArrayAndMergeJobsGiveTheBytesOfOneRunAndAFailedPartStopsTheMerge) {
    if (!SlurmCluster::Unavailable().empty()) GTEST_SKIP() << SlurmCluster::Unavailable();
    ZelScratchDir dir;
    const int parts = 4;
    struct Job {
        std::string map, folder, array, merge;
        bool fails;
    };
    std::vector<Job> jobs = {{"bench_group.map", "", "", "", false},
                             {"bench_sorted.map", "", "", "", false},
                             {"bench_join.map", "", "", "", false},
                             {"failing.map", "", "", "", true}};
    std::string sales = Sales(20000);
    for (Job& j : jobs) {
        j.folder = dir / j.map;
        fs::copy(ZELRUN_PARTS_MAPS, j.folder);
        ZelWriteFile(j.folder + "/sales.csv", sales);
        ZelWriteFile(j.folder + "/sales_mixed.csv", sales);
        ZelWriteFile(j.folder + "/customers.csv", "customer_id,name\n1,one\n2,\"two, inc\"\n");
        if (j.fails) {
            // Record 12000 fails, and with it the part that holds it.
            std::string text = ZelReadFile(j.folder + "/bench_group.map");
            text += "\noutput Boom\n  adapter FILE \"path=out/boom.{part}.csv mkdirs=yes\"\n  format csv\n"
                    "  from Sales\n  field id = if id = 12000 then fail(\"record 12000 fails\") else id\n";
            ZelWriteFile(j.folder + "/failing.map", text);
        } else {
            // The whole run first, its targets kept aside.
            ZelProgramResult r = ZelRunProgram({ZELRUN_PATH, "-q", j.map}, j.folder);
            ASSERT_EQ(r.status, 0) << j.map << ": " << r.err;
            fs::rename(j.folder + "/out", j.folder + "/out.whole");
        }
        ZelProgramResult r = ZelRunProgram({"/bin/bash", ZEL_SLURM_SUBMIT, j.map, std::to_string(parts)}, j.folder);
        ASSERT_EQ(r.status, 0) << j.map << ": " << r.err;
        std::string ids = r.out.substr(0, r.out.find('\n'));
        j.array = ids.substr(0, ids.find(' '));
        j.merge = ids.substr(ids.find(' ') + 1);
    }
    std::vector<std::string> ids;
    for (const Job& j : jobs) ids.insert(ids.end(), {j.array, j.merge});
    ASSERT_TRUE(WaitForJobs(ids, 90)) << "the jobs did not finish in 90 s";

    for (const Job& j : jobs) {
        if (j.fails) {
            ZelProgramResult state = Shell("scontrol show job " + j.merge);
            EXPECT_NE(state.out.find("JobState=CANCELLED"), std::string::npos) << state.out << state.err;
            EXPECT_FALSE(fs::exists(j.folder + "/out/revenue.all.csv")) << "the merge ran after a failed part";
            std::string logs;
            for (const auto& e : fs::directory_iterator(j.folder + "/slurm-logs")) logs += ZelReadFile(e.path().string());
            EXPECT_NE(logs.find("record 12000 fails"), std::string::npos) << logs;
            continue;
        }
        size_t compared = 0;
        for (const auto& e : fs::directory_iterator(j.folder + "/out.whole")) {
            std::string name = e.path().filename().string();
            std::string merged = j.folder + "/out/" + name;
            ++compared;
            ASSERT_TRUE(fs::exists(merged)) << j.map << ": " << name << " was not merged";
            EXPECT_TRUE(ZelReadFile(e.path().string()) == ZelReadFile(merged)) << j.map << ": " << name << " differs";
        }
        EXPECT_GT(compared, 0u) << j.map;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SlurmCluster);
    return RUN_ALL_TESTS();
}
