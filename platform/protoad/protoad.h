// The protocol-adapter library: a daemon's request port, and the addresses of adapters and
// presentation entities in their text and encoded forms.
//
// Text form of a presentation address (address form 8): "{psel,ssel,tsel,nsap}", each part
// possibly empty, the network part "host:port". Encoded form (address form 2): the BER of
// SEQUENCE { psel OCTET STRING, ssel OCTET STRING, tsel OCTET STRING, nsap OCTET STRING }.
#pragma once

#include "evloop/evloop.h"
#include "vqa/address.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/message_sap.h"

#include <cstdint>
#include <string>

inline constexpr std::uint32_t ADDR_WORD_ENTITY = 3;
inline constexpr std::uint32_t ADDR_FORM_ENCODED = 2;
inline constexpr std::uint32_t ADDR_FORM_TEXT = 8;
inline constexpr std::uint32_t ADDR_FORM_TRAILER = 24;

// Opens the request port: listens on `port` (0: an ephemeral one, see MessageSAP::local_port)
// at the address of the setting QX_MPA_BIND (every local address when unset) for the MIS,
// which connects and sends the requests routed here. A connection must first prove that it
// comes from the MIS this process logged in to (port_gate.h); others are closed. *sap receives
// the new access point (null on failure). 1 on success, 0 otherwise (the reason on standard
// error).
int init_mpa(std::uint16_t port, MessageSAP **sap);
// The gate init_mpa puts on a request port, and the address it binds to.
MessageSAP::Gate request_port_gate(MessageSAP &sap);
std::string request_port_bind_address();
MessageSAP *init_mpa(std::uint16_t port);

// The text address "{first,,,host:port}" (first empty when null) as word 3, form 8. 1 on
// success; 0 for an empty host or a port outside 1..65535.
int build_cmot_config_address(const char *first, const char *host, int port, Address &out);

// An mpaAddressInfo value: the default alternative (NULL) gives the null address; an mpaAddress
// {host, port} gives "{,,,host:port}" as word 3, form 8. Takes the encoding (a NULL, or a
// constructed value holding a string and an INTEGER, whatever their tags) or the value notation
// ("default:NULL", "mpaAddress:{ \"h\", 5557 }", "{ host \"h\", port 5557 }"). 1 on success.
int decode_mpa_address(const Asn1Value &value, Address &out);
int decode_mpa_address(const DataUnit &text, Address &out);

// The parts of a presentation address.
struct PaddrParts {
    std::string psel, ssel, tsel, nsap;
    std::string host; // from nsap "host:port"
    std::uint16_t port = 0;
};

// Text form to encoded form. 1 on success; 0 when the text is not "{p,s,t,n}".
int create_paddr(const DataUnit &text, DataUnit &encoded);
// Either form to its parts. 1 when the network part splits into a host and a port (1..65535);
// 0 otherwise (the parts that could be read are filled in).
int break_up_paddr(const DataUnit &paddr, PaddrParts &parts);

// A distinguished name in text ("/a=x/b=y", or local "a=x/b=y") as the value notation of the
// RDN sequence: "{ {{a, x}}, {{b, y}} }". *tag receives 2 for a full name, 4 for a local one.
// Empty for text that does not split into attribute=value parts.
std::string fdn2formal_return_tag(const char *fdn, int *tag = nullptr);
