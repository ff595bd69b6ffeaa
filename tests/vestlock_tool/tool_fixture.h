#pragma once

#include "support/license_fixture.h"
#include "support/run_process.h"
#include "support/text_lines.h"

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

    std::string path(const std::string &name) const { return temp.file(name); }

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
        const std::vector<uint8_t> bytes = ::readBytes(file);
        return {bytes.begin(), bytes.end()};
    }

    // The names in the folder, hidden ones included, sorted.
    std::vector<std::string> names() const { return temp.entries(); }

    static bool hasLine(const std::string &text, const std::string &line)
    {
        const auto all = lines(text);
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TempFolder temp;
    std::filesystem::path folder = temp.path();
};
