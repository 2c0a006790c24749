/*
 * Drives one libpq connection through a non-blocking connect, ordinary statements and COPY in both
 * directions. A statement is queued, then Await drains its results, and pauses after the connect
 * go through Wait, which polls the socket and watches for an abort. The steps share conn_, which
 * is null while there is no session, and cancelled_, which marks the statement in progress as
 * given up until Await has read its outcome or Close resets it. A started copy leaves the session
 * in copy mode, so CopyInEnd, or CopyOutRow called until the data ends, has to finish it before
 * the next statement.
 */
#include "pg_link.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace zelpg {

namespace {

constexpr int kSliceMs = 50;              // how often a wait looks at the abort check
constexpr int kCancelGraceMs = 10000;     // how long a cancelled statement may take to answer

// Gives an empty string both for a null result and for a field the server did not send, so callers
// can test with empty(). The text is copied because libpq's pointer dies with the result.
std::string Field(const PGresult* r, int code) {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? v : "";
}

// libpq ends its messages with a newline, which would otherwise land in the middle of the texts
// built from them.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

// With sqlState "23505", message "duplicate key" and detail "Key (id)=(1)" this gives "SQLSTATE
// 23505: duplicate key (Key (id)=(1))". A failure of the link has no state and starts with its
// message.
std::string PgError::Text() const {
    std::string text = message;
    if (!sqlState.empty()) text = "SQLSTATE " + sqlState + ": " + text;
    if (!detail.empty()) text += " (" + detail + ")";
    if (aborted) text += " (the run was aborted)";
    return text;
}

// The name a"b becomes "a""b". Case is kept as given, since PostgreSQL does not fold quoted
// identifiers.
std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool PgLink::Connect(const std::string& conninfo, const std::string& password, PgError* error) {
    // Drops an earlier session together with its cancelled_ flag. The abort check survives, so it
    // also serves the new session.
    Close();
    // The connection string's own application_name wins over ours; the
    // encoding is always UTF-8, the engine's.
    std::vector<const char*> keys = {"application_name", "dbname", "client_encoding"};
    std::vector<const char*> values = {"zel", conninfo.c_str(), "UTF8"};
    if (!password.empty()) {
        keys.push_back("password");
        values.push_back(password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname: the first value is a whole connection string or URI;
    // the keywords after it are applied on top of it. The connection is
    // made without blocking, so that an abort also ends a connect that
    // hangs (a host that does not answer).
    conn_ = PQconnectStartParams(keys.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) {
        // The message is read out of conn_, so it has to be taken before Close frees the
        // connection.
        LinkError(error, "cannot connect");
        Close();
        return false;
    }
    // libpq's connect_timeout holds for a connect polled like this one only
    // when the caller keeps it.
    long long timeoutMs = 0;
    // Asks for the options in effect on the connection, so a value that did not come from conninfo
    // counts too. A connect_timeout of 3 gives 3000 ms; a missing, zero or negative one leaves the
    // wait without a limit.
    if (PQconninfoOption* options = PQconninfo(conn_)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val && *o->val)
                timeoutMs = std::atoll(o->val) * 1000;
        PQconninfoFree(options);
    }
    const auto started = std::chrono::steady_clock::now();
    // libpq wants the first round treated as if PQconnectPoll had just asked for a writable
    // socket.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) {
            LinkError(error, "cannot connect");
            Close();
            return false;
        }
        // The socket is fetched anew each round because libpq may replace it during the connect,
        // for example when it moves on to another host.
        pollfd fd = {PQsocket(conn_), static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        int n = fd.fd < 0 ? 0 : poll(&fd, 1, kSliceMs);
        // An idle slice or a signal is the moment to look at the abort check and the deadline. The
        // deadline runs from the start of the whole connect, not from the last progress.
        if (n == 0 || (n < 0 && errno == EINTR)) {
            if (aborted_ && aborted_()) {
                if (error) *error = PgError{"", "cannot connect: the run was aborted", "", "", true};
                Close();
                return false;
            }
            if (timeoutMs > 0 && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(timeoutMs)) {
                if (error) *error = PgError{"", "cannot connect: no answer within connect_timeout", "", "", false};
                Close();
                return false;
            }
            // Nothing happened on a real socket, so poll again; PQconnectPoll may only be called
            // once the socket is ready. Without a socket there is nothing to wait for and libpq is
            // asked directly.
            if (fd.fd >= 0) continue;
        }
        polling = PQconnectPoll(conn_);
    }
    // Starting the connect without blocking does not carry over to later sends, so the mode is set
    // here. The loops around PQflush and PQputCopyData depend on it.
    if (PQsetnonblocking(conn_, 1) != 0) {
        LinkError(error, "cannot use the connection without blocking");
        Close();
        return false;
    }
    // The settings travel as one query string, and Await reads the result of each SET. Code that
    // parses values as text relies on these formats whatever the server's defaults are.
    return Exec("SET DateStyle = ISO; SET TimeZone = 'UTC'; SET extra_float_digits = 1; "
                "SET bytea_output = 'hex'; SET IntervalStyle = 'iso_8601'",
                error);
}

void PgLink::Close() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    cancelled_ = false;
}

