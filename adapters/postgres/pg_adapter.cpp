// POSTGRES: a plug-in adapter for PostgreSQL servers (libzelpostgres.so).
//
// Input:  conn=CONNINFO (query="select ..." | table=NAME [schema=NAME]) [header=yes|no] [password_env=VAR]
//   query: the rows of one read-only statement, through a server-side cursor
//   in bursts of FetchUnit rows. table: the whole table through COPY ... TO
//   STDOUT, also in bursts of FetchUnit rows. Either way the records are CSV
//   with each value in the engine's canonical text for its column's type.
//   With partition=COLUMN part=K/N (query= only; a partitioned run writes
//   part={part}/{parts}, a whole run's "all/1" reads every row) only the
//   rows whose hash of COLUMN falls to part K: the query is read as
//   SELECT * FROM (query) WHERE <hash of md5(COLUMN::text)> % $1 = $2, the
//   column quoted as an identifier and N and K bound.
// Output: conn=CONNINFO table=NAME [schema=NAME] [header=yes|no] [create=yes|no]
//         [rejects=FILE] [password_env=VAR]
//   Every Put is one COPY ... FROM STDIN of the output stream's records,
//   inside a savepoint, inside the run's one transaction, committed or rolled
//   back by EndTransaction. With rejects=FILE a burst that breaks a
//   constraint is retried row by row and the rows the table refuses are
//   listed in FILE with the constraint's name instead of failing the run.
//
// The password never travels in the command line (it would show in traces
// and audits): it comes from a passfile, PGPASSWORD or password_env.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pg_link.h"
#include "pg_records.h"
#include "pg_zel.h"

