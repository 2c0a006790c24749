// SQLITE: a plug-in adapter for SQLite databases (libzelsqlite.so).
//
// Input:  db=FILE query="select ..." [header=yes|no] [newline=crlf|lf] [timeout=MS]
//         [partition=COLUMN part={part}/{parts}]
//   The rows of the query as CSV records (zel/kit/csv.hpp), FetchUnit rows a
//   burst (0: ZEL_SQLITE_DEFAULT_FETCH_UNIT; ZEL_FETCH_UNIT_ALL: all rows in one
//   burst), the column names first with
//   header=yes. The database is opened read-only, and a query that is not a
//   plain read of it is refused when it is prepared (the authorizer allows
//   only reads, and the statement must be read-only). With partition= and
//   part=K/N (a partitioned run puts K and N in place of {part} and
//   {parts}; a whole run's "all/1" reads every row), only the rows whose hash
//   of COLUMN falls to part K are read: the query becomes
//   SELECT * FROM (query) WHERE zel_part_of("COLUMN", ?1) = ?2, the column
//   quoted as an identifier and N and K bound.
// Output: db=FILE table=NAME [header=yes|no] [create=yes|no] [timeout=MS]
//   A missing database file is created (and removed again when the run that
//   created it rolls back); create=yes creates the table from the card's
//   fields with their declared types when it is missing.
//   Every CSV record of the output stream becomes one row, inserted with a
//   prepared statement whose values are bound (an unquoted empty field binds
//   NULL); with header=yes the run's first record names the columns. The
//   table and column names are quoted as identifiers. All Puts of a run form
//   one transaction, committed or rolled back by EndTransaction; a failed
//   Put undoes its own rows only.
// Both: an abort of the run ends a statement in progress (the progress
// handler asks every 1000 steps, the busy handler while it waits for a lock),
// and a database locked past the timeout fails with a status that the card's
// Retry repeats.
//
// It is built on libzel's public interface and the adapter kit
// (zel/kit/) only.
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zel.h"
#include "zel/kit/kit.hpp"
#include "zel/zel_plugin.h"

