#pragma once

#include "gui/kit/dialogs.h"

class QWidget;

// The dialogs of the running program, built from Qt's standard dialogs. The modal ones are owned
// by the owner window if one is given, otherwise by the active window.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget *owner = nullptr);

    void showMessage(const QString &text) override;
    void showSelectableMessage(const QString &text) override;
    void showErrorReport(const QString &report, const QString &reason) override;
    void showError(const QString &text) override;
    std::optional<QString> inputQuery(const InputRequest &request) override;
    bool executeOpen(FileDialog &dialog) override;
    bool executeSave(FileDialog &dialog) override;
    bool executeFolder(FileDialog &dialog) override;
    void showSystemMessage(const QString &title, const QString &text, const QString &reason) override;
    std::optional<NewPasswordAnswer> askNewPassword(const NewPasswordRequest &request) override;
    std::optional<int> askChoice(const ChoiceRequest &request) override;

private:
    bool executeFile(FileDialog &dialog, bool save);
    QWidget *owner() const;

    QWidget *m_owner;
};