namespace zelpg {
namespace {

constexpr size_t kStreamChunk = 256 * 1024;  // CSV bytes gathered before they go to the stream
constexpr int kFetchRows = 10000;            // the most rows one FETCH asks for
constexpr size_t kFetchBytes = 16u << 20;    // about the most bytes one FETCH should bring
constexpr int kFirstFetchRows = 100;         // the rows of a query's first FETCH

struct Column {
    std::string name;
    unsigned oid = 0;
};

struct Options {
    std::string conn, passwordEnv, query, table, schema, rejects;
    zelkit::PartOption part;          // partition=COLUMN part=K/N
    bool header = false;
    bool create = false;
};

// The CSV field `text` with quotes as COPY's csv format needs them.
void AppendCsvField(std::string& out, const std::string& text) {
    bool quote = text.empty() || text.find_first_of(",\"\r\n") != std::string::npos;
    if (!quote) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

class PgAdapter : public zelkit::Adapter {
public:
    explicit PgAdapter(ZELOBJ* adapter) : Adapter(adapter, "POSTGRES"), adapter_(adapter) {}
    ~PgAdapter() override { Close(); }

    int ValidateProperties() override;
    int BeginTransaction(ZELOBJ*) override;
    int Get(ZELOBJ*) override;
    int Put(ZELOBJ*) override;
    int EndTransaction(ZELOBJ*, int value) override;

private:
    int Parse(Options* options, bool output) const;
        int SqlFail(int status, const std::string& what, const PgError& error) const;
    std::string Target() const;
    bool Describe(std::vector<Column>* columns, bool* exists, PgError* error);
    void Close();

    // Input.
    int BeginQuery();
    int BeginCopyOut();
    int BeginOutput();
    int GetCursor(ZELOBJ* stream);
    int GetCopy(ZELOBJ* stream);
    void AppendRows(const PGresult* result, std::string& buffer);
    int Flush(ZELOBJ* stream, std::string& buffer);

    // Output.
    int TakeHeader(ZELOBJ* stream, size_t* skip);
    int PrepareCopy();
    int CreateTable();
    bool SendBurst(ZELOBJ* stream, size_t skip, unsigned long long* records, PgError* error);
    bool SendRecord(const char* data, size_t size, PgError* error);
    bool ForEachPiece(ZELOBJ* stream, size_t skip, const std::function<bool(const char*, size_t)>& piece,
                      int* streamStatus);
    int RowByRow(ZELOBJ* stream, size_t skip, unsigned long long* records);
    bool WriteReject(unsigned long long record, const PgError& error, const std::string& data);
    bool OpenRejects();
    void DropRejects();

    ZELOBJ* adapter_;
    Options options_;
    PgLink link_;
    bool output_ = false;
    bool inTransaction_ = false;

    // Input.
    bool copyOut_ = false;   // table=: rows of COPY ... TO STDOUT
    bool headerSent_ = false;
    bool done_ = false;
    unsigned long long rows_ = 0;
    std::vector<unsigned> oids_;  // cursor: the result's column types
    PgResult pending_;            // cursor: the next burst, fetched ahead
    int pendingAsked_ = 0;        // cursor: the rows the FETCH of pending_ asked for
    bool fetchSent_ = false;      // cursor: a FETCH is on its way, its answer not read yet
    int fetchAsked_ = 0;          // cursor: the rows it asks for
    size_t rowBytes_ = 0;         // cursor: the widest average row of a FETCH so far, in bytes
    char* pendingRow_ = nullptr;  // copy: the next row, read ahead
    int pendingSize_ = 0;

    // Output.
    std::vector<Column> columns_;        // the table's columns (empty while it does not exist)
    std::vector<zelkit::CardField> cardFields_;  // the card's fields, when the engine gave them
    bool tableExists_ = false;
    bool plainTable_ = false;            // an ordinary table (not a view, nor partitioned)
    std::vector<std::string> names_;     // the columns the records fill, from the header
    bool headerTaken_ = false;
    std::string copySql_;
    std::vector<bool> bytea_;            // per record field: a bytea column (its hex needs "\x")
    bool transform_ = false;
    CsvReader transformReader_;
    unsigned long long records_ = 0;     // data records stored so far
    unsigned long long rejected_ = 0;
    std::string rejectsTemp_;
    int rejectsFd_ = -1;
};

// ---------------------------------------------------------------- common

int PgAdapter::Parse(Options* o, bool output) const {
    CommandLine line;
    std::string error;
    bool ok = line.Parse(CommandLineOf(adapter_), &error);
    if (ok && output)
        ok = line.CheckKeys({"conn", "table", "schema", "header", "create", "rejects", "password_env"}, &error) &&
             line.Require("table", &error);
    if (ok && !output) {
        ok = line.CheckKeys({"conn", "query", "table", "schema", "header", "password_env", "partition", "part"}, &error);
        if (ok && line.Has("query") == line.Has("table")) {
            error = "the command line needs query=... or table=..., not both";
            ok = false;
        }
        if (ok && line.Has("schema") && !line.Has("table")) {
            error = "schema=... goes with table=...";
            ok = false;
        }
        if (ok && line.Has("query")) ok = line.Require("query", &error);
        if (ok && line.Has("table")) ok = line.Require("table", &error);
        if (ok) ok = zelkit::ParsePartOption(line, &o->part, &error);
        if (ok && !o->part.column.empty() && !line.Has("query")) {
            error = "partition=... goes with query=...";
            ok = false;
        }
    }
    ok = ok && line.Require("conn", &error) && line.GetBool("header", false, &o->header, &error) &&
         line.GetBool("create", false, &o->create, &error);
    if (!ok) return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: " + error);
    o->conn = *line.Find("conn");
    if (const std::string* v = line.Find("query")) o->query = *v;
    if (const std::string* v = line.Find("table")) o->table = *v;
    if (const std::string* v = line.Find("schema")) o->schema = *v;
    if (const std::string* v = line.Find("rejects")) o->rejects = *v;
    if (const std::string* v = line.Find("password_env")) o->passwordEnv = *v;
    if (line.Has("rejects") && o->rejects.empty())
        return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: rejects= needs the path of a file");

    // The connection string must be one libpq reads, and hold no password:
    // the command line shows in traces and audits.
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(o->conn.c_str(), &parseError);
    if (!parsed) {
        std::string why = parseError ? parseError : "out of memory";
        PQfreemem(parseError);
        while (!why.empty() && why.back() == '\n') why.pop_back();
        return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: conn= is no connection string: " + why);
    }
    bool password = false;
    for (PQconninfoOption* p = parsed; p->keyword; ++p)
        if (std::strcmp(p->keyword, "password") == 0 && p->val && *p->val) password = true;
    PQconninfoFree(parsed);
    if (password)
        return Fail(ZEL_E_INVALID_ARGUMENT,
                    "POSTGRES: conn= holds a password, and the command line shows in traces and audits: "
                    "give it in a passfile (passfile= or PGPASSFILE), in PGPASSWORD, or in an environment "
                    "variable named by password_env=");
    if (!o->passwordEnv.empty() && !std::getenv(o->passwordEnv.c_str()))
        return Fail(ZEL_E_INVALID_ARGUMENT,
                    "POSTGRES: password_env=" + o->passwordEnv + " names no variable of the environment");
    return 0;
}

int PgAdapter::SqlFail(int status, const std::string& what, const PgError& error) const {
    if (error.aborted) return Fail(kAbortedStatus, AbortedMessage() + " (" + what + ")");
    std::string text = what + ": " + error.Text();
    if (!error.constraint.empty()) text += " [constraint " + error.constraint + "]";
    return Fail(status, "POSTGRES: " + text);
}

std::string PgAdapter::Target() const {
    return options_.schema.empty() ? QuoteIdentifier(options_.table)
                                   : QuoteIdentifier(options_.schema) + "." + QuoteIdentifier(options_.table);
}

bool PgAdapter::Describe(std::vector<Column>* columns, bool* exists, PgError* error) {
    columns->clear();
    PgResult r;
    if (!link_.ExecParams("SELECT a.attname, a.atttypid::int8, c.oid IS NOT NULL, "
                          "(SELECT relkind FROM pg_catalog.pg_class WHERE oid = c.oid) "
                          "FROM (SELECT pg_catalog.to_regclass($1) AS oid) c "
                          "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
                          "AND NOT a.attisdropped ORDER BY a.attnum",
                          {Target()}, &r, error))
        return false;
    *exists = PQntuples(r.get()) > 0 && std::strcmp(PQgetvalue(r.get(), 0, 2), "t") == 0;
    plainTable_ = *exists && std::strcmp(PQgetvalue(r.get(), 0, 3), "r") == 0;
    for (int i = 0; *exists && i < PQntuples(r.get()); ++i) {
        if (PQgetisnull(r.get(), i, 0)) continue;  // a table without columns
        Column c;
        c.name = PQgetvalue(r.get(), i, 0);
        c.oid = static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), i, 1), nullptr, 10));
        columns->push_back(c);
    }
    return true;
}

