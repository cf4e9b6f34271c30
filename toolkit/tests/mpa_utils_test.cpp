// CMIS helpers: list parsing, the encodings read back by openssl, names, error parameters,
// event reports and the access check.
#include "toolkit/mitutils.h"
#include "toolkit/mpa_utils.h"

#include "ber_check.h"
#include "sap_pair.h"
#include "vqa/dn_text.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

Asn1Value oid_val(Asn1Tag tag, const char* dotted) {
    Asn1Value v;
    v.encode_oid(tag, Oid(dotted));
    return v;
}
// The tag can be replaced, which lets the same helper build local ids under [1] and modify
// operators under [2].
Asn1Value int_val(std::int32_t n, Asn1Tag tag = TAG_INT) {
    Asn1Value v;
    v.encode_int(tag, n);
    return v;
}
Asn1Value str_val(const char* s) {
    Asn1Value v;
    v.encode_string(TAG_PRINTSTR, s);
    return v;
}
Asn1Value cons(Asn1Tag tag, std::initializer_list<Asn1Value> comps) {
    Asn1Value v;
    v.start_construct(tag);
    for (const Asn1Value& c : comps)
        v.add_component(c);
    return v;
}
// A name component holding a single assertion: a SET around one SEQUENCE of attribute OID and
// printable string.
Asn1Value rdn(const char* oid, const char* value) {
    return cons(TAG_SET, {cons(TAG_SEQ, {oid_val(TAG_OID, oid), str_val(value)})});
}
// Gives one line for each element, starting with its nesting depth, as openssl reads the octets.
// The encoding is thus checked by a second reader and not by the code that wrote it.
Lines parsed(const Asn1Value& v) {
    bool ok = false;
    Lines l = ber_structure(v, &ok);
    EXPECT_TRUE(ok) << "openssl could not read " << v.dump();
    return l;
}

TEST(CmisEncodings, AssertionAndReplyListReadBackByOpenssl) {
    Asn1Value ava;
    ASSERT_TRUE(make_ava(Oid("2.5.4.3"), int_val(5), ava));
    // The id is re-tagged to [0], while the value keeps its own tag.
    EXPECT_EQ(parsed(ava), (Lines{"0 cons SEQUENCE", "1 prim cont [ 0 ]", "1 prim INTEGER :05"}));

    OidArray ids;
    Asn1ValueArray vals;
    ids.resize(3);
    vals.resize(3);
    ids[0] = Oid("1.2.3");
    ids[1] = Oid("1.2.4");
    ids[2] = Oid("1.2.5");
    vals[0] = int_val(1);
    vals[2] = str_val("x"); // vals[1] empty: left out of the reply
    Asn1Value list;
    ASSERT_TRUE(make_attr_resp_list(ids, vals, list));
    EXPECT_EQ(parsed(list), (Lines{"0 cons cont [ 6 ]", "1 cons SEQUENCE", "2 prim cont [ 0 ]",
                                   "2 prim INTEGER :01", "1 cons SEQUENCE", "2 prim cont [ 0 ]",
                                   "2 prim PRINTABLESTRING :x"}));
    // No attributes still give a [6] construct, with nothing inside it, and not an empty value.
    OidArray none;
    Asn1ValueArray no_vals;
    Asn1Value empty_list;
    ASSERT_TRUE(MT_make_attr_resp_list(none, no_vals, empty_list));
    EXPECT_EQ(parsed(empty_list), (Lines{"0 cons cont [ 6 ]"}));
}

TEST(CmisEncodings, SetStatusEntriesCarryTheOperatorOnlyFor24And25) {
    Asn1Value list;
    // Each call adds one entry: the first starts the list from an empty value, the second appends
    // to it. Status 5 drops the operator passed as last argument, while 24, read back as
    // hexadecimal 18, writes it under [2]. The empty value of the first entry is left out.
    ASSERT_TRUE(make_set_info_status(5, Oid("1.2.3"), Asn1Value(), list, 1));
    ASSERT_TRUE(make_set_info_status(24, Oid("1.2.4"), int_val(7), list, 2));
    EXPECT_EQ(parsed(list),
              (Lines{"0 cons cont [ 6 ]", "1 cons cont [ 0 ]", "2 prim ENUMERATED :05",
                     "2 prim cont [ 0 ]", "1 cons cont [ 0 ]", "2 prim ENUMERATED :18",
                     "2 prim cont [ 2 ]", "2 prim cont [ 0 ]", "2 prim INTEGER :07"}));
}

