// The combo boxes of the forms: the drop-down list that keeps one copy of each item, and the
// pick-list combo whose choice callback runs for the user's picks only.
#include <gtest/gtest.h>

#include "kits/spin_combo.h"
#include "run_until.h"
#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kits::testing::run_until;
using kits::testing::viewable;
using kits::testing::XvfbSession;

TEST(Combo, TheDropDownListKeepsOneCopyOfEachItemAndItsSelection) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(200, 60);
    Widget combo = kits::create_combo_box(shell, "printers");
    EXPECT_EQ(kits::combo_box_selected(combo), "");
    EXPECT_TRUE(kits::combo_box_append(combo, "laser"));
    EXPECT_TRUE(kits::combo_box_append(combo, "ink jet"));
    EXPECT_FALSE(kits::combo_box_append(combo, "laser"));
    EXPECT_EQ(kits::combo_box_items(combo), (std::vector<std::string>{"laser", "ink jet"}));
    EXPECT_TRUE(kits::combo_box_select(combo, 1));
    EXPECT_FALSE(kits::combo_box_select(combo, 2));
    EXPECT_EQ(kits::combo_box_selected(combo), "ink jet");
    kits::combo_box_clear(combo);
    EXPECT_TRUE(kits::combo_box_items(combo).empty());
    EXPECT_FALSE(kits::combo_box_append(shell, "x")); // not a combo box
    XtDestroyWidget(shell);
    x.flush();
}

TEST(Combo, ThePickListCallsBackForTheUsersPick) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(240, 200);
    Widget combo = kits::create_pick_combo(shell, "mis_name_combo");
    const char *const names[] = {"misA", "misB", "misC", nullptr};
    kits::pick_combo_set_list(combo, names);
    std::vector<int> picked;
    kits::pick_combo_add_choice_callback(
        combo,
        [](Widget, XtPointer client, XtPointer call) {
            auto *cb = static_cast<kits::PickComboCallbackStruct *>(call);
            EXPECT_EQ(cb->reason, kits::pick_combo_choice_reason);
            EXPECT_NE(cb->event, nullptr);
            int *positions = nullptr, count = 0;
            ASSERT_TRUE(XmListGetSelectedPos(cb->list, &positions, &count));
            EXPECT_EQ(positions[0] - 1, cb->item_position);
            XtFree(reinterpret_cast<char *>(positions));
            static_cast<std::vector<int> *>(client)->push_back(cb->item_position);
        },
        &picked);
    XtManageChild(combo);
    XtRealizeWidget(shell);
    x.flush();
    EXPECT_EQ(kits::combo_box_items(combo), (std::vector<std::string>{"misA", "misB", "misC"}));
    kits::combo_box_select(combo, 2); // the program's choice calls nobody
    x.flush();
    EXPECT_TRUE(picked.empty());

    // The user opens the list with the keyboard and picks the second entry.
    setenv("DISPLAY", x.display_name().c_str(), 1);
    Widget text = nullptr;
    XtVaGetValues(combo, XmNtextField, &text, nullptr);
    ASSERT_TRUE(run_until(x.app(), x.display(), [&] { return viewable(text); }));
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.display(), XtWindow(text), DefaultRootWindow(x.display()), 5, 5,
                          &rx, &ry, &child);
    std::string command = "xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry) +
                          " click 1 key Home key Up key Return";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const bool picked_one = run_until(x.app(), x.display(), [&] { return !picked.empty(); });
    if (!picked_one)
        x.screenshot(shell, "pick-combo-no-pick");
    ASSERT_TRUE(picked_one) << "the pick never reached the choice callback";
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], 1);

    kits::pick_combo_set_list(combo, nullptr);
    EXPECT_TRUE(kits::combo_box_items(combo).empty());
    XtDestroyWidget(shell);
    x.flush();
}

// What the object configuration tool's combo wrapper relies on when it pushes its pick list: the
// list replaced whole in the order given, the texts copied (the wrapper frees its own), and
// what the user typed into the field kept.
TEST(Combo, ThePickListIsReplacedWholeAndCopied) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(240, 200);
    Widget combo = kits::create_pick_combo(shell, "cmip_name_combo");
    XtManageChild(combo);
    XtRealizeWidget(shell);
    std::vector<std::string> texts = {"b", "a"};
    std::vector<char *> list;
    for (auto &t : texts)
        list.push_back(t.data());
    list.push_back(nullptr);
    kits::pick_combo_set_list(combo, list.data());
    texts = {"X", "Y"}; // the wrapper's own storage changes after the call
    EXPECT_EQ(kits::combo_box_items(combo), (std::vector<std::string>{"b", "a"}));

    Widget text = nullptr;
    XtVaGetValues(combo, XmNtextField, &text, nullptr);
    XmTextFieldSetString(text, const_cast<char *>("typed"));
    const char *const longer[] = {"c", "b", "a", nullptr};
    kits::pick_combo_set_list(combo, longer);
    x.flush();
    EXPECT_EQ(kits::combo_box_items(combo), (std::vector<std::string>{"c", "b", "a"}));
    char *shown = XmTextFieldGetString(text);
    EXPECT_STREQ(shown, "typed");
    XtFree(shown);
    XtDestroyWidget(shell);
    x.flush();
}

} // namespace

// For every test of the kits: Motif's combo box keeps two graphics contexts of its own after
// it is destroyed, Xt a record of a text field's selection, and the notebook its scrolled
// frame's navigator; Xt and Motif are built without frame pointers, so only the slow unwinder
// sees that far.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:_XmGetPixmapBasedGC\nleak:XtDisownSelection\nleak:XtOwnSelection\n"
           "leak:_XmSFAddNavigator\n";
}
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
