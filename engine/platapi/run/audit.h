// The audit document of a run (docs/running.md describes it): the map, the
// result, start, end and elapsed time; per card its adapter, records,
// bytes, rejects and bursts; the rejects themselves. With AuditSwitch on it
// lands in memory for zelMapGetAuditData (AuditLocation 1) or in the audit
// file (AuditLocation 0). AuditSettingsMap, AuditSettingsData,
// AuditSummaryExecution and AuditBurstExecution choose the parts beyond the
// summary; AuditMemorySized bounds a document kept in memory (KiB).
#ifndef ZEL_ENGINE_PLATAPI_AUDIT_H
#define ZEL_ENGINE_PLATAPI_AUDIT_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "zel/zel_map.h"

namespace zelengine {

struct BurstAudit {
    uint64_t number = 0;
    uint64_t records = 0;
    uint64_t bytes = 0;
    double seconds = 0;
    bool dropped = false;  // left out after a failure (BurstRestart)
};

struct CardAudit {
    int number = 0;  // among the cards of its direction
    bool input = true;
    std::string name;
    std::string adapter;
    std::string commandLine;
    uint64_t records = 0;
    uint64_t bytes = 0;
    uint64_t rejects = 0;
    uint64_t bursts = 0;
    double seconds = 0;  // from opening to closing the card
    std::vector<BurstAudit> burstList;
    const tagCardInfo* info = nullptr;
};

struct RejectAudit {
    std::string card;
    uint64_t record = 0;
    std::string field;
    std::string reason;
};

class RunAudit {
public:
    static constexpr size_t kListedRejects = 1000;

    RunAudit(const tagExecutionOptions& options, const std::string& mapName);
    bool On() const { return on_; }
    bool Bursts() const { return on_ && options_.auditBurstExecution != 0; }

    std::vector<CardAudit> cards;
    void Reject(const std::string& card, uint64_t record, const std::string& field, const std::string& reason);
    void Setting(const std::string& name, const std::string& value) { settings_.emplace_back(name, value); }

    void Start();
    void Finish(unsigned short result, const std::string& message, int attempts);
    double Elapsed() const;

    std::string Document(bool detailed) const;
    // Puts the document where the options say. Returns a message when the
    // audit file cannot be written, else empty.
    std::string Deliver(tagEmdRecord* emd) const;

private:
    const tagExecutionOptions& options_;
    bool on_;
    std::string mapName_;
    std::vector<std::pair<std::string, std::string>> settings_;
    std::vector<RejectAudit> rejects_;
    uint64_t rejectCount_ = 0;
    std::chrono::system_clock::time_point startWall_, endWall_;
    std::chrono::steady_clock::time_point start_, end_;
    unsigned short result_ = 0;
    std::string message_;
    int attempts_ = 1;
};

// Releases what a run left in the Emd record (the audit document in memory).
void FreeRunEchoData(tagEmdRecord* emd);

}  // namespace zelengine

#endif
