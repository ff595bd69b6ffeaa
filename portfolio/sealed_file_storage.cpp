/*
 * Keeps a portfolio's SQLite database in memory and moves it to and from one sealed file. create
 * derives the key and starts an empty database. open and reload read the file, check its header
 * and hand its unsealed image to load. save serialises the database and writes it sealed. The
 * header and key kept on the object stay paired with the database in m_db: each step that can fail
 * puts its new state in place only after it succeeds, so a failed load or write keeps the earlier
 * state. For a portfolio already on disk, save runs under a file lock and first compares the
 * file's generation and salt with the kept header.
 */
#include "portfolio/sealed_file_storage.h"

#include "portfolio/durable_file.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// One thread at a time uses a portfolio's database (the window's worker runs with the window's
// table paused), so the connection goes without a mutex of its own, which took a tenth of a scan's
// recording.
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;

// Appends SQLite's own message to what. A null db, which sqlite3_open_v2 leaves only when it could
// not allocate a handle, gets a fixed message instead.
StoreOutcome databaseFailure(sqlite3 *db, const std::string &what)
{
    return StoreOutcome::failure(StoreError::Database, what + ": " + (db ? sqlite3_errmsg(db) : "no memory"));
}

// The exclusive lock every save of one portfolio takes, on a file of its own beside it: the
// portfolio file itself is replaced by each save, so a lock on it would not be shared.
class SaveLock {
public:
    // Opens or makes the lock file with owner-only permissions and blocks until it holds the
    // exclusive flock. A failure is kept in m_outcome rather than thrown, so the caller must check
    // outcome() before writing. O_NOFOLLOW makes the open fail when the lock path is a symbolic
    // link.
    explicit SaveLock(const std::string &path)
    {
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0) {
            m_outcome = systemFailure(path + ".lock", errno);
            return;
        }
        // A signal that interrupts the wait gives EINTR, so the lock is asked for again; any other
        // error ends the attempt.
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_outcome = systemFailure(path + ".lock", errno);
                return;
            }
        }
    }
    // Closing the descriptor drops the flock, so the lock lasts exactly as long as this object,
    // which save keeps for its whole run.
    ~SaveLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SaveLock(const SaveLock &) = delete;
    SaveLock &operator=(const SaveLock &) = delete;

    const StoreOutcome &outcome() const { return m_outcome; }

private:
    int m_fd = -1;
    StoreOutcome m_outcome;
};

// Marks the database as a portfolio's (SQLite's application_id), which also gives a new database
// its first page, so that even an empty one has an image to seal.
constexpr int kApplicationId = 0x514d5046; // "QMPF"
constexpr const char *kApplicationIdPragma = "PRAGMA application_id = 1364021318";
static_assert(kApplicationId == 1364021318);

int applicationId(sqlite3 *db)
{
    sqlite3_stmt *statement = nullptr;
    int id = 0;
    if (sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        id = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return id;
}

} // namespace

// m_db is null when nothing was opened, and sqlite3_close accepts a null handle. A handle left by
// a failed sqlite3_open_v2 in create is closed here when made goes out of scope.
SealedFileStorage::~SealedFileStorage()
{
    sqlite3_close(m_db);
}

StoreOutcome SealedFileStorage::create(const std::string &path, std::string_view password, SealStrength strength,
                                       std::unique_ptr<SealedFileStorage> &storage)
{
    // The minimum strength is refused before any file is touched, unless the tests' environment
    // variable allows it.
    if (strength == SealStrength::Minimum && !minimumStrengthAllowed())
        return StoreOutcome::failure(StoreError::WeakStrength, "the minimum key strength is for tests only");
    // This is only an early refusal. The first save writes with WriteMode::CreateOnly, so a file
    // that appears between this check and that save is met there too.
    if (::access(path.c_str(), F_OK) == 0)
        return StoreOutcome::failure(StoreError::Exists, path + ": the file exists already");
    std::unique_ptr<SealedFileStorage> made(new SealedFileStorage);
    made->m_path = path;
    made->m_header = newSealedHeader(strength);
    // The key is derived here, once, from the fresh salt and the strength's parameters. Every save
    // reuses it with a new nonce.
    if (auto derived = deriveSealKey(password, made->m_header, made->m_key); !derived.ok())
        return derived;
    // On failure made is dropped, and storage is set only once every step has succeeded.
    if (sqlite3_open_v2(":memory:", &made->m_db, kOpenFlags, nullptr) != SQLITE_OK ||
        sqlite3_exec(made->m_db, kApplicationIdPragma, nullptr, nullptr, nullptr) != SQLITE_OK)
        return databaseFailure(made->m_db, path);
    storage = std::move(made);
    return StoreOutcome::success();
}

StoreOutcome SealedFileStorage::open(const std::string &path, std::string_view password,
                                     std::unique_ptr<SealedFileStorage> &storage)
{
    std::vector<uint8_t> bytes;
    if (auto read = readWholeFile(path, bytes); !read.ok())
        return read;
    std::unique_ptr<SealedFileStorage> opened(new SealedFileStorage);
    opened->m_path = path;
    // readSealedHeader checks the file's length against its header before load trusts sealedLength
    // to size the image.
    if (auto header = readSealedHeader(bytes.data(), bytes.size(), opened->m_header); !header.ok())
        return StoreOutcome::failure(header.error, path + ": " + header.reason);
    if (auto derived = deriveSealKey(password, opened->m_header, opened->m_key); !derived.ok())
        return derived;
    if (auto loaded = opened->load(bytes); !loaded.ok())
        return loaded;
    // Marked as on disk, so save compares generations and replaces the file rather than creating
    // it.
    opened->m_onDisk = true;
    storage = std::move(opened);
    return StoreOutcome::success();
}

