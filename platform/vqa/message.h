// Message: one CMIS message (request, response, error response or event report) as the
// programs and the MIS exchange it.
//
// Every field lives in the one record; the kinds below (ReqMess, ObjReqMess, CreateReq,
// EventReq, ObjResMess) name the roles callers see a message in. new_message makes the kind that
// fits the type, and every kind is an ObjReqMess, so a received message may be viewed as one.
// Value fields are Asn1Values: an empty value means "absent" and is distinct from an encoded NULL.
#pragma once

#include "vqa/address.h"
#include "vqa/asn1_value.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>

class Debug;

// The message type: 0 event report; 1..6 requests; 8..13 their responses; above 13 errors.
using MessType = std::int32_t;

inline constexpr MessType EVENT_REP = 0;
inline constexpr MessType GET_REQ = 1;
inline constexpr MessType SET_REQ = 2;
inline constexpr MessType ACTION_REQ = 3;
inline constexpr MessType CREATE_REQ = 4;
inline constexpr MessType DELETE_REQ = 5;
inline constexpr MessType CANCEL_GET_REQ = 6;
inline constexpr MessType GET_RES = 8;
inline constexpr MessType SET_RES = 9;
inline constexpr MessType ACTION_RES = 10;
inline constexpr MessType CREATE_RES = 11;
inline constexpr MessType DELETE_RES = 12;
inline constexpr MessType CANCEL_GET_RES = 13;
inline constexpr MessType PROCESSING_FAILURE_ERR = 24;
inline constexpr MessType NOT_SUPPORTED_ERR = 38; // the operation is not supported by the class

inline bool is_request_type(MessType t) {
    return t >= GET_REQ && t <= CANCEL_GET_REQ;
}
inline bool is_response_type(MessType t) {
    return t >= GET_RES && t <= CANCEL_GET_RES;
}
inline bool is_error_type(MessType t) {
    return t > CANCEL_GET_RES;
}

// Mode word: 0 confirmed, 1 unconfirmed (no reply wanted).
inline constexpr std::int32_t MODE_CONFIRMED = 0;
inline constexpr std::int32_t MODE_UNCONFIRMED = 1;
// Form word of a request that carries a scope and a filter.
inline constexpr std::int32_t FORM_SCOPED = 3;

// Scope: kind 0 base object, 1 nth level, 2 base to level, 3 whole subtree,
// 4 first level to level; level for the kinds that use one.
struct MessScope {
    std::int32_t kind = 0;
    std::int32_t level = 0;

    MessScope() = default;
    MessScope(std::int32_t k, std::int32_t l) : kind(k), level(l) {}
    bool operator==(const MessScope &) const = default;
};

// Synchronisation: 0 best effort, any other value atomic.
class MessSync {
public:
    MessSync(std::int32_t value = 0) : value_(value) {}
    operator std::int32_t() const { return value_; }
    bool atomic() const { return value_ != 0; }

private:
    std::int32_t value_;
};

class Message {
public:
    static constexpr int num_err_params = 4;

    // A new empty message of the kind that fits the type; null when memory runs out.
    static Message *new_message(MessType type);
    static void delete_message(Message *message);

    virtual ~Message() = default;

    // A copy of the same kind; null when memory runs out.
    Message *copy() const;

    // 3 for requests and event reports (object requests), 4 responses, 5 error responses.
    int message_class() const;

    MessType type() const { return type_; }
    void set_type(MessType t) { type_ = t; }
    std::int32_t invoke_id() const { return invoke_id_; }
    void set_invoke_id(std::int32_t id) { invoke_id_ = id; }
    std::int32_t mode() const { return mode_; }
    void set_mode(std::int32_t m) { mode_ = m; }
    std::int32_t form() const { return form_; }
    void set_form(std::int32_t f) { form_ = f; }
    // One-byte mark: non-zero on each linked reply of a series; the last reply has 0.
    char linked() const { return linked_; }
    void set_linked(char l) { linked_ = l; }

    const Address &source() const { return source_; }
    Address &source() { return source_; }
    void set_source(const Address &a) { source_ = a; }
    void set_source(Address &&v) { source_ = std::move(v); }
    const Address &destination() const { return destination_; }
    Address &destination() { return destination_; }
    void set_destination(const Address &a) { destination_ = a; }
    void set_destination(Address &&v) { destination_ = std::move(v); }

    // Routing trailer: a kind word (0 none) and a value.
    std::uint32_t trailer_kind() const { return trailer_kind_; }
    void set_trailer_kind(std::uint32_t k) { trailer_kind_ = k; }
    const Asn1Value &trailer() const { return trailer_; }
    void set_trailer(const Asn1Value &v) { trailer_ = v; }
    void set_trailer(Asn1Value &&v) { trailer_ = std::move(v); }

    // Object fields of requests, responses and event reports.
    const Asn1Value &oc() const { return oc_; }
    void set_oc(const Asn1Value &v) { oc_ = v; }
    void set_oc(Asn1Value &&v) { oc_ = std::move(v); }
    const Asn1Value &oi() const { return oi_; }
    void set_oi(const Asn1Value &v) { oi_ = v; }
    void set_oi(Asn1Value &&v) { oi_ = std::move(v); }
    // Reference (superior) object instance of a create.
    const Asn1Value &ref_oi() const { return ref_oi_; }
    void set_ref_oi(const Asn1Value &v) { ref_oi_ = v; }
    void set_ref_oi(Asn1Value &&v) { ref_oi_ = std::move(v); }
    const MessScope &scope() const { return scope_; }
    void set_scope(const MessScope &s) { scope_ = s; }
    const Asn1Value &filter() const { return filter_; }
    void set_filter(const Asn1Value &v) { filter_ = v; }
    void set_filter(Asn1Value &&v) { filter_ = std::move(v); }
    const Asn1Value &access_control() const { return access_control_; }
    void set_access_control(const Asn1Value &v) { access_control_ = v; }
    void set_access_control(Asn1Value &&v) { access_control_ = std::move(v); }
    const MessSync &sync() const { return sync_; }
    void set_sync(const MessSync &s) { sync_ = s; }

