#include "portfolio/portfolio_store.h"
#include "support/license_fixture.h"
#include "support/run_process.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

// The built tool killed (SIGKILL) at random moments of its work, and two runs of it saving one
// portfolio at once: the portfolio and the license files come out as before or as after, never
// half written, and what a run cut short did is told by the next one.

namespace {

constexpr const char *tool = VESTLOCK_TOOL;
constexpr const char *portfolioPassword = "portfolio secret 1";
constexpr const char *licensePassword = "license secret 1";
constexpr int licenseCount = 60;

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "MONTH/DAY/YEAR" of the hard expiration date, or "" when the file does not open.
std::string hardDate(const std::string &path)
{
    int32_t handle = 0;
    if (vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, licensePassword, &handle) != VL_OK)
        return {};
    int32_t month = 0, day = 0, year = 0;
    const int32_t read = vl_getvardate(handle, 2, &month, &day, &year);
    vl_lfclose(handle);
    return read == VL_OK ? std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year) : "";
}

std::string dateText(const std::string &iso)
{
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

class PortfolioCrash : public ::testing::Test {
protected:
    PortfolioCrash()
    {
        setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
        std::filesystem::create_directories(licenses());
    }

    std::string licenses() const { return temp.path() + "/licenses"; }
    std::string license(int number) const { return licenses() + "/l" + std::to_string(number) + ".lf"; }

    std::vector<std::string> withPortfolio(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "portfolio");
        args.insert(args.end(), {"--portfolio", portfolioFile, "--password-stdin"});
        return args;
    }

    ProcessResult portfolio(const std::vector<std::string> &args, const std::string &more = {}) const
    {
        return runProcess(tool, withPortfolio(args), std::string(portfolioPassword) + "\n" + more);
    }

    std::string ok(const std::vector<std::string> &args, const std::string &more = {}) const
    {
        const ProcessResult result = portfolio(args, more);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
        return result.out;
    }

    // A portfolio knowing the license password and watching licenseCount licenses that expire in
    // 30 days, copies of one file so that one key derivation opens them all.
    void makePortfolio()
    {
        const ProcessResult made = runProcess(
            tool, {"apply", license(0), "--create", "--kdf", "min", "--password-stdin"},
            std::string(licensePassword) + "\n{\"Company Name\": \"Crash Test\", \"Hard Expiration Date\": \"" +
                dateText(addDays(todayIso(), 30)) + "\"}");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        for (int number = 1; number < licenseCount; ++number)
            std::filesystem::copy_file(license(0), license(number));
        ok({"init", "--kdf", "min"});
        ok({"watch", licenses()});
        ok({"password", "add"}, std::string(licensePassword) + "\n");
        ok({"scan"});
    }

    // Starts the tool on args with the portfolio password and more on standard input, its outputs
    // into files named after tag.
    pid_t start(const std::vector<std::string> &args, const std::string &more, const std::string &tag) const
    {
        const std::string input = temp.file(tag + ".in");
        {
            std::ofstream(input) << portfolioPassword << "\n" << more;
        }
        const auto all = withPortfolio(args);
        std::vector<char *> argv{const_cast<char *>(tool)};
        for (const auto &arg : all)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        const std::string out = temp.file(tag + ".out"), err = temp.file(tag + ".err");
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = ::open(input.c_str(), O_RDONLY);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            setsid();
            execv(tool, argv.data());
            _exit(127);
        }
        return pid;
    }

    ProcessResult finish(pid_t pid, const std::string &tag) const
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(temp.file(tag + ".out")),
                readText(temp.file(tag + ".err"))};
    }

    // Runs the tool and kills it after delay, unless it ended before.
    void runKilled(const std::vector<std::string> &args, const std::string &more, std::chrono::microseconds delay)
    {
        const pid_t pid = start(args, more, "killed");
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        finish(pid, "killed");
    }

    // How long an uninterrupted run of args takes.
    std::chrono::microseconds timed(const std::vector<std::string> &args, const std::string &more = {})
    {
        const auto began = std::chrono::steady_clock::now();
        ok(args, more);
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    }

    // How many times the history tells each file renewed.
    std::map<std::string, int> renewalsLogged() const
    {
        std::map<std::string, int> count;
        for (const auto &line : lines(ok({"log", "--json"})))
            for (int number = 0; number < licenseCount; ++number)
                if (line.find("\"file\": \"" + license(number) + "\", \"kind\": \"renewed\"") != std::string::npos)
                    ++count[license(number)];
        return count;
    }

    TempFolder temp;
    std::string portfolioFile = temp.path() + "/pf/portfolio";
    std::mt19937 random{20261218};
};

