/*
 * Drives one card's adapter through a run: Open finds the card, adapter and stream, connects and
 * begins the transaction, Get or Put moves one burst at a time, End commits or rolls back, and
 * Close lets go of what is still held. The stream is where a burst's bytes pass between adapter
 * and run. Connecting, beginning, reading and writing go through WithRetries, and a failure that
 * ends the run goes through the host. Flags such as connected_ and inTransaction_ are set only
 * after their step succeeded, so that Close undoes just what was done.
 */
#include "platapi/io/card_io.h"
#include "platapi/io/partition.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "platapi/io/file_path.h"
#include "zel/zel_adapter.h"
#include "zel/zel_frame.h"
#include "zel/zel_map.h"
#include "zel/zel_plugin.h"
#include "zel/zel_props.h"
#include "zel/zel_stream.h"

namespace zelengine {

namespace {

// A field filled to its last byte has no terminating zero, so the length is bounded by the field's
// size.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Failures that repeating the call cannot mend: a bad property, argument or
// command line, a call out of order, an operation the adapter does not
// offer, and a call that stopped for an abort.
bool Retryable(int status) {
    switch (status) {
    case ZEL_E_INVALID_PROPERTY:
    case ZEL_E_NULL_ARGUMENT:
    case ZEL_E_INVALID_ARGUMENT:
    case ZEL_E_ILLEGAL_CALL:
    case ZEL_E_NOT_SUPPORTED:
    case ZEL_E_RUN_MAP:
        return false;
    // A status not listed above counts as passing and may be tried again.
    default:
        return true;
    }
}

}  // namespace

std::string CardFieldsText(const std::vector<FieldDecl>& fields, const std::vector<ValueType>& types) {
    std::string text;
    for (size_t i = 0; i < fields.size(); ++i) {
        // A field beyond the end of `types` is described as text; a Null type leaves the part
        // after the tab empty.
        const ValueType type = i < types.size() ? types[i] : ValueType::Text;
        std::string name = type == ValueType::Null ? std::string() : valueTypeName(type);
        // Precision 10 and scale 2 add "(10,2)"; a decimal without a declared precision keeps the
        // bare type name.
        if (type == ValueType::Decimal && fields[i].precision > 0)
            name += "(" + std::to_string(fields[i].precision) + "," + std::to_string(fields[i].scale) + ")";
        text += fields[i].name + "\t" + name + "\n";
    }
    return text;
}

// The host and the card info are kept by reference, so both must outlive this object.
CardIo::CardIo(CardHost& host, ZELOBJ* map, const tagCardInfo& info, bool input, int number,
               const std::string& name, const std::string& mapName)
    : host_(host), map_(map), info_(info), input_(input), number_(number), name_(name), mapName_(mapName) {}

// Passing false keeps the backup file, as after a failed run; after an explicit Close there is
// nothing left to undo.
CardIo::~CardIo() { Close(false); }

std::string CardIo::Detail(int status) const {
    std::string text = zelErrorGetText(status);
    const char* provider = nullptr;
    unsigned length = 0;
    if (adapter_ && zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, &provider, &length) == 0 &&
        provider && length)
        text += std::string(": ") + std::string(provider, length);
    return text;
}

void CardIo::Fail(const char* what, int status) {
    // An adapter call that stopped because the host aborted the run: the run
    // ends as aborted, not as a failed card.
    if (status == ZEL_E_RUN_MAP) host_.Check();
    // The text is built before the last error is cleared below.
    std::string detail = Detail(status);
    zelGetLastError(nullptr, nullptr, nullptr);  // the failure is ours to report now
    host_.Fail(input_ ? CardHost::Failure::Input : CardHost::Failure::Output,
               "card " + name_ + ": " + what + " failed: " + detail);
    std::terminate();  // not reached: the host's Fail never returns
}

