#pragma once

// The portfolio both portfolio benchmarks measure: made by putting records in, without license
// files, at the minimum key strength.
#include "bench_support.h"

#include "license_model/field_names.h"
#include "portfolio/portfolio_store.h"
#include "portfolio/sealed_file_storage.h"

#include <sqlite3.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace bench {

// "3/15/2027": day index of four years from 2026, every day taken.
inline std::string benchDateText(int index)
{
    const std::string iso = addDays("2026-01-01", index % 1461);
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

// A new portfolio at path of count licenses, each with a company (one of 500), two expiration dates
// and three computer IDs, every other value empty or zero; more gives license i what a benchmark
// needs beside. Saved once, and left open.
inline std::unique_ptr<Portfolio> makeBenchPortfolio(const std::string &path, const char *password, int count,
                                                     const std::function<void(LicenseRecord &, int)> &more = {})
{
    setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
    std::unique_ptr<SealedFileStorage> storage;
    check(SealedFileStorage::create(path, password, SealStrength::Minimum, storage).ok(), "create");
    auto portfolio = std::make_unique<Portfolio>(std::move(storage));
    check(portfolio->prepareNew().ok(), "schema");
    sqlite3_exec(portfolio->storage().connection(), "BEGIN", nullptr, nullptr, nullptr);
    const auto fields = allFields();
    for (int i = 0; i < count; ++i) {
        LicenseRecord record;
        record.path = "/licenses/customer-" + std::to_string(i) + ".lf";
        record.stamp = {1, i + 1, 1200, i, i};
        record.status = LicenseStatus::Opened;
        record.passwordId = 1;
        record.texts.assign(fields.size(), "");
        for (std::size_t at = 0; at < fields.size(); ++at)
            if (fields[at].kind != FieldKind::Character)
                record.texts[at] = fields[at].kind == FieldKind::Number ? "0" : "0/0/0";
        record.texts[0] = "Customer " + std::to_string(i % 500) + " Ltd";
        record.texts[62] = benchDateText(i * 7);
        record.texts[63] = benchDateText(i * 7 + 30);
        record.ids = {1000000 + i, 2000000 + i, 3000000 + i % 1000};
        if (more)
            more(record, i);
        check(portfolio->putLicense(record).ok(), "put");
    }
    sqlite3_exec(portfolio->storage().connection(), "COMMIT", nullptr, nullptr, nullptr);
    check(portfolio->save().ok(), "save");
    return portfolio;
}

} // namespace bench
