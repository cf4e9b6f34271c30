// The name server's table object, its store, and the push of every change to the
// event-distribution servers.
#pragma once

#include "dirclnt/aet_names.h"
#include "dirclnt/blob_store.h"
#include "toolkit/mitreqm.h"
#include "toolkit/mitutils.h"

#include <functional>
#include <memory>

// The one object of class "AETitles":aetTable below the root of the local tree.
class AETTable : public MT_MemoryMO {
public:
    // Bounds on what a set may enter (a larger one answers 1) and on the titles and patterns
    // every action reads: the longest title of an application instance has 269 arcs, and a
    // record holds a few addresses.
    static constexpr std::size_t max_title_arcs = 320;
    static constexpr std::size_t max_record = 16 * 1024;

    AETTable(MT_BaseMO& superior, Asn1Value& name, MT_BaseBRC& context);

    bool verify_req(MT_SupReq& req) override;
    bool verify_req_dn(MT_SupReq&) override { return true; }
    bool loc_get_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value& attribute_ids) override;
    bool loc_set_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value& modifications) override;
    bool loc_act_req(MT_SupReq& req, MT_Monitor& monitor) override;

    bool get_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply);
    bool set_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply,
                    Asn1Value& change);
    bool del_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply,
                    Asn1Value& change);
    bool list_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply);

    // Change information of one entry (empty when it cannot be built).
    static void init_change_notif_info(const Asn1Value& title, AETNames::PersistType type,
                                       const DataUnit* old_value, const DataUnit* new_value,
                                       Asn1Value& change);
    static bool make_cacheval_attr_val(const Asn1Value& title, AETNames::PersistType type,
                                       const DataUnit* value, Asn1Value& out);

    // Whether a title is a volatile entry mirrored from the MIS, which actions may not replace
    // (set by the loader).
    static std::function<bool(const Oid&)> is_mis_entry;
    // The MIS's own title: its system name (PLATFORM_OBJNAME of the session) on the MIS's
    // application name; empty before the login.
    static Oid mis_title();

    class AETStoreImpl* store = nullptr;
};

AETTable* create_aet_table(MT_BaseMO& root, const char* name);

extern const Oid getAETActOid, setAETActOid, delAETActOid, listAETActOid;

// The store behind the client library's handle: every entry in the library's cache, the
// persistent ones also in the keyed record store.
class AETStoreImpl : public AETNamesImpl {
public:
    // The largest number of titles a list answers.
    static constexpr std::size_t max_list = 10000;

    AETStoreImpl();
    AETStoreImpl(const DataUnit& path, const DataUnit& host);
    ~AETStoreImpl() override;

    AETNamesImpl* copy(const DataUnit& path, const DataUnit& host) override;
    bool init() override;
    bool fetch_raw(const Oid& key, AETNames::NS_Result& result, DataUnit& value,
                   AETNames::PersistType* type, AETCache** entry) override;
    bool store_raw(const Oid& key, const DataUnit& value, AETNames::PersistType type, char replace,
                   AETNames::NS_Result& result) override;
    bool remove(const Oid& key, AETNames::NS_Result& result) override;
    bool list(const Oid& pattern, AETNames::NS_Result& result, OidArray& titles,
              AETNames::SubstringType substring) override;

    // A volatile entry standing over a title's stored record, which stays in the record
    // store; unmirror takes the volatile entry away, so that the record is fetched again.
    bool mirror(const Oid& key, const DataUnit& value);
    void unmirror(const Oid& key);

    static void convert_null_addr_to_def_mpa(const Address& in, Address& out);
    // For tests: a record store to use in place of the one init opens.
    void use_blob_store(std::shared_ptr<BlobStore> blob) { blob_ = std::move(blob); }
    const std::string& init_error() const { return init_error_; }

    static DataUnit the_host_name;
    static DataUnit def_cmip_mpa_addr;

    DataUnit path;
    DataUnit host;

private:
    std::shared_ptr<BlobStore> blob_;
    std::string init_error_;
};

bool Oid_is_same_suffix(const Oid& a, const Oid& b);

// The change push: one unconfirmed update action to each event-distribution server.
class ScribListEntry {
public:
    static void send_to_all(MT_MISHandler& mis, MT_GenMO& table, Asn1Value& change);
};
