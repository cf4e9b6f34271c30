// The request engine's CMIS functions (the MT_ twins of the helpers in mpa_utils), its debug
// channels and its reaction to exhausted storage.
#pragma once

#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/debug.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"
#include "vqa/oid.h"

extern Debug MT_log;       // off, standard error: every request and reply
extern DebugI18n MT_error; // on, standard error
extern Debug MT_trace;     // off, standard output

// The line that frames each message on MT_log.
inline constexpr const char* MT_STARS = "********************************************************\n";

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
