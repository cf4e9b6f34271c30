// The table object and its four actions, the store under the client library, and the change
// push to the event-distribution servers.
#include "nsaettab.h"

#include "evloop/evloop.h"
#include "guard/ace_rules.h"
#include "ns_globals.h"
#include "protoad/protoad.h"
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "vqa/except.h"
#include "vqa/installation.h"
#include "vqa/platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kSource = qx_source_name(__FILE__);
// The expression is used only as text: a condition that has just failed is named in the exception
// but not evaluated a second time. That matters where it is a call with effects, such as
// set_aetitle. A bool function returns the macro's result as its own failure.
#define NS_FAIL(X, expr) raise_failed<X>(#expr, kSource, __LINE__)

// The result code of a failure raised while an action read its argument.
int code_of(int kind, bool list) {
    // Only EXCEPT_INVALID depends on the action: 5 for a list, 1 for the other three. A kind
    // without a case of its own, a resource limit for example, also ends as 1.
    switch (kind) {
    case EXCEPT_PROCESS_FAIL:
        return 4;
    case EXCEPT_NO_SUCH:
        return 2;
    case EXCEPT_INVALID:
        return list ? 5 : 1;
    default:
        return 1;
    }
}

// The code a failed set or delete answers with; a request that did not decode is logged.
int update_failure_code(int kind) {
    // Both logged kinds answer 1, EXCEPT_INVALID by its own case in code_of and
    // EXCEPT_RESOURCE_LIMIT by the default.
    if (kind == EXCEPT_INVALID || kind == EXCEPT_RESOURCE_LIMIT)
        NS_error.write("Could Not decode Set Request\n");
    return code_of(kind, false);
}

bool int_reply(int code, Asn1Value& reply) {
    // Clearing comes first so that a reply already begun cannot mix with the bare code.
    reply.clear();
    if (!reply.encode_int(code)) {
        NS_error.write("Could Not Encode Error Resp\n");
        return false;
    }
    return true;
}

// An identifier of at most max_title_arcs arcs from the octets of `value`, as a title or a
// list's pattern; one beyond the bound is malformed.
bool read_bounded_oid(const Asn1Value& value, std::optional<Oid>& oid) {
    DataUnit octets;
    // Octets that cannot be read, or that do not form an identifier, count as a process failure
    // and so as code 4. An identifier over the bound is invalid and so 1, or 5 for a list. Callers
    // rely on this split.
    if (!value.decode_octets(octets))
        return NS_FAIL(ProcessFailX, value.decode_octets(octets));
    // Each arc takes at least one octet: a longer encoding is refused before it is decoded.
    if (octets.length() > AETTable::max_title_arcs * 5)
        return NS_FAIL(InvalidX, octets.length() <= AETTable::max_title_arcs * 5);
    if (!(oid = Oid::from_octets(octets)))
        return NS_FAIL(ProcessFailX, Oid::from_octets(octets));
    // The length test above is only a coarse limit. At one octet per arc, an encoding within it
    // can still hold up to about five times max_title_arcs arcs, so the arcs are counted again
    // once decoded.
    if (oid->num_arcs() > AETTable::max_title_arcs)
        return NS_FAIL(InvalidX, oid->num_arcs() <= AETTable::max_title_arcs);
    return true;
}

// The first component of `arg`: a title of at least one arc.
bool read_title(const Asn1Value& arg, Asn1Value& title_value, Oid& title) {
    // title_value is left holding the encoded component, because the callers need it later:
    // set_action steps from it to the next component, and the change entries repeat it as it came.
    if (!arg.first_component(title_value) || title_value.empty())
        return NS_FAIL(ProcessFailX, arg.first_component(title_value));
    if (title_value.tag() != TAG_OID)
        return NS_FAIL(InvalidX, title_value.tag() == TAG_OID);
    std::optional<Oid> oid;
    if (!read_bounded_oid(title_value, oid))
        return false;
    // The identifier read so far is in oid. The caller's title is assigned only after this last
    // test, so a failure leaves it as it was.
    if (oid->num_arcs() < 1)
        return NS_FAIL(ProcessFailX, title.num_arcs() >= 1);
    title = *oid;
    return true;
}

// The account the daemons run under, this server among them.
const std::string& daemons_user() {
    // Looked up once and kept for the life of the process. A user id without an account entry
    // gives an empty name, which held_from must not take for a match.
    static const std::string user = [] {
        const passwd* pw = ::getpwuid(::getuid());
        return std::string(pw ? pw->pw_name : "");
    }();
    return user;
}

// Whether a manager's set or delete of `title` is refused: the MIS's own entry and the mirrors
// of the MIS's objects are the loader's, and an event-distribution server's entry is written
// only by an event-distribution server (else a manager could draw the pushes to itself): by
// the application of that name logged in as the daemons' user. The application name is what
// the client typed; the user is what the MIS proved.
bool held_from(const MT_SupReq& req, const Oid& title) {
    const Oid mis_title = AETTable::mis_title();
    // Built once, at the first call. Instance -1 is used here and in send_to_all for the name that
    // is matched as a prefix of the servers' titles.
    static const Oid push_pattern = [] {
        Oid t;
        AETGlobals::make_up_aetitle("qx_evdist", -1, t);
        return t;
    }();
    if (title == mis_title)
        return true;
    if (push_pattern.is_prefix_of(title))
    {
        const ACEInitiator who = ace_initiator_of(req.msg->access_control());
        // Both the application and the user must fit. The test for an empty user is needed because
        // daemons_user() can itself be empty, and two unknown names would otherwise compare as
        // equal.
        return who.application != "qx_evdist" || who.user.empty() || who.user != daemons_user();
    }
    // The hook may be unset; then no title is refused on this ground.
    return AETTable::is_mis_entry && AETTable::is_mis_entry(title);
}

} // namespace