TEST(CmisEncodings, ChangeInformationBothForms) {
    OidArray ids;
    Asn1ValueArray olds, news;
    ids.resize(2);
    olds.resize(2);
    news.resize(2);
    ids[0] = Oid("1.2.3");
    ids[1] = Oid("1.2.4");
    olds[0] = int_val(1);
    olds[1] = int_val(2);
    news[0] = int_val(3); // news[1] empty: the entry has id and old value only
    Asn1Value info;
    // Old and new values are wrapped whole, so the INTEGER remains visible inside [1] and [2]. In
    // the second form below, [1] and [2] replace the value's own tag and are primitive.
    ASSERT_TRUE(make_attr_chginfo(ids, olds, news, info));
    EXPECT_EQ(
        parsed(info),
        (Lines{"0 cons SEQUENCE", "1 prim ENUMERATED :01", "1 cons cont [ 1 ]", "2 prim cont [ 0 ]",
               "2 prim cont [ 0 ]", "1 cons SET", "2 cons SEQUENCE", "3 prim cont [ 0 ]",
               "3 cons cont [ 1 ]", "4 prim INTEGER :01", "3 cons cont [ 2 ]", "4 prim INTEGER :03",
               "2 cons SEQUENCE", "3 prim cont [ 0 ]", "3 cons cont [ 1 ]", "4 prim INTEGER :02"}));

    // The engine's form re-tags the values, leaves out an empty old value, needs the new one.
    olds[0] = Asn1Value();
    news[1] = int_val(4);
    Asn1Value mt;
    ASSERT_TRUE(MT_make_attr_chginfo(ids, olds, news, mt));
    // The first entry has no old value and goes from the id straight to [2], while the second
    // carries both [1] and [2].
    EXPECT_EQ(parsed(mt),
              (Lines{"0 cons SEQUENCE", "1 prim ENUMERATED :01", "1 cons cont [ 1 ]",
                     "2 prim cont [ 0 ]", "2 prim cont [ 0 ]", "1 cons SET", "2 cons SEQUENCE",
                     "3 prim cont [ 0 ]", "3 prim cont [ 2 ]", "2 cons SEQUENCE",
                     "3 prim cont [ 0 ]", "3 prim cont [ 1 ]", "3 prim cont [ 2 ]"}));
    // The new value is required in this form, so one gap fails the whole call. The error is dealt
    // with inside and must not stay pending for the caller.
    news[0] = Asn1Value();
    Asn1Value failed;
    EXPECT_FALSE(MT_make_attr_chginfo(ids, olds, news, failed));
    EXPECT_FALSE(except_pending()); // its own scope
}

TEST(CmisLists, GetListCases) {
    OidArray ids;
    Asn1ValueArray vals;
    ids.resize(1);
    ids[0] = Oid("9.9");
    // An empty set is a success that leaves the caller's arrays as they were, so old contents can
    // remain in them. An entirely empty value is a failure.
    EXPECT_TRUE(parse_get_attr_list(cons(TAG_SET, {}), ids, vals));
    EXPECT_EQ(ids.size(), 1u); // untouched
    EXPECT_FALSE(parse_get_attr_list(Asn1Value(), ids, vals));

    // The id is accepted both under context tag 0 and as a plain OBJECT IDENTIFIER. vals is sized
    // to match the ids, with empty entries.
    Asn1Value good = cons(TAG_SET, {oid_val(TAG_CONT(0), "1.2.3"), oid_val(TAG_OID, "1.2.4")});
    ASSERT_TRUE(parse_get_attr_list(good, ids, vals));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], Oid("1.2.3"));
    EXPECT_EQ(ids[1], Oid("1.2.4"));
    EXPECT_TRUE(vals[0].empty());

    // A local id cannot be expressed as an Oid, so the result is false. The element after it is
    // still stored at its own index, which shows that positions do not move up.
    Asn1Value local = cons(TAG_SET, {int_val(3, TAG_CONT(1)), oid_val(TAG_CONT(0), "1.2.5")});
    EXPECT_FALSE(parse_get_attr_list(local, ids, vals));
    EXPECT_EQ(ids[1], Oid("1.2.5")); // the walk went on past the refused element
    EXPECT_FALSE(except_pending());
}

