// Reading documents, classes and attributes from the metadata repository object.
#include "mdr_schema.h"

#include "vqa/data_unit.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/platform.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// The repository object, booted; false (with the line the tool has always written) when it
// cannot be.
bool boot_mdr(Image& mdr) {
    if (mdr.boot(VQA_DEFAULT_TIMEOUT) != 1 || !mdr.exists()) {
        std::fputs("mdr.boot fail \n", stdout);
        return false;
    }
    return true;
}

// The action's reply to a parameter read from `text`; a reply without value on failure.
Morf call(Image& mdr, const char* action, const std::string& text) {
    // The object itself supplies the syntax of the action's parameter, and the text must parse in
    // it. If it does not, no call is made and the caller sees an empty reply.
    Syntax param = mdr.get_param_syntax(DataUnit(action));
    Morf arg(param, DataUnit(text));
    if (!arg.has_value())
        return Morf();
    return mdr.call_raw(DataUnit(action), arg, VQA_DEFAULT_TIMEOUT);
}

// The text of an entry's first element.
std::string first_of(const Morf& entry) {
    MorfArray parts = entry.split_array();
    // An entry without parts gives an empty string, which the callers take as a sign to skip it.
    if (parts.empty())
        return {};
    return parts[0].get_str(0).str();
}

} // namespace

bool contains_ignoring_case(const std::string& text, const char* fragment) {
    // Tested before the std::string is built, since building one from null is undefined.
    if (!fragment || !*fragment)
        return true;
    const std::string f = fragment;
    auto it = std::search(text.begin(), text.end(), f.begin(), f.end(), [](char a, char b) {
        // std::tolower is undefined for negative values, which a plain char above 127 may be,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

void get_document_classes(std::vector<std::string>& list, const char* fragment) {
    Image mdr(DataUnit("metaName=\"MDR\""), DataUnit());
    if (mdr.boot(VQA_DEFAULT_TIMEOUT) != 1)
        return;
    Morf reply = call(mdr, "getAllDocuments", "getAllDocuments");
    MorfArray documents = reply.split_array();
    for (int i = 0; i < documents.num(); ++i) {
        const std::string name = first_of(documents[static_cast<size_t>(i)]);
        // Each name starts a lookup with its own repository object, and the results are appended
        // to the one list.
        if (!name.empty())
            get_object_classes(name.c_str(), list, fragment);
    }
}

void get_object_classes(const char* document, std::vector<std::string>& list,
                        const char* fragment) {
    if (!document)
        return;
    Image mdr(DataUnit("metaName=\"MDR\""), DataUnit());
    if (!boot_mdr(mdr))
        return;
    // The quoted name serves twice, as the action's parameter and as the front of each entry.
    const std::string quoted = std::string("\"") + document + "\"";
    Morf reply = call(mdr, "getDocument", quoted);
    MorfArray entries = reply.split_array();
    for (int i = 0; i < entries.num(); ++i) {
        const std::string label = first_of(entries[static_cast<size_t>(i)]);
        if (label.empty())
            continue;
        const std::string entry = quoted + ":" + label;
        // The fragment is matched against the whole entry: for "doc":cls both "DOC" and "cls"
        // match, so a fragment found in the document's name admits all its labelled classes.
        if (contains_ignoring_case(entry, fragment))
            list.push_back(entry);
    }
}

void get_attributes(const char* object_class, std::vector<std::string>& list,
                    const char* fragment) {
    if (!object_class)
        return;
    Image mdr(DataUnit("metaName=\"MDR\""), DataUnit());
    if (!boot_mdr(mdr))
        return;
    // The steps of call() are written out here so that a class name that does not parse can be
    // reported by name.
    Syntax param = mdr.get_param_syntax(DataUnit("getObjectClass"));
    Morf arg(param, DataUnit(object_class));
    if (!arg.has_value()) {
        std::printf("Can't construct morf for object class %s\n", object_class);
        return;
    }
    Morf reply = mdr.call_raw(DataUnit("getObjectClass"), arg, VQA_DEFAULT_TIMEOUT);
    MorfArray parts = reply.split_array();
    // The attributes are the third part of the reply; a shorter reply leaves the list as it was.
    if (parts.num() < 3)
        return;
    MorfArray attributes = parts[2].split_array();
    for (int i = 0; i < attributes.num(); ++i) {
        const std::string id = first_of(attributes[static_cast<size_t>(i)]);
        if (id.empty() || !contains_ignoring_case(id, fragment))
            continue;
        // The search covers what the caller's list held before, so one list passed for several
        // classes collects their union.
        if (std::find(list.begin(), list.end(), id) == list.end())
            list.push_back(id);
    }
}
