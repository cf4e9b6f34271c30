// qx_srvadmin: options, the choice of mode, the login to the local MIS and its checks, the
// one connect or disconnect of the command mode, and the start-up of the window mode.
// The management API first: Xlib defines Status as a macro.
#include "dirclnt/aet_names.h"
#include "host_utils.h"
#include "mis2mis_connection.h"
#include "password_gui.h"
#include "srvadmin_globals.h"
#include "srvadmin_ui.h"
#include "xtpump/xtpump.h"

#include "XtHelp.h"
#include "busy_cursor.h"
#include "cmis_filter_dialog.h"
#include "help_menu.h"

#include "icons/qx_srvadmin_icon.xpm"
#include "icons/qx_srvadmin_params_icon.xpm"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Ends with status 0 for -help and for a wrong option alike, so a calling script cannot tell the
// two apart by status.
[[noreturn]] void usage() {
    const std::pair<int, const char*> lines[] = {
        {300, "Usage: qx_srvadmin [-host <server>] [-remote <remote mis> [-port <port>] "
              "[-discrim <discriminator>] [-break]] [-connections|-parameters] [-help]\n"},
        {301, "\t-host <server>\t\t\t: MIS server\n"},
        {302, "\t-port <port>\t\t\t: port number(default 5555)\n"},
        {303, "\t-break   \t\t\t: breaks connection\n"},
        {304, "\t-remote <remote mis>\t\t: remote MIS\n"},
        {305, "\t-discrim <discriminator>\t: discriminator (default \"and:{}\")\n"},
        {310, "\t-connections\t\t\t: Configure MIS-MIS connections only\n"},
        {311, "\t-parameters\t\t\t: Configure system parameters only\n"},
        {306, "\t-help\t\t\t\t: This message\n"},
    };
    for (const auto& [number, text] : lines)
        std::fputs(sv_text(number, text), stderr);
    std::exit(0);
}

// Adds no line break, so a text passed here has to bring its own. It does not return, which lets
// callers go on as if their condition had held.
[[noreturn]] void fail(int number, const char* text, int status) {
    std::fputs(sv_text(number, text), stderr);
    std::exit(status);
}

// The effective user must be root; a missing user entry denies as well.
void require_root() {
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw) {
        std::fprintf(stderr, "%s\n", sv_text(659, "could not find the user information, exiting"));
        std::exit(255);
    }
    // Number and name are both tested: where another account shares uid 0 and is found first, its
    // name is not "root" and the option is denied.
    if (::geteuid() != 0 || std::strcmp(pw->pw_name, "root") != 0) {
        std::fprintf(stderr, "%s\n",
                     sv_text(658, "you must be root to execute this option, exiting."));
        std::exit(255);
    }
}

// Settles the server in order of preference: the -host value already in local_mis, then a
// non-empty QX_SERVER, then this machine's own name. It has to run after the option loop, which
// fills local_mis.
void set_mis_server() {
    // The last byte is kept from gethostname and stays zero, so the name is terminated even if the
    // call cuts it short.
    char host[257] = {};
    ::gethostname(host, sizeof host - 1);
    local_host = host;
    if (local_mis.empty()) {
        const char* server = std::getenv("QX_SERVER");
        local_mis = server && *server ? server : local_host;
    }
}

