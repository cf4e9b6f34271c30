// The agent filter: the agent objects' attributes for the filter build, and a filter evaluated
// on one agent object.
#include "agent_filter.h"

#include "mpa_globals.h"
#include "torq_agent.h"
#include "torq_db.h"
#include "vqa/except.h"

namespace javagw {

// Answers the questions a filter asks about agent attributes, for two uses. AgentFilter serves the
// filter build, naming a database column for an attribute where there is one and turning
// assertions into string keys or LIKE patterns. agent_matches instead evaluates a filter on one
// agent object in memory, through AgentValueFilter. Both take the known attributes and their
// allowed comparisons from the same table, agent_attrs. This tag must be set before a filter is
// built, because _need_type hands it to the repository before it fetches the columns.
std::string tag;

// ---- the agent filter ----

namespace {

// id points to the global Oid itself, not to a copy: _need_type passes that address on as the
// attribute reference, and the later methods recognise an attribute by comparing addresses.
struct AgentAttr {
    const Oid* id;
    unsigned long cmr;
    int column; // 0 none, 1 agent_name, 2 agent_addr, 3 residual only
};

const AgentAttr agent_attrs[] = {
    {&MPAGlobals::object_class_oid, F_EQUALITY, 0},
    {&MPAGlobals::nb_oid, F_EQUALITY, 0},
    {&MPAGlobals::pkg_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 0},
    {&MPAGlobals::allo_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 0},
    {&TORQ::agentId_oid, F_EQUALITY | F_SUBSTRINGS, 1},
    {&TORQ::agentAddr_oid, F_EQUALITY, 2},
    {&TORQ::supportedClasses_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 3},
};

// Returns the table entry for an attribute id, or null when the value isn't a primitive with
// context tag 0, can't be decoded or isn't listed. id is meant for use only after a non-null
// result.
const AgentAttr* agent_attr(const Asn1Value& attrid, Oid& id) {
    if (attrid.tag() != TAG_CONT(0) || attrid.constructed() || !attrid.decode_oid(id))
        return nullptr;
    for (const AgentAttr& a : agent_attrs)
        if (*a.id == id)
            return &a;
    return nullptr;
}

// The assertion's text, read up to its first NUL: no agent name holds one.
bool assertion_text(const Asn1Value& v, std::string& text) {
    DataUnit du;
    if (v.constructed() || !v.decode_octets(du))
        return raise_except<ResourceLimX>();
    // Without a NUL, find gives npos and substr keeps the whole text.
    text.assign(reinterpret_cast<const char*>(du.data()), du.length());
    text = text.substr(0, text.find('\0'));
    return true;
}

} // namespace

AgentFilter::AgentFilter(const Asn1Value& filter) : BLD_Filter(filter, 1) {}

char AgentFilter::_need_type(const Asn1Value& attrid) {
    Oid id;
    const AgentAttr* a = agent_attr(attrid, id);
    Asn1Type type;
    if (a)
        type = Asn1Type::lookup_type("attributeValue", "attributeId", id);
    DBProxyAgentRepository* repo = globals.agent_repository;
    // An unknown attribute, a missing type or a missing repository is still answered, with an
    // empty type and no column.
    if (!a || !type || !repo)
        return _provide_type(attrid, nullptr, Asn1Type(), 0, 0, nullptr);
    // The columns refer to the table under the tag the selection names it by.
    repo->set_table_tag(tag);
    // The columns are stored in members because a pointer to one is passed on below, and it has to
    // stay good after this method returns.
    name_col_ = repo->agent_name_col();
    addr_col_ = repo->agent_addr_col();
    const dbkit::Expr* column = nullptr;
    if (a->column == 1)
        column = &name_col_;
    else if (a->column == 2)
        column = &addr_col_;
    else if (a->column == 3)
        column = &col_null_;
    return _provide_type(attrid, a->id, type, type.base_kind() == 9, a->cmr, column);
}

char AgentFilter::_need_value(const void* attr_ref) {
    // Only the object class and nb_oid get a value here; any other attribute is answered with an
    // empty one. The nb_oid value is encoded inside the condition, and the branch body runs only
    // if that fails.
    Asn1Value value;
    if (attr_ref == &MPAGlobals::object_class_oid)
        value = TORQ::agent_oc_asn;
    else if (attr_ref == &MPAGlobals::nb_oid && !value.encode_oid(TAG_CONT(0), TORQ::agent_nb_oid))
        value.clear();
    return _provide_value(attr_ref, value);
}

char AgentFilter::_need_decode(const void* attr_ref, const Asn1Value& assertval) {
    std::string text;
    if (attr_ref == &TORQ::agentAddr_oid) {
        // The column holds the value as the attribute's syntax writes it: so is the assertion.
        const Asn1Type type =
            Asn1Type::lookup_type("attributeValue", "attributeId", TORQ::agentAddr_oid);
        if (!type || !type.format_value(assertval, text))
            return raise_except<ResourceLimX>();
    } else if (!assertion_text(assertval, text)) {
        // assertion_text has already raised the exception.
        return 0;
    }
    return _provide_decode(attr_ref, new MTRW_DU(text, text.c_str()), STRING_KEY);
}

char AgentFilter::_need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                           int position) {
    std::string text;
    if (!assertion_text(substring, text))
        return 0;
    // The text is escaped before the wildcards are added, or they would be escaped too. For the
    // text ab, position 0 gives ab%, position 2 gives %ab, and any other position gives %ab%.
    std::string pattern = dbkit::like_escape(text, '\\');
    if (position != 0)
        pattern = "%" + pattern;
    if (position != 2)
        pattern += "%";
    return _provide_decode(attr_ref, new MTRW_DU(pattern, pattern.c_str()), STRING_KEY);
}

