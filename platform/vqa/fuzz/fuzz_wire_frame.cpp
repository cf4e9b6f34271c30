// Fuzzes the frame reader and the PDU decoder with what a peer could send on a connection.
#include "vqa/wire.h"

#include <cstddef>
#include <cstdint>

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
            if (qxwire::decode_pdu(body.data(), body.length(), pdu, error)) {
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
    qxwire::decode_pdu(data, size, pdu, error);
    return 0;
}