// Checks between options wait until the loop ends, so the options may come in any order. -remote,
// -port, -discrim and -break each select the command mode, which then insists on a remote name:
// "-port 5557" alone ends with message 307.
void parse_command_line_options(int argc, char** argv) {
    execution_mode = SV_GUI;
    context = 0;
    const char* port_text = nullptr;
    bool discrim_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i through the reference capture, so the loop does not read the value again as an
        // option, even when it starts with a dash.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a.size() < 2 || a[0] != '-') {
            usage();
        } else if (a == "-connections") {
            context = 1;
        } else if (a == "-parameters") {
            context = 2;
            require_root();
        } else if (a == "-host") {
            local_mis = value();
        } else if (a == "-fd") {
            // A value that is no integer or has ten characters or more is passed over silently.
            // Nine digits, at most 999999999, still fit an int.
            const char* v = value();
            if (is_a_integer(v) && std::strlen(v) < 10)
                file_desc = std::atoi(v);
        } else if (a == "-remote") {
            remote_mis = value();
            execution_mode = SV_COMMAND_LINE;
        } else if (a == "-port") {
            port_text = value();
            execution_mode = SV_COMMAND_LINE;
        } else if (a == "-discrim") {
            discriminator = value();
            discrim_given = true;
            execution_mode = SV_COMMAND_LINE;
        } else if (a == "-break") {
            to_disconnect = true;
            execution_mode = SV_COMMAND_LINE;
        } else if (a == "-debug") {
            debug_mode = true;
        } else {
            // -help has no branch of its own and arrives here together with the unknown options.
            usage();
        }
    }
    if (execution_mode == SV_COMMAND_LINE && remote_mis.empty())
        fail(307, "Please use -r <remote mis> to specify remote MIS.\n", 0);
    if (port_text) {
        if (!is_a_integer(port_text))
            fail(308, "Port number must be a integer.\n", 0);
        // A number that names no port (0 among them) is refused as the window refuses it.
        port = std::strlen(port_text) > 5 ? 0 : std::atoi(port_text);
        // "70000" is converted and fails the upper bound; "123456" has six characters, became 0
        // without being converted and fails the lower one.
        if (port < 1 || port > 65535) {
            std::fprintf(stderr, "%s\n",
                         sv_text(807, "The port must be a number from 1 to 65535."));
            std::exit(0);
        }
    } else {
        port = SV_DEFAULT_PORT;
    }
    // The flag decides, not emptiness: -discrim "" keeps an empty discriminator, and only a
    // missing option brings in the default.
    if (!discrim_given)
        discriminator = SV_DEFAULT_DISCRIMINATOR;
    // Has to precede the comparison below, because without -host local_mis is still empty. The
    // login later replaces it with the name the MIS reports.
    set_mis_server();
    if (execution_mode == SV_COMMAND_LINE && remote_mis == local_mis)
        fail(309, "Local & remote MIS can't have same names.\n", 0);
}

XtAppContext app_context = nullptr;
Display* display = nullptr;
// The launcher's descriptor when -fd named one that was open at start; -1 otherwise.
int launcher_fd = -1;

bool connect_to_mis(const std::string& server) {
    // Set before the attempt, so that after a failure the caller can ask the platform for its
    // error.
    platform = &Platform::def_platform;
    if (execution_mode == SV_COMMAND_LINE) {
        if (!platform->connect(DataUnit(server), DataUnit("qx_srvadmin"), VQA_DEFAULT_TIMEOUT))
            return false;
    } else {
        if (!platform_connect_gui(*platform, DataUnit(server), DataUnit("qx_srvadmin"),
                                  srvadmin->xd_rootwidget(), app_context, 5))
            return false;
        // The start-up area stays alone until the pages are ready.
        XtUnmanageChild(srvadmin->get_main_form());
        XFlush(display);
        XmUpdateDisplay(srvadmin->xd_rootwidget());
    }
    // The name-service client starts on this session; a client that cannot start is a failed
    // login.
    AETNames names;
    // names lives only for this call; its start needs the SAP of the session opened above.
    return names.init(platform->get_raw_sap());
}