    // Get: attribute identifier list. Set: modification list. Create and responses: attribute list.
    const Asn1Value &attr_ids() const { return attr_ids_; }
    void set_attr_ids(const Asn1Value &v) { attr_ids_ = v; }
    void set_attr_ids(Asn1Value &&v) { attr_ids_ = std::move(v); }
    const Asn1Value &mod_list() const { return mod_list_; }
    void set_mod_list(const Asn1Value &v) { mod_list_ = v; }
    void set_mod_list(Asn1Value &&v) { mod_list_ = std::move(v); }
    const Asn1Value &attr_list() const { return attr_list_; }
    void set_attr_list(const Asn1Value &v) { attr_list_ = v; }
    void set_attr_list(Asn1Value &&v) { attr_list_ = std::move(v); }

    // Action request and response.
    const Asn1Value &action_type() const { return action_type_; }
    void set_action_type(const Asn1Value &v) { action_type_ = v; }
    void set_action_type(Asn1Value &&v) { action_type_ = std::move(v); }
    const Asn1Value &action_info() const { return action_info_; }
    void set_action_info(const Asn1Value &v) { action_info_ = v; }
    void set_action_info(Asn1Value &&v) { action_info_ = std::move(v); }
    const Asn1Value &action_reply() const { return action_reply_; }
    void set_action_reply(const Asn1Value &v) { action_reply_ = v; }
    void set_action_reply(Asn1Value &&v) { action_reply_ = std::move(v); }

    // Event report: type ([6] OID), time ([5] GeneralizedTime), information.
    const Asn1Value &event_type() const { return event_type_; }
    void set_event_type(const Asn1Value &v) { event_type_ = v; }
    void set_event_type(Asn1Value &&v) { event_type_ = std::move(v); }
    const Asn1Value &event_time() const { return event_time_; }
    void set_event_time(const Asn1Value &v) { event_time_ = v; }
    void set_event_time(Asn1Value &&v) { event_time_ = std::move(v); }
    const Asn1Value &event_info() const { return event_info_; }
    void set_event_info(const Asn1Value &v) { event_info_ = v; }
    void set_event_info(Asn1Value &&v) { event_info_ = std::move(v); }

    // Current time of a response.
    const Asn1Value &current_time() const { return current_time_; }
    void set_current_time(const Asn1Value &v) { current_time_ = v; }
    void set_current_time(Asn1Value &&v) { current_time_ = std::move(v); }

    // Error responses: up to four values, in order, and one word after them.
    const Asn1Value &err_param(int i) const;
    void set_err_param(int i, const Asn1Value &v);
    std::int32_t err_word() const { return err_word_; }
    void set_err_word(std::int32_t w) { err_word_ = w; }

    // Every field, one per line, values as dumps; for debug channels.
    void print(std::ostream &out) const;
    void print(Debug &channel) const; // nothing is formatted while the channel is off
    std::string to_string() const;

    // Field-wise equality (the addresses compared with their words too).
    bool same_as(const Message &other) const;

protected:
    explicit Message(MessType type) : type_(type) {}
    Message(const Message &) = default;
    Message &operator=(const Message &) = default;

private:
    MessType type_ = 0;
    std::int32_t invoke_id_ = 0;
    std::int32_t mode_ = 0;
    std::int32_t form_ = 0;
    char linked_ = 0;
    Address source_;
    Address destination_;
    std::uint32_t trailer_kind_ = 0;
    Asn1Value trailer_;
    Asn1Value oc_;
    Asn1Value oi_;
    Asn1Value ref_oi_;
    MessScope scope_;
    Asn1Value filter_;
    Asn1Value access_control_;
    MessSync sync_;
    Asn1Value attr_ids_;
    Asn1Value mod_list_;
    Asn1Value attr_list_;
    Asn1Value action_type_;
    Asn1Value action_info_;
    Asn1Value action_reply_;
    Asn1Value event_type_;
    Asn1Value event_time_;
    Asn1Value event_info_;
    Asn1Value current_time_;
    std::array<Asn1Value, num_err_params> err_params_;
    std::int32_t err_word_ = 0;
};

std::ostream &operator<<(std::ostream &out, const Message &message);

class ReqMess : public Message {
protected:
    using Message::Message;
    ReqMess(const ReqMess &) = default;
};

class ObjReqMess : public ReqMess {
protected:
    using ReqMess::ReqMess;
    ObjReqMess(const ObjReqMess &) = default;
    friend class Message;
};

// The kind new_message makes for a create request.
class CreateReq : public ObjReqMess {
protected:
    using ObjReqMess::ObjReqMess;
    CreateReq(const CreateReq &) = default;
    friend class Message;
};

// The kind new_message makes for an event report.
class EventReq : public ObjReqMess {
protected:
    using ObjReqMess::ObjReqMess;
    EventReq(const EventReq &) = default;
    friend class Message;
};

// The kind new_message makes for responses and error responses.
class ObjResMess : public ObjReqMess {
protected:
    using ObjReqMess::ObjReqMess;
    ObjResMess(const ObjResMess &) = default;
    friend class Message;
};

// Owns a message until it is handed over (MessageSAP::send takes it on success).
struct MessageDeleter {
    void operator()(Message *m) const { Message::delete_message(m); }
};
using MessagePtr = std::unique_ptr<Message, MessageDeleter>;