namespace {

using zelkit::CommandLine;
using zelkit::CsvField;
using zelkit::CsvReader;
using zelkit::CsvWriter;

// "name" with every '"' doubled: an identifier whatever it holds.
std::string QuoteIdentifier(const std::string& name) {
    // The name a"b becomes "a""b". A dot stays part of the name too, so main.t is one identifier
    // and not a schema with a table.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct Options {
    std::string db, query, table;
    zelkit::PartOption part;          // partition=COLUMN part=K/N
    bool header = false;
    bool create = false;
    bool crlf = true;
    unsigned long long timeout = 5000;
};

// Virtual-machine steps between two questions whether the run was aborted.
constexpr int kProgressSteps = 1000;
// How long the busy handler sleeps between two tries of a lock, in ms.
constexpr int kBusySleep = 10;

bool IsLockedCode(int code) {
    code &= 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Pragmas an input query may use: they only read. The first list takes no
// value; the second a table or index name as its argument.
bool IsReadingPragma(const char* name, const char* argument) {
    static const char* const kPlain[] = {"application_id", "collation_list", "compile_options", "data_version",
                                         "database_list",  "encoding",       "freelist_count",  "function_list",
                                         "module_list",    "page_count",     "page_size",       "pragma_list",
                                         "schema_version", "user_version"};
    static const char* const kOfTable[] = {"foreign_key_check", "foreign_key_list", "index_info", "index_list",
                                           "index_xinfo",       "integrity_check",  "quick_check", "table_info",
                                           "table_list",        "table_xinfo"};
    for (const char* p : kOfTable)
        if (sqlite3_stricmp(name, p) == 0) return true;
    if (argument) return false;
    for (const char* p : kPlain)
        if (sqlite3_stricmp(name, p) == 0) return true;
    return false;
}

// SQL functions refused everywhere: load_extension() loads code, and
// fts3_tokenizer() takes a pointer from SQL or, with one argument, tells an
// address inside the process.
bool IsRefusedFunction(const char* name) {
    return name && (sqlite3_stricmp(name, "load_extension") == 0 || sqlite3_stricmp(name, "fts3_tokenizer") == 0);
}

// What the authorizer refused first, for the message.
struct Refusal {
    bool input = false;
    std::string what;
};

std::string Upper(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The authorizer: on an input only reads of the opened database, on an
// output (whose SQL is the adapter's own, and the database's triggers)
// no attaching; on both no refused function.
int Authorize(void* data, int action, const char* a1, const char* a2, const char* /*db*/, const char* /*inner*/) {
    auto* refusal = static_cast<Refusal*>(data);
    auto refuse = [&](std::string what) {
        if (refusal->what.empty()) refusal->what = std::move(what);
        return SQLITE_DENY;
    };
    switch (action) {
    case SQLITE_FUNCTION:
        return IsRefusedFunction(a2) ? refuse("the function " + std::string(a2) + "()") : SQLITE_OK;
    case SQLITE_ATTACH:
        return refuse("ATTACH (also of VACUUM INTO)");
    case SQLITE_DETACH:
        return refuse("DETACH");
    default:
        break;
    }
    if (!refusal->input) return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_PRAGMA:
        return IsReadingPragma(a1, a2) ? SQLITE_OK
                                       : refuse("PRAGMA " + std::string(a1 ? a1 : "") + (a2 ? " = " + std::string(a2) : ""));
    case SQLITE_INSERT:
        return refuse("INSERT into " + std::string(a1 ? a1 : ""));
    case SQLITE_UPDATE:
        // SQLite asks this itself when it sets up a table-valued function
        // (pragma_table_info) in a read; a statement that updates the schema
        // is no read-only statement, and is refused below all the same.
        if (a1 && (sqlite3_stricmp(a1, "sqlite_master") == 0 || sqlite3_stricmp(a1, "sqlite_temp_master") == 0))
            return SQLITE_OK;
        return refuse("UPDATE of " + std::string(a1 ? a1 : ""));
    case SQLITE_DELETE:
        return refuse("DELETE from " + std::string(a1 ? a1 : ""));
    case SQLITE_TRANSACTION:
        return refuse(Upper(a1) + " (a transaction)");
    case SQLITE_SAVEPOINT:
        return refuse("SAVEPOINT");
    case SQLITE_CREATE_VTABLE:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
        return refuse("CREATE");
    default:
        return refuse("a statement that is not a read");
    }
}

class SqliteAdapter : public zelkit::Adapter {
public:
    explicit SqliteAdapter(ZELOBJ* handle) : Adapter(handle, "SQLITE"), transaction_(handle, "SQLITE") {}
    // Destroyed inside a transaction: rolled back, with the file it created.
    ~SqliteAdapter() override {
        Close();
        RemoveCreatedFile();
    }

    int ValidateProperties() override;
    int BeginTransaction(ZELOBJ* connection) override;
    int EndTransaction(ZELOBJ* connection, int value) override;
    int Get(ZELOBJ* connection) override;
    int Put(ZELOBJ* connection) override;
    // Two outputs that fill one table of one database file (whatever the
    // file is called: a relative path, a symbolic or a hard link) are one
    // resource; anything else only the adapter itself.
    void CompareResources(ZELOBJ* other, int* result) override;

private:
    int Parse(Options* options);
    int SqlFail(int status, const std::string& what);
    bool Exec(const char* sql);
    int Prepare(const std::vector<CsvField>* names, size_t columns);
    int InsertRecord(std::vector<CsvField>& fields);
    int CreateTable(const std::vector<zelkit::CardField>& fields);
    void Close();
    void RemoveCreatedFile();
    static int Progress(void* self);
    static int Busy(void* self, int count);

    zelkit::Transaction transaction_;
    Options options_;
    Refusal refusal_;
    zelkit::AbortWatch abort_{nullptr};  // of the open transaction
    std::vector<zelkit::CardField> fields_;  // the card's, for create=yes
    bool createdFile_ = false;  // the output's database file was made by this transaction
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    // Input.
    bool headerSent_ = false;
    bool rowPending_ = false;  // the statement stands on a row not yet delivered
    bool done_ = false;
    // Rows delivered in earlier successful Gets; needed at the end to tell a query without rows
    // from one that has run out.
    unsigned long long rows_ = 0;
    // Output.
    bool headerTaken_ = false;
    // The number of values the insert statement takes, set by Prepare from the run's first record.
    size_t columns_ = 0;
    CsvReader reader_;
};

namespace {

// zel_part_of(value, n): the part (0 to n-1) that a stable 64-bit hash of
// the value's text gives; the same in every process and on every machine.
void PartOf(sqlite3_context* context, int, sqlite3_value** argv) {
    uint64_t hash = 1469598103934665603ull;
    auto byte = [&hash](unsigned char b) {
        hash ^= b;
        hash *= 1099511628211ull;
    };
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        byte(2);
    } else {
        const unsigned char* text = sqlite3_value_text(argv[0]);
        int size = sqlite3_value_bytes(argv[0]);
        byte(1);
        for (int i = 0; i < size; ++i) byte(text[i]);
        byte(0);
    }
    sqlite3_int64 n = sqlite3_value_int64(argv[1]);
    if (n <= 0) {
        sqlite3_result_error(context, "zel_part_of: the number of parts must be 1 or more", -1);
        return;
    }
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(hash % static_cast<uint64_t>(n)));
}

}  // namespace

