// SQLITE: a plug-in adapter for SQLite databases (libzelsqlite.so).
//
// Input:  db=FILE query="select ..." [header=yes|no] [newline=crlf|lf] [timeout=MS]
//   The rows of the query as CSV records (csv.h), FetchUnit rows a burst
//   (0: all rows in one burst), the column names first with header=yes. The
//   database is opened read-only.
// Output: db=FILE table=NAME [header=yes|no] [timeout=MS]
//   Every CSV record of the output stream becomes one row, inserted with a
//   prepared statement whose values are bound (an unquoted empty field binds
//   NULL); with header=yes the run's first record names the columns. The
//   table and column names are quoted as identifiers. All Puts of a run form
//   one transaction, committed or rolled back by EndTransaction; a failed
//   Put undoes its own rows only.
//
// It is built on libzel's public interface and the adapter kit
// (zel/kit/) only.
#include <sqlite3.h>

#include <cctype>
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

class SqliteAdapter : public zelkit::Adapter {
public:
    explicit SqliteAdapter(ZELOBJ* handle) : Adapter(handle, "SQLITE"), transaction_(handle, "SQLITE") {}
    ~SqliteAdapter() override { Close(); }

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
    void Close();

    zelkit::Transaction transaction_;
    Options options_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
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
    CommandLine line;
    std::string error;
    const bool output = IsOutput();
    bool ok = line.Parse(CommandLineText(), &error);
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
    if (!ok) return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: " + error);
    o->db = *line.Find("db");
    if (const std::string* q = line.Find("query")) o->query = *q;
    if (const std::string* t = line.Find("table")) o->table = *t;
    return 0;
}

int SqliteAdapter::SqlFail(int status, const std::string& what) {
    int code = db_ ? sqlite3_extended_errcode(db_) : SQLITE_ERROR;
    std::string text = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    return Fail(status, options_.db + ": " + what + ": " + text, code);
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
    int flags = (output ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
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
    if (output) {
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
            return Fail(ZEL_E_INVALID_ARGUMENT, "SQLITE: the query must be one statement: " + options_.query);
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
    zelkit::InputBurst burst(Handle());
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
        if (transaction_.KeepsWrites(value)) {
            if (!Exec("COMMIT")) status = SqlFail(ZEL_E_FILE_WRITE, "the rows cannot be committed");
        } else {
            Exec("ROLLBACK");
        }
    }
    Close();
    return status;
}

}  // namespace

ZEL_KIT_PLUGIN(SqliteAdapter, "SQLITE")
