// Definitions of the tool's globals and its output channels (standard error in the command
// mode, the window's status line and error box in the window mode).
#include "srvadmin_globals.h"

#include <iostream>

MessageCatalog catd;
int execution_mode = SV_GUI;
SrvadminContext context = 0;
std::string local_mis;
std::string local_host;
std::string remote_mis;
std::string discriminator;
int port = 0;
bool to_disconnect = false;
bool debug_mode = false;
int file_desc = 0;
Platform* platform = nullptr;
AuthFeatures author_features;
bool initialization_is_ok = false;
bool is_authorized_to_connect = false;
bool is_authorized_to_disconnect = false;

const char* sv_text(int number, const char* default_text) {
    return catd.get(SV_MESSAGE_SET, number, default_text);
}

namespace {
void (*gui_status)(const std::string&) = nullptr;
void (*gui_error)(const std::string&) = nullptr;
} // namespace

void set_gui_output(void (*status)(const std::string&), void (*error)(const std::string&)) {
    gui_status = status;
    gui_error = error;
}

void show_status_message(const std::string& text) {
    if (execution_mode == SV_GUI && gui_status)
        return gui_status(text);
    std::cerr << text << "\n" << std::flush;
}

void show_error_message(const std::string& text) {
    if (execution_mode == SV_GUI && gui_error)
        return gui_error(text);
    std::cerr << text << "\n" << std::flush;
}
