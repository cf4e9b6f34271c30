// The wire between the programs and the MIS: each frame is a 4-byte big-endian length and one
// BER PDU, either a CMIS message or a control PDU (login, features, discriminators, ...).
// docs/wire.md gives the ASN.1. Decoding checks every byte it is given: a malformed, truncated
// or oversized frame is an error for its connection alone.
#pragma once

#include "vqa/address.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qxwire {

inline constexpr std::size_t frame_header_size = 4;
inline constexpr std::size_t default_max_frame = 16u * 1024u * 1024u; // body bytes
inline constexpr std::int32_t protocol_version = 2;
// Until a session has logged in, or a request-port connection has proved itself, frames are
// at most this long.
inline constexpr std::size_t unauthenticated_max_frame = 64u * 1024u;

// A BER header of definite minimal length for an identifier octet (low tag numbers only) and
// contents of `length` bytes, and its size: what the codec writes, for callers that assemble
// encodings from parts.
std::size_t ber_header_size(std::size_t length);
void put_ber_header(std::vector<std::uint8_t>& out, std::uint8_t identifier, std::size_t length);
// The same header written at `at`, which has room for ber_header_size(length) bytes; the end.
std::uint8_t* write_ber_header(std::uint8_t* at, std::uint8_t identifier, std::size_t length);

// Control PDUs. request_id pairs a request with its Result or response on one connection.
// The login opens a SASL exchange: loginReq carries the mechanism and the client's first
// message, saslChallenge the server's, saslResponse the client's final one, and loginResp the
// outcome with the server's final message. No password crosses the wire.
struct LoginRequest {
    std::int32_t version = protocol_version;
    std::string application;
    std::string user;
    std::string mechanism = "SCRAM-SHA-256";
    std::string sasl; // the client's first message
    std::string client_host;
};

struct SaslChallenge {
    std::string data;
};

struct SaslResponse {
    std::string data;
};

struct LoginResponse {
    bool ok = false;
    std::string error_text;
    // Session properties: "PLATFORM_OBJNAME", "APPLICATION_OBJNAME", ...
    std::vector<std::pair<std::string, std::string>> properties;
    Asn1Value local_system_rdn;
    Asn1Value mdr_oc;
    Asn1Value mdr_oi;
    Address client_address; // the address the MIS knows this session by
    Address mis_address;
    std::string sasl_final; // the server's final SASL message (its proof of the user's key)
    // The id of the session's request-port key. The key itself never crosses the wire: both
    // sides derive it from the SCRAM exchange (port_keys::login_port_key).
    std::string port_key_id;
};

struct FeaturesRequest {
    std::int32_t request_id = 0;
};

struct FeaturesResponse {
    std::int32_t request_id = 0;
    bool ok = false;
    std::string error_text;
    std::vector<std::string> features;
};

// Replaces the session's event discriminator by a CMISFilter in value notation.
struct SetDiscriminator {
    std::int32_t request_id = 0;
    std::string filter_text;
};

struct SetDiscriminatorClasses {
    std::int32_t request_id = 0;
    std::vector<std::string> classes;
    std::vector<std::string> event_types;
};

// The answer to SetDiscriminator and SetDiscriminatorClasses.
struct Result {
    std::int32_t request_id = 0;
    bool ok = false;
    std::string error_text;
};

// First PDU of a request port on a new connection: a fresh nonce and the ids of the port
// keys its process holds.
struct PortChallenge {
    std::string nonce;
    std::vector<std::string> key_ids;
};

// The MIS's answer to PortChallenge: the proof is the HMAC-SHA-256 of the nonce under the
// named key.
struct PortHello {
    std::string mis_name;
    Address mis_address;
    std::string key_id;
    std::string proof;
};

// Sent before a side closes the connection on purpose.
struct Bye {
    std::string reason;
};

using Control = std::variant<LoginRequest, LoginResponse, FeaturesRequest, FeaturesResponse,
                             SetDiscriminator, SetDiscriminatorClasses, Result, PortHello, Bye,
                             SaslChallenge, SaslResponse, PortChallenge>;

