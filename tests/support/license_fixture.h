#pragma once

#include "license_model/license_values.h"

#include <vestlock.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes);

// Creates a license file with the weakest key derivation so that tests stay quick.
std::string createLicense(const TempFolder &folder, const std::string &name = "test.lf",
                          const char *password = "tulipcab");

// An open handle, closed at the end of the scope.
class OpenHandle {
public:
    explicit OpenHandle(const std::string &path, const char *password = "tulipcab");
    ~OpenHandle();
    OpenHandle(const OpenHandle &) = delete;
    OpenHandle &operator=(const OpenHandle &) = delete;

    int32_t get() const { return handle_; }
    operator int32_t() const { return handle_; }

private:
    int32_t handle_ = 0;
};

int32_t readNum(int32_t handle, int32_t variable);
std::string readChar(int32_t handle, int32_t variable);
std::vector<int32_t> readIds(int32_t handle);

// Every value a handle reads, for comparing whole states at once. Read call by call, each checked,
// without the license model's reader, so the library's tests rest on the library alone.
LicenseValues readValues(int32_t handle);
// The values of the file as a fresh handle with password reads them.
LicenseValues readFileValues(const std::string &path, const char *password = "tulipcab");
std::ostream &operator<<(std::ostream &out, const LicenseValues &values);

// A value in every variable, each different from the others and from a fresh file's, a date in
// the time field that is a time, and three computer IDs of which two are the same. The ID count
// (number 8) is 3, as a file holding these IDs reads it.
LicenseValues sampleValues();

// Stores values into the open handle in one transaction (the ID count aside) and appends its IDs;
// a failed call fails the test.
void fillValues(int32_t handle, const LicenseValues &values);

// The result of opening path with password (the handle is closed again).
int32_t openResult(const std::string &path, const char *password);

// Runs call on another thread and gives its result. A call still running after 10 s is taken to
// wait on the named pipe at fifo: the test fails, and the pipe gets a writer so that the call ends.
int32_t callBesidePipe(const std::string &fifo, const std::function<int32_t()> &call);