// loc_act_req compares the decoded action type with these four to choose the action.
const Oid getAETActOid = AETNames::get_ns_getaction();
const Oid setAETActOid = AETNames::get_ns_setaction();
const Oid delAETActOid = AETNames::get_ns_delaction();
const Oid listAETActOid = AETNames::get_ns_listaction();

std::function<bool(const Oid&)> AETTable::is_mis_entry;

Oid AETTable::mis_title() {
    // The system name is the text between the first and the last quote of the property. With a="b"
    // the quotes are at 2 and 4, and the one character from 3 on gives b. No quote, or a single
    // one, gives an empty title.
    const std::string p = Platform::def_platform.get_prop(DataUnit("PLATFORM_OBJNAME")).str();
    const std::size_t first = p.find('"'), last = p.rfind('"');
    Oid t;
    if (first == std::string::npos || last <= first)
        return t;
    const std::string system = p.substr(first + 1, last - first - 1);
    // A failed build returns a fresh identifier rather than whatever the call may have left in t.
    if (!AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, system.c_str(), t, 0, nullptr))
        return Oid();
    return t;
}

// ---- the table ----

AETTable::AETTable(MT_BaseMO& superior, Asn1Value& name, MT_BaseBRC& context)
    : MT_MemoryMO(0, nullptr, name, context) {
    (void)superior;
    // Runs only when the base class left the attribute values empty. Without a class or a name
    // binding to ask, the code falls back on six slots, with the name in slot 4.
    if (values.empty()) {
        MT_BaseOC* oc = context.nbi ? context.nbi->sub : nullptr;
        const std::size_t n = oc ? oc->attrs.size() : 0;
        const long naming = context.nbi ? context.nbi->naming_index : -1;
        // At least six slots are made, so that slots 0, 1 and the fallback slot 4 exist: a class
        // with 3 attributes still gets 6, one with 8 gets 8.
        values.resize(n > 5 ? n : 6);
        values[0].encode_oid(TAG_OID, oc ? oc->oid : Oid());
        values[1].encode_oid(TAG_OID, context.nbi ? context.nbi->oid : Oid());
        const std::size_t at = naming >= 0 ? static_cast<std::size_t>(naming) : 4;
        values[at] = name;
        // rdn points at an element of values, so the resize has to come before this line.
        rdn = &values[at];
    }
}

AETTable* create_aet_table(MT_BaseMO& root, const char* name) {
    // Null is returned when the root has no binding to create the table under, or when the name
    // cannot be encoded. A null name is encoded as an empty string.
    MT_BaseBRC* brc = root.first_brc();
    if (!brc)
        return nullptr;
    Asn1Value naming;
    if (!naming.encode_string(TAG_GRAPHSTR, name ? name : ""))
        return nullptr;
    return new AETTable(root, naming, *brc);
}

// True only for a get request whose class decodes and equals the table's own. Sets and actions
// give false here.
bool AETTable::verify_req(MT_SupReq& req) {
    Oid oc;
    return req.msg->type() == GET_REQ && req.msg->oc().decode_oid(oc) && get_oc() &&
           oc == get_oc()->oid;
}

bool AETTable::loc_get_req(MT_SupReq&, MT_Monitor& monitor, Asn1Value&) {
    MT_BaseOC* oc = get_oc();
    // The attribute ids come from the class definition and the values from this object, and the
    // two lists go together into one response. If either step fails, an exception is raised and no
    // reply is built.
    OidArray ids;
    if (!oc || !MdrSubr::get_all_attrs(oc->oid, ids))
        return raise_except<ResourceLimX>();
    Asn1Value list;
    if (!MT_make_attr_resp_list(ids, values, list))
        return raise_except<ResourceLimX>();
    Message* reply = Message::new_message(GET_RES);
    if (!reply)
        MTX_resource_limit();
    reply->set_oc(oc->encoded_oc);
    reply->set_oi(fdn);
    reply->set_attr_list(list);
    monitor.get_done(new MT_SubInd(GET_RES, reply));
    return true;
}

bool AETTable::loc_set_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value&) {
    // The table has no attribute to set: the manager learns so at once rather than at its
    // time-out.
    Message* reply = Message::new_message(NOT_SUPPORTED_ERR);
    if (!reply)
        MTX_resource_limit();
    reply->set_oc(get_oc() ? get_oc()->encoded_oc : req.msg->oc());
    reply->set_oi(fdn);
    monitor.set_done(new MT_SubInd(NOT_SUPPORTED_ERR, reply));
    return true;
}

