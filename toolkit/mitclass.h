// Metadata descriptors: what the MIS's metadata repository says about the classes, name
// bindings, attributes and documents a daemon deals with, fetched once with M-ACTION requests
// on the repository object (each awaited in a nested dispatch loop) and kept for the process
// in four tables: classes (MT_BaseOC), name bindings (MT_BaseNBI), attribute templates shared
// between classes (AttributeTmpl) and documents (DocRepository).
#pragma once

#include "qxutil/hash_impl.h"
#include "vqa/arrays.h"
#include "vqa/asn1_type.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/debug.h"
#include "vqa/message_sap.h"
#include "vqa/oid.h"
#include "vqa/platform.h"

#include <string>
#include <sys/time.h>
#include <vector>

// The access point of every repository request; the program sets it once connected, before it
// builds the first descriptor. The repository object's class and instance are the management
// API's mdr_oc and mdr_oi (vqa/platform.h), filled at login.
extern MessageSAP* MIS_SAP;

enum MdrState {
    MDR_INITIAL = 0,
    MDR_FAILED = 1,
    MDR_WAITING = 2,
    MDR_LOADING = 3,
    MDR_READY = 4,
};

inline constexpr unsigned long NBP_CREATE_OK = 1;
inline constexpr unsigned long MT_NO_INDEX = 0xFFFFFFFFul;

// A lookup a program asks of the repository with a class or name binding. Kinds 0 and 2 are
// for classes, 1 and 3 for name bindings, 4 for both.
struct MT_LookupReq {
    DataUnit key;
    DataUnit arg;
    int kind = 0;
    bool operator==(const MT_LookupReq&) const = default;
};
using MT_LookupReqArray = VqaArray<MT_LookupReq>;

// A descriptor's own copy of one lookup with its answer.
struct MT_LookupEntry {
    DataUnit key;
    DataUnit arg;
    int kind = 0;
    DataUnit answer;
    int found = 0;
};

class MT_Repository {
public:
    MT_Repository(int state, char preset, char permanent)
        : state(state), preset(preset), permanent(permanent) {}
    virtual ~MT_Repository() = default;
    virtual int get_state() const { return state; }

    // A logical clock: one microsecond per call, a second every 100000.
    static int gettimeofday(timeval* tv);

    int state;
    char preset;
    char permanent;
};

class AttributeTmpl {
public:
    AttributeTmpl(const Oid& id, const Asn1Value& definition, const Asn1Value& syntax,
                  unsigned long matching_rules);
    const Asn1Type& get_the_type() const { return type; }
    static AttributeTmpl* find(const Oid& id);

    Oid oid;
    Asn1Type type;
    unsigned long matching_rules = 0;
    Asn1Value definition;
    DataUnit module_name;
    DataUnit type_name;

    static HashImpl* attr_table();
};

class AttributeInfo {
public:
    const Asn1Type& get_the_type() const { return tmpl->type; }
    const Oid& oid() const { return tmpl->oid; }
    bool is_mandatory() const { return (properties & 0x40u) != 0; }
    bool get_the_def_val(Asn1Value& out) const;
    bool get_the_init_val(Asn1Value& out) const;

    AttributeTmpl* tmpl = nullptr;
    unsigned properties = 0;
    Asn1Value default_val;
    Asn1Value initial_val;
    mutable Asn1Value real_default;
    mutable Asn1Value real_initial;
};

class MT_BaseOC : public MT_Repository {
public:
    MT_BaseOC(const Oid& oid, char preset, char permanent, char keep_behaviour,
              MT_LookupReqArray* behaviour_req);
    MT_BaseOC(const Oid& oid, int num_attrs, int num_events, int num_actions, int count, char c1,
              char c2, unsigned long word, char preset, char permanent, char keep_behaviour,
              MT_LookupReqArray* behaviour_req, const DataUnit& behaviour);
    ~MT_BaseOC() override;
    MT_BaseOC(const MT_BaseOC&) = delete;
    MT_BaseOC& operator=(const MT_BaseOC&) = delete;

    bool get_class_info();
    bool get_mdr_nb(MT_LookupReqArray* reqs);
    bool get_mdr_sup_nb();
    bool get_mdr_behaviour();
    bool get_behaviour(DataUnit& out);
    bool lookup_behaviour_key(const DataUnit& key, DataUnit& out);
    void clear_subords_info(MT_LookupReqArray* reqs);

