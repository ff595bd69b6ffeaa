#pragma once

#include "run_process.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A temporary folder for license files and the built vestlock tool to run on them, with the
// password on standard input.
class ToolFolder : public ::testing::Test {
protected:
    static constexpr const char *tool = VESTLOCK_TOOL;
    static constexpr const char *password = "tulipcab";

    void SetUp() override
    {
        std::string pattern = (std::filesystem::path(::testing::TempDir()) / "vestlock_tool_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string &name) const { return (folder / name).string(); }

    // Runs the tool with --password-stdin and input (by default the password's line).
    ProcessResult run(std::vector<std::string> args, const std::string &input = std::string(password) + "\n") const
    {
        args.push_back("--password-stdin");
        return runProcess(tool, args, input);
    }

    // Runs a command that must succeed and returns its standard output.
    std::string ok(const std::vector<std::string> &args, const std::string &input = std::string(password) + "\n") const
    {
        const ProcessResult result = run(args, input);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
        return result.out;
    }

    std::string create(const std::string &name) const
    {
        const std::string file = path(name);
        ok({"create", file, "--kdf", "min"});
        return file;
    }

    void write(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    static std::string readBytes(const std::string &file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The names in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static bool hasLine(const std::string &text, const std::string &line)
    {
        const auto all = lines(text);
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    std::filesystem::path folder;
};
