// The PostgreSQL adapter's link to one server session, over libpq.
//
// Every statement is sent without blocking and its answer awaited in short
// slices; between slices the link asks its abort check, and when that says
// the run was aborted it cancels the statement on the server (PQcancel) and
// fails with the server's answer to the cancel. Failures are PgError values:
// the message names the server's SQLSTATE, its text and, for a row that
// breaks a constraint, the constraint.
#ifndef ZEL_ADAPTERS_POSTGRES_PG_LINK_H
#define ZEL_ADAPTERS_POSTGRES_PG_LINK_H

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelpg {

struct PgError {
    std::string sqlState;    // five characters, empty for a failure of the link itself
    std::string message;     // the server's primary message, or libpq's text
    std::string detail;      // the server's DETAIL, may be empty
    std::string constraint;  // the constraint a row broke, may be empty
    bool aborted = false;    // the statement was cancelled because the run was aborted
    unsigned long long copyLine = 0;  // for a COPY: the line of its data that failed, from 1

    // Class 23: a row the table's constraints refuse.
    bool IsConstraint() const { return sqlState.size() == 5 && sqlState.compare(0, 2, "23") == 0; }
    std::string Text() const;
};

// A result that frees itself.
struct PgResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgLink {
public:
    // True when the run this link serves was aborted.
    using AbortCheck = std::function<bool()>;

    PgLink() = default;
    ~PgLink() { Close(); }
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    // Opens a session from libpq keywords or a postgresql:// URI; `password`
    // (when not empty) is passed as the password keyword. The session then
    // speaks UTF-8, ISO dates in UTC, shortest exact floats and hex bytea.
    bool Connect(const std::string& conninfo, const std::string& password, PgError* error);
    void Close();
    bool Connected() const { return conn_ != nullptr; }

    void SetAbortCheck(AbortCheck check) { aborted_ = std::move(check); }

    // Runs one statement that returns no rows to keep (or whose rows the
    // caller takes from `result`).
    bool Exec(const std::string& sql, PgError* error, PgResult* result = nullptr);
    // Sends one statement and returns at once; Receive awaits its answer.
    // Nothing else may be sent in between.
    bool Send(const std::string& sql, PgError* error);
    bool Receive(PgResult* result, PgError* error) { return Await(result, error); }
    // Runs one statement with text parameters bound, never written into it.
    bool ExecParams(const std::string& sql, const std::vector<std::string>& params, PgResult* result,
                    PgError* error);

    // COPY ... FROM STDIN: Start, Send any number of times, then End.
    bool CopyInStart(const std::string& sql, PgError* error);
    bool CopyInSend(const char* data, size_t size, PgError* error);
    // Ends the data (or, with `failReason`, abandons the copy) and awaits the
    // server's verdict.
    bool CopyInEnd(PgError* error, const char* failReason = nullptr);

    // COPY ... TO STDOUT: Start, then Row until it gives false with *done.
    bool CopyOutStart(const std::string& sql, PgError* error);
    // One row of the copy in `*row` (owned by libpq until the next call);
    // *done when the copy has ended (then the row is null).
    bool CopyOutRow(char** row, int* size, bool* done, PgError* error);
    // Frees a row of CopyOutRow.
    static void FreeRow(char* row) { if (row) PQfreemem(row); }

    // Asks the server to stop the statement in progress (from this thread).
    void Cancel();

private:
    bool Wait(bool forWrite, PgError* error);
    bool Await(PgResult* last, PgError* error);
    void LinkError(PgError* error, const std::string& what) const;
    static void ResultError(const PGresult* result, PgError* error);

    PGconn* conn_ = nullptr;
    AbortCheck aborted_;
    bool cancelled_ = false;
};

// "name" with every '"' doubled: an identifier whatever it holds.
std::string QuoteIdentifier(const std::string& name);

}  // namespace zelpg

#endif