    AttributeInfo* lookup_attr(const Oid& id, unsigned long* index, int start);
    unsigned long index_of_attr(const Oid& id, unsigned long start) const;
    unsigned long index_of_attr(const Asn1Value& id, unsigned long start) const;
    virtual Asn1Value format_encode_at_index(unsigned long index, const char* text, const int);
    virtual bool format_decode_at_index(unsigned long index, const Asn1Value& value, char*& text,
                                        unsigned long& len, const Asn1Type*& type,
                                        unsigned long start_column, Asn1Tagging tagging,
                                        const DataUnit module, unsigned long flags);
    void print(Debug& d) const;

    int num_attributes() const { return static_cast<int>(attrs.size()); }
    static MT_BaseOC* find(const Oid& oid);
    static HashImpl* oc_table();
    static int num_ocs;

    // Reply callbacks and parsers of the repository requests.
    static void get_mdr_cb(void* client, void* calldata);
    static void get_mdr_nb_cb(void* client, void* calldata);
    static void get_mdr_sup_nb_cb(void* client, void* calldata);
    static void get_mdr_behaviour_cb(void* client, void* calldata);
    void parse_oc_info(const Asn1Value& reply);
    void parse_mdr_nb(const Asn1Value& reply);
    void parse_mdr_sup_nb(const Asn1Value& reply);
    void parse_mdr_behaviour(const Asn1Value& reply);

    Oid oid;
    DataUnit name;
    Asn1Value encoded_oc;
    int num_attrs = 0;
    int num_events = 0;
    int num_actions = 0;
    int extra_count = 0;
    char extra_c1 = 0;
    char extra_c2 = 0;
    unsigned long extra_word = 0;
    std::vector<AttributeInfo> attrs;
    // The class's actions as the class reply lists them, each "\"doc\":label".
    std::vector<std::string> action_labels;
    char subords_known = 0;
    char keep_behaviour;
    DataUnit behaviour;
    std::vector<MT_LookupEntry> lookups;
    MT_LookupReqArray* behaviour_req = nullptr;

private:
    void copy_lookups(MT_LookupReqArray* reqs, bool all_kinds);
    void enter();
};

class MT_BaseNBI : public MT_Repository {
public:
    MT_BaseNBI(const Oid& oid, MT_BaseOC& sup, MT_BaseOC& sub, const Oid* naming_attr,
               unsigned long flags, char preset, char permanent, char keep_behaviour,
               MT_LookupReqArray* behaviour_req, const DataUnit& behaviour);
    ~MT_BaseNBI() override;
    MT_BaseNBI(const MT_BaseNBI&) = delete;
    MT_BaseNBI& operator=(const MT_BaseNBI&) = delete;

    bool check_sup(const Oid& id, void* = nullptr) const { return sup && sup->oid == id; }
    bool check_inf(const Oid& id, void* = nullptr) const { return sub && sub->oid == id; }
    bool get_behaviour(DataUnit& out) const {
        out = behaviour;
        return true;
    }
    bool lookup_behaviour_key(const DataUnit& key, DataUnit& out);
    void print(Debug& d) const;

    static MT_BaseNBI* find(const Oid& oid);
    // The first binding (in table order) with this superior and subordinate.
    static MT_BaseNBI* find(const MT_BaseOC* sup, const MT_BaseOC* sub);
    static HashImpl* nb_table();
    static int num_nbis;

    Oid oid;
    Asn1Value encoded_oid;
    Oid naming_attr;
    long naming_index = -1;
    unsigned long flags;
    MT_BaseOC* sup;
    MT_BaseOC* sub;
    char keep_behaviour;
    DataUnit behaviour;
    std::vector<MT_LookupEntry> lookups;
    MT_LookupReqArray* behaviour_req;
};

class DocRepository : public MT_Repository {
public:
    explicit DocRepository(const DataUnit& name);
    ~DocRepository() override;
    DocRepository(const DocRepository&) = delete;
    DocRepository& operator=(const DocRepository&) = delete;

    bool get_mdr_doc();
    static void get_mdr_doc_cb(void* client, void* calldata);
    void parse_mdr_doc(const Asn1Value& reply);

    static DocRepository* find(const DataUnit& name);
    static HashImpl* doc_table();
    static int num_docs;

    std::vector<MT_BaseOC*> classes;
    DataUnit name;
};

// The document part of a class label "\"doc\":class" (without the quotes); empty when the
// label has no separator.
DataUnit mit_get_doc_name(const DataUnit& label);

// The values of one of the class tables (MT_BaseOC::oc_table, MT_BaseNBI::nb_table, ...) in
// table order, taken before anything may change the table; none without a table.
template <class T> std::vector<T*> mit_table_values(HashImpl* table) {
    std::vector<T*> out;
    if (!table)
        return out;
    table->iterate();
    void* key;
    void* value;
    unsigned long hash;
    while (table->next(key, value, hash))
        out.push_back(static_cast<T*>(value));
    return out;
}
