// Messages and the wire codec: copies, printing, every field through encode and decode, empty
// against NULL, control PDUs, the frame reader, and bodies read by an independent BER reader.
#include "vqa/message.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The helpers down to make() build the values the tests put into messages. A BER integer takes as
// few octets as its sign allows: 4 becomes 02 01 04, 127 still fits one content octet, 128 needs
// two (00 80).
Asn1Value int_value(std::int32_t v) {
    Asn1Value a;
    a.encode_int(v);
    return a;
}

// The tag is a parameter because the same object identifier travels under different tags. TAG_OID
// gives the universal one, TAG_CONT(n) a context tag in its place. "1.2.3" under TAG_CONT(0) is 80
// 02 2A 03, the first two arcs folded into 1 * 40 + 2 = 42.
Asn1Value oid_value(Asn1Tag tag, const char *dotted) {
    Asn1Value a;
    a.encode_oid(tag, Oid(dotted));
    return a;
}

// A BER NULL, 05 00, is a value in its own right. A field set to it counts as present, unlike a
// default Asn1Value, which is empty and stands for a field that was not set.
Asn1Value null_value() {
    Asn1Value a;
    a.encode_null();
    return a;
}

// Components are added in the order given, also for TAG_SET: nothing here sorts them, so the order
// in a test is the order in the bytes. An empty list still makes a value, a tag with length zero:
// seq_of({}, TAG_CONT(9)) is A9 00.
Asn1Value seq_of(std::initializer_list<Asn1Value> items, Asn1Tag tag = TAG_SEQ) {
    Asn1Value a;
    a.start_construct(tag);
    for (const auto &i : items)
        a.add_component(i);
    return a;
}

// Takes a C string, so the text ends at its first NUL. The header before the text grows with it:
// two octets up to 127 characters, three up to 255, four up to 65535 and five beyond. The length
// tests below count on these steps.
Asn1Value text_value(const char *s) {
    Asn1Value a;
    a.encode_string(TAG_GRAPHSTR, s);
    return a;
}

// Takes ownership of the raw pointer new_message returns. Tests also pass plain numbers such as 23
// and 38, for which new_message makes an error message.
MessagePtr make(MessType type) {
    return MessagePtr(Message::new_message(type));
}

// One message per role, every field its role uses filled.
std::vector<MessagePtr> sample_messages() {
    // The order and number of these messages are relied on. Tests take [0] as the scoped get and
    // [6] as the error with parameters, and EncodingsStayByForByte pairs each message with the
    // expected string at the same index. A new message here needs its string there too.
    std::vector<MessagePtr> out;
    Asn1Value dn =
        seq_of({seq_of({seq_of({oid_value(TAG_OID, "2.9.3.2.7.4"), text_value("h")})}, TAG_SET)},
               TAG_CONT(2));

    auto get = make(GET_REQ);
    get->set_invoke_id(7);
    get->set_form(FORM_SCOPED);
    get->set_source(Address(3, 8, DataUnit("mgr:1")));
    get->set_destination(Address(3, 8, DataUnit("{,,,h:5557}")));
    get->set_oc(oid_value(TAG_CONT(0), "2.9.3.4.3.42"));
    get->set_oi(dn);
    get->set_scope(MessScope(2, 3));
    // A filter without components: it must survive as a constructed value of length zero and not
    // be taken for a filter that was never set.
    get->set_filter(seq_of({}, TAG_CONT(9)));
    get->set_access_control(null_value());
    get->set_sync(MessSync(1));
    get->set_attr_ids(seq_of({oid_value(TAG_CONT(0), "1.2.3")}, TAG_SET));
    out.push_back(std::move(get));

    auto set = make(SET_REQ);
    // Invoke ids are signed. Across the samples they run from a small positive number through -5
    // to both ends of 32 bits, so sign extension and each end of the range go through the codec.
    set->set_invoke_id(-5);
    set->set_mode(MODE_UNCONFIRMED);
    set->set_mod_list(seq_of({seq_of({oid_value(TAG_CONT(0), "1.2.3"), int_value(4)})}));
    set->set_trailer_kind(21);
    set->set_trailer(null_value());
    out.push_back(std::move(set));

    auto action = make(ACTION_REQ);
    action->set_invoke_id(2147483647);
    action->set_action_type(oid_value(TAG_CONT(2), "1.3.6.1.4.1.32473.2.2.2.1.9.3"));
    action->set_action_info(seq_of({int_value(1)}));
    out.push_back(std::move(action));

    auto create = make(CREATE_REQ);
    create->set_oi(dn);
    create->set_ref_oi(dn);
    create->set_attr_list(seq_of({seq_of({oid_value(TAG_CONT(0), "1.2"), null_value()})}, TAG_SET));
    out.push_back(std::move(create));

    auto event = make(EVENT_REP);
    event->set_mode(MODE_UNCONFIRMED);
    event->set_event_type(oid_value(TAG_CONT(6), "2.9.3.2.10.6"));
    // One time value serves both the event time here and the current time of the linked reply
    // below. It carries tag [5] in both places, so the codec has to keep a value's own tag
    // whatever field it is stored in.
    Asn1Value when;
    when.encode_gentime(TAG_CONT(5), 1000000000);
    event->set_event_time(when);
    event->set_event_info(seq_of({}, TAG_SET));
    out.push_back(std::move(event));

    auto linked = make(ACTION_RES);
    linked->set_linked(1);
    linked->set_action_type(oid_value(TAG_CONT(2), "1.2"));
    linked->set_action_reply(text_value("x"));
    linked->set_current_time(when);
    out.push_back(std::move(linked));

    auto error = make(23);
    // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit an int
    // and its negation would start from a wider type.
    error->set_invoke_id(-2147483647 - 1);
    error->set_err_param(0, oid_value(TAG_CONT(0), "1.2"));
    error->set_err_param(1, dn);
    error->set_err_param(3, null_value()); // a gap before it stays a gap
    error->set_err_word(1);
    out.push_back(std::move(error));

    out.push_back(make(NOT_SUPPORTED_ERR)); // nothing but the type
    auto high = make(CANCEL_GET_RES);
    // Where plain char is signed this is -1, where it is unsigned 255. The cast makes the stored
    // bits the same on both, and the expected bytes of this message pin how such a value is
    // written.
    high->set_linked(static_cast<char>(0xFF));
    // An address with no bytes but a non-zero first number, at the top of its unsigned 32 bits. It
    // needs five content octets as a BER integer, since a leading zero keeps it from reading as
    // negative.
    high->set_source(Address(0xFFFFFFFFu, 0, DataUnit()));
    out.push_back(std::move(high));
    return out;
}

