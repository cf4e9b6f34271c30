// Error: the error record of an object of the management API (a connection, an MIS object, a
// configuration reader): a type, 0 when there is no error, and a text for the user.
#pragma once

#include <string>

class Error {
public:
    Error() = default;
    virtual ~Error() = default;

    int get_error_type() const { return type_; }
    // The text of the error; empty when there is none.
    const char* get_error_string() const { return text_.c_str(); }
    bool has_error() const { return type_ != 0; }
    void reset_error() {
        type_ = 0;
        text_.clear();
    }
    // Records an error (type 0 clears it).
    void set_error(int type, std::string text) {
        type_ = type;
        text_ = type ? std::move(text) : std::string();
    }

private:
    int type_ = 0;
    std::string text_;
};
