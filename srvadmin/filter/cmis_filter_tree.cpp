// The filter tree's nodes and the tool's text form of a filter.
#include "cmis_filter_tree.h"

#include <algorithm>
#include <cstdio>

// Holds a filter as a tree of owning nodes, prints it as indented text and splits an item's text
// into its fields. A node deletes its children, while the parent pointer is a plain back link that
// callers set apart from insertion. Printing recurses through print_data, whose result tells the
// level above whether anything was written. Node ids come from this one counter, raised at each
// construction through the main constructor.
int CMISFilterTreeNode::m_new_id = 0;

CMISFilterTreeNode::CMISFilterTreeNode(CMISFilterTreeNodeType type, const char* clipboard_format,
                                       const char* data)
    : m_data(data ? data : ""), m_clipboard_format(clipboard_format ? clipboard_format : ""),
      m_id(m_new_id++), m_type(type) {}

// Frees the whole subtree but does not detach the node from its parent. Take it out of the
// parent's list first, or the parent will delete it again.
CMISFilterTreeNode::~CMISFilterTreeNode() {
    for (CMISFilterTreeNode* child : m_children)
        delete child;
}

// Four blanks per level, so level 2 gives 8; a negative level counts as 0.
std::string CMISFilterTreeNode::indentation(int indent) {
    return std::string(static_cast<size_t>(std::max(indent, 0)) * 4, ' ');
}

int CMISFilterTreeNode::print_data(std::string& out, int indent) {
    out += indentation(indent);
    out += m_data;
    return 1;
}

int CMISFilterTreeNode::print_children_data(std::string& out, int indent) {
    int wrote = 0;
    for (CMISFilterTreeNode* child : m_children) {
        // The child prints into its own string first, so one that writes nothing, such as a `not`
        // without a child, leaves no stray comma.
        std::string text;
        if (!child->print_data(text, indent))
            continue;
        // The separator follows the previous child's text; the next child brings its own
        // indentation.
        if (wrote)
            out += ",\n";
        out += text;
        wrote = 1;
    }
    return wrote;
}

CMISFilterTreeNode* CMISFilterTreeNode::get_child(int index) const {
    if (index < 0 || index >= get_num_children())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

// The node takes ownership but does not set the child's parent link or look for duplicates.
void CMISFilterTreeNode::insert_child(CMISFilterTreeNode* node) {
    if (node)
        m_children.push_back(node);
}

// Takes out the first child equal to `node` without deleting it, so its owner is now the caller.
// The child's parent link is not cleared.
void CMISFilterTreeNode::remove_child(CMISFilterTreeNode* node) {
    if (!node)
        return;
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [node](const CMISFilterTreeNode* c) { return *c == *node; });
    if (it != m_children.end())
        m_children.erase(it);
}

void CMISFilterTreeNode::remove_and_destroy_child(CMISFilterTreeNode* node) {
    if (!node)
        return;
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [node](const CMISFilterTreeNode* c) { return *c == *node; });
    if (it == m_children.end())
        return;
    // What is deleted is the object found in the list. It is erased first, so the list does not
    // hold a dangling pointer while the destructor runs.
    CMISFilterTreeNode* child = *it;
    m_children.erase(it);
    delete child;
}

// Searches the levels below this node; the node itself does not count as its own descendant.
bool CMISFilterTreeNode::has_descendent(const CMISFilterTreeNode* node) const {
    if (!node)
        return false;
    for (const CMISFilterTreeNode* child : m_children)
        if (*child == *node || child->has_descendent(node))
            return true;
    return false;
}

// Puts this node in the place of `old`, taking over its parent and children, and deletes `old`.
// This node should have no children yet, because its list is overwritten, not merged.
void CMISFilterTreeNode::copy_and_destroy(CMISFilterTreeNode* old) {
    if (!old || old == this)
        return;
    m_parent = old->m_parent;
    if (m_parent) {
        m_parent->remove_child(old);
        // Deliberately the parent's last child: the printed order changes, the outline's not.
        m_parent->insert_child(this);
    }
    m_children = old->m_children;
    for (CMISFilterTreeNode* child : m_children)
        child->m_parent = this;
    // Must come before the delete, or the destructor of `old` would free the children that now
    // belong here.
    old->m_children.clear();
    delete old;
}

// The format names passed by the four node classes must match the table in
// get_type_from_clipboard_format, or a copied subtree's kind is not recognized on paste.
CMISFilterTreeItemNode::CMISFilterTreeItemNode(const char* item_text)
    : CMISFilterTreeNode(CMISFILTER_ITEM, "CMISFILTER_ITEM", item_text) {}

namespace {

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos)
        return {};
    const size_t e = s.find_last_not_of(" \t\n");
    return s.substr(b, e - b + 1);
}

// The word that starts at or after `from` in `s`, and where it ends.
std::string next_word(const std::string& s, size_t& from) {
    const size_t b = s.find_first_not_of(" \t\n", from);
    if (b == std::string::npos) {
        from = s.size();
        return {};
    }
    size_t e = s.find_first_of(" \t\n", b);
    if (e == std::string::npos)
        e = s.size();
    from = e;
    return s.substr(b, e - b);
}

} // namespace