// A failure in here ends the process, so a return to main means that the login worked and the user
// holds the right for the requested operation.
void connect_and_initialize_command_mode() {
    std::fputs(sv_text(403, "Starting MIS Manager... \n"), stderr);
    std::fprintf(stderr, sv_text(410, "Connecting to platform %s ...\n"), local_mis.c_str());
    // Without a terminal the password comes from QX_PASSWORD_FILE.
    std::unique_ptr<PasswordTty> tty;
    const char* file = std::getenv("QX_PASSWORD_FILE");
    // A non-empty QX_PASSWORD_FILE takes precedence even at a terminal: no PasswordTty is made
    // then.
    if (::isatty(0) && !(file && *file))
        tty = std::make_unique<PasswordTty>();
    if (!connect_to_mis(local_mis)) {
        std::fputs(sv_text(409, "Failure connecting to MIS!"), stderr);
        if (platform && platform->get_error_type() != 0)
            std::fprintf(stderr, " %s", platform->get_error_string());
        std::fputs("\n", stderr);
        std::exit(0);
    }
    tty.reset();
    // In CMIS an "or" over no items is false, so this discriminator matches nothing, whereas the
    // "and:{}" used by default for a connection matches everything.
    platform->replace_discriminator(DataUnit("or : {} "));
    const std::string objname = platform->get_prop(DataUnit("PLATFORM_OBJNAME")).str();
    const std::size_t first = objname.find('"');
    const std::size_t last = objname.rfind('"');
    // Takes what lies between the first and the last quote: in systemId="mis1" they stand at 9 and
    // 14, and substr(10, 4) gives mis1. With no quote, or just one, the name in use stays.
    if (first != std::string::npos && last != first)
        local_mis = objname.substr(first + 1, last - first - 1);
    if (!platform->get_authorized_features(author_features))
        fail(411, "Not authorized to run qx_srvadmin.\n", 0);
    std::fputs(sv_text(412, "MIS connected.\n"), stderr);
    is_authorized_to_connect = AuthPriv::is_authorized(author_features, "Connect");
    is_authorized_to_disconnect = AuthPriv::is_authorized(author_features, "Disconnect");
    if (to_disconnect) {
        if (!is_authorized_to_disconnect)
            fail(418, "Not authorized to disconnect.\n", 0);
    } else if (!is_authorized_to_connect) {
        fail(414, "Not authorized to connect.\n", 0);
    }
}

void init_gui(int argc, char** argv) {
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    set_app_context(app_context);
    // The options have been parsed by now, and an Xt option such as -display was refused there, so
    // the display comes from the DISPLAY variable.
    display = XtOpenDisplay(app_context, nullptr, argv[0], "QX_srvadmin", nullptr, 0, &argc, argv);
    if (!display) {
        std::fprintf(stderr, sv_text(400, "%s: can't open display, exiting...\n"), argv[0]);
        std::exit(255);
    }
    // The constructor reads local_mis, so the options must be parsed first. The global is set
    // before create, which can already show an error box and trace through it.
    srvadmin = new Srvadmin;
    srvadmin->create(display, argv[0], argc, argv, context, "QX_srvadmin");
    Widget shell = srvadmin->xd_rootwidget();
    std::string editor_title = sv_text(417, "CMISFiler Dialog");
    cmis_filter_dialog = new CMISFilterDialog;
    // help is still null at this point and init_help fills it afterwards, so the dialog gets the
    // address of the variable, as the help menu does below.
    cmis_filter_dialog->create(shell, editor_title.data(), &help);
    XtVaSetValues(cmis_filter_dialog->xd_rootwidget(), XmNtitle, editor_title.c_str(), nullptr);
    cmis_filter_dialog->register_ok_callback(Srvadmin::create_ok, srvadmin);
    create_help_menu(srvadmin->get_menubar(), &help, 1, {});
    XtRealizeWidget(shell);
    srvadmin->raise_boxes(); // a parameters file that could not be read is reported already
    char** icon = const_cast<char**>(context == 2 ? qx_srvadmin_params_icon : qx_srvadmin_icon);
    std::string name = context == 1   ? sv_text(656, "MIS Connections")
                       : context == 2 ? sv_text(657, "MIS Parameters")
                                      : sv_text(401, "MIS Manager");
    kp_setupIconPixmap(icon, shell, name.data(), 48, 48);
}

// Creates the help object once. If initialize fails, the object stays in place, so a further call
// does not try again.
void init_help(Widget parent) {
    if (help)
        return;
    help = new XtHelp;
    if (help->initialize(parent, nullptr, nullptr) == -1)
        std::fputs(sv_text(402, "Help initialization failed.\n"), stderr);
}

// Answers at most once: the descriptor is forgotten after the first call, and -1 makes later calls
// do nothing.
void answer_launcher(char* name) {
    if (launcher_fd != -1)
        kp_panel_response(launcher_fd, name);
    launcher_fd = -1;
}

void platform_disconnect(void*, void*) {
    const char* text = sv_text(415, "Platform has Disconnected!");
    std::fprintf(stderr, "%s\n", text);
    // Cleared before the box is shown, because the box's OK handler ends the tool when this flag
    // is false.
    initialization_is_ok = false;
    srvadmin->show_error_dialog(text);
}