void PgAdapter::Close() {
    if (pendingRow_) PgLink::FreeRow(pendingRow_);
    pendingRow_ = nullptr;
    pending_.reset();
    link_.Close();  // a transaction still open ends with the session, rolled back
    DropRejects();
    inTransaction_ = false;
}

int PgAdapter::ValidateProperties() {
    Options o;
    return Parse(&o, IsOutput());
}

int PgAdapter::BeginTransaction(ZELOBJ*) {
    if (inTransaction_) return Fail(ZEL_E_ILLEGAL_CALL, "POSTGRES: a transaction is already open");
    const bool output = IsOutput();
    Options o;
    if (int rc = Parse(&o, output)) return rc;
    options_ = o;
    output_ = output;
    const std::string password = o.passwordEnv.empty() ? std::string() : std::getenv(o.passwordEnv.c_str());
    PgError error;
    link_.SetAbortCheck(MakeAbortCheck(adapter_));
    if (!link_.Connect(o.conn, password, &error)) {
        int status = error.aborted ? kAbortedStatus : ZEL_E_CONNECTION;
        Fail(status, error.aborted ? AbortedMessage() + " (connecting)" : "POSTGRES: " + error.Text());
        Close();
        return status;
    }
    int rc = output_ ? BeginOutput() : options_.query.empty() ? BeginCopyOut() : BeginQuery();
    if (rc) {
        Close();
        return rc;
    }
    inTransaction_ = true;
    return 0;
}

int PgAdapter::BeginOutput() {
    names_.clear();
    headerTaken_ = false;
    copySql_.clear();
    bytea_.clear();
    transform_ = false;
    records_ = rejected_ = 0;
    cardFields_ = zelkit::CardFieldsOf(adapter_);
    PgError error;
    if (!link_.Exec("BEGIN", &error)) return SqlFail(ZEL_E_CONNECTION, "cannot start a transaction", error);
    if (!Describe(&columns_, &tableExists_, &error))
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot look up the table " + Target(), error);
    if (!tableExists_ && !options_.create)
        return Fail(ZEL_E_INVALID_ARGUMENT,
                    "POSTGRES: the table " + Target() + " does not exist (create=yes makes it)");
    // The card's fields make the table now; without them the header's
    // names do at the first Put.
    if (!tableExists_ && !cardFields_.empty())
        if (int rc = CreateTable()) return rc;
    if (!options_.rejects.empty() && !OpenRejects())
        return Fail(ZEL_E_FILE_OPEN,
                    "POSTGRES: " + options_.rejects + ": cannot create a file beside it: " + std::strerror(errno));
    return 0;
}

int PgAdapter::EndTransaction(ZELOBJ*, int value) {
    if (value != ZEL_TX_COMMIT && value != ZEL_TX_ROLLBACK)
        return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not " +
                                                std::to_string(value));
    if (!inTransaction_) return 0;
    int status = 0;
    if (output_) {
        const int onSuccess = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_KEEP);
        const int onFailure = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_FAILURE, ZEL_ON_FAILURE_ROLLBACK);
        const bool keep =
            value == ZEL_TX_COMMIT ? onSuccess != ZEL_ON_SUCCESS_DELETE : onFailure == ZEL_ON_FAILURE_COMMIT;
        PgError error;
        if (keep) {
            // Deferred constraints are checked first, so that the COMMIT
            // itself has as little left to refuse as it can.
            PgResult r;
            if (!link_.Exec("SET CONSTRAINTS ALL IMMEDIATE", &error)) {
                status = SqlFail(ZEL_E_FILE_WRITE, "the rows cannot be committed", error);
            } else if (!link_.Exec("COMMIT", &error, &r)) {
                status = SqlFail(ZEL_E_FILE_WRITE, "the rows cannot be committed", error);
            } else if (!r || std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0) {
                // A transaction that failed earlier ends in a ROLLBACK.
                status = Fail(ZEL_E_FILE_WRITE, "POSTGRES: the rows cannot be committed: the server rolled the "
                                                "transaction back");
            } else if (rejectsFd_ >= 0) {
                const bool written = ::fsync(rejectsFd_) == 0 && ::close(rejectsFd_) == 0;
                rejectsFd_ = -1;
                if (!written || std::rename(rejectsTemp_.c_str(), options_.rejects.c_str()) != 0)
                    status = Fail(ZEL_E_FILE_WRITE, "POSTGRES: the rows are committed, but " + options_.rejects +
                                                        " cannot be written: " + std::strerror(errno));
                else
                    rejectsTemp_.clear();
                if (!status && rejected_)
                    SetDetail(adapter_, 0,
                              "POSTGRES: " + std::to_string(rejected_) + " row" + (rejected_ == 1 ? "" : "s") +
                                  " rejected, listed in " + options_.rejects);
            }
        } else {
            link_.Exec("ROLLBACK", &error);
        }
    }
    Close();
    return status;
}