// ---- evaluation on one agent object ----

namespace {

// Evaluates a filter on values taken straight from the agent. It keeps a reference, so the agent
// must outlive it. result stays FILTER_NO_RESOURCES unless end_filter reports an outcome.
class AgentValueFilter final : public Filter {
public:
    AgentValueFilter(const Asn1Value& filter, const TORQ& agent) : Filter(filter), agent_(agent) {}
    FilterResult result = FILTER_NO_RESOURCES;

protected:
    char need_type(const Asn1Value& attr) override {
        Oid id;
        const AgentAttr* a = agent_attr(attr, id);
        Asn1Type type;
        if (a)
            type = Asn1Type::lookup_type("attributeValue", "attributeId", id);
        if (!a || !type)
            return provide_type(attr, Asn1Type(), 0, 0);
        return provide_type(attr, type, type.base_kind() == 9, a->cmr);
    }
    char need_value(const Asn1Value& attr) override {
        Oid id;
        const AgentAttr* a = agent_attr(attr, id);
        Asn1Value value;
        if (a) {
            // oids and vals run in parallel: the value of the attribute oids[i] is vals[i]. An
            // attribute without a match is answered with an empty value.
            for (std::size_t i = 0; i < TORQ::oids.size(); ++i)
                if (TORQ::oids[i] == id)
                    value = agent_.vals[i];
        }
        return provide_value(attr, value);
    }
    void end_filter(FilterResult r) override { result = r; }

private:
    const TORQ& agent_;
};

} // namespace

// Returns true for FILTER_TRUE alone. A caller that must tell a false filter from one that
// couldn't be evaluated passes result, which may be null.
bool agent_matches(const Asn1Value& filter, const TORQ& agent, FilterResult* result) {
    AgentValueFilter f(filter, agent);
    ExceptionFrame frame;
    if (!f.start_filter())
        f.result = FILTER_NO_RESOURCES;
    if (result)
        *result = f.result;
    return f.result == FILTER_TRUE;
}

} // namespace javagw