void PgLink::LinkError(PgError* error, const std::string& what) const {
    if (!error) return;
    *error = PgError();
    std::string text = conn_ ? Trimmed(PQerrorMessage(conn_)) : "out of memory";
    error->message = text.empty() ? what : what + ": " + text;
}

// Replaces the whole error, so nothing from an earlier failure stays in it. Await sets the aborted
// flag afterwards.
void PgLink::ResultError(const PGresult* r, PgError* error) {
    if (!error) return;
    *error = PgError();
    error->sqlState = Field(r, PG_DIAG_SQLSTATE);
    error->message = Field(r, PG_DIAG_MESSAGE_PRIMARY);
    if (error->message.empty()) error->message = Trimmed(PQresultErrorMessage(r));
    error->detail = Field(r, PG_DIAG_MESSAGE_DETAIL);
    error->constraint = Field(r, PG_DIAG_CONSTRAINT_NAME);
    // A NOT NULL constraint has no name of its own: it is named by its column.
    if (error->constraint.empty() && error->sqlState == "23502" && !Field(r, PG_DIAG_COLUMN_NAME).empty())
        error->constraint = "NOT NULL " + Field(r, PG_DIAG_COLUMN_NAME);
    // "COPY items, line 3, column id: ..."
    const std::string context = Field(r, PG_DIAG_CONTEXT);
    if (context.compare(0, 5, "COPY ") == 0) {
        size_t at = context.find(", line ");
        if (at != std::string::npos) error->copyLine = std::strtoull(context.c_str() + at + 7, nullptr, 10);
    }
}

// This is only a request, made over a separate connection while the call blocks. The statement
// still ends with a result of its own, which Await has to read; if it finished before the request
// arrived, it counts as a success.
void PgLink::Cancel() {
    if (!conn_) return;
    if (PGcancel* cancel = PQgetCancel(conn_)) {
        char buffer[256];
        PQcancel(cancel, buffer, sizeof buffer);
        PQfreeCancel(cancel);
    }
    cancelled_ = true;
}

