// Key-to-text look-up over the application's message table.
#include "guikit/message_table.h"

#include <cstring>

MessageTable* theMessageTable_g = nullptr;

MessageTable::MessageTable(Widget) {}

const char* MessageTable::getMessage(const char* key) {
    if (key == nullptr) {
        key = "";
    }
    if (table_ != nullptr) {
        for (const char* const* p = table_; p[0] != nullptr && p[1] != nullptr; p += 2) {
            if (std::strcmp(p[0], key) == 0) {
                return p[1];
            }
        }
    }
    // Built in a string of the table rather than a fixed buffer: a long key is never cut.
    notFound_ = std::string("Message ") + key + " Not Found!";
    return notFound_.c_str();
}