// Runs one action, answers the manager, and only then pushes the change. An action of none of the
// four types leaves both reply and change empty.
bool AETTable::loc_act_req(MT_SupReq& req, MT_Monitor& monitor) {
    ObjReqMess* msg = req.msg;
    Oid type;
    (void)msg->action_type().decode_oid(type);
    const Asn1Value& arg = msg->action_info();
    // change is filled only by a set or delete that altered the table. Empty, it means there is
    // nothing to push.
    Asn1Value reply, change;
    if (type == getAETActOid)
        get_action(req, monitor, arg, reply);
    else if (type == setAETActOid)
        set_action(req, monitor, arg, reply, change);
    else if (type == delAETActOid)
        del_action(req, monitor, arg, reply, change);
    else if (type == listAETActOid)
        list_action(req, monitor, arg, reply);
    if (msg->mode() == MODE_CONFIRMED) {
        Message* res = Message::new_message(ACTION_RES);
        if (!res)
            MTX_resource_limit();
        res->set_oi(msg->oi());
        res->set_oc(get_oc() ? get_oc()->encoded_oc : msg->oc());
        res->set_action_type(msg->action_type());
        res->set_action_reply(reply);
        res->set_invoke_id(msg->invoke_id());
        // Source and destination are swapped so that the result goes back to the sender, and the
        // invoke id is copied so that it can be paired with its request.
        res->set_source(msg->destination());
        res->set_destination(msg->source());
        monitor.action_done(new MT_SubInd(ACTION_RES, res));
    } else {
        // An unconfirmed request is carried out just the same, but the monitor gets no message to
        // send.
        monitor.action_done(nullptr);
    }
    if (!change.empty() && MT_mis_handler) {
        ExceptionFrame push; // a failed push stays with the push
        ScribListEntry::send_to_all(*MT_mis_handler, *this, change);
    }
    return true;
}

// Answers with the entry, or with a bare integer code on failure. The lookup is made with t_any,
// so that an entry of either persistence type is found, and type comes back as the one it has.
bool AETTable::get_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply) {
    int code = 0;
    DataUnit value;
    AETNames::PersistType type = AETNames::t_any;
    AETNames::NS_Result result = AETNames::r_not_found;
    {
        // The lambda gives each failure a short way out, while the frame holds the raised
        // exception. The kind has to be read before the frame ends, which is why code is set
        // inside this block.
        ExceptionFrame frame;
        [&] {
            Asn1Value title_value;
            Oid title;
            if (arg.tag() != TAG_SEQ)
                return (void)NS_FAIL(InvalidX, arg.tag() == TAG_SEQ);
            if (!read_title(arg, title_value, title))
                return;
            if (!AET_names_p->get_aetitle(title, result, value, &type))
                return (void)NS_FAIL(ProcessFailX,
                                     AET_names_p->get_aetitle(title, result, value, &type));
            // A title that is not there comes back with an empty value, and this test turns it
            // into code 2. An entry whose value is empty answers the same way.
            if (value.empty())
                return (void)NS_FAIL(NoSuchX, !value.empty());
        }();
        if (frame.pending())
            code = code_of(frame.kind(), false);
    }
    // A second frame covers the encoding below, so that a failure there stays within this action.
    ExceptionFrame frame;
    if (code != 0)
        return int_reply(code, reply), true;
    if (result != AETNames::r_found)
        return int_reply(4, reply), true;
    // The reply is [0] { SEQUENCE { arg, INTEGER type, string value } }: the manager's argument is
    // repeated whole as the first component. The inner sequence is completed before it is added to
    // the outer tag.
    Asn1Value inner, t, v;
    if (!reply.start_construct(TAG_CONT(0)) || !inner.start_construct(TAG_SEQ) ||
        !inner.add_component(arg) || !t.encode_int(type) || !inner.add_component(t) ||
        !v.encode_octets(TAG_GRAPHSTR, value) || !inner.add_component(v) ||
        !reply.add_component(inner))
        NS_error.write("Could Not Encode Error Resp\n");
    return true;
}