TEST(CmisLists, ModificationListCases) {
    Asn1Value list =
        cons(TAG_SET,
             {cons(TAG_SEQ, {oid_val(TAG_CONT(0), "1.1"), int_val(7)}),              // replace
              cons(TAG_SEQ, {int_val(3, TAG_CONT(2)), oid_val(TAG_CONT(0), "1.2")}), // default
              cons(TAG_SEQ, {int_val(1, TAG_CONT(2)), oid_val(TAG_CONT(0), "1.3"), int_val(8)})});
    OidArray ids;
    Asn1ValueArray vals;
    I32Array ops;
    // An entry without an operator counts as 0, replace. Operator 3, set to default, needs no
    // value, so two components are enough and the value comes back empty.
    ASSERT_TRUE(parse_mod_attr_list(list, ids, vals, ops));
    EXPECT_EQ(ops[0], 0);
    EXPECT_EQ(vals[0], int_val(7));
    EXPECT_EQ(ops[1], 3);
    EXPECT_TRUE(vals[1].empty());
    EXPECT_EQ(ops[2], 1);
    EXPECT_EQ(ids[2], Oid("1.3"));

    Asn1Value no_value = cons(TAG_SET, {cons(TAG_SEQ, {oid_val(TAG_CONT(0), "1.1")}),
                                        cons(TAG_SEQ, {oid_val(TAG_CONT(0), "1.4"), int_val(9)})});
    // The first entry is a replace without a value, which makes the result false. The second is
    // parsed all the same and lands at index 1.
    EXPECT_FALSE(MT_parse_mod_attr_list(no_value, ids, vals, ops));
    EXPECT_EQ(ids[1], Oid("1.4"));
    EXPECT_EQ(vals[1], int_val(9));
}

TEST(CmisLists, CreateListAndAssertions) {
    Asn1Value ava;
    make_ava(Oid("1.5"), int_val(2), ava);
    OidArray ids;
    Asn1ValueArray vals;
    ASSERT_TRUE(parse_cr_attr_list(cons(TAG_SET, {ava}), ids, vals));
    EXPECT_EQ(ids[0], Oid("1.5"));
    EXPECT_EQ(vals[0], int_val(2));

    // One component too many for an assertion, which must hold exactly an id and a value.
    Asn1Value three = cons(TAG_SEQ, {oid_val(TAG_CONT(0), "1.5"), int_val(1), int_val(2)});
    Oid id;
    Asn1Value v;
    {
        ExceptionFrame frame;
        EXPECT_FALSE(break_up_ava(three, id, v));
        ASSERT_EQ(frame.kind(), EXCEPT_INVALID);
        // rfind with position 0 tests for a prefix. The text ends in a source line number that
        // moves with each edit, so it is not compared.
        EXPECT_EQ(
            std::string(frame.pending()->reason()).rfind("Failed \"!aid\" in mpa_utils line ", 0),
            0u);
    }
    {
        ExceptionFrame frame;
        EXPECT_FALSE(MT_break_up_ava(int_val(1), id, v));
        // The expected text is rebuilt with the line number taken from the reason itself, the
        // digits after its last space. The condition and the module name are therefore checked,
        // but the number is not.
        EXPECT_STREQ(
            frame.pending()->reason(),
            failed_text(
                "ava.tag() == TAG_SEQ", "mitutils",
                std::stoi(std::string(frame.pending()->reason())
                              .substr(std::string(frame.pending()->reason()).rfind(' ') + 1)))
                .c_str());
    }
    Oid rid;
    Asn1Value rval;
    ASSERT_TRUE(decode_rdn(rdn("2.5.4.3", "abc"), rid, rval));
    EXPECT_EQ(rid, Oid("2.5.4.3"));
    EXPECT_EQ(rval, str_val("abc"));

    Asn1Value oi = cons(TAG_CONT(2), {});
    // The component is appended in place, so oi must already be a construct with the wanted name
    // tag.
    ASSERT_TRUE(add_last_rdn(oi, Oid("2.5.4.3"), str_val("abc")));
    EXPECT_EQ(oi, cons(TAG_CONT(2), {rdn("2.5.4.3", "abc")}));
}