StoreOutcome SealedFileStorage::load(const std::vector<uint8_t> &bytes)
{
    // readSealedHeader has already refused a sealedLength below the tag's size, so this cannot
    // wrap. With sealedLength 16, imageSize is 0. It still gets a 1-byte allocation, since
    // sqlite3_malloc64 returns null for 0.
    const std::size_t imageSize = m_header.sealedLength - crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // SQLite owns the image from here and frees it when the database closes.
    auto *image = static_cast<uint8_t *>(sqlite3_malloc64(imageSize ? imageSize : 1));
    if (!image)
        return StoreOutcome::failure(StoreError::Io, m_path + ": out of memory");
    // The tag covers the header and the image, so a wrong key or any altered byte fails here and
    // nothing reaches SQLite.
    if (auto opened = unsealImage(bytes.data(), m_header, m_key, image); !opened.ok()) {
        sqlite3_free(image);
        return StoreOutcome::failure(opened.error, m_path + ": " + opened.reason);
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, kOpenFlags, nullptr) != SQLITE_OK) {
        sqlite3_free(image);
        auto failure = databaseFailure(db, m_path);
        sqlite3_close(db);
        return failure;
    }
    // The buffer becomes the new connection's main database, with imageSize as both its size and
    // its capacity. RESIZEABLE lets SQLite grow it as the database changes.
    if (sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(imageSize),
                            static_cast<sqlite3_int64>(imageSize),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        auto failure = databaseFailure(db, m_path);
        sqlite3_close(db);
        return failure;
    }
    // A sealed image that opens but is no database was written by no portfolio: say it is damaged.
    if (sqlite3_exec(db, "PRAGMA quick_check", nullptr, nullptr, nullptr) != SQLITE_OK ||
        applicationId(db) != kApplicationId) {
        sqlite3_close(db);
        return StoreOutcome::failure(StoreError::Damaged, m_path + ": the database inside is damaged");
    }
    // Only now, with the new database checked, is the old one closed and replaced, so a failed
    // load keeps the current database.
    sqlite3_close(m_db);
    m_db = db;
    return StoreOutcome::success();
}

StoreOutcome SealedFileStorage::reload()
{
    std::vector<uint8_t> bytes;
    if (auto read = readWholeFile(m_path, bytes); !read.ok())
        return read;
    SealedHeader header;
    if (auto checked = readSealedHeader(bytes.data(), bytes.size(), header); !checked.ok())
        return StoreOutcome::failure(checked.error, m_path + ": " + checked.reason);
    // The key was derived once, from the old salt and parameters. A file sealed with other ones
    // would need a new derivation from the password, which this object does not keep.
    if (header.salt != m_header.salt || header.kdf != m_header.kdf)
        return StoreOutcome::failure(StoreError::WrongPassword, m_path + ": the portfolio was given a new password");
    // load reads sealedLength and the nonce from m_header, so the new header goes in first. The
    // old one is restored if loading fails, keeping m_header matched to m_db.
    const SealedHeader kept = m_header;
    m_header = header;
    if (auto loaded = load(bytes); !loaded.ok()) {
        m_header = kept;
        return loaded;
    }
    return StoreOutcome::success();
}

StoreOutcome SealedFileStorage::save()
{
    SaveLock lock(m_path);
    if (!lock.outcome().ok())
        return lock.outcome();
    // A created portfolio has no file yet to compare against.
    if (m_onDisk) {
        std::vector<uint8_t> current;
        if (auto read = readWholeFile(m_path, current); !read.ok())
            return read;
        SealedHeader onDisk;
        if (auto checked = readSealedHeader(current.data(), current.size(), onDisk); !checked.ok())
            return StoreOutcome::failure(checked.error, m_path + ": " + checked.reason);
        // Example: this object loaded generation 3 and another program then saved, leaving 4.
        // Since 4 differs from 3, nothing is written. A different salt means the file was sealed
        // under another key.
        if (onDisk.generation != m_header.generation || onDisk.salt != m_header.salt)
            return StoreOutcome::failure(StoreError::Changed,
                                         m_path + ": another program saved the portfolio meanwhile");
    }
    sqlite3_int64 size = 0;
    // Flag 0 makes SQLite return its own copy of the image, which must be freed with sqlite3_free
    // below.
    unsigned char *image = sqlite3_serialize(m_db, "main", &size, 0);
    if (!image)
        return databaseFailure(m_db, m_path);
    SealedHeader next = m_header;
    // sealImage fills in next's nonce and length. next becomes m_header only after the write
    // succeeds, so a failed write keeps the generation that the next attempt compares with the
    // file.
    next.generation = m_header.generation + 1;
    const std::vector<uint8_t> bytes = sealImage(next, m_key, image, static_cast<std::size_t>(size));
    // The image holds the license passwords in the clear.
    sodium_memzero(image, static_cast<std::size_t>(size));
    sqlite3_free(image);
    // The first save of a created portfolio uses CreateOnly, so it does not replace a file that
    // appeared since create.
    if (auto written = writeDurably(m_path, bytes, m_onDisk ? WriteMode::Replace : WriteMode::CreateOnly);
        !written.ok())
        return written;
    m_header = next;
    m_onDisk = true;
    return StoreOutcome::success();
}
