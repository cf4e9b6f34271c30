// Tokenizer: cuts a text into pieces the way the tools read texts from the MIS and their own
// records.
//
// Each call skips the separators of its own set at the position, takes the piece up to the next
// of them and stays on that separator. So a run of separators is one cut (an empty field is
// passed over), and a later call with another set starts on the separator that ended the last
// piece: that separator opens the new piece unless the new set holds it too. An empty piece
// means the text is used up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

class Tokenizer {
public:
    explicit Tokenizer(std::string text) : text_(std::move(text)) {}

    // The next piece ending before one of `separators`; empty at the end of the text.
    std::string next(std::string_view separators = " \t\n");

private:
    std::string text_;
    std::size_t pos_ = 0;
};
