// The name-service client library: the table of application-entity titles (AE titles) with
// the addresses behind them, reached through one handle (AETNames) whose implementation
// (AETNamesImpl) is either the name server's own store or the remote one that asks the name
// server through the MIS. Every request runs on the installed implementation, so that an entry
// written by one caller is seen by every other.
#pragma once

#include "vqa/address.h"
#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class AETCache;
class AETNamesImpl;
class MessageSAP;

class AETNames {
public:
    using PersistType = int;
    using NS_Result = int;
    using SubstringType = int;
    static constexpr PersistType t_persistent = 0;
    static constexpr PersistType t_volatile = 1;
    static constexpr PersistType t_any = -1;
    static constexpr SubstringType s_initial = 0;
    static constexpr SubstringType s_any = 1;
    static constexpr SubstringType s_final = 2;

    // Result codes the implementations set.
    static constexpr NS_Result r_found = 1;
    static constexpr NS_Result r_done = 0;
    static constexpr NS_Result r_not_stored = -5;
    static constexpr NS_Result r_no_store = -6;
    static constexpr NS_Result r_not_found = -8;
    static constexpr NS_Result r_present = -9;

    explicit AETNames(AETNamesImpl* impl = nullptr) : impl_(impl) {}
    // The implementation stays the caller's.
    void set_impl(AETNamesImpl* impl) { impl_ = impl; }
    AETNamesImpl* impl() const { return impl_; }

    // Data form: the record and, through `type` (read as the wanted type, -1 any), its type.
    bool get_aetitle(const Oid& title, NS_Result& result, DataUnit& value, PersistType* type);
    // Address form: the presentation and protocol-adapter addresses of the record.
    bool get_aetitle(const Oid& title, NS_Result& result, Address& paddr, Address* mpa);
    // Cache-element form.
    bool get_aetitle(const Oid& title, NS_Result& result, AETCache*& element);
    bool add_aetitle(const Oid& title, NS_Result& result, const DataUnit& value, PersistType type);
    bool set_aetitle(const Oid& title, NS_Result& result, const DataUnit& value, PersistType type);
    bool delete_aetitle(const Oid& title, NS_Result& result);
    bool list_aetitles(const Oid& pattern, NS_Result& result, OidArray& titles,
                       SubstringType substring);
    // Address-form write: enters (or replaces) the title with its addresses and further data.
    bool put_aetitle(const Oid& title, NS_Result& result, const Address& paddr, const Address& mpa,
                     const std::vector<DataUnit>& data, PersistType type);

    // Starts the client library on a session's access point: the process handle
    // AET_names_handle then asks the name server through the MIS. False without an access
    // point, or when the implementation cannot start.
    bool init(MessageSAP* sap);
    // Address form of a lookup: true only when the title was found. The attribute array and
    // the persistence type are not used (null).
    bool fetch(const Oid& title, NS_Result& result, Address& paddr, Address* mpa,
               const void* attributes = nullptr, PersistType* type = nullptr);

    int get_num_entries() const;
    int get_high_number() const;
    int get_low_number() const;

    // The name-service object and its actions.
    static const Oid& get_ns_getaction();
    static const Oid& get_ns_setaction();
    static const Oid& get_ns_delaction();
    static const Oid& get_ns_listaction();
    static const Oid& get_ns_updateaction();
    static const Oid& get_ns_entry_attr(); // the attribute the change information names
    static Asn1Value get_ns_oc();          // [0] class identifier
    static Asn1Value get_ns_oi();          // the table's distinguished name

private:
    AETNamesImpl* impl_;
};

// One entry of the process-wide cache: constructing it enters it, destroying it takes it out.
class AETCache {
public:
    using Table = std::map<Oid, AETCache*>;

    AETCache(const Oid& key, const DataUnit& value, AETNames::PersistType type);
    ~AETCache();
    AETCache(const AETCache&) = delete;
    AETCache& operator=(const AETCache&) = delete;

    const Oid& key() const { return key_; }
    const DataUnit& value() const { return value_; }
    AETNames::PersistType type() const { return type_; }

    // The table, made on first use.
    static Table* init();
    static Table* p_cache;
    static AETCache* find(const Oid& key);
    static int high_count, low_count;

    // An entry's record: the entity (presentation) address, the adapter address and a list of
    // further data. decode answers false for bytes that are no record.
    static DataUnit encode(const Address& entity, const Address& mpa,
                           const std::vector<DataUnit>& list);
    static bool decode(const DataUnit& record, Address& entity, Address& mpa,
                       std::vector<DataUnit>* list = nullptr);

private:
    Oid key_;
    DataUnit value_;
    AETNames::PersistType type_;
};

// The implementation a handle runs its requests on.
class AETNamesImpl {
public:
    AETNamesImpl() { ++ref_count; }
    virtual ~AETNamesImpl() = default;
    AETNamesImpl(const AETNamesImpl&) = delete;
    AETNamesImpl& operator=(const AETNamesImpl&) = delete;

    virtual bool is_remote() const { return false; }
    virtual AETNamesImpl* copy(const DataUnit& path, const DataUnit& host) = 0;
    virtual bool init() = 0;
    virtual bool fetch_raw(const Oid& key, AETNames::NS_Result& result, DataUnit& value,
                           AETNames::PersistType* type, AETCache** entry) = 0;
    // Address-level read over fetch_raw.
    virtual bool fetch(const Oid& key, AETNames::NS_Result& result, Address& paddr, Address* mpa);
    virtual bool store_raw(const Oid& key, const DataUnit& value, AETNames::PersistType type,
                           char replace, AETNames::NS_Result& result) = 0;
    // Address-level write over store_raw (replacing an entry that is there).
    virtual bool store(const Oid& key, const Address& paddr, const Address& mpa,
                       const std::vector<DataUnit>& data, AETNames::PersistType type,
                       AETNames::NS_Result& result);
    virtual bool remove(const Oid& key, AETNames::NS_Result& result) = 0;
    virtual bool list(const Oid& pattern, AETNames::NS_Result& result, OidArray& titles,
                      AETNames::SubstringType substring) = 0;

    static AETCache::Table* p_aet_cache;
    static int ref_count;
};

struct AETGlobals {
    // The MIS's application name, for its own entry.
    static const char* const AET_MIS;
    static void init(int mode);
    static void shutdown();
    static bool initialised();
    // The title of an application name and instance number: the name's arc prefix followed
    // by the instance; instance -1 gives that prefix alone, which begins every instance's
    // title. False for an empty name, a name over 255 bytes or an instance below -1.
    static bool make_up_aetitle(const char* name, long instance, Oid& title);
    // The title of an application on a host: the instance title followed by the host's name
    // (lower case, as names are compared), so that the MIS of each host has a title of its
    // own. The name server enters a MIS under this title with the MIS's system name. The
    // version is accepted for the callers' sake and does not change the title.
    static bool make_up_aetitle(const char* name, const char* host, Oid& title, long instance,
                                const char* version);
    // The same for this host (its name as gethostname gives it); `error`, when given, says
    // why it failed.
    static bool make_up_aetitle(const char* name, long instance, Oid& title, std::string* error);
    // The shortest title text (value notation) a MIS's own system title may have to be taken
    // as it is; shorter ones are made up from the host's name instead.
    static const std::size_t qx_min_instance_oid_len;
};

// The process's handle of the client library, set by AETNames::init (null before).
extern AETNames* AET_names_handle;