// Adds the title or replaces it, answering 0 for added and 3 for replaced. Nothing is written
// until the title, type and value have been read and held_from has let the request through.
bool AETTable::set_action(MT_SupReq& req, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply,
                          Asn1Value& change) {
    int code = 0;
    Asn1Value title_value;
    Oid title;
    std::int32_t type = 0;
    DataUnit value, old;
    {
        ExceptionFrame frame;
        [&] {
            if (!read_title(arg, title_value, title))
                return;
            Asn1Value ptype, pvalue;
            // Components are read in order, each found from the one before it: the type follows
            // title_value and the value follows ptype. Reordering these reads would break the
            // chain.
            if (!arg.next_component(title_value, ptype) || ptype.empty() || !ptype.decode_int(type))
                return (void)NS_FAIL(ProcessFailX, ptype.decode_int(type));
            // Only the two persistence types are entries of the table.
            if (type != AETNames::t_persistent && type != AETNames::t_volatile)
                return (void)NS_FAIL(InvalidX, type == 0 || type == 1);
            if (!arg.next_component(ptype, pvalue) || pvalue.empty() || pvalue.constructed() ||
                !pvalue.decode_octets(value))
                return (void)NS_FAIL(ProcessFailX, pvalue.decode_octets(value));
            if (value.length() > max_record)
                return (void)NS_FAIL(InvalidX, value.length() <= max_record);
            // Tested after decoding, so a malformed request answers 1 and a well-formed but
            // refused one answers 4.
            if (held_from(req, title))
                return (void)NS_FAIL(ProcessFailX, !held_from(req, title));
            // Present in any type, cached or only stored, the title is replaced: a volatile
            // entry beside a stored record would hide it until a delete brought it back.
            AETNames::PersistType found = AETNames::t_any;
            AETNames::NS_Result result = AETNames::r_not_found;
            if (!AET_names_p->get_aetitle(title, result, old, &found))
                return (void)NS_FAIL(ProcessFailX,
                                     AET_names_p->get_aetitle(title, result, old, &found));
            if (result == AETNames::r_found) {
                // The code is set before the write, but it is sent only if the write succeeds: a
                // failure leaves the frame pending and the block below answers with that failure's
                // code instead.
                code = 3;
                if (!AET_names_p->set_aetitle(title, result, value, type))
                    return (void)NS_FAIL(ProcessFailX,
                                         AET_names_p->set_aetitle(title, result, value, type));
            } else {
                code = 0;
                // The old value is emptied on this path because there was no earlier entry to
                // report.
                old = DataUnit();
                if (!AET_names_p->add_aetitle(title, result, value, type))
                    return (void)NS_FAIL(ProcessFailX,
                                         AET_names_p->add_aetitle(title, result, value, type));
            }
        }();
        if (frame.pending()) {
            int_reply(update_failure_code(frame.kind()), reply);
            return true;
        }
    }
    int_reply(code, reply);
    // A new title is pushed with no old value. A replaced one is pushed only if its value differs:
    // "A" over "A" answers 3 and pushes nothing, even if the type changed, while "A" to "B" pushes
    // both values.
    if (code == 0)
        init_change_notif_info(title_value, type, nullptr, &value, change);
    else if (code == 3 && !(old == value))
        init_change_notif_info(title_value, type, &old, &value, change);
    return true;
}

// Removes an entry of either type. The lookup comes first, so a missing title answers 2 before
// held_from is asked, and an existing but refused one answers 4.
bool AETTable::del_action(MT_SupReq& req, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply,
                          Asn1Value& change) {
    Asn1Value title_value;
    // The lookup replaces t_any with the type of the entry found, and the change entries need that
    // type once the entry itself is gone.
    AETNames::PersistType type = AETNames::t_any;
    {
        ExceptionFrame frame;
        [&] {
            Oid title;
            if (arg.tag() != TAG_SEQ)
                return (void)NS_FAIL(InvalidX, arg.tag() == TAG_SEQ);
            if (!read_title(arg, title_value, title))
                return;
            DataUnit value;
            AETNames::NS_Result result = AETNames::r_not_found;
            if (!AET_names_p->get_aetitle(title, result, value, &type))
                return (void)NS_FAIL(ProcessFailX,
                                     AET_names_p->get_aetitle(title, result, value, &type));
            if (result != AETNames::r_found)
                return (void)NS_FAIL(NoSuchX, result == 1);
            if (held_from(req, title))
                return (void)NS_FAIL(ProcessFailX, !held_from(req, title));
            if (!AET_names_p->delete_aetitle(title, result))
                return (void)NS_FAIL(ProcessFailX, AET_names_p->delete_aetitle(title, result));
        }();
        if (frame.pending()) {
            int_reply(update_failure_code(frame.kind()), reply);
            return true;
        }
    }
    int_reply(0, reply);
    // With neither an old nor a new value, both entries carry NULL. This sets a delete apart from
    // an add, which has a new value, and from a replacement, which has both.
    init_change_notif_info(title_value, type, nullptr, nullptr, change);
    return true;
}

// Lists the titles that match a pattern. Failures are mapped with the list flag set, so a
// malformed request answers 5 here, where the other actions answer 1.
bool AETTable::list_action(MT_SupReq&, MT_Monitor&, const Asn1Value& arg, Asn1Value& reply) {
    int code = 0;
    OidArray titles;
    AETNames::NS_Result result = 0;
    {
        ExceptionFrame frame;
        [&] {
            if (arg.tag() != TAG_CONT(11) || !arg.constructed())
                return (void)NS_FAIL(InvalidX, arg.tag() == TAG_CONT(11));
            Asn1Value choice, pattern_value;
            if (!arg.first_component(choice) || choice.empty())
                return (void)NS_FAIL(ProcessFailX, arg.first_component(choice));
            // Matching by the end of the title is the default. Choice tag 0 selects matching by
            // the start, tag 1 is refused, and any other tag keeps the default.
            AETNames::SubstringType substring = AETNames::s_final;
            if (choice.tag() == TAG_CONT(0))
                substring = AETNames::s_initial;
            else if (choice.tag() == TAG_CONT(1))
                return (void)NS_FAIL(InvalidX, choice.tag() != TAG_CONT(1));
            // A pattern that is missing, not an identifier or not one whole identifier is the
            // manager's mistake: malformed, not a failure of the server.
            if (!choice.constructed() || !choice.first_component(pattern_value) ||
                pattern_value.empty())
                return (void)NS_FAIL(InvalidX, choice.first_component(pattern_value));
            if (pattern_value.tag() != TAG_OID)
                return (void)NS_FAIL(InvalidX, pattern_value.tag() == TAG_OID);
            std::optional<Oid> pattern;
            DataUnit octets;
            // read_bounded_oid would report undecodable octets as a process failure, code 4, so
            // they are tried here first and answer 5. Octets over the length limit are passed on,
            // since that function already calls them invalid.
            if (pattern_value.decode_octets(octets) &&
                octets.length() <= AETTable::max_title_arcs * 5 && !Oid::from_octets(octets))
                return (void)NS_FAIL(InvalidX, Oid::from_octets(octets));
            // Unlike a title, a pattern may have no arcs at all; list_match then accepts every
            // key.
            if (!read_bounded_oid(pattern_value, pattern))
                return;
            if (!AET_names_p->list_aetitles(*pattern, result, titles, substring))
                return (void)NS_FAIL(
                    ProcessFailX, AET_names_p->list_aetitles(pattern, result, titles, substring));
            // No match is not an empty list but code 2.
            if (titles.empty())
                return (void)NS_FAIL(NoSuchX, titles.size() > 0);
        }();
        if (frame.pending())
            code = code_of(frame.kind(), true);
    }
    ExceptionFrame frame;
    if (code != 0)
        return int_reply(code, reply), true;
    if (result != AETNames::r_done)
        return int_reply(4, reply), true;
    // The reply is [0] { SET { SEQUENCE { identifier } ... } }, with one sequence per title. The
    // first failed step clears ok, which ends the loop.
    Asn1Value set;
    bool ok = reply.start_construct(TAG_CONT(0)) && set.start_construct(TAG_SET);
    for (std::size_t i = 0; ok && i < titles.size(); ++i) {
        Asn1Value seq, t;
        ok = seq.start_construct(TAG_SEQ) && t.encode_oid(TAG_OID, titles[i]) &&
             seq.add_component(t) && set.add_component(seq);
    }
    if (!ok || !reply.add_component(set))
        NS_error.write("Could Not Encode Error Resp\n");
    return true;
}

