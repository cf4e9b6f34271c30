// The tools' tokenizer.
#include "qxutil/tokenizer.h"

std::string Tokenizer::next(std::string_view separators) {
    std::size_t start = text_.find_first_not_of(separators, pos_);
    // Only separators of this set are left, or nothing. Moving to the end makes later calls with
    // another set yield empty too.
    if (start == std::string::npos) {
        pos_ = text_.size();
        return {};
    }
    std::size_t end = text_.find_first_of(separators, start);
    pos_ = end == std::string::npos ? text_.size() : end;
    return text_.substr(start, pos_ - start);
}