// Encodes and decodes without the frame header. A failed decode is reported with EXPECT, because
// gtest's ASSERT macros return without a value and can't be used in a function that returns one.
// Callers therefore check the returned pointer with ASSERT_TRUE before they use it.
MessagePtr round_trip(const Message &m) {
    DataUnit body = qxwire::encode_message(m);
    qxwire::Pdu pdu;
    std::string error;
    EXPECT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
    return std::move(pdu.message);
}

// The kind of object depends on the type number alone. A dynamic_cast would also accept a class
// derived from the one named; the copy and wire tests compare typeid and so demand the exact
// class.
TEST(Message, NewMessageMakesTheKindOfItsType) {
    MessagePtr ev = make(EVENT_REP), cr = make(CREATE_REQ), res = make(GET_RES), err = make(38),
               get = make(GET_REQ);
    EXPECT_NE(dynamic_cast<EventReq *>(ev.get()), nullptr);
    EXPECT_NE(dynamic_cast<CreateReq *>(cr.get()), nullptr);
    EXPECT_NE(dynamic_cast<ObjResMess *>(res.get()), nullptr);
    EXPECT_NE(dynamic_cast<ObjResMess *>(err.get()), nullptr);
    EXPECT_NE(dynamic_cast<ObjReqMess *>(get.get()), nullptr);
    EXPECT_EQ(get->message_class(), 3);
    EXPECT_EQ(err->type(), 38);
    EXPECT_TRUE(err->oc().empty());
    EXPECT_TRUE(err->err_param(0).empty());
}

// same_as compares the fields and typeid the class. Both are needed: a copy that kept the fields
// but was made as a base class would differ only in its typeid.
TEST(Message, CopyKeepsEveryFieldAndTheKind) {
    for (const auto &m : sample_messages()) {
        MessagePtr c(m->copy());
        ASSERT_TRUE(c);
        EXPECT_TRUE(c->same_as(*m)) << m->to_string();
        EXPECT_EQ(typeid(*c), typeid(*m));
    }
    // A copy is independent of its original.
    MessagePtr a = make(GET_REQ);
    a->set_oi(int_value(1));
    MessagePtr b(a->copy());
    // Changing the original after the copy shows whether the two share a value: if they did, b
    // would now read 2 instead of 1.
    a->set_oi(int_value(2));
    EXPECT_EQ(b->oi(), int_value(1));
}

TEST(Message, PrintShowsTheFieldsThatAreSet) {
    auto msgs = sample_messages();
    std::string text = msgs[0]->to_string();
    EXPECT_NE(text.find("type 1 invoke id 7"), std::string::npos) << text;
    EXPECT_NE(text.find("scope kind 2 level 3"), std::string::npos);
    EXPECT_NE(text.find("mgr:1"), std::string::npos);
    EXPECT_NE(text.find("filter"), std::string::npos);
    EXPECT_EQ(text.find("event type"), std::string::npos);
    std::ostringstream out;
    // Message 6 has parameters 0, 1 and 3 set. The printout counts from one, so index 3 appears as
    // "error parameter 4", and the gap at index 2 must leave no "error parameter 3".
    out << *msgs[6];
    EXPECT_NE(out.str().find("error parameter 4"), std::string::npos);
    EXPECT_EQ(out.str().find("error parameter 3"), std::string::npos);
}

// Decoding must give back the same fields and the same class for every sample. On failure both
// messages are printed, so the differing field can be read off directly.
TEST(Wire, EveryFieldSurvivesEncodeAndDecode) {
    for (const auto &m : sample_messages()) {
        MessagePtr back = round_trip(*m);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->same_as(*m)) << "sent:\n" << *m << "got:\n" << *back;
        EXPECT_EQ(typeid(*back), typeid(*m));
    }
}

// Three states must stay distinct on the wire: a field not set, a field holding NULL, and a field
// holding a constructed value with no components. Only the first is left out of the body and comes
// back empty.
TEST(Wire, EmptyValueAndNullStayApart) {
    MessagePtr m = make(GET_RES);
    m->set_attr_list(null_value());
    m->set_err_param(1, null_value());
    MessagePtr back = round_trip(*m);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->oc().empty());
    EXPECT_FALSE(back->attr_list().empty());
    EXPECT_EQ(back->attr_list().tag(), TAG_NULL);
    // Parameter 1 is set while parameter 0 is not. The position is what identifies a parameter, so
    // the empty slot before it has to be kept in the encoding, or NULL would come back as
    // parameter 0.
    EXPECT_TRUE(back->err_param(0).empty());
    EXPECT_EQ(back->err_param(1).tag(), TAG_NULL);
    // A constructed value without components is not empty either.
    MessagePtr s = make(SET_RES);
    s->set_attr_list(seq_of({}, TAG_SET));
    MessagePtr sback = round_trip(*s);
    ASSERT_TRUE(sback);
    EXPECT_FALSE(sback->attr_list().empty());
    EXPECT_EQ(sback->attr_list().num_comps(), 0);
}

