// SQLITE: a plug-in adapter for SQLite databases (libzelsqlite.so).
//
// Input:  db=FILE query="select ..." [header=yes|no] [newline=crlf|lf] [timeout=MS]
//   The rows of the query as CSV records (csv.h), FetchUnit rows a burst
//   (0: ZEL_SQLITE_DEFAULT_FETCH_UNIT; ZEL_FETCH_UNIT_ALL: all rows in one
//   burst), the column names first with header=yes. The
//   database is opened read-only.
// Output: db=FILE table=NAME [header=yes|no] [timeout=MS]
//   Every CSV record of the output stream becomes one row, inserted with a
//   prepared statement whose values are bound (an unquoted empty field binds
//   NULL); with header=yes the run's first record names the columns. The
//   table and column names are quoted as identifiers. All Puts of a run form
//   one transaction, committed or rolled back by EndTransaction; a failed
//   Put undoes its own rows only.
//
// It uses only the public interface of libzel (include/) and links the
// engines' command-line parser.
#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/boundary.h"
#include "common/cmdline.h"
#include "csv.h"
#include "zel.h"
#include "zel/zel_plugin.h"

namespace {

using zelengine::CommandLine;
using zelengine::EntryCall;
using zelsqlite::CsvField;
using zelsqlite::CsvReader;
using zelsqlite::CsvWriter;

constexpr size_t kStreamChunk = 256 * 1024;   // CSV bytes gathered before they go to the stream
constexpr unsigned kPageWriteLimit = 64u << 20;  // see the FILE adapter: bigger streams are read through a buffer
constexpr unsigned kCopyBuffer = 1u << 20;

void SetDetail(ZELOBJ* adapter, int code, const std::string& message) {
    zelPropertySetInteger(adapter, ZEL_ADAPTER_PROP_PROVIDER_CODE, 0, code);
    zelPropertySetText(adapter, ZEL_ADAPTER_PROP_PROVIDER_MSG, 0, message.c_str(), 0);
}

int Fail(ZELOBJ* adapter, int status, int code, const std::string& message) {
    SetDetail(adapter, code, message);
    return status;
}

int IntegerProperty(ZELOBJ* object, int id, int fallback) {
    int value = fallback;
    return zelPropertyGetInteger(object, id, 0, &value) == 0 ? value : fallback;
}

bool IsOutput(ZELOBJ* adapter) {
    return IntegerProperty(adapter, ZEL_ADAPTER_PROP_CONTEXT, ZEL_ADAPTER_CONTEXT_OUTPUT) ==
           ZEL_ADAPTER_CONTEXT_OUTPUT;
}

// "name" with every '"' doubled: an identifier whatever it holds.
std::string QuoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

struct Options {
    std::string db, query, table;
    bool header = false;
    bool crlf = true;
    unsigned long long timeout = 5000;
};

class SqliteAdapter {
public:
    explicit SqliteAdapter(ZELOBJ* adapter) : adapter_(adapter) {}
    ~SqliteAdapter() { Close(); }
    SqliteAdapter(const SqliteAdapter&) = delete;
    SqliteAdapter& operator=(const SqliteAdapter&) = delete;

    int Validate();
    int Begin();
    int End(int value);
    int Get();
    int Put();

private:
    int Parse(Options* options);
    int SqlFail(int status, const std::string& what);
    bool Exec(const char* sql);
    int Prepare(const std::vector<CsvField>* names, size_t columns);
    int InsertRecord(std::vector<CsvField>& fields);
    void Close();

    ZELOBJ* adapter_;
    Options options_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool output_ = false;
    bool inTransaction_ = false;
    // Input.
    bool headerSent_ = false;
    bool rowPending_ = false;  // the statement stands on a row not yet delivered
    bool done_ = false;
    unsigned long long rows_ = 0;
    // Output.
    bool headerTaken_ = false;
    size_t columns_ = 0;
    CsvReader reader_;
};

int SqliteAdapter::Parse(Options* o) {
    const char* text = nullptr;
    if (zelPropertyGetText(adapter_, ZEL_ADAPTER_PROP_COMMAND_LINE, 0, &text, nullptr) != 0 || !text) text = "";
    CommandLine line;
    std::string error;
    const bool output = IsOutput(adapter_);
    bool ok = line.Parse(text, &error);
    if (ok && output)
        ok = line.CheckKeys({"db", "table", "header", "timeout"}, &error) && line.Require("table", &error);
    if (ok && !output)
        ok = line.CheckKeys({"db", "query", "header", "newline", "timeout"}, &error) && line.Require("query", &error);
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
    if (!ok) return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "SQLITE: " + error);
    o->db = *line.Find("db");
    if (const std::string* q = line.Find("query")) o->query = *q;
    if (const std::string* t = line.Find("table")) o->table = *t;
    return 0;
}

