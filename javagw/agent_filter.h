// AgentFilter: the owner of a filter build for the agent objects, which knows their attributes
// and the columns of the agent table that hold them; and the evaluation of a filter on one agent
// object's values.
#pragma once

#include "mitrwfilter.h"

#include <string>

namespace javagw {

// The agent objects' attributes: objectClass, nameBinding, packages and allomorphs settled from
// the values every agent object has; agentId and agentAddr on their columns; supportedClasses
// left to the residual filter; anything else is an attribute no agent has. Every callback
// answers before it returns.
class AgentFilter final : public BLD_Filter {
public:
    explicit AgentFilter(const Asn1Value& filter);
    FilterResult build_result = FILTER_NO_RESOURCES;

protected:
    char _need_type(const Asn1Value& attrid) override;
    char _need_value(const void* attr_ref) override;
    char _need_decode(const void* attr_ref, const Asn1Value& assertval) override;
    char _need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                  int position) override;
    // No agent attribute with a column is set-valued: never asked.
    char _need_decode_like_element(const void*, const Asn1Value&, LikeType) override { return 0; }
    void _end_build(FilterResult result) override { build_result = result; }
    const void* _column_map() const override { return nullptr; }

private:
    dbkit::Expr name_col_{std::shared_ptr<const dbkit::detail::ExprNode>()};
    dbkit::Expr addr_col_{std::shared_ptr<const dbkit::detail::ExprNode>()};
};

// A filter evaluated on one agent object's attribute values (the rules of the agent filter).
class TORQ;
bool agent_matches(const Asn1Value& filter, const TORQ& agent, FilterResult* result = nullptr);

// The tag under which the current scoped request selects from the agent table.
extern std::string tag;

} // namespace javagw
