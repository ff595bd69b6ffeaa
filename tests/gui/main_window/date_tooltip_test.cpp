/*
 * Checks the date tooltip on tree nodes. It is empty before a file is read; once one is, date
 * nodes give a distance from today while the time and number nodes give none. The caption stays
 * unchanged, hovering shows the same text, and the tooltip follows a written date.
 */
#include "main_form_fixture.h"

#include "gui/main_window/date_tooltip.h"

#include <QApplication>
#include <QDate>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

namespace {

TEST_F(ShownFormTest, DateNodesTellHowFarTheirDateIsFromToday)
{
    // The date is twelve days from the real current date, so the expected text does not depend on
    // when the test runs.
    const QDate soon = QDate::currentDate().addDays(12);
    const QString path = createLicense("dates.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvardate(setup, 1, soon.month(), soon.day(), soon.year()), VL_OK);
    ASSERT_EQ(vl_setvardate(setup, 4, 12, 5, 9), VL_OK);
    vl_lfclose(setup);

    EXPECT_EQ(DateTooltip::textFor(form->treeItems()[64]), "") << "nothing before a file is read";
    openInForm(path);
    const auto tooltip = [this](int index) { return DateTooltip::textFor(form->treeItems()[size_t(index)]); };
    EXPECT_EQ(tooltip(64), "in 12 days");
    EXPECT_EQ(tooltip(65), "not set");
    EXPECT_EQ(tooltip(67), "") << "the time node has none";
    EXPECT_EQ(tooltip(34), "") << "nor does a number";
    EXPECT_EQ(caption(64),
              QString("Soft Expiration Date - %1/%2/%3").arg(soon.month()).arg(soon.day()).arg(soon.year()))
        << "the caption stays as it is";

    // Hovering over the node shows it.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // The parent node is expanded so node 64 has a visible rectangle.
    form->treeItems()[63]->setExpanded(true);
    QWidget *viewport = form->TreeView->viewport();
    const QPoint middle = form->TreeView->visualItemRect(form->treeItems()[64]).center();
    // A tooltip help event sent straight to the viewport stands in for hovering.
    QHelpEvent hover(QEvent::ToolTip, middle, viewport->mapToGlobal(middle));
    QApplication::sendEvent(viewport, &hover);
    EXPECT_EQ(QToolTip::text(), "in 12 days");
    QToolTip::hideText();

    // A written date is read back, and the tooltip follows it.
    form->SelectedIndex = 64;
    form->txtValue->setText("0/0/0");
    form->btnWriteClick();
    EXPECT_EQ(tooltip(64), "not set");
}

} // namespace
