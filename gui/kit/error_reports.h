#pragma once

// How the windows word a result code of the license library.
#include <QString>

#include <cstdint>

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
// Why a license file was not opened, naming it: "\"/home/ann/a.lf\" was not opened: the file does
// not exist." A file the library could not open is looked at again to say why.
QString openRefusalReason(const QString &fileName, int32_t code);
