// A recursive-descent reader of the tool's filter text form.
#include "cmis_filter_parser.h"

#include "vqa/data_unit.h"
#include "vqa/morf.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <cstring>

// Turns filter text into a tree by recursive descent over one cursor, m_pos, which the token
// reader moves forward. The filter readers build nodes, while the item readers append respaced
// text to a string handed down from read_filter. There is no backtracking beyond a one-token peek:
// after a failure the cursor stays where reading stopped and the string may hold a partial item. A
// null text reads as an empty one. read_cmis_filter puts the management API's check in front of
// the parser.
CMISFilterParser::CMISFilterParser(const char* text) : m_text(text ? text : "") {}

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool is_single(char c) {
    return c == ':' || c == '{' || c == '}' || c == ',';
}

// Quoted tokens keep their quotes, so the first character is enough to tell them from words.
bool is_quoted(const std::string& token) {
    return !token.empty() && token[0] == '"';
}

} // namespace

// Skips blanks, then takes one punctuation character, one quoted string or one word. An empty
// result means the end of the input; an empty quoted string still comes back as its two quote
// characters. Thus `item:equality` gives "item", ":" and "equality", with or without blanks around
// the colon.
std::string CMISFilterParser::get_next_token(int peek) {
    const size_t start = m_pos;
    size_t p = m_pos;
    while (p < m_text.size() && is_blank(m_text[p]))
        ++p;
    std::string token;
    if (p >= m_text.size()) {
        m_pos = p;
    } else if (is_single(m_text[p])) {
        token = m_text.substr(p, 1);
        m_pos = p + 1;
    } else if (m_text[p] == '"') {
        // The next quote character closes the string; there is no escape for a quote inside it.
        const size_t close = m_text.find('"', p + 1);
        if (close == std::string::npos) {
            // An unclosed quote ends the input here.
            m_pos = m_text.size();
        } else {
            token = m_text.substr(p, close - p + 1);
            m_pos = close + 1;
        }
    } else {
        size_t e = p;
        while (e < m_text.size() && !is_blank(m_text[e]) && !is_single(m_text[e]) &&
               m_text[e] != '"')
            ++e;
        token = m_text.substr(p, e - p);
        m_pos = e;
    }
    if (peek)
        m_pos = start;
    return token;
}

int CMISFilterParser::is_string(const std::string& token) {
    if (token.empty())
        return 0;
    return !(token.size() == 1 && is_single(token[0]));
}

// Ownership leaves the smart pointer here, so the caller must delete the tree.
int CMISFilterParser::is_cmisfilter(CMISFilterTreeNode*& root) {
    root = read_filter(1).release();
    return root != nullptr;
}

// `depth` is 1 for the outermost filter and grows by one per nesting level. The limit bounds the
// recursion, so deeply nested text cannot use up the stack.
std::unique_ptr<CMISFilterTreeNode> CMISFilterParser::read_filter(int depth) {
    if (depth > CMISFILTER_MAX_DEPTH)
        return nullptr;
    const std::string keyword = get_next_token();
    if (keyword == "item") {
        std::string text;
        if (!expect(":") || !is_filter_item(text))
            return nullptr;
        // For example `item:equality:{objectClass,5}` is stored as "item : equality : {
        // objectClass, 5 }".
        return std::make_unique<CMISFilterTreeItemNode>(("item : " + text).c_str());
    }
    if (keyword == "and" || keyword == "or") {
        if (!expect(":"))
            return nullptr;
        std::unique_ptr<CMISFilterTreeNode> node;
        if (keyword == "and")
            node = std::make_unique<CMISFilterTreeAndNode>("AND");
        else
            node = std::make_unique<CMISFilterTreeOrNode>("OR");
        if (!read_set(node.get(), depth))
            return nullptr;
        return node;
    }
    if (keyword == "not") {
        if (!expect(":"))
            return nullptr;
        std::unique_ptr<CMISFilterTreeNode> child = read_filter(depth + 1);
        if (!child)
            return nullptr;
        auto node = std::make_unique<CMISFilterTreeNotNode>("NOT");
        // insert_child does not set the parent link, so it is set separately. After release() the
        // `not` node's destructor is what frees the child.
        child->set_parent(node.get());
        node->insert_child(child.release());
        return node;
    }
    return nullptr;
}

// Members count from depth 2, as if `node` were the outermost filter. On failure the members
// already read stay in `node`.
int CMISFilterParser::is_set_of_cmisfilter(CMISFilterTreeNode* node) {
    return node && read_set(node, 1);
}

bool CMISFilterParser::read_set(CMISFilterTreeNode* node, int depth) {
    if (!expect("{"))
        return false;
    // Peeking lets `{}` stand for an empty set. After a comma a filter is required, so `{
    // item:..., }` fails: read_filter meets the brace and returns null.
    if (get_next_token(1) == "}") {
        get_next_token();
        return true;
    }
    for (;;) {
        std::unique_ptr<CMISFilterTreeNode> child = read_filter(depth + 1);
        if (!child)
            return false;
        child->set_parent(node);
        node->insert_child(child.release());
        const std::string sep = get_next_token();
        if (sep == "}")
            return true;
        if (sep != ",")
            return false;
    }
}