TEST(CmisNames, FullAndLocalNamesHashAndCompareAlike) {
    // The full name starts with the system component and the local one leaves it out. Both mean
    // the same object, so they must hash alike and compare as 0, or a table keyed by names would
    // hold the object twice.
    Asn1Value sys = rdn("2.9.3.4.4.4", "host"), a = rdn("1.1", "a"), b = rdn("1.2", "b");
    Asn1Value full = cons(TAG_CONT(2), {sys, a, b});
    Asn1Value local = cons(TAG_CONT(4), {a, b});
    EXPECT_EQ(hash_oi(&full), hash_oi(&local));
    EXPECT_EQ(MT_hash_oi(&full), hash_oi(&full));
    EXPECT_EQ(cmp_ois(&full, &local), 0);
    EXPECT_EQ(MT_diff_ois(&local, &full), 0);
    Asn1Value short_full = cons(TAG_CONT(2), {sys, a});
    // Zero means equal here. Without its system part the full name is just {a}, which is shorter
    // than {a, b}.
    EXPECT_EQ(cmp_ois(&short_full, &local), 1);
    Asn1Value local_ba = cons(TAG_CONT(4), {b, a});
    // The order of components counts: the same two components swapped make another name.
    EXPECT_EQ(cmp_ois(&local, &local_ba), 1);
    Asn1Value empty_full = cons(TAG_CONT(2), {}), empty_local = cons(TAG_CONT(4), {});
    // The two empty forms hash differently, 1 for the full and 0 for the local one. A value that
    // is no name at all also gives 0.
    EXPECT_EQ(hash_oi(&empty_full), 1u);
    EXPECT_EQ(hash_oi(&empty_local), 0u);
    Asn1Value other = int_val(1);
    EXPECT_EQ(hash_oi(&other), 0u);
}

TEST(CmisValues, EncodesTextByModuleAndType) {
    Asn1Value oid = enc("CMIP-1", "OBJECT IDENTIFIER", "{ 1 3 6 1 }");
    EXPECT_EQ(oid, oid_val(TAG_OID, "1.3.6.1"));
    // The text holds one component, and the result carries the tag of a full name, [2].
    Asn1Value dn = MT_my_dn("distinguishedName:{ {{systemId,\"h\"}}}");
    ASSERT_FALSE(dn.empty());
    EXPECT_EQ(dn.tag(), TAG_CONT(2));
    EXPECT_EQ(dn.num_comps(), 1);
    EXPECT_FALSE(get_fdn_table_dn().empty());
}

// The object and the reference object get different names, so an error reply that picked the wrong
// one would show. The same fields are set whatever type is asked for.
MessagePtr request_with_fields(MessType type) {
    MessagePtr r(Message::new_message(type));
    r->set_invoke_id(42);
    r->set_oc(oid_val(TAG_CONT(0), "1.2.3"));
    r->set_oi(cons(TAG_CONT(2), {rdn("1.1", "a")}));
    r->set_filter(cons(TAG_CONT(9), {}));
    r->set_ref_oi(cons(TAG_CONT(2), {rdn("1.1", "ref")}));
    return r;
}

