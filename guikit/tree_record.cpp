// Records of the drawn tree: children, counting, finding and sorting.
#include "guikit/tree_record.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Keeps a tree as linked lists, each record pointing to its first child and its next sibling, and
// walks it recursively to open, count, find, sort and delete. Sorting copies a child list into an
// array, orders it with a virtual shuffle method and links it again through appendChild.
// openItemCount and findRecord visit the shown rows in the same order, so a row index from 0 to
// openItemCount() - 1 leads to a record. A null name is stored as an empty string.
TreeRecord::TreeRecord(const char* n, int n1, int n2, void* data)
    : name(n ? n : ""), number1(n1), number2(n2), userData(data) {}

TreeRecord::~TreeRecord() {
    TreeRecord* child = firstChild;
    while (child != nullptr) {
        // The link is read first because the delete frees it. Nothing here unlinks a record from
        // its parent, so a record deleted on its own must be detached before.
        TreeRecord* next = child->nextSibling;
        delete child;
        child = next;
    }
}

void TreeRecord::appendChild(TreeRecord* child) {
    if (child == nullptr) {
        return;
    }
    // sortChildren depends on this: the records it appends again still carry their old links.
    child->nextSibling = nullptr;
    if (firstChild == nullptr) {
        firstChild = child;
    } else {
        TreeRecord* last = firstChild;
        while (last->nextSibling != nullptr) {
            last = last->nextSibling;
        }
        last->nextSibling = child;
    }
    hasChildren = true;
}

void TreeRecord::recursiveOpen() {
    setOpen();
    for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
        c->recursiveOpen();
    }
}

void TreeRecord::recursiveClose() {
    setClose();
    for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
        c->recursiveClose();
    }
}

void TreeRecord::closeDownChildren() {
    if (!open || !hasChildren) {
        return;
    }
    for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
        c->setClose();
    }
}

int TreeRecord::countItem() const {
    if (hidden) {
        return 0;
    }
    int n = 1;
    for (const TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
        n += c->countItem();
    }
    return n;
}

int TreeRecord::compare(const void* a, const void* b) {
    const TreeRecord* ra = *static_cast<TreeRecord* const*>(a);
    const TreeRecord* rb = *static_cast<TreeRecord* const*>(b);
    return std::strcmp(ra->getName(), rb->getName());
}

void TreeRecord::primaryShuffle(TreeRecord** records, int count) {
    if (count > 1) {
        // qsort isn't stable, so records with equal names may change places.
        std::qsort(records, static_cast<size_t>(count), sizeof(TreeRecord*), compare);
    }
}

void TreeRecord::alternativeShuffle(TreeRecord** records, int count) {
    if (count > 1) {
        std::qsort(records, static_cast<size_t>(count), sizeof(TreeRecord*), compare);
    }
}

template <class Shuffle>
void TreeRecord::sortChildren(Shuffle shuffle, void (TreeRecord::*sortChild)()) {
    std::vector<TreeRecord*> children;
    // Each child sorts its own children first. That changes only the child's list, not its sibling
    // link, so this walk stays valid.
    for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
        (c->*sortChild)();
        children.push_back(c);
    }
    if (children.size() < 2) {
        return;
    }
    shuffle(children.data(), static_cast<int>(children.size()));
    // The array now holds the children, so the list is rebuilt from empty. appendChild is virtual,
    // so an override runs again for each child.
    firstChild = nullptr;
    for (TreeRecord* c : children) {
        appendChild(c);
    }
}

void TreeRecord::primarySortChildren() {
    sortChildren([this](TreeRecord** r, int n) { primaryShuffle(r, n); },
                 &TreeRecord::primarySortChildren);
}

void TreeRecord::alternativeSortChildren() {
    sortChildren([this](TreeRecord** r, int n) { alternativeShuffle(r, n); },
                 &TreeRecord::alternativeSortChildren);
}

GUITreeRecord::GUITreeRecord(const char* n, int n1, int n2, void* data)
    : TreeRecord(n, n1, n2, data), textColor(1) {}

GUITreeRecord::GUITreeRecord() : TreeRecord("", 0, 0, nullptr), textColor(0) {}

int GUITreeRecord::openItemCount() const {
    if (hidden) {
        return 0;
    }
    int n = 1;
    if (open) {
        for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
            if (GUITreeRecord* g = asGuiRecord(c)) {
                n += g->openItemCount();
            }
        }
    }
    return n;
}

// Numbers the shown rows depth first. With A open over B and D, and B open over C, index 3 passes
// A at 0, B at 1 and C at 2 and returns D. After a miss the counter has grown by openItemCount(),
// so the search can go on in another tree.
GUITreeRecord* GUITreeRecord::findRecord(int index, int* counter) {
    if (hidden) {
        return nullptr;
    }
    if (*counter == index) {
        return this;
    }
    ++*counter;
    if (open) {
        for (TreeRecord* c = firstChild; c != nullptr; c = c->nextSibling) {
            if (GUITreeRecord* g = asGuiRecord(c)) {
                if (GUITreeRecord* found = g->findRecord(index, counter)) {
                    return found;
                }
            }
        }
    }
    return nullptr;
}

bool GUITreeRecord::isInIcon(int x) const {
    // With boxX 10, iconX 30 and textX 52, x hits from 11 to 29 and from 31 to 51, but not at 30.
    // A boxX below 1 switches the box range off.
    return (x > iconX && x < textX) || (boxX >= 1 && x > boxX && x < iconX);
}