bool AETTable::make_cacheval_attr_val(const Asn1Value& title, AETNames::PersistType type,
                                      const DataUnit* value, Asn1Value& out) {
    // Builds SEQUENCE { title, INTEGER type, value }, with NULL standing for a value that does not
    // exist. On failure out is cleared, so that no half-built entry is left for the caller.
    Asn1Value t, v;
    bool ok = out.start_construct(TAG_SEQ) && out.add_component(title) && t.encode_int(type) &&
              out.add_component(t) &&
              (value ? v.encode_octets(TAG_GRAPHSTR, *value) : v.encode_null()) &&
              out.add_component(v);
    if (!ok) {
        out.clear();
        return raise_except<ResourceLimX>();
    }
    return true;
}

void AETTable::init_change_notif_info(const Asn1Value& title, AETNames::PersistType type,
                                      const DataUnit* old_value, const DataUnit* new_value,
                                      Asn1Value& change) {
    // By now the table has been changed and the reply encoded, so a failure here must not reach
    // the manager. It leaves change empty, and loc_act_req then skips the push.
    ExceptionFrame frame;
    change.clear();
    Asn1Value old_entry, new_entry;
    if (!make_cacheval_attr_val(title, type, old_value, old_entry) ||
        !make_cacheval_attr_val(title, type, new_value, new_entry))
        return;
    // One attribute id is paired with one old and one new entry. Both entries carry the same type,
    // the one passed in.
    OidArray ids;
    ids.append(AETNames::get_ns_entry_attr());
    Asn1ValueArray olds, news;
    olds.append(old_entry);
    news.append(new_entry);
    if (!MT_make_attr_chginfo(ids, olds, news, change))
        change.clear();
}

// ---- the store ----

DataUnit AETStoreImpl::the_host_name;
DataUnit AETStoreImpl::def_cmip_mpa_addr;

AETStoreImpl::AETStoreImpl() {
    // The buffer starts zeroed and its last byte is kept out of the call, so the name is
    // terminated even if it was cut short.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        fputs("Cannot get host name.\n", stderr);
        std::exit(1);
    }
    the_host_name = DataUnit(name);
    const char* mpa_host = Installation::getenv("QX_CMIP_MPA_DEFAULT_HOST");
    std::string h = mpa_host && *mpa_host && std::string(mpa_host) != "localhost"
                        ? mpa_host
                        : the_host_name.str();
    // The setting localhost counts as no setting, and the machine's own name is used instead. On a
    // host named alpha with neither variable set, the address becomes {,,,alpha:5557}.
    const char* port = Installation::getenv("QX_CMIP_MPA_DEFAULT_PORT");
    // Without a port setting the emulator's default adapter port.
    def_cmip_mpa_addr = DataUnit("{,,," + h + ":" + (port && *port ? port : "5557") + "}");
}

AETStoreImpl::AETStoreImpl(const DataUnit& p, const DataUnit& h) : AETStoreImpl() {
    path = p;
    host = h;
}

AETStoreImpl::~AETStoreImpl() {
    if (--ref_count == 0)
        AETGlobals::shutdown();
}

AETNamesImpl* AETStoreImpl::copy(const DataUnit& p, const DataUnit& h) {
    auto* out = new AETStoreImpl(p, h);
    // The copy shares the record store already open. Its init() then finds blob_ set and returns
    // without opening the path given here. The caller owns the returned object.
    out->blob_ = blob_;
    return out;
}

