// The request engine's CMIS functions (the MT_ twins of the helpers in mpa_utils), its debug
// channels and its reaction to exhausted storage.
#pragma once

#include "qxutil/hash_impl.h"
#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/debug.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"
#include "vqa/oid.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

extern Debug MT_log;       // off, standard error: every request and reply
extern DebugI18n MT_error; // on, standard error
extern Debug MT_trace;     // off, standard output

// The line that frames each message on MT_log.
inline constexpr const char* MT_STARS =
    "********************************************************\n";

// Ends the process with status -1. It is also the process's allocation-failure handler once
// the toolkit is linked, so that running out of memory ends a daemon the same way.
[[noreturn]] void MT_resource_limit();
bool MT_send_empty_resp(MessageSAP* sap, ObjReqMess* request);
void MT_fill_in_err_resp(Message* reply, ObjReqMess* request);
bool MT_shorten_last_rdn(Asn1Value& instance);
Asn1Value MT_my_dn(const char* text);
bool MT_make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out);
bool MT_make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out);
bool MT_make_attr_chginfo(const OidArray& ids, const Asn1ValueArray& old_vals,
                          const Asn1ValueArray& new_vals, Asn1Value& out);
bool MT_parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                            I32Array& operators);
bool MT_parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values);
bool MT_break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val);
unsigned MT_hash_oi(const Asn1Value* oi);
int MT_diff_ois(const void* a, const void* b);
// The response type that answers a request type: 1 gives 8, 2 gives 9, 3 gives 10, 5 gives 12;
// any other type stays as it is.
MessType MT_response_type(MessType request_type);

// ---- the local managed-object tree ----

class MT_BaseOC;
class MT_BaseNBI;
class AttributeInfo;
class MT_SupReq;
class MT_Monitor;
class MT_BaseBRC;

// Base of every managed object of the tree.
class MT_BaseMO {
public:
    MT_BaseMO(char has_brcs, MT_BaseBRC* brc, int sub_root);
    virtual ~MT_BaseMO();
    MT_BaseMO(const MT_BaseMO&) = delete;
    MT_BaseMO& operator=(const MT_BaseMO&) = delete;

    virtual int get_level() = 0;
    virtual MT_BaseOC* get_oc() = 0;
    virtual bool verify_req(MT_SupReq& req) = 0;
    virtual bool verify_req_dn(MT_SupReq& req) = 0;
    virtual bool loc_get_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value& attribute_ids) = 0;
    virtual bool loc_set_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value& modifications) = 0;
    virtual bool loc_act_req(MT_SupReq& req, MT_Monitor& monitor) = 0;

    void add_brc(MT_BaseBRC* brc);
    bool step_to_base(MT_SupReq& req, int depth, MT_BaseMO** out);
    // The first container this object owns, or null.
    MT_BaseBRC* first_brc() const { return brcs && !brcs->empty() ? brcs->front() : nullptr; }

    int sub_root;
    std::unique_ptr<std::vector<MT_BaseBRC*>> brcs; // the list is owned, the containers are not
};

// A container of the subordinate objects of one name binding.
class MT_BaseBRC {
public:
    MT_BaseBRC(MT_BaseMO* owner, MT_BaseNBI* nbi, int level)
        : owner(owner), nbi(nbi), level(level) {}
    virtual ~MT_BaseBRC() = default;
    MT_BaseBRC(const MT_BaseBRC&) = delete;
    MT_BaseBRC& operator=(const MT_BaseBRC&) = delete;

    virtual bool add_offspring(MT_BaseMO& mo) = 0;
    virtual bool del_offspring(MT_BaseMO* mo) = 0;
    virtual MT_BaseMO* find_offspring(Asn1Value& rdn) = 0;
    virtual MT_BaseMO* first_offspring() = 0;
    virtual MT_BaseMO* next_offspring(MT_BaseMO& mo) = 0;

    MT_BaseMO* owner;
    MT_BaseNBI* nbi;
    int level;
    int count = 0;
};

class MT_GenMO;

class MT_GenBRC : public MT_BaseBRC {
public:
    using MT_BaseBRC::MT_BaseBRC;
    ~MT_GenBRC() override = default;

    bool add_offspring(MT_BaseMO& mo) override;
    bool del_offspring(MT_BaseMO* mo) override;
    MT_BaseMO* find_offspring(Asn1Value& rdn) override;
    MT_BaseMO* first_offspring() override;
    MT_BaseMO* next_offspring(MT_BaseMO& mo) override;

    // Takes an object out of the list (its destructor does, so that nothing dangles).
    void forget(MT_BaseMO* mo);

    std::list<MT_GenMO*> offspring;
};

// An object named below a container.
class MT_GenMO : public MT_BaseMO {
public:
    MT_GenMO(char has_brcs, MT_BaseBRC* own_brc, Asn1Value& rdn, MT_BaseBRC& parent);
    ~MT_GenMO() override;

    int get_level() override;
    MT_BaseOC* get_oc() override;
    bool verify_req(MT_SupReq&) override { return true; }
    bool verify_req_dn(MT_SupReq&) override { return true; }

    virtual DataUnit get_fname_seq();
    virtual Asn1Value& get_asn_fdn();
    virtual bool is_available() { return true; }
    virtual const Asn1Value& get_encoded_value(unsigned long index, const AttributeInfo* info) = 0;
    virtual const void* get_decoded_rdn(int naming_index, int) = 0;

    Asn1Value fdn;
    Asn1Value* rdn; // the naming value; a derived class may point it into its own storage
    MT_BaseBRC* parent_brc;

private:
    // The naming attribute's label from its template's definition, and its template.
    bool naming_label(std::string& label, const class AttributeTmpl*& tmpl);
    std::string superior_text();
    std::unique_ptr<Asn1Value> rdn_copy_;
};

// An object whose attribute values live in memory, one slot per attribute position.
class MT_MemoryMO : public MT_GenMO {
public:
    using MT_GenMO::MT_GenMO;
    const Asn1Value& get_encoded_value(unsigned long index, const AttributeInfo*) override {
        return values[index];
    }
    const void* get_decoded_rdn(int, int) override { return nullptr; }

    Asn1ValueArray values;
};

// The root of a tree.
class MT_GenSubRoot : public MT_BaseMO {
public:
    MT_GenSubRoot(MT_BaseBRC* brc, Asn1Value& oi);
    ~MT_GenSubRoot() override;

    static MT_BaseMO* find_instance(Asn1Value& oi);

    int get_level() override { return 0; }
    MT_BaseOC* get_oc() override;
    bool verify_req(MT_SupReq&) override { return true; }
    bool verify_req_dn(MT_SupReq&) override { return true; }
    // A root has no attributes to return; it completes without a reply, so that a scope that
    // selects it is still answered.
    bool loc_get_req(MT_SupReq&, MT_Monitor& monitor, Asn1Value&) override;
    bool loc_set_req(MT_SupReq&, MT_Monitor&, Asn1Value&) override { return false; }
    bool loc_act_req(MT_SupReq&, MT_Monitor&) override { return false; }

    Asn1Value oi;
    DataUnit fname;

    // The instance table: key a pointer to an object's name, hashed with MT_hash_oi and
    // compared with MT_diff_ois; the program creates it before it builds the tree.
    static HashImpl* all_ois_hash_table;
    static std::vector<MT_GenSubRoot*> MT_sub_roots;
};
