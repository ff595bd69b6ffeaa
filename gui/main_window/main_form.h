#pragma once

#include "gui/kit/dialogs.h"
#include "gui/main_window/change_password_command.h"
#include "gui/main_window/issuer_key_command.h"
#include "gui/main_window/issuer_key_session.h"
#include "gui/main_window/new_license_command.h"
#include "gui/main_window/template_file.h"
#include "gui/main_window/tree_text.h"
#include "license_model/field_catalogue.h"
#include "license_model/license_session.h"

#include <QIcon>
#include <QMainWindow>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RecentFilesMenu;
class SignatureStatusLine;
class TAuthCompsForm;
class TPortfolioForm;

// The main window: the tree of license fields, the "Values" box for the selected field and the
// menu. Its controls, state and handlers are public, so the window can be driven as the user does.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(Dialogs &dialogs, const QString &programFolder, QWidget *parent = nullptr);

    void setAuthCompsForm(TAuthCompsForm *form);
    // The portfolio window, whose chosen licenses the window opens.
    void setPortfolioForm(TPortfolioForm *form);
    // What ends the process when the window closes; std::_Exit unless replaced.
    void setExitFunction(std::function<void(int)> exitFunction);

    // Controls
    QTreeWidget *TreeView;
    std::array<QIcon, 6> Images;
    QGroupBox *grpValues;
    QLineEdit *txtValue;
    QPushButton *btnRead;
    QPushButton *btnWrite;
    QMenuBar *MainMenu1;
    QMenu *mnuFile;
    QAction *mnuFileNew;
    QAction *mnuFileNewFromThis;
    QAction *mnuFileOpen;
    QMenu *mnuFileRecent;
    QAction *mnuFileReload;
    QAction *mnuFileChangePassword;
    QAction *mnuFileSep1;
    QAction *mnuFileQuit;
    QMenu *mnuTools;
    QAction *mnuToolsAuthComps;
    QAction *mnuToolsExport;
    QAction *mnuToolsIssuerKey;
    QAction *mnuToolsPortfolio;
    QMenu *mnuHelp;
    QAction *mnuHelpAbout;
    FileDialog OpenDialog;
    FileDialog SaveDialog;

    // State
    int32_t SelectedIndex = 0;
    int32_t LastResult = 0;
    int32_t NumberValue = 0;
    std::array<int32_t, 3> DateParts{}; // month, day, year
    char CharValue[51]{};

    // Window events
    void Show();
    void FormResize();
    void ExitApp();

    // Commands
    void mnuFileNewClick();
    void mnuFileNewFromThisClick();
    void mnuFileOpenClick();
    void mnuFileReloadClick();
    void mnuFileChangePasswordClick();
    void mnuFileQuitClick();
    void mnuToolsAuthCompsClick();
    void mnuToolsExportClick();
    void mnuToolsIssuerKeyClick();
    void mnuToolsPortfolioClick();
    void mnuHelpAboutClick();
    void TreeViewClick();
    void TreeViewKeyDown();
    void TreeViewKeyUp();
    void btnReadClick();
    void btnWriteClick();
    // Opens a file named from outside the open dialog (command line, drop, Open Recent): as the open
    // command does, only without the file dialog.
    void openLicenseFile(const QString &fileName);
    // Opens a license the portfolio window chose, with the keys the portfolio knows: no password asked.
    void openFromPortfolio(const QString &fileName);

    // Value access on the node SelectedIndex names
    void PopulateTree();
    void CheckValues(int32_t &variable, FieldKind &kind);
    void ReadValues(int32_t variable, FieldKind kind);
    void WriteValues(int32_t variable, FieldKind kind);

    // The open license file (closed while none is open), which the authorized computers window
    // works on as well.
    LicenseSession &license() { return m_license; }
    const LicenseSession &license() const { return m_license; }

    // The tree's nodes in depth-first order; index i is absolute node index i.
    const std::vector<QTreeWidgetItem *> &treeItems() const { return m_items; }
    std::vector<TreeTextNode> treeNodes() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void createMenu();
    void rebuildTree(const std::vector<TreeTextNode> &nodes);
    void rebuildTreeFromTemplate();
    void selectFromTree();
    int selectedNode() const;
    bool takeSelectedNode();
    bool selectedField(int32_t &variable, FieldKind &kind);
    void showSlots(int32_t variable, FieldKind kind);
    QString slotText(FieldKind kind) const;
    // Closes the open license file, if any, and clears what the window showed of its signature.
    void closeLicense();
    QString closeAndAskPassword();
    void openWithPassword(const QString &fileName, const QString &password);
    void adoptLicense(NewLicenseCommand::Created created);
    void noteDate(FieldKind kind);
    void showSignature();
    const Signer *issuerSignerFor(FieldKind kind, int32_t variable);
    int32_t changeLicense(const LicenseChanges &changes, FieldKind kind, int32_t variable);
    void explainIssuerFieldRefusal();

    Dialogs &m_dialogs;
    LicenseSession m_license;
    QString m_programFolder;
    TemplateFile m_template;
    TAuthCompsForm *m_authCompsForm = nullptr;
    TPortfolioForm *m_portfolioForm = nullptr;
    bool m_placed = false;
    std::function<void(int)> m_exit;
    std::vector<QTreeWidgetItem *> m_items;
    NewLicenseCommand m_newLicense;
    ChangePasswordCommand m_changePassword;
    IssuerKeySession m_issuerKey;
    IssuerKeyCommand m_issuerKeyCommand;
    SignatureStatusLine *m_signatureLine = nullptr;
    RecentFilesMenu *m_recentFiles = nullptr;
    QString m_licenseFileName; // of the open license file
    int m_keyPressNode = -1;   // the node selected when the tree's last key went down
};