// What passing a CMIS message on needs of its body, found by the walk decode_pdu makes, with
// every check it makes, and nothing copied.
struct MessageScan {
    std::int32_t type = 0;
    std::int32_t invoke_id = 0;
    std::int32_t mode = 0;
    std::int32_t form = 0;
    char linked = 0;
    std::size_t rest = 0; // where the fields after the destination begin in the body
    // The fields from `rest` on are as encode_message writes them (lengths and integers in the
    // fewest octets, no zero integer, not only empty error parameters): they can be kept.
    bool canonical = false;
    // Where the access-control field is in the body, or where it would go when there is none
    // (then both are equal).
    std::size_t control_at = 0;
    std::size_t control_end = 0;
    // The destination field (its whole TLV) and the object instance's value, where a relay
    // looks its route up; both empty when the message has none.
    std::size_t destination_at = 0;
    std::size_t destination_end = 0;
    std::size_t oi_at = 0;
    std::size_t oi_length = 0;
};
// One decoded frame: a CMIS message or a control PDU.
struct Pdu {
    MessagePtr message; // set for a CMIS frame
    Control control;    // meaningful when message is null
    bool is_message() const { return message != nullptr; }
    // The body it came from and what a relay keeps of it: set by the reader for the length of
    // its callback only (null elsewhere).
    const std::uint8_t *body = nullptr;
    std::size_t length = 0;
    MessageScan scan;
};

// PDU bodies (without the length prefix).
DataUnit encode_message(const Message &message);
DataUnit encode_control(const Control &control);
// Decodes one whole body; false with a reason in `error` when it is not one well-formed PDU.
bool decode_pdu(const std::uint8_t *body, std::size_t length, Pdu &out, std::string &error);
// The same decode, which also fills out.scan as scan_message would for a CMIS message.
bool decode_pdu_scanned(const std::uint8_t *body, std::size_t length, Pdu &out,
                        std::string &error);

// True when decode_pdu would decode the body as a CMIS message; false with decode_pdu's reason
// when it would refuse the body, and false for a control PDU.
bool scan_message(const std::uint8_t *body, std::size_t length, MessageScan &out,
                  std::string &error);
// The source and destination fields as encode_message writes them, for the frames passed on
// from one peer to another.
std::vector<std::uint8_t> encode_address_fields(const Address &source,
                                                const Address &destination);
// Appends what encode_message_frame writes for the scanned message (a canonical one) with
// another invoke id, source and destination (`address_fields`, from encode_address_fields):
// its fields after the destination copied as they are.
void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const std::vector<std::uint8_t> &address_fields);
void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const Address &source, const Address &destination);
// The same with the access control replaced by `access_control` (none when empty).
void append_forwarded_frame(std::vector<std::uint8_t> &out, const std::uint8_t *body,
                            std::size_t length, const MessageScan &scan, std::int32_t invoke_id,
                            const std::vector<std::uint8_t> &address_fields,
                            const DataUnit &access_control);

// The body with its 4-byte big-endian length in front.
DataUnit make_frame(const DataUnit &body);
// make_frame(encode_message(message)), written in one buffer.
DataUnit encode_message_frame(const Message &message);

// Frames of messages that differ only in their object instance and attribute list, such as
// the replies of a scoped request: the fields of a model message up to its object class are
// encoded once, and each frame is written in one buffer of its exact size. A frame holds the
// bytes encode_message_frame gives for the model with that instance and list set.
class MessageFrames {
public:
    // Not ok() when the model sets a field written after its object class (its instance or
    // attribute list included): the frames would drop or repeat it.
    explicit MessageFrames(const Message &model);
    bool ok() const { return ok_; }
    // The frame for the encodings of an instance and an attribute list; an empty one leaves its
    // field out, as an empty value does in a message. Empty when not ok().
    DataUnit frame(const std::uint8_t *oi, std::size_t oi_length, const std::uint8_t *attr_list,
                   std::size_t attr_list_length) const;
    DataUnit frame(const DataUnit &oi, const DataUnit &attr_list) const {
        return frame(oi.data(), oi.length(), attr_list.data(), attr_list.length());
    }

private:
    std::vector<std::uint8_t> shared_; // the model's fields, without the PDU header
    bool ok_ = false;
};

// Collects bytes of one connection and cuts them into frame bodies.
class FrameReader {
public:
    enum class Status { need_more, frame, error };

    explicit FrameReader(std::size_t max_frame = default_max_frame) : max_frame_(max_frame) {}

    void feed(const std::uint8_t *bytes, std::size_t length);
    // The next whole body when one is there. After an error the reader stays in error.
    Status next(DataUnit &body, std::string &error);
    // The same without a copy: the body stays valid until the next call or feed.
    Status next_view(const std::uint8_t *&body, std::size_t &length, std::string &error);
    // Bytes received but not yet handed out.
    std::size_t pending() const { return buf_.size() - start_; }
    // The memory the reader holds for them (0 when nothing is pending).
    std::size_t held() const { return pending() ? buf_.capacity() : 0; }
    void set_max_frame(std::size_t max_frame) { max_frame_ = max_frame; }

private:
    std::size_t max_frame_;
    std::vector<std::uint8_t> buf_;
    std::size_t start_ = 0;
    bool failed_ = false;
    std::string failure_;
};

} // namespace qxwire