bool AETStoreImpl::init() {
    AETGlobals::init(2);
    if (!p_aet_cache)
        p_aet_cache = AETCache::init();
    // A second call, or a call on a copy, keeps the store that is open.
    if (blob_)
        return true;
    // Unset or empty selects the local DBM store; any other value selects the one that is also
    // given the host.
    const char* kind = Installation::getenv("QX_DB_SERVER_TYPE");
    constexpr int flags = O_RDWR | O_CREAT;
    constexpr mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;
    BlobStore* b = !kind || !*kind ? BlobDBM_alloc(path.str().c_str(), flags, mode, &init_error_)
                                   : Blobdbtools_alloc(path.str().c_str(), flags, mode,
                                                       host.str().c_str(), &init_error_);
    blob_.reset(b);
    return blob_ != nullptr;
}

// The return value says whether the lookup could be made; result says whether the title was found.
// type, if given, is the wanted type on entry and the actual type when an entry is found. entry is
// written only on r_found.
bool AETStoreImpl::fetch_raw(const Oid& key, AETNames::NS_Result& result, DataUnit& value,
                             AETNames::PersistType* type, AETCache** entry) {
    result = AETNames::r_not_found;
    if (AETCache* e = AETCache::find(key)) {
        value = e->value();
        if (type) {
            // A cached entry of another type is reported as not found, yet value and type still
            // describe it. Asking for t_volatile when the entry is persistent gives true,
            // r_not_found and type t_persistent.
            if (*type != AETNames::t_any && *type != e->type()) {
                *type = e->type();
                return true;
            }
            *type = e->type();
        }
        result = AETNames::r_found;
        if (entry)
            *entry = e;
        return true;
    }
    // Volatile entries live only in the cache, so the record store need not be asked.
    if (type && *type == AETNames::t_volatile)
        return true;
    if (!blob_) {
        result = AETNames::r_no_store;
        return false;
    }
    DataUnit record;
    if (!blob_->fetch(key.octets(), record)) {
        value = DataUnit();
        return true;
    }
    result = AETNames::r_found;
    value = record;
    // A fetched record enters the cache as persistent, and the next lookup of this key is answered
    // without the store.
    auto* e = new AETCache(key, record, AETNames::t_persistent); // held by the cache
    if (type)
        *type = AETNames::t_persistent;
    if (entry)
        *entry = e;
    return true;
}

bool AETStoreImpl::store_raw(const Oid& key, const DataUnit& value, AETNames::PersistType type,
                             char replace, AETNames::NS_Result& result) {
    result = AETNames::r_not_stored;
    if (!blob_) {
        result = AETNames::r_no_store;
        return false;
    }
    // Presence is judged by the cache alone: a title that is only in the record store counts as
    // absent until fetch_raw has brought it in. replace must agree with presence, or nothing is
    // written.
    AETCache* old = AETCache::find(key);
    if (old && !replace) {
        result = AETNames::r_present;
        return false;
    }
    if (!old && replace)
        return false;
    // The record is written before the cached entry changes, so that a refused write keeps
    // the entry that was there.
    if (type == AETNames::t_persistent && blob_->store(key.octets(), value, 1) < 0)
        return false;
    // A persistent entry turned volatile must not come back from the record store.
    if (old && old->type() == AETNames::t_persistent && type != AETNames::t_persistent &&
        blob_->remove(key.octets()) < 0)
        return false;
    // The old entry goes before the new one is made, because both are held under the same key.
    delete old;
    new AETCache(key, value, type); // held by the cache
    result = AETNames::r_done;
    return true;
}

bool AETStoreImpl::remove(const Oid& key, AETNames::NS_Result& result) {
    if (!blob_)
        return false;
    // The record goes too, whatever the cached entry's type: a removed title must not come
    // back at the next fetch or the next start.
    if (blob_->remove(key.octets()) < 0)
        return false;
    // Done after the record is removed, so a refused removal leaves the cached entry in place. A
    // title that is not cached gives a null pointer, which delete ignores.
    delete AETCache::find(key);
    result = AETNames::r_done;
    return true;
}

bool AETStoreImpl::mirror(const Oid& key, const DataUnit& value) {
    if (!blob_)
        return false;
    // Only the cache changes. A stored record under the same key stays on disk, hidden by the
    // volatile entry.
    delete AETCache::find(key);
    new AETCache(key, value, AETNames::t_volatile); // held by the cache
    return true;
}

void AETStoreImpl::unmirror(const Oid& key) {
    AETCache* e = AETCache::find(key);
    // A persistent entry under this key is left alone. Once the mirror is gone, the next fetch
    // finds any stored record again.
    if (e && e->type() == AETNames::t_volatile)
        delete e;
}

namespace {

bool list_match(const Oid& pattern, const Oid& key, AETNames::SubstringType substring) {
    const std::size_t n = pattern.num_arcs();
    if (n == 0)
        return true;
    if (key.num_arcs() < n)
        return false;
    if (substring == AETNames::s_initial)
        return pattern.is_prefix_of(key);
    if (substring == AETNames::s_final)
        return Oid_is_same_suffix(pattern, key);
    return true;
}

} // namespace

