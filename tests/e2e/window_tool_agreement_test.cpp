// The window's tree and the vestlock tool name fields from one catalogue: every field node of the
// window, as built, is a field the tool lists with the same caption, and the other way round.
#include "gui/main_window/main_form.h"
#include "license_model/field_names.h"
#include "support/run_process.h"
#include "support/scripted_dialogs.h"

#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

TEST(WindowAndTool, NameTheSameFieldsWithTheSameCaptions)
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    TMainForm form(dialogs, dir.path() + "/");
    std::set<std::string> window;
    const auto &items = form.treeItems();
    ASSERT_EQ(items.size(), std::size_t{kCatalogueSize});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FieldRef field = fieldAt(static_cast<int32_t>(i));
        if (field.kind != FieldKind::None)
            window.insert(fieldKey(field) + " " + items[i]->text(0).toStdString());
    }
    ASSERT_EQ(window.size(), 69u);

    const ProcessResult listed = runProcess(VESTLOCK_TOOL, {"fields"}, "");
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::set<std::string> tool;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);)
        if (line.find(' ') != std::string::npos) // a variable no node shows is listed by its key alone
            tool.insert(line);
    EXPECT_EQ(tool, window);
}

} // namespace