TEST(Wire, ControlPdusSurviveEncodeAndDecode) {
    qxwire::LoginResponse resp;
    resp.ok = true;
    resp.properties = {{"PLATFORM_OBJNAME", "/systemId=name:\"h\""},
                       {"APPLICATION_OBJNAME", "x=3"}};
    resp.local_system_rdn = seq_of({}, TAG_SET);
    resp.client_address = Address(3, 8, DataUnit("mgr:4"));
    std::vector<qxwire::Control> controls = {
        qxwire::LoginRequest{2, "qx_netmapd", "admin", "SCRAM-SHA-256", std::string("n,,\0r", 5),
                             "host"},
        resp,
        qxwire::FeaturesRequest{9},
        qxwire::FeaturesResponse{9, true, "", {"Get", "Set"}},
        qxwire::SetDiscriminator{3, "or:{}"},
        qxwire::SetDiscriminatorClasses{
            4, {"cmipAgentEntity"}, {"objectCreation", "objectDeletion"}},
        qxwire::Result{4, false, "Refused"},
        qxwire::PortHello{"mis", Address(3, 8, DataUnit("{,,,h:5555}")), "k1", "proof"},
        qxwire::Bye{"stopping"},
        qxwire::SaslChallenge{"r=abc,s=c2FsdA==,i=4096"},
        qxwire::SaslResponse{"c=biws,r=abc,p=x"},
        qxwire::PortChallenge{std::string(32, '\x01'), {"k1", "k2"}},
    };
    for (const auto &c : controls) {
        DataUnit body = qxwire::encode_control(c);
        qxwire::Pdu pdu;
        std::string error;
        ASSERT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
        ASSERT_FALSE(pdu.is_message());
        // The same index means the same alternative of the variant came back. Without this check,
        // a control decoded as another kind would only show up as a difference in bytes below.
        ASSERT_EQ(pdu.control.index(), c.index());
        // Re-encoding what was decoded gives the same bytes: nothing was lost.
        EXPECT_EQ(qxwire::encode_control(pdu.control), body);
    }
    // Comparing two encodings can't reveal a loss that happens while encoding: a SASL text cut at
    // its NUL would be cut the same way both times. So the decoded field itself is compared with
    // all five bytes here.
    auto login = std::get<qxwire::LoginRequest>(controls[0]);
    DataUnit body = qxwire::encode_control(login);
    qxwire::Pdu pdu;
    std::string error;
    ASSERT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error));
    EXPECT_EQ(std::get<qxwire::LoginRequest>(pdu.control).sasl, std::string("n,,\0r", 5));
}

// Each entry breaks one rule of the format, so decode_pdu must return false and give a reason. The
// outer tags used are 0x60 for a message and 0x61 for a control PDU. When adding an entry, keep
// the length octets consistent unless the length is what it tests, or it is refused for another
// reason than its comment says.
TEST(Wire, MalformedBodiesAreRefused) {
    DataUnit good = qxwire::encode_message(*sample_messages()[0]);
    std::vector<std::vector<std::uint8_t>> bad = {
        {},
        {0x60},                                           // truncated header
        {0x60, 0x80, 0x00, 0x00},                         // indefinite length
        {0x60, 0x05, 0x80, 0x01, 0x01},                   // length beyond the data
        {0x60, 0x03, 0x80, 0x01, 0x01},                   // no invoke id
        {0x60, 0x06, 0x80, 0x01, 0x01, 0x80, 0x01, 0x01}, // type twice
        {0x60, 0x06, 0x81, 0x01, 0x01, 0x80, 0x01, 0x01}, // out of order
        {0x60, 0x09, 0x80, 0x01, 0x01, 0x81, 0x01, 0x01, 0x89, 0x01, 0x30}, // value not whole
        {0x60, 0x08, 0x80, 0x01, 0x01, 0x81, 0x01, 0x01, 0x89, 0x00},       // empty value field
        {0x60, 0x08, 0x80, 0x01, 0x01, 0x81, 0x01, 0x01, 0x9E, 0x00},       // unknown field [30]
        {0x60, 0x0A, 0x80, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01, 0x01}, // type > 32 bits
        {0x62, 0x00},             // unknown PDU kind
        {0x61, 0x02, 0xAF, 0x00}, // unknown control PDU
        {0x61, 0x02, 0xA6, 0x00}, // result without its fields
    };
    // A complete body followed by one more zero byte. The outer length ends before that byte, so
    // the decoder must insist that the PDU fills its input exactly.
    std::vector<std::uint8_t> trailing(good.bytes());
    trailing.push_back(0);
    bad.push_back(trailing);
    for (const auto &b : bad) {
        qxwire::Pdu pdu;
        std::string error;
        EXPECT_FALSE(qxwire::decode_pdu(b.data(), b.size(), pdu, error))
            << DataUnit(b.data(), b.size()).format();
        EXPECT_FALSE(error.empty());
    }
    // Every prefix of a good body is refused too.
    for (std::size_t n = 0; n < good.length(); ++n) {
        qxwire::Pdu pdu;
        std::string error;
        EXPECT_FALSE(qxwire::decode_pdu(good.data(), n, pdu, error)) << n;
    }
}

