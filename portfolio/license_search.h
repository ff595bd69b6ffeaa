#pragma once

#include "portfolio/portfolio_store.h"

#include <string>
#include <string_view>

// A search as a person types it, read into a query. Words are separated by blanks (double quotes
// keep blanks in a word and are not part of it), and every word must hold:
//   TEXT                               in the Company Name, the User Name or the serial (char.8)
//   computer:ID                        the license lists that computer ID
//   company:TEXT, user:TEXT, serial:TEXT   in that field (serial: the Serial Number's text)
//   KEY:TEXT                           in the field of that key (char.3, num.5, date.1)
// Prefixes are taken in any case. A word whose prefix is none of these is text as a whole; a prefix
// with nothing after it yet is left out, as a search being typed has it.
//
// Adds the words to query. A problem in words (a computer ID that is no number) or empty; query then
// holds the words before it.
std::string parseSearch(std::string_view text, LicenseQuery &query);
