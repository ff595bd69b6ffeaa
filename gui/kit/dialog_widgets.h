#pragma once

#include "gui/kit/dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <memory>
#include <vector>

class QLineEdit;
class QPushButton;

// The widgets behind QtDialogs, built but not shown, so that their settings can be checked
// without running a dialog.

// The caption of the program's own dialogs: the application's display name ("Quillmark").
QString applicationTitle();

// A message box with one OK button, the given icon, the application title as caption.
std::unique_ptr<QMessageBox> makeMessageBox(QMessageBox::Icon icon, const QString &text, QWidget *owner);

// The same with a text that can be selected by mouse and keyboard and copied.
std::unique_ptr<QMessageBox> makeSelectableMessageBox(const QString &text, QWidget *owner);

// The input query for a request: title, label, starting text, length limit and masking.
std::unique_ptr<QInputDialog> makeInputDialog(const InputRequest &request, QWidget *owner);

// The question of a choice: a message box with the request's title and text, a button per choice
// (the accept role) and Cancel, and between the text and the buttons the request's details, each a
// labelled read-only line edit in a fixed-width font (with a Copy button when offered), then its
// field, if any, as a labelled line edit.
struct ChoiceBox {
    std::unique_ptr<QMessageBox> box;
    std::vector<QPushButton *> choices; // in the request's order
    QLineEdit *field = nullptr;         // nullptr without a field
};
ChoiceBox makeChoiceBox(const ChoiceRequest &request, QWidget *owner);

// An open or save dialog for a FileDialog: title, filters, starting name; no default suffix and
// no question before replacing a file.
std::unique_ptr<QFileDialog> makeFileDialog(const FileDialog &dialog, QFileDialog::AcceptMode mode, QWidget *owner);

// The ownerless system message box (title, text, OK, no icon, the reason under the text). It blocks
// no window and deletes itself when closed; the caller only shows it.
QMessageBox *makeSystemMessageBox(const QString &title, const QString &text, const QString &reason);