// All sample frames are joined into one stream and fed in pieces of 1, 3 and 64 bytes and in one
// go. Small pieces split headers and bodies; the single large one delivers several frames in one
// feed. The bodies cut out must be the same, in the same order, for every step.
TEST(FrameReader, CutsFramesFedInPieces) {
    std::vector<DataUnit> bodies;
    DataUnit stream;
    for (const auto &m : sample_messages()) {
        bodies.push_back(qxwire::encode_message(*m));
        DataUnit f = qxwire::make_frame(bodies.back());
        stream.append(f.data(), f.length());
    }
    for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{64}, stream.length()}) {
        qxwire::FrameReader reader;
        std::vector<DataUnit> got;
        for (std::size_t at = 0; at < stream.length(); at += step) {
            // The last piece may be shorter than the step, hence the min: without it the reader
            // would be fed bytes past the end of the stream.
            reader.feed(stream.data() + at, std::min(step, stream.length() - at));
            DataUnit body;
            std::string error;
            qxwire::FrameReader::Status st;
            // One feed can complete more than one frame, so next() is called until it reports
            // something other than a frame. Having too few bytes for the next one is normal and
            // ends the loop; only the error status fails the test.
            while ((st = reader.next(body, error)) == qxwire::FrameReader::Status::frame)
                got.push_back(body);
            ASSERT_NE(st, qxwire::FrameReader::Status::error) << error;
        }
        EXPECT_EQ(got, bodies) << "step " << step;
        // Nothing may be left over once the stream ends on a frame boundary.
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(FrameReader, OversizedAndEmptyFramesAreErrorsThatStay) {
    // The header is a four-byte length, high byte first. The first one announces 257 bytes against
    // a limit of 256, the smallest excess there is; the second announces an empty body, which no
    // frame may have.
    for (std::vector<std::uint8_t> head : {std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0x01},
                                           std::vector<std::uint8_t>{0, 0, 0, 0}}) {
        qxwire::FrameReader reader(256);
        reader.feed(head.data(), head.size());
        DataUnit body;
        std::string error;
        EXPECT_EQ(reader.next(body, error), qxwire::FrameReader::Status::error);
        EXPECT_FALSE(error.empty());
        // Nothing is buffered for a frame that will never be taken.
        std::vector<std::uint8_t> more(1000, 0x30);
        reader.feed(more.data(), more.size());
        EXPECT_EQ(reader.pending(), 0u);
        // The error is final for this reader. The bytes fed after it are not taken as the start of
        // a new frame, because once a length is refused there is no telling where the next header
        // begins.
        EXPECT_EQ(reader.next(body, error), qxwire::FrameReader::Status::error);
    }
    // The default limit is 16 MiB: a header announcing more is refused before any body comes.
    qxwire::FrameReader reader;
    // 0x01000001 is 16777217, one more than 16 MiB. Only the four header bytes are fed, so the
    // refusal has to come from the announced length.
    std::uint8_t head[4] = {0x01, 0x00, 0x00, 0x01};
    reader.feed(head, 4);
    DataUnit body;
    std::string error;
    EXPECT_EQ(reader.next(body, error), qxwire::FrameReader::Status::error);
}

// The body as openssl's BER reader sees it: true when it parses the whole input.
bool openssl_parses(const DataUnit &body, std::string &listing) {
    // mkstemp replaces the X's in place, so path must be a writable array, and it names the real
    // file only after the call.
    char path[] = "/tmp/qx_wire_XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return false;
    ssize_t w = ::write(fd, body.data(), body.length());
    ::close(fd);
    if (w != static_cast<ssize_t>(body.length()))
        return false;
    // Standard error is joined to standard output so that complaints from openssl land in the
    // listing, where the check below and the callers' failure messages can see them.
    std::string cmd = std::string("openssl asn1parse -inform DER -i -in ") + path + " 2>&1";
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p) {
        ::unlink(path);
        return false;
    }
    char buf[4096];
    listing.clear();
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        listing.append(buf, n);
    // pclose waits for the command and returns its wait status, not its exit code. It also has to
    // come before the file is removed, so that openssl has finished reading by then.
    int status = ::pclose(p);
    ::unlink(path);
    // Both signs are required: a normal exit with code 0, and no "Error" in the listing.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           listing.find("Error") == std::string::npos;
}

TEST(Wire, BodiesParseWithAnIndependentBerReader) {
    // Without the openssl command the test is skipped, not failed. The shell's `command -v` exits
    // with a non-zero code when it finds no such program.
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl not installed";
    std::vector<DataUnit> bodies;
    for (const auto &m : sample_messages())
        bodies.push_back(qxwire::encode_message(*m));
    bodies.push_back(qxwire::encode_control(qxwire::LoginRequest{2, "qx_objedit", "u", "SCRAM-SHA-256", "n,,n=u,r=x", "h"}));
    qxwire::LoginResponse resp;
    resp.ok = true;
    resp.properties = {{"PLATFORM_OBJNAME", "/systemId=name:\"h\""}};
    bodies.push_back(qxwire::encode_control(resp));
    bodies.push_back(qxwire::encode_control(qxwire::FeaturesResponse{1, true, "", {"Get"}}));
    bodies.push_back(qxwire::encode_control(qxwire::Bye{"x"}));
    for (const auto &b : bodies) {
        std::string listing;
        EXPECT_TRUE(openssl_parses(b, listing)) << listing;
        // The outer tag of a message and of a control PDU is of the application class, which
        // openssl lists as "appl [". Finding it shows that the body was read from its outermost
        // element.
        EXPECT_NE(listing.find("appl ["), std::string::npos) << listing;
    }
}

} // namespace

