// Status records of the database kit.
#include "dbkit/status.h"

namespace dbkit {

// Carries the outcome of a kit call and turns its code into text for logs. The strings come in by
// value and are moved into the members, so temporaries cost no extra copy.
Status::Status(Code code, std::string message, long vendor_error1, long vendor_error2,
               std::string vendor_message1, std::string vendor_message2, bool terminal)
    : code_(code), message_(std::move(message)), vendor_error1_(vendor_error1),
      vendor_error2_(vendor_error2), vendor_message1_(std::move(vendor_message1)),
      vendor_message2_(std::move(vendor_message2)), terminal_(terminal) {}

const char* code_name(Code code) {
    switch (code) {
    case Code::ok:
        return "ok";
    case Code::no_memory:
        return "out of memory";
    case Code::not_connected:
        return "not connected";
    case Code::server_error:
        return "server error";
    case Code::constraint_violation:
        return "constraint violation";
    case Code::type_mismatch:
        return "type mismatch";
    case Code::invalid_usage:
        return "invalid usage";
    case Code::busy:
        return "database busy";
    }
    // Reached by a number cast to Code that names no enumerator, such as 99; without this return
    // the function would end with no value.
    return "unknown error";
}

} // namespace dbkit
