// qx_objedit: the object configuration tool. It edits and creates topology nodes and their
// agents through the MIS, in agent, property or create mode.
#include "objedit_startup.h"

#include "Table.h"
#include "agent_dialogs.h"
#include "agent_hooks.h"
#include "busy_cursor.h"
#include "member_dnd.h"
#include "password_gui.h"

#include <Xm/Xm.h>

#include <cstdlib>

int main(int argc, char** argv) {
    server.clear();
    protocol_type = NONE;
    StartOptions options;
    read_options(argc, argv, options);
    if (!choose_server(options, server)) {
        usage();
        return 1;
    }
    // Before the X and MIS connections take descriptors of their own.
    const int launcher = options.fd != 0 ? kp_launcher_fd(options.fd) : -1;

    init_gui(argc, argv);
    init_help(root_widget);
    if (!connect())
        return 0;
    if (launcher >= 0)
        kp_panel_response(launcher, argv[0]);
    if (!access_control())
        return 0;

    XtRealizeWidget(root_widget);
    XtVaSetValues(object_config_tool.agent_form2, XmNheight, 553, nullptr);
    set_busy_cursor(root_widget);
    init_agent_models();
    if (create_managed_obj) {
        agent_mode_start(protocol_type, agent_mode_name(options.names));
    } else {
        init_table();
        XtSetSensitive(agent_table_widget, False);
        init_rpc_table();
        init_book();
        init_header(options.names, options.ids, options.visible_children, options.bus_locations,
                    options.parent, options.link, options.type);
        XtSetSensitive(agent_table_widget, True);
    }
    reset_busy_cursor(root_widget);
    init_member_drag_actions();
    objedit_trace("ready");

    XtAppMainLoop(app_context);
    return 0;
}
