#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// One prepared statement, finalised at the end of its scope, or, when a SqlStatementCache keeps
// it, reset for its next use. Texts that hold file names or field values are bound and read as
// blobs, so any bytes come back as they went in.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const char *sql) : m_db(db)
    {
        m_status = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~SqlStatement()
    {
        if (m_keptInUse) {
            // Reset at once, so that no read stays open between uses.
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
            *m_keptInUse = false;
        } else {
            sqlite3_finalize(m_statement);
        }
    }
    SqlStatement(const SqlStatement &) = delete;
    SqlStatement &operator=(const SqlStatement &) = delete;

    bool prepared() const { return m_status == SQLITE_OK; }
    SqlStatement &bind(int at, int64_t value)
    {
        keep(sqlite3_bind_int64(m_statement, at, value));
        return *this;
    }
    SqlStatement &bindBytes(int at, std::string_view bytes)
    {
        keep(sqlite3_bind_blob(m_statement, at, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                               SQLITE_TRANSIENT));
        return *this;
    }
    SqlStatement &bindText(int at, std::string_view text)
    {
        keep(sqlite3_bind_text(m_statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // NULL for an empty text.
    SqlStatement &bindTextOrNull(int at, std::string_view text)
    {
        if (text.empty())
            keep(sqlite3_bind_null(m_statement, at));
        else
            bindText(at, text);
        return *this;
    }
    // True while there is a row; check ok() after the last.
    bool step()
    {
        if (m_status != SQLITE_OK)
            return false;
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW)
            return true;
        if (result != SQLITE_DONE)
            m_status = result;
        return false;
    }
    // Runs a statement that returns no rows.
    bool run()
    {
        step();
        return ok();
    }
    bool ok() const { return m_status == SQLITE_OK; }
    std::string error() const { return sqlite3_errmsg(m_db); }

    int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string bytes(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string();
    }
    std::string_view view(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                    : std::string_view();
    }

private:
    friend class SqlStatementCache;
    // A statement the cache keeps, whose being in use inUse tells.
    SqlStatement(sqlite3 *db, sqlite3_stmt *kept, bool *inUse) : m_db(db), m_statement(kept), m_keptInUse(inUse)
    {
        *m_keptInUse = true;
    }

    void keep(int result)
    {
        if (m_status == SQLITE_OK && result != SQLITE_OK)
            m_status = result;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    int m_status = SQLITE_OK;
    bool *m_keptInUse = nullptr; // the cache's mark of a statement it keeps; null for one of its own
};

// Statements prepared once and used again, for work that runs the same few statements for each of
// thousands of rows. They are found by the address of their SQL, so only texts that live as long
// as the program (literals) may be given. All are finalised with the cache, which must go before
// its connection.
class SqlStatementCache {
public:
    explicit SqlStatementCache(sqlite3 *db) : m_db(db) {}
    ~SqlStatementCache()
    {
        for (const auto &[sql, kept] : m_statements)
            sqlite3_finalize(kept.statement);
    }
    SqlStatementCache(const SqlStatementCache &) = delete;
    SqlStatementCache &operator=(const SqlStatementCache &) = delete;

    sqlite3 *connection() const { return m_db; }
    // The statement of sql, ready for its parameters. One still in use (a query whose rows are
    // being read while the same query is run again) is prepared afresh for the second user.
    SqlStatement use(const char *sql)
    {
        auto found = m_statements.find(sql);
        if (found == m_statements.end()) {
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
                sqlite3_finalize(statement);
                return SqlStatement(m_db, sql);
            }
            found = m_statements.emplace(sql, Kept{statement, false}).first;
        }
        if (found->second.inUse)
            return SqlStatement(m_db, sql);
        return SqlStatement(m_db, found->second.statement, &found->second.inUse);
    }

private:
    struct Kept {
        sqlite3_stmt *statement;
        bool inUse;
    };

    sqlite3 *m_db;
    std::unordered_map<const char *, Kept> m_statements;
};
