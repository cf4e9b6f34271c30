// Cached metadata queries: answers from the descriptor tables, fetching from the metadata
// repository only what is missing, and the discovery of the name-binding tree at start-up.
#pragma once

#include "toolkit/mitclass.h"

#include <sys/time.h>

// Declares a stateless set of static queries over the shared descriptor tables, with the trace
// channel they write to. Callers pass object identifiers and get copies in their own arrays, so no
// descriptor pointer leaves the class. Binding queries see what is loaded so far, which is why
// update_subord_oc belongs before them.
extern Debug libauxmdr_debug; // off, standard error

class MdrSubr {
public:
    MdrSubr() = delete;

    // A nonzero refresh deletes the non-permanent descriptors first, so pointers to them held
    // elsewhere become invalid.
    static bool update_subord_oc(char refresh);
    static bool get_attr(const Oid& oc, OidArray& attrs, char mandatory_only);
    static bool get_all_attrs(const Oid& oc, OidArray& attrs) { return get_attr(oc, attrs, 0); }
    static bool get_manda_attrs(const Oid& oc, OidArray& attrs) { return get_attr(oc, attrs, 1); }
    static bool get_all_def_vals(const Oid& oc, Asn1ValueArray& vals);
    static bool get_all_init_vals(const Oid& oc, Asn1ValueArray& vals);
    // val is cleared before the lookup, so an earlier value does not survive a miss.
    static bool get_attr_def_val(const Oid& oc, const Oid& attr, Asn1Value& val);
    static bool get_attr_init_val(const Oid& oc, const Oid& attr, Asn1Value& val);
    static bool is_attr_in_oc(const Oid& oc, const Oid& attr, char& found);
    static bool validate_oc(const Oid& oc);
    static bool cached_subord_oc(const Oid& sup, OidArray& subs, OidArray& naming_attrs);
    static bool get_subord_ocs(const Oid& sup, OidArray& subs, OidArray& naming_attrs);
    static bool get_subord_nbs(const Oid& sup, OidArray& nbs);
    static bool get_sup_nbs(const Oid& sub, OidArray& nbs, OidArray& naming_attrs);
    static bool get_nb(const Oid& sub, OidArray& nbs, OidArray& naming_attrs);
    static bool get_first_superior_oc(const Oid& sub, Oid& sup);
    static bool get_behaviour(const Oid& oc, DataUnit& text);
    static bool get_nb_behaviour(const Oid& nb, DataUnit& text);
    static bool lookup_oc_beh_key(const Oid& oc, const DataUnit& key, DataUnit& answer);
    static bool lookup_nb_beh_key(const Oid& nb, const DataUnit& key, DataUnit& answer);
    // load matters for an uncached document: nonzero asks the repository, zero sends no request.
    static bool get_doc_ocs(const DataUnit& doc, OidArray& ocs, char load);
    static bool cached_nb(const Oid&, OidArray& a, OidArray& b);
    static bool get_actions(const Oid&, OidArray& actions);
    static bool get_all_ocs(OidArray& ocs);
    static bool recent(const timeval& a, const timeval& b);

private:
    // The returned descriptor is shared through the table, so callers do not delete it.
    static MT_BaseOC* find_or_load(const Oid& oc);
};
