// Reads a CMIS filter in the tool's text form into a filter tree, rebuilding each item's text in
// the canonical spacing; and the management API's check that a text is a CMIS filter at all.
#pragma once

#include "cmis_filter_tree.h"

#include <memory>
#include <string>

class CMISFilterParser {
public:
    explicit CMISFilterParser(const char* text);

    // One filter from the current position; the text after it is not looked at. Non-zero with
    // `root` set to a tree the caller owns; 0 with `root` null.
    int is_cmisfilter(CMISFilterTreeNode*& root);

    int is_set_of_cmisfilter(CMISFilterTreeNode* node);
    int is_filter_item(std::string& text);
    int is_substring_item(std::string& text);
    int is_AVA(std::string& text);
    int is_attribute_id(std::string& text);
    int is_attribute_value(std::string& text);
    static int is_string(const std::string& token);
    // The next token; with `peek` non-zero the position stays where it was.
    std::string get_next_token(int peek = 0);

private:
    std::unique_ptr<CMISFilterTreeNode> read_filter(int depth);
    bool read_set(CMISFilterTreeNode* node, int depth);
    bool expect(const char* token) { return get_next_token() == token; }

    std::string m_text;
    size_t m_pos = 0;
};

// Whether the management API reads `text` as a discriminator construct (the filter syntax of
// an event-forwarding discriminator). Needs the GDMO documents, not an MIS connection.
bool cmis_filter_passes_api_check(const std::string& text);

// The API check, then the parser: the tree, or null when either refuses the text.
std::unique_ptr<CMISFilterTreeNode> read_cmis_filter(const std::string& text);
