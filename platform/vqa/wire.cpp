// The wire codec: messages and control PDUs to BER bodies and back, and frame cutting.
//
// The codec writes its own TLVs rather than building Asn1Values, so that decoding can check
// every length against the bytes it has and refuse anything it did not write: tags out of
// order or repeated, unknown tags, indefinite lengths, integers out of range, values that are
// not one whole encoding.
#include "vqa/wire.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qxwire {

// One identifier octet and one length octet, plus one octet for each significant octet of a length
// from 128 on. A length of 300 (0x012C) has two of those, so its header takes 4.
std::size_t ber_header_size(std::size_t length) {
    std::size_t n = 2;
    if (length >= 0x80)
        for (std::size_t l = length; l != 0; l >>= 8)
            ++n;
    return n;
}

// Writes exactly ber_header_size(length) octets and returns the place after them; the caller must
// have made that room. A length of 300 gives the identifier, then 82 01 2C.
std::uint8_t *write_ber_header(std::uint8_t *at, std::uint8_t identifier, std::size_t length) {
    *at++ = identifier;
    if (length < 0x80) {
        *at++ = static_cast<std::uint8_t>(length);
        return at;
    }
    int n = 0;
    // The significant octets are counted first, since the leading octet has to state their number
    // before the highest one is written.
    for (std::size_t l = length; l != 0; l >>= 8)
        ++n;
    *at++ = static_cast<std::uint8_t>(0x80 | n);
    while (n > 0)
        *at++ = static_cast<std::uint8_t>(length >> (8 * --n));
    return at;
}