// Waits until the socket is readable (or writable), looking at the abort
// check every slice.
bool PgLink::Wait(bool forWrite, PgError* error) {
    const auto cancelledAt = std::chrono::steady_clock::now();
    const bool wasCancelled = cancelled_;
    while (true) {
        // Input is watched while writing as well: a server that is itself blocked on sending may
        // stop reading, and waiting for writability alone could then last forever.
        pollfd fd = {PQsocket(conn_), static_cast<short>(forWrite ? POLLOUT | POLLIN : POLLIN), 0};
        if (fd.fd < 0) {
            LinkError(error, "the connection is lost");
            return false;
        }
        int n = poll(&fd, 1, kSliceMs);
        // Ready also covers a hang-up or socket error; the caller's next libpq call reports it.
        // With forWrite it does not promise that the socket is writable, so callers try again in a
        // loop.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) {
            LinkError(error, std::string("waiting for the server failed: ") + std::strerror(errno));
            return false;
        }
        if (!cancelled_ && aborted_ && aborted_()) Cancel();
        if (cancelled_ && wasCancelled &&
            std::chrono::steady_clock::now() - cancelledAt > std::chrono::milliseconds(kCancelGraceMs)) {
            // A server that does not answer a cancel: give the session up.
            LinkError(error, "the server did not answer the cancel of an aborted run");
            if (error) error->aborted = true;
            Close();
            return false;
        }
    }
}

// Reads every result of the statement sent; the last one goes to `last`.
// Stops at a COPY result, which the caller continues.
bool PgLink::Await(PgResult* last, PgError* error) {
    bool ok = true;
    PgError first;
    while (true) {
        // PQgetResult would block while libpq is busy, so input is taken in until a result is
        // complete.
        while (PQisBusy(conn_)) {
            if (!Wait(false, error)) return false;
            if (!PQconsumeInput(conn_)) {
                LinkError(error, "the connection is lost");
                return false;
            }
        }
        PGresult* r = PQgetResult(conn_);
        if (!r) break;
        ExecStatusType status = PQresultStatus(r);
        // In copy mode PQgetResult would keep handing out this same status, so the loop must be
        // left here. cancelled_ is kept for the rest of the copy.
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) {
            if (last) last->reset(r);
            else PQclear(r);
            return ok;
        }
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
            // The first error is the cause; later ones are dropped. Reading still goes on until
            // PQgetResult gives null, since libpq accepts no new statement before that.
            if (ok) ResultError(r, &first);
            ok = false;
        }
        if (last) last->reset(r);
        else PQclear(r);
    }
    if (!ok && error) {
        *error = first;
        error->aborted = cancelled_;
    }
    // The statement is over, so its cancel must not mark the next one as aborted.
    cancelled_ = false;
    return ok;
}

bool PgLink::Send(const std::string& sql, PgError* error) {
    if (!conn_) {
        if (error) *error = PgError{"", "not connected", "", "", false};
        return false;
    }
    if (!PQsendQuery(conn_, sql.c_str())) {
        LinkError(error, "the statement cannot be sent");
        return false;
    }
    // A non-blocking connection may keep part of it: push it out.
    int flushed;
    while ((flushed = PQflush(conn_)) == 1)
        if (!Wait(true, error)) return false;
    if (flushed < 0) {
        LinkError(error, "the statement cannot be sent");
        return false;
    }
    return true;
}

bool PgLink::Exec(const std::string& sql, PgError* error, PgResult* result) {
    return Send(sql, error) && Await(result, error);
}

bool PgLink::ExecParams(const std::string& sql, const std::vector<std::string>& params, PgResult* result,
                        PgError* error) {
    if (!conn_) {
        if (error) *error = PgError{"", "not connected", "", "", false};
        return false;
    }
    std::vector<const char*> values;
    // The pointers refer to the caller's strings and are needed only during the send call. None is
    // null, so an empty string is bound as empty text and not as SQL NULL.
    for (const std::string& p : params) values.push_back(p.c_str());
    if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                           nullptr, 0)) {
        LinkError(error, "the statement cannot be sent");
        return false;
    }
    return Await(result, error);
}

bool PgLink::CopyInStart(const std::string& sql, PgError* error) {
    PgResult r;
    if (!Exec(sql, error, &r)) return false;
    // Exec also succeeds for a statement that is no copy, so the result's status has to tell the
    // two apart.
    if (!r || PQresultStatus(r.get()) != PGRES_COPY_IN) {
        if (error) *error = PgError{"", "the statement is no COPY FROM STDIN", "", "", false};
        return false;
    }
    return true;
}

