// Packing and unpacking filter subtrees. The bytes come from any client of the X server, so
// the reader trusts nothing in them.
#include "cmis_filter_stream.h"

#include "cmis_filter_parser.h"

#include <cstdio>
#include <cstring>
#include <memory>

// Flattens filter subtrees into bytes and rebuilds them, and maps clipboard format names to node
// kinds. pack and read_record walk the same record layout recursively, so a change to one must be
// matched in the other. unpack holds the rebuilt tree in a smart pointer until it is complete and
// only then hangs it under the parent, so a bad stream leaves the parent as it was.
bool get_type_from_clipboard_format(const char* name, CMISFilterTreeNodeType& kind) {
    if (!name)
        return false;
    static const struct {
        const char* name;
        CMISFilterTreeNodeType kind;
    } formats[] = {{"CMISFILTER_ITEM", CMISFILTER_ITEM},
                   {"CMISFILTER_AND", CMISFILTER_AND},
                   {"CMISFILTER_OR", CMISFILTER_OR},
                   {"CMISFILTER_NOT", CMISFILTER_NOT}};
    for (const auto& f : formats)
        if (std::strcmp(name, f.name) == 0) {
            kind = f.kind;
            return true;
        }
    return false;
}

// On failure the stream keeps the bytes already stored, so the caller must discard it.
bool pack(BitStream& stream, CMISFilterTreeNode* node) {
    if (!node)
        return true;
    const CMISFilterTreeNodeType kind = node->get_type();
    if (!stream.store(kind))
        return false;
    // Other kinds send no text: make_cmis_filter_node gives them their fixed names again.
    if (kind == CMISFILTER_ITEM && !stream.store(node->data().c_str()))
        return false;
    if (!stream.store(node->get_num_children()))
        return false;
    for (int i = 0; i < node->get_num_children(); ++i)
        if (!pack(stream, node->get_child(i)))
            return false;
    return true;
}

namespace {

// Each record takes at least its kind and its count.
constexpr int MIN_RECORD = 8;

std::unique_ptr<CMISFilterTreeNode> read_record(BitStream& stream, int depth) {
    if (depth > CMISFILTER_MAX_DEPTH)
        return nullptr;
    CMISFilterTreeNodeType kind{};
    if (!stream.get(kind))
        return nullptr;
    std::unique_ptr<CMISFilterTreeNode> node;
    if (kind == CMISFILTER_ITEM) {
        std::string text;
        if (!stream.get(text))
            return nullptr;
        node = make_cmis_filter_node(CMISFILTER_ITEM, text.c_str());
    } else {
        node = make_cmis_filter_node(kind);
        if (!node) {
            std::fputs("unknown type\n", stdout);
            return nullptr;
        }
    }
    int count = 0;
    // Bounds the count before the loop: with 20 bytes left, 20 / 8 allows 2 children and a count
    // of 3 is refused. The children are still checked as they are read.
    if (!stream.get(count) || count < 0 || count > stream.remaining() / MIN_RECORD)
        return nullptr;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<CMISFilterTreeNode> child = read_record(stream, depth + 1);
        if (!child)
            return nullptr;
        child->set_parent(node.get());
        node->insert_child(child.release());
    }
    return node;
}

} // namespace

CMISFilterTreeNode* unpack(BitStream& stream, CMISFilterTreeNode* parent) {
    if (!parent)
        return nullptr;
    std::unique_ptr<CMISFilterTreeNode> root = read_record(stream, 1);
    if (!root)
        return nullptr;
    root->set_parent(parent);
    // Inserted while the smart pointer still owns the subtree, so it is freed if the append
    // throws. Afterwards the parent owns it and the returned pointer is just a reference.
    parent->insert_child(root.get());
    return root.release();
}
