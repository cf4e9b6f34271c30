// The kind of an agent, and of the tool's agent mode (none in property and create mode). One
// definition for the models and the tool around them.
#pragma once

enum ProtocolType { NONE = 0, CMIP = 1, MIS = 2, RPC = 3, SNMP = 4 };

// The models' names of the kinds.
inline constexpr ProtocolType PROTO_NONE = NONE;
inline constexpr ProtocolType PROTO_CMIP = CMIP;
inline constexpr ProtocolType PROTO_MIS = MIS;
inline constexpr ProtocolType PROTO_RPC = RPC;
inline constexpr ProtocolType PROTO_SNMP = SNMP;
