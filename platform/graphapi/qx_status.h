// QXStatus: the outcome of a topology-library call: a code (0 success) and a text for the user.
// Converted to int it is 1 on success and 0 on failure, which is how callers test it.
#pragma once

#include <iosfwd>
#include <string>

enum QXStatusCode {
    QX_OK = 0,
    QX_NOT_INITIALIZED = 1, // QXTopoPlatform::initialize has not run
    QX_NO_CONNECTION = 2,   // the session with the MIS is not there (never made, or lost)
    QX_NO_SUCH_OBJECT = 3,  // the MIS answered that the object does not exist
    QX_MIS_ERROR = 4,       // the MIS or the server behind it refused or failed the request
    QX_BAD_VALUE = 5,       // a value that does not read, or one the MIS sent that does not decode
    QX_NOT_LOADED = 6,      // the attribute was never loaded or set on this object
    QX_BAD_NAME = 7,        // a name that cannot be put into a distinguished name
    QX_REFUSED = 14,        // the library refuses the change (an illegal type change, ...)
};

class QXStatus {
public:
    QXStatus() = default;
    QXStatus(int code, std::string text) : code_(code), text_(std::move(text)) {}

    int code() const { return code_; }
    const std::string& text() const { return text_; }
    bool ok() const { return code_ == QX_OK; }
    operator int() const { return ok() ? 1 : 0; }

private:
    int code_ = QX_OK;
    std::string text_;
};

// The error text ("" on success).
std::ostream& operator<<(std::ostream& out, const QXStatus& status);
