// MessageTable: texts by key from a NULL-terminated array of alternating keys and texts.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

class MessageTable {
public:
    // An empty table; the widget is not used.
    explicit MessageTable(Widget w);

    // The table to search (not copied; it must outlive this object); NULL empties it.
    void setTable(const char* const* table) { table_ = table; }
    const char* const* getTable() const { return table_; }

    // The text of key, or "Message <key> Not Found!"; the latter stays valid until the next
    // miss on this table.
    const char* getMessage(const char* key);

private:
    const char* const* table_ = nullptr;
    std::string notFound_;
};

// The process-wide table, created by the first popup manager built once toplevelWidget_g is set.
extern MessageTable* theMessageTable_g;