int SqliteAdapter::SqlFail(int status, const std::string& what) {
    int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return Fail(adapter_, status, code, options_.db + ": " + what + ": " + text);
}

bool SqliteAdapter::Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void SqliteAdapter::Close() {
    if (statement_) sqlite3_finalize(statement_);
    statement_ = nullptr;
    if (db_) {
        // A transaction still open is rolled back by closing.
        if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
        sqlite3_close_v2(db_);
    }
    db_ = nullptr;
    inTransaction_ = false;
}

int SqliteAdapter::Validate() {
    SetDetail(adapter_, 0, "");
    Options o;
    return Parse(&o);
}

int SqliteAdapter::Begin() {
    SetDetail(adapter_, 0, "");
    if (inTransaction_) return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0, "SQLITE: a transaction is already open");
    Options o;
    if (int rc = Parse(&o)) return rc;
    options_ = o;
    output_ = IsOutput(adapter_);
    int flags = (output_ ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(options_.db.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        int status = SqlFail(ZEL_E_FILE_OPEN, "cannot open the database");
        Close();
        return status;
    }
    sqlite3_extended_result_codes(db_, 1);
    // SQL from a command line or a database file cannot corrupt the file
    // through its schema or shadow tables, nor hand FTS3 a tokenizer pointer.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    // Nor ask it for one: with one argument fts3_tokenizer() answers with
    // the address of a tokenizer inside the process.
    sqlite3_set_authorizer(
        db_,
        [](void*, int action, const char*, const char* function, const char*, const char*) {
            return action == SQLITE_FUNCTION && function && sqlite3_stricmp(function, "fts3_tokenizer") == 0
                       ? SQLITE_DENY
                       : SQLITE_OK;
        },
        nullptr);
    sqlite3_busy_timeout(db_, static_cast<int>(options_.timeout));
    if (output_) {
        if (!Exec("BEGIN IMMEDIATE")) {
            int status = SqlFail(ZEL_E_FILE_OPEN, "cannot start a transaction");
            Close();
            return status;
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
            return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                        "SQLITE: the query must be one statement: " + options_.query);
        }
        headerSent_ = false;
        rowPending_ = false;
        done_ = false;
        rows_ = 0;
    }
    inTransaction_ = true;
    return 0;
}

int SqliteAdapter::Get() {
    SetDetail(adapter_, 0, "");
    const bool output = inTransaction_ ? output_ : IsOutput(adapter_);
    if (!inTransaction_ || output)
        return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0,
                    output ? "SQLITE: Get on an output card" : "SQLITE: Get outside a transaction");
    if (done_) return ZEL_NO_DATA;
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetInputStreamObject(adapter_, &stream)) return rc;
    unsigned before = 0;
    zelStreamGetSize(stream, &before);
    // 0 is the bounded default burst; ZEL_FETCH_UNIT_ALL every row at once.
    unsigned unit = static_cast<unsigned>(IntegerProperty(adapter_, ZEL_ADAPTER_PROP_FETCH_UNIT, 0));
    if (unit == 0) unit = ZEL_SQLITE_DEFAULT_FETCH_UNIT;
    if (unit == ZEL_FETCH_UNIT_ALL) unit = 0;
    CsvWriter csv(options_.crlf);
    std::string buffer;
    auto flush = [&]() -> int {
        int rc = buffer.empty() ? 0 : zelStreamWrite(stream, buffer.data(), static_cast<unsigned>(buffer.size()));
        buffer.clear();
        return rc;
    };
    auto failGet = [&](int status) {
        // A failed Get appends nothing.
        zelStreamSetSize(stream, before);
        return status;
    };
    const int columns = sqlite3_column_count(statement_);
    if (options_.header && !headerSent_) {
        for (int i = 0; i < columns; ++i) {
            const char* name = sqlite3_column_name(statement_, i);
            csv.Field(buffer, name ? name : "", name ? std::strlen(name) : 0, false);
        }
        csv.EndRecord(buffer);
    }
    unsigned long long inBurst = 0;
    bool last = false;
    while (true) {
        if (!rowPending_) {
            int rc = sqlite3_step(statement_);
            if (rc == SQLITE_DONE) {
                last = true;
                break;
            }
            if (rc != SQLITE_ROW) return failGet(SqlFail(ZEL_E_FILE_READ, "the query failed"));
            rowPending_ = true;
        }
        if (unit && inBurst == unit) break;  // the row waits for the next burst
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
        ++inBurst;
        if (buffer.size() >= kStreamChunk)
            if (int rc = flush()) return failGet(Fail(adapter_, rc, 0, "SQLITE: the input stream refused the rows"));
    }
    if (int rc = flush()) return failGet(Fail(adapter_, rc, 0, "SQLITE: the input stream refused the rows"));
    headerSent_ = true;
    rows_ += inBurst;
    if (!last) return ZEL_OK;
    done_ = true;
    // A header is data even without rows.
    return rows_ == 0 && !options_.header ? ZEL_NO_DATA : ZEL_ALL_DATA;
}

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

