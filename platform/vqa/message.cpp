// Message: making, copying, comparing and printing CMIS messages.
#include "vqa/message.h"

#include "vqa/debug.h"

#include <new>
#include <ostream>
#include <sstream>

// Makes, copies, classifies, compares and prints messages. new_message chooses the concrete kind
// from the type number, while copy goes by the dynamic type; the caller owns either result and
// releases it through delete_message. The kinds add no fields, so comparing and printing work on
// the base record alone. message_class looks only at the type number, which set_type can change
// without changing the kind.
Message *Message::new_message(MessType type) {
    if (type == EVENT_REP)
        return new (std::nothrow) EventReq(type);
    if (type == CREATE_REQ)
        return new (std::nothrow) CreateReq(type);
    // Responses and errors both match, such as GET_RES (8) and PROCESSING_FAILURE_ERR (24). What
    // is left, including 7 and negative numbers, becomes a plain object request.
    if (type >= GET_RES)
        return new (std::nothrow) ObjResMess(type);
    return new (std::nothrow) ObjReqMess(type);
}

void Message::delete_message(Message *message) {
    delete message;
}

Message *Message::copy() const {
    // Each kind adds no fields: copying the kind new_message would make keeps the dynamic type.
    if (auto *e = dynamic_cast<const EventReq *>(this))
        return new (std::nothrow) EventReq(*e);
    if (auto *c = dynamic_cast<const CreateReq *>(this))
        return new (std::nothrow) CreateReq(*c);
    if (auto *r = dynamic_cast<const ObjResMess *>(this))
        return new (std::nothrow) ObjResMess(*r);
    // Tested last because the three kinds above derive from ObjReqMess: an EventReq would match
    // here too and be copied as its base kind.
    if (auto *o = dynamic_cast<const ObjReqMess *>(this))
        return new (std::nothrow) ObjReqMess(*o);
    return nullptr;
}

int Message::message_class() const {
    if (is_error_type(type_))
        return 5;
    if (is_response_type(type_))
        return 4;
    // Types below 8 end here: the event report 0 and the number 7 as well as the requests 1 to 6.
    return 3;
}

const Asn1Value &Message::err_param(int i) const {
    // Static because a reference to it is returned. An index outside 0 to 3 therefore reads just
    // like a parameter that is absent.
    static const Asn1Value none;
    if (i < 0 || i >= num_err_params)
        return none;
    return err_params_[static_cast<std::size_t>(i)];
}

// An index outside 0 to 3 changes nothing.
void Message::set_err_param(int i, const Asn1Value &v) {
    if (i >= 0 && i < num_err_params)
        err_params_[static_cast<std::size_t>(i)] = v;
}

// The invoke id counts, so two otherwise equal requests sent under different ids differ. Sync is
// compared by number: 1 and 2 are both atomic, yet unequal.
bool Message::same_as(const Message &o) const {
    auto addr_same = [](const Address &a, const Address &b) {
        return a.word1() == b.word1() && a.form() == b.form() && a.value() == b.value();
    };
    return type_ == o.type_ && invoke_id_ == o.invoke_id_ && mode_ == o.mode_ && form_ == o.form_ &&
           linked_ == o.linked_ && addr_same(source_, o.source_) &&
           addr_same(destination_, o.destination_) && trailer_kind_ == o.trailer_kind_ &&
           trailer_ == o.trailer_ && oc_ == o.oc_ && oi_ == o.oi_ && ref_oi_ == o.ref_oi_ &&
           scope_ == o.scope_ && filter_ == o.filter_ && access_control_ == o.access_control_ &&
           static_cast<std::int32_t>(sync_) == static_cast<std::int32_t>(o.sync_) &&
           attr_ids_ == o.attr_ids_ && mod_list_ == o.mod_list_ && attr_list_ == o.attr_list_ &&
           action_type_ == o.action_type_ && action_info_ == o.action_info_ &&
           action_reply_ == o.action_reply_ && event_type_ == o.event_type_ &&
           event_time_ == o.event_time_ && event_info_ == o.event_info_ &&
           current_time_ == o.current_time_ && err_params_ == o.err_params_ &&
           err_word_ == o.err_word_;
}

void Message::print(std::ostream &out) const {
    // The linked mark is a char; without the cast a 0 would be written as a NUL byte instead of a
    // digit.
    out << "Message type " << type_ << " invoke id " << invoke_id_ << " mode " << mode_ << " form "
        << form_ << " linked " << static_cast<int>(linked_) << "\n";
    out << "  source " << source_ << "\n  destination " << destination_ << "\n";
    // Absent values leave no line, while an encoded NULL is not empty and does get one.
    auto value = [&out](const char *name, const Asn1Value &v) {
        if (!v.empty())
            out << "  " << name << " " << v.dump() << "\n";
    };
    // Either part is enough, so a value stored under kind 0 still shows, together with its kind.
    if (trailer_kind_ != 0 || !trailer_.empty()) {
        out << "  trailer kind " << trailer_kind_ << "\n";
        value("trailer", trailer_);
    }
    value("class", oc_);
    value("instance", oi_);
    value("reference instance", ref_oi_);
    if (scope_.kind != 0 || scope_.level != 0)
        out << "  scope kind " << scope_.kind << " level " << scope_.level << "\n";
    value("filter", filter_);
    value("access control", access_control_);
    if (sync_.atomic())
        out << "  sync " << static_cast<std::int32_t>(sync_) << "\n";
    value("attribute ids", attr_ids_);
    value("modifications", mod_list_);
    value("attribute list", attr_list_);
    value("action type", action_type_);
    value("action information", action_info_);
    value("action reply", action_reply_);
    value("event type", event_type_);
    value("event time", event_time_);
    value("event information", event_info_);
    value("current time", current_time_);
    for (int i = 0; i < num_err_params; ++i) {
        const Asn1Value &p = err_params_[static_cast<std::size_t>(i)];
        // Numbered from 1 in the output: the value of err_param(0) prints as error parameter 1.
        if (!p.empty())
            out << "  error parameter " << i + 1 << " " << p.dump() << "\n";
    }
    if (err_word_ != 0)
        out << "  error word " << err_word_ << "\n";
}

void Message::print(Debug &channel) const {
    if (channel.is_on())
        channel.write(to_string());
}

std::string Message::to_string() const {
    std::ostringstream out;
    print(out);
    return out.str();
}

std::ostream &operator<<(std::ostream &out, const Message &message) {
    message.print(out);
    return out;
}
