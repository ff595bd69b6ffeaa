/*
 * Builds the authorized computers window, giving it only its title.
 */
#include "auth_comps_form.h"

TAuthCompsForm::TAuthCompsForm(Dialogs &dialogs, QWidget *parent) : QWidget(parent), m_dialogs(dialogs)
{
    setWindowTitle("Authorized Computers");
}