int SqliteAdapter::InsertRecord(std::vector<CsvField>& fields) {
    const std::string where = "record " + std::to_string(reader_.Records());
    if (options_.header && !headerTaken_) {
        headerTaken_ = true;
        return Prepare(&fields, fields.size());
    }
    if (!statement_)
        if (int rc = Prepare(nullptr, fields.size())) return rc;
    if (fields.size() != columns_)
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                    "SQLITE: " + where + " has " + std::to_string(fields.size()) + " fields, the table takes " +
                        std::to_string(columns_));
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

int SqliteAdapter::Put() {
    SetDetail(adapter_, 0, "");
    // Before the first transaction the card tells the direction.
    const bool output = inTransaction_ ? output_ : IsOutput(adapter_);
    if (!inTransaction_ || !output)
        return Fail(adapter_, ZEL_E_ILLEGAL_CALL, 0,
                    output ? "SQLITE: Put outside a transaction (BeginTransaction comes first)"
                           : "SQLITE: Put on an input card");
    ZELOBJ* stream = nullptr;
    if (int rc = zelAdaptGetOutputStreamObject(adapter_, &stream)) return rc;
    unsigned size = 0, position = 0;
    zelStreamGetSize(stream, &size);
    if (size == 0) return 0;
    zelStreamTell(stream, &position);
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
    bool ok = true;
    int status = 0;
    zelStreamSeek(stream, 0, ZEL_STREAM_SEEK_SET);
    if (size <= kPageWriteLimit) {
        int isEnd = 0;
        while (ok && !status && zelStreamIsEnd(stream, &isEnd) == 0 && !isEnd) {
            ZELOBJ* page = nullptr;
            void* data = nullptr;
            unsigned n = 0;
            status = zelStreamReadPage(stream, &page);
            if (!status) status = zelStreamPageGetInfo(page, &data, &n);
            if (!status) ok = reader_.Feed(static_cast<const char*>(data), n, onRecord, &error);
        }
    } else {
        std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
        unsigned n = 0;
        while (ok && (status = zelStreamRead(stream, buffer.get(), kCopyBuffer, &n)) == 0 && n)
            ok = reader_.Feed(buffer.get(), n, onRecord, &error);
    }
    // A Put holds whole records: one without a line end ends here.
    if (ok && !status) ok = reader_.Finish(onRecord, &error);
    zelStreamSeek(stream, static_cast<long>(position), ZEL_STREAM_SEEK_SET);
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
    if (status) return Fail(adapter_, status, 0, "SQLITE: the output stream could not be read");
    if (insertStatus) return insertStatus;  // InsertRecord has set the detail
    return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0, "SQLITE: " + error);
}

