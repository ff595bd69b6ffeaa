#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

// The line "vestlock issue" keeps up to date on a terminal: a bar, issued, failed and left, and
// the time left, estimated from the pace so far. Messages printed through it go above the bar.
// Without a terminal it draws nothing and messages are printed as they are.
class ProgressMeter {
public:
    // doneWord and failedWord name the two counts ("issued", "failed").
    ProgressMeter(std::FILE *terminal, int total, bool draw, std::string doneWord = "issued",
                  std::string failedWord = "failed");

    void issued();
    void failed();
    // Prints a message on a line of its own, above the bar.
    void message(const std::string &text);
    // Removes the bar, leaving the terminal as it was.
    void finish();

    int issuedCount() const { return m_issued; }
    int failedCount() const { return m_failed; }

private:
    void redraw(bool force);
    void clearLine();

    std::FILE *m_out;
    const int m_total;
    const bool m_draw;
    const std::string m_doneWord;
    const std::string m_failedWord;
    int m_issued = 0;
    int m_failed = 0;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastDraw{};
    std::mutex m_mutex;
};
