// The CMIS filter as the filter editor holds it: a tree of items and the operators and, or and
// not, and the tool's text form of it (what the editor shows, saves and hands back).
#pragma once

#include <memory>
#include <string>
#include <vector>

// One bit per kind, so that a set of kinds is a mask.
enum CMISFilterTreeNodeType : int {
    CMISFILTER_ITEM = 1,
    CMISFILTER_AND = 2,
    CMISFILTER_OR = 4,
    CMISFILTER_NOT = 8,
};

// Deeper filters are refused, by the parser as by the stream reader, so that a hostile text or
// stream cannot exhaust the stack.
inline constexpr int CMISFILTER_MAX_DEPTH = 64;

class CMISFilterTreeNode {
public:
    CMISFilterTreeNode(CMISFilterTreeNodeType type, const char* clipboard_format, const char* data);
    CMISFilterTreeNode(const CMISFilterTreeNode&) = delete;
    CMISFilterTreeNode& operator=(const CMISFilterTreeNode&) = delete;
    // Destroys the whole subtree.
    virtual ~CMISFilterTreeNode();

    // Nodes are the same node only by id, never by text.
    bool operator==(const CMISFilterTreeNode& other) const { return m_id == other.m_id; }

    // Appends the text form at `indent` (four blanks a level); non-zero when it wrote.
    virtual int print_data(std::string& out, int indent);
    // The mask of kinds this node takes as a new child; the editor asks before it adds.
    virtual int get_allowable_children() = 0;

    int print_children_data(std::string& out, int indent);

    CMISFilterTreeNode* get_parent() const { return m_parent; }
    void set_parent(CMISFilterTreeNode* node) { m_parent = node; }
    CMISFilterTreeNodeType get_type() const { return m_type; }
    const std::string& get_clipboard_format() const { return m_clipboard_format; }
    void get_data(std::string& out) const { out = m_data; }
    const std::string& data() const { return m_data; }
    void set_data(const char* text) { m_data = text ? text : ""; }
    int get_id() const { return m_id; }

    int get_num_children() const { return static_cast<int>(m_children.size()); }
    CMISFilterTreeNode* get_child(int index) const;
    // Appends at the end and takes ownership; the caller sets the child's parent.
    void insert_child(CMISFilterTreeNode* node);
    // Takes the child out without destroying it; the caller owns it then.
    void remove_child(CMISFilterTreeNode* node);
    void remove_and_destroy_child(CMISFilterTreeNode* node);
    bool has_descendent(const CMISFilterTreeNode* node) const;
    // This node takes the old node's place: its parent (as the last child), its children; the
    // old node is destroyed. The old node must not be this node's own ancestor.
    void copy_and_destroy(CMISFilterTreeNode* old);

    static int m_new_id;

protected:
    static std::string indentation(int indent);

private:
    std::string m_data;
    std::string m_clipboard_format;
    int m_id;
    CMISFilterTreeNodeType m_type;
    std::vector<CMISFilterTreeNode*> m_children;
    CMISFilterTreeNode* m_parent = nullptr;
};

class CMISFilterTreeItemNode : public CMISFilterTreeNode {
public:
    explicit CMISFilterTreeItemNode(const char* item_text);
    int get_allowable_children() override { return 0; }
    // Splits the item text into its operator, substring kind, attribute and value; false
    // (with a line on standard output) when the text has not the form of an item.
    bool parse_data(std::string& type, std::string& substring, std::string& attribute,
                    std::string& value);
};

class CMISFilterTreeAndNode : public CMISFilterTreeNode {
public:
    explicit CMISFilterTreeAndNode(const char* data);
    int print_data(std::string& out, int indent) override;
    int get_allowable_children() override { return 15; }
};

class CMISFilterTreeOrNode : public CMISFilterTreeNode {
public:
    explicit CMISFilterTreeOrNode(const char* data);
    int print_data(std::string& out, int indent) override;
    int get_allowable_children() override { return 15; }
};

class CMISFilterTreeNotNode : public CMISFilterTreeNode {
public:
    explicit CMISFilterTreeNotNode(const char* data);
    int print_data(std::string& out, int indent) override;
    int get_allowable_children() override { return get_num_children() == 0 ? 15 : 0; }
};

// A new node of the kind with the operators' data "AND", "OR", "NOT" (items get `item_text`);
// null for a value that is no kind.
std::unique_ptr<CMISFilterTreeNode> make_cmis_filter_node(int type, const char* item_text = "");
