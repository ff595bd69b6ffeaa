/*
 * Checks the authorized-computers command with the list window attached: with no file open it asks
 * for one and shows nothing. Once a file is open it shows the list, and asking again only brings
 * the list forward.
 */
#include "main_form_fixture.h"

#include "gui/computer_list/auth_comps_form.h"

#include <QAction>

namespace {

TEST_F(ShownFormTest, AuthorizedComputersWindowShowsOnlyWithAnOpenFile)
{
    TAuthCompsForm list(dialogs);
    form->setAuthCompsForm(&list);

    form->mnuToolsAuthComps->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Please open a License File first."});
    EXPECT_FALSE(list.isVisible());

    dialogs.clear();
    openInForm(createLicense("a.lf"));
    form->mnuToolsAuthComps->trigger();
    EXPECT_TRUE(list.isVisible());
    // Asked again while visible, it only comes forward.
    form->mnuToolsAuthComps->trigger();
    EXPECT_TRUE(list.isVisible());
    EXPECT_TRUE(dialogs.messages().isEmpty());
    list.hide();
}

} // namespace
