/*
 * Reads passwords without echo. readPasswordLine takes one byte per read() until a newline or the
 * end of input. askPassword opens the controlling terminal, turns echo off, prompts, reads and
 * restores the settings. While it waits, handlers for interrupt, terminate, hangup and quit use
 * the file-scope terminalFd and savedSettings to restore the terminal, then raise the signal again
 * with its default action.
 */
#include "password_input.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

const int restoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Valid only while askPassword has its handlers installed; restoreTerminalAndDie reads these two
// globals.
int terminalFd = -1;
termios savedSettings;

void restoreTerminalAndDie(int signal)
{
    tcsetattr(terminalFd, TCSAFLUSH, &savedSettings);
    // With the default action back in place, raising the signal ends the process by that same
    // signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeAll(int fd, const char *text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write or any other error ends writing quietly, leaving the prompt cut short.
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

PasswordStatus readPasswordLine(int fd, SecretBuffer &secret)
{
    secret.clear();
    bool any = false;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            secret.clear();
            return PasswordStatus::Failed;
        }
        // End of input after some bytes but no newline still counts as a line; end before any byte
        // is NoInput.
        if (n == 0)
            return any ? PasswordStatus::Ok : PasswordStatus::NoInput;
        any = true;
        if (c == '\n')
            return PasswordStatus::Ok;
        if (c == '\0') {
            secret.clear();
            return PasswordStatus::NulByte;
        }
        if (!secret.append(c)) {
            secret.clear();
            return PasswordStatus::TooLong;
        }
    }
}

PasswordStatus askPassword(const char *prompt, SecretBuffer &secret)
{
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return PasswordStatus::NoTerminal;
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        close(fd);
        return PasswordStatus::NoTerminal;
    }
    terminalFd = fd;
    savedSettings = settings;

    struct sigaction dying = {}, previous[std::size(restoredSignals)];
    dying.sa_handler = restoreTerminalAndDie;
    sigemptyset(&dying.sa_mask);
    for (std::size_t i = 0; i < std::size(restoredSignals); ++i)
        sigaction(restoredSignals[i], &dying, &previous[i]);

    // Echo goes off before the prompt shows, so nothing typed in answer to it can be echoed or flushed.
    termios quiet = settings;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
    quiet.c_lflag |= ECHONL | ICANON; // Enter still moves to the next line
    PasswordStatus status = PasswordStatus::Failed;
    if (tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        writeAll(fd, prompt);
        status = readPasswordLine(fd, secret);
        tcsetattr(fd, TCSAFLUSH, &settings);
    }

    // The previous handlers come back before terminalFd is cleared and the descriptor closed, so
    // the restoring handler can no longer run against a closed descriptor.
    for (std::size_t i = 0; i < std::size(restoredSignals); ++i)
        sigaction(restoredSignals[i], &previous[i], nullptr);
    terminalFd = -1;
    close(fd);
    return status;
}
