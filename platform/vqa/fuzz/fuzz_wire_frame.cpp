// Fuzzes the frame reader and the PDU decoder with what a peer could send on a connection, and
// the scan that passes replies on without decoding them against the decoder.
#include "vqa/wire.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The scan takes exactly the messages the decoder takes, and what it splices is what the
// decoder's message, so changed, encodes to.
void check_scan(const std::uint8_t *body, std::size_t length, const qxwire::Pdu *decoded) {
    qxwire::MessageScan scan;
    std::string error;
    const bool scanned = qxwire::scan_message(body, length, scan, error);
    if (scanned != (decoded && decoded->is_message()))
        __builtin_trap();
    if (!scanned)
        return;
    // Where the scan finds the instance and the destination, a relay's route is looked up: the
    // decoder's instance and destination, whatever the frame's form.
    Message &d = *decoded->message;
    const DataUnit &oi = d.oi().encoding();
    if (scan.oi_length != oi.length() ||
        (oi.length() != 0 && std::memcmp(body + scan.oi_at, oi.data(), oi.length()) != 0))
        __builtin_trap();
    if (scan.destination_at > scan.destination_end || scan.destination_end > length)
        __builtin_trap();
    if (!scan.canonical)
        return;
    const Address source(3, 8, DataUnit("{,,,h:1}"));
    const Address destination(3, 8, DataUnit(std::string(length % 300, 'd')));
    const std::int32_t invoke = static_cast<std::int32_t>(length * 977) - 40000;
    std::vector<std::uint8_t> out;
    qxwire::append_forwarded_frame(out, body, length, scan, invoke, source, destination);
    Message &m = *decoded->message;
    m.set_invoke_id(invoke);
    m.set_source(source);
    m.set_destination(destination);
    if (qxwire::encode_message_frame(m).bytes() != out)
        __builtin_trap();
}

// The decode that scans in the same walk takes what the decoder takes and finds what the scan
// finds, and a request it passes on with another access control is what the decoder's message,
// so changed, encodes to.
void check_relay(const std::uint8_t *body, std::size_t length, bool decoded) {
    qxwire::Pdu pdu;
    std::string error;
    if (qxwire::decode_pdu_scanned(body, length, pdu, error) != decoded)
        __builtin_trap();
    qxwire::MessageScan scan;
    if (!decoded || !qxwire::scan_message(body, length, scan, error))
        return;
    if (pdu.scan.canonical != scan.canonical || pdu.scan.rest != scan.rest ||
        pdu.scan.control_at != scan.control_at || pdu.scan.control_end != scan.control_end)
        __builtin_trap();
    if (!scan.canonical)
        return;
    const Address source(3, 8, DataUnit("{,,,h:1}"));
    const DataUnit control(std::string(length % 140, 'c'));
    const std::int32_t invoke = static_cast<std::int32_t>(length * 131) - 7000;
    Message &m = *pdu.message;
    std::vector<std::uint8_t> out;
    qxwire::append_forwarded_frame(out, body, length, scan, invoke,
                                   qxwire::encode_address_fields(source, m.destination()),
                                   control);
    m.set_invoke_id(invoke);
    m.set_source(source);
    m.set_access_control(control.length() != 0 ? Asn1Value(control) : Asn1Value());
    if (qxwire::encode_message_frame(m).bytes() != out)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The input as a stream: the first byte picks how it is split into reads.
    std::size_t step = size > 0 ? (data[0] % 16) + 1 : 1;
    qxwire::FrameReader reader(1u << 20);
    for (std::size_t at = 0; at < size; at += step) {
        std::size_t n = size - at < step ? size - at : step;
        reader.feed(data + at, n);
        DataUnit body;
        std::string error;
        while (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
            qxwire::Pdu pdu;
            const bool decoded = qxwire::decode_pdu(body.data(), body.length(), pdu, error);
            check_relay(body.data(), body.length(), decoded);
            check_scan(body.data(), body.length(), decoded ? &pdu : nullptr);
            if (decoded) {
                // What decodes must encode again without trouble.
                DataUnit again = pdu.is_message() ? qxwire::encode_message(*pdu.message)
                                                  : qxwire::encode_control(pdu.control);
                qxwire::Pdu second;
                if (!qxwire::decode_pdu(again.data(), again.length(), second, error))
                    __builtin_trap();
            }
        }
    }
    // And the whole input as one body.
    qxwire::Pdu pdu;
    std::string error;
    const bool decoded = qxwire::decode_pdu(data, size, pdu, error);
    check_scan(data, size, decoded ? &pdu : nullptr);
    return 0;
}
