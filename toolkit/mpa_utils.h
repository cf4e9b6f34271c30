// CMIS helpers of the agent toolkit: request attribute lists taken apart, reply lists, set
// status entries and change information built, attribute value assertions and relative names,
// value text encoded, names hashed and compared; replies, error replies, event reports, the
// notification destinations, the access check and the exchange with the MIS's FDN table.
//
// Failures follow the pending-exception scheme (vqa/except.h): a false result with a record
// left in the caller's frame, except for the functions that run in a frame of their own (the
// three parsers, make_attr_resp_list after its first step, make_attr_chginfo, issue_notif),
// which leave nothing behind.
#pragma once

#include "guard/ace.h"
#include "vqa/address.h"
#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/debug.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"
#include "vqa/oid.h"

#include <cstdint>
#include <vector>

extern Debug mpautils_error; // on, standard error
extern Debug mpautils_info;  // off, standard error

// The time-out every reply and report is handed over with.
inline constexpr double MT_SEND_TIMEOUT = 2147483647.0;

// Values, lists and names.
Asn1Value enc(const char* module, const char* type, const char* text);
bool make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out);
bool break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val);
bool decode_rdn(const Asn1Value& rdn, Oid& attr_id, Asn1Value& attr_val);
bool add_last_rdn(Asn1Value& oi, const Oid& attr_id, const Asn1Value& value);
bool parse_get_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values);
bool parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                         I32Array& operators);
bool parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values);
bool make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out);
// Appends one attributeError entry; an empty `out` is started as the SET OF the entries.
bool make_set_info_status(long status, const Oid& attr_id, const Asn1Value& value, Asn1Value& out,
                          long modify_operator);
bool make_attr_chginfo(const OidArray& ids, const Asn1ValueArray& old_vals,
                       const Asn1ValueArray& new_vals, Asn1Value& out);
unsigned hash_oi(const Asn1Value* oi);
int cmp_ois(const void* a, const void* b);

// Replies and reports.
bool send_resp_to_source(MessageSAP* sap, MessType type, Message* request, const Asn1Value& first,
                         const Asn1Value& second);
void fill_in_err_resp(Message* reply, ObjReqMess* request, const Asn1Value& first,
                      const Asn1Value& second);
bool issue_notif(MessageSAP* sap, const Address& dest, const Oid& event_type,
                 const Asn1Value& instance, const Asn1Value& oc, const Asn1Value& event_info);

// One notification destination in the process-wide table keyed by its address's bytes.
class AddrListEntry {
public:
    AddrListEntry(const Address& address, MessageSAP* sap);
    ~AddrListEntry();
    AddrListEntry(const AddrListEntry&) = delete;
    AddrListEntry& operator=(const AddrListEntry&) = delete;

    static void add_address(Address& address, MessageSAP* sap);
    static bool send_notif_to_all(const Oid& event_type, const Asn1Value& instance,
                                  const Asn1Value& oc, const Asn1Value& event_info);
    // Number of destinations known; 0 before the first add_address.
    static std::size_t count();

    const Address& address() const { return address_; }
    MessageSAP* sap() const { return sap_; }

private:
    Address address_;
    MessageSAP* sap_;
};

unsigned addr_hash(const Address* address);
int addr_eq(const void* a, const void* b);

// The engine's verdict on one request; 0 (refused) when the type has no operation code or the
// engine fails. Verdicts of 4 or more permit.
int perform_access_control(ACE* engine, MessType type, const Asn1Value& oc, const Asn1Value& oi,
                           ObjReqMess* request, ObjResMess* unused);

// The blocking exchange with the MIS's FDN table.
extern int no_reply;
Asn1Value get_fdn_table_dn();
bool fdn_register(MessageSAP* sap, int number, Asn1Value& value);
bool fdn_unregister(MessageSAP* sap, int number, Asn1Value& value);
void receive_resp(void* sap, void* handle);
void wait_for_resp();
