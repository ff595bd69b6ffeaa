#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

// One prepared statement, finalised at the end of its scope. Texts that hold file names or field
// values are bound and read as blobs, so any bytes come back as they went in.
class SqlStatement {
public:
    SqlStatement(sqlite3 *db, const char *sql) : m_db(db)
    {
        m_status = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~SqlStatement() { sqlite3_finalize(m_statement); }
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
    void keep(int result)
    {
        if (m_status == SQLITE_OK && result != SQLITE_OK)
            m_status = result;
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    int m_status = SQLITE_OK;
};