int SqliteAdapter::Parse(Options* o) {
    CommandLine line;
    std::string error;
    const bool output = IsOutput();
    bool ok = line.Parse(CommandLineText(), &error);
    if (ok && output)
        ok = line.CheckKeys({"db", "table", "header", "create", "timeout"}, &error) && line.Require("table", &error) &&
             line.GetBool("create", false, &o->create, &error);
    if (ok && !output)
        ok = line.CheckKeys({"db", "query", "header", "newline", "timeout", "partition", "part"}, &error) &&
             line.Require("query", &error) && zelkit::ParsePartOption(line, &o->part, &error);
    ok = ok && line.Require("db", &error) && line.GetBool("header", false, &o->header, &error) &&
         line.GetUnsigned("timeout", 5000, 3600000, &o->timeout, &error);
    if (ok && line.Has("newline")) {
        const std::string& v = *line.Find("newline");
        if (v == "crlf" || v == "CRLF") {
            o->crlf = true;
        } else if (v == "lf" || v == "LF") {
            o->crlf = false;
        } else {
            error = "the option newline='" + v + "' must be crlf or lf";
            ok = false;
        }
    }
    if (!ok) return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: " + error);
    o->db = *line.Find("db");
    if (const std::string* q = line.Find("query")) o->query = *q;
    if (const std::string* t = line.Find("table")) o->table = *t;
    return 0;
}

int SqliteAdapter::SqlFail(int status, const std::string& what) {
    int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    // A statement ended by the abort (or a wait for a lock given up for it).
    if ((code == SQLITE_INTERRUPT || IsLockedCode(code)) && abort_.Aborted())
        return Fail(zelkit::kAbortedStatus, zelkit::AbortedMessage(Name()), code);
    // A database that another connection holds locked: worth another try.
    if (IsLockedCode(code) && status == ZEL_E_INVALID_ARGUMENT) status = ZEL_E_FILE_OPEN;
    if (!refusal_.what.empty()) {
        // The authorizer refused a part of the statement (SQLITE_AUTH, or
        // SQLITE_ERROR for a function).
        const std::string refused = refusal_.what;
        refusal_.what.clear();
        if (refusal_.input)
            return Fail(status, "SQLITE: the query may only read the database: " + refused + " is refused", code);
        return Fail(status, options_.db + ": " + what + ": " + refused + " is refused", code);
    }
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return Fail(status, options_.db + ": " + what + ": " + text, code);
}

