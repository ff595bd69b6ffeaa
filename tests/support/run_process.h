#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1; // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args, feeds it input on standard input and collects both outputs.
ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args, const std::string &input);

// Runs program with args on a fresh pseudo-terminal as its controlling terminal, so it reads and
// writes /dev/tty. After each prompt the program writes, the next answer is typed. out is all the
// terminal showed.
ProcessResult runOnTerminal(const std::string &program, const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &promptsAndAnswers);
