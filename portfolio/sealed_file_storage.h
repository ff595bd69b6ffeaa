#pragma once

#include "portfolio/guarded_key.h"
#include "portfolio/portfolio_storage.h"
#include "portfolio/sealed_image.h"

#include <memory>
#include <string>
#include <string_view>

// A portfolio kept in one sealed file (sealed_image.h): the database lives in memory, loaded from
// the file's opened image and serialised into a new sealed file at each save. The key is derived
// once, when the portfolio is made or opened, and kept in guarded memory for the saves; each save
// gets a fresh nonce.
//
// Saves are serialised by an exclusive flock on a lock file beside the portfolio (NAME.lock), and
// a save refuses (Changed) when the file's generation is no longer the one this object loaded or
// saved last: another program saved in between.
class SealedFileStorage final : public PortfolioStorage {
public:
    ~SealedFileStorage() override;

    // A new, empty portfolio for path, written by its first save, which never replaces a file.
    static StoreOutcome create(const std::string &path, std::string_view password, SealStrength strength,
                               std::unique_ptr<SealedFileStorage> &storage);
    // Opens path with password: one key derivation.
    static StoreOutcome open(const std::string &path, std::string_view password,
                             std::unique_ptr<SealedFileStorage> &storage);

    sqlite3 *connection() override { return m_db; }
    StoreOutcome save() override;
    StoreOutcome reload() override;
    std::string name() const override { return m_path; }

    uint64_t generation() const { return m_header.generation; }

private:
    SealedFileStorage() = default;
    // Opens the image of bytes (whose header is m_header) with the key into a new database.
    StoreOutcome load(const std::vector<uint8_t> &bytes);

    std::string m_path;
    SealedHeader m_header;
    GuardedKey m_key;
    sqlite3 *m_db = nullptr;
    bool m_onDisk = false; // false until the first save of a new portfolio
};