// Passes no place for an error message because SqlFail reads it from the connection.
bool SqliteAdapter::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

int SqliteAdapter::Progress(void* self) { return static_cast<SqliteAdapter*>(self)->abort_.Aborted() ? 1 : 0; }

int SqliteAdapter::Busy(void* data, int count) {
    auto* self = static_cast<SqliteAdapter*>(data);
    if (self->abort_.Aborted()) return 0;
    if (static_cast<unsigned long long>(count) * kBusySleep >= self->options_.timeout) return 0;
    sqlite3_sleep(kBusySleep);
    return 1;
}

void SqliteAdapter::RemoveCreatedFile() {
    if (!createdFile_) return;
    createdFile_ = false;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((options_.db + suffix).c_str());
}

void SqliteAdapter::Close() {
    if (statement_) sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (db_) {
        // A transaction still open is rolled back by closing.
        if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    transaction_.Ended();
}

// Table names compare as SQLite compares them: ASCII letters ignoring case.
bool SameTableName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80 ? std::tolower(x) != std::tolower(y) : x != y) return false;
    }
    return true;
}

void SqliteAdapter::CompareResources(ZELOBJ* other, int* result) {
    Adapter::CompareResources(other, result);
    if (*result == 0 || !IsOutput() || !zelkit::IsOutput(other)) return;
    // The other adapter's state is a SqliteAdapter only when it is one of ours.
    if (Integer(ZEL_ADAPTER_PROP_TYPE, -1) != zelkit::IntegerProperty(other, ZEL_ADAPTER_PROP_TYPE, -2)) return;
    SqliteAdapter* theirs = zelkit::Glue<SqliteAdapter>::Of(other);
    Options mine, that;
    if (!theirs || Parse(&mine) != 0 || theirs->Parse(&that) != 0) return;
    if (!SameTableName(mine.table, that.table)) return;
    // Each in-memory database is a database of its own.
    if (mine.db == ":memory:" || that.db == ":memory:") return;
    if (zelkit::CompareFiles(mine.db, that.db) == 0) *result = 0;
}

int SqliteAdapter::ValidateProperties() {
    Options o;
    return Parse(&o);
}

