#include "gui/kit/dialog_widgets.h"

#include "gui/kit/file_filter.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString &text, QWidget *owner)
{
    return std::make_unique<QMessageBox>(icon, applicationTitle(), text, QMessageBox::Ok, owner);
}

std::unique_ptr<QInputDialog> makeInputDialog(const InputRequest &request, QWidget *owner)
{
    auto dialog = std::make_unique<QInputDialog>(owner);
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(request.label);
    dialog->setTextEchoMode(request.masked ? QLineEdit::Password : QLineEdit::Normal);
    // QInputDialog has no length limit of its own; its line edit has.
    if (auto *edit = dialog->findChild<QLineEdit *>())
        edit->setMaxLength(request.maxLength);
    dialog->setTextValue(request.initialText);
    return dialog;
}

std::unique_ptr<QFileDialog> makeFileDialog(const FileDialog &dialog, QFileDialog::AcceptMode mode, QWidget *owner)
{
    auto widget = std::make_unique<QFileDialog>(owner, dialog.title);
    // Qt's own dialog behaves the same on every desktop, and its filter combo can show the entry
    // names alone, as they were written.
    widget->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                       QFileDialog::HideNameFilterDetails);
    widget->setAcceptMode(mode);
    // Open takes a name that does not exist too; whoever opens the file reports that.
    widget->setFileMode(QFileDialog::AnyFile);
    widget->setNameFilters(qtNameFilters(dialog.filter));
    if (!dialog.fileName.isEmpty()) {
        const QFileInfo start(dialog.fileName);
        widget->setDirectory(start.absolutePath());
        widget->selectFile(start.fileName());
    }
    return widget;
}

QMessageBox *makeSystemMessageBox(const QString &title, const QString &text, const QString &reason)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box->setInformativeText(reason);
    // Without an owner a message box is application-modal; this one must leave the windows usable.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}
