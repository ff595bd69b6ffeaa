#pragma once

#include "gui/computer_list/type_ahead_search.h"
#include "gui/kit/dialogs.h"
#include "license_model/license_session.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;
class QListWidget;
class QPushButton;

// The window of the open license file's authorized computer IDs: lists them, adds one (by its ID
// or its computer code) and removes one, finds one and saves the list as text. It works on the
// license the main window has open.
class TAuthCompsForm : public QWidget {
    Q_OBJECT

public:
    explicit TAuthCompsForm(Dialogs &dialogs, QWidget *parent = nullptr);

    int32_t selectedItem() const { return SelectedItem; }
    int32_t selectedComputerID() const { return SelectedComputerID; }

    // The open license file, owned by the main window; none (nullptr) reads as a closed one.
    void setLicense(LicenseSession *license) { m_license = license; }
    // change makes each add and remove in place of a plain change of the license (the main window's
    // signs a signed license's list with the issuer key) and gives the library's result, which the
    // list itself ignores: the reload shows the outcome. after runs once the list is reloaded.
    void setListChangeHooks(std::function<int32_t(const LicenseChanges &)> change, std::function<void(int32_t)> after);

    // The monotonic milliseconds that time the pauses of type-ahead; tests put in their own clock.
    void setClock(std::function<int64_t()> nowMs);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormShow();
    void lstAuthCompsClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnExportClick();
    void btnFindClick();
    void btnCloseClick();

    void loadList();
    void showCodes();
    void changeList(const LicenseChanges &changes);
    LicenseSession &license();
    int selectedRow() const;
    void selectByTypeAhead(std::optional<int> row);

    Dialogs &m_dialogs;
    std::function<int64_t()> m_nowMs;
    TypeAheadSearch m_typeAhead;
    LicenseSession *m_license = nullptr;
    std::function<int32_t(const LicenseChanges &)> m_changeList;
    std::function<void(int32_t)> m_afterListChange;

    QListWidget *lstAuthComps;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QPushButton *btnExport;
    QPushButton *btnFind;
    QPushButton *btnClose;
    FileDialog CompSaveDialog;

    bool m_placed = false; // moved into the screen at the first showing, if need be

    int32_t SelectedItem = 0;
    int32_t SelectedComputerID = 0;
};