int SqliteAdapter::BeginTransaction(ZELOBJ*) {
    if (int rc = transaction_.CheckBegin()) return rc;
    Options o;
    if (int rc = Parse(&o)) return rc;
    options_ = o;
    const bool output = IsOutput();
    fields_ = zelkit::CardFieldsOf(Handle());
    if (output && options_.create && fields_.empty() && !options_.header)
        return Fail(ZEL_E_INVALID_ARGUMENT,
                    "SQLITE: create=yes needs the card's fields (an output card of a map) or header=yes");
    abort_ = zelkit::AbortWatch(Handle());
    // An output's missing database file is created; one that is a URI is
    // created as its mode says.
    struct stat st;
    createdFile_ = output && options_.db.compare(0, 5, "file:") != 0 && options_.db != ":memory:" &&
                   ::stat(options_.db.c_str(), &st) != 0 && errno == ENOENT;
    int flags = (output ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(options_.db.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        int status = SqlFail(ZEL_E_FILE_OPEN, "cannot open the database");
        Close();
        createdFile_ = false;  // nothing was made
        return status;
    }
    sqlite3_extended_result_codes(db_, 1);
    // An abort reaches a statement in progress, also one waiting for a lock.
    sqlite3_progress_handler(db_, kProgressSteps, &SqliteAdapter::Progress, this);
    sqlite3_busy_handler(db_, &SqliteAdapter::Busy, this);
    // SQL from a command line or a database file cannot corrupt the file
    // through its schema or shadow tables, nor hand FTS3 a tokenizer pointer.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // An input reads the opened database and nothing else.
    refusal_ = Refusal();
    refusal_.input = !output;
    sqlite3_set_authorizer(db_, &Authorize, &refusal_);
    if (!output) sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    if (output) {
        if (!Exec("BEGIN IMMEDIATE")) {
            int status = SqlFail(ZEL_E_FILE_OPEN, "cannot start a transaction");
            Close();
            RemoveCreatedFile();
            return status;
        }
        if (options_.create && !fields_.empty()) {
            if (int status = CreateTable(fields_)) {
                Close();
                RemoveCreatedFile();
                return status;
            }
        }
        headerTaken_ = false;
        columns_ = 0;
        reader_ = CsvReader();
    } else {
        const char* tail = nullptr;
        rc = sqlite3_prepare_v2(db_, options_.query.c_str(), static_cast<int>(options_.query.size()), &statement_,
                                &tail);
        if (rc != SQLITE_OK) {
            int status = SqlFail(ZEL_E_INVALID_ARGUMENT, "the query cannot be prepared");
            Close();
            return status;
        }
        while (tail && *tail && std::strchr(" \t\r\n;", *tail)) ++tail;
        if (!statement_ || (tail && *tail)) {
            Close();
            return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: the query must be one statement: " + options_.query);
        }
        // What the authorizer lets through may still write (VACUUM).
        if (!sqlite3_stmt_readonly(statement_)) {
            Close();
            return Fail(ZEL_E_INVALID_ARGUMENT,
                        "SQLITE: the query may only read the database, and this statement writes: " + options_.query);
        }
        if (options_.part.count) {
            // The query checked as written, then read through the part's filter.
            sqlite3_finalize(statement_);
            statement_ = nullptr;
            std::string inner = options_.query;
            while (!inner.empty() && std::strchr(" \t\r\n;", inner.back())) inner.pop_back();
            std::string sql = "SELECT * FROM (" + inner + ") WHERE zel_part_of(" + QuoteIdentifier(options_.part.column) +
                              ", ?1) = ?2";
            rc = sqlite3_create_function(db_, "zel_part_of", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &PartOf,
                                         nullptr, nullptr);
            if (rc == SQLITE_OK)
                rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement_, 1, static_cast<sqlite3_int64>(options_.part.count));
            if (rc == SQLITE_OK) rc = sqlite3_bind_int64(statement_, 2, static_cast<sqlite3_int64>(options_.part.index));
            if (rc != SQLITE_OK) {
                int status = SqlFail(ZEL_E_INVALID_ARGUMENT, "the query cannot be read by parts (partition=" +
                                                                 options_.part.column + ")");
                Close();
                return status;
            }
        }
        headerSent_ = false;
        rowPending_ = false;
        done_ = false;
        rows_ = 0;
    }
    transaction_.Begun();
    return 0;
}

int SqliteAdapter::Get(ZELOBJ*) {
    if (int rc = transaction_.CheckGet()) return rc;
    if (done_) return ZEL_NO_DATA;
    zelkit::InputBurst burst(Handle(), ZEL_SQLITE_DEFAULT_FETCH_UNIT);
    if (int rc = burst.Status()) return rc;
    std::string& buffer = burst.Buffer();
    CsvWriter csv(options_.crlf);
    const int columns = sqlite3_column_count(statement_);
    if (options_.header && !headerSent_) {
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement_, i);
            csv.Field(buffer, name ? name : "", name ? std::strlen(name) : 0, false);
        }
        csv.EndRecord(buffer);
    }
    bool last = false;
    while (true) {
        if (!rowPending_) {
            int rc = sqlite3_step(statement_);
            if (rc == SQLITE_DONE) {
                last = true;
                break;
            }
            if (rc != SQLITE_ROW) return SqlFail(ZEL_E_FILE_READ, "the query failed");
            rowPending_ = true;
        }
        if (burst.Full()) break;  // the row waits for the next burst
        for (int i = 0; i < columns; ++i) {
            int type = sqlite3_column_type(statement_, i);
            if (type == SQLITE_NULL) {
                csv.Field(buffer, nullptr, 0, true);
                continue;
            }
            if (type == SQLITE_FLOAT) {
                // The shortest text that reads back as the same double, and
                // still reads as a real.
                char text[40];
                auto end = std::to_chars(text, text + sizeof text - 2, sqlite3_column_double(statement_, i)).ptr;
                if (std::strpbrk(std::string(text, end).c_str(), ".eEn") == nullptr) {
                    *end++ = '.';
                    *end++ = '0';
                }
                csv.Field(buffer, text, static_cast<size_t>(end - text), false);
                continue;
            }
            const void* data =
                type == SQLITE_BLOB ? sqlite3_column_blob(statement_, i) : sqlite3_column_text(statement_, i);
            int size = sqlite3_column_bytes(statement_, i);
            csv.Field(buffer, static_cast<const char*>(data), static_cast<size_t>(size), false);
        }
        csv.EndRecord(buffer);
        rowPending_ = false;
        burst.Count();
        if (int rc = burst.Flush()) return Fail(rc, "SQLITE: the input stream refused the rows");
    }
    int answer = ZEL_OK;
    if (last)  // a header is data even without rows
        answer = rows_ + burst.Records() == 0 && !options_.header ? ZEL_NO_DATA : ZEL_ALL_DATA;
    answer = burst.Finish(answer, "SQLITE");
    if (answer < 0) return answer;
    headerSent_ = true;
    rows_ += burst.Records();
    done_ = last;
    return answer;
}

