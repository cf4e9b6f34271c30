// The MIS manager tool's process-wide state and its two output channels, which the connection
// engine reports through in either mode.
#pragma once

#include "vqa/catalog.h"
#include "vqa/platform.h"

#include <string>

inline constexpr int SV_GUI = 0;
inline constexpr int SV_COMMAND_LINE = 1;
inline constexpr int SV_DEFAULT_PORT = 5555;
inline constexpr const char* SV_DEFAULT_DISCRIMINATOR = "and:{}";
inline constexpr int SV_MESSAGE_SET = 28;

using SrvadminContext = int;

extern MessageCatalog catd;
extern int execution_mode;
extern SrvadminContext context;
extern std::string local_mis;
extern std::string local_host;
extern std::string remote_mis;
extern std::string discriminator;
extern int port;
extern bool to_disconnect;
extern bool debug_mode;
extern int file_desc;
extern Platform* platform;
extern AuthFeatures author_features;
extern bool initialization_is_ok;
extern bool is_authorized_to_connect;
extern bool is_authorized_to_disconnect;

// Text `number` of the tool's catalogue set, or the built-in default.
const char* sv_text(int number, const char* default_text);

void show_status_message(const std::string& text);
void show_error_message(const std::string& text);
// In the window mode the two channels are the status line and the error box.
void set_gui_output(void (*status)(const std::string&), void (*error)(const std::string&));
