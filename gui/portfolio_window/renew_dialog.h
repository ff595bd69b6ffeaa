#pragma once

#include "portfolio/portfolio_renew.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QDateEdit;
class QDialogButtonBox;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

// What the renew dialog is asked about: the licenses it may renew and whether it may sign.
struct RenewRequest {
    int selected = 0;  // licenses selected in the table; 0 offers only the search's
    int matched = 0;   // licenses the search matches
    QString signKeyId; // the issuer key chosen in the main window; empty: none, so no signing
    // Whether a license of the selection, or of the search's when all, is signed.
    std::function<bool(bool all)> anySigned;
    // What a plan would change, for the selection or (all) every license of the search.
    std::function<QString(bool all, const RenewPlan &plan)> preview;
};

struct RenewAnswer {
    bool all = false; // every license the search matches, not the selection
    RenewPlan plan;
    bool sign = false;
};

// The new expiration dates for some licenses: to a date, or each moved by a number of days; whether
// to sign them (ticked when an issuer key is chosen and a license to renew is signed); and a
// preview of what changes, updated as the choice changes.
class RenewDialog : public QDialog {
    Q_OBJECT

public:
    explicit RenewDialog(RenewRequest request, QWidget *parent = nullptr);

    RenewAnswer answer() const;

    QRadioButton *optSelected;
    QRadioButton *optAll;
    QRadioButton *optToDate;
    QRadioButton *optByDays;
    QDateEdit *dateNew;
    QSpinBox *spnDays;
    QCheckBox *chkSign;
    QPlainTextEdit *txtPreview;
    QDialogButtonBox *buttons;

private:
    void updatePreview();

    RenewRequest m_request;
};
