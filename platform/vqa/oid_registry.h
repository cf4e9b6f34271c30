// OidNameRegistry: the process-wide table of labels and the object identifiers they name.
//
// A label is qualified by the document that defines it, written "Document":label; a label may
// also be registered without a document. Lookups take either form: a bare label resolves when
// it was registered bare, or when every document that defines it gives the same identifier.
//
// Registry files hold one entry per line: the document in double quotes, the label, then the
// identifier (dotted, or blank-separated in braces). A line of only a label and an identifier
// registers the label bare. '#' starts a comment at the start of a line or after a blank.
//     "QX Topology" topoNode 1.3.6.1.4.1.32473.2.2.2.40.3.1
//     systemId { 2 9 3 2 7 4 }
#pragma once

#include "vqa/oid.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class OidNameRegistry {
public:
    // Registers `label` of `document` (empty: a bare label). True when added or already there
    // with the same identifier; false for a malformed name, an empty identifier, or a label of
    // that document already naming another identifier.
    static bool add(std::string_view document, std::string_view label, const Oid &oid);

    // `text` is "Document":label or a bare label, blanks around it allowed.
    static bool find_oid_by_name(std::string_view text, Oid &oid);
    // The first name registered for `oid`: "Document":label, or the label when registered bare.
    static bool find_name_by_oid(const Oid &oid, std::string &name);

    // Adds every entry of a registry file, or none of them: on failure `error` names the file
    // and line ("path:3: ...") and the registry is as it was.
    static bool load_file(const std::string &path, std::string &error);
    // The same for text held in memory; `source` stands for the file name in errors.
    static bool load_text(std::string_view text, std::string_view source, std::string &error);

    // "Document":label (or the bare label when `document` is empty).
    static std::string qualified(std::string_view document, std::string_view label);

    // Forgets every entry (for tests and reloads).
    static void clear();

    // The whole table, for a compiled copy of it: every name with its identifier, and the name
    // each identifier answers with, both in the table's order.
    struct Entry {
        std::string document;
        std::string label;
        Oid oid;
    };
    struct Contents {
        std::vector<Entry> names;
        std::vector<Entry> reverse;
    };
    static Contents contents();
    // Adds what contents() gave, unchecked (entries already there stay); on an empty table the
    // result answers every lookup as the table it was taken from.
    static void restore(Contents &&contents);

    // The packed form of contents(): for each of the two lists a u32 count, then per entry the
    // document, the label and the identifier's content octets, each a u32 length (all
    // little-endian) and its bytes.
    static void pack(const Contents &contents, std::string &out);
    // Packed lists read in place, without copying an entry: `storage` keeps the bytes alive.
    class Packed;
    // Reads both lists from the front of `in`, past them; null when they are cut, malformed
    // or not in the table's order.
    static std::shared_ptr<const Packed> read_packed(std::string_view &in,
                                                     std::shared_ptr<const void> storage);
    // Puts packed lists under the table: they answer as if added, unchecked, before any other
    // entry, as restore() would have added them. One such layer at a time; clear() drops it.
    static void use_packed(std::shared_ptr<const Packed> packed);
};