TEST(CmisReplies, ErrorParametersByType) {
    MessagePtr req = request_with_fields(SET_REQ);
    // The cast gives access to the class, object and filter accessors. req remains the owner, and
    // the references taken below lead into it.
    auto* request = static_cast<ObjReqMess*>(req.get());
    Asn1Value first = int_val(1), second = int_val(2);
    const Asn1Value& oc = request->oc();
    const Asn1Value& oi = request->oi();
    // params lists what is expected from position 0 on, and the loop requires every later position
    // to be empty. Types such as 13 and 60 therefore expect no parameters at all.
    struct Case {
        MessType type;
        std::vector<Asn1Value> params;
    } cases[] = {
        {14, {oc}},
        {15, {oi}},
        {22, {oc, oi, Asn1Value(), second}},
        {23, {oc, oi, first, second}},
        {24, {oc, oi, first}},
        {25, {oi}},
        {26, {request->ref_oi()}},
        {18, {request->filter()}},
        {35, {oc, oi}},
        {13, {}},
        {60, {}},
        {38, {}},
    };
    for (const Case& c : cases) {
        MessagePtr reply(Message::new_message(c.type));
        // Type 22 gets an empty first value on purpose: position 2 must then stay empty while the
        // second value keeps position 3, rather than moving down.
        fill_in_err_resp(reply.get(), request, c.type == 22 ? Asn1Value() : first, second);
        for (int i = 0; i < Message::num_err_params; ++i) {
            Asn1Value want = i < static_cast<int>(c.params.size()) ? c.params[i] : Asn1Value();
            EXPECT_EQ(reply->err_param(i), want) << "type " << c.type << " parameter " << i;
        }
    }
    // The engine's form takes the request's fields only.
    MessagePtr mt22(Message::new_message(22)), mt24(Message::new_message(24));
    // Type 22 gets no parameters in this form, not even the class. Type 24 gets class and object,
    // and its position 2 stays empty because there is no extra value to pass.
    MT_fill_in_err_resp(mt22.get(), request);
    MT_fill_in_err_resp(mt24.get(), request);
    EXPECT_TRUE(mt22->err_param(0).empty());
    EXPECT_EQ(mt24->err_param(0), oc);
    EXPECT_EQ(mt24->err_param(1), oi);
    EXPECT_TRUE(mt24->err_param(2).empty());
}

class NotifTest : public SapPair {};

TEST_F(NotifTest, EventReportPrefixesFullNamesWithTheLocalSystem) {
    // Must be set before the report is issued, since it supplies the component put in front of the
    // full name.
    dn_set_local_system("thehost");
    Asn1Value a = rdn("1.1", "a"), b = rdn("1.2", "b");
    Asn1Value oc = oid_val(TAG_CONT(0), "1.2.3");
    Asn1Value info = int_val(5);
    Address dest(3, 8, DataUnit("dest"));
    ASSERT_TRUE(
        issue_notif(&client, dest, Oid("2.9.3.2.10.1"), cons(TAG_CONT(2), {a, b}), oc, info));
    MessagePtr ev = next_at_server();
    ASSERT_TRUE(ev);
    EXPECT_EQ(ev->type(), EVENT_REP);
    EXPECT_EQ(ev->mode(), 1);
    // The name was passed as {a, b} and arrives with the system component as its first element,
    // under the same tag.
    EXPECT_EQ(ev->oi(), cons(TAG_CONT(2), {dn_local_system_rdn(), a, b}));
    EXPECT_EQ(ev->event_type(), oid_val(TAG_CONT(6), "2.9.3.2.10.1"));
    EXPECT_EQ(ev->event_time().tag(), TAG_CONT(5));
    EXPECT_EQ(ev->event_info(), info);

    // A local name is relative to the system already, so it goes out unchanged.
    Asn1Value local = cons(TAG_CONT(4), {a});
    ASSERT_TRUE(issue_notif(&client, dest, Oid("2.9.3.2.10.1"), local, oc, info));
    MessagePtr ev2 = next_at_server();
    ASSERT_TRUE(ev2);
    EXPECT_EQ(ev2->oi(), local);
}