// Cuts the item text by its first two colons and, if present, its braces and comma. `item :
// substrings : anystring : { a, "x" }` gives type substrings, substring anystring, attribute a and
// value "x" with its quotes. On failure no output is touched; on success an output the form lacks
// keeps its old content, so pass in empty strings.
bool CMISFilterTreeItemNode::parse_data(std::string& type, std::string& substring,
                                        std::string& attribute, std::string& value) {
    std::string copy = data();
    if (copy.empty()) {
        std::fputs("parse error : length is 0\n", stdout);
        return false;
    }
    const size_t first_colon = copy.find(':');
    if (first_colon == std::string::npos) {
        std::fputs("parse error\n", stdout);
        return false;
    }
    // Overwriting the colon keeps the length, so positions found earlier stay valid, and lets
    // next_word split there.
    copy[first_colon] = ' ';
    const size_t second_colon = copy.find(':', first_colon);
    if (second_colon == std::string::npos) {
        std::fputs("parse error\n", stdout);
        return false;
    }
    copy[second_colon] = ' ';
    const size_t open = copy.find('{');
    const size_t comma = copy.find(',');
    const size_t close = copy.find('}');

    size_t at = 0;
    next_word(copy, at); // the keyword "item"
    std::string op = next_word(copy, at);

    if (open != std::string::npos && comma != std::string::npos && close != std::string::npos) {
        // A '}' before the ',' or a ',' before the '{' is not an item's form.
        if (open < second_colon || comma < second_colon || close < second_colon || comma < open ||
            close < comma) {
            std::fputs("parse error\n", stdout);
            return false;
        }
        copy[open] = copy[comma] = copy[close] = ' ';
        type = op;
        const size_t third_colon = copy.find(':', second_colon);
        // Only a colon before the brace marks a substring kind. One after it belongs to the
        // attribute or value, as in `globalForm:"D":n`, and is kept.
        if (third_colon != std::string::npos && third_colon < open) {
            copy[third_colon] = ' ';
            substring = next_word(copy, at);
        }
        attribute = trimmed(copy.substr(open + 1, comma - open - 1));
        value = trimmed(copy.substr(comma + 1, close - comma - 1));
        return true;
    }
    // Without the full set of braces and comma, as in `item : present : a`, the rest after the
    // second colon is the attribute.
    type = op;
    attribute = trimmed(copy.substr(second_colon + 1));
    return true;
}

CMISFilterTreeAndNode::CMISFilterTreeAndNode(const char* data)
    : CMISFilterTreeNode(CMISFILTER_AND, "CMISFILTER_AND", data) {}

namespace {

int print_set(CMISFilterTreeNode& node, const char* opener, std::string& out, int indent,
              const std::string& pad) {
    out += pad;
    out += opener;
    // The line break after the last child is added just when something was printed, so an empty
    // set gives the opener and, on the next line, the closing brace. Such a set still counts as
    // written.
    if (node.print_children_data(out, indent + 1))
        out += "\n";
    out += pad;
    out += "}";
    return 1;
}

} // namespace

int CMISFilterTreeAndNode::print_data(std::string& out, int indent) {
    return print_set(*this, "and : {\n", out, indent, indentation(indent));
}

CMISFilterTreeOrNode::CMISFilterTreeOrNode(const char* data)
    : CMISFilterTreeNode(CMISFILTER_OR, "CMISFILTER_OR", data) {}

int CMISFilterTreeOrNode::print_data(std::string& out, int indent) {
    return print_set(*this, "or : {\n", out, indent, indentation(indent));
}

CMISFilterTreeNotNode::CMISFilterTreeNotNode(const char* data)
    : CMISFilterTreeNode(CMISFILTER_NOT, "CMISFILTER_NOT", data) {}

// Prints the first child below "not :" without braces, the form read_filter accepts. The text is
// built aside, so `out` is unchanged when there is no child or it prints nothing.
int CMISFilterTreeNotNode::print_data(std::string& out, int indent) {
    CMISFilterTreeNode* child = get_child(0);
    if (!child)
        return 0;
    std::string text = indentation(indent) + "not :\n";
    if (!child->print_data(text, indent + 1))
        return 0;
    out += text;
    return 1;
}

// Takes a plain int, and a number outside the four kinds gives null, which read_record relies on
// to refuse an unknown kind. `item_text` is used for items alone; null makes an empty text.
std::unique_ptr<CMISFilterTreeNode> make_cmis_filter_node(int type, const char* item_text) {
    switch (type) {
    case CMISFILTER_ITEM:
        return std::make_unique<CMISFilterTreeItemNode>(item_text);
    case CMISFILTER_AND:
        return std::make_unique<CMISFilterTreeAndNode>("AND");
    case CMISFILTER_OR:
        return std::make_unique<CMISFilterTreeOrNode>("OR");
    case CMISFILTER_NOT:
        return std::make_unique<CMISFilterTreeNotNode>("NOT");
    default:
        return nullptr;
    }
}
