// The MIB tree's records and the table facts a class reads from its behaviour.
#include "mib_records.h"

#include "mib_browser.h"
#include "mib_text.h"

#include "vqa/oid_registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Equal keys keep their order.
template <class Less> void stableShuffle(TreeRecord** records, int count, Less less) {
    // With one record or none there is nothing to order, and the pointer is not used.
    if (count > 1) {
        std::stable_sort(records, records + count, less);
    }
}

// Returns a reference, so records of other kinds share one static empty string. They all compare
// as equal to one another and keep their order.
const std::string& oidTextOf(const TreeRecord* r) {
    static const std::string none;
    if (auto* c = dynamic_cast<const MibClassRecord*>(r)) {
        return c->oidText;
    }
    if (auto* a = dynamic_cast<const AttrRecord*>(r)) {
        return a->oidText;
    }
    return none;
}

bool byOid(const TreeRecord* a, const TreeRecord* b) {
    return mibtext::oidCompare(oidTextOf(a), oidTextOf(b)) < 0;
}

// The arguments follow the qsort convention: each points to an array element that is itself a
// record pointer, hence one dereference before the OID is read.
int compareOids(const void* a, const void* b) {
    return mibtext::oidCompare(oidTextOf(*static_cast<TreeRecord* const*>(a)),
                               oidTextOf(*static_cast<TreeRecord* const*>(b)));
}

// An error of a step of the naming-attribute lookup ends the reading with status 2.
void exitOnError(const Error& e) {
    if (e.get_error_type() != 0) {
        std::printf("%s\n", e.get_error_string());
        std::fflush(stdout);
        std::exit(2);
    }
}

std::string behaviourText(Image& repository, const std::string& argument) {
    Morf answer(repository.get_result_syntax(DataUnit("getBehaviour")),
                repository.call(DataUnit("getBehaviour"), DataUnit(argument)));
    return answer.get(6).str();
}

} // namespace

// Returns an empty text for an invalid syntax. The limit of 16 steps ends the loop even if names
// refer to each other in a circle.
std::string primitiveSyntaxText(const Syntax& syntax) {
    if (!syntax.valid()) {
        return {};
    }
    // A named type expands one level at a time; a chain of them ends at the builtin type.
    Syntax s = syntax;
    for (int depth = 0; depth < 16 && !s.name().empty(); ++depth) {
        Syntax next = s.expansion(0);
        // A name that cannot be expanded stays as it is, and its own text is returned.
        if (!next.valid()) {
            break;
        }
        s = next;
    }
    return s.get(0).str();
}

DocRecord::DocRecord(const char* name, int a, int b, MibBrowser* browser)
    : GUITreeRecord(name, a, b, nullptr), browser_(browser) {}

void DocRecord::alternativeShuffle(TreeRecord** records, int count) {
    stableShuffle(records, count, byOid);
}

int DocRecord::oidCompare(const void* a, const void* b) {
    return compareOids(a, b);
}

// The order matters: the index list must be complete before the selected name is built from it.
// The parameter hides the member of the same name, hence this->name in the body.
MibClassRecord::MibClassRecord(const char* name, int a, int b,
                               const std::string& quotedDocumentName, const std::string& oidText,
                               Image& repository)
    : GUITreeRecord(name, a, b, nullptr), defaultNamingAttribute(std::string(name) + "Id"),
      quotedDocumentName(quotedDocumentName), oidText(oidText) {
    std::string label;
    // If no naming attribute is found, the path stays empty and the class stays visible, whatever
    // its name ends with.
    if (getSupObject(oidText, repository, label)) {
        namingPath = label;
        const std::string n = this->name;
        // The name must be longer than the ending itself: ifTable is hidden, while a class called
        // just Table is not.
        if (n.size() > 5 && n.compare(n.size() - 5, 5, "Table") == 0) {
            hidden = true;
        }
    }
    const std::string behaviour = behaviourText(repository, this->name);
    selectedName = this->name;
    // A class with a single instance stops here with an empty index list and its plain name as the
    // selected name.
    if (behaviour.find("MULTIPLEINSTANCES") == std::string::npos) {
        multiInstance = false;
        return;
    }
    multiInstance = true;
    formIndexList(behaviour);
    const std::string augmented = mibtext::augmentedClass(behaviour);
    // A class that augments another also uses that class's indexes, which are added after its own.
    if (!augmented.empty()) {
        formIndexList(behaviourText(repository, augmented));
    }
    selectedName = this->name + "[";
    // Class ifEntry with index ifIndex becomes ifEntry[ ifIndex]. Each index brings its own
    // leading space.
    for (const std::string& index : indexList) {
        selectedName += " " + index;
    }
    selectedName += "]";
}

void MibClassRecord::setOpen() {
    // Attributes are read on the first opening, not when the tree is built. A class that still has
    // no child afterwards is read again the next time.
    if (firstChild == nullptr && theMibBrowser_g != nullptr) {
        theMibBrowser_g->getMibAttributes(this);
    }
    open = true;
}

