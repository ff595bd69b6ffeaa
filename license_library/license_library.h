#pragma once

// The program's binding to the license library: its calls come from its header, bound when the
// program is loaded.
#include <vestlock.h>

#include <QString>

#include <cstdint>

// Handle of the open license file; 0 while none is open. Shared by both windows.
extern int32_t LicenseHandle;

// "Error #<code> occured." as the main window reports a failed read or write.
QString errorReport(int32_t code);
// "Error #<code, right-aligned in four characters> occured." of a refused open.
QString openErrorReport(int32_t code);
// "Error # <code> occured." of the authorized computers list.
QString listErrorReport(int32_t code);
// The library's own words for a result code, with the code: "the file exists already (error -17)".
QString libraryReason(int32_t code);
// The same words as a sentence of their own, to stand under an error report that gives the code:
// "Wrong password, or the file was altered."
QString errorReason(int32_t code);