// Compiles the insert that the run reuses for its records. Header fields a and b with table t give
// INSERT INTO "t" ("a", "b") VALUES (?, ?). Without names the values go to the table's columns in
// their declared order, and SQLite rejects the statement if the count differs from the table's.
int SqliteAdapter::Prepare(const std::vector<CsvField>* names, size_t columns) {
    std::string sql = "INSERT INTO " + QuoteIdentifier(options_.table);
    if (names) {
        sql += " (";
        for (size_t i = 0; i < names->size(); ++i) sql += (i ? ", " : "") + QuoteIdentifier((*names)[i].text);
        sql += ")";
    }
    sql += " VALUES (";
    for (size_t i = 0; i < columns; ++i) sql += i ? ", ?" : "?";
    sql += ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
        statement_ = nullptr;
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot insert into the table " + QuoteIdentifier(options_.table));
    }
    columns_ = columns;
    return 0;
}

int SqliteAdapter::CreateTable(const std::vector<zelkit::CardField>& fields) {
    // The declared types as SQLite knows them (decimals take NUMERIC
    // affinity from DECIMAL(p,s)); a field of no known type has none.
    auto sqlType = [](const std::string& type) -> std::string {
        if (type == "integer") return " INTEGER";
        if (type == "text") return " TEXT";
        if (type == "binary") return " BLOB";
        if (type == "boolean") return " BOOLEAN";
        if (type == "date") return " DATE";
        if (type == "time") return " TIME";
        if (type == "datetime") return " DATETIME";
        if (type.compare(0, 7, "decimal") == 0) {
            std::string digits = type.substr(7);
            for (char c : digits)
                if (!std::strchr("(),0123456789", c)) return " DECIMAL";
            return " DECIMAL" + digits;
        }
        return "";
    };
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(options_.table) + " (";
    for (size_t i = 0; i < fields.size(); ++i)
        sql += (i ? ", " : "") + QuoteIdentifier(fields[i].name) + sqlType(fields[i].type);
    sql += ")";
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqlFail(ZEL_E_INVALID_ARGUMENT, "cannot create the table " + QuoteIdentifier(options_.table));
    return 0;
}