namespace {

// Only the bytes take part in equality, so a and b are equal despite their different numbers.
// Equal addresses must hash alike for hashed containers to work; unequal ones may collide, as a
// and c do.
TEST(Address, EqualityAndHashLookAtTheBytesOnly) {
    Address a(3, 8, DataUnit("ab")), b(7, 2, DataUnit("ab")), c(3, 8, DataUnit("ba"));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(a.hash(), c.hash()); // same bytes in another order hash alike...
    EXPECT_FALSE(a == c);          // ...and compare unequal
    EXPECT_TRUE(VQAGlobals::null_address.is_null());
    // Having bytes is not what makes an address non-null: with both numbers zero it is null in
    // spite of its "x", and with 8 as the second number it is not null even without bytes.
    EXPECT_TRUE(Address(0, 0, DataUnit("x")).is_null());
    EXPECT_FALSE(Address(0, 8, DataUnit()).is_null());
}

TEST(Address, TrailersInPlaceAndAppended) {
    DataUnit relay("{,,,h:1}");
    // The relay text is 8 bytes long, so the buffer starts at 18. The trailer is read back at
    // offset 4, and the buffer has grown to 22 to hold it. The 0xFF marks at the front show that
    // the bytes before the trailer are left alone.
    DataUnit buf(std::vector<std::uint8_t>(relay.length() + 10, 0));
    buf.bytes()[0] = buf.bytes()[1] = buf.bytes()[2] = 0xFF;
    ASSERT_EQ(attach_trailer(buf, relay, 8, 4, 8, 21), 1);
    EXPECT_EQ(buf.length(), relay.length() + 14);
    EXPECT_EQ(buf.bytes()[0], 0xFF);
    EXPECT_EQ(buf.bytes()[3], 0x00);
    Trailer t;
    ASSERT_TRUE(read_trailer(buf, 4, t));
    EXPECT_EQ(t.kind, 8u);
    EXPECT_EQ(t.new_kind, 21u);
    EXPECT_EQ(t.word, 8u);
    EXPECT_EQ(t.data, relay);

    DataUnit value("{,,,h:2}");
    // The appending form, with the same object as target and as the value to extend, so the result
    // must not depend on the two being separate. The text is 8 bytes long, which is why the
    // trailer is then read at offset 8.
    ASSERT_EQ(attach_trailer(value, DataUnit("\x30\x00", 2), value, 24, 9, 24), 1);
    ASSERT_TRUE(read_trailer(value, 8, t));
    EXPECT_EQ(t.new_kind, 24u);
    EXPECT_EQ(t.data.length(), 2u);
    // With its last byte gone the trailer no longer fits its own length, and offset 100 lies past
    // the end. Both must give false and not a partly filled result.
    EXPECT_FALSE(read_trailer(DataUnit(value.data(), value.length() - 1), 8, t));
    EXPECT_FALSE(read_trailer(value, 100, t));
}

} // namespace

namespace {

// Bytes are compared as hex text so that a failure prints both encodings readably. The high digit
// comes first.
std::string hex_of(const DataUnit &d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < d.length(); ++i) {
        out += digits[d.data()[i] >> 4];
        out += digits[d.data()[i] & 15];
    }
    return out;
}

std::string repeat(const char *hex, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += hex;
    return out;
}

// The bytes the codec writes are what peers read: a faster encoder must write the same ones.
// Long lengths (one, two and three length octets) and integers at their edges included.
TEST(Wire, EncodingsStayByteForByte) {
    const char *const expected[] = {
        "6061800101810107830103a50d02010302010804056d67723a31a613020103020108040b7b2c2c2c683a3535"
        "35377d89078005590304032a8a10a20e310c300a060559030207041901688c01028d01038e02a9008f020500"
        "9001019106310480022a03",
        "601d8001028101fb82010187011588020500920b3009300780022a03020104",
        "602280010381047fffffff9410820e2b0601040181fd5902020201090395053003020101",
        "60358001048101008a10a20e310c300a060559030207041901688b10a20e310c300a06055903020704190168"
        "93093107300580012a0500",
        "602b800100810100820101970786055903020a069813851132303031303930393031343634302e305a990231"
        "00",
        "602880010a810100840101940382012a96031901789a13851132303031303930393031343634302e305a",
        "602b800117810480000000bb1d040380012a0410a20e310c300a06055903020704190168040004020500"
        "9c0101",
        "6006800126810100",
        "601880010d810100840200ffa50c020500ffffffff0201000400",
    };
    std::vector<MessagePtr> messages = sample_messages();
    // This is an ASSERT because the loop indexes expected by message: with more messages than
    // strings it would read past the array.
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(hex_of(qxwire::encode_message(*messages[i])), expected[i]) << "message " << i;

    // One message with every width of length. The 130-byte source needs 81 82, the 300-character
    // instance 82 01 2C, the 70000-character list 83 01 11 70. The list's field is 5 longer than
    // its text, 70005, for the text's own header. The numbers 128 and -129 are the first on either
    // side that no longer fit one octet.
    auto big = make(GET_RES);
    big->set_invoke_id(128);
    big->set_linked(1);
    big->set_source(Address(0x80u, 255, DataUnit(std::string(130, 's').c_str())));
    big->set_oi(text_value(std::string(300, 'n').c_str()));
    big->set_attr_list(text_value(std::string(70000, 'a').c_str()));
    big->set_err_word(-129);
    EXPECT_EQ(hex_of(qxwire::encode_message(*big)),
              "608301134c80010881020080840101a5818d02020080020200ff048182" + repeat("73", 130) +
                  "8a8201301982012c" + repeat("6e", 300) + "93830111751983011170" +
                  repeat("61", 70000) + "9c02ff7f");
}

} // namespace

