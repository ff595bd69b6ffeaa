/*
 * Gathers the choices for renewing licenses: which ones (the selection or the whole search), how
 * to set the new expiration (to a date or by an offset in days), and whether to sign them,
 * alongside a read-only preview. The caller supplies the counts, the signing key and two callbacks
 * through RenewRequest, and reads the result with answer(). Every change to a control ends in
 * updatePreview, which builds the current plan through answer() and hands it to the preview
 * callback.
 */
#include "gui/portfolio_window/renew_dialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

RenewDialog::RenewDialog(RenewRequest request, QWidget *parent) : QDialog(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("RenewDialog"));
    setWindowTitle(QStringLiteral("Renew Licenses"));
    auto *layout = new QVBoxLayout(this);

    auto *which = new QGroupBox(QStringLiteral("Licenses"), this);
    auto *whichLayout = new QVBoxLayout(which);
    // Singular and plural wording: 1 gives "1 license" and 3 gives "3 licenses".
    const auto licenses = [](int count) {
        return count == 1 ? QStringLiteral("1 license") : QStringLiteral("%1 licenses").arg(count);
    };
    optSelected = new QRadioButton(QStringLiteral("The &selected %1").arg(licenses(m_request.selected)), which);
    optSelected->setObjectName(QStringLiteral("optSelected"));
    optAll = new QRadioButton(QStringLiteral("&All %1 this search matches").arg(licenses(m_request.matched)), which);
    optAll->setObjectName(QStringLiteral("optAll"));
    // With nothing selected, the selection option is disabled and the all option starts checked,
    // so the scope can only be the whole search.
    optSelected->setEnabled(m_request.selected > 0);
    (m_request.selected > 0 ? optSelected : optAll)->setChecked(true);
    whichLayout->addWidget(optSelected);
    whichLayout->addWidget(optAll);
    layout->addWidget(which);

    auto *when = new QGroupBox(QStringLiteral("New expiration date"), this);
    auto *whenLayout = new QFormLayout(when);
    optToDate = new QRadioButton(QStringLiteral("&To a date:"), when);
    optToDate->setObjectName(QStringLiteral("optToDate"));
    // The date defaults to a year from today and the offset to 365. The offset option starts
    // checked, so the date edit is disabled once updatePreview first runs.
    dateNew = new QDateEdit(QDate::currentDate().addYears(1), when);
    dateNew->setObjectName(QStringLiteral("dateNew"));
    dateNew->setAccessibleName(QStringLiteral("New expiration date"));
    dateNew->setCalendarPopup(true);
    dateNew->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    optByDays = new QRadioButton(QStringLiteral("&By a number of days:"), when);
    optByDays->setObjectName(QStringLiteral("optByDays"));
    spnDays = new QSpinBox(when);
    spnDays->setObjectName(QStringLiteral("spnDays"));
    spnDays->setAccessibleName(QStringLiteral("Days to move each expiration date by"));
    // The range allows moving dates back as well as forward, by up to 36500 days either way.
    spnDays->setRange(-36500, 36500);
    spnDays->setValue(365);
    optByDays->setChecked(true);
    whenLayout->addRow(optToDate, dateNew);
    whenLayout->addRow(optByDays, spnDays);
    layout->addWidget(when);

    chkSign = new QCheckBox(m_request.signKeyId.isEmpty()
                                ? QStringLiteral("Si&gn (choose an issuer key in the main window first)")
                                : QStringLiteral("Si&gn with issuer key %1").arg(m_request.signKeyId),
                            this);
    chkSign->setObjectName(QStringLiteral("chkSign"));
    // Without an issuer key the box stays disabled, and answer() then reports sign as false even
    // if the box is checked.
    chkSign->setEnabled(!m_request.signKeyId.isEmpty());
    layout->addWidget(chkSign);

    auto *previewLabel = new QLabel(QStringLiteral("&Preview:"), this);
    txtPreview = new QPlainTextEdit(this);
    txtPreview->setObjectName(QStringLiteral("txtPreview"));
    txtPreview->setAccessibleName(QStringLiteral("What the renewal changes"));
    txtPreview->setReadOnly(true);
    txtPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtPreview->setTabChangesFocus(true);
    previewLabel->setBuddy(txtPreview);
    layout->addWidget(previewLabel);
    layout->addWidget(txtPreview, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Renew"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // A scope change re-derives the tick from whether any license in the new scope is signed, but
    // only when a key exists and the callback is set. Any manual tick is overwritten on each scope
    // change.
    const auto scopeChanged = [this] {
        if (!m_request.signKeyId.isEmpty() && m_request.anySigned)
            chkSign->setChecked(m_request.anySigned(optAll->isChecked()));
        updatePreview();
    };
    // Only optAll's toggled signal is connected: the two scope buttons share a parent and are
    // exclusive, so toggling one toggles the other. The same holds for optToDate and optByDays.
    connect(optAll, &QRadioButton::toggled, this, scopeChanged);
    connect(optToDate, &QRadioButton::toggled, this, [this] { updatePreview(); });
    connect(dateNew, &QDateEdit::dateChanged, this, [this] { updatePreview(); });
    connect(spnDays, &QSpinBox::valueChanged, this, [this] { updatePreview(); });
    // Run once directly, so the sign box, the enabled states and the preview match the initial
    // choices.
    scopeChanged();
    resize(520, 460);
}

RenewAnswer RenewDialog::answer() const
{
    RenewAnswer answer;
    answer.all = optAll->isChecked();
    // Only one of toIso and byDays is set, and the other keeps RenewPlan's default. The date goes
    // out as ISO text of the form yyyy-MM-dd.
    if (optToDate->isChecked())
        answer.plan.toIso = dateNew->date().toString(Qt::ISODate).toStdString();
    else
        answer.plan.byDays = spnDays->value();
    // The box must also be enabled, so a checked box with no key never signs.
    answer.sign = chkSign->isEnabled() && chkSign->isChecked();
    return answer;
}

void RenewDialog::updatePreview()
{
    // Only the edit for the chosen way of renewing is enabled.
    dateNew->setEnabled(optToDate->isChecked());
    spnDays->setEnabled(optByDays->isChecked());
    // Without a preview callback the text stays empty. Reusing answer() means the preview shows
    // exactly the plan the caller will receive.
    if (m_request.preview)
        txtPreview->setPlainText(m_request.preview(optAll->isChecked(), answer().plan));
}
