#pragma once

#include <QString>

#include <optional>
#include <vector>

// What an input query asks for.
struct InputRequest {
    QString title;
    QString label;
    QString initialText;
    int maxLength = 255;
    bool masked = false; // show masking characters instead of the typed text
};

// One of the common file dialogs. The object outlives each run, so fileName keeps the last name
// the user confirmed: a cancelled run leaves it as it was.
struct FileDialog {
    QString title;
    QString filter;   // "Name|patterns|Name|patterns", patterns separated by ';'
    QString fileName; // in: shown as the starting name; out: the confirmed choice
};

// What the new-password dialog asks for: the password twice, the key strength and, when offered,
// whether to copy the authorized computer IDs, whether to keep the open file's password instead and
// whether to sign the new file.
struct NewPasswordRequest {
    struct Strength {
        QString caption;
        int value = 0;
    };
    QString title;
    QString fileName;                // the license file the password is for, shown in the dialog
    std::vector<Strength> strengths; // in the order shown
    int defaultStrength = 0;         // value of the preselected strength
    bool offerCopyIds = false;
    bool offerSamePassword = false; // "Use the same password as the open file"
    QString signKeyId;              // when not empty: offers to sign the new file with the issuer key of that ID
    int minimumLength = 0;          // a key passphrase's shortest length in characters; a shorter one is refused
    bool keyPassphrase = false;     // for an issuer key: the fields and their refusals say "passphrase"
};

// A confirmed new-password dialog: the password was typed the same twice, is not empty and not
// shorter than the request's minimum, or, with samePassword, the open file's password is to be used
// and password and strength are not set. The password is the receiver's to wipe after use.
struct NewPasswordAnswer {
    QString password;
    int strength = 0;
    bool copyIds = false;
    bool samePassword = false;
    bool sign = false; // sign with the offered issuer key
};

// A line edit a question shows under its text, for a value that goes with the answer.
struct ChoiceField {
    QString label; // '&' marks the mnemonic
    QString text;  // in: shown at first; out: as the user left it, after any answer but Cancel
    int maxLength = 255;
    int enterChoice = -1; // the choice Enter in the field answers; -1: none, Enter there does nothing
};

// A text a question shows for reading and copying: read-only, selectable, in a fixed-width font.
struct ChoiceDetail {
    QString label; // '&' marks the mnemonic
    QString text;
    bool offerCopy = false; // a "Copy" button beside it puts the text on the clipboard
};

// A question with a few answers, one button each, and Cancel.
struct ChoiceRequest {
    QString title;
    QString text;
    std::vector<QString> choices;        // button captions, in the order shown; '&' marks the mnemonic
    ChoiceField *field = nullptr;        // shown above the buttons when set
    std::vector<ChoiceDetail> details{}; // shown under the text, above the field
};

// Every dialog the windows show goes through this interface, so that tests can script the answers.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Modal message dialog: the text, one OK button, the application title as caption, no icon.
    virtual void showMessage(const QString &text) = 0;
    // The same, with a text that can be selected and copied, for one that holds something to take
    // out of it (a public key).
    virtual void showSelectableMessage(const QString &text) = 0;
    // The message dialog of an error report: the report is its text, word for word, and under it
    // stands the reason, which says in words what the report's number means.
    virtual void showErrorReport(const QString &report, const QString &reason) = 0;
    // Modal error box of the central error handler: the text, OK, stop icon, application title.
    virtual void showError(const QString &text) = 0;
    // Modal input query; std::nullopt when cancelled, otherwise the text (which may be empty).
    virtual std::optional<QString> inputQuery(const InputRequest &request) = 0;
    // File dialogs; true when confirmed, with dialog.fileName then holding the chosen file.
    // Neither adds a default extension; the save dialog does not ask before replacing a file.
    virtual bool executeOpen(FileDialog &dialog) = 0;
    virtual bool executeSave(FileDialog &dialog) = 0;
    // A folder dialog of existing folders (the filter unused); true when confirmed, with
    // dialog.fileName then holding the chosen folder.
    virtual bool executeFolder(FileDialog &dialog) = 0;
    // The system's message box without an owner window: title, text, OK, no icon, and the reason,
    // when there is one, under the text. It does not block the program's windows while it is shown.
    virtual void showSystemMessage(const QString &title, const QString &text, const QString &reason) = 0;
    // Modal dialog for a new password; std::nullopt when cancelled. A mismatch, an empty password or
    // one shorter than the minimum is said in the dialog, which stays open until the user gives a
    // valid one or cancels. The texts typed into the dialog are wiped when it closes.
    virtual std::optional<NewPasswordAnswer> askNewPassword(const NewPasswordRequest &request) = 0;
    // Modal question with one button per choice and Cancel; the position of the choice, or
    // std::nullopt when cancelled. A field of the request is shown under the text; the buttons keep
    // the keyboard focus they have without it.
    virtual std::optional<int> askChoice(const ChoiceRequest &request) = 0;
};
