// The tool's start-up, from the options to the mode it runs in.
#include "objedit_startup.h"

#include "XtHelp.h"
#include "agent_page.h"
#include "browser.h"
#include "browser_dnd.h"
#include "forms/form_util.h"
#include "graphapi/qx_topo_platform.h"
#include "main_callbacks.h"
#include "member_dnd.h"
#include "node_loading.h"
#include "pages.h"
#include "password_gui.h"
#include "topo_names.h"
#include "xtpump/xtpump.h"

#include <X11/Shell.h>
#include <Xm/Label.h>
#include <Xm/Notebook.h>
#include <Xm/Xm.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Both the short and the long spellings are listed. read_options trims the values of the names
// marked with a star and takes those marked with a colon as they come.
const char* const objedit_options =
    "c|cmip|fd:|h|host:|help|id*|l*|link*|m|mis|n*|name*|p:|parent:|r|rpc|s|snmp|t:|type:|v*|"
    "visible_children*|b*|bus_locations*";

namespace {

constexpr const char* version = "4.0";
constexpr std::size_t max_host = 256;

[[noreturn]] void usage_exit() {
    usage();
    std::exit(1);
}

// The values of an option that takes any number: without the blank kept after the last one.
std::string trimmed(std::string text) {
    // Only one blank is removed: "a b " becomes "a b", and the blanks between the values stay for
    // the later split.
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A catalogue text used as a format with one "%s", or the default when it holds any other
// conversion.
const char* one_string_format(int number, const char* default_text) {
    // The text goes to printf with a single string argument, so any other conversion would make
    // printf read an argument that was not passed. "%s: 100%%" is accepted; "%s %d" and "%s %s"
    // give the default.
    const char* text = oe_message(number, default_text);
    int conversions = 0;
    // The step of 2 skips the percent sign and the character after it, so the second half of "%%"
    // is not taken for a new conversion. A lone percent sign at the end returns the default before
    // the step could pass the terminator.
    for (const char* p = text; (p = std::strchr(p, '%')) != nullptr; p += 2) {
        if (p[1] == '%')
            continue;
        if (p[1] != 's' || ++conversions > 1)
            return default_text;
    }
    return text;
}

// The launcher's descriptor as a decimal number; 0 when it is none.
int read_fd(const std::string& text) {
    // strtol sets errno on overflow but doesn't clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The range is tested before the cast to int. Text after the digits is ignored, so "12x" gives
    // 12, while "x" or an empty text gives 0, which main takes as no launcher.
    if (end == text.c_str() || errno != 0 || v < INT_MIN || v > INT_MAX)
        return 0;
    return static_cast<int>(v);
}

void set_icon_name(Widget shell, int number, const char* text) {
    XtVaSetValues(shell, XmNiconName, oe_message(number, text), nullptr);
}

void set_label_text(Widget w, const char* text) {
    XmString s = XmStringCreateLocalized(const_cast<char*>(text));
    XtVaSetValues(w, XmNlabelString, s, nullptr);
    // The label keeps its own copy of the string, so this one has to be freed here.
    XmStringFree(s);
}

void exit_cb_adapter(Widget w, XtPointer client, XtPointer) {
    exit_callback(w, client);
}

// A tab's page shown, by the page's name: a test clicks into a page only once it shows.
void trace_page_cb(Widget, XtPointer, XtPointer call) {
    const auto* cb = static_cast<const XmNotebookCallbackStruct*>(call);
    if (cb != nullptr && cb->page_widget != nullptr)
        objedit_trace("page", XtName(cb->page_widget));
}

} // namespace

void usage() {
    static const struct {
        int number;
        const char* text;
    } lines[] = {
        {812, "Usage: qx_objedit [-cmip] [-help] [-host <server>] [-id <id [id]>] [-link <id1> "
              "<id2>] [-mis] [-name <name [name]>] [-parent <parent id>] [-rpc] [-snmp] [-type "
              "<type>] [-visible_children <id [id]>] [-bus_locations <x:y:z [x:y:z]>]\n"},
        {813, "\t-cmip \t\t\t: Configure CMIP object\n"},
        {814, "\t-help \t\t\t: This message\n"},
        {815, "\t-host <server> \t\t: MIS server\n"},
        {816, "\t-id <id [id]> \t\t: Topology id(s) \n"},
        {817, "\t-link <id1> <id2>\t: Create link \n"},
        {818, "\t-mis \t\t\t: Configure MIS object\n"},
        {819, "\t-name <name [name]>\t: Name of the object(s)\n"},
        {820, "\t-parent <parent id> \t: Parent of the object to create\n"},
        {821, "\t-rpc \t\t\t: Configure RPC object\n"},
        {822, "\t-snmp \t\t\t: Configure SNMP object\n"},
        {823, "\t-type <type> \t\t: Topology type of object to create\n"},
        {825, "\t-visible_children <id [id]>\t: Topology id(s) of children\n"},
        {826, "\t-bus_locations <x:y:z [x:y:z]>\t: Points for bus location\n"},
    };
    // Written with fputs, so a percent sign in a catalogue text is printed as it is.
    for (const auto& line : lines)
        std::fputs(oe_message(line.number, line.text), stderr);
}

// Fills options and also sets the globals protocol_type, create_node and create_managed_obj, which
// init_gui and main later use to choose the mode. When several protocol options are given, the
// last one counts.
void read_options(int argc, char** argv, StartOptions& options) {
    CommandLine cl(argv, argc);
    cl.set_args(objedit_options);
    bool type_given = false;
    while (const char* name = cl.get_arg()) {
        const std::string opt = name;
        // A reference to a static of CommandLine, which holds the value of the current option
        // only; the cases copy what they keep.
        const std::string& value = CommandLine::optarg;
        if (opt == CommandLine::unknown)
            usage_exit();
        // The first letter is enough to tell the options apart, since unknown ones have been
        // turned away above. Only h needs the second letter.
        switch (opt[0]) {
        case 'c':
            protocol_type = CMIP;
            break;
        case 'm':
            protocol_type = MIS;
            break;
        case 'r':
            protocol_type = RPC;
            break;
        case 's':
            protocol_type = SNMP;
            break;
        case 'h':
            // "h" and "help" print the usage and end the tool; "host" goes on.
            if (opt.size() < 2 || opt[1] != 'o')
                usage_exit();
            options.host = value;
            // A separate flag lets choose_server tell an empty host given on the command line from
            // no host option at all.
            options.host_given = true;
            break;
        case 'f':
            options.fd = read_fd(value);
            break;
        case 'i':
            options.ids = trimmed(value);
            break;
        case 'n':
            options.names = trimmed(value);
            break;
        case 'l':
            options.link = trimmed(value);
            create_node = true;
            // "Link" is only a default. A type given earlier is kept here, and one given later
            // overwrites it, so the explicit type wins in either order.
            if (!type_given)
                options.type = "Link";
            break;
        case 'p':
            options.parent = value;
            create_node = true;
            break;
        case 't':
            options.type = value;
            type_given = true;
            create_node = true;
            break;
        case 'v':
            options.visible_children = trimmed(value);
            break;
        case 'b':
            options.bus_locations = trimmed(value);
            break;
        default:
            usage_exit();
        }
    }
    // Set after the loop, once the final protocol is known. If create options were given as well,
    // main tests this flag first and runs agent mode.
    create_managed_obj = protocol_type != NONE;
}

// The command line comes first, then QX_SERVER, then the local host. A host from the command line
// is taken exactly as typed. On false, main prints the usage and returns 1.
bool choose_server(const StartOptions& options, std::string& host) {
    if (options.host_given) {
        host = options.host;
        return true;
    }
    // An empty QX_SERVER names no host.
    const char* env = std::getenv("QX_SERVER");
    if (env != nullptr && *env != '\0') {
        // A name of 256 characters still passes; one of 257 is refused.
        if (std::strlen(env) > max_host)
            return false;
        // "localhost" is replaced by what get_local_host returns; other names are kept.
        host = std::strcmp(env, "localhost") == 0 ? get_local_host() : std::string(env);
        return true;
    }
    host = get_local_host();
    return true;
}

// The protocol picks the catalogue text, and property and create mode share the default one. A
// text without "%s" is returned unchanged.
std::string window_title(ProtocolType kind, const std::string& host) {
    const char* text = nullptr;
    switch (kind) {
    case CMIP:
        text = oe_message(802, "CMIP Configuration");
        break;
    case SNMP:
        text = oe_message(803, "SNMP Configuration");
        break;
    case MIS:
        text = oe_message(804, "MIS Configuration");
        break;
    case RPC:
        text = oe_message(805, "RPC Configuration");
        break;
    default:
        text = oe_message(801, "Netglass - Object Properties");
        break;
    }
    std::string title = text;
    // The first "%s" takes the version, the next one the MIS host; nothing else is a format.
    std::size_t at = title.find("%s");
    if (at != std::string::npos) {
        title.replace(at, 2, version);
        // The search goes on behind the inserted version. "A %s on %s" with the host h first
        // becomes "A 4.0 on %s", then "A 4.0 on h". The host goes in last, so a "%s" inside it is
        // not replaced.
        at = title.find("%s", at + std::strlen(version));
        if (at != std::string::npos)
            title.replace(at, 2, host);
    }
    return title;
}

std::string agent_mode_name(const std::string& names) {
    // Without a blank, find returns npos and substr gives the whole text; "a b" gives "a".
    return names.substr(0, names.find(' '));
}

// Builds the dialogs of every mode and then makes one of them root_widget. Needs the options read
// and the server chosen, because the mode and the title depend on them. argc is a reference
// because Xt takes the options it recognises out of argc and argv.
void init_gui(int& argc, char** argv) {
    // The language procedure has to be in place before the display is opened, as that is when Xt
    // calls it to set the locale.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    oe_message(1, ""); // opens the catalogue
    app_context = XtCreateApplicationContext();
    set_app_context(app_context);
    display = XtOpenDisplay(app_context, nullptr, argv[0], "QX_objedit", nullptr, 0, &argc, argv);
    if (display == nullptr) {
        // The catalogue text serves as the printf format here, hence the check by
        // one_string_format.
        std::printf(one_string_format(800, "%s: can't open display, exiting...\n"), argv[0]);
        std::fflush(stdout);
        std::exit(-1);
    }

    char* app_class = const_cast<char*>("QX_objedit");
    object_config_tool.create(display, argv[0], argc, argv, app_class);
    set_icon_name(object_config_tool.xd_rootwidget(), 829, "Object Properties");
    snmp_config_dialog.create(display, argv[0], argc, argv, app_class);
    set_icon_name(snmp_config_dialog.xd_rootwidget(), 803, "SNMP Configuration");
    // The child dialogs hang under the SNMP dialog's root widget, so that dialog must be created
    // first. The same holds for the CMIP, RPC and names dialogs further down.
    snmpmibchild.create(snmp_config_dialog.xd_rootwidget(),
                        const_cast<char*>(oe_message(830, "Add SNMP MIBs")), false);
    object_browser.create(snmp_config_dialog.xd_rootwidget(), const_cast<char*>("object_browser"));
    del_obj_desc_dialog.create(snmp_config_dialog.xd_rootwidget(),
                               const_cast<char*>("del_obj_desc_dialog"));
    cmip_config_dialog.create(display, argv[0], argc, argv, app_class);
    set_icon_name(cmip_config_dialog.xd_rootwidget(), 802, "CMIP Configuration");
    cmip_del_entity_dialog.create(cmip_config_dialog.xd_rootwidget(),
                                  const_cast<char*>("cmip_del_entity_dialog"));
    mis_config_dialog.create(display, argv[0], argc, argv, app_class);
    set_icon_name(mis_config_dialog.xd_rootwidget(), 804, "MIS Configuration");
    rpc_config_dialog.create(display, argv[0], argc, argv, app_class);
    set_icon_name(rpc_config_dialog.xd_rootwidget(), 805, "RPC Configuration");
    rpcagentchild.create(rpc_config_dialog.xd_rootwidget(),
                         const_cast<char*>(oe_message(831, "Add RPC Agents")), false);
    names_dialog.create(object_config_tool.xd_rootwidget(), const_cast<char*>("names_dialog"));
    create_browser_window(object_browser.mw_navigator_window);
    for (Widget field : {mis_config_dialog.mis_fdn_text, snmp_config_dialog.mo_fdn_text,
                         rpc_config_dialog.rpc_mo_fdn_text})
        register_config_drop_site(field);

    switch (protocol_type) {
    case CMIP:
        root_widget = cmip_config_dialog.xd_rootwidget();
        break;
    case SNMP:
        root_widget = snmp_config_dialog.xd_rootwidget();
        break;
    case MIS:
        root_widget = mis_config_dialog.xd_rootwidget();
        break;
    case RPC:
        root_widget = rpc_config_dialog.xd_rootwidget();
        // In agent mode main doesn't build the RPC table, so it is built here, once its dialog
        // exists.
        init_rpc_table();
        break;
    default:
        root_widget = object_config_tool.xd_rootwidget();
        break;
    }

    // In property and create mode the agent dialogs are secondary windows: closing one runs its
    // cancel callback and the tool goes on. In agent mode one of them is the root window, whose
    // close callback below ends the tool.
    if (protocol_type == NONE) {
        close_callback(cmip_config_dialog.xd_rootwidget(), &CmipConfig::cmip_cancel_cb,
                       &cmip_config_dialog);
        close_callback(mis_config_dialog.xd_rootwidget(), &MisConfig::cancel_cb,
                       &mis_config_dialog);
        close_callback(snmp_config_dialog.xd_rootwidget(), &SnmpConfig::cancel_cb,
                       &snmp_config_dialog);
        close_callback(rpc_config_dialog.xd_rootwidget(), &RpcConfig::rpc_cancel_cb,
                       &rpc_config_dialog);
        close_callback(names_dialog.xd_rootwidget(), &NamesSelection::names_cancel_cb,
                       &names_dialog);
    }

    const std::string title = window_title(protocol_type, server);
    XtVaSetValues(root_widget, XmNtitle, title.c_str(), nullptr);
    if (create_node) {
        set_label_text(object_config_tool.type_frame_label, "Object Type");
        set_label_text(object_config_tool.prop_label, "Detailed Properties");
        set_focus();
    }
    close_callback(root_widget, exit_cb_adapter, nullptr);
    register_member_hide_drop_site(object_config_tool.hide_members_list);
    register_member_show_drop_site(object_config_tool.show_members_list);
    register_array_hide_drop_site(object_config_tool.array_hide_list);
    register_array_show_drop_site(object_config_tool.array_show_list);
    for (Widget tabs : {object_config_tool.tab_mgr, cmip_config_dialog.widget10})
        XtAddCallback(tabs, XmNpageChangedCallback, trace_page_cb, nullptr);
}

// Only the first call has an effect. If initialize fails, a message is printed and help stays set,
// so the tool goes on and no second attempt is made.
void init_help(Widget parent) {
    if (help != nullptr)
        return;
    help = new XtHelp;
    if (help->initialize(parent, nullptr, nullptr) == -1)
        std::fputs(oe_message(811, "Help initialize failed\n"), stderr);
}

// Needs root_widget and app_context from init_gui. A failed connection ends the process here with
// status 0; problems in the later steps are only printed, so whenever the function returns, it
// returns true.
bool connect() {
    {
        // The inner block limits the password source to the connection attempt; it is destroyed
        // before the platform is used further.
        PasswordGui source(root_widget, app_context);
        if (!platform_connect_gui(qx, DataUnit(server), DataUnit("qx_objedit"), root_widget,
                                  app_context, 5))
            std::exit(0);
    }
    if (!qx.replace_discriminator_classes({"cmipAgentEntity"},
                                          {"objectCreation", "objectDeletion"}))
        std::fprintf(stderr, "qx_objedit: the event discriminator was not replaced: %s\n",
                     qx.get_error_string());
    // Comes after the connection because it works on the connected qx. The topology calls
    // elsewhere go through this same instance.
    QXStatus status = QXTopoPlatform::instance().initialize(qx, 1);
    if (!status)
        std::fprintf(stderr, "qx_objedit: %s\n", get_error_str(status).c_str());
    qx.when(DataUnit(Platform::DISCONNECTED), qx_disc_cb, nullptr);
    return true;
}

// Needs the connection made by connect. On false, the error dialog has been given exit_no_save for
// both of its callbacks, and main returns.
bool access_control() {
    AuthFeatures features;
    if (!qx.get_authorized_features(features, nullptr, nullptr)) {
        error_dialog(root_widget, oe_message(827, "Not authorized to run Object Properties"),
                     exit_no_save, exit_no_save);
        return false;
    }
    create_objects_access = AuthPriv::is_authorized(features, "CreateObjects");
    // The right to create objects is demanded only in create mode; property mode starts without it
    // and just keeps the flag.
    if (create_node && !create_objects_access) {
        error_dialog(root_widget, oe_message(828, "Not authorized to create objects"), exit_no_save,
                     exit_no_save);
        return false;
    }
    // Missing any of these three rights doesn't stop the tool. They are recorded in globals, which
    // start out false.
    modify_coordinates_access = AuthPriv::is_authorized(features, "ModifyCoordinates");
    modify_desc_agent_type_status_access =
        AuthPriv::is_authorized(features, "ModifyDescrAgentTypeStatus");
    modify_bg_img_access = AuthPriv::is_authorized(features, "ModifyBackgroundImage");
    return true;
}

// The table is created before its widget is fetched, because the attachments and the column labels
// need it to exist. init_gui must have run, as it builds the parent frame.
void init_table() {
    agent_table.set_parent(object_config_tool.table_frame);
    agent_table.create_table(5, 3);
    agent_table.set_num_cols(3);
    agent_table.allow_select(1);
    agent_table_widget = agent_table.get_table();
    // Attached on four sides, so the table follows the size of the form around it.
    XtVaSetValues(agent_table_widget, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    XtManageChild(agent_table_widget);
    init_labels();
}

void init_labels() {
    // The strings are local copies because the label call is given a writable buffer, which the
    // catalogue's constant text can't provide.
    std::string protocol = oe_message(806, "Protocol");
    std::string host = oe_message(807, "Agent Host");
    std::string path = oe_message(808, "Object Path");
    agent_table.create_col_label(0, protocol.data(), 8);
    agent_table.create_col_label(1, host.data(), 10);
    agent_table.create_col_label(2, path.data(), 80);
}

void init_rpc_table() {
    // A second call must not build a second table in the same form.
    if (rpc_agent_table_widget != nullptr)
        return;
    rpc_agent_table.set_parent(rpc_config_dialog.rpc_agent_table_top_form);
    rpc_agent_table.create_table(5, 2);
    // The schema rows' cells are refused beyond the columns the table counts.
    rpc_agent_table.set_num_cols(2);
    rpc_agent_table.allow_select(1);
    rpc_agent_table_widget = rpc_agent_table.get_table();
    XtVaSetValues(rpc_agent_table_widget, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    XtManageChild(rpc_agent_table_widget);
    init_rpc_labels();
}

void init_rpc_labels() {
    std::string name = oe_message(809, "Agent Name");
    std::string proxy = oe_message(810, "Proxy Host");
    rpc_agent_table.create_col_label(0, name.data(), 20);
    rpc_agent_table.create_col_label(1, proxy.data(), 20);
}

// Comes after init_gui, which creates the widgets the pages work on, and before init_header: the
// node functions skip a page that is still null, so the first node would not be shown.
void init_book() {
    coord_page = std::make_unique<CoordPage>(&object_config_tool);
    display_page = std::make_unique<DisplayPage>(&object_config_tool);
    object_page = std::make_unique<ObjectPage>(&object_config_tool);
    agent_page = std::make_unique<AgentPage>(&object_config_tool);
}

void init_header(const std::string& names, const std::string& ids,
                 const std::string& visible_children, const std::string& bus_locations,
                 const std::string& parent, const std::string& link, const std::string& type) {
    // The braces follow the order of CreateTexts's members, which differs from the order of the
    // parameters here. The name is left empty because fill_header sets it for each word of names.
    fill_header(names, ids, {"", parent, link, type, visible_children, bus_locations});
}

void set_focus() {
    XmProcessTraversal(object_config_tool.name_text_field, XmTRAVERSE_NEXT);
}

// Takes over both the strings and the array, so the caller must not use the list afterwards. The
// array must come from Xt's allocator. A count of 0 frees just the array, and a null array is
// accepted then.
void free_string_list(int count, XmString* list) {
    for (int i = 0; i < count; ++i)
        XmStringFree(list[i]);
    XtFree(reinterpret_cast<char*>(list));
}
