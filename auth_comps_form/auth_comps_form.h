#pragma once

#include "platform/dialogs.h"

#include <QWidget>

// The window of the open license file's authorized computer IDs.
class TAuthCompsForm : public QWidget {
    Q_OBJECT

public:
    explicit TAuthCompsForm(Dialogs &dialogs, QWidget *parent = nullptr);

private:
    Dialogs &m_dialogs;
};
