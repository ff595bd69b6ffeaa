#pragma once

#include "auth_comps_form/type_ahead_search.h"
#include "platform/dialogs.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

// The window of the open license file's authorized computer IDs: lists them, adds and removes
// one, finds one and saves the list as text. It works on the global LicenseHandle.
class TAuthCompsForm : public QWidget {
    Q_OBJECT

public:
    explicit TAuthCompsForm(Dialogs &dialogs, QWidget *parent = nullptr);

    int32_t selectedItem() const { return SelectedItem; }
    int32_t selectedComputerID() const { return SelectedComputerID; }

    // Run around each add and remove: before the library call (a signed license gets its issuer key
    // attached there) and after it, with the call's result (which the list itself ignores).
    void setListChangeHooks(std::function<void()> before, std::function<void(int32_t)> after);

    // The monotonic milliseconds that time the pauses of type-ahead; tests put in their own clock.
    void setClock(std::function<int64_t()> nowMs);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void lstAuthCompsClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnExportClick();
    void btnFindClick();
    void btnCloseClick();

    void loadList();
    int selectedRow() const;
    void selectByTypeAhead(std::optional<int> row);

    Dialogs &m_dialogs;
    std::function<int64_t()> m_nowMs;
    TypeAheadSearch m_typeAhead;
    std::function<void()> m_beforeListChange;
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
