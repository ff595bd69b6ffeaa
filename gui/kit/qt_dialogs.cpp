#include "gui/kit/qt_dialogs.h"

#include "gui/kit/dialog_widgets.h"
#include "gui/kit/new_password_dialog.h"

#include <QApplication>
#include <QPushButton>

QtDialogs::QtDialogs(QWidget *owner) : m_owner(owner) {}

// Without a fixed owner, a modal dialog belongs to the window the user works in; the authorized
// computers window stays on top, so a parentless dialog could open hidden behind it.
QWidget *QtDialogs::owner() const
{
    return m_owner ? m_owner : QApplication::activeWindow();
}

void QtDialogs::showMessage(const QString &text)
{
    makeMessageBox(QMessageBox::NoIcon, text, owner())->exec();
}

void QtDialogs::showErrorReport(const QString &report, const QString &reason)
{
    const auto box = makeMessageBox(QMessageBox::NoIcon, report, owner());
    box->setInformativeText(reason);
    box->exec();
}

void QtDialogs::showError(const QString &text)
{
    makeMessageBox(QMessageBox::Critical, text, owner())->exec();
}

std::optional<QString> QtDialogs::inputQuery(const InputRequest &request)
{
    const auto dialog = makeInputDialog(request, owner());
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog->textValue();
}

bool QtDialogs::executeOpen(FileDialog &dialog)
{
    return executeFile(dialog, false);
}

bool QtDialogs::executeSave(FileDialog &dialog)
{
    return executeFile(dialog, true);
}

bool QtDialogs::executeFile(FileDialog &dialog, bool save)
{
    const auto widget = makeFileDialog(dialog, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, owner());
    if (widget->exec() != QDialog::Accepted || widget->selectedFiles().isEmpty())
        return false;
    dialog.fileName = widget->selectedFiles().constFirst();
    return true;
}

void QtDialogs::showSystemMessage(const QString &title, const QString &text, const QString &reason)
{
    makeSystemMessageBox(title, text, reason)->show();
}

std::optional<NewPasswordAnswer> QtDialogs::askNewPassword(const NewPasswordRequest &request)
{
    NewPasswordDialog dialog(request, owner());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}

std::optional<int> QtDialogs::askChoice(const ChoiceRequest &request)
{
    const auto box = makeMessageBox(QMessageBox::NoIcon, request.text, owner());
    box->setWindowTitle(request.title);
    box->setStandardButtons(QMessageBox::Cancel);
    std::vector<QPushButton *> buttons;
    for (const QString &choice : request.choices)
        buttons.push_back(box->addButton(choice, QMessageBox::AcceptRole));
    box->exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box->clickedButton() == buttons[i])
            return static_cast<int>(i);
    return std::nullopt;
}
