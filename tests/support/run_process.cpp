/*
 * Starts a program as a child process for tests and collects what it prints. runProcess connects
 * standard input, output and error to pipes and serves all three from one poll loop, so a long
 * input is fed while both outputs drain and neither side stalls on a full pipe. runOnTerminal puts
 * the child on a new pseudo-terminal instead and types each scripted answer once its prompt has
 * appeared, killing the child after 30 seconds. Both build the argument list with argvOf and reap
 * the child with waitFor; a program that cannot be started exits with 127.
 */
#include "run_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Points into program and args, so both must outlive the result; it is built before fork so the
// child only has to call execv, which needs program first and a null pointer last.
std::vector<char *> argvOf(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Retries when a signal interrupts the wait; a child ended by a signal gives -1, the same as
// ProcessResult's default.
int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &args, const std::string &input)
{
    std::signal(SIGPIPE, SIG_IGN); // a program that quits without reading its input must not end the test
    // Close-on-exec keeps the parent's pipe ends out of the child, while dup2 gives the child
    // copies without that flag, so it holds only descriptors 0, 1 and 2 and its exit brings end of
    // file.
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
        return {};
    auto argv = argvOf(program, args);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        setsid(); // no controlling terminal: the tool must not find one to ask on
        // _exit after a failed execv keeps the child from running the parent's exit handlers and
        // flushing its buffers; 127 is the exit code the caller then sees.
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held the write ends itself, its reads would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to feed, standard input closes at once so a reading program sees end of file;
    // poll skips an entry whose descriptor is negative.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string *sinks[2] = {&result.out, &result.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 3, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            // A partial write moves written on and the next ready poll writes the rest: 4096 bytes
            // taken of 10000 leave the next write starting at offset 4096. EPIPE from a program
            // that quit reading closes the pipe just as completion does.
            const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EINTR) || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0)
        close(fds[2].fd);
    result.exitCode = waitFor(pid);
    return result;
}

ProcessResult runOnTerminal(const std::string &program, const std::vector<std::string> &args,
                            const std::vector<std::pair<std::string, std::string>> &promptsAndAnswers)
{
    auto argv = argvOf(program, args);
    int master = -1;
    // forkpty makes the child a session leader with the new terminal as its controlling terminal
    // and standard streams, so error output also lands in out and err stays empty.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {};
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }

    ProcessResult result;
    std::size_t next = 0;       // the prompt waited for
    std::size_t searchFrom = 0; // where in the output it may start
    // A program that waits for an answer the script does not give would block the read for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{master, POLLIN, 0};
        // Time left in milliseconds; once it runs out, poll is skipped and counted as a timeout,
        // so the child is killed and waitFor gives -1.
        const int polled = left.count() > 0 ? poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) // EIO once the program has closed the terminal
            break;
        result.out.append(buffer, static_cast<std::size_t>(n));
        // Prompts are answered in order, several from one chunk if they are there; searchFrom
        // starts past the last prompt matched, so two prompts of "Password: " need two
        // appearances: the first, found at 0, moves searchFrom to 10.
        while (next < promptsAndAnswers.size()) {
            const auto &[prompt, answer] = promptsAndAnswers[next];
            const auto at = result.out.find(prompt, searchFrom);
            if (at == std::string::npos)
                break;
            searchFrom = at + prompt.size();
            if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                break;
            ++next;
        }
    }
    close(master);
    result.exitCode = waitFor(pid);
    return result;
}