int CMISFilterParser::is_filter_item(std::string& text) {
    const std::string op = get_next_token();
    if (op == "equality" || op == "greaterOrEqual" || op == "lessOrEqual") {
        if (!expect(":"))
            return 0;
        text += op + " : ";
        return is_AVA(text);
    }
    if (op == "substrings") {
        if (!expect(":"))
            return 0;
        text += "substrings : ";
        return is_substring_item(text);
    }
    if (op == "present") {
        if (!expect(":"))
            return 0;
        text += "present : ";
        return is_attribute_id(text);
    }
    return 0;
}

int CMISFilterParser::is_substring_item(std::string& text) {
    const std::string kind = get_next_token();
    if (kind != "initialstring" && kind != "anystring" && kind != "finalstring")
        return 0;
    if (!expect(":"))
        return 0;
    // Deliberately no blank between "finalstring" and its colon: the other tools' texts of
    // saved filters have it so.
    text += kind == "finalstring" ? kind : kind + " ";
    text += ": ";
    return is_AVA(text);
}

// The closing brace is not read here: is_attribute_value consumes it, because it needs the brace
// to find where the value ends.
int CMISFilterParser::is_AVA(std::string& text) {
    if (!expect("{"))
        return 0;
    text += "{ ";
    if (!is_attribute_id(text))
        return 0;
    if (!expect(","))
        return 0;
    text += ", ";
    return is_attribute_value(text);
}

// Both keywords are optional, so they are peeked at and consumed just when present. A quoted
// document name must be followed by a colon and the name within it: `attributeId globalForm : "D"
// : n` becomes `attributeId globalForm:"D":n`.
int CMISFilterParser::is_attribute_id(std::string& text) {
    if (get_next_token(1) == "attributeId") {
        get_next_token();
        text += "attributeId ";
    }
    if (get_next_token(1) == "globalForm") {
        get_next_token();
        if (!expect(":"))
            return 0;
        text += "globalForm:";
    }
    std::string token = get_next_token();
    if (is_quoted(token)) {
        if (!expect(":"))
            return 0;
        text += token + ":";
        token = get_next_token();
    }
    if (!is_string(token))
        return 0;
    text += token;
    return 1;
}

int CMISFilterParser::is_attribute_value(std::string& text) {
    if (get_next_token(1) == "attributeValue") {
        get_next_token();
        text += "attributeValue ";
    }
    std::string token = get_next_token();
    if (token.empty())
        return 0;
    if (token == "globalForm") {
        if (!expect(":"))
            return 0;
        text += "globalForm:";
        token = get_next_token();
        if (is_quoted(token)) {
            text += token;
            // A quoted string without a colon after it is the whole value; with one, it qualifies
            // the name that follows.
            if (get_next_token(1) != ":") {
                if (!expect("}"))
                    return 0;
                text += " }";
                return 1;
            }
            get_next_token();
            text += ":";
            token = get_next_token();
        }
        if (!is_string(token))
            return 0;
        text += token + " ";
        if (!expect("}"))
            return 0;
        text += "}";
        return 1;
    }
    // An empty value is refused here rather than read on past the AVA's brace.
    if (token == "}")
        return 0;
    // Braces are balanced by count. The one is_AVA consumed counts as the first, and a value that
    // itself starts with a brace makes it two. For `{ 1 2 } }` the first closing brace gives
    // closed = 1 against open = 2 and is copied as part of the value; the second reaches 2 and
    // ends the item.
    int open = token == "{" ? 2 : 1;
    int closed = 0;
    text += token + " ";
    for (;;) {
        token = get_next_token();
        if (token.empty())
            return 0;
        if (token == "{")
            ++open;
        else if (token == "}" && ++closed == open) {
            text += "}";
            return 1;
        }
        text += token + " ";
    }
}

// Passes when the syntax resolves, the strict read succeeds and a value comes out; otherwise the
// text is refused.
bool cmis_filter_passes_api_check(const std::string& text) {
    Syntax construct(DataUnit("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":discriminatorConstruct"),
                     Platform::def_platform);
    if (!construct.valid())
        return false;
    Morf morf(construct);
    if (!morf.set_str(DataUnit(text), MORF_STRICT)) {
        morf.reset_error();
        return false;
    }
    return static_cast<bool>(morf.get_value());
}

// The check gets the whole text and runs first, since the parser stops after one filter and
// ignores the rest.
std::unique_ptr<CMISFilterTreeNode> read_cmis_filter(const std::string& text) {
    if (!cmis_filter_passes_api_check(text))
        return nullptr;
    CMISFilterParser parser(text.c_str());
    CMISFilterTreeNode* root = nullptr;
    if (!parser.is_cmisfilter(root))
        return nullptr;
    return std::unique_ptr<CMISFilterTreeNode>(root);
}