void put_ber_header(std::vector<std::uint8_t>& out, std::uint8_t identifier, std::size_t length) {
    // The usual short header as two appends, which inline, rather than a resize, which does not.
    if (length < 0x80) {
        out.push_back(identifier);
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    // The old size is kept as an index and not as a pointer, because the resize may move the
    // storage.
    const std::size_t at = out.size();
    out.resize(at + ber_header_size(length));
    write_ber_header(out.data() + at, identifier, length);
}

namespace {

// The frame's length word, big-endian, at `at`; the end.
std::uint8_t *write_frame_length(std::uint8_t *at, std::size_t n) {
    // Four octets, highest first: 300 becomes 00 00 01 2C. FrameReader puts them together again in
    // the same order.
    for (int shift = 24; shift >= 0; shift -= 8)
        *at++ = static_cast<std::uint8_t>(n >> shift);
    return at;
}

} // namespace

namespace {

// The class takes the two highest bits of the identifier octet and the constructed mark the next
// one, so class, mark and a tag number below 31 can be joined with a plain OR.
constexpr std::uint8_t CLS_UNIV = 0x00;
constexpr std::uint8_t CLS_APPL = 0x40;
constexpr std::uint8_t CLS_CONT = 0x80;
constexpr std::uint8_t CONS = 0x20;

// Universal tag numbers from the BER standard, used for components inside control PDUs, addresses
// and the error parameters.
constexpr std::uint32_t T_INTEGER = 2;
constexpr std::uint32_t T_BOOLEAN = 1;
constexpr std::uint32_t T_OCTETS = 4;
constexpr std::uint32_t T_UTF8 = 12;
constexpr std::uint32_t T_SEQ = 16;

// Context tags of the fields of a CMIS message, in the order they are written.
enum Field : std::uint32_t {
    // The order is part of the wire format. The walk refuses a tag that is not above the one
    // before it, and the scan compares tags with F_DESTINATION and F_ACCESS_CONTROL to split a
    // body. A field inserted in the middle renumbers all those after it and breaks peers built
    // with the old numbers.
    F_TYPE = 0,
    F_INVOKE_ID,
    F_MODE,
    F_FORM,
    F_LINKED,
    F_SOURCE,
    F_DESTINATION,
    F_TRAILER_KIND,
    F_TRAILER,
    F_OC,
    F_OI,
    F_REF_OI,
    F_SCOPE_KIND,
    F_SCOPE_LEVEL,
    F_FILTER,
    F_ACCESS_CONTROL,
    F_SYNC,
    F_ATTR_IDS,
    F_MOD_LIST,
    F_ATTR_LIST,
    F_ACTION_TYPE,
    F_ACTION_INFO,
    F_ACTION_REPLY,
    F_EVENT_TYPE,
    F_EVENT_TIME,
    F_EVENT_INFO,
    F_CURRENT_TIME,
    F_ERR_PARAMS,
    F_ERR_WORD,
    // The first number that is not a field, here 29. It bounds the tags the walk accepts and has
    // to stay at 31 or less, because 31 in the low bits announces the high-tag form, which Reader
    // refuses.
    F_COUNT
};

using Bytes = std::vector<std::uint8_t>;

void put_header(Bytes &out, std::uint8_t cls_cons, std::uint32_t number, std::size_t length) {
    // Tag numbers stay below 31: the low-tag form is all the codec writes.
    put_ber_header(out, static_cast<std::uint8_t>(cls_cons | number), length);
}

// The content must not lie inside `out`: appending the header can move its storage and leave
// `data` pointing at freed memory.
void put_tlv(Bytes &out, std::uint8_t cls_cons, std::uint32_t number, const std::uint8_t *data,
             std::size_t length) {
    put_header(out, cls_cons, number, length);
    out.insert(out.end(), data, data + length);
}

void put_tlv(Bytes &out, std::uint8_t cls_cons, std::uint32_t number, const Bytes &content) {
    put_tlv(out, cls_cons, number, content.data(), content.size());
}

// The content octets of minimal two's complement, least significant first; their number.
int int_octets(std::int64_t v, std::uint8_t (&le)[9]) {
    // Stops as soon as the remaining bits merely repeat the sign of the last octet. 127 gives 7F;
    // 128 gives 80 00, since 80 alone would read as negative; -129 gives 7F FF. A 64-bit value
    // needs at most eight octets, so the array of nine suffices.
    int n = 0;
    for (;;) {
        le[n++] = static_cast<std::uint8_t>(v & 0xFF);
        std::int64_t rest = v >> 8;
        bool sign = (le[n - 1] & 0x80) != 0;
        if ((rest == 0 && !sign) || (rest == -1 && sign))
            break;
        v = rest;
    }
    return n;
}


// The header is two octets for every value, because at most eight content octets fit the short
// length form. 128 takes 4 octets in all.
std::size_t int_tlv_size(std::int64_t v) {
    std::uint8_t le[9];
    return 2 + static_cast<std::size_t>(int_octets(v, le));
}

void put_int(Bytes &out, std::uint8_t cls, std::uint32_t number, std::int64_t v) {
    std::uint8_t le[9];
    int n = int_octets(v, le);
    put_header(out, cls, number, static_cast<std::size_t>(n));
    // The octets were gathered lowest first and BER wants the highest first, so they are written
    // from the back.
    while (n > 0)
        out.push_back(le[--n]);
}

void put_bool(Bytes &out, std::uint8_t cls, std::uint32_t number, bool v) {
    // True is written as FF, the one form DER allows, although read_bool takes any nonzero octet
    // as true.
    std::uint8_t b = v ? 0xFF : 0x00;
    put_tlv(out, cls, number, &b, 1);
}

// The text goes out by its byte count, so embedded zero bytes survive; its encoding is not
// examined here.
void put_text(Bytes &out, std::uint32_t tag, const std::string &text) {
    put_tlv(out, CLS_UNIV, tag, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

void put_octets(Bytes &out, std::uint8_t cls, std::uint32_t number, const DataUnit &d) {
    put_tlv(out, cls, number, d.data(), d.length());
}

void put_address(Bytes &out, std::uint8_t cls_cons, std::uint32_t number, const Address &a) {
    // Written in place: the length of the contents is known before them.
    const std::size_t value = a.value().length();
    // This sum has to match to the octet what the three calls below append, or the reader would
    // take the wrong end for the address. With words 1 and 2 and a value of 10 octets it is 3 + 3
    // + 2 + 10 = 18.
    put_header(out, cls_cons, number,
               int_tlv_size(a.word1()) + int_tlv_size(a.form()) + ber_header_size(value) + value);
    put_int(out, CLS_UNIV, T_INTEGER, a.word1());
    put_int(out, CLS_UNIV, T_INTEGER, a.form());
    put_octets(out, CLS_UNIV, T_OCTETS, a.value());
}

// An empty list still yields a SEQUENCE of length zero, so the component keeps its place and the
// reader gets an empty vector.
void put_seq_of_text(Bytes &out, const std::vector<std::string> &texts) {
    Bytes content;
    for (const auto &t : texts)
        put_text(content, T_UTF8, t);
    put_tlv(out, CLS_UNIV | CONS, T_SEQ, content);
}

// ---- reading ----

struct Tlv {
    // A view of one element: `data` points into the buffer being read, so a Tlv must not outlive
    // that buffer. The length counts the content alone, without the header.
    std::uint8_t cls = 0;
    bool cons = false;
    std::uint32_t number = 0;
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
};

// A cursor over a byte range it does not own. Nested structures are read by making another Reader
// over the content of a constructed element, which confines inner lengths to the outer one.
class Reader {
public:
    Reader(const std::uint8_t *p, std::size_t n) : p_(p), end_(p + n) {}

    bool at_end() const { return p_ == end_; }

    // Reads the next TLV; false (with the reason) when the bytes do not hold one.
    [[gnu::always_inline]] bool next(Tlv &t, std::string &error) {
        // The cursor moves while the header is being read and is not put back on failure, so a
        // Reader must not be used further after a false.
        if (p_ == end_)
            return fail(error, "missing component");
        std::uint8_t id = *p_++;
        // All five low bits set would mean that the tag number follows in further octets.
        if ((id & 0x1F) == 0x1F)
            return fail(error, "high tag number form not used on the wire");
        t.cls = id & 0xC0;
        t.cons = (id & CONS) != 0;
        t.number = id & 0x1F;
        if (p_ == end_)
            return fail(error, "truncated length");
        std::uint8_t l0 = *p_++;
        std::size_t len = 0;
        if (l0 < 0x80) {
            len = l0;
        } else {
            // Long form: the low seven bits tell how many length octets follow. 82 01 2C has two
            // of them and gives 300. Octets beyond the necessary number, as in 81 05, are accepted
            // here; ScanSink notices them where they matter.
            int n = l0 & 0x7F;
            if (n == 0)
                return fail(error, "indefinite length");
            // Four octets already cover lengths up to 4 GiB, and the limit keeps the accumulation
            // below from overflowing.
            if (n > 4)
                return fail(error, "length too long");
            // The length octets themselves must be present before the loop reads them.
            if (end_ - p_ < n)
                return fail(error, "truncated length");
            for (int i = 0; i < n; ++i)
                len = (len << 8) | *p_++;
        }
        // The length is compared with the bytes left, not added to the pointer first, because a
        // pointer formed past the end of the buffer would be undefined.
        if (static_cast<std::size_t>(end_ - p_) < len)
            return fail(error, "length beyond the data");
        t.data = p_;
        t.length = len;
        p_ += len;
        return true;
    }

    // Where the next TLV begins.
    const std::uint8_t *pos() const { return p_; }

    // Looks at the context tag number of the next TLV without reading it.
    bool peek_number(std::uint32_t &number) const {
        if (p_ == end_)
            return false;
        number = *p_ & 0x1F;
        return true;
    }

private:
    // Replaces whatever the string held, unlike the free function of the same name, which keeps an
    // earlier reason.
    static bool fail(std::string &error, const char *why) {
        error = why;
        return false;
    }
    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

// The first reason recorded stays: a caller further up that adds its own text to a string already
// filled changes nothing. The string therefore has to be empty when a decode begins, which
// read_pdu_tlv sees to.
bool fail(std::string &error, const std::string &why) {
    if (error.empty())
        error = why;
    return false;
}

// The small readers are inlined: each message takes them a dozen times over.
[[gnu::always_inline]] inline bool expect(Reader &r, Tlv &t, std::uint8_t cls, bool cons,
                                          std::uint32_t number, std::string &error,
                                          const char *what) {
    if (!r.next(t, error))
        return fail(error, std::string(what) + ": " + error);
    // Class, form and number must all match. A constructed OCTET STRING, legal in BER in general,
    // is refused where a primitive one is wanted.
    if (t.cls != cls || t.cons != cons || t.number != number)
        return fail(error, std::string(what) + ": unexpected tag");
    return true;
}

[[gnu::always_inline]] inline bool read_int_content(const Tlv &t, std::int64_t &v,
                                                    std::string &error) {
    // Five octets are allowed because an unsigned 32-bit value with its top bit set needs a
    // leading zero: 4294967295 is 00 FF FF FF FF. The narrower range is checked by read_i32 and
    // read_u32.
    if (t.cons || t.length == 0 || t.length > 5)
        return fail(error, "bad integer");
    // Starting from all ones extends the sign of a negative value. FF 7F goes from -1 to -1 and
    // then to -129.
    std::int64_t x = (t.data[0] & 0x80) ? -1 : 0;
    // The shift is done unsigned, since shifting a negative signed value left is undefined before
    // C++20. Superfluous leading octets are accepted: 00 05 reads as 5.
    for (std::size_t i = 0; i < t.length; ++i)
        x = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << 8) | t.data[i];
    v = x;
    return true;
}

[[gnu::always_inline]] inline bool read_i32(const Tlv &t, std::int32_t &v, std::string &error) {
    std::int64_t x = 0;
    if (!read_int_content(t, x, error))
        return false;
    // Five octets can hold values beyond 32 bits, so the range is tested before narrowing; the
    // target keeps its old value on failure.
    if (x < std::numeric_limits<std::int32_t>::min() ||
        x > std::numeric_limits<std::int32_t>::max())
        return fail(error, "integer out of range");
    v = static_cast<std::int32_t>(x);
    return true;
}

[[gnu::always_inline]] inline bool read_u32(const Tlv &t, std::uint32_t &v, std::string &error) {
    std::int64_t x = 0;
    if (!read_int_content(t, x, error))
        return false;
    // A negative encoding is refused and not wrapped: the single octet FF is -1 here, not 255 or
    // 4294967295.
    if (x < 0 || x > std::numeric_limits<std::uint32_t>::max())
        return fail(error, "unsigned integer out of range");
    v = static_cast<std::uint32_t>(x);
    return true;
}

bool read_bool(const Tlv &t, bool &v, std::string &error) {
    if (t.cons || t.length != 1)
        return fail(error, "bad boolean");
    v = t.data[0] != 0;
    return true;
}

// An Enc: empty, or exactly one well-formed encoding. Checked in place, without a copy.
bool check_enc(const Tlv &t, std::string &error) {
    // Zero length passes as the empty value. That suits control PDUs and error parameters, whose
    // components keep their places even when empty; walk_message refuses it separately for the
    // optional fields of a message.
    if (t.cons)
        return fail(error, "constructed value field");
    if (t.length != 0 && !Asn1Value::check(t.data, t.length))
        return fail(error, "value field is not one whole encoding");
    return true;
}

// The value of an Enc check_enc passed.
Asn1Value enc_value(const Tlv &t) {
    // Repeats none of the checks, so it must follow a successful check_enc on the same Tlv.
    Asn1Value v;
    if (t.length == 0)
        v.clear();
    else
        v = Asn1Value(DataUnit(t.data, t.length));
    return v;
}

// The target is assigned after the check has passed, so a bad field leaves it as it was.
bool read_enc(const Tlv &t, Asn1Value &v, std::string &error) {
    if (!check_enc(t, error))
        return false;
    v = enc_value(t);
    return true;
}

// An address's words, and the TLV of its value, checked in place.
bool check_address_content(const Tlv &t, std::uint32_t &w1, std::uint32_t &form, Tlv &value,
                           std::string &error) {
    Reader r(t.data, t.length);
    // One Tlv serves all three components in turn. The integers are taken out of it at once, and
    // the octet string is left in it for the caller, still pointing into the body.
    Tlv &c = value;
    if (!expect(r, c, CLS_UNIV, false, T_INTEGER, error, "address word") || !read_u32(c, w1, error))
        return false;
    if (!expect(r, c, CLS_UNIV, false, T_INTEGER, error, "address form") ||
        !read_u32(c, form, error))
        return false;
    if (!expect(r, c, CLS_UNIV, false, T_OCTETS, error, "address value"))
        return false;
    // Nothing may follow the value, so an address with a fourth component is refused and not
    // silently cut.
    if (!r.at_end())
        return fail(error, "address: trailing bytes");
    return true;
}

// Address is built here from the checked view. walk_message uses the checking half directly, which
// spares a scan the construction.
bool read_address_content(const Tlv &t, Address &a, std::string &error) {
    Tlv c;
    std::uint32_t w1 = 0, form = 0;
    if (!check_address_content(t, w1, form, c, error))
        return false;
    a = Address(w1, form, DataUnit(c.data, c.length));
    return true;
}

bool read_text(Reader &r, std::string &s, std::string &error, const char *what) {
    Tlv t;
    if (!expect(r, t, CLS_UNIV, false, T_UTF8, error, what))
        return false;
    // Assigned with its length, so a zero byte does not end the text. The octets are not tested
    // for being valid UTF-8.
    s.assign(reinterpret_cast<const char *>(t.data), t.length);
    return true;
}

// For fields held in a std::string that carry arbitrary octets and not text, such as the SASL
// data; they have the OCTET STRING tag on the wire.
bool read_octets_text(Reader &r, std::string &s, std::string &error, const char *what) {
    Tlv t;
    if (!expect(r, t, CLS_UNIV, false, T_OCTETS, error, what))
        return false;
    s.assign(reinterpret_cast<const char *>(t.data), t.length);
    return true;
}

bool read_seq_of_text(Reader &r, std::vector<std::string> &out, std::string &error,
                      const char *what) {
    Tlv t;
    if (!expect(r, t, CLS_UNIV, true, T_SEQ, error, what))
        return false;
    // The inner reader ends with the SEQUENCE, so a text whose length runs past the list fails
    // even when the body goes on. After a failure `out` holds the texts read up to then.
    Reader items(t.data, t.length);
    out.clear();
    while (!items.at_end()) {
        std::string s;
        if (!read_text(items, s, error, what))
            return false;
        out.push_back(std::move(s));
    }
    return true;
}

bool read_int_field(Reader &r, std::int32_t &v, std::string &error, const char *what) {
    Tlv t;
    return expect(r, t, CLS_UNIV, false, T_INTEGER, error, what) && read_i32(t, v, error);
}

bool read_bool_field(Reader &r, bool &v, std::string &error, const char *what) {
    Tlv t;
    return expect(r, t, CLS_UNIV, false, T_BOOLEAN, error, what) && read_bool(t, v, error);
}

// The value travels inside an OCTET STRING, which keeps its own tags away from the codec; read_enc
// then tests that it is one whole encoding or nothing.
bool read_enc_field(Reader &r, Asn1Value &v, std::string &error, const char *what) {
    Tlv t;
    return expect(r, t, CLS_UNIV, false, T_OCTETS, error, what) && read_enc(t, v, error);
}

bool read_address_field(Reader &r, Address &a, std::string &error, const char *what) {
    Tlv t;
    return expect(r, t, CLS_UNIV, true, T_SEQ, error, what) && read_address_content(t, a, error);
}

// Each PDU decoder ends with this, so that extra components make the PDU fail and are not ignored.
bool done(const Reader &r, std::string &error, const char *what) {
    if (!r.at_end())
        return fail(error, std::string(what) + ": trailing bytes");
    return true;
}

// ---- control PDUs ----

constexpr std::uint32_t C_LOGIN_REQ = 0;
// The alternative numbers are context tags that ControlEncoder and decode_control must agree on.
// They have to be distinct and below 31 to fit the low-tag form.
constexpr std::uint32_t C_LOGIN_RESP = 1;
constexpr std::uint32_t C_FEATURES_REQ = 2;
constexpr std::uint32_t C_FEATURES_RESP = 3;
constexpr std::uint32_t C_SET_DISCR = 4;
constexpr std::uint32_t C_SET_DISCR_CLASSES = 5;
constexpr std::uint32_t C_RESULT = 6;
constexpr std::uint32_t C_PORT_HELLO = 7;
constexpr std::uint32_t C_BYE = 8;
constexpr std::uint32_t C_SASL_CHALLENGE = 9;
constexpr std::uint32_t C_SASL_RESPONSE = 10;
constexpr std::uint32_t C_PORT_CHALLENGE = 11;

// A visitor for one Control: the overload for the held PDU records its tag and appends its
// components. Components have no tags of their own beyond their types, so the order here must be
// the order in which decode_control reads, and an empty component is still written. `content` is
// not cleared between calls, so each PDU needs a fresh encoder.
struct ControlEncoder {
    Bytes content;
    std::uint32_t tag = 0;

    void operator()(const LoginRequest &p) {
        tag = C_LOGIN_REQ;
        put_int(content, CLS_UNIV, T_INTEGER, p.version);
        put_text(content, T_UTF8, p.application);
        put_text(content, T_UTF8, p.user);
        put_text(content, T_UTF8, p.mechanism);
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.sasl));
        put_text(content, T_UTF8, p.client_host);
    }
    void operator()(const LoginResponse &p) {
        tag = C_LOGIN_RESP;
        put_bool(content, CLS_UNIV, T_BOOLEAN, p.ok);
        put_text(content, T_UTF8, p.error_text);
        // Each property becomes a SEQUENCE of two texts, and these are collected in one outer
        // SEQUENCE. The inner parts are finished first because their lengths go in front of them.
        Bytes props;
        for (const auto &[name, value] : p.properties) {
            Bytes one;
            put_text(one, T_UTF8, name);
            put_text(one, T_UTF8, value);
            put_tlv(props, CLS_UNIV | CONS, T_SEQ, one);
        }
        put_tlv(content, CLS_UNIV | CONS, T_SEQ, props);
        // An encoded value is carried as the content of an OCTET STRING and comes back through
        // read_enc_field.
        put_octets(content, CLS_UNIV, T_OCTETS, p.local_system_rdn.encoding());
        put_octets(content, CLS_UNIV, T_OCTETS, p.mdr_oc.encoding());
        put_octets(content, CLS_UNIV, T_OCTETS, p.mdr_oi.encoding());
        put_address(content, CLS_UNIV | CONS, T_SEQ, p.client_address);
        put_address(content, CLS_UNIV | CONS, T_SEQ, p.mis_address);
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.sasl_final));
        put_text(content, T_UTF8, p.port_key_id);
    }
    void operator()(const FeaturesRequest &p) {
        tag = C_FEATURES_REQ;
        put_int(content, CLS_UNIV, T_INTEGER, p.request_id);
    }
    void operator()(const FeaturesResponse &p) {
        tag = C_FEATURES_RESP;
        put_int(content, CLS_UNIV, T_INTEGER, p.request_id);
        put_bool(content, CLS_UNIV, T_BOOLEAN, p.ok);
        put_text(content, T_UTF8, p.error_text);
        put_seq_of_text(content, p.features);
    }
    void operator()(const SetDiscriminator &p) {
        tag = C_SET_DISCR;
        put_int(content, CLS_UNIV, T_INTEGER, p.request_id);
        put_text(content, T_UTF8, p.filter_text);
    }
    void operator()(const SetDiscriminatorClasses &p) {
        tag = C_SET_DISCR_CLASSES;
        put_int(content, CLS_UNIV, T_INTEGER, p.request_id);
        put_seq_of_text(content, p.classes);
        put_seq_of_text(content, p.event_types);
    }
    void operator()(const Result &p) {
        tag = C_RESULT;
        put_int(content, CLS_UNIV, T_INTEGER, p.request_id);
        put_bool(content, CLS_UNIV, T_BOOLEAN, p.ok);
        put_text(content, T_UTF8, p.error_text);
    }
    void operator()(const PortHello &p) {
        tag = C_PORT_HELLO;
        put_text(content, T_UTF8, p.mis_name);
        put_address(content, CLS_UNIV | CONS, T_SEQ, p.mis_address);
        put_text(content, T_UTF8, p.key_id);
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.proof));
    }
    void operator()(const Bye &p) {
        tag = C_BYE;
        put_text(content, T_UTF8, p.reason);
    }
    void operator()(const SaslChallenge &p) {
        tag = C_SASL_CHALLENGE;
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.data));
    }
    void operator()(const SaslResponse &p) {
        tag = C_SASL_RESPONSE;
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.data));
    }
    void operator()(const PortChallenge &p) {
        tag = C_PORT_CHALLENGE;
        put_octets(content, CLS_UNIV, T_OCTETS, DataUnit(p.nonce));
        put_seq_of_text(content, p.key_ids);
    }
};

