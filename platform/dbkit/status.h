// Status of a database call, and the one error handler that every database object reports to.
#pragma once

#include <functional>
#include <string>

namespace dbkit {

// Kit-level error codes. The backend's own codes are carried in the vendor fields.
enum class Code : int {
    ok = 0,
    no_memory = 1,            // an allocation failed
    not_connected = 2,        // the database could not be opened, or the connection is gone
    server_error = 3,         // the server refused a statement (syntax, missing table, type, ...)
    constraint_violation = 4, // a unique, primary-key, not-null or check constraint refused a row
    type_mismatch = 5,        // a column read into a variable that cannot hold its value
    invalid_usage = 6,        // the kit was used wrongly: reading past a row, an empty statement,
                              // an unknown server type, mixing named and positional values
    busy = 7,                 // the database stayed locked by another connection past the timeout
};

// Text of a code ("ok", "server error", ...), for logs.
const char* code_name(Code code);

// What a call did. A default-constructed status is valid (no error).
class Status {
public:
    Status() = default;
    Status(Code code, std::string message, long vendor_error1 = 0, long vendor_error2 = 0,
           std::string vendor_message1 = {}, std::string vendor_message2 = {},
           bool terminal = false);

    bool is_valid() const { return code_ == Code::ok; }
    Code code() const { return code_; }
    // The code as a number, for handlers that print or compare it.
    int error_code() const { return static_cast<int>(code_); }
    // The kit's description of the failure (includes the backend's message when there is one).
    const std::string& message() const { return message_; }
    // Backend details. SQLite: vendor_error1 is the extended result code, vendor_error2 the
    // operating-system errno behind it, vendor_message1 the engine's message, vendor_message2
    // the text of the result code. PostgreSQL: vendor_error1 is the SQLSTATE read as a base-36
    // number (0 when none), vendor_error2 0, vendor_message1 the server's primary message,
    // vendor_message2 the five-character SQLSTATE.
    long vendor_error1() const { return vendor_error1_; }
    long vendor_error2() const { return vendor_error2_; }
    const std::string& vendor_message1() const { return vendor_message1_; }
    const std::string& vendor_message2() const { return vendor_message2_; }
    // True when the connection is unusable after the error (lost or never opened).
    bool is_terminal() const { return terminal_; }

private:
    Code code_ = Code::ok;
    std::string message_;
    long vendor_error1_ = 0;
    long vendor_error2_ = 0;
    std::string vendor_message1_;
    std::string vendor_message2_;
    bool terminal_ = false;
};

// Called with the status of every failed call, after the kit has put the failed object back in
// a usable state; it may throw, and the exception leaves the call that failed. A handler may
// call the kit again (a rollback, for instance); an error there runs the handler again.
using ErrorHandler = std::function<void(const Status&)>;

} // namespace dbkit