// Cached titles come first, then stored ones that are not cached, so no title is listed twice.
bool AETStoreImpl::list(const Oid& pattern, AETNames::NS_Result& result, OidArray& titles,
                        AETNames::SubstringType substring) {
    result = AETNames::r_done;
    titles.resize(0);
    // At most max_list titles: the rest are left out rather than written past the end.
    if (AETCache::p_cache)
        for (const auto& [key, entry] : *AETCache::p_cache) {
            (void)entry;
            if (titles.size() >= max_list)
                return true;
            if (list_match(pattern, key, substring))
                titles.append(key);
        }
    // Persistent titles not fetched since the start are listed from the record store.
    const std::size_t cached = AETCache::p_cache ? AETCache::p_cache->size() : 0;
    std::vector<DataUnit> stored;
    if (!blob_)
        return true;
    // Up to cached of the keys returned may be in the cache and get skipped below. With 3 cached
    // entries, 3 more keys than max_list are asked for to make up for them.
    if (!blob_->keys(stored, max_list + cached))
        return false;
    for (const DataUnit& k : stored) {
        if (titles.size() >= max_list)
            break;
        auto key = Oid::from_octets(k);
        // A stored key that does not decode as an identifier is passed over.
        if (key && !AETCache::find(*key) && list_match(pattern, *key, substring))
            titles.append(*key);
    }
    return true;
}

void AETStoreImpl::convert_null_addr_to_def_mpa(const Address& in, Address& out) {
    // An address that has a value is passed on unchanged. The default is set by the AETStoreImpl
    // constructor, so a store must have been built before this is called.
    out = in;
    if (in.value().empty())
        out = Address(ADDR_WORD_ENTITY, ADDR_FORM_TEXT, def_cmip_mpa_addr);
}

bool Oid_is_same_suffix(const Oid& a, const Oid& b) {
    static const Oid p240("2.40");
    const std::vector<std::uint32_t> x = a.arcs(), y = b.arcs();
    const std::size_t pa = p240.is_prefix_of(a) ? 2 : 0;
    const std::size_t pb = p240.is_prefix_of(b) ? 2 : 0;
    const std::size_t la = x.size() - pa, lb = y.size() - pb;
    if (la < lb) {
        for (std::size_t i = 0; i < la; ++i)
            if (x[pa + i] != y[y.size() - la + i])
                return false;
    } else {
        for (std::size_t i = 0; i < lb; ++i)
            if (x[x.size() - lb + i] != y[pb + i])
                return false;
    }
    return true;
}

// ---- the change push ----

namespace {

// One connection of its own to each server: the request port's access point holds only the
// MIS's connection, and a message for an unknown address would go to the MIS. The connection
// is made without waiting in the dispatcher; updates wait for it in a bounded queue.
class PushLink {
public:
    // The order of the members matters: name_ is built from host_ and port_, and handler_ is given
    // the address of sap_, so those must be declared first.
    explicit PushLink(std::string host, std::uint16_t port)
        : host_(std::move(host)), port_(port), name_(host_ + ":" + std::to_string(port_)),
          handler_("", "", 0, &sap_) {}
    ~PushLink() { give_up(nullptr); }
    // Not copyable, since the timer callback holds this object's address and handler_ holds that
    // of its sap_.
    PushLink(const PushLink&) = delete;
    PushLink& operator=(const PushLink&) = delete;

    void send(MT_GenMO& table, const Asn1Value& change, const Address& dest) {
        if (sap_.num_connections() > 0) {
            deliver(table, change, dest);
            return;
        }
        // Updates are small and a server that cannot be reached is given up after
        // connect_ms: the queue stays short, and the oldest update makes room.
        if (queue_.size() >= max_queued) {
            NS_error.write(("qx_dirsrv: push to " + name_ +
                            ": too many updates waiting, the "
                            "oldest dropped\n")
                               .c_str());
            queue_.pop_front();
        }
        // Queued before the connection is started, because start_connect() can finish at once,
        // either delivering the queue or clearing it.
        queue_.push_back({&table, change, dest});
        // fd_ is set only while a connection is being made, so a second update joins the attempt
        // under way.
        if (fd_ < 0)
            start_connect();
    }

private:
    struct Waiting {
        // Only the pointer is kept, so the table must outlive the updates that wait here.
        MT_GenMO* table;
        Asn1Value change;
        Address dest;
    };
    static constexpr std::size_t max_queued = 256;
    static constexpr long connect_ms = 5000;
    // With a test every 10 ms, a connection is looked at about 500 times before connect_ms ends
    // the attempt.
    static constexpr long poll_ms = 10;

    void deliver(MT_GenMO& table, const Asn1Value& change, const Address& dest) {
        Asn1Value action;
        action.encode_oid(TAG_CONT(2), AETNames::get_ns_updateaction());
        // A failed send is logged and the update is not queued again.
        if (!handler_.send_action(table, AETNames::get_ns_oc(), AETNames::get_ns_oi(), action,
                                  change, dest))
            NS_error.write(("qx_dirsrv: push to " + name_ + " failed\n").c_str());
    }

