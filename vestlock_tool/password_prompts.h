#pragma once

#include "license_model/secret_buffer.h"
#include "password_input.h"

#include <functional>
#include <string>

// Where a secret comes from. Every secret the tool asks for has the same three options, named
// after it ("--password-stdin", "--password-fd N", "--password-file PATH"); without one it is asked
// on the terminal.
struct SecretSource {
    enum class From { Terminal, Stdin, Fd, File };
    From from = From::Terminal;
    int fd = -1;      // From::Fd
    std::string file; // From::File

    bool isStdin() const { return from == From::Stdin || (from == From::Fd && fd == 0); }
};

// Reads secrets from one source, one line each, in order: "passwd" reads the old and the new
// password from the same stream. A file is opened at the first read and closed with the object.
class SecretInput {
public:
    // name is the option stem that selects a source ("password"), for the hint where no
    // terminal is there to ask on.
    SecretInput(const SecretSource &source, std::string name);
    ~SecretInput();
    SecretInput(const SecretInput &) = delete;
    SecretInput &operator=(const SecretInput &) = delete;

    // The next line of the source, or what is typed on the terminal after prompt.
    PasswordStatus next(const char *prompt, SecretBuffer &secret);
    // What went wrong with the last next(), in words, naming the source; empty after Ok. what
    // names the secret where it is not the only one ("new password").
    std::string problem(PasswordStatus status, const std::string &what = {}) const;
    bool fromTerminal() const { return m_source.from == SecretSource::From::Terminal; }

private:
    SecretSource m_source;
    std::string m_name;
    int m_fileFd = -1;
    int m_openError = 0;
};

// Reads a password from the next line of its source, or asks for it on the terminal with prompt.
// Empty when it was read; otherwise what went wrong, in words for the user.
std::string readPassword(SecretInput &input, const char *prompt, SecretBuffer &password);

// A secret for a new file or a new key: asked twice on the terminal (prompt, then "Repeat the
// NOUN: "), once from any other source; never empty. what names it in a failed read. check, when
// given, tells what is wrong with the first entry (or nothing), before it is asked again.
std::string readNewSecret(SecretInput &input, SecretBuffer &secret, const char *prompt, const std::string &noun,
                          const std::string &what = {},
                          const std::function<std::string(const SecretBuffer &)> &check = nullptr);

// A new file's password: readNewSecret with "New password: ".
std::string readNewPassword(SecretInput &input, SecretBuffer &password, const std::string &what = {});