template <class F>
int CardIo::WithRetries(const char* what, int burst, F&& call) {
    // Counts the tries after the first: with RetryAttempts 3 the call runs at most four times,
    // with 0 at most twice, and with Retry off once.
    unsigned extra = info_.retry ? (info_.retryAttempts ? info_.retryAttempts : 1u) : 0u;
    for (unsigned attempt = 0;; ++attempt) {
        int rc = call();
        // Statuses above zero are outcomes, not failures, and go back to the caller; Get tells the
        // end of the data by them.
        if (rc >= 0) return rc;
        if (attempt >= extra || !Retryable(rc)) Fail(what, rc);
        std::string detail = Detail(rc);
        host_.Event(ZEL_EVENT_RETRY, burst, info_.number);
        host_.Status("card " + name_ + ": " + what + " failed (" + detail + "); retry " +
                        std::to_string(attempt + 1) + " of " + std::to_string(extra));
        host_.Wait(info_.retryInterval);
    }
}

// SetFields and SetPartLabel must be called before this, since their texts are handed to the
// adapter here, ahead of the property check.
void CardIo::Open() {
    int rc = input_ ? zelMapGetInputCardObject(map_, number_, &card_) : zelMapGetOutputCardObject(map_, number_, &card_);
    if (rc)
        host_.Fail(CardHost::Failure::Setup,
                   "card " + name_ + ": the map has no such card (" + zelErrorGetText(rc) + ")");
    rc = zelCardGetAdapterObject(card_, &adapter_);
    if (rc) Fail("making its adapter", rc);
    rc = input_ ? zelAdaptGetInputStreamObject(adapter_, &stream_) : zelAdaptGetOutputStreamObject(adapter_, &stream_);
    if (rc) Fail("reaching its stream", rc);
    zelStreamSetSize(stream_, 0);
    rc = zelPropertySetText(adapter_, ZEL_ADAPTER_PROP_FIELDS, 0, fields_.c_str(), 0);
    if (rc) Fail("describing its fields", rc);
    if (!partLabel_.empty()) {
        const char* text = nullptr;
        unsigned length = 0;
        if (zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, &length) == 0 && text) {
            std::string own(text, length);
            std::string mine = SubstitutePart(own, partLabel_, partCountLabel_);
            if (mine != own) {
                rc = zelPropertySetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, mine.c_str(), 0);
                if (rc) Fail("setting its part's command line", rc);
                // Kept only once the new command line is in place, so that Close restores it just
                // when it was really replaced.
                ownCommandLine_ = std::move(own);
                commandLineChanged_ = true;
            }
        }
    }

    auto create = reinterpret_cast<ZEL_PFN_RMCreateConnectionObject>(host_.ManagerSymbol("RMCreateConnectionObject"));
    destroyConnection_ =
        reinterpret_cast<ZEL_PFN_RMDestroyConnectionObject>(host_.ManagerSymbol("RMDestroyConnectionObject"));
    // A connection is made only when the manager can also destroy it; otherwise connection_ stays
    // null and the adapter calls below get that null.
    if (create && destroyConnection_) {
        rc = create(adapter_, &connection_);
        if (rc) Fail("making its connection", rc);
    }
    if (connection_) {
        WithRetries("connecting", 0, [&] { return zelConnectionConnect(connection_, adapter_); });
        connected_ = true;
    }
    rc = zelAdaptValidateProperties(adapter_);
    if (rc < 0) Fail("checking its settings", rc);
    WithRetries("beginning the transaction", 0, [&] { return zelAdaptBeginTransaction(adapter_, connection_); });
    inTransaction_ = true;

    if (info_.backup) {
        // An empty directory part ("/in.bak") is the current directory, never the root.
        std::string dir, file;
        SplitRunFilePath(FieldText(info_.backupPath, sizeof info_.backupPath), dir, file);
        // A path that ends in a slash names only a directory: "/var/bak/" with map "m" and card
        // "c" gives "/var/bak/m.c.bak".
        if (file.empty()) file = (mapName_.empty() ? std::string("map") : mapName_) + "." + name_ + ".bak";
        backupPath_ = dir == "/" ? "/" + file : dir + "/" + file;
        backupAppend_ = info_.backupAction != 0;
        backupOnFailureOnly_ = info_.backupWhen != 0;
        struct stat st;
        // Taken before the first burst is copied, as Close needs the old size to cut an appended
        // backup back.
        backupSizeBefore_ = ::stat(backupPath_.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }
}