    void start_connect() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &res);
        if (rc != 0) {
            give_up(::gai_strerror(rc));
            return;
        }
        int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          res->ai_protocol);
        // errno is saved at once, since freeaddrinfo and close may change it before it is
        // reported.
        const int err = fd < 0                                              ? errno
                        : ::connect(fd, res->ai_addr, res->ai_addrlen) == 0 ? 0
                                                                            : errno;
        ::freeaddrinfo(res);
        // EINPROGRESS is the normal answer of a non-blocking connect, not a failure;
        // poll_connect() learns the outcome later.
        if (fd < 0 || (err != 0 && err != EINPROGRESS)) {
            if (fd >= 0)
                ::close(fd);
            give_up(std::strerror(err));
            return;
        }
        fd_ = fd;
        started_ = std::chrono::steady_clock::now();
        if (err == 0)
            connected();
        else
            timer_ = post_timer(poll_ms, poll_ms, poll_cb, this);
    }

    static void poll_cb(void* self, void*) { static_cast<PushLink*>(self)->poll_connect(); }

    void poll_connect() {
        pollfd pfd{fd_, POLLOUT, 0};
        // A zero time-out keeps the dispatcher from waiting. The socket becomes ready when the
        // attempt has ended, whether well or badly, and SO_ERROR tells which.
        if (::poll(&pfd, 1, 0) > 0) {
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
                soerr = errno;
            if (soerr != 0)
                give_up(std::strerror(soerr));
            else
                connected();
            return;
        }
        // Reached while the connection is still pending. The steady clock keeps the limit true
        // when the system time is changed.
        if (std::chrono::steady_clock::now() - started_ > std::chrono::milliseconds(connect_ms))
            give_up("connection timed out");
    }

    void connected() {
        stop_timer();
        const int fd = fd_;
        // Cleared before the descriptor is handed over, so that give_up() cannot close it. If the
        // attach fails, it is closed here, once.
        fd_ = -1;
        if (sap_.attach(fd) < 0) {
            ::close(fd);
            give_up("cannot attach the connection");
            return;
        }
        std::deque<Waiting> ready;
        // The queue is emptied into a local list, so that the loop does not walk a queue that a
        // later send() could alter. Updates go out oldest first.
        ready.swap(queue_);
        for (Waiting& w : ready)
            deliver(*w.table, w.change, w.dest);
    }

    // Drops what waits; `why` (when given) is reported with the number of updates lost.
    void give_up(const char* why) {
        // The timer is stopped first, as its callback would otherwise test a closed descriptor or,
        // from the destructor, a destroyed object. The link stays usable: the next send() starts a
        // new attempt.
        stop_timer();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        if (why)
            NS_error.write(("qx_dirsrv: cannot reach the event-distribution server at " + name_ +
                            ": " + why + "; " + std::to_string(queue_.size()) +
                            " update(s) not delivered\n")
                               .c_str());
        queue_.clear();
    }

    void stop_timer() {
        if (timer_)
            purge_timer(timer_);
        // Zero means no timer, so calling this again does nothing.
        timer_ = 0;
    }

    std::string host_;
    std::uint16_t port_;
    std::string name_;
    MessageSAP sap_;
    MT_MISHandler handler_;
    int fd_ = -1;
    TimerHandle timer_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::deque<Waiting> queue_;
};

PushLink& link_for(const PaddrParts& parts) {
    // Kept to the end of the process, past the dispatcher's own statics.
    static auto* links = new std::map<std::string, std::unique_ptr<PushLink>>;
    // Links are keyed by host and port, not by title, so titles with the same address share one
    // connection. Entries are not removed, which keeps the returned reference valid.
    auto& link = (*links)[parts.host + ":" + std::to_string(parts.port)];
    if (!link)
        link = std::make_unique<PushLink>(parts.host, parts.port);
    return *link;
}

void push_failed(const Oid& title, const char* why) {
    NS_error.write(("qx_dirsrv: no update for the event-distribution server " + title.dotted() +
                    ": " + why + "\n")
                       .c_str());
}

} // namespace

// Finds the servers by the start of their titles in the table itself, then hands the change to the
// link for each address. The handler passed in is not used, since each link sends through its own.
void ScribListEntry::send_to_all(MT_MISHandler& mis, MT_GenMO& table, Asn1Value& change) {
    (void)mis;
    Oid pattern;
    if (!AETGlobals::make_up_aetitle("qx_evdist", -1, pattern))
        return (void)NS_FAIL(ProcessFailX, AETGlobals::make_up_aetitle("qx_evdist", -1, pattern));
    OidArray titles;
    AETNames::NS_Result result = 0;
    if (!AET_names_p->list_aetitles(pattern, result, titles, AETNames::s_initial))
        return (void)NS_FAIL(ProcessFailX, AET_names_p->list_aetitles(pattern, result, titles, 0));
    NS_debug.print("send_to_all: match_list.size = %d\n", static_cast<int>(titles.size()));
    // A server that cannot be reached is reported and the others still get the change.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        Address paddr, mpa;
        // result is tested as well as the return value, because a lookup can succeed without
        // finding the title.
        if (!AET_names_p->get_aetitle(titles[i], result, paddr, &mpa) ||
            result != AETNames::r_found) {
            push_failed(titles[i], "its address cannot be read");
            continue;
        }
        // A text address is encoded first, since both break_up_paddr and the send take the encoded
        // value. The form is updated with the value so that the two agree.
        if (paddr.form() == ADDR_FORM_TEXT) {
            DataUnit encoded;
            if (create_paddr(paddr.value(), encoded) != 1) {
                push_failed(titles[i], "its address is no presentation address");
                continue;
            }
            paddr.set_value(encoded);
            paddr.set_form(ADDR_FORM_ENCODED);
        }
        PaddrParts parts;
        if (break_up_paddr(paddr.value(), parts) != 1) {
            push_failed(titles[i], "its address names no host and port");
            continue;
        }
        // This may only queue the change. A server that turns out to be unreachable later is
        // reported by its link.
        link_for(parts).send(table, change, paddr);
    }
}
