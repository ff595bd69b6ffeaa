#include "gui/kit/dialog_widgets.h"

#include "gui/kit/elided_text.h"
#include "gui/kit/file_filter.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    // A label naming a long path would widen the dialog past the screen.
    if (auto *label = dialog->findChild<QLabel *>())
        setElidedText(label, request.label);
    dialog->setTextEchoMode(request.masked ? QLineEdit::Password : QLineEdit::Normal);
    // QInputDialog has no length limit of its own; its line edit has.
    if (auto *edit = dialog->findChild<QLineEdit *>())
        edit->setMaxLength(request.maxLength);
    dialog->setTextValue(request.initialText);
    return dialog;
}

namespace {

// Enter in a line edit would otherwise press the box's default button, which is the first choice
// whatever the field is for.
class FieldEnter : public QObject {
public:
    FieldEnter(QLineEdit *edit, QPushButton *choice) : QObject(edit), m_choice(choice)
    {
        edit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        if (m_choice)
            m_choice->click();
        return true;
    }

private:
    QPushButton *m_choice;
};

// QMessageBox has no place for a widget of the caller's: the field takes the row of the buttons,
// which move one row down. Everything else of the box stays as Qt made it.
QLineEdit *addFieldAboveButtons(QMessageBox &box, const ChoiceField &field)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *buttons = box.findChild<QDialogButtonBox *>();
    auto *text = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !buttons || !text)
        return nullptr;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    int textRow = 0, textColumn = 0, textRowSpan = 0, textColumnSpan = 0;
    grid->getItemPosition(grid->indexOf(text), &textRow, &textColumn, &textRowSpan, &textColumnSpan);
    grid->removeWidget(buttons);

    auto *line = new QWidget(&box);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(field.label, line);
    auto *edit = new QLineEdit(line);
    edit->setMaxLength(field.maxLength);
    edit->setText(field.text);
    edit->setAccessibleName(QString(field.label).remove(u'&').remove(u':'));
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    grid->addWidget(line, row, textColumn, 1, textColumnSpan);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    return edit;
}

// Tab goes through the field, then the buttons as they stand, and round. The button box hands
// the focus it is given to its first button: Tab from the button before Cancel came to the box
// and went back to the first button, and never reached Cancel nor the field. The buttons take the
// focus themselves.
void chainInStandingOrder(QMessageBox &box, QLineEdit *field)
{
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (!buttons || !buttons->layout())
        return;
    buttons->setFocusProxy(nullptr);
    QList<QWidget *> order;
    if (field)
        order << field;
    for (int i = 0; i < buttons->layout()->count(); ++i)
        if (QWidget *button = buttons->layout()->itemAt(i)->widget())
            order << button;
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // The field comes first in the chain, and would take the focus: it stays with the first button.
    if (field && order.size() > 1)
        order[1]->setFocus();
}

} // namespace

ChoiceBox makeChoiceBox(const ChoiceRequest &request, QWidget *owner)
{
    ChoiceBox choice{makeMessageBox(QMessageBox::NoIcon, request.text, owner), {}, nullptr};
    choice.box->setWindowTitle(request.title);
    choice.box->setStandardButtons(QMessageBox::Cancel);
    for (const QString &caption : request.choices)
        choice.choices.push_back(choice.box->addButton(caption, QMessageBox::AcceptRole));
    if (request.field)
        choice.field = addFieldAboveButtons(*choice.box, *request.field);
    if (choice.field) {
        const int enter = request.field->enterChoice;
        const bool chosen = enter >= 0 && static_cast<size_t>(enter) < choice.choices.size();
        new FieldEnter(choice.field, chosen ? choice.choices[static_cast<size_t>(enter)] : nullptr);
    }
    chainInStandingOrder(*choice.box, choice.field);
    return choice;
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