TEST_F(NotifTest, ReplyCarriesInvokeIdAndSwappedAddresses) {
    MessagePtr req = request_with_fields(SET_REQ);
    req->set_source(Address(3, 8, DataUnit("manager")));
    req->set_destination(Address(3, 8, DataUnit("agent")));
    std::vector<MessagePtr> replies;
    // The request is released into send, so req is empty from here on. The later checks compare
    // against the copy that reached the server.
    ASSERT_EQ(client.send(
                  req.release(),
                  [&](void* calldata) {
                      // The received message is handed to a MessagePtr in replies, which then owns
                      // it. The callback runs while pump_until turns the loop, so replies must
                      // outlive that wait.
                      Message* m = nullptr;
                      if (client.receive_response(ResponseHandle(calldata), m))
                          replies.emplace_back(m);
                  },
                  MT_SEND_TIMEOUT),
              1);
    MessagePtr got = next_at_server();
    ASSERT_TRUE(got);
    // The empty first value and the 9 should end up as an empty parameter 2 and a parameter 3 of
    // 9, as in the table of error parameters.
    ASSERT_TRUE(send_resp_to_source(&server, 22, got.get(), Asn1Value(), int_val(9)));
    ASSERT_TRUE(pump_until([&] { return !replies.empty(); }));
    const Message& r = *replies[0];
    EXPECT_EQ(r.type(), 22);
    EXPECT_EQ(r.invoke_id(), 42);
    // The addresses change places: the agent, destination of the request, is the source of the
    // reply.
    EXPECT_EQ(r.source().value(), DataUnit("agent"));
    EXPECT_EQ(r.destination().value(), DataUnit("manager"));
    EXPECT_EQ(r.err_param(0), got->oc());
    EXPECT_EQ(r.err_param(1), got->oi());
    EXPECT_TRUE(r.err_param(2).empty());
    EXPECT_EQ(r.err_param(3), int_val(9));
}

class FakeAce : public ACE {
public:
    ACEResult check_access(const ACEReqData& d) override {
        // Counted before anything is thrown, so calls tells whether the check was consulted,
        // whatever came of it.
        ++calls;
        last_op = d.operation;
        if (throw_mode == 1)
            throw ACEException("denied by rule");
        if (throw_mode == 2)
            throw 7;
        return ACEResult{verdict};
    }
    // The verdict is not zero, so a result passed on from here can be told from the 0 that stands
    // for a refusal.
    int calls = 0, last_op = -1, verdict = 5, throw_mode = 0;
};

TEST(CmisAccess, OperationCodesAndRefusals) {
    FakeAce ace;
    MessagePtr req = request_with_fields(GET_REQ);
    auto* r = static_cast<ObjReqMess*>(req.get());
    // Pairs of message type and the operation code the check must see. Types 1 and 6 share code 3.
    struct {
        MessType type;
        int op;
    } map[] = {{1, 3}, {6, 3}, {2, 4}, {3, 0}, {4, 1}, {5, 2}};
    for (auto m : map) {
        EXPECT_EQ(perform_access_control(&ace, m.type, r->oc(), r->oi(), r, nullptr), 5);
        EXPECT_EQ(ace.last_op, m.op);
    }
    int calls = ace.calls;
    // An event report has no operation code: it is refused with 0, and the unchanged count shows
    // that the check was not called.
    EXPECT_EQ(perform_access_control(&ace, EVENT_REP, r->oc(), r->oi(), r, nullptr), 0);
    EXPECT_EQ(ace.calls, calls);
    // Both kinds of exception, the declared one and a bare int, must be turned into a refusal and
    // not reach the caller.
    ace.throw_mode = 1;
    EXPECT_EQ(perform_access_control(&ace, GET_REQ, r->oc(), r->oi(), r, nullptr), 0);
    ace.throw_mode = 2;
    EXPECT_EQ(perform_access_control(&ace, GET_REQ, r->oc(), r->oi(), r, nullptr), 0);
}

TEST(CmisAddresses, HashAndEqualityUseTheBytesOnly) {
    // x and y share their bytes but differ in both numbers, and z holds the same bytes as x in
    // another order.
    Address x(3, 8, DataUnit("ab")), y(1, 2, DataUnit("ab")), z(3, 8, DataUnit("ba"));
    EXPECT_EQ(addr_eq(&x, &y), 0);
    // Swapped bytes hash alike, so a hash match does not prove equality and addr_eq has to decide.
    // It returns 0 for equal addresses and 1 for different ones.
    EXPECT_EQ(addr_hash(&x), addr_hash(&z));
    EXPECT_EQ(addr_eq(&x, &z), 1);
    // The list is shared by the whole program, so the test measures growth and not size. y counts
    // as already present because its bytes match those of x, hence two additions and one new
    // entry.
    std::size_t before = AddrListEntry::count();
    AddrListEntry::add_address(x, nullptr);
    AddrListEntry::add_address(y, nullptr);
    EXPECT_EQ(AddrListEntry::count(), before + 1);
}

} // namespace