void MibClassRecord::alternativeShuffle(TreeRecord** records, int count) {
    stableShuffle(records, count, byOid);
}

int MibClassRecord::oidCompare(const void* a, const void* b) {
    return compareOids(a, b);
}

void MibClassRecord::formIndexList(const std::string& behaviour) {
    for (std::string& index : mibtext::indexPairs(behaviour)) {
        indexList.push_back(std::move(index));
    }
}

// Goes from the class OID to the repository's answer, to the OID in that answer, to its registered
// name. Errors in the repository steps end the program, while an answer without a usable name
// returns false and leaves the label untouched.
bool MibClassRecord::getSupObject(const std::string& oidText, Image& repository,
                                  std::string& label) {
    const std::string braced = mibtext::bracedOid(oidText);
    Syntax param = repository.get_param_syntax(DataUnit("getSupNB"));
    exitOnError(param);
    Syntax result = repository.get_result_syntax(DataUnit("getSupNB"));
    exitOnError(result);
    Morf argument(param, DataUnit(braced));
    exitOnError(argument);
    Morf answer = repository.call_raw(DataUnit("getSupNB"), argument);
    // The raw call returns its answer directly, so its error is looked up on the repository
    // object.
    exitOnError(repository);

    std::string oid;
    if (!getNbattributeOid(answer, oid)) {
        return false;
    }
    const auto id = Oid::parse(oid);
    std::string name;
    if (!id || !OidNameRegistry::find_name_by_oid(*id, name)) {
        return false;
    }
    // The document part before the first colon is dropped: DOC:sysId gives sysId, and a name
    // without a colon is used whole.
    const std::size_t colon = name.find(':');
    label = colon == std::string::npos ? name : name.substr(colon + 1);
    return true;
}

// Expects a list whose first element is a list of at least three parts, the third being the OID.
// Each level is checked before it is indexed, and the output is written only on success.
bool MibClassRecord::getNbattributeOid(const Morf& answer, std::string& oidText) {
    if (!answer.is_list()) {
        return false;
    }
    const MorfArray elements = answer.split_array();
    if (elements.num() < 1 || !elements[0].is_list()) {
        return false;
    }
    const MorfArray parts = elements[0].split_array();
    if (parts.num() < 3) {
        return false;
    }
    oidText = parts[2].get_str(0).str();
    return true;
}

// Appends to the list and leaves the selected name as it was built in the constructor.
void MibClassRecord::setAttrIndexList(const std::vector<std::string>& list) {
    indexList.insert(indexList.end(), list.begin(), list.end());
}

void MibClassRecord::getFullName(std::string& out) const {
    out = quotedDocumentName + ":" + name;
}

// The owner's index list must be filled before its attributes are created, because the index flag
// is worked out once here.
AttrRecord::AttrRecord(const char* name, const char* oidText, int a, int b, MibClassRecord* owner,
                       char editable)
    : GUITreeRecord(name, a, b, nullptr), label(mibtext::labelOf(name ? name : "")),
      oidText(oidText ? oidText : ""), fullName(name ? name : ""), owner(owner),
      editable(editable != 0) {
    tableFlag = owner != nullptr && owner->multiInstance;
    syntaxText = primitiveSyntaxText(Syntax(DataUnit(fullName), Platform::def_platform));
    selectedName = label + " [" + syntaxText + " ]";
    if (owner != nullptr) {
        // Index names are compared with the label, not with the full name, and must match exactly.
        indexFlag = std::find(owner->indexList.begin(), owner->indexList.end(), label) !=
                    owner->indexList.end();
    }
}

// Copies the descriptive fields only. Tree links, pixmaps and the selected name are not taken
// over, so the new record can be placed in the tree on its own.
AttrRecord::AttrRecord(const AttrRecord* model) : GUITreeRecord() {
    name = model->getName();
    label = model->label;
    oidText = model->oidText;
    owner = model->owner;
    editable = model->editable;
    syntaxText = model->syntaxText;
    tableFlag = model->tableFlag;
    indexFlag = model->indexFlag;
}

ExtIndexAttribute::ExtIndexAttribute(const AttrRecord* model, const std::string& indexName,
                                     int position)
    : AttrRecord(model), indexName(indexName), position(position) {
    name = model->name;
    indexFlag = true;
    // The template is the naming attribute: its syntax lists the index components.
    Syntax whole(DataUnit(model->fullName), Platform::def_platform);
    const std::vector<std::string> members = whole.get_member_names();
    // The copied text describes the whole naming attribute, so it is cleared and replaced by the
    // syntax of one component.
    syntaxText.clear();
    // Positions count from 0. One outside the member list leaves the syntax empty, and the
    // selected name of index i is then i [ ].
    if (position >= 0 && static_cast<std::size_t>(position) < members.size()) {
        syntaxText = primitiveSyntaxText(whole.member(position));
    }
    selectedName = indexName + " [" + syntaxText + " ]";
}
