/*
 * BulkReport gathers the results of a run over many licenses. refused and done each advance the
 * ProgressMeter and a count. finish closes the meter and turns the run's outcome and the counts
 * into an exit status.
 */
#include "bulk_report.h"

#include "portfolio/license_csv.h"
#include "portfolio_access.h"
#include "vestlock_tool/tool_output.h"

#include <unistd.h>

BulkReport::BulkReport(int total, std::string done, std::string notDone, std::string barFailed, int refusedBefore)
    : m_draw(isatty(STDERR_FILENO) == 1), m_meter(stderr, total, m_draw, done, std::move(barFailed)),
      m_done(std::move(done)), m_notDone(std::move(notDone)), m_refused(refusedBefore)
{
}

void BulkReport::refused(const std::string &path, const std::string &problem)
{
    m_meter.failed();
    m_meter.message("vestlock: " + printableText(path) + ": " + m_notDone + ": " + problem);
    ++m_refused;
}

void BulkReport::done(const std::string &path, const std::string &what)
{
    m_meter.issued();
    ++m_doneCount;
    const std::string line = m_done + " " + printableText(path) + ": " + what;
    // When standard error is not a terminal there is no bar to print above, so the line goes to
    // standard output instead.
    if (m_draw)
        m_meter.message(line);
    else
        print(line + "\n");
}

int BulkReport::finish(Portfolio &portfolio, const StoreOutcome &run)
{
    m_meter.finish();
    if (!run.ok())
        return saveFailure(portfolio, run);
    const int printed =
        print(std::to_string(m_doneCount) + " " + m_done + ", " + std::to_string(m_refused) + " " + m_notDone + "\n");
    // A non-zero printed is the status of a failed print. Otherwise any refusal, including those
    // counted before the run, gives exitFailure. For example, 3 done and 1 refused prints "3
    // renewed, 1 not renewed" and returns exitFailure.
    return printed != 0 ? printed : (m_refused ? exitFailure : 0);
}
