// QXException: the platform's thrown exception, carrying a text (the access-control engine's
// exception derives from it).
#pragma once

#include <exception>
#include <string>

class QXException : public std::exception {
public:
    explicit QXException(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }

private:
    std::string text_;
};
