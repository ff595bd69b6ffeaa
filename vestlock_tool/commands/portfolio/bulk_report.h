#pragma once

#include "portfolio/portfolio_store.h"
#include "vestlock_tool/progress_meter.h"

#include <string>

// How "portfolio renew" and "portfolio set" report a run over many licenses: a bar on standard
// error when it is a terminal, a line for each license, and the counts at the end.
class BulkReport {
public:
    // done and notDone say what came of a license ("renewed", "not renewed"); barFailed names the
    // bar's count of those not done. refusedBefore counts the licenses refused before the run.
    BulkReport(int total, std::string done, std::string notDone, std::string barFailed, int refusedBefore);

    // "vestlock: FILE: not renewed: PROBLEM", above the bar.
    void refused(const std::string &path, const std::string &problem);
    // "renewed FILE: WHAT": above the bar on the terminal, otherwise on standard output, where a
    // program reads it.
    void done(const std::string &path, const std::string &what);
    // The exit status once the run is over: its failure reported (a refused record among them,
    // which ends the run), or the counts printed.
    int finish(Portfolio &portfolio, const StoreOutcome &run);

private:
    const bool m_draw;
    ProgressMeter m_meter;
    const std::string m_done;
    const std::string m_notDone;
    int m_doneCount = 0;
    int m_refused;
};
