#pragma once

#include "gui/kit/dialogs.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

// A Dialogs stand-in for tests: records everything shown and answers queries and file dialogs
// from scripted queues. An unscripted query or file dialog fails the test: the central error
// handler would otherwise turn the exception into one more error box.
class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        enum class Kind { Message, Error, SystemMessage, Input, Open, Save, NewPassword, Choice, Folder } kind;
        QString title; // input, file dialogs and system message box
        QString text;  // message texts, input label, file dialog filter
        InputRequest input;
        QString reason;          // under an error report or the system message box's text
        bool selectable = false; // a message whose text can be selected
    };

    // Scripting
    void answerInput(std::optional<QString> answer) { m_inputs.push_back(std::move(answer)); }
    void confirmFile(const QString &fileName) { m_files.push_back(fileName); }
    void cancelFile() { m_files.push_back(std::nullopt); }
    // The answer of the next new-password dialog: a valid one, as the dialog confirms no other.
    void answerNewPassword(std::optional<NewPasswordAnswer> answer) { m_newPasswords.push_back(std::move(answer)); }

    // The answer of the next choice: the position of the button pressed, std::nullopt for Cancel,
    // and, unless std::nullopt, the text typed into its field (otherwise left as shown).
    void answerChoice(std::optional<int> answer, std::optional<QString> fieldText = std::nullopt)
    {
        m_choices.push_back({answer, std::move(fieldText)});
    }

    // A text handed out as an answer (of an input query, or a new-password dialog's password), kept
    // sharing its characters with what the receiver got: a receiver that wipes what it was given
    // leaves zeros here.
    struct Handed {
        QString title; // of the query or dialog
        QString text;
    };

    // Inspection
    const std::vector<Shown> &shown() const { return m_shown; }
    const std::vector<Handed> &handed() const { return m_handed; }
    QStringList messages() const { return texts(Shown::Kind::Message); }
    QStringList errors() const { return texts(Shown::Kind::Error); }
    QStringList systemMessages() const { return texts(Shown::Kind::SystemMessage); }
    std::vector<InputRequest> inputRequests() const
    {
        std::vector<InputRequest> requests;
        for (const auto &s : m_shown)
            if (s.kind == Shown::Kind::Input)
                requests.push_back(s.input);
        return requests;
    }
    const std::vector<NewPasswordRequest> &newPasswordRequests() const { return m_newPasswordRequests; }
    // Every choice asked, with its field (label and text) as it was shown.
    struct AskedChoice {
        ChoiceRequest request; // its field pointer is not kept
        std::optional<ChoiceField> field;
    };
    const std::vector<AskedChoice> &choiceRequests() const { return m_choiceRequests; }
    bool scriptUsedUp() const
    {
        return m_inputs.empty() && m_files.empty() && m_newPasswords.empty() && m_choices.empty();
    }
    void clear()
    {
        m_shown.clear();
        m_newPasswordRequests.clear();
        m_choiceRequests.clear();
        m_handed.clear();
    }

    // Dialogs
    void showMessage(const QString &text) override { m_shown.push_back({Shown::Kind::Message, {}, text, {}, {}}); }
    void showSelectableMessage(const QString &text) override
    {
        m_shown.push_back({Shown::Kind::Message, {}, text, {}, {}, true});
    }
    void showError(const QString &text) override { m_shown.push_back({Shown::Kind::Error, {}, text, {}, {}}); }
    void showErrorReport(const QString &report, const QString &reason) override
    {
        m_shown.push_back({Shown::Kind::Message, {}, report, {}, reason});
    }
    void showSystemMessage(const QString &title, const QString &text, const QString &reason) override
    {
        m_shown.push_back({Shown::Kind::SystemMessage, title, text, {}, reason});
    }
    std::optional<QString> inputQuery(const InputRequest &request) override
    {
        m_shown.push_back({Shown::Kind::Input, request.title, request.label, request, {}});
        if (m_inputs.empty()) {
            ADD_FAILURE() << "unscripted input query: " << request.title.toStdString();
            throw std::logic_error("unscripted input query: " + request.title.toStdString());
        }
        auto answer = m_inputs.front();
        m_inputs.pop_front();
        if (answer && answer->size() > request.maxLength)
            answer->truncate(request.maxLength); // the real entry takes no more than maxLength
        if (answer)
            answer = handOut(request.title, *answer);
        return answer;
    }
    std::optional<NewPasswordAnswer> askNewPassword(const NewPasswordRequest &request) override
    {
        m_shown.push_back({Shown::Kind::NewPassword, request.title, request.fileName, {}, {}});
        m_newPasswordRequests.push_back(request);
        if (m_newPasswords.empty()) {
            ADD_FAILURE() << "unscripted new-password dialog: " << request.title.toStdString();
            throw std::logic_error("unscripted new-password dialog: " + request.title.toStdString());
        }
        auto answer = m_newPasswords.front();
        m_newPasswords.pop_front();
        if (answer)
            answer->password = handOut(request.title, answer->password);
        return answer;
    }
    std::optional<int> askChoice(const ChoiceRequest &request) override
    {
        m_shown.push_back({Shown::Kind::Choice, request.title, request.text, {}, {}});
        AskedChoice asked{request, {}};
        asked.request.field = nullptr;
        if (request.field)
            asked.field = *request.field;
        m_choiceRequests.push_back(std::move(asked));
        if (m_choices.empty()) {
            ADD_FAILURE() << "unscripted choice: " << request.title.toStdString();
            throw std::logic_error("unscripted choice: " + request.title.toStdString());
        }
        const auto [answer, fieldText] = m_choices.front();
        m_choices.pop_front();
        if (fieldText && !request.field)
            ADD_FAILURE() << "a field text scripted for a choice without a field: " << request.title.toStdString();
        if (answer && fieldText && request.field)
            request.field->text = fieldText->left(request.field->maxLength); // the real field takes no more
        return answer;
    }
    bool executeOpen(FileDialog &dialog) override { return runFile(Shown::Kind::Open, dialog); }
    bool executeSave(FileDialog &dialog) override { return runFile(Shown::Kind::Save, dialog); }
    bool executeFolder(FileDialog &dialog) override { return runFile(Shown::Kind::Folder, dialog); }