// ---------------------------------------------------------------- input

int PgAdapter::BeginQuery() {
    PgError error;
    // A snapshot for the whole run, and nothing the query could write.
    if (!link_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &error))
        return SqlFail(ZEL_E_CONNECTION, "cannot start a transaction", error);
    // Sent with parameters, so that the server takes exactly one statement.
    std::string query = options_.query;
    std::vector<std::string> params;
    if (options_.part.count) {
        // The part's rows: 60 bits of the md5 of the column's text (the same
        // on every server), modulo N; a null goes to part 0.
        while (!query.empty() && std::strchr(" \t\r\n;", query.back())) query.pop_back();
        const std::string column = "zel_part_in." + QuoteIdentifier(options_.part.column);
        query = "SELECT zel_part_in.* FROM (" + query + ") AS zel_part_in WHERE CASE WHEN " + column +
                " IS NULL THEN 0 ELSE mod(('x' || left(md5(" + column + "::text), 15))::bit(60)::bigint, $1::bigint) END"
                " = $2::bigint";
        params = {std::to_string(options_.part.count), std::to_string(options_.part.index)};
    }
    if (!link_.ExecParams("DECLARE zel_rows NO SCROLL CURSOR FOR " + query, params, nullptr, &error))
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "the query cannot be run", error);
    copyOut_ = false;
    fetchSent_ = false;
    rowBytes_ = 0;
    headerSent_ = done_ = false;
    rows_ = 0;
    oids_.clear();
    pending_.reset();
    return 0;
}

