// Texts of the shared GUI utilities: set 8 of the tools' catalogue "qx.cat", each with the
// built-in text used when the catalogue or the message is missing.
#pragma once

const char *kp_message(int number, const char *default_text);

// A catalogue text used as a format with one "%s": the default when the catalogue's text has
// any other conversion, so that a damaged catalogue cannot make the format read stray arguments.
const char *kp_format_message(int number, const char *default_text);
