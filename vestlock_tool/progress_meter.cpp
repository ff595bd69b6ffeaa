/*
 * Draws a one-line progress bar on a terminal and updates it as items are counted issued or
 * failed. Every public method takes m_mutex, so worker threads can report at the same time.
 * Redraws are limited to one per 100 ms unless forced by the constructor, a failure, a message or
 * the last item. message clears the bar, prints the text on its own line and draws the bar again
 * below it.
 */
#include "progress_meter.h"

namespace {

std::string duration(double seconds)
{
    // Rounds to the nearest second, so 59.6 s prints "1:00". An hour or more adds the hour field:
    // 3725 s is "1:02:05".
    const long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

ProgressMeter::ProgressMeter(std::FILE *terminal, int total, bool draw, std::string doneWord, std::string failedWord)
    : m_out(terminal), m_total(total), m_draw(draw), m_doneWord(std::move(doneWord)),
      m_failedWord(std::move(failedWord))
{
    std::lock_guard lock(m_mutex);
    redraw(true);
}

void ProgressMeter::issued()
{
    std::lock_guard lock(m_mutex);
    ++m_issued;
    redraw(m_issued + m_failed == m_total);
}

void ProgressMeter::failed()
{
    std::lock_guard lock(m_mutex);
    ++m_failed;
    redraw(true);
}

void ProgressMeter::message(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    clearLine();
    std::fputs(text.c_str(), m_out);
    std::fputc('\n', m_out);
    redraw(true);
}

void ProgressMeter::finish()
{
    std::lock_guard lock(m_mutex);
    clearLine();
    std::fflush(m_out);
}

void ProgressMeter::clearLine()
{
    // "\r\033[K" returns to the start of the line and erases it. It is written only when a bar is
    // shown, so without drawing, messages print unchanged.
    if (m_shown)
        std::fputs("\r\033[K", m_out);
    m_shown = false;
}

void ProgressMeter::redraw(bool force)
{
    if (!m_draw)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A redraw per file would flood a slow terminal when files take a millisecond each.
    if (!force && now - m_lastDraw < std::chrono::milliseconds(100))
        return;
    m_lastDraw = now;
    const int done = m_issued + m_failed;
    const int left = m_total - done;
    constexpr int width = 30;
    // With width 30, 7 of 20 done fills 7*30/20 = 10 cells; a total of 0 shows a full bar.
    const int filled = m_total > 0 ? done * width / m_total : width;
    std::string line = "\r\033[K[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(width - filled), '.') + "] " + std::to_string(m_issued) +
                       " " + m_doneWord + ", " + std::to_string(m_failed) + " " + m_failedWord + ", " +
                       std::to_string(left) + " left";
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Extrapolates the average time per finished item: 10 done in 20 s with 5 left gives about 10
    // s.
    if (done > 0 && left > 0)
        line += ", about " + duration(elapsed / done * left) + " left";
    std::fputs(line.c_str(), m_out);
    std::fflush(m_out);
    m_shown = true;
}
