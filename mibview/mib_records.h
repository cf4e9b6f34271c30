// The records of the MIB tree: a MIB document, an object class of it (with whether it is a
// table, its index names and its naming path), an attribute of a class, and an index
// component of a table that is not an attribute of the class itself.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/image.h"

#include "guikit/tree_record.h"

#include <string>
#include <vector>

class MibBrowser;

// Record kinds (TreeRecord::number2).
enum MibRecordKind { MIB_DOC_KIND = 0, MIB_CLASS_KIND = 2, MIB_ATTR_KIND = 4 };

class DocRecord : public GUITreeRecord {
public:
    DocRecord(const char* name, int a, int b, MibBrowser* browser);
    const char* getClassName() const override { return "DocRecord"; }
    const char* getSelectedName() const override { return getName(); }
    // The document's classes by their OID texts.
    void alternativeShuffle(TreeRecord** records, int count) override;
    static int oidCompare(const void* a, const void* b);
    MibBrowser* browser() const { return browser_; }

private:
    MibBrowser* browser_;
};

class MibClassRecord : public GUITreeRecord {
public:
    // Reads the class's naming attribute and behaviour from the repository.
    MibClassRecord(const char* name, int a, int b, const std::string& quotedDocumentName,
                   const std::string& oidText, Image& repository);
    const char* getClassName() const override { return "MibClassRecord"; }
    // Reads the attributes the first time the class opens.
    void setOpen() override;
    // The class's attributes by their OID texts.
    void alternativeShuffle(TreeRecord** records, int count) override;
    const char* getSelectedName() const override { return selectedName.c_str(); }
    static int oidCompare(const void* a, const void* b);

    void formIndexList(const std::string& behaviour);
    // The label of the naming attribute of the class's name binding; false when there is none.
    // An error of the repository around the lookup ends the process with status 2.
    static bool getSupObject(const std::string& oidText, Image& repository, std::string& label);
    // The naming attribute's OID text of a getSupNB answer; false when there is none.
    static bool getNbattributeOid(const Morf& answer, std::string& oidText);
    void setAttrIndexList(const std::vector<std::string>& list);
    void getFullName(std::string& out) const;

    std::string defaultNamingAttribute;
    std::string quotedDocumentName;
    std::string selectedName;
    std::string namingPath;
    std::string oidText;
    bool indexListFetched = false;
    std::vector<std::string> indexList;
    bool multiInstance = false;
};

class AttrRecord : public GUITreeRecord {
public:
    AttrRecord(const char* name, const char* oidText, int a, int b, MibClassRecord* owner,
               char editable);
    // The copy an external-index record starts from.
    explicit AttrRecord(const AttrRecord* model);
    const char* getClassName() const override { return "AttrRecord"; }
    const char* getName() const override { return label.c_str(); }
    const char* getSelectedName() const override { return selectedName.c_str(); }
    int compareTo(const std::string& text) const { return label.compare(text); }
    int isExtIndex(const std::string& text) const { return fullName.compare(text); }

    std::string label;
    std::string oidText;
    std::string fullName;
    MibClassRecord* owner = nullptr;
    bool editable = false;
    std::string syntaxText;
    std::string selectedName;
    bool tableFlag = false;
    bool indexFlag = false;
};

class ExtIndexAttribute : public AttrRecord {
public:
    // `model` is the class's first attribute record, whose syntax lists the index components.
    ExtIndexAttribute(const AttrRecord* model, const std::string& indexName, int position);
    const char* getClassName() const override { return "ExtIndexAttribute"; }
    const char* getName() const override { return indexName.c_str(); }

    std::string indexName;
    int position;
};

// The name of a syntax written out to its primitive type; empty for an unknown syntax.
std::string primitiveSyntaxText(const Syntax& syntax);