int PgAdapter::BeginCopyOut() {
    PgError error;
    if (!link_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", &error))
        return SqlFail(ZEL_E_CONNECTION, "cannot start a transaction", error);
    std::vector<Column> columns;
    bool exists = false;
    if (!Describe(&columns, &exists, &error))
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot look up the table " + Target(), error);
    if (!exists) return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: the table " + Target() + " does not exist");
    std::string select;
    bool plain = true;
    for (const Column& c : columns) {
        const std::string q = QuoteIdentifier(c.name);
        const std::string e = EngineTextExpression(c.oid, q);
        plain = plain && e == q;
        select += (select.empty() ? "" : ", ") + (e == q ? q : e + " AS " + q);
    }
    // A view or a partitioned table is read through a query.
    const std::string source =
        plain && plainTable_ ? Target() : "(SELECT " + (plain ? "*" : select) + " FROM " + Target() + ")";
    const std::string sql =
        "COPY " + source + " TO STDOUT (FORMAT csv" + std::string(options_.header ? ", HEADER true" : "") + ")";
    if (!link_.CopyOutStart(sql, &error)) return SqlFail(ZEL_E_INVALID_ARGUMENT, "the table cannot be read", error);
    copyOut_ = true;
    headerSent_ = !options_.header;
    done_ = false;
    rows_ = 0;
    return 0;
}

int PgAdapter::Flush(ZELOBJ* stream, std::string& buffer) {
    int rc = buffer.empty() ? 0 : zelStreamWrite(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
    buffer.clear();
    return rc;
}

void PgAdapter::AppendRows(const PGresult* r, std::string& buffer) {
    CsvWriter csv(false);
    const int columns = PQnfields(r);
    for (int row = 0; row < PQntuples(r); ++row) {
        for (int i = 0; i < columns; ++i) {
            if (PQgetisnull(r, row, i)) {
                csv.Field(buffer, nullptr, 0, true);
                continue;
            }
            const char* text = PQgetvalue(r, row, i);
            const size_t size = static_cast<size_t>(PQgetlength(r, row, i));
            const unsigned oid = oids_[static_cast<size_t>(i)];
            if (oid == kOidBool || oid == kOidBytea || oid == kOidTimestamp || oid == kOidTimestampTz) {
                const std::string value = EngineText(oid, text, size);
                csv.Field(buffer, value.data(), value.size(), false);
            } else {
                csv.Field(buffer, text, size, false);
            }
        }
        csv.EndRecord(buffer);
    }
}

int PgAdapter::GetCursor(ZELOBJ* stream) {
    // A burst is FetchUnit rows (0: the default, ZEL_FETCH_UNIT_ALL: all of them), fetched at most
    // kFetchRows at a time, and fewer when rows are wide (about kFetchBytes
    // a FETCH, by the rows seen so far), so that memory stays bounded
    // whatever the unit.
    const unsigned long long unit = BurstUnit(ZEL_POSTGRES_DEFAULT_FETCH_UNIT);
    PgError error;
    std::string buffer;
    unsigned long long inBurst = 0;
    bool last = false;
    auto ask = [&](unsigned long long rows) {
        // The first FETCH is small: the width of the rows is not known yet.
        unsigned long long most = rowBytes_ == 0 ? kFirstFetchRows : kFetchRows;
        if (rowBytes_ > 0) most = std::max<unsigned long long>(1, std::min<unsigned long long>(most, kFetchBytes / rowBytes_));
        return static_cast<int>(rows && rows < most ? rows : most);
    };
    // While the rows of one FETCH are written, the server works on the next
    // (fetchSent_: its answer is awaited next, for fetchAsked_ rows).
    auto send = [&](int rows) {
        fetchAsked_ = rows;
        fetchSent_ = link_.Send("FETCH FORWARD " + std::to_string(rows) + " FROM zel_rows", &error);
        return fetchSent_;
    };
    auto receive = [&](PgResult* r, int* asked) {
        if (!fetchSent_ && !send(ask(unit))) return false;
        fetchSent_ = false;
        *asked = fetchAsked_;
        return link_.Receive(r, &error);
    };
    while (true) {
        PgResult r = std::move(pending_);
        int asked = pendingAsked_;
        if (!r && !receive(&r, &asked)) return SqlFail(ZEL_E_FILE_READ, "the query failed", error);
        const int got = PQntuples(r.get());
        const bool more = got == asked;  // a FETCH that gives fewer rows than asked is the last
        const unsigned long long left = unit ? unit - inBurst - static_cast<unsigned long long>(got) : 0;
        if (more && !send(ask(left ? left : unit))) return SqlFail(ZEL_E_FILE_READ, "the query failed", error);
        if (oids_.empty())
            for (int i = 0; i < PQnfields(r.get()); ++i) oids_.push_back(PQftype(r.get(), i));
        if (!headerSent_ && options_.header) {
            CsvWriter csv(false);
            for (int i = 0; i < PQnfields(r.get()); ++i) {
                const char* name = PQfname(r.get(), i);
                csv.Field(buffer, name, std::strlen(name), false);
            }
            csv.EndRecord(buffer);
        }
        headerSent_ = true;
        const size_t before = buffer.size();
        AppendRows(r.get(), buffer);
        if (got > 0) rowBytes_ = std::max<size_t>(rowBytes_, (buffer.size() - before) / static_cast<size_t>(got) + 1);
        inBurst += static_cast<unsigned long long>(got);
        if (buffer.size() >= kStreamChunk && Flush(stream, buffer))
            return Fail(ZEL_E_FILE_WRITE, "POSTGRES: the input stream refused the rows");
        if (!more) {
            last = true;
            break;
        }
        if (unit && left == 0) {
            // A full burst: the next one tells whether this was the last.
            if (!receive(&pending_, &pendingAsked_)) return SqlFail(ZEL_E_FILE_READ, "the query failed", error);
            if (PQntuples(pending_.get()) == 0) last = true;
            break;
        }
    }
    if (Flush(stream, buffer)) return Fail(ZEL_E_FILE_WRITE, "POSTGRES: the input stream refused the rows");
    rows_ += inBurst;
    if (!last) return ZEL_OK;
    done_ = true;
    pending_.reset();
    return rows_ == 0 && !options_.header ? ZEL_NO_DATA : ZEL_ALL_DATA;
}

int PgAdapter::GetCopy(ZELOBJ* stream) {
    const unsigned long long unit = BurstUnit(ZEL_POSTGRES_DEFAULT_FETCH_UNIT);
    PgError error;
    std::string buffer;
    unsigned long long inBurst = 0;
    bool last = false;
    while (true) {
        char* row = pendingRow_;
        int size = pendingSize_;
        pendingRow_ = nullptr;
        bool finished = false;
        if (!row && !link_.CopyOutRow(&row, &size, &finished, &error))
            return SqlFail(ZEL_E_FILE_READ, "the table cannot be read", error);
        if (finished) {
            last = true;
            break;
        }
        if (headerSent_ && unit && inBurst == unit) {
            // The row after a full burst: it waits for the next Get.
            pendingRow_ = row;
            pendingSize_ = size;
            break;
        }
        buffer.append(row, static_cast<size_t>(size));
        PgLink::FreeRow(row);
        if (headerSent_) ++inBurst;
        headerSent_ = true;
        if (buffer.size() >= kStreamChunk && Flush(stream, buffer))
            return Fail(ZEL_E_FILE_WRITE, "POSTGRES: the input stream refused the rows");
    }
    if (Flush(stream, buffer)) return Fail(ZEL_E_FILE_WRITE, "POSTGRES: the input stream refused the rows");
    rows_ += inBurst;
    if (!last) return ZEL_OK;
    done_ = true;
    return rows_ == 0 && !options_.header ? ZEL_NO_DATA : ZEL_ALL_DATA;
}

int PgAdapter::Get(ZELOBJ*) {
    const bool output = inTransaction_ ? output_ : IsOutput();
    if (!inTransaction_ || output)
        return Fail(ZEL_E_ILLEGAL_CALL, output ? "POSTGRES: Get on an output card" : "POSTGRES: Get outside a transaction");
    if (done_) return ZEL_NO_DATA;
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetInputStreamObject(adapter_, &stream)) return rc;
    unsigned before = 0;
    zelStreamGetSize(stream, &before);
    int rc = copyOut_ ? GetCopy(stream) : GetCursor(stream);
    if (rc < 0) zelStreamSetSize(stream, before);  // a failed Get appends nothing
    return rc;
}

// ---------------------------------------------------------------- output

// Calls `piece` with the stream's bytes from `skip` on, page by page; the
// stream's position is restored afterwards.
bool PgAdapter::ForEachPiece(ZELOBJ* stream, size_t skip, const std::function<bool(const char*, size_t)>& piece,
                             int* streamStatus) {
    size_t offset = 0;
    bool stopped = false;
    *streamStatus = zelkit::ReadOutputStream(
        stream,
        [&](const char* data, size_t n) {
            if (offset + n <= skip) {
                offset += n;
                return true;
            }
            const size_t from = offset < skip ? skip - offset : 0;
            offset += n;
            return piece(data + from, n - from);
        },
        &stopped);
    return !stopped && *streamStatus == 0;
}

// With header=yes the run's first record names the columns: reads it and
// says how many bytes it takes.
int PgAdapter::TakeHeader(ZELOBJ* stream, size_t* skip) {
    *skip = 0;
    if (!options_.header || headerTaken_) return 0;
    RecordScanner scanner;
    std::string header;
    bool complete = false;
    int streamStatus = 0;
    ForEachPiece(
        stream, 0,
        [&](const char* data, size_t n) {
            size_t end = scanner.Next(data, n);
            header.append(data, end <= n ? end : n);
            complete = end <= n;
            return !complete;
        },
        &streamStatus);
    if (streamStatus) return Fail(streamStatus, "POSTGRES: the output stream could not be read");
    *skip = header.size();
    std::vector<std::string> names;
    std::string error;
    CsvReader reader;
    auto onRecord = [&](std::vector<CsvField>& fields) {
        for (const CsvField& f : fields) names.push_back(f.text);
        return true;
    };
    if (!reader.Feed(header.data(), header.size(), onRecord, &error) || !reader.Finish(onRecord, &error))
        return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: the header record: " + error);
    if (names.empty()) return Fail(ZEL_E_INVALID_ARGUMENT, "POSTGRES: the header record names no column");
    names_ = names;
    return 0;
}

// The column type of a card's field type (as the map language writes it).
std::string ColumnType(const std::string& type) {
    if (type == "integer") return "bigint";
    if (type == "binary") return "bytea";
    if (type == "boolean") return "boolean";
    if (type == "date") return "date";
    if (type == "time") return "time";
    if (type == "datetime") return "timestamp";
    if (type.compare(0, 7, "decimal") == 0) {
        const std::string digits = type.substr(7);
        for (char c : digits)
            if (!std::strchr("(),0123456789", c)) return "numeric";
        return "numeric" + digits;
    }
    return "text";
}

int PgAdapter::CreateTable() {
    std::vector<std::string> names, types;
    if (!cardFields_.empty()) {
        for (const zelkit::CardField& f : cardFields_) {
            names.push_back(f.name);
            types.push_back(ColumnType(f.type));
        }
    } else {
        names = names_;
        types.assign(names.size(), "text");
    }
    if (names.empty())
        return Fail(ZEL_E_INVALID_ARGUMENT,
                    "POSTGRES: create=yes needs the card's fields (an output card of a map) or header=yes");
    std::string sql = "CREATE TABLE " + Target() + " (";
    for (size_t i = 0; i < names.size(); ++i) sql += (i ? ", " : "") + QuoteIdentifier(names[i]) + " " + types[i];
    sql += ")";
    PgError error;
    if (!link_.ExecParams(sql, {}, nullptr, &error))
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot create the table " + Target(), error);
    if (!Describe(&columns_, &tableExists_, &error))
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot look up the table " + Target(), error);
    return 0;
}

int PgAdapter::PrepareCopy() {
    if (!copySql_.empty()) return 0;
    if (!tableExists_)
        if (int rc = CreateTable()) return rc;
    std::string sql = "COPY " + Target();
    bytea_.clear();
    if (!names_.empty()) {
        sql += " (";
        for (size_t i = 0; i < names_.size(); ++i) {
            sql += (i ? ", " : "") + QuoteIdentifier(names_[i]);
            bool isBytea = false;
            for (const Column& c : columns_)
                if (c.name == names_[i]) isBytea = c.oid == kOidBytea;
            bytea_.push_back(isBytea);
        }
        sql += ")";
    } else {
        for (const Column& c : columns_) bytea_.push_back(c.oid == kOidBytea);
    }
    sql += " FROM STDIN (FORMAT csv)";
    transform_ = false;
    for (bool b : bytea_) transform_ = transform_ || b;
    copySql_ = sql;
    return 0;
}

// Sends a record's bytes, turning the hex of bytea fields into bytea's
// input form ("\x" first) when the table has any.
bool PgAdapter::SendRecord(const char* data, size_t size, PgError* error) {
    if (!transform_) return link_.CopyInSend(data, size, error);
    std::string out;
    std::string csvError;
    auto onRecord = [&](std::vector<CsvField>& fields) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i) out += ',';
            const CsvField& f = fields[i];
            if (f.null) continue;
            AppendCsvField(out, i < bytea_.size() && bytea_[i] ? "\\x" + f.text : f.text);
        }
        out += '\n';
        return true;
    };
    if (!transformReader_.Feed(data, size, onRecord, &csvError)) {
        *error = PgError{"", "the records are no CSV: " + csvError, "", "", false};
        return false;
    }
    return out.empty() || link_.CopyInSend(out.data(), out.size(), error);
}