// Runs before the main loop. A failure shows a box and returns instead of exiting, so that main
// enters the loop and the user can read it; OK then ends the tool because initialization_is_ok is
// false.
void connect_and_initialize_window_mode(char** argv) {
    Widget shell = srvadmin->xd_rootwidget();
    srvadmin->update_startup_message(nullptr);
    srvadmin->update_startup_message(sv_text(403, "Starting MIS Manager... \n"));
    srvadmin->update_startup_message(
        (std::string(sv_text(404, "Connecting to platform")) + " " + local_mis + " ...\n").c_str());
    set_busy_cursor(shell);
    bool connected = false;
    {
        PasswordGui source(shell, app_context);
        connected = connect_to_mis(local_mis);
    }
    if (!connected) {
        answer_launcher(argv[0]);
        reset_busy_cursor(shell);
        initialization_is_ok = false;
        srvadmin->show_error_dialog(sv_text(409, "Failure connecting to MIS!"));
        return;
    }
    platform->replace_discriminator(DataUnit("or : {} "));
    answer_launcher(argv[0]);
    const std::string objname = platform->get_prop(DataUnit("PLATFORM_OBJNAME")).str();
    const std::size_t first = objname.find('"');
    const std::size_t last = objname.rfind('"');
    if (first != std::string::npos && last != first)
        local_mis = objname.substr(first + 1, last - first - 1);
    if (!platform->when(DataUnit(Platform::DISCONNECTED), platform_disconnect, nullptr))
        std::fputs(sv_text(413, "Can't register disconnect callback."), stderr);
    if (!platform->get_authorized_features(author_features)) {
        reset_busy_cursor(shell);
        initialization_is_ok = false;
        srvadmin->show_error_dialog(sv_text(405, "Not authorized to run qx_srvadmin."));
        return;
    }
    // Has to be true before the user answers the warning box below, whose OK would otherwise end
    // the tool.
    initialization_is_ok = true;
    srvadmin->update_startup_message(sv_text(406, "Done.\n"));
    std::string warning;
    is_authorized_to_connect = AuthPriv::is_authorized(author_features, "Connect");
    if (!is_authorized_to_connect)
        warning += std::string(sv_text(407, "Not authorized to connect.")) + "\n";
    is_authorized_to_disconnect = AuthPriv::is_authorized(author_features, "Disconnect");
    if (!is_authorized_to_disconnect)
        warning += std::string(sv_text(408, "Not authorized to disconnect.")) + "\n";
    // Unlike in the command mode, a missing right does not stop the tool; the matching button just
    // stays insensitive.
    if (!warning.empty())
        srvadmin->show_warning_dialog(warning);
    reset_busy_cursor(shell);
    XtUnmanageChild(srvadmin->get_startup_form());
    srvadmin->show_main_form();
    srvadmin->set_keyboard_focus();
}

} // namespace

int main(int argc, char** argv) {
    catd.open("qx.cat", 0);
    parse_command_line_options(argc, argv);
    // The launcher's descriptor is examined before init_gui opens the display, whose socket could
    // otherwise take the same number.
    if (execution_mode == SV_GUI) {
        // Only a descriptor open at start can be the launcher's; 0 means none.
        launcher_fd = file_desc > 0 ? kp_launcher_fd(file_desc) : -1;
        // Without captures the lambdas convert to plain function pointers, and they read srvadmin
        // only when called. They can thus be installed before init_gui creates it, as long as
        // nothing is reported in between.
        set_gui_output([](const std::string& text) { srvadmin->update_status_bar(text); },
                       [](const std::string& text) { srvadmin->show_error_dialog(text); });
        init_gui(argc, argv);
        init_help(srvadmin->xd_rootwidget());
        connect_and_initialize_window_mode(argv);
        XtAppMainLoop(app_context);
        return 0;
    }
    // Xt without a display: the dispatcher is served from an application context, as in the
    // window mode, but nothing here opens a display.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    app_context = XtCreateApplicationContext();
    set_app_context(app_context);
    connect_and_initialize_command_mode();
    if (to_disconnect)
        disconnect(remote_mis.c_str());
    else
        connect(remote_mis.c_str(), discriminator.c_str(), port);
    set_app_context(nullptr);
    return 0;
}