void CardIo::Backup() {
    if (!info_.backup) return;
    unsigned size = 0;
    zelStreamGetSize(stream_, &size);
    // The first burst goes to the file even when it is empty; later empty ones are skipped.
    if (size == 0 && backupStarted_) return;
    // Only the first write of a run may replace the file; the bursts after it are appended.
    int rc = zelStreamToFile(stream_, backupPath_.c_str(), backupStarted_ || backupAppend_ ? 1 : 0);
    if (rc) {
        const char* text = nullptr;
        zelGetLastError(&text, nullptr, nullptr);
        host_.Fail(input_ ? CardHost::Failure::Input : CardHost::Failure::Output,
                   "card " + name_ + ": its backup " + backupPath_ + " cannot be written: " +
                       (text ? text : zelErrorGetText(rc)));
    }
    backupStarted_ = true;
}

int CardIo::Get(int burst) {
    int rc = WithRetries("reading (Get)", burst, [&] {
        zelStreamSetSize(stream_, 0);  // a failed Get appends nothing; make sure of it
        return zelAdaptGet(adapter_, connection_);
    });
    // Copied once the read has succeeded, so a retried Get leaves no partial burst in the backup.
    Backup();
    return rc == ZEL_NO_DATA || rc == ZEL_ALL_DATA ? rc : 0;
}

void CardIo::Put(int burst) {
    // Copied before the retry loop, so the burst is in the backup once however often the write is
    // tried, and also when it fails for good.
    Backup();
    WithRetries("writing (Put)", burst, [&] { return zelAdaptPut(adapter_, connection_); });
    // Emptied only after success, because a retry must find the same bytes in the stream.
    zelStreamSetSize(stream_, 0);
}

void CardIo::End(bool commit) {
    if (!inTransaction_) return;
    // Cleared before the call: if the commit fails and Fail throws, Close must not end the
    // transaction a second time.
    inTransaction_ = false;
    int rc = zelAdaptEndTransaction(adapter_, connection_, commit ? ZEL_TX_COMMIT : ZEL_TX_ROLLBACK);
    if (rc < 0) {
        if (commit) Fail("committing", rc);
        host_.Status("card " + name_ + ": rolling back failed: " + Detail(rc));
        zelGetLastError(nullptr, nullptr, nullptr);
    }
}

// A transaction still open is rolled back even with `succeeded` true, so End(true) has to come
// first. The order matters: the transaction ends while the connection is up, then comes the
// disconnect, then the destroy. Each flag is cleared as its step is taken, which makes a second
// call harmless.
void CardIo::Close(bool succeeded) {
    if (inTransaction_) {
        inTransaction_ = false;
        if (adapter_ && zelAdaptEndTransaction(adapter_, connection_, ZEL_TX_ROLLBACK) < 0)
            zelGetLastError(nullptr, nullptr, nullptr);
    }
    if (stream_) zelStreamSetSize(stream_, 0);
    if (connected_) {
        connected_ = false;
        if (zelConnectionDisconnect(connection_) < 0) zelGetLastError(nullptr, nullptr, nullptr);
    }
    if (connection_ && destroyConnection_) destroyConnection_(connection_);
    connection_ = nullptr;
    if (backupStarted_ && backupOnFailureOnly_ && succeeded) {
        // A file that this run created or replaced is removed. One that held 500 bytes before and
        // was appended to is cut back to 500.
        if (!backupAppend_ || backupSizeBefore_ < 0) std::remove(backupPath_.c_str());
        else if (::truncate(backupPath_.c_str(), static_cast<off_t>(backupSizeBefore_)) != 0)
            host_.Status("card " + name_ + ": the backup " + backupPath_ + " could not be cut back");
    }
    backupStarted_ = false;
    if (commandLineChanged_) {
        commandLineChanged_ = false;
        if (adapter_ && zelPropertySetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, ownCommandLine_.c_str(), 0))
            zelGetLastError(nullptr, nullptr, nullptr);
    }
}

}  // namespace zelengine
