// The start-up of qx_objedit: the options, the MIS host, the windows, the connection, the
// launcher's reply, the user's rights and the three modes (agent, property, create).
#pragma once

#include "command_line.h"
#include "objedit_globals.h"

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include <string>

// The option pattern of the tool.
extern const char* const objedit_options;

// What the command line asked for.
struct StartOptions {
    int fd = 0;
    std::string host;
    bool host_given = false;
    std::string ids, names, link, parent, type, visible_children, bus_locations;
};

// The usage text on standard error.
void usage();
// Reads every option into `options` and the mode globals; prints the usage text and ends the
// tool with status 1 on a word it does not take.
void read_options(int argc, char** argv, StartOptions& options);
// The MIS host: -host, else QX_SERVER ("localhost" meaning this host), else this host. False
// (after which the tool ends with the usage exit) when QX_SERVER is longer than 256 characters.
bool choose_server(const StartOptions& options, std::string& host);
// The window title of the mode with the version and the MIS host put in.
std::string window_title(ProtocolType kind, const std::string& host);

// The name agent mode prepares its agent for: the first of -name's names, empty for none.
std::string agent_mode_name(const std::string& names);

void init_gui(int& argc, char** argv);
void init_help(Widget parent);
bool connect();
bool access_control();
void init_table();
void init_labels();
void init_rpc_table();
void init_rpc_labels();
void init_book();
void init_header(const std::string& names, const std::string& ids,
                 const std::string& visible_children, const std::string& bus_locations,
                 const std::string& parent, const std::string& link, const std::string& type);
void set_focus();
void free_string_list(int count, XmString* list);
