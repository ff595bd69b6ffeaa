// One-shot changes from several processes at once: a save refused because another process saved
// first is made again on the newer version, so none fails for that reason and none is lost.
#include "tool_fixture.h"

#include <functional>
#include <thread>

namespace {

class ConcurrentChanges : public ToolFolder {
protected:
    // Runs writers threads at once, writer w making changes 0 to changesEach - 1 with change(w, i),
    // and expects every change to succeed.
    static void runWriters(int writers, int changesEach, const std::function<ProcessResult(int, int)> &change)
    {
        std::vector<std::vector<ProcessResult>> results(static_cast<std::size_t>(writers));
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w)
            threads.emplace_back([&, w] {
                for (int i = 0; i < changesEach; ++i)
                    results[static_cast<std::size_t>(w)].push_back(change(w, i));
            });
        for (auto &thread : threads)
            thread.join();
        for (const auto &perWriter : results)
            for (const auto &result : perWriter)
                EXPECT_EQ(result.exitCode, 0) << result.err;
    }
};

TEST_F(ConcurrentChanges, NoneFailsAndNoneIsLost)
{
    const std::string file = create("shared.lf");
    constexpr int writers = 4;
    constexpr int changesEach = 8;
    runWriters(writers, changesEach, [&](int w, int i) {
        const int id = 1000 * (w + 1) + i;
        // Each writer uses another of the three commands in turn.
        std::vector<std::string> args;
        std::string input = std::string(password) + "\n";
        if (i % 3 == 0) {
            args = {"ids", file, "add", std::to_string(id)};
        } else if (i % 3 == 1) {
            args = {"apply", file};
            input += "{\"ids\": {\"add\": [" + std::to_string(id) + "]}, \"num." + std::to_string(w + 1) +
                     "\": " + std::to_string(i) + "}";
        } else {
            runProcess(tool, {"ids", file, "add", std::to_string(id), "--password-stdin"}, input);
            args = {"set", file, "char." + std::to_string(w + 1), "w" + std::to_string(i)};
        }
        args.push_back("--password-stdin");
        return runProcess(tool, args, input);
    });

    const std::string ids = ok({"ids", file});
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < changesEach; ++i)
            EXPECT_NE(ids.find(std::to_string(1000 * (w + 1) + i) + "\n"), std::string::npos) << w << "/" << i;
    }
    const std::string shown = ok({"show", file});
    EXPECT_EQ(lines(ids).size(), std::size_t{writers * changesEach});
    EXPECT_TRUE(hasLine(shown, "char.1 Company Name: w5"));
    EXPECT_TRUE(hasLine(shown, "num.4 Number of Current Users: 7"));
}

TEST_F(ConcurrentChanges, AtTheDefaultStrengthSixWritersLoseNothingAndAreNeverRefused)
{
    // Each change opens the file once (one key derivation, long enough for the others to save
    // meanwhile) and recovers from a refused save by reloading with the key it has.
    const std::string file = path("shared.lf");
    ok({"create", file});
    constexpr int appliers = 4;
    constexpr int idWriters = 2;
    constexpr int changesEach = 3;
    runWriters(appliers + idWriters, changesEach, [&](int w, int change) {
        const int i = change + 1;
        const std::string field = std::to_string(w + 1);
        return w < appliers
                   ? run({"apply", file}, std::string(password) + "\n{\"num." + field + "\": " + std::to_string(i) +
                                              ", \"char." + field + "\": \"w" + std::to_string(i) + "\"}")
                   : run({"ids", file, "add", std::to_string(100 * w + i)});
    });

    const std::string ids = ok({"ids", file});
    EXPECT_EQ(lines(ids).size(), std::size_t{idWriters * changesEach});
    for (int w = appliers; w < appliers + idWriters; ++w)
        for (int i = 1; i <= changesEach; ++i)
            EXPECT_TRUE(hasLine(ids, std::to_string(100 * w + i))) << ids;
    const std::string text = ok({"show", file});
    const auto lineOf = [&](const std::string &key) {
        for (const auto &line : lines(text))
            if (line.rfind(key + " ", 0) == 0)
                return line.substr(line.find(": ") + 2);
        return std::string("<none>");
    };
    for (int w = 0; w < appliers; ++w) {
        EXPECT_EQ(lineOf("num." + std::to_string(w + 1)), std::to_string(changesEach)) << w;
        EXPECT_EQ(lineOf("char." + std::to_string(w + 1)), "w" + std::to_string(changesEach)) << w;
    }
}

} // namespace