// Every case fills a local PDU and moves it into `out` after the last check, so a body that fails
// halfway leaves the previous contents of `out` in place. The conditions rely on || stopping at
// the first failure: later reads must not go on from a reader that has failed.
bool decode_control(const Tlv &alt, Control &out, std::string &error) {
    if (alt.cls != CLS_CONT || !alt.cons)
        return fail(error, "control: unexpected tag");
    Reader r(alt.data, alt.length);
    switch (alt.number) {
    case C_LOGIN_REQ: {
        LoginRequest p;
        if (!read_int_field(r, p.version, error, "loginReq version") ||
            !read_text(r, p.application, error, "loginReq application") ||
            !read_text(r, p.user, error, "loginReq user") ||
            !read_text(r, p.mechanism, error, "loginReq mechanism") ||
            !read_octets_text(r, p.sasl, error, "loginReq sasl") ||
            !read_text(r, p.client_host, error, "loginReq clientHost") ||
            !done(r, error, "loginReq"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_LOGIN_RESP: {
        LoginResponse p;
        Tlv props;
        if (!read_bool_field(r, p.ok, error, "loginResp ok") ||
            !read_text(r, p.error_text, error, "loginResp errorText") ||
            !expect(r, props, CLS_UNIV, true, T_SEQ, error, "loginResp properties"))
            return false;
        // The list has its own reader, while `r` already stands behind it at the next component.
        Reader pr(props.data, props.length);
        while (!pr.at_end()) {
            Tlv one;
            if (!expect(pr, one, CLS_UNIV, true, T_SEQ, error, "loginResp property"))
                return false;
            Reader o(one.data, one.length);
            std::string name, value;
            if (!read_text(o, name, error, "property name") ||
                !read_text(o, value, error, "property value") || !done(o, error, "property"))
                return false;
            // Properties keep the order of the wire, and a name that occurs twice is kept twice.
            p.properties.emplace_back(std::move(name), std::move(value));
        }
        if (!read_enc_field(r, p.local_system_rdn, error, "loginResp localSystemRdn") ||
            !read_enc_field(r, p.mdr_oc, error, "loginResp mdrOc") ||
            !read_enc_field(r, p.mdr_oi, error, "loginResp mdrOi") ||
            !read_address_field(r, p.client_address, error, "loginResp clientAddress") ||
            !read_address_field(r, p.mis_address, error, "loginResp misAddress") ||
            !read_octets_text(r, p.sasl_final, error, "loginResp saslFinal") ||
            !read_text(r, p.port_key_id, error, "loginResp portKeyId") ||
            !done(r, error, "loginResp"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_FEATURES_REQ: {
        FeaturesRequest p;
        if (!read_int_field(r, p.request_id, error, "featuresReq requestId") ||
            !done(r, error, "featuresReq"))
            return false;
        out = p;
        return true;
    }
    case C_FEATURES_RESP: {
        FeaturesResponse p;
        if (!read_int_field(r, p.request_id, error, "featuresResp requestId") ||
            !read_bool_field(r, p.ok, error, "featuresResp ok") ||
            !read_text(r, p.error_text, error, "featuresResp errorText") ||
            !read_seq_of_text(r, p.features, error, "featuresResp features") ||
            !done(r, error, "featuresResp"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_SET_DISCR: {
        SetDiscriminator p;
        if (!read_int_field(r, p.request_id, error, "setDiscriminator requestId") ||
            !read_text(r, p.filter_text, error, "setDiscriminator filter") ||
            !done(r, error, "setDiscriminator"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_SET_DISCR_CLASSES: {
        SetDiscriminatorClasses p;
        if (!read_int_field(r, p.request_id, error, "setDiscriminatorClasses requestId") ||
            !read_seq_of_text(r, p.classes, error, "setDiscriminatorClasses classes") ||
            !read_seq_of_text(r, p.event_types, error, "setDiscriminatorClasses eventTypes") ||
            !done(r, error, "setDiscriminatorClasses"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_RESULT: {
        Result p;
        if (!read_int_field(r, p.request_id, error, "result requestId") ||
            !read_bool_field(r, p.ok, error, "result ok") ||
            !read_text(r, p.error_text, error, "result errorText") || !done(r, error, "result"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_PORT_HELLO: {
        PortHello p;
        if (!read_text(r, p.mis_name, error, "portHello misName") ||
            !read_address_field(r, p.mis_address, error, "portHello misAddress") ||
            !read_text(r, p.key_id, error, "portHello keyId") ||
            !read_octets_text(r, p.proof, error, "portHello proof") ||
            !done(r, error, "portHello"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_SASL_CHALLENGE: {
        SaslChallenge p;
        if (!read_octets_text(r, p.data, error, "saslChallenge data") ||
            !done(r, error, "saslChallenge"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_SASL_RESPONSE: {
        SaslResponse p;
        if (!read_octets_text(r, p.data, error, "saslResponse data") ||
            !done(r, error, "saslResponse"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_PORT_CHALLENGE: {
        PortChallenge p;
        if (!read_octets_text(r, p.nonce, error, "portChallenge nonce") ||
            !read_seq_of_text(r, p.key_ids, error, "portChallenge keyIds") ||
            !done(r, error, "portChallenge"))
            return false;
        out = std::move(p);
        return true;
    }
    case C_BYE: {
        Bye p;
        if (!read_text(r, p.reason, error, "bye reason") || !done(r, error, "bye"))
            return false;
        out = std::move(p);
        return true;
    }
    default:
        // A number without a case fails the decode; a new PDU needs its constant, an encoder
        // overload and a case here together.
        return fail(error, "control: unknown PDU " + std::to_string(alt.number));
    }
}

// ---- CMIS messages ----

// The fields of a CMIS message, walked in order with every check decoding makes, each handed
// to `sink` as it is met: integers as values, addresses and values as the TLVs that hold them,
// nothing copied. Decoding and the scan of replies passed on share it, so that both refuse the
// same bodies.
template <class Sink> bool walk_message(const Tlv &seq, Sink &sink, std::string &error) {
    Reader r(seq.data, seq.length);
    Tlv t;
    // Type first: it decides the kind of message made.
    if (!expect(r, t, CLS_CONT, false, F_TYPE, error, "message type"))
        return false;
    std::int32_t type = 0;
    if (!read_i32(t, type, error))
        return false;
    if (!sink.type(type, error))
        return false;

    bool seen_invoke = false;
    // Starting from the type's own tag means a second type field is refused by the same test as
    // any other repeated one.
    std::int64_t last = F_TYPE;
    while (!r.at_end()) {
        // Kept because next() moves past the header; the sinks get the header's size from the
        // distance between this and the content.
        const std::uint8_t *start = r.pos();
        if (!r.next(t, error))
            return fail(error, "message field: " + error);
        if (t.cls != CLS_CONT)
            return fail(error, "message field: not a context tag");
        // Strictly ascending tags catch repetition and wrong order in one comparison: after [10],
        // both another [10] and a [4] fail. Absent fields simply leave gaps.
        if (static_cast<std::int64_t>(t.number) <= last || t.number >= F_COUNT)
            return fail(error,
                        "message field [" + std::to_string(t.number) + "] out of order or unknown");
        last = t.number;
        // Addresses and the error parameters hold components of their own; every other field is
        // primitive.
        bool want_cons =
            t.number == F_SOURCE || t.number == F_DESTINATION || t.number == F_ERR_PARAMS;
        if (t.cons != want_cons)
            return fail(error, "message field [" + std::to_string(t.number) + "] wrong form");
        // Reported before the content is checked. A sink may therefore have noted a field that is
        // refused a moment later, and its findings count only when the whole walk succeeds.
        sink.field(t, start);
        std::int32_t i = 0;
        std::uint32_t u = 0;
        switch (t.number) {
        case F_INVOKE_ID:
            if (!read_i32(t, i, error))
                return false;
            sink.integer(t, i);
            seen_invoke = true;
            break;
        case F_MODE:
        case F_FORM:
        case F_SCOPE_KIND:
        case F_SCOPE_LEVEL:
        case F_SYNC:
        case F_ERR_WORD:
            if (!read_i32(t, i, error))
                return false;
            sink.integer(t, i);
            break;
        case F_LINKED:
            if (!read_i32(t, i, error))
                return false;
            // The mark is held in a char, whose sign depends on the platform. The range takes in
            // both readings, so an octet pattern FF is accepted as -1 and as 255.
            if (i < std::numeric_limits<signed char>::min() || i > 255)
                return fail(error, "linked mark out of range");
            sink.integer(t, i);
            break;
        case F_SOURCE:
        case F_DESTINATION: {
            Tlv value;
            std::uint32_t w1 = 0, form = 0;
            if (!check_address_content(t, w1, form, value, error))
                return false;
            sink.address(t.number, w1, form, value);
            break;
        }
        case F_TRAILER_KIND:
            // Read as unsigned, since kinds above 2147483647 would fail the signed reader used for
            // the other integers.
            if (!read_u32(t, u, error))
                return false;
            sink.integer(t, u);
            break;
        case F_ERR_PARAMS: {
            Reader pr(t.data, t.length);
            // The number of parameters is fixed: with fewer the reader runs out inside this loop,
            // and with more the trailing-bytes test below refuses the field.
            for (int k = 0; k < Message::num_err_params; ++k) {
                const std::uint8_t *at = pr.pos();
                Tlv p;
                if (!expect(pr, p, CLS_UNIV, false, T_OCTETS, error, "error parameter") ||
                    !check_enc(p, error))
                    return false;
                sink.err_param(k, p, at);
            }
            if (!done(pr, error, "error parameters"))
                return false;
            sink.err_params_done();
            break;
        }
        // Every tag left over is a value field, as unknown numbers were refused above. A new field
        // of another kind needs its own case, or its content would be tested as an encoding.
        default:
            if (!check_enc(t, error))
                return false;
            // The encoder leaves an absent value out entirely, so a field that is present but
            // empty is something it did not write.
            if (t.length == 0)
                return fail(error, "message field [" + std::to_string(t.number) + "] empty");
            sink.value(t);
        }
    }
    // Replies are matched to requests by this id, so its absence is an error, while a missing mode
    // or form simply leaves the new message's own setting.
    if (!seen_invoke)
        return fail(error, "message without invoke id");
    return true;
}

// Builds the message the walk finds.
struct DecodeSink {
    // Null until type() has made the message; the other callbacks use it without a test and depend
    // on the walk calling type() first.
    MessagePtr m;

    bool type(std::int32_t type, std::string &error) {
        m.reset(Message::new_message(type));
        return m != nullptr || fail(error, "out of memory");
    }
    void field(const Tlv &, const std::uint8_t *) {}
    void integer(const Tlv &t, std::int64_t v) {
        // The walk has already checked the range, so this narrowing loses nothing for the signed
        // fields. The trailer kind can exceed it and is taken from `v` itself.
        const auto i = static_cast<std::int32_t>(v);
        switch (t.number) {
        case F_INVOKE_ID:
            m->set_invoke_id(i);
            break;
        case F_MODE:
            m->set_mode(i);
            break;
        case F_FORM:
            m->set_form(i);
            break;
        case F_LINKED:
            // 200 and -56 leave the same bits in an 8-bit char; message_bytes writes either as
            // 200.
            m->set_linked(static_cast<char>(i));
            break;
        case F_TRAILER_KIND:
            m->set_trailer_kind(static_cast<std::uint32_t>(v));
            break;
        case F_SCOPE_KIND:
            // Kind and level arrive as two separate fields, and either may be missing. Each one
            // replaces its half of the scope and carries the other half over.
            m->set_scope(MessScope(i, m->scope().level));
            break;
        case F_SCOPE_LEVEL:
            m->set_scope(MessScope(m->scope().kind, i));
            break;
        case F_SYNC:
            m->set_sync(MessSync(i));
            break;
        case F_ERR_WORD:
            m->set_err_word(i);
            break;
        default:
            break;
        }
    }
    // The walk calls this for the two address fields alone, so whatever is not the source is the
    // destination.
    void address(std::uint32_t number, std::uint32_t w1, std::uint32_t form, const Tlv &value) {
        Address a(w1, form, DataUnit(value.data, value.length));
        if (number == F_SOURCE)
            m->set_source(std::move(a));
        else
            m->set_destination(std::move(a));
    }
    // Goes through enc_value because a parameter may be empty, unlike the fields given to value().
    void err_param(int k, const Tlv &p, const std::uint8_t *) { m->set_err_param(k, enc_value(p)); }
    void err_params_done() {}
    void value(const Tlv &t) {
        // The walk has found this to be one whole encoding of nonzero length, so no empty case is
        // needed.
        Asn1Value v(DataUnit(t.data, t.length));
        switch (t.number) {
        case F_TRAILER:
            m->set_trailer(std::move(v));
            break;
        case F_OC:
            m->set_oc(std::move(v));
            break;
        case F_OI:
            m->set_oi(std::move(v));
            break;
        case F_REF_OI:
            m->set_ref_oi(std::move(v));
            break;
        case F_FILTER:
            m->set_filter(std::move(v));
            break;
        case F_ACCESS_CONTROL:
            m->set_access_control(std::move(v));
            break;
        case F_ATTR_IDS:
            m->set_attr_ids(std::move(v));
            break;
        case F_MOD_LIST:
            m->set_mod_list(std::move(v));
            break;
        case F_ATTR_LIST:
            m->set_attr_list(std::move(v));
            break;
        case F_ACTION_TYPE:
            m->set_action_type(std::move(v));
            break;
        case F_ACTION_INFO:
            m->set_action_info(std::move(v));
            break;
        case F_ACTION_REPLY:
            m->set_action_reply(std::move(v));
            break;
        case F_EVENT_TYPE:
            m->set_event_type(std::move(v));
            break;
        case F_EVENT_TIME:
            m->set_event_time(std::move(v));
            break;
        case F_EVENT_INFO:
            m->set_event_info(std::move(v));
            break;
        case F_CURRENT_TIME:
            m->set_current_time(std::move(v));
            break;
        default:
            break;
        }
    }
};

bool decode_message(const Tlv &seq, Message *&out, std::string &error) {
    DecodeSink sink;
    // The sink owns the message during the walk, so one refused halfway is destroyed with it. On
    // success the caller receives the raw pointer and must take ownership.
    if (!walk_message(seq, sink, error))
        return false;
    out = sink.m.release();
    return true;
}

// Records what passing a reply on needs, and whether the fields after the destination are as
// the encoder writes them (then they can be kept byte for byte).
struct ScanSink {
    // Offsets are counted from `body`, the start of the whole PDU and not of its content. The Tlv
    // pointers must therefore come from that same buffer.
    MessageScan &s;
    const std::uint8_t *body;
    bool rest_found = false;
    bool control_found = false;
    bool any_param = false;

    bool type(std::int32_t type, std::string &) {
        s.type = type;
        return true;
    }
    static bool minimal_header(const Tlv &t, const std::uint8_t *start) {
        // The content 05 07 09 0B 0D with the length written as 81 05 has a header of three octets
        // where the encoder uses two, so it does not count as minimal.
        return static_cast<std::size_t>(t.data - start) == ber_header_size(t.length);
    }
    void field(const Tlv &t, const std::uint8_t *start) {
        if (t.number == F_DESTINATION) {
            // The span covers the whole element, from its identifier to the end of its content.
            s.destination_at = static_cast<std::size_t>(start - body);
            s.destination_end = static_cast<std::size_t>(t.data - body) + t.length;
        }
        // Everything up to the destination is written anew when a reply is passed on, so its exact
        // form does not matter and the canonical test starts after it.
        if (t.number <= F_DESTINATION)
            return;
        if (t.number == F_OI) {
            // Unlike the other offsets this one points at the content, so the instance can be read
            // in place without parsing its header.
            s.oi_at = static_cast<std::size_t>(t.data - body);
            s.oi_length = t.length;
        }
        if (!rest_found) {
            rest_found = true;
            // The first field after the destination begins the part that is copied as it came.
            s.rest = static_cast<std::size_t>(start - body);
        }
        // Finds the access control or the place where one would belong. For fields [10] and [17]
        // the span is empty and stands at [17], so inserting there keeps the tags ascending. With
        // no tag from [15] on, it stays at the end of the body, where start_scan put it.
        if (!control_found && t.number >= F_ACCESS_CONTROL) {
            control_found = true;
            s.control_at = static_cast<std::size_t>(start - body);
            s.control_end = t.number == F_ACCESS_CONTROL
                                ? static_cast<std::size_t>(t.data - body) + t.length
                                : s.control_at;
        }
        if (!minimal_header(t, start))
            s.canonical = false;
    }
    void integer(const Tlv &t, std::int64_t v) {
        switch (t.number) {
        case F_INVOKE_ID:
            s.invoke_id = static_cast<std::int32_t>(v);
            break;
        case F_MODE:
            s.mode = static_cast<std::int32_t>(v);
            break;
        case F_FORM:
            s.form = static_cast<std::int32_t>(v);
            break;
        case F_LINKED:
            s.linked = static_cast<char>(static_cast<std::int32_t>(v));
            break;
        // These fields lie in the copied part, so their form counts. The value 5 sent as 00 05 has
        // two content octets, and 2 + 2 differs from the 3 the encoder would use.
        default:
            // The encoder writes these only when not zero, in the fewest octets.
            if (v == 0 || t.length + 2 != int_tlv_size(v))
                s.canonical = false;
        }
    }
    void address(std::uint32_t, std::uint32_t, std::uint32_t, const Tlv &) {}
    void err_param(int, const Tlv &p, const std::uint8_t *at) {
        // The parameters are elements inside a field, which field() does not look into, so their
        // headers are tested separately.
        if (!minimal_header(p, at))
            s.canonical = false;
        any_param = any_param || p.length != 0;
    }
    void err_params_done() {
        // Parameters all empty are not written at all.
        if (!any_param)
            s.canonical = false;
    }
    void value(const Tlv &) {}
};

// Builds the message and scans its body in the one walk.
struct DecodeScanSink {
    // Both sinks receive the same calls, so the message and the offsets come from one reading and
    // cannot disagree about the body.
    DecodeSink d;
    ScanSink s;

    bool type(std::int32_t type, std::string &error) {
        // The scan's part has no failing case; the result is that of making the message.
        return s.type(type, error) && d.type(type, error);
    }
    template <class... A> void field(const A &...a) {
        d.field(a...);
        s.field(a...);
    }
    template <class... A> void integer(const A &...a) {
        d.integer(a...);
        s.integer(a...);
    }
    template <class... A> void address(const A &...a) {
        d.address(a...);
        s.address(a...);
    }
    template <class... A> void err_param(const A &...a) {
        d.err_param(a...);
        s.err_param(a...);
    }
    void err_params_done() {
        d.err_params_done();
        s.err_params_done();
    }
    template <class... A> void value(const A &...a) {
        d.value(a...);
        s.value(a...);
    }
};

// Sets the answers for a message that ends with its destination: nothing to copy and an empty
// control span at the end. ScanSink moves these as it meets later fields and can only turn
// `canonical` off, so it has to start as true.
void start_scan(MessageScan &scan, std::size_t length) {
    scan = MessageScan{};
    scan.rest = length;
    scan.control_at = length;
    scan.control_end = length;
    scan.canonical = true;
}

} // namespace

namespace {

// The body of a message, and with `framed` the frame's length word before it. The contents go
// after room for the longest header (and the word), which is then written in front of them:
// one buffer, sized once for the usual message.
DataUnit message_bytes(const Message &m, bool framed) {
    // Four octets of frame length, plus the longest header: identifier, length-of-length and eight
    // octets of a 64-bit size, together 14.
    constexpr std::size_t room = 14;
    Bytes c;
    // Counts the values likely to be large, with a margin for the small fields. It is an estimate:
    // a message with other large values just makes the vector grow.
    c.reserve(room + 160 + m.oc().size() + m.oi().size() + m.attr_list().size() +
              m.action_reply().size() + m.event_info().size());
    c.resize(room);
    // Zero means absent and is left out. Type and invoke id ask to be written even when zero,
    // because walk_message requires them.
    auto integer = [&c](Field f, std::int64_t v, bool always = false) {
        if (always || v != 0)
            put_int(c, CLS_CONT, f, v);
    };
    auto value = [&c](Field f, const Asn1Value &v) {
        if (!v.empty())
            put_octets(c, CLS_CONT, f, v.encoding());
    };
    // address_written holds the same condition for forwarded frames; the two must agree, or a
    // forwarded message would differ from an encoded one.
    auto address = [&c](Field f, const Address &a) {
        if (a.word1() != 0 || a.form() != 0 || !a.value().empty())
            put_address(c, CLS_CONT | CONS, f, a);
    };
    // These calls follow the numbering of Field and have to: a field written out of turn makes
    // walk_message refuse the whole message.
    integer(F_TYPE, m.type(), true);
    integer(F_INVOKE_ID, m.invoke_id(), true);
    integer(F_MODE, m.mode());
    integer(F_FORM, m.form());
    // Through unsigned char, so that a mark with its top bit set is written as 128 to 255 on every
    // platform, whether or not char is signed.
    integer(F_LINKED, static_cast<unsigned char>(m.linked()));
    address(F_SOURCE, m.source());
    address(F_DESTINATION, m.destination());
    integer(F_TRAILER_KIND, m.trailer_kind());
    value(F_TRAILER, m.trailer());
    value(F_OC, m.oc());
    value(F_OI, m.oi());
    value(F_REF_OI, m.ref_oi());
    integer(F_SCOPE_KIND, m.scope().kind);
    integer(F_SCOPE_LEVEL, m.scope().level);
    value(F_FILTER, m.filter());
    value(F_ACCESS_CONTROL, m.access_control());
    integer(F_SYNC, static_cast<std::int32_t>(m.sync()));
    value(F_ATTR_IDS, m.attr_ids());
    value(F_MOD_LIST, m.mod_list());
    value(F_ATTR_LIST, m.attr_list());
    value(F_ACTION_TYPE, m.action_type());
    value(F_ACTION_INFO, m.action_info());
    value(F_ACTION_REPLY, m.action_reply());
    value(F_EVENT_TYPE, m.event_type());
    value(F_EVENT_TIME, m.event_time());
    value(F_EVENT_INFO, m.event_info());
    value(F_CURRENT_TIME, m.current_time());
    // Parameters are known by position. If one is set, all are written, with the empty ones as
    // zero-length strings holding their places; if none is, the field is omitted.
    bool any_param = false;
    for (int i = 0; i < Message::num_err_params; ++i)
        any_param = any_param || !m.err_param(i).empty();
    if (any_param) {
        Bytes params;
        for (int i = 0; i < Message::num_err_params; ++i)
            put_octets(params, CLS_UNIV, T_OCTETS, m.err_param(i).encoding());
        put_tlv(c, CLS_CONT | CONS, F_ERR_PARAMS, params);
    }
    integer(F_ERR_WORD, m.err_word());

    // The header, and the word, go straight into the room left for them.
    const std::size_t length = c.size() - room;
    const std::size_t header = ber_header_size(length);
    // The header ends exactly where the contents begin. Contents of 100 octets have a header of 2,
    // so a framed message starts at 14 - 2 - 4 = 8 and an unframed one at 12; with 300 octets it
    // is 6 and 10.
    const std::size_t start = room - header - (framed ? 4 : 0);
    std::uint8_t* at = c.data() + start;
    if (framed)
        at = write_frame_length(at, header + length);
    // Application tag 0 marks a CMIS message and 1 a control PDU; decode_pdu chooses by this
    // number.
    write_ber_header(at, static_cast<std::uint8_t>(CLS_APPL | CONS), length);
    // Removes the part of the room that was not needed, which shifts the message to the front of
    // the buffer.
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(start));
    return DataUnit(std::move(c));
}

} // namespace

DataUnit encode_message(const Message &m) {
    return message_bytes(m, false);
}

DataUnit encode_message_frame(const Message &m) {
    return message_bytes(m, true);
}

// Wraps twice: the components in the context tag of their alternative, and that in application tag
// 1. The result has no frame length; make_frame adds it.
DataUnit encode_control(const Control &control) {
    ControlEncoder enc;
    // The encoder is passed as a named object and not a temporary, because its tag and content are
    // read after the visit.
    std::visit(enc, control);
    Bytes alt;
    put_tlv(alt, CLS_CONT | CONS, enc.tag, enc.content);
    Bytes out;
    put_tlv(out, CLS_APPL | CONS, 1, alt);
    return DataUnit(std::move(out));
}

namespace {

// The one PDU a body holds.
bool read_pdu_tlv(const std::uint8_t *body, std::size_t length, Tlv &top, std::string &error) {
    // Cleared first because fail() keeps an existing text, and a reason left from an earlier body
    // would hide the new one.
    error.clear();
    Reader r(body, length);
    if (!r.next(top, error))
        return fail(error, "frame: " + error);
    // A frame carries a single PDU, so a second one behind it is an error. It also means the PDU's
    // content ends with the body, which the scan's offsets rely on.
    if (!r.at_end())
        return fail(error, "frame: bytes after the PDU");
    if (top.cls != CLS_APPL || !top.cons)
        return fail(error, "frame: not a PDU");
    return true;
}

bool address_written(const Address &a) {
    return a.word1() != 0 || a.form() != 0 || !a.value().empty();
}

} // namespace

bool decode_pdu(const std::uint8_t *body, std::size_t length, Pdu &out, std::string &error) {
    Tlv top;
    if (!read_pdu_tlv(body, length, top, error))
        return false;
    // After success a set `message` tells a CMIS message from a control PDU. In the first case
    // `control` is not touched and may hold an older PDU.
    if (top.number == 0) {
        Message *m = nullptr;
        if (!decode_message(top, m, error))
            return false;
        out.message.reset(m);
        return true;
    }
    if (top.number == 1) {
        Reader cr(top.data, top.length);
        Tlv alt;
        if (!cr.next(alt, error))
            return fail(error, "control: " + error);
        if (!cr.at_end())
            return fail(error, "control: bytes after the PDU");
        // Reset before the alternative is decoded, so an earlier message does not make this PDU
        // look like a CMIS one.
        out.message.reset();
        return decode_control(alt, out.control, error);
    }
    return fail(error, "frame: unknown PDU kind");
}

// Applies the checks of a full decode without building a Message. After a failure the scan may be
// partly filled, and its offsets must not be used.
bool scan_message(const std::uint8_t *body, std::size_t length, MessageScan &out,
                  std::string &error) {
    out = MessageScan{};
    Tlv top;
    if (!read_pdu_tlv(body, length, top, error))
        return false;
    if (top.number != 0)
        return fail(error, "frame: not a CMIS message");
    // Given the length of the whole body, header included, since that is what the offsets are
    // counted against.
    start_scan(out, length);
    ScanSink sink{out, body};
    return walk_message(top, sink, error);
}

bool decode_pdu_scanned(const std::uint8_t *body, std::size_t length, Pdu &out,
                        std::string &error) {
    out.scan = MessageScan{};
    Tlv top;
    if (!read_pdu_tlv(body, length, top, error))
        return false;
    // A control PDU has nothing to scan; it is decoded from the start again, and the scan stays as
    // cleared above.
    if (top.number != 0)
        return decode_pdu(body, length, out, error);
    start_scan(out.scan, length);
    DecodeScanSink sink{DecodeSink{}, ScanSink{out.scan, body}};
    if (!walk_message(top, sink, error)) {
        // The walk writes straight into the caller's scan, so what it noted before failing is
        // wiped here.
        out.scan = MessageScan{};
        return false;
    }
    out.message = std::move(sink.d.m);
    return true;
}

// Separate from the frame functions so that one result can serve many forwarded frames. The source
// comes first because its tag is lower, and both may be left out, giving an empty vector.
std::vector<std::uint8_t> encode_address_fields(const Address &source,
                                                const Address &destination) {
    Bytes out;
    if (address_written(source))
        put_address(out, CLS_CONT | CONS, F_SOURCE, source);
    if (address_written(destination))
        put_address(out, CLS_CONT | CONS, F_DESTINATION, destination);
    return out;
}

namespace {

// The head as the encoder writes it from the values, in a few bytes; their number.
std::size_t forwarded_head(const MessageScan &scan, std::int32_t invoke_id,
                           std::uint8_t (&head)[5 * 7]) {
    // Five integers of at most 32 bits fit the array of 35: each takes two header octets and no
    // more than five of content.
    std::size_t at = 0;
    auto integer = [&head, &at](Field f, std::int64_t v) {
        std::uint8_t le[9];
        int n = int_octets(v, le);
        head[at++] = static_cast<std::uint8_t>(CLS_CONT | f);
        head[at++] = static_cast<std::uint8_t>(n);
        while (n > 0)
            head[at++] = le[--n];
    };
    // Type and id are written whatever their value and the other three when not zero, as
    // message_bytes does. The id is the caller's; the one the reply came with is dropped here.
    integer(F_TYPE, scan.type);
    integer(F_INVOKE_ID, invoke_id);
    if (scan.mode != 0)
        integer(F_MODE, scan.mode);
    if (scan.form != 0)
        integer(F_FORM, scan.form);
    const auto linked = static_cast<unsigned char>(scan.linked);
    if (linked != 0)
        integer(F_LINKED, linked);
    return at;
}

} // namespace

namespace {

// Appends a forwarded frame's length, PDU header, head and addresses, with room for `tail`
// bytes more; gives where those go.
std::uint8_t *start_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *head,
                                    std::size_t at,
                                    const std::vector<std::uint8_t> &address_fields,
                                    std::size_t tail) {
    // The lengths come before the contents, so the tail the caller will copy has to be counted
    // already. With a head of 6, addresses of 40 and a tail of 300 this is 346, with a header of
    // 4, and the frame length is 350.
    const std::size_t content = at + address_fields.size() + tail;
    const auto n = static_cast<std::uint32_t>(ber_header_size(content) + content);
    // The frame is appended behind whatever `out` holds, so several can be gathered in one buffer.
    // The caller must fill exactly `tail` octets at the returned place before `out` changes again.
    const std::size_t start = out.size();
    out.resize(start + frame_header_size + n);
    std::uint8_t *p = write_frame_length(out.data() + start, n);
    p = write_ber_header(p, CLS_APPL | CONS, content);
    std::memcpy(p, head, at);
    p += at;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // octets.
    if (!address_fields.empty()) {
        std::memcpy(p, address_fields.data(), address_fields.size());
        p += address_fields.size();
    }
    return p;
}

} // namespace

void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const std::vector<std::uint8_t> &address_fields) {
    // The head written from the values, the addresses as encoded once, the rest as it came.
    std::uint8_t head[5 * 7];
    // `scan` must come from this very body, as its offsets are used without a check. The copied
    // part equals the encoder's own bytes when scan.canonical is set; that is for the caller to
    // test.
    const std::size_t at = forwarded_head(scan, invoke_id, head);
    // Zero when the body ended with its destination, since the scan then puts `rest` at the
    // length.
    const std::size_t rest = length - scan.rest;
    std::uint8_t *p = start_forwarded_frame(out, head, at, address_fields, rest);
    if (rest != 0)
        std::memcpy(p, body + scan.rest, rest);
}

void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const std::vector<std::uint8_t> &address_fields,
                            const DataUnit &access_control) {
    // As above, with the fields before and after the access control copied around the new one.
    std::uint8_t head[5 * 7];
    const std::size_t at = forwarded_head(scan, invoke_id, head);
    // With the rest at 40, an access control from 60 to 80 and a body of 200, 20 octets go before
    // the new field and 120 after it. The old field falls between the two and is dropped.
    const std::size_t before = scan.control_at - scan.rest;
    const std::size_t after = length - scan.control_end;
    // An empty access control counts as none: the old field is removed and no empty one is
    // written, which a reader would refuse.
    const std::size_t control =
        access_control.length() == 0 ? 0 : ber_header_size(access_control.length()) +
                                               access_control.length();
    std::uint8_t *p =
        start_forwarded_frame(out, head, at, address_fields, before + control + after);
    if (before != 0) {
        std::memcpy(p, body + scan.rest, before);
        p += before;
    }
    if (control != 0) {
        // Lands between the lower and the higher tags, so the order of the fields still holds.
        p = write_ber_header(p, static_cast<std::uint8_t>(CLS_CONT | F_ACCESS_CONTROL),
                             access_control.length());
        std::memcpy(p, access_control.data(), access_control.length());
        p += access_control.length();
    }
    if (after != 0)
        std::memcpy(p, body + scan.control_end, after);
}

// For a single forward: the addresses are encoded on the spot. Callers passing on many replies
// between the same ends can encode them once and use the first form.
void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const Address &source, const Address &destination) {
    append_forwarded_frame(out, body, length, scan, invoke_id,
                           encode_address_fields(source, destination));
}

// The length word counts the body and not itself, so a body of 300 octets makes a frame of 304.
DataUnit make_frame(const DataUnit &body) {
    std::uint8_t head[frame_header_size];
    write_frame_length(head, body.length());
    DataUnit out(head, frame_header_size);
    out.append(body.data(), body.length());
    return out;
}

// After a bad length the reader has lost the frame boundaries, so further input is ignored.
// Feeding may move or reallocate the buffer, which ends the life of a view given by next_view.
void FrameReader::feed(const std::uint8_t *bytes, std::size_t length) {
    if (failed_ || length == 0)
        return;
    // Drop what was handed out before growing the buffer.
    if (start_ > 0 && start_ >= buf_.size() / 2) {
        // Waiting until at least half the buffer is used up keeps the cost of moving low: no more
        // bytes are shifted than were handed out.
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    std::size_t need = buf_.size() + length;
    if (need > buf_.capacity()) {
        // Doubling, but never past the end of the frame whose length is known: a whole
        // 16 MiB frame takes 16 MiB, not the 32 a doubling would reserve.
        std::size_t cap = std::max(need, buf_.capacity() * 2);
        // The pending frame's length can be read once its four octets are here, even though
        // next_view has not yet looked at them.
        if (buf_.size() - start_ >= frame_header_size) {
            const std::uint8_t* p = buf_.data() + start_;
            std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                            (std::size_t{p[2]} << 8) | std::size_t{p[3]};
            std::size_t end = start_ + frame_header_size + n;
            // The cap must not fall below `need`, so it applies only when the new bytes stay
            // within this frame. A length over the limit is left to next_view to refuse and does
            // not steer the reservation.
            if (n <= max_frame_ && end >= need)
                cap = std::min(cap, end);
        }
        buf_.reserve(cap);
    }
    buf_.insert(buf_.end(), bytes, bytes + length);
}

// `body` is assigned for a complete frame alone; with the other two results it keeps its old
// contents.
FrameReader::Status FrameReader::next(DataUnit &body, std::string &error) {
    const std::uint8_t *p = nullptr;
    std::size_t n = 0;
    Status status = next_view(p, n, error);
    if (status == Status::frame)
        body = DataUnit(p, n);
    return status;
}

// Gives a view into the buffer, to be used before the next call of this function or of feed. Call
// it repeatedly until it answers need_more, as one feed can bring several frames.
FrameReader::Status FrameReader::next_view(const std::uint8_t *&body, std::size_t &length,
                                           std::string &error) {
    // What was handed out last goes only now: its bytes stayed valid until this call.
    if (start_ > 0 && start_ == buf_.size()) {
        // A large frame's memory goes back with it, not kept for a connection at rest.
        if (buf_.capacity() > (1u << 20))
            std::vector<std::uint8_t>().swap(buf_);
        else
            buf_.clear();
        start_ = 0;
    }
    // The failure is permanent, and every later call repeats the same reason.
    if (failed_) {
        error = failure_;
        return Status::error;
    }
    std::size_t avail = buf_.size() - start_;
    if (avail < frame_header_size)
        return Status::need_more;
    const std::uint8_t *p = buf_.data() + start_;
    std::size_t n = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                    (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    // No PDU is empty, and the limit is tested as soon as the length is known, before the reader
    // waits for that many bytes.
    if (n == 0 || n > max_frame_) {
        failed_ = true;
        failure_ =
            n == 0 ? "empty frame" : "frame of " + std::to_string(n) + " bytes over the limit";
        // What is buffered cannot be cut into frames any more, so it is released with the position
        // reset.
        buf_.clear();
        start_ = 0;
        error = failure_;
        return Status::error;
    }
    // The position is left alone, so the next call reads the same length word again with more
    // bytes behind it. The subtraction cannot wrap, since at least a whole header is present.
    if (avail - frame_header_size < n)
        return Status::need_more;
    body = p + frame_header_size;
    length = n;
    // Steps over header and body together: 304 octets for a body of 300. The bytes stay in the
    // buffer, which keeps the view usable.
    start_ += frame_header_size + n;
    return Status::frame;
}

// Prepares the part common to many messages that differ in instance and attribute list. Each early
// return comes before ok_ is set, and frame() answers with an empty DataUnit for such a model.
MessageFrames::MessageFrames(const Message &model) {
    // The model's own encoding gives the shared fields: they are the codec's bytes by
    // construction. Any field from the instance on would come after them and is refused.
    const DataUnit body = encode_message(model);
    Reader top(body.data(), body.length());
    Tlv pdu;
    std::string error;
    if (!top.next(pdu, error) || !top.at_end())
        return;
    Reader fields(pdu.data, pdu.length);
    while (!fields.at_end()) {
        Tlv field;
        // F_OC is the last field that may be shared, because frame() appends F_OI and F_ATTR_LIST
        // behind it and the tags must keep ascending.
        if (!fields.next(field, error) || field.cls != CLS_CONT || field.number > F_OC)
            return;
    }
    // Kept without the PDU header, whose length changes from frame to frame.
    shared_.assign(pdu.data, pdu.data + pdu.length);
    ok_ = true;
}

// `oi` and `attr_list` are each expected to be one whole encoding. They are copied unchecked, and
// a receiver's walk_message would refuse anything else. A length of zero leaves that field out.
DataUnit MessageFrames::frame(const std::uint8_t *oi, std::size_t oi_length,
                              const std::uint8_t *attr_list, std::size_t attr_list_length) const {
    if (!ok_)
        return DataUnit();
    auto field_size = [](std::size_t n) { return n == 0 ? 0 : ber_header_size(n) + n; };
    // The exact size is worked out first, so the buffer is allocated once. Shared fields of 20, an
    // instance of 50 and a list of 200 give 20 + 52 + 203 = 275; with a header of 4 the body is
    // 279 and the frame 283.
    const std::size_t contents =
        shared_.size() + field_size(oi_length) + field_size(attr_list_length);
    const std::size_t body = ber_header_size(contents) + contents;
    Bytes out(frame_header_size + body);
    std::uint8_t *at = write_frame_length(out.data(), body);
    at = write_ber_header(at, CLS_APPL | CONS | 0, contents);
    at = std::copy(shared_.begin(), shared_.end(), at);
    // The instance goes before the list, as tag [10] must precede [19]; the fields between them
    // are absent from these messages.
    if (oi_length != 0) {
        at = write_ber_header(at, CLS_CONT | F_OI, oi_length);
        at = std::copy(oi, oi + oi_length, at);
    }
    if (attr_list_length != 0) {
        at = write_ber_header(at, CLS_CONT | F_ATTR_LIST, attr_list_length);
        std::copy(attr_list, attr_list + attr_list_length, at);
    }
    return DataUnit(std::move(out));
}

} // namespace qxwire