int SqliteAdapter::End(int value) {
    SetDetail(adapter_, 0, "");
    if (value != ZEL_TX_COMMIT && value != ZEL_TX_ROLLBACK)
        return Fail(adapter_, ZEL_E_INVALID_ARGUMENT, 0,
                    "SQLITE: EndTransaction takes ZEL_TX_COMMIT (1) or ZEL_TX_ROLLBACK (0), not " +
                        std::to_string(value));
    if (!inTransaction_) return 0;
    int status = 0;
    if (output_) {
        const int onSuccess = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_SUCCESS, ZEL_ON_SUCCESS_KEEP);
        const int onFailure = IntegerProperty(adapter_, ZEL_ADAPTER_PROP_ON_FAILURE, ZEL_ON_FAILURE_ROLLBACK);
        bool keep = value == ZEL_TX_COMMIT ? onSuccess != ZEL_ON_SUCCESS_DELETE : onFailure == ZEL_ON_FAILURE_COMMIT;
        if (statement_) sqlite3_finalize(statement_);
        statement_ = nullptr;
        if (keep) {
            if (!Exec("COMMIT")) status = SqlFail(ZEL_E_FILE_WRITE, "the rows cannot be committed");
        } else {
            Exec("ROLLBACK");
        }
    }
    Close();
    return status;
}

// ---- the table, with the adapter's state in the writer's property --------

SqliteAdapter* StateOf(ZELOBJ* adapter) {
    const void* state = nullptr;
    if (zelPropertyGetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, &state) != 0) return nullptr;
    return static_cast<SqliteAdapter*>(const_cast<void*>(state));
}

template <class F>
int WithAdapter(const char* entry, ZELOBJ* adapter, F&& body) {
    return EntryCall(entry, static_cast<int>(ZEL_E_EXCEPTION), [&]() -> int {
        SqliteAdapter* state = StateOf(adapter);
        if (!state) return ZEL_E_ILLEGAL_CALL;
        return body(*state);
    });
}

int Created(ZELOBJ* adapter) {
    return EntryCall("SQLITE created", static_cast<int>(ZEL_E_NO_MEMORY), [&]() -> int {
        auto state = std::make_unique<SqliteAdapter>(adapter);
        if (int rc = zelPropertySetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, state.get())) return rc;
        state.release();
        return 0;
    });
}

void Destroying(ZELOBJ* adapter) {
    zelengine::EntryCallVoid("SQLITE destroying", [&]() {
        delete StateOf(adapter);
        zelPropertySetPtr(adapter, ZEL_ADAPTER_PROP_WRITER_DATA, 0, nullptr);
    });
}

int Compare(ZELOBJ* adapter, ZELOBJ* other, int* result) {
    if (result) *result = adapter == other ? 0 : 1;
    return 0;
}
int Get(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("SQLITE Get", adapter, [](SqliteAdapter& s) { return s.Get(); });
}
int Put(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("SQLITE Put", adapter, [](SqliteAdapter& s) { return s.Put(); });
}
int Begin(ZELOBJ* adapter, ZELOBJ*) {
    return WithAdapter("SQLITE BeginTransaction", adapter, [](SqliteAdapter& s) { return s.Begin(); });
}
int End(ZELOBJ* adapter, ZELOBJ*, int value) {
    return WithAdapter("SQLITE EndTransaction", adapter, [&](SqliteAdapter& s) { return s.End(value); });
}
int Listen(ZELOBJ* adapter, ZELOBJ*) {
    return EntryCall("SQLITE Listen", static_cast<int>(ZEL_E_NOT_SUPPORTED), [&]() -> int {
        return Fail(adapter, ZEL_E_NOT_SUPPORTED, 0, "SQLITE: the adapter does not listen");
    });
}
int Validate(ZELOBJ* adapter) {
    return WithAdapter("SQLITE ValidateProperties", adapter, [](SqliteAdapter& s) { return s.Validate(); });
}
int ValidateConnection(ZELOBJ*, ZELOBJ*) { return 0; }
int CompareConnection(ZELOBJ*, ZELOBJ*, int* result) {
    if (result) *result = 0;
    return 0;
}
int OnNotify(ZELOBJ*, int, int, ZELOBJ*) { return 0; }

ZEL_ADAPTER_VTABLE s_adapter = {nullptr, Compare,  Compare,  Get,      Put,               Begin,
                                End,     Listen,   Validate, ValidateConnection, CompareConnection, OnNotify};

const ZEL_PLUGIN_TABLE s_plugin = {sizeof(ZEL_PLUGIN_TABLE), ZEL_PLUGIN_INTERFACE_VERSION, "SQLITE", &s_adapter,
                                   nullptr, Created, Destroying};

}  // namespace

ZEL_PLUGIN_EXPORT const ZEL_PLUGIN_TABLE* zelPluginEntry(unsigned int hostInterfaceVersion) {
    return hostInterfaceVersion == ZEL_PLUGIN_INTERFACE_VERSION ? &s_plugin : nullptr;
}
