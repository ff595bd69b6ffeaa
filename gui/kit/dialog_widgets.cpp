#include "gui/kit/dialog_widgets.h"

#include "gui/kit/elided_text.h"
#include "gui/kit/file_filter.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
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

std::unique_ptr<QMessageBox> makeSelectableMessageBox(const QString &text, QWidget *owner)
{
    auto box = makeMessageBox(QMessageBox::NoIcon, text, owner);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return box;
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

// QMessageBox has no place for a widget of the caller's: a line of its own takes the row of the
// buttons, which move one row down. Everything else of the box stays as Qt made it.
bool addLineAboveButtons(QMessageBox &box, QWidget *line)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *buttons = box.findChild<QDialogButtonBox *>();
    auto *text = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!grid || !buttons || !text)
        return false;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(grid->indexOf(buttons), &row, &column, &rowSpan, &columnSpan);
    int textRow = 0, textColumn = 0, textRowSpan = 0, textColumnSpan = 0;
    grid->getItemPosition(grid->indexOf(text), &textRow, &textColumn, &textRowSpan, &textColumnSpan);
    grid->removeWidget(buttons);
    grid->addWidget(line, row, textColumn, 1, textColumnSpan);
    grid->addWidget(buttons, row + 1, column, rowSpan, columnSpan);
    return true;
}

// A label and its line edit on one line of the box; nullptr when the box has no place for it.
QLineEdit *addLabelledEdit(QMessageBox &box, const QString &caption, QWidget *&line)
{
    line = new QWidget(&box);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(caption, line);
    auto *edit = new QLineEdit(line);
    edit->setAccessibleName(QString(caption).remove(u'&').remove(u':'));
    label->setBuddy(edit);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    if (addLineAboveButtons(box, line))
        return edit;
    delete line;
    line = nullptr;
    return nullptr;
}

QLineEdit *addFieldAboveButtons(QMessageBox &box, const ChoiceField &field)
{
    QWidget *line = nullptr;
    QLineEdit *edit = addLabelledEdit(box, field.label, line);
    if (edit) {
        edit->setMaxLength(field.maxLength);
        edit->setText(field.text);
    }
    return edit;
}

// A text to read and copy whole: read-only and wide enough to show all of it, in a font that tells
// 0 from O and l from 1.
QLineEdit *addDetailAboveButtons(QMessageBox &box, const ChoiceDetail &detail)
{
    QWidget *line = nullptr;
    QLineEdit *edit = addLabelledEdit(box, detail.label, line);
    if (!edit)
        return nullptr;
    edit->setReadOnly(true);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit->setText(detail.text);
    edit->setCursorPosition(0);
    // The text and a little room for the frame.
    const QFontMetrics metrics = edit->fontMetrics();
    edit->setMinimumWidth(metrics.horizontalAdvance(detail.text) + 3 * metrics.averageCharWidth());
    if (detail.offerCopy) {
        auto *copy = new QPushButton(QStringLiteral("&Copy"), line);
        copy->setObjectName(QStringLiteral("btnCopy"));
        copy->setAccessibleName(QStringLiteral("Copy %1").arg(edit->accessibleName()));
        // Not the box's default: Return still answers the box.
        copy->setAutoDefault(false);
        const QString text = detail.text;
        QObject::connect(copy, &QPushButton::clicked, copy, [text] { QGuiApplication::clipboard()->setText(text); });
        line->layout()->addWidget(copy);
    }
    return edit;
}

// Tab goes through the details and the field, then the buttons as they stand, and round. The button box hands
// the focus it is given to its first button: Tab from the button before Cancel came to the box
// and went back to the first button, and never reached Cancel nor the field. The buttons take the
// focus themselves.
void chainInStandingOrder(QMessageBox &box, const QList<QWidget *> &aboveButtons, QLineEdit *field)
{
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (!buttons || !buttons->layout())
        return;
    buttons->setFocusProxy(nullptr);
    QList<QWidget *> order = aboveButtons;
    if (field)
        order << field;
    for (int i = 0; i < buttons->layout()->count(); ++i)
        if (QWidget *button = buttons->layout()->itemAt(i)->widget())
            order << button;
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // The details and the field come first in the chain, and would take the focus: it stays with
    // the first button.
    if ((field || !aboveButtons.isEmpty()) && order.size() > aboveButtons.size() + (field ? 1 : 0))
        order[aboveButtons.size() + (field ? 1 : 0)]->setFocus();
}

} // namespace

ChoiceBox makeChoiceBox(const ChoiceRequest &request, QWidget *owner)
{
    ChoiceBox choice{makeMessageBox(QMessageBox::NoIcon, request.text, owner), {}, nullptr};
    choice.box->setWindowTitle(request.title);
    choice.box->setStandardButtons(QMessageBox::Cancel);
    for (const QString &caption : request.choices)
        choice.choices.push_back(choice.box->addButton(caption, QMessageBox::AcceptRole));
    QList<QWidget *> aboveButtons;
    for (const ChoiceDetail &detail : request.details) {
        QLineEdit *edit = addDetailAboveButtons(*choice.box, detail);
        if (!edit)
            continue;
        // Enter while reading a detail answers nothing.
        new FieldEnter(edit, nullptr);
        aboveButtons << edit;
        for (QPushButton *copy : edit->parentWidget()->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly))
            aboveButtons << copy;
    }
    if (request.field)
        choice.field = addFieldAboveButtons(*choice.box, *request.field);
    if (choice.field) {
        const int enter = request.field->enterChoice;
        const bool chosen = enter >= 0 && static_cast<size_t>(enter) < choice.choices.size();
        new FieldEnter(choice.field, chosen ? choice.choices[static_cast<size_t>(enter)] : nullptr);
    }
    chainInStandingOrder(*choice.box, aboveButtons, choice.field);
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
