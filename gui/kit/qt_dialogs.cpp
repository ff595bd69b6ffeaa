/*
 * Implements the Dialogs interface with Qt widgets. Each call builds a dialog through the
 * dialog_widgets helpers under owner(), runs it modally and turns its outcome into the interface's
 * result. Chosen file names and field texts are written back into the request passed in.
 * showSystemMessage alone is shown without waiting and without an owner.
 */
#include "gui/kit/qt_dialogs.h"

#include "gui/kit/dialog_widgets.h"
#include "gui/kit/new_password_dialog.h"

#include <QApplication>
#include <QLineEdit>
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

void QtDialogs::showSelectableMessage(const QString &text)
{
    makeSelectableMessageBox(text, owner())->exec();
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
    // Any close other than OK, such as Cancel or Escape, yields no value; an accepted empty text
    // is still a value.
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

bool QtDialogs::executeFolder(FileDialog &dialog)
{
    const QString folder = QFileDialog::getExistingDirectory(owner(), dialog.title, dialog.fileName);
    // getExistingDirectory returns an empty string on cancel, so fileName keeps the starting
    // folder it held.
    if (folder.isEmpty())
        return false;
    dialog.fileName = folder;
    return true;
}

bool QtDialogs::executeFile(FileDialog &dialog, bool save)
{
    const auto widget = makeFileDialog(dialog, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, owner());
    // An accepted dialog with no selection counts as cancelled, so fileName changes only when a
    // file was picked.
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
    const ChoiceBox choice = makeChoiceBox(request, owner());
    choice.box->exec();
    // The result is the clicked button's position in choices. When the clicked button is none of
    // them, the result is nullopt and the field text is not copied back.
    for (size_t i = 0; i < choice.choices.size(); ++i) {
        if (choice.box->clickedButton() != choice.choices[i])
            continue;
        if (choice.field)
            request.field->text = choice.field->text();
        return static_cast<int>(i);
    }
    return std::nullopt;
}
