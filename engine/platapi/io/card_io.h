// Driving one card's adapter through libzel's exported functions: the card
// and adapter objects, the connection from the resource manager, property
// validation, the transaction, Get per input burst and Put per output burst
// with the card's retries, and the card's backup copy.
//
// Retries (Retry, RetryAttempts, RetryInterval of the card): with Retry on, a
// failed connect, BeginTransaction, Get or Put is tried again up to
// RetryAttempts more times (0 counts as 1), RetryInterval seconds apart;
// every retry is reported (ZEL_EVENT_RETRY with the card number, and a
// status text). Failures that repeating cannot mend (-4, -8, -9, -20, -33)
// and a call that stopped because the run was aborted (-26) are not retried.
//
// Backup (Backup, BackupWhen, the backup path): with Backup on, the card's
// data (input: every burst as the adapter gave it; output: every burst as it
// is handed on) is copied to the backup file: the file part of the backup
// path, or "<map>.<card>.bak", in its directory part, or the current
// directory. BackupAction 8 appends to the file, 1 (the default) replaces
// it. BackupWhen 11 (the default) keeps the copy of every run, 10 only of a
// run that failed (after a run that succeeded the file is removed, or with
// BackupAction 8 cut back to what it held before).
#ifndef ZEL_ENGINE_PLATAPI_CARD_IO_H
#define ZEL_ENGINE_PLATAPI_CARD_IO_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platapi/types/field.h"
#include "platapi/types/value.h"
#include "zel/zel_engine.h"

namespace zelengine {

// What a card's I/O needs from the run that drives it. The run hands one to
// every CardIo; its members may throw the run's own failure to stop the run.
class CardHost {
public:
    enum class Failure { Setup, Input, Output };

    // Asks whether to go on (waiting while paused); throws when the host
    // stops the run.
    virtual void Check() = 0;
    // Reports an event (ZEL_EVENT_*); throws when the host stops the run.
    virtual void Event(int event, int burst, int value) = 0;
    virtual void Status(const std::string& text) = 0;
    // Waits `seconds` between retries; throws when the host stops the run.
    virtual void Wait(unsigned seconds) = 0;
    // The address of `symbol` in the resource manager, or null.
    virtual void* ManagerSymbol(const char* symbol) = 0;
    // Ends the run with a failure of the card.
    [[noreturn]] virtual void Fail(Failure failure, const std::string& message) = 0;

protected:
    ~CardHost() = default;
};

// The card's fields for its adapter (ZEL_ADAPTER_PROP_FIELDS): one a line,
// "name<TAB>type", the type as the map language writes it (`types` gives
// each field's value type; decimals add their declared digits).
std::string CardFieldsText(const std::vector<FieldDecl>& fields, const std::vector<ValueType>& types);

class CardIo {
public:
    // `number` counts among the cards of its direction, from 1.
    CardIo(CardHost& host, ZELOBJ* map, const tagCardInfo& info, bool input, int number,
           const std::string& name, const std::string& mapName);
    // Rolls back an open transaction and lets the connection go; never throws.
    ~CardIo();
    CardIo(const CardIo&) = delete;
    CardIo& operator=(const CardIo&) = delete;

    // The text Open hands the adapter as its card's fields (CardFieldsText).
    void SetFields(std::string text) { fields_ = std::move(text); }
    // What `{part}` in the adapter's command line stands for in this run
    // (partition.h): Open writes the command line with it in place and Close
    // puts the card's own back.
    // `{parts}` stands for `countLabel`.
    void SetPartLabel(std::string label, std::string countLabel) {
        partLabel_ = std::move(label);
        partCountLabel_ = std::move(countLabel);
    }
    // Card and adapter objects, streams, connection (connected), fields set,
    // properties validated, transaction begun. Fails through the host.
    void Open();
    // Input: the next burst appended to the stream: 0 more may follow,
    // 2 this was the last part, 1 there was nothing.
    int Get(int burst);
    // Output: hands the stream's content on and empties the stream.
    void Put(int burst);
    // Ends the transaction with the outcome; a failed commit throws.
    void End(bool commit);
    // Ends what is open without throwing (after a failure), and the connection.
    void Close(bool succeeded);

    ZELOBJ* Stream() const { return stream_; }
    ZELOBJ* Adapter() const { return adapter_; }
    const std::string& Name() const { return name_; }
    int Number() const { return number_; }       // among its direction
    int CardNumber() const { return info_.number; }  // among all cards
    bool InTransaction() const { return inTransaction_; }
    const std::string& BackupPath() const { return backupPath_; }

private:
    template <class F>
    int WithRetries(const char* what, int burst, F&& call);
    [[noreturn]] void Fail(const char* what, int status);
    std::string Detail(int status) const;
    void Backup();

    CardHost& host_;
    ZELOBJ* map_;
    const tagCardInfo& info_;
    bool input_;
    int number_;
    std::string name_;
    std::string mapName_;
    std::string fields_;
    std::string partLabel_;
    std::string partCountLabel_;
    std::string ownCommandLine_;  // the command line before `{part}` was replaced
    bool commandLineChanged_ = false;
    ZELOBJ* card_ = nullptr;
    ZELOBJ* adapter_ = nullptr;
    ZELOBJ* stream_ = nullptr;
    ZELOBJ* connection_ = nullptr;
    bool connected_ = false;
    bool inTransaction_ = false;
    ZEL_PFN_RMDestroyConnectionObject destroyConnection_ = nullptr;

    std::string backupPath_;
    bool backupAppend_ = false;
    bool backupOnFailureOnly_ = false;
    bool backupStarted_ = false;
    long long backupSizeBefore_ = -1;  // the file's size before the run (-1: it did not exist)
};

}  // namespace zelengine

#endif
