// TreeRecord and GUITreeRecord: the records of a drawn tree. A record owns its children; the
// program sets the pixmaps and the text colour of a GUITreeRecord directly.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

class TreeRecord {
public:
    TreeRecord(const char* name, int number1, int number2, void* userData);
    TreeRecord(const TreeRecord&) = delete;
    TreeRecord& operator=(const TreeRecord&) = delete;

    virtual const char* getClassName() const { return "TreeRecord"; }
    // Deletes the whole subtree.
    virtual ~TreeRecord();
    // Appends after the last child and marks this record as having children.
    virtual void appendChild(TreeRecord* child);
    virtual const char* getName() const { return name.c_str(); }
    virtual void setOpen() { open = true; }
    virtual void setClose() { open = false; }
    // Orders an array of records; both sort by name unless a subclass says otherwise.
    virtual void primaryShuffle(TreeRecord** records, int count);
    virtual void alternativeShuffle(TreeRecord** records, int count);
    virtual void primarySortChildren();
    virtual void alternativeSortChildren();

    void recursiveOpen();
    void recursiveClose();
    // Closes each direct child when this record is open and has children.
    void closeDownChildren();
    void setName(const char* text) { name = text ? text : ""; }
    void setName(const std::string& text) { name = text; }
    // 0 for a hidden record, else 1 plus the counts of all children, open or not.
    int countItem() const;
    // Orders two TreeRecord* array elements by getName(), byte by byte.
    static int compare(const void* a, const void* b);

    std::string name;
    TreeRecord* firstChild = nullptr;
    TreeRecord* nextSibling = nullptr;
    bool open = false;
    bool hasChildren = false;
    // A hidden record and its subtree are neither counted, found nor drawn.
    bool hidden = false;
    int number1;
    int number2; // the program's record kind
    void* userData;

private:
    template <class Shuffle> void sortChildren(Shuffle shuffle, void (TreeRecord::*sortChild)());
};

class GUITreeRecord : public TreeRecord {
public:
    GUITreeRecord(const char* name, int number1, int number2, void* userData);
    GUITreeRecord();

    const char* getClassName() const override { return "GUITreeRecord"; }
    // The text shown while the record is selected.
    virtual const char* getSelectedName() const { return getName(); }

    // 0 when hidden; else 1 plus the open item counts of the children when open.
    int openItemCount() const;
    // The shown record at position index, counting depth first from *counter (pass 0).
    GUITreeRecord* findRecord(int index, int* counter);
    bool isInIcon(int x) const;
    bool isSelectString(int x) const { return x > textX; }

    // 0: the tree's own pixmap of that kind.
    Pixmap closedPixmap = 0;
    Pixmap closedSelectedPixmap = 0;
    Pixmap openPixmap = 0;
    Pixmap openSelectedPixmap = 0;
    Pixmap leafPixmap = 0;
    Pixmap leafSelectedPixmap = 0;
    // Text of an unselected row; 0 draws it in the tree's foreground.
    Pixel textColor;
    char flag = 0;
    // Where the tree drew the record last.
    int iconX = 0;
    int textX = 0;
    int textRight = 0;
    int boxX = -1;
};

// The child as a drawable record, or NULL when it is a plain TreeRecord.
inline GUITreeRecord* asGuiRecord(TreeRecord* r) {
    return dynamic_cast<GUITreeRecord*>(r);
}