int SqliteAdapter::InsertRecord(std::vector<CsvField>& fields) {
    const std::string where = "record " + std::to_string(reader_.Records());
    if (options_.header && !headerTaken_) {
        headerTaken_ = true;
        if (options_.create && fields_.empty()) {
            // No declared fields: the header names the columns.
            std::vector<zelkit::CardField> columns;
            for (const CsvField& f : fields) columns.push_back({f.text, std::string()});
            if (int rc = CreateTable(columns)) return rc;
        }
        return Prepare(&fields, fields.size());
    }
    if (!statement_)
        if (int rc = Prepare(nullptr, fields.size())) return rc;
    if (fields.size() != columns_)
        return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: " + where + " has " + std::to_string(fields.size()) +
                                                " fields, the table takes " + std::to_string(columns_));
    sqlite3_reset(statement_);
    for (size_t i = 0; i < fields.size(); ++i) {
        const CsvField& f = fields[i];
        int rc = f.null ? sqlite3_bind_null(statement_, static_cast<int>(i + 1))
                        : sqlite3_bind_text64(statement_, static_cast<int>(i + 1), f.text.data(), f.text.size(),
                                              SQLITE_TRANSIENT, SQLITE_UTF8);
        if (rc != SQLITE_OK) return SqlFail(ZEL_E_FILE_WRITE, where + " cannot be bound");
    }
    if (sqlite3_step(statement_) != SQLITE_DONE) {
        int status = SqlFail(ZEL_E_FILE_WRITE, where + " cannot be inserted");
        sqlite3_reset(statement_);
        return status;
    }
    return 0;
}

int SqliteAdapter::Put(ZELOBJ*) {
    if (int rc = transaction_.CheckPut()) return rc;
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetOutputStreamObject(Handle(), &stream)) return rc;
    unsigned size = 0;
    zelStreamGetSize(stream, &size);
    if (size == 0) return 0;
    // What a failed Put must give back.
    const CsvReader savedReader = reader_;
    const bool savedHeader = headerTaken_;
    const size_t savedColumns = columns_;
    const bool hadStatement = statement_ != nullptr;
    if (!Exec("SAVEPOINT zelput")) return SqlFail(ZEL_E_FILE_WRITE, "cannot start the rows of a Put");

    std::string error;
    int insertStatus = 0;
    CsvReader::RecordFunction onRecord = [&](std::vector<CsvField>& fields) {
        insertStatus = InsertRecord(fields);
        return insertStatus == 0;
    };
    bool stopped = false;
    int status = zelkit::ReadOutputStream(
        stream, [&](const char* data, size_t n) { return reader_.Feed(data, n, onRecord, &error); }, &stopped);
    bool ok = !stopped;
    // A Put holds whole records: one without a line end ends here.
    if (ok && !status) ok = reader_.Finish(onRecord, &error);
    if (ok && !status) {
        if (!Exec("RELEASE zelput")) return SqlFail(ZEL_E_FILE_WRITE, "cannot keep the rows of a Put");
        return 0;
    }
    Exec("ROLLBACK TO zelput");
    Exec("RELEASE zelput");
    reader_ = savedReader;
    headerTaken_ = savedHeader;
    columns_ = savedColumns;
    if (!hadStatement && statement_) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
    if (status) return Fail(status, "SQLITE: the output stream could not be read");
    if (insertStatus) return insertStatus;  // InsertRecord has set the detail
    return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: " + error);
}

int SqliteAdapter::EndTransaction(ZELOBJ*, int value) {
    if (int rc = transaction_.CheckEnd(value)) return rc;
    if (!transaction_.Open()) return 0;
    int status = 0;
    if (transaction_.Output()) {
        if (statement_) sqlite3_finalize(statement_);
        statement_ = nullptr;
        // The end itself is not cut short by an abort (an aborted run that
        // keeps its rows still commits them): the plain lock timeout.
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_busy_timeout(db_, static_cast<int>(options_.timeout));
        bool keep = transaction_.KeepsWrites(value);
        if (keep) {
            if (!Exec("COMMIT")) {
                status = SqlFail(ZEL_E_FILE_WRITE, "the rows cannot be committed");
                keep = false;
            }
        } else {
            Exec("ROLLBACK");
        }
        Close();
        // A database file this run made goes with the run's rows.
        if (!keep) RemoveCreatedFile();
        createdFile_ = false;
        return status;
    }
    Close();
    return status;
}

}  // namespace

ZEL_KIT_PLUGIN(SqliteAdapter, "SQLITE")