bool PgAdapter::SendBurst(ZELOBJ* stream, size_t skip, unsigned long long* records, PgError* error) {
    *records = 0;
    transformReader_ = CsvReader();
    RecordScanner scanner;
    bool last = true;  // the last byte sent ended a record
    int streamStatus = 0;
    bool sent = true;
    bool ok = ForEachPiece(
        stream, skip,
        [&](const char* data, size_t n) {
            for (size_t at = 0; at < n;) {
                size_t end = scanner.Next(data + at, n - at);
                if (end > n - at) {
                    last = false;
                    break;
                }
                ++*records;
                last = true;
                at += end;
            }
            sent = SendRecord(data, n, error);
            return sent;
        },
        &streamStatus);
    if (ok && !last) {
        // A Put holds whole records: one without a line end ends here.
        ++*records;
        sent = SendRecord("\n", 1, error);
        ok = sent;
    }
    if (transform_ && ok) {
        std::string csvError;
        if (!transformReader_.Finish([](std::vector<CsvField>&) { return true; }, &csvError)) {
            *error = PgError{"", "the records are no CSV: " + csvError, "", "", false};
            ok = false;
        }
    }
    if (!ok && sent && streamStatus)
        *error = PgError{"", "the output stream could not be read (status " + std::to_string(streamStatus) + ")", "",
                         "", false};
    return ok;
}