private:
    // As the real dialogs do, an answer has characters of its own, not those of the script's text:
    // a receiver's wipe reaches no text of the test.
    QString handOut(const QString &title, const QString &text)
    {
        const QString own(text.constData(), text.size());
        m_handed.push_back({title, own});
        return own;
    }

    bool runFile(Shown::Kind kind, FileDialog &dialog)
    {
        m_shown.push_back({kind, dialog.title, dialog.filter, {}, {}});
        if (m_files.empty()) {
            ADD_FAILURE() << "unscripted file dialog: " << dialog.title.toStdString();
            throw std::logic_error("unscripted file dialog: " + dialog.title.toStdString());
        }
        auto answer = m_files.front();
        m_files.pop_front();
        if (!answer)
            return false;
        dialog.fileName = *answer;
        return true;
    }

    QStringList texts(Shown::Kind kind) const
    {
        QStringList result;
        for (const auto &s : m_shown)
            if (s.kind == kind)
                result << s.text;
        return result;
    }

    std::vector<Shown> m_shown;
    std::deque<std::optional<QString>> m_inputs;
    std::deque<std::optional<QString>> m_files;
    std::deque<std::optional<NewPasswordAnswer>> m_newPasswords;
    std::deque<std::pair<std::optional<int>, std::optional<QString>>> m_choices;
    std::vector<NewPasswordRequest> m_newPasswordRequests;
    std::vector<AskedChoice> m_choiceRequests;
    std::vector<Handed> m_handed;
};
