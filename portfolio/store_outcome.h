#pragma once

#include <string>

// What a portfolio call came to: success, or what went wrong and why in words.
enum class StoreError {
    None,
    NotFound,      // no portfolio file under the name
    Exists,        // the name of a portfolio to be made is taken
    NotPortfolio,  // the file is not a portfolio file
    Truncated,     // the file is shorter than its header says
    NewerFormat,   // written by a newer format version
    Damaged,       // the header's values are out of range, or the database inside is malformed
    WrongPassword, // wrong password, or the file was altered
    WeakStrength,  // the minimum key strength outside tests
    Changed,       // another program saved the portfolio since it was loaded; nothing was saved
    Io,            // a system call failed
    Database,      // SQLite refused
};

struct StoreOutcome {
    StoreError error = StoreError::None;
    std::string reason; // empty on success

    bool ok() const { return error == StoreError::None; }
    static StoreOutcome success() { return {}; }
    static StoreOutcome failure(StoreError error, std::string reason) { return {error, std::move(reason)}; }
};
