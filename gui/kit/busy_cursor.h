#pragma once

// The wait cursor for as long as the object lives: key derivation makes opening, creating and
// re-keying a license file take a noticeable moment.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