int PgAdapter::Put(ZELOBJ*) {
    const bool output = inTransaction_ ? output_ : IsOutput();
    if (!inTransaction_ || !output)
        return Fail(ZEL_E_ILLEGAL_CALL, output ? "POSTGRES: Put outside a transaction (BeginTransaction comes first)"
                                               : "POSTGRES: Put on an input card");
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetOutputStreamObject(adapter_, &stream)) return rc;
    unsigned size = 0;
    zelStreamGetSize(stream, &size);
    if (size == 0) return 0;
    // What a failed Put gives back.
    const std::vector<std::string> savedNames = names_;
    const bool savedHeader = headerTaken_;
    const bool savedExists = tableExists_;
    PgError error;
    if (!link_.Exec("SAVEPOINT zel_burst", &error))
        return SqlFail(ZEL_E_FILE_WRITE, "cannot start the rows of a Put", error);
    auto undo = [&](int status) {
        PgError ignored;
        link_.Exec("ROLLBACK TO SAVEPOINT zel_burst; RELEASE SAVEPOINT zel_burst", &ignored);
        names_ = savedNames;
        headerTaken_ = savedHeader;
        if (tableExists_ != savedExists) {
            // The table this Put made is gone with its savepoint.
            tableExists_ = savedExists;
            columns_.clear();
        }
        copySql_.clear();
        return status;
    };
    size_t skip = 0;
    if (int rc = TakeHeader(stream, &skip)) return undo(rc);
    headerTaken_ = true;
    if (skip >= size) {
        // Only the header: nothing to store yet.
        if (int rc = PrepareCopy()) return undo(rc);
        if (!link_.Exec("RELEASE SAVEPOINT zel_burst", &error))
            return undo(SqlFail(ZEL_E_FILE_WRITE, "cannot keep the rows of a Put", error));
        return 0;
    }
    if (int rc = PrepareCopy()) return undo(rc);
    unsigned long long records = 0;
    bool ok = link_.CopyInStart(copySql_, &error);
    if (ok) {
        PgError sendError;
        bool sent = SendBurst(stream, skip, &records, &sendError);
        ok = link_.CopyInEnd(&error, sent ? nullptr : "the adapter stopped the rows");
        if (!sent) {
            ok = false;
            if (!error.aborted) error = sendError;
        }
    }
    if (ok) {
        if (!link_.Exec("RELEASE SAVEPOINT zel_burst", &error))
            return undo(SqlFail(ZEL_E_FILE_WRITE, "cannot keep the rows of a Put", error));
        records_ += records;
        return 0;
    }
    if (error.aborted) return undo(SqlFail(kAbortedStatus, "the rows of a Put", error));
    if (!error.IsConstraint() || rejectsFd_ < 0) {
        // COPY names the line of the burst that failed.
        const std::string what =
            error.copyLine ? "record " + std::to_string(records_ + error.copyLine)
                           : "the records " + std::to_string(records_ + 1) + " to " +
                                 std::to_string(records_ + (records ? records : 1));
        return undo(SqlFail(error.IsConstraint() ? ZEL_E_FILE_WRITE : ZEL_E_INVALID_ARGUMENT,
                            what + " cannot be stored in " + Target(), error));
    }
    // A row the table refuses: the burst once more, row by row, each in a
    // savepoint of its own, and the refused rows to the rejects.
    if (!link_.Exec("ROLLBACK TO SAVEPOINT zel_burst", &error))
        return undo(SqlFail(ZEL_E_FILE_WRITE, "cannot undo the rows of a Put", error));
    const off_t rejectsBefore = ::lseek(rejectsFd_, 0, SEEK_END);
    const unsigned long long rejectedBefore = rejected_;
    int rc = RowByRow(stream, skip, &records);
    if (rc) {
        // The rejects of the undone rows go too, and later ones follow the
        // ones kept.
        if (rejectsBefore < 0 || ::ftruncate(rejectsFd_, rejectsBefore) != 0 ||
            ::lseek(rejectsFd_, rejectsBefore, SEEK_SET) != rejectsBefore)
            return undo(Fail(ZEL_E_FILE_WRITE, "POSTGRES: " + options_.rejects + ": the rejects cannot be undone: " +
                                                   std::strerror(errno)));
        rejected_ = rejectedBefore;
        return undo(rc);
    }
    if (!link_.Exec("RELEASE SAVEPOINT zel_burst", &error))
        return undo(SqlFail(ZEL_E_FILE_WRITE, "cannot keep the rows of a Put", error));
    records_ += records;
    return 0;
}