TEST_F(PortfolioCrash, ARenewalKilledAnywhereLeavesWholeFilesAndTheNextRunTellsWhatItDid)
{
    makePortfolio();
    const std::vector<std::string> renew{"renew", "--where", "char.1~crash", "--by", "1"};
    // One whole run first, to learn how long one takes.
    const auto whole = timed(renew);
    std::map<std::string, int> moved; // days each file's date moved, as the test saw it
    for (int number = 0; number < licenseCount; ++number)
        moved[license(number)] = 1;
    std::uniform_int_distribution<long> delays(0, whole.count() * 11 / 10);

    int told = 0, toldNotRenewed = 0; // rounds whose scan told renewals of the killed run
    for (int round = 0; round < 30; ++round) {
        const std::chrono::microseconds delay(delays(random));
        SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
        runKilled(renew, {}, delay);
        // What the killed run kept in the portfolio before it was killed.
        const auto keptByKilled = renewalsLogged();

        const ProcessResult scan = portfolio({"scan"});
        ASSERT_EQ(scan.exitCode, 0) << scan.err;
        std::set<std::string> toldRenewed, toldNot;
        for (const auto &line : lines(scan.out)) {
            if (line.starts_with("renewed by a run cut short: "))
                toldRenewed.insert(line.substr(28));
            else if (line.starts_with("not renewed by a run cut short: "))
                toldNot.insert(line.substr(32));
        }
        for (int number = 0; number < licenseCount; ++number) {
            const std::string file = license(number);
            const std::string date = hardDate(file);
            const std::string before = dateText(addDays(todayIso(), 30 + moved[file]));
            const std::string after = dateText(addDays(todayIso(), 31 + moved[file]));
            ASSERT_TRUE(date == before || date == after)
                << file << " holds " << date << ", not " << before << " or " << after;
            if (date == after)
                ++moved[file];
            // A renewal the killed run did not keep is told by the scan, and only such a one.
            const bool kept = keptByKilled.count(file) && keptByKilled.at(file) == moved[file];
            EXPECT_EQ(toldRenewed.count(file) == 1, date == after && !kept) << file;
            EXPECT_FALSE(toldNot.count(file) && date == after) << file << " told not renewed";
        }
        EXPECT_EQ(renewalsLogged(), moved) << "after:\n" << scan.out;
        told += !toldRenewed.empty();
        toldNotRenewed += !toldNot.empty();
        if (HasFailure())
            return;
    }
    // The kills fell between a renewal and its record often enough to test the telling.
    EXPECT_GT(told, 0);
    EXPECT_GT(toldNotRenewed, 0);
}

TEST_F(PortfolioCrash, ASaveKilledAnywhereLeavesThePortfolioAsBeforeOrAsAfter)
{
    makePortfolio();
    std::filesystem::create_directories(temp.file("more"));
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string more;
    };
    const Case cases[] = {
        {"a full scan", {"scan", "--full"}, ""},
        {"a password added", {"password", "add"}, "another secret\n"},
        {"a folder watched", {"watch", temp.file("more")}, ""},
        {"a folder no longer watched", {"unwatch", temp.file("more")}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto whole = timed(c.args, c.more);
        std::uniform_int_distribution<long> delays(0, whole.count() * 12 / 10);
        for (int round = 0; round < 12; ++round) {
            const std::chrono::microseconds delay(delays(random));
            SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
            runKilled(c.args, c.more, delay);
            const ProcessResult list = portfolio({"list", "--where", "char.1~crash"});
            ASSERT_EQ(list.exitCode, 0) << list.err;
            EXPECT_EQ(lines(list.out).size(), static_cast<std::size_t>(licenseCount) + 1) << list.out;
        }
    }
    // The password, added before the kills, is there once; "more" unwatched last.
    EXPECT_EQ(lines(ok({"password", "list"})).front(), "2 license passwords known");
    EXPECT_EQ(ok({"watch", licenses(), temp.file("more")}),
              "already watching " + licenses() + "\nwatching " + temp.file("more") + "\n");
}

TEST_F(PortfolioCrash, TwoProgramsSavingAtOnceLoseNothing)
{
    makePortfolio();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string a = temp.file("a" + std::to_string(round)), b = temp.file("b" + std::to_string(round));
        std::filesystem::create_directories(a);
        std::filesystem::create_directories(b);
        const std::string secret = "added secret " + std::to_string(round) + "\n";
        // Two folders watched together, and a password added while the licenses are scanned.
        const pid_t first = start({"watch", a}, {}, "a");
        const pid_t second = start({"watch", b}, {}, "b");
        const pid_t third = start({"password", "add"}, secret, "c");
        const pid_t fourth = start({"scan", "--full"}, {}, "d");
        const ProcessResult results[] = {finish(first, "a"), finish(second, "b"), finish(third, "c"),
                                         finish(fourth, "d")};
        for (const auto &result : results) {
            if (result.exitCode != 0) {
                EXPECT_TRUE(result.err.starts_with("vestlock: ") && result.err.find("try again") != std::string::npos)
                    << result.err;
            }
        }
        std::string expected;
        for (int at = 0; at < 2; ++at)
            expected += (results[at].exitCode == 0 ? "already watching " : "watching ") + (at ? b : a) + "\n";
        EXPECT_EQ(ok({"watch", a, b}), expected);
        if (results[2].exitCode == 0) {
            EXPECT_EQ(ok({"password", "add"}, secret), "the portfolio knows that license password already\n");
        }
    }
}

} // namespace
