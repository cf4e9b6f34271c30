// The generated forms' runtime: sensitivity, showing and hiding a dialog form, and a root
// destroyed from outside that the form then forgets.
#include <gtest/gtest.h>

#include "kits/xd_runtime.h"
#include "xvfb_session.h"

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>

namespace {

class MessageForm : public xd_XmDialog_c {
public:
    explicit MessageForm(Widget parent) {
        _xd_rootwidget = XmCreateDialogShell(parent, const_cast<char *>("msg_shell"), nullptr, 0);
        box = XmCreateMessageBox(_xd_rootwidget, const_cast<char *>("msg"), nullptr, 0);
        xd_watch_root();
    }
    Widget box = nullptr;
};

TEST(XdRuntime, DialogFormShowsHidesAndForgetsARootDestroyedElsewhere) {
    auto &x = kits::testing::XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell();
    XtRealizeWidget(shell);
    MessageForm form(shell);
    form.xd_show();
    x.flush();
    EXPECT_TRUE(XtIsManaged(form.box));
    form.xd_disable();
    EXPECT_FALSE(XtIsSensitive(form.box));
    form.xd_enable();
    EXPECT_TRUE(XtIsSensitive(form.box));
    form.xd_hide();
    x.flush();
    EXPECT_FALSE(XtIsManaged(form.box));

    XtDestroyWidget(shell); // takes the dialog with it
    x.flush();
    EXPECT_EQ(form.xd_rootwidget(), nullptr);
    form.xd_show();    // nothing left to show: no crash
    form.xd_destroy(); // and nothing to destroy twice
}

class PaneForm : public xd_NonShellWidget_c {
public:
    explicit PaneForm(Widget parent) {
        _xd_rootwidget = XmCreateForm(parent, const_cast<char *>("pane"), nullptr, 0);
        xd_watch_root();
    }
};

TEST(XdRuntime, NonShellFormIsManagedAndDestroyedThroughItsRoot) {
    auto &x = kits::testing::XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell();
    PaneForm pane(shell);
    Widget root = pane.xd_rootwidget();
    pane.xd_show();
    EXPECT_TRUE(XtIsManaged(root));
    pane.xd_hide();
    EXPECT_FALSE(XtIsManaged(root));
    pane.xd_destroy();
    EXPECT_EQ(pane.xd_rootwidget(), nullptr);
    XtDestroyWidget(shell);
    x.flush();
}

TEST(XdRuntime, LinkCallbacksShowAndHideTheWidgetTheirVariableHolds) {
    auto &x = kits::testing::XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell();
    Widget form = XmCreateForm(shell, const_cast<char *>("form"), nullptr, 0);
    XtManageChild(form);
    XtRealizeWidget(shell);
    Widget dialog_shell = XmCreateDialogShell(shell, const_cast<char *>("link_shell"), nullptr, 0);
    Widget box = XmCreateMessageBox(dialog_shell, const_cast<char *>("box"), nullptr, 0);
    Widget pane = XmCreateForm(form, const_cast<char *>("pane"), nullptr, 0);

    // A null pointer, or a variable that holds no widget: nothing happens.
    Widget none = nullptr;
    for (XtCallbackProc link : {XDmanage_link, XDunmanage_link, XDpopup_link, XDpopdown_link}) {
        link(form, nullptr, nullptr);
        link(form, &none, nullptr);
    }
    XDmanage_link(form, &pane, nullptr);
    EXPECT_TRUE(XtIsManaged(pane));
    XDunmanage_link(form, &pane, nullptr);
    EXPECT_FALSE(XtIsManaged(pane));

    // Up and down on the shell itself, or on the shell of a widget inside it.
    auto shown = [&] {
        x.flush();
        XWindowAttributes a{};
        return XtIsRealized(dialog_shell) &&
               XGetWindowAttributes(x.display(), XtWindow(dialog_shell), &a) != 0 &&
               a.map_state == IsViewable;
    };
    XtManageChild(box);
    XDpopdown_link(form, &dialog_shell, nullptr);
    EXPECT_FALSE(shown());
    XDpopup_link(form, &dialog_shell, nullptr);
    EXPECT_TRUE(shown());
    XDpopdown_link(form, &box, nullptr);
    EXPECT_FALSE(shown());
    XDpopup_link(form, &box, nullptr);
    EXPECT_TRUE(shown());
    XtDestroyWidget(shell);
    x.flush();
}

} // namespace