int PgAdapter::RowByRow(ZELOBJ* stream, size_t skip, unsigned long long* records) {
    *records = 0;
    RecordScanner scanner;
    std::string record;
    int status = 0;
    auto one = [&]() -> bool {
        ++*records;
        const unsigned long long number = records_ + *records;
        PgError error;
        transformReader_ = CsvReader();
        bool ok = link_.Exec("SAVEPOINT zel_row", &error) && link_.CopyInStart(copySql_, &error);
        if (ok) {
            PgError sendError;
            bool sent = SendRecord(record.data(), record.size(), &sendError);
            ok = link_.CopyInEnd(&error, sent ? nullptr : "the adapter stopped the rows");
            if (!sent && !error.aborted) {
                ok = false;
                error = sendError;
            }
        }
        PgError ignored;
        if (ok) {
            ok = link_.Exec("RELEASE SAVEPOINT zel_row", &error);
        } else if (error.IsConstraint()) {
            if (!link_.Exec("ROLLBACK TO SAVEPOINT zel_row; RELEASE SAVEPOINT zel_row", &error)) {
                status = SqlFail(ZEL_E_FILE_WRITE, "cannot undo a refused row", error);
                return false;
            }
            std::string data = record;
            while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
            if (!WriteReject(number, error, data)) {
                status = Fail(ZEL_E_FILE_WRITE, "POSTGRES: " + options_.rejects + ": the rejects cannot be written: " +
                                                    std::strerror(errno));
                return false;
            }
            ok = true;
        }
        if (!ok) {
            status = SqlFail(error.aborted ? kAbortedStatus : ZEL_E_INVALID_ARGUMENT,
                             "record " + std::to_string(number) + " cannot be stored in " + Target(), error);
            return false;
        }
        record.clear();
        return true;
    };
    int streamStatus = 0;
    bool ok = ForEachPiece(
        stream, skip,
        [&](const char* data, size_t n) {
            for (size_t at = 0; at < n;) {
                size_t end = scanner.Next(data + at, n - at);
                if (end > n - at) {
                    record.append(data + at, n - at);
                    break;
                }
                record.append(data + at, end);
                at += end;
                if (!one()) return false;
            }
            return true;
        },
        &streamStatus);
    if (ok && !record.empty()) {
        record += '\n';
        ok = one();
    }
    if (status) return status;
    if (!ok) return Fail(streamStatus ? streamStatus : ZEL_E_FILE_READ, "POSTGRES: the output stream could not be read");
    return 0;
}

bool PgAdapter::OpenRejects() {
    const std::string& path = options_.rejects;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + base + ".zel-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    rejectsFd_ = fd;
    rejectsTemp_ = temp;
    const std::string header = "record,constraint,reason,data\n";
    return ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
}

void PgAdapter::DropRejects() {
    if (rejectsFd_ >= 0) ::close(rejectsFd_);
    rejectsFd_ = -1;
    if (!rejectsTemp_.empty()) ::unlink(rejectsTemp_.c_str());
    rejectsTemp_.clear();
}

bool PgAdapter::WriteReject(unsigned long long record, const PgError& error, const std::string& data) {
    std::string line = std::to_string(record) + ",";
    AppendCsvField(line, error.constraint);
    line += ',';
    AppendCsvField(line, error.message);
    line += ',';
    AppendCsvField(line, data);
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left) {
        ssize_t n = ::write(rejectsFd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ++rejected_;
    ReportReject(adapter_);
    return true;
}

}  // namespace
}  // namespace zelpg

ZEL_KIT_PLUGIN(zelpg::PgAdapter, "POSTGRES")