bool PgLink::CopyInSend(const char* data, size_t size, PgError* error) {
    while (size > 0) {
        // libpq takes at most INT_MAX bytes a call.
        int chunk = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
        int rc;
        // 0 means libpq could not queue the chunk and took none of it, so the same chunk is
        // offered again.
        while ((rc = PQputCopyData(conn_, data, chunk)) == 0)
            if (!Wait(true, error)) return false;
        if (rc < 0) {
            LinkError(error, "the rows cannot be sent");
            return false;
        }
        data += chunk;
        size -= static_cast<size_t>(chunk);
        // Keep the send buffer short: push what libpq holds.
        int flushed;
        while ((flushed = PQflush(conn_)) == 1) {
            // Wait asks the abort check only after an idle slice, which a steadily draining socket
            // may never give, so it is asked here too. No cancel request is sent; the flag makes
            // CopyInEnd fail the copy.
            if (!cancelled_ && aborted_ && aborted_()) {
                cancelled_ = true;  // the copy is abandoned at its end
                break;
            }
            if (!Wait(true, error)) return false;
            // Taking in what the server sends, such as notices, keeps it from stalling on its own
            // output while rows are still going out.
            if (!PQconsumeInput(conn_)) {
                LinkError(error, "the connection is lost");
                return false;
            }
        }
        if (flushed < 0) {
            LinkError(error, "the rows cannot be sent");
            return false;
        }
    }
    return true;
}

bool PgLink::CopyInEnd(PgError* error, const char* failReason) {
    const bool abandon = failReason || cancelled_;
    int rc;
    // A non-null text makes the server fail the COPY with that reason, so an abandoned copy stores
    // no rows and normally comes back as false with the server's error.
    while ((rc = PQputCopyEnd(conn_, abandon ? (failReason ? failReason : "the run was aborted") : nullptr)) == 0)
        if (!Wait(true, error)) return false;
    if (rc < 0) {
        LinkError(error, "the copy cannot be ended");
        return false;
    }
    while (PQflush(conn_) == 1)
        if (!Wait(true, error)) return false;
    // Await clears cancelled_, and its link failures build an error without the aborted flag, so
    // the state is saved first and applied afterwards.
    const bool wasCancelled = cancelled_;
    bool ok = Await(nullptr, error);
    if (!ok && error && wasCancelled) error->aborted = true;
    return ok;
}

bool PgLink::CopyOutStart(const std::string& sql, PgError* error) {
    PgResult r;
    if (!Exec(sql, error, &r)) return false;
    if (!r || PQresultStatus(r.get()) != PGRES_COPY_OUT) {
        if (error) *error = PgError{"", "the statement is no COPY TO STDOUT", "", "", false};
        return false;
    }
    return true;
}

bool PgLink::CopyOutRow(char** row, int* size, bool* done, PgError* error) {
    *row = nullptr;
    *done = false;
    while (true) {
        // The last argument asks for no blocking: a positive value is the size of a row, 0 means
        // none is complete yet, -1 is the end of the data and -2 an error. libpq allocates each
        // row, and the caller releases it with FreeRow.
        int n = PQgetCopyData(conn_, row, 1);
        if (n > 0) {
            *size = n;
            return true;
        }
        if (n == 0) {
            if (!Wait(false, error)) return false;
            if (!PQconsumeInput(conn_)) {
                LinkError(error, "the connection is lost");
                return false;
            }
            continue;
        }
            *done = true;
        if (n == -2) {
            LinkError(error, "the rows cannot be read");
            return false;
        }
        // The end of the data is not yet the outcome: the server may still report an error, and
        // the session leaves copy mode only once the results are drained. A clean end gives true
        // with *done set and a null row.
        return Await(nullptr, error);
    }
}

}  // namespace zelpg
