/*
 * Implements the dialog calls with Qt widgets owned by m_owner. Each method builds its widget
 * through the dialog_widgets helpers and runs it modally, except showSystemMessage.
 */
#include "platform/qt_dialogs.h"

#include "platform/dialog_widgets.h"

QtDialogs::QtDialogs(QWidget *owner) : m_owner(owner) {}

void QtDialogs::showMessage(const QString &text)
{
    makeMessageBox(QMessageBox::NoIcon, text, m_owner)->exec();
}

void QtDialogs::showError(const QString &text)
{
    makeMessageBox(QMessageBox::Critical, text, m_owner)->exec();
}

std::optional<QString> QtDialogs::inputQuery(const InputRequest &request)
{
    const auto dialog = makeInputDialog(request, m_owner);
    // Cancel yields nullopt, which is distinct from an accepted empty text.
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
    const auto widget = makeFileDialog(dialog, save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen, m_owner);
    // On cancel or an empty selection, dialog.fileName is left as it was and false is returned;
    // otherwise the first selected file is stored in it.
    if (widget->exec() != QDialog::Accepted || widget->selectedFiles().isEmpty())
        return false;
    dialog.fileName = widget->selectedFiles().constFirst();
    return true;
}

void QtDialogs::showSystemMessage(const QString &title, const QString &text)
{
    // show() returns at once instead of waiting for the box to close, and no owner widget is
    // passed.
    makeSystemMessageBox(title, text)->show();
}