namespace {

// A reply passed on by the scan and splice, against the full path: decode, new invoke id,
// source and destination, encode.
struct Forwarded {
    bool scanned = false;
    bool canonical = false;
    DataUnit spliced;
    DataUnit full;
};

// Runs both ways of forwarding on the same body and returns what each produced, leaving the
// comparison to the caller. A body that is refused or not canonical leaves spliced empty, and one
// that does not decode to a message leaves full empty, so callers check the flags before they
// compare.
Forwarded forward_both(const DataUnit &body, std::int32_t invoke, const Address &source,
                       const Address &destination) {
    Forwarded f;
    qxwire::MessageScan scan;
    std::string error;
    f.scanned = qxwire::scan_message(body.data(), body.length(), scan, error);
    f.canonical = scan.canonical;
    if (f.scanned && f.canonical) {
        // The 0xEE already in the vector shows that the frame is appended and earlier content
        // kept. It is dropped again before the result is stored.
        std::vector<std::uint8_t> out{0xEE}; // appended after what is there
        qxwire::append_forwarded_frame(out, body.data(), body.length(), scan, invoke, source,
                                       destination);
        EXPECT_EQ(out[0], 0xEE);
        f.spliced = DataUnit(out.data() + 1, out.size() - 1);
    }
    qxwire::Pdu pdu;
    if (qxwire::decode_pdu(body.data(), body.length(), pdu, error) && pdu.is_message()) {
        pdu.message->set_invoke_id(invoke);
        pdu.message->set_source(source);
        pdu.message->set_destination(destination);
        // This writes the frame header too, as the splice does, so the two results can be compared
        // whole.
        f.full = qxwire::encode_message_frame(*pdu.message);
    }
    return f;
}

TEST(WireForward, SplicedFramesEqualTheFullPath) {
    const Address mis(3, 8, DataUnit("{,,,h:5556}"));
    const Address none;
    std::vector<MessagePtr> replies = sample_messages();
    // fill is any callable that sets fields on the new message. The message is moved into the list
    // only afterwards.
    auto add = [&replies](MessType type, auto &&fill) {
        auto m = make(type);
        fill(*m);
        replies.push_back(std::move(m));
    };
    add(GET_RES, [](Message &m) { m.set_invoke_id(3); }); // nothing after the invoke id
    add(GET_RES, [](Message &m) {
        m.set_mode(MODE_UNCONFIRMED);
        m.set_form(FORM_SCOPED);
        m.set_linked(static_cast<char>(0x80));
        m.set_destination(Address(3, 8, DataUnit("mgr:77")));
        m.set_attr_list(text_value("a"));
    });
    add(23, [](Message &m) { // error parameters with gaps, nothing after them but the word
        m.set_err_param(2, null_value());
        m.set_err_word(-1);
    });
    add(23, [](Message &m) { m.set_err_param(0, int_value(1)); });
    add(CANCEL_GET_RES, [](Message &m) { m.set_current_time(text_value("t")); });
    // The whole body, a value and the new destination around one and two length octets.
    for (std::size_t n : {100u, 110u, 115u, 116u, 117u, 118u, 119u, 120u, 121u, 122u, 123u, 124u,
                          125u, 126u, 127u, 128u, 240u, 245u, 246u, 247u, 248u, 249u, 250u, 251u,
                          252u, 253u, 254u, 255u, 256u, 257u, 65530u, 65536u}) {
        // Replacing fields changes the length of the body, and the headers must change width with
        // it. At n = 126 the instance is 128 bytes with its header, so its field length takes two
        // octets while the text's own still takes one; at n = 253 the same happens between two and
        // three. The close steps around 128 and 256 catch an error of one.
        add(GET_RES, [n](Message &m) {
            m.set_invoke_id(static_cast<std::int32_t>(n));
            m.set_linked(1);
            m.set_source(Address(3, 8, DataUnit(std::string(n % 200, 's'))));
            m.set_oi(text_value(std::string(n, 'o').c_str()));
            m.set_attr_list(text_value(std::string(n / 2, 'a').c_str()));
        });
    }
    int checked = 0;
    for (const auto &m : replies) {
        DataUnit body = qxwire::encode_message(*m);
        for (std::size_t dest : {0u, 5u, 120u, 130u, 250u, 260u}) {
            // The null address stands for a destination left out, and a size of 5 also leaves out
            // the source, so absent address fields are covered as well as long ones.
            const Address destination =
                dest == 0 ? none : Address(3, 8, DataUnit(std::string(dest, 'd')));
            // The invoke ids differ in width: one octet up to 127, two for 128 and -129, four for
            // the largest. Each width shifts everything behind it and changes the outer length.
            for (std::int32_t invoke : {0, 1, -1, 127, 128, -129, 2147483647}) {
                Forwarded f = forward_both(body, invoke, dest == 5 ? none : mis, destination);
                ASSERT_TRUE(f.scanned);
                ASSERT_TRUE(f.canonical) << hex_of(body);
                EXPECT_EQ(hex_of(f.spliced), hex_of(f.full)) << hex_of(body);
                ++checked;
            }
        }
    }
    // 46 messages, 6 destinations and 7 invoke ids make 1932 comparisons. The bound fails the test
    // if a change to the lists leaves the loops with little to do.
    EXPECT_GT(checked, 1000);
}

TEST(WireForward, BodiesTheEncoderWouldNotWriteAreFlaggedOrSplicedAlike) {
    const Address mis(3, 8, DataUnit("{,,,h:5556}"));
    const Address dest(3, 8, DataUnit("mgr:1"));
    // The bodies are written by hand because the encoder would not produce them. The flag tells
    // which path a forwarder may take: splice, or decode and encode again.
    struct Case {
        std::vector<std::uint8_t> body;
        bool canonical; // false: the fields after the destination would be written otherwise
    };
    const std::vector<Case> cases = {
        // Before the destination everything is written anew: these splice.
        {{0x60, 0x09, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x82, 0x01, 0x00}, true}, // mode 0
        {{0x60, 0x0A, 0x80, 0x01, 0x08, 0x81, 0x02, 0x00, 0x05, 0x84, 0x01, 0x00}, true},
        {{0x60, 0x09, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x84, 0x01, 0xFF}, true}, // linked -1
        {{0x60, 0x0A, 0x80, 0x02, 0x00, 0x08, 0x81, 0x01, 0x05, 0x84, 0x01, 0x01}, true},
        {{0x60, 0x81, 0x06, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05}, true}, // long outer length
        {{0x60, 0x16, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0xA5, 0x0E, 0x02, 0x01, 0x03, 0x02,
          0x02, 0x00, 0x08, 0x04, 0x81, 0x04, 'm', 'g', 'r', ':'},
         true}, // a source in long forms, replaced
        // After it, what the encoder would write differently: the full path then.
        {{0x60, 0x09, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x9C, 0x01, 0x00}, false}, // word 0
        {{0x60, 0x0A, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x9C, 0x02, 0x00, 0x01}, false},
        {{0x60, 0x0A, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x9C, 0x02, 0xFF, 0x80}, false},
        {{0x60, 0x0A, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x9C, 0x81, 0x01, 0x01}, false},
        {{0x60, 0x0B, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x93, 0x81, 0x02, 0x05, 0x00}, false},
        {{0x60, 0x0A, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x8C, 0x02, 0x00, 0x02}, false},
        {{0x60, 0x0D, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0x87, 0x05, 0x00, 0x00, 0x00, 0x00,
          0x01},
         false}, // trailer kind in five octets
        {{0x60, 0x10, 0x80, 0x01, 0x08, 0x81, 0x01, 0x05, 0xBB, 0x08, 0x04, 0x00, 0x04, 0x00,
          0x04, 0x00, 0x04, 0x00},
         false}, // error parameters all empty
        {{0x60, 0x13, 0x80, 0x01, 0x17, 0x81, 0x01, 0x05, 0xBB, 0x0B, 0x04, 0x81, 0x02, 0x05,
          0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x00},
         false}, // a parameter's length in a long form
    };
    for (const auto &c : cases) {
        DataUnit body(c.body.data(), c.body.size());
        Forwarded f = forward_both(body, 9, mis, dest);
        ASSERT_TRUE(f.scanned) << hex_of(body);
        // A body that failed to decode would leave full empty, and the comparison below would then
        // say nothing about the splice. This makes sure there is a real frame to compare with.
        ASSERT_FALSE(f.full.empty()) << hex_of(body);
        EXPECT_EQ(f.canonical, c.canonical) << hex_of(body);
        if (c.canonical) {
            // Fields up to the destination are written anew, so a padded invoke id or a long outer
            // length disappears in both paths. The fields behind it are copied as they stand,
            // which is right only if the encoder would write them the same way; that is what
            // canonical vouches for.
            EXPECT_EQ(hex_of(f.spliced), hex_of(f.full)) << hex_of(body);
        }
    }
}

// A relayed request: received, decoded and scanned in one walk, passed on with a new invoke id,
// source and access control, against decoding it and encoding the changed message.
TEST(WireForward, RelayedRequestsEqualTheFullPath) {
    const Address mis(3, 8, DataUnit("{,,,h:5556}"));
    std::vector<MessagePtr> requests = sample_messages();
    // The invoke id and destination are set before fill runs, so a case can override them, as the
    // action request does when it clears the destination.
    auto add = [&requests](MessType type, auto &&fill) {
        auto m = make(type);
        m->set_invoke_id(7);
        m->set_destination(Address(3, 8, DataUnit("agent:1")));
        fill(*m);
        requests.push_back(std::move(m));
    };
    const Asn1Value dn = seq_of({seq_of({oid_value(TAG_OID, "2.9.3.2.7.4"), text_value("h")})},
                                TAG_CONT(2));
    add(GET_REQ, [&](Message &m) { m.set_oi(dn); });
    add(GET_REQ, [&](Message &m) { // a manager's own access control, replaced
        m.set_oi(dn);
        m.set_access_control(text_value("someone else"));
        m.set_attr_ids(seq_of({oid_value(TAG_CONT(0), "1.2.3")}, TAG_SET));
    });
    add(GET_REQ, [&](Message &m) { // scope and filter before it, sync after it
        m.set_oi(dn);
        m.set_scope(MessScope(2, 3));
        m.set_filter(seq_of({}, TAG_CONT(9)));
        m.set_sync(MessSync(1));
    });
    add(GET_REQ, [&](Message &m) { m.set_scope(MessScope(1, 0)); }); // nothing after the scope
    add(SET_REQ, [&](Message &m) {
        m.set_mode(MODE_UNCONFIRMED);
        m.set_oi(text_value(std::string(300, 'n').c_str())); // a long instance
        m.set_access_control(text_value(std::string(200, 'c').c_str()));
        m.set_mod_list(text_value("m"));
    });
    add(ACTION_REQ, [&](Message &m) {
        m.set_destination(Address());
        m.set_action_type(oid_value(TAG_OID, "1.2.3.4"));
        m.set_action_info(text_value(std::string(130, 'i').c_str()));
    });
    int checked = 0;
    for (const auto &m : requests) {
        const DataUnit body = qxwire::encode_message(*m);
        qxwire::Pdu pdu;
        std::string error;
        // Decodes and scans in one walk. The positions it leaves in pdu.scan must match those of a
        // separate scan_message call, because the splice below uses them to cut the received body.
        ASSERT_TRUE(qxwire::decode_pdu_scanned(body.data(), body.length(), pdu, error)) << error;
        qxwire::MessageScan alone;
        ASSERT_TRUE(qxwire::scan_message(body.data(), body.length(), alone, error));
        EXPECT_EQ(pdu.scan.rest, alone.rest);
        EXPECT_EQ(pdu.scan.control_at, alone.control_at);
        EXPECT_EQ(pdu.scan.control_end, alone.control_end);
        // The instance and the destination as the relay looks them up, without a decode.
        EXPECT_EQ(hex_of(DataUnit(body.data() + alone.oi_at, alone.oi_length)),
                  hex_of(pdu.message->oi().encoding()));
        // With a null source this yields just the destination field, tag and length included. The
        // scanned range must hold the same bytes, and be empty for a request without a
        // destination.
        const std::vector<std::uint8_t> destination =
            qxwire::encode_address_fields(Address(), pdu.message->destination());
        EXPECT_EQ(std::vector<std::uint8_t>(body.data() + alone.destination_at,
                                            body.data() + alone.destination_end),
                  destination);
        ASSERT_TRUE(pdu.scan.canonical) << hex_of(body);
        // Size 0 gives an empty value, so the relayed request must carry no access control even if
        // the received one did. The others vary its width: 126 characters make 128 bytes with
        // their header, which pushes the field length to two octets, and 300 take it to three.
        for (std::size_t initiator : {0u, 5u, 126u, 300u}) {
            const Asn1Value access =
                initiator == 0 ? Asn1Value() : text_value(std::string(initiator, 'u').c_str());
            for (std::int32_t invoke : {1, -1, 128, 2147483647}) {
                std::vector<std::uint8_t> out{0xEE}; // appended after what is there
                // This overload takes the addresses and the access control already encoded, and
                // returns a whole frame. Some requests have no access control of their own, so the
                // field is inserted for them and replaced for the others.
                qxwire::append_forwarded_frame(
                    out, body.data(), body.length(), pdu.scan, invoke,
                    qxwire::encode_address_fields(mis, pdu.message->destination()),
                    access.encoding());
                EXPECT_EQ(out[0], 0xEE);
                // The full path works on a copy, since pdu.message is needed unchanged for the
                // next invoke id and access control.
                MessagePtr copy(pdu.message->copy());
                copy->set_invoke_id(invoke);
                copy->set_source(mis);
                copy->set_access_control(access);
                EXPECT_EQ(hex_of(DataUnit(out.data() + 1, out.size() - 1)),
                          hex_of(qxwire::encode_message_frame(*copy)))
                    << hex_of(body);
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100);
}

// Every body decode_pdu refuses the scan refuses with the same reason, and every one it takes
// as a message the scan takes: the sample bodies with each byte changed, and every prefix.
TEST(WireForward, ScanRefusesWhatTheDecodeRefuses) {
    const Address mis(3, 8, DataUnit("{,,,h:5556}"));
    const Address dest(3, 8, DataUnit("mgr:12"));
    std::vector<DataUnit> bodies;
    for (const auto &m : sample_messages())
        bodies.push_back(qxwire::encode_message(*m));
    bodies.push_back(qxwire::encode_control(qxwire::Bye{"x"}));
    int refused = 0, spliced = 0;
    // Checks one body against both readers and, if it can be spliced, both forwarding paths. An
    // ASSERT in here leaves only this call, so the loops go on with the next variant after a
    // failure.
    auto compare = [&](const std::vector<std::uint8_t> &b) {
        qxwire::Pdu pdu;
        std::string decode_error, scan_error;
        const bool decoded = qxwire::decode_pdu(b.data(), b.size(), pdu, decode_error);
        qxwire::MessageScan scan;
        const bool scanned = qxwire::scan_message(b.data(), b.size(), scan, scan_error);
        const DataUnit body(b.data(), b.size());
        // The scan accepts exactly the bodies that decode to a message. A control PDU decodes but
        // must not scan, which is why the Bye body is among the inputs.
        ASSERT_EQ(scanned, decoded && pdu.is_message()) << hex_of(body);
        if (!decoded) {
            // What is no CMIS message at all the scan leaves to the decode without a reason
            // of its own.
            if (scan_error == "frame: not a CMIS message") {
                // This reason may be given only when the outer tag is not that of a message. For a
                // body that starts with 0x60 the scan has to name the same fault as the decode.
                EXPECT_NE(b[0], 0x60) << hex_of(body);
            } else {
                EXPECT_EQ(scan_error, decode_error) << hex_of(body);
            }
            ++refused;
        } else if (scanned && scan.canonical) {
            // Changed bodies that are still canonical must splice to the same frame as the full
            // path. Those that scan but are not canonical are left out, because they are not
            // spliced.
            Forwarded f = forward_both(body, 77, mis, dest);
            EXPECT_EQ(hex_of(f.spliced), hex_of(f.full)) << hex_of(body);
            ++spliced;
        }
    };
    for (const auto &good : bodies) {
        std::vector<std::uint8_t> b = good.bytes();
        for (std::size_t n = 0; n < b.size(); ++n)
            compare(std::vector<std::uint8_t>(b.begin(), b.begin() + static_cast<long>(n)));
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::uint8_t was = b[i];
            for (std::uint8_t x : {0x00, 0x01, 0x04, 0x05, 0x30, 0x7F, 0x80, 0x81, 0x82, 0xA0,
                                   0xFF}) {
                // 0x01 and 0x04 are markers for one more and one less than the old byte; the other
                // entries are used as they are. A 0x60 is thus also tried as 0x61 and 0x5F. The
                // cast wraps at the ends, so 0xFF plus one becomes 0x00.
                b[i] = static_cast<std::uint8_t>(x == 0x01 ? was + 1 : x == 0x04 ? was - 1 : x);
                compare(b);
            }
            // Restored before moving on, so that each variant differs from the good body in one
            // byte at most.
            b[i] = was;
        }
    }
    // The two counts show that both outcomes really occurred: bodies refused by both readers, and
    // changed bodies still fit to be spliced.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(spliced, 100);
}

TEST(WireForward, SplicedFrameParsesWithAnIndependentBerReader) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl not installed";
    auto reply = make(GET_RES);
    reply->set_invoke_id(4);
    reply->set_linked(1);
    reply->set_oi(text_value(std::string(200, 'n').c_str()));
    reply->set_attr_list(seq_of({seq_of({oid_value(TAG_CONT(0), "1.2"), int_value(5)})}, TAG_SET));
    DataUnit body = qxwire::encode_message(*reply);
    Forwarded f = forward_both(body, 300, Address(3, 8, DataUnit("{,,,h:5556}")),
                               Address(3, 8, DataUnit("mgr:1")));
    // The frame starts with its four-byte length, which is not BER. It has to be longer than that
    // before the header can be cut off for openssl below.
    ASSERT_GT(f.spliced.length(), 4u);
    std::string listing;
    EXPECT_TRUE(openssl_parses(DataUnit(f.spliced.data() + 4, f.spliced.length() - 4), listing))
        << listing;
    // The invoke id is field [1], and 300 is 01 2C, hence a primitive of length 2. The reply's own
    // id, 4, would have length 1, so this line shows that the new id was written.
    EXPECT_NE(listing.find("l=   2 prim:  cont [ 1 ]"), std::string::npos) << listing; // id 300
    EXPECT_NE(listing.find("{,,,h:5556}"), std::string::npos) << listing;
    EXPECT_NE(listing.find("mgr:1"), std::string::npos) << listing;
}

} // namespace
