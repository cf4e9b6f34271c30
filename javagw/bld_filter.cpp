// The translation of CMIS filters into database criteria, and the agent filter.
#include "bld_filter.h"

#include "mpa_globals.h"
#include "torq_agent.h"
#include "torq_db.h"
#include "vqa/except.h"

#include <cstring>
#include <vector>

namespace javagw {

// AgentFilter::_need_type hands this to the repository before it takes the columns, so it must be
// set before an agent filter is built.
std::string tag;

// _provide_type recognises this column by empty(), not by its address.
const dbkit::Expr BLD_Filter::col_null_{std::shared_ptr<const dbkit::detail::ExprNode>()};

namespace {

// Splits a constructed value into its components, each rebuilt from its encoding as a value of its
// own. A negative count or a failed step gives false, and out may then hold a part of the list. A
// value with no components gives true and an empty list, so callers that need a member test for
// that themselves.
bool components(const Asn1Value& v, std::vector<Asn1Value>& out) {
    out.clear();
    const int n = v.num_comps();
    if (n < 0)
        return false;
    Asn1Value c;
    if (n > 0 && !v.first_component(c))
        return false;
    for (int i = 0; i < n; ++i) {
        out.push_back(Asn1Value(c.encoding()));
        if (i + 1 < n) {
            Asn1Value next;
            if (!v.next_component(c, next))
                return false;
            c = next;
        }
    }
    return true;
}

} // namespace

// A null filter gets its own status, which _start_build settles without a walk. The two constant
// items are made if either is still missing, because constant() and the equality case hand them
// out as residuals.
BLD_Filter::BLD_Filter(const Asn1Value& filter, char keep_unres)
    : filter_(filter), keep_unres_(keep_unres), status_(filter ? ST_NOT_STARTED : ST_NULL) {
    if (!MT_filter_item_true || !MT_filter_item_false)
        make_constant_items();
}

BLD_Filter::~BLD_Filter() = default;

BLD_Filter::operator void*() const {
    return status_ == ST_NULL || status_ == ST_NOT_STARTED ? const_cast<BLD_Filter*>(this)
                                                           : nullptr;
}

// Runs once per object. FILTER_TRUE passed to _end_build means that the build succeeded, not that
// some row matches. An invalid filter or a lack of resources also returns 1, so the owner has to
// look at the result: final_crit() is null after such a failure, just as it is for a filter that
// restricts nothing.
char BLD_Filter::_start_build() {
    // A null filter holds for every object: no criterion, and exact. The status moves to completed
    // here too, so a second start is refused.
    if (status_ == ST_NULL) {
        status_ = ST_COMPLETED;
        exact_ = true;
        _end_build(FILTER_TRUE);
        return 1;
    }
    if (status_ != ST_NOT_STARTED) {
        libauxfilt_error << "_start_build: filter is already started\n";
        return raise_except<ProcessFailX>();
    }
    status_ = ST_RUNNING;
    Node root;
    ExceptionFrame frame;
    const bool ok = build(filter_, root);
    // An error left pending counts as a failure even when build returned true.
    if (ok && !frame.pending()) {
        frame.close();
        status_ = ST_COMPLETED;
        has_crit_ = root.has_crit;
        final_crit_ = root.crit;
        exact_ = root.exact;
        final_unres_ = root.unres;
        _end_build(FILTER_TRUE);
        return 1;
    }
    // The kind is read while the frame still holds the error; close() then takes it out.
    const int kind = frame.kind();
    if (kind == EXCEPT_PROCESS_FAIL) {
        // Returned to the caller, as a fault of the build's use rather than of the filter.
        std::unique_ptr<PendingException> x = frame.close();
        status_ = ST_COMPLETED;
        return raise_except(x.release());
    }
    frame.close();
    status_ = ST_COMPLETED;
    _end_build(kind == EXCEPT_INVALID || kind == EXCEPT_NONE ? FILTER_INVALID
                                                             : FILTER_NO_RESOURCES);
    return 1;
}

// Settles an item without a column. The result is exact, so an enclosing not may negate it, and
// the matching constant item becomes the residual when one is wanted.
void BLD_Filter::constant(Node& n, bool value, bool residual) {
    n.crit = value ? dbkit::always_true() : dbkit::always_false();
    n.has_crit = true;
    n.exact = true;
    if (residual)
        n.unres = value ? MT_filter_item_true : MT_filter_item_false;
}

// Collects the members' residuals for one and/or level, with count telling how many are in
// already. For residuals a, b, c under tag 9, level becomes a, then [9]{a, b}, then [9]{a, b, c};
// a lone residual thus gets no wrapper. Empty contributions are skipped and not counted.
bool BLD_Filter::add_unres(Asn1Value& level, const Asn1Value& contribution, int set_tag,
                           int& count) {
    if (!contribution)
        return true;
    if (count == 0) {
        level = contribution;
    } else if (count == 1) {
        // The pair is put together in a separate value because level is itself its first
        // component.
        Asn1Value both;
        if (!both.start_construct(TAG_CONT(static_cast<std::uint32_t>(set_tag))) ||
            !both.add_component(level) || !both.add_component(contribution))
            return raise_except<ResourceLimX>();
        level = both;
    } else if (!level.add_component(contribution)) {
        return raise_except<ResourceLimX>();
    }
    ++count;
    return true;
}

// Walks the filter recursively: 8 is a wrapped item, 9 and, 10 or, 11 not, and lower numbers are
// items without the wrapper. out must be a fresh Node, since the cases rely on its defaults of no
// criterion and not exact. On false, out is not to be used.
bool BLD_Filter::build(const Asn1Value& f, Node& out) {
    const Asn1Tag t = f.tag();
    if (t.tclass != CLASS_CONT)
        return QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
    if (t.number > 11)
        return raise_except<InvalidX>();
    std::vector<Asn1Value> members;
    switch (t.number) {
    case 8: {
        Asn1Value item;
        if (!f.first_component(item) || !item)
            return raise_except<ResourceLimX>();
        // The wrapper f goes along so that an item left to the residual filter keeps its tag 8
        // around it.
        return build_item(Asn1Value(item.encoding()), f, out);
    }
    case 9:
    case 10: {
        if (!components(f, members))
            return raise_except<ResourceLimX>();
        const bool is_and = t.number == 9;
        // An empty and is true, an empty or false.
        out.crit = is_and ? dbkit::always_true() : dbkit::always_false();
        out.has_crit = true;
        out.exact = true;
        // While first holds, out.crit is only the starting constant and is replaced by a member's
        // criterion, not combined with it.
        bool first = true;
        int unres_count = 0;
        for (const Asn1Value& m : members) {
            Node n;
            if (!build(m, n))
                return false;
            if (keep_unres_ &&
                !add_unres(out.unres, n.unres, static_cast<int>(t.number), unres_count))
                return false;
            // One inexact member makes the whole level inexact.
            out.exact = out.exact && n.exact;
            if (is_and) {
                // A member that restricts nothing leaves the others' criterion.
                if (n.has_crit) {
                    // For and{supportedClasses item, agentId = "a"}, the first member has no
                    // criterion, so has_crit drops to false and first stays true. The second then
                    // supplies the name criterion alone. The result selects by name but is not
                    // exact.
                    out.crit = first || !out.has_crit ? n.crit : (out.crit && n.crit);
                    out.has_crit = true;
                    first = false;
                } else if (first) {
                    out.has_crit = false;
                }
            } else {
                // One member that may hold for any row lets the whole or hold for any.
                if (!n.has_crit) {
                    // Once lost, the criterion of an or stays lost: later members find has_crit
                    // false and are not combined.
                    out.has_crit = false;
                } else if (out.has_crit) {
                    out.crit = first ? n.crit : (out.crit || n.crit);
                }
                first = false;
            }
        }
        if (is_and && first && !members.empty())
            out.has_crit = false;
        return true;
    }
    case 11: {
        if (!components(f, members) || members.empty())
            return raise_except<ResourceLimX>();
        if (members.size() > 1)
            return QX_FAIL_TEXT(InvalidX, "!fpc->pc");
        Node n;
        if (!build(members[0], n))
            return false;
        // Only an exact criterion is negated. The substrings *a*b* become two patterns that also
        // select "ba", for which the filter does not hold. Negating them would drop "ba" although
        // the not holds for it, so out keeps its defaults and every row stays.
        if (n.has_crit && n.exact) {
            out.crit = !n.crit;
            out.has_crit = true;
            out.exact = true;
        }
        // The negation of a wider selection would be a narrower one: every row stays.
        if (keep_unres_ && n.unres) {
            if (!out.unres.start_construct(TAG_CONT(11)) || !out.unres.add_component(n.unres))
                return raise_except<ResourceLimX>();
        }
        return true;
    }
    default:
        return build_item(f, Asn1Value(), out);
    }
}

// Makes attrid the current attribute and has its type, flags and column ready for build_item.
// Items in a row on the same attribute, such as two tests on agentId, ask the owner once. An empty
// type is an answer too and is kept in the same way.
bool BLD_Filter::get_type(const Asn1Value& attrid) {
    if (ctype_known_ && attrid == curname_)
        return true;
    // A new attribute drops the cached value, which belonged to the previous one. curname_ is set
    // before the callback because _provide_type checks the answer against it.
    if (!(attrid == curname_)) {
        curname_ = attrid;
        cvalue_known_ = false;
    }
    ctype_known_ = false;
    // The _provide_ operations take an answer only while this is set.
    in_callback_ = true;
    const char answered = _need_type(curname_);
    in_callback_ = false;
    // An error the owner raised is kept; InvalidX is raised only when it refused without one.
    if (!answered)
        return except_pending() ? false : QX_FAIL_TEXT(InvalidX, "_need_type(cname)");
    // Every owner answers during its callback: one that did not has refused the question.
    if (!ctype_known_)
        return QX_FAIL_TEXT(InvalidX, "_need_type(cname)");
    return true;
}

// The value is asked for once per attribute; get_type forgets it when the attribute changes. An
// empty value counts as known and means that the attribute has none.
bool BLD_Filter::get_value() {
    if (cvalue_known_)
        return true;
    in_callback_ = true;
    const char answered = _need_value(cur_ref_);
    in_callback_ = false;
    if (!answered || !cvalue_known_)
        return except_pending() ? false : QX_FAIL_TEXT(InvalidX, "_need_value(attr_ref)");
    return true;
}

// Not cached, unlike the value, because each item brings its own assertion. The flag is cleared
// first so that the expression of an earlier item cannot pass for this answer.
bool BLD_Filter::decode(const Asn1Value& assertval) {
    cexpr_known_ = false;
    in_callback_ = true;
    const char answered = _need_decode(cur_ref_, assertval);
    in_callback_ = false;
    if (!answered || !cexpr_known_)
        return except_pending() ? false : raise_except<InvalidX>();
    return true;
}

// Takes the attribute and the assertion out of the item, has get_type load the attribute, then
// settles the item by cmode_: from the value (0), by the residual filter (1) or on the column (2).
// wrapped is the enclosing tag 8 value, or empty for a bare item.
bool BLD_Filter::build_item(const Asn1Value& item, const Asn1Value& wrapped, Node& out) {
    const Asn1Tag t = item.tag();
    if (t.tclass != CLASS_CONT)
        return QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
    const std::uint32_t n = t.number;
    if (n > 7)
        return raise_except<InvalidX>();
    Asn1Value attrid, assertval;
    std::vector<Asn1Value> parts;
    if (!components(item, parts) || parts.empty())
        return raise_except<ResourceLimX>();
    // A substrings item has no attribute of its own: each piece carries it. The first piece
    // decides here, and the loop in case 1 checks the others against it.
    if (n == 1) {
        std::vector<Asn1Value> first;
        if (!components(parts[0], first) || first.empty())
            return raise_except<ResourceLimX>();
        attrid = first[0];
    } else if (n == 4) {
        attrid = parts[0];
    } else {
        if (parts.size() < 2)
            return raise_except<ResourceLimX>();
        attrid = parts[0];
        assertval = parts[1];
    }
    if (!get_type(attrid))
        return false;
    // An unknown attribute makes every kind of item false, even a test for presence. As this is
    // exact, a not around it becomes true for every row.
    if (!ctype_) {
        constant(out, false, keep_unres_);
        return true;
    }
    // The item passes to the residual filter as it came, before the checks of flags and syntax
    // below. An owner that keeps no residual cannot use such an attribute, and the filter is then
    // invalid.
    if (cmode_ == 1) {
        if (!keep_unres_)
            return raise_except<InvalidX>();
        out.has_crit = false;
        out.exact = false;
        out.unres = wrapped ? wrapped : item;
        return true;
    }
    auto need = [this](unsigned long flag, const char* text) {
        return (cmr_ & flag) ? true : QX_FAIL_TEXT(InvalidX, text);
    };
    auto valid = [this](const Asn1Value& v) {
        return ctype_.validate(v) ? true : QX_FAIL_TEXT(InvalidX, "ctype.validate(assertval)");
    };
    // Open: every row may match, the filter decides.
    auto open = [&out]() {
        out.has_crit = false;
        out.exact = false;
        return true;
    };
    switch (n) {
    case 0:
        if (!need(F_EQUALITY, "cmr & F_EQUALITY") || !valid(assertval))
            return false;
        // With a column the comparison is left to the database, on the expression the owner
        // supplies.
        if (cmode_ == 2) {
            if (!decode(assertval))
                return false;
            out.crit = ccolumn_ == cexpr_;
            out.has_crit = true;
            out.exact = true;
            if (keep_unres_)
                out.unres = MT_filter_item_true;
            return true;
        }
        if (!get_value())
            return false;
        // Without a column, equality is decided now and for all rows. An objectClass equal to the
        // agents' class gives the true criterion, any other the false one; an attribute without a
        // value equals nothing.
        constant(out, cvalue_ && ctype_.equivalent(assertval, cvalue_), keep_unres_);
        return true;
    case 1: {
        if (!need(F_SUBSTRINGS, "cmr & F_SUBSTRINGS"))
            return false;
        // Patterns work only on a single-valued attribute with a column; the rest stays open.
        if (cmulti_ || cmode_ != 2)
            return open();
        const std::vector<Asn1Value>& subs = parts;
        bool first = true;
        for (const Asn1Value& s : subs) {
            if (s.tag().tclass != CLASS_CONT)
                return QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
            std::vector<Asn1Value> pair;
            if (!components(s, pair) || pair.size() < 2)
                return raise_except<ResourceLimX>();
            // Every piece must name the same attribute as the first, byte for byte.
            if (!(pair[0].encoding() == curname_.encoding()))
                return QX_FAIL_TEXT(InvalidX, "(DataUnit)attrid == (DataUnit)curname");
            // Cleared for each piece, so that the pattern of the previous one is not used again.
            cexpr_known_ = false;
            in_callback_ = true;
            const char answered = _need_decode_like_string(
                cur_ref_, pair[1], static_cast<int>(s.tag().number > 2 ? 1 : s.tag().number));
            in_callback_ = false;
            if (!answered || !cexpr_known_)
                return except_pending() ? false : raise_except<InvalidX>();
            // The escape character must be the one _need_decode_like_string gives to like_escape.
            const dbkit::Criterion piece = dbkit::like(ccolumn_, cexpr_, '\\');
            out.crit = first ? piece : (out.crit && piece);
            first = false;
        }
        // Initial "ab" and final "b" give the patterns ab% and %b. The text "ab" fits both, though
        // the two substrings would need three characters, which is a further reason why several
        // pieces are not exact.
        out.has_crit = !first;
        // Separate pieces do not keep the substrings' order: only one is exact.
        out.exact = subs.size() == 1;
        return true;
    }
    case 2:
    case 3:
        if (!need(F_ORDERING, "cmr & F_ORDERING"))
            return false;
        if (!cmulti_ && !valid(assertval))
            return false;
        if (cmulti_ || cmode_ != 2)
            return open();
        if (!decode(assertval))
            return false;
        out.crit = n == 2 ? (ccolumn_ >= cexpr_) : (ccolumn_ <= cexpr_);
        out.has_crit = true;
        out.exact = false; // the server's collation may order texts otherwise than octets
        return true;
    case 4:
        // For an attribute without a column the true criterion may be wider than the test, so it
        // is not called exact and a not around it yields no criterion.
        out.crit = dbkit::always_true();
        out.has_crit = true;
        out.exact = cmode_ == 2;
        return true;
    case 5:
    case 7:
        if (!cmulti_)
            return QX_FAIL_TEXT(InvalidX, "cmulti == TRUE");
        if (!need(n == 5 ? F_SET_COMPARISON : F_SET_INTERSECTION,
                  n == 5 ? "cmr & F_SET_COMPARISON" : "cmr & F_SET_INTERSECTION") ||
            !valid(assertval))
            return false;
        return open();
    case 6:
        if (!need(F_SET_COMPARISON, "cmr & F_SET_COMPARISON") || !valid(assertval))
            return false;
        return open();
    default:
        return raise_except<InvalidX>();
    }
}

// Records the owner's answer. A null column sets mode 0, an empty one mode 1, any other mode 2,
// and the column is copied. An answer outside a callback or for another attribute raises
// ProcessFailX, which _start_build passes on to its caller instead of calling _end_build.
char BLD_Filter::_provide_type(const Asn1Value& attrid, const void* attr_ref, const Asn1Type& type,
                               char multi, unsigned long cmr, const dbkit::Expr* column) {
    if (status_ != ST_RUNNING || !in_callback_)
        return raise_except<ProcessFailX>("the build asked for no type");
    if (!(attrid.encoding() == curname_.encoding()))
        return raise_except<ProcessFailX>("a type for another attribute");
    ctype_ = type;
    ctype_known_ = true;
    // With an empty type the other fields keep what they had; build_item stops at the empty type
    // before it reads them.
    if (type) {
        cur_ref_ = attr_ref;
        cmulti_ = multi != 0;
        cmr_ = cmr;
        if (!column) {
            cmode_ = 0;
        } else if (column->empty()) {
            cmode_ = 1;
        } else {
            ccolumn_ = *column;
            cmode_ = 2;
        }
    }
    return 1;
}

// attr_ref is compared as an address with the one given to _provide_type, so the owner must use
// the same pointer in both. An empty value is a valid answer.
char BLD_Filter::_provide_value(const void* attr_ref, const Asn1Value& value) {
    if (status_ != ST_RUNNING || !in_callback_ || attr_ref != cur_ref_)
        return raise_except<ProcessFailX>("the build asked for no value");
    cvalue_ = value;
    cvalue_known_ = true;
    return 1;
}

// Takes both plain values and LIKE patterns; build_item reads the expression right after the
// callback.
char BLD_Filter::_provide_decode(const void* attr_ref, const dbkit::Expr& expr) {
    if (status_ != ST_RUNNING || !in_callback_ || attr_ref != cur_ref_)
        return raise_except<ProcessFailX>("the build asked for no rendering");
    cexpr_ = expr;
    cexpr_known_ = true;
    return 1;
}

// ---- the agent filter ----

namespace {

// One row per known attribute, shared by the database build and the evaluation on one object; the
// latter ignores column.
struct AgentAttr {
    // AgentFilter also passes this address as attr_ref, and its callbacks tell the attributes
    // apart by it.
    const Oid* id;
    unsigned long cmr;
    int column; // 0 none, 1 agent_name, 2 agent_addr, 3 residual only
};

// No row has F_ORDERING, so an ordering item on agentId or agentAddr makes the filter invalid. The
// rows hold only the addresses of the identifiers, so the table does not depend on when those are
// initialised.
const AgentAttr agent_attrs[] = {
    {&MPAGlobals::object_class_oid, F_EQUALITY, 0},
    {&MPAGlobals::nb_oid, F_EQUALITY, 0},
    {&MPAGlobals::pkg_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 0},
    {&MPAGlobals::allo_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 0},
    {&TORQ::agentId_oid, F_EQUALITY | F_SUBSTRINGS, 1},
    {&TORQ::agentAddr_oid, F_EQUALITY, 2},
    {&TORQ::supportedClasses_oid, F_EQUALITY | F_SET_COMPARISON | F_SET_INTERSECTION, 3},
};

// Accepts only the primitive form under context tag 0; any other form counts as an unknown
// attribute. id may be written even when the result is null.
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
    // A constructed or undecodable value raises ResourceLimX, which the build reports as
    // FILTER_NO_RESOURCES.
    DataUnit du;
    if (v.constructed() || !v.decode_octets(du))
        return raise_except<ResourceLimX>();
    text.assign(reinterpret_cast<const char*>(du.data()), du.length());
    text = text.substr(0, text.find('\0'));
    return true;
}

} // namespace

// The residual has to be kept: without it, an item on supportedClasses would make the whole filter
// invalid.
AgentFilter::AgentFilter(const Asn1Value& filter) : BLD_Filter(filter, 1) {}

char AgentFilter::_need_type(const Asn1Value& attrid) {
    Oid id;
    const AgentAttr* a = agent_attr(attrid, id);
    Asn1Type type;
    if (a)
        type = Asn1Type::lookup_type("attributeValue", "attributeId", id);
    DBProxyAgentRepository* repo = globals.agent_repository;
    // Without a type or a repository the attribute is treated as unknown, so its items become
    // false and the build goes on.
    if (!a || !type || !repo)
        return _provide_type(attrid, nullptr, Asn1Type(), 0, 0, nullptr);
    // The columns refer to the table under the tag the selection names it by.
    repo->set_table_tag(tag);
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

// Only objectClass and nameBinding get a value. Packages and allomorphs are answered with an empty
// one, so equality on them is false, and so it is on a name binding that fails to encode.
char AgentFilter::_need_value(const void* attr_ref) {
    Asn1Value value;
    if (attr_ref == &MPAGlobals::object_class_oid)
        value = TORQ::agent_oc_asn;
    else if (attr_ref == &MPAGlobals::nb_oid && !value.encode_oid(TAG_CONT(0), TORQ::agent_nb_oid))
        value.clear();
    return _provide_value(attr_ref, value);
}

// Renders the assertion the way the column stores it: agentAddr through its syntax, agentId as
// plain text.
char AgentFilter::_need_decode(const void* attr_ref, const Asn1Value& assertval) {
    std::string text;
    if (attr_ref == &TORQ::agentAddr_oid) {
        // The column holds the value as the attribute's syntax writes it: so is the assertion.
        const Asn1Type type =
            Asn1Type::lookup_type("attributeValue", "attributeId", TORQ::agentAddr_oid);
        if (!type || !type.format_value(assertval, text))
            return raise_except<ResourceLimX>();
    } else if (!assertion_text(assertval, text)) {
        return 0;
    }
    return _provide_decode(attr_ref, dbkit::Expr(text));
}

char AgentFilter::_need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                           int position) {
    std::string text;
    if (!assertion_text(substring, text))
        return 0;
    // Escaping comes before the wildcards are added, or they would be escaped as well. "lab"
    // becomes lab% as initial, %lab% as any and %lab as final substring.
    std::string pattern = dbkit::like_escape(text, '\\');
    if (position != 0)
        pattern = "%" + pattern;
    if (position != 2)
        pattern += "%";
    return _provide_decode(attr_ref, dbkit::Expr(pattern));
}

// ---- evaluation on one agent object ----

namespace {

// Evaluates a filter in memory, without columns or criteria: the base class walks it and asks for
// types and values here. The agent is held by reference and must outlive the object.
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
            // oids and vals are parallel, so a value is found by the position of its identifier.
            // An attribute not listed in oids is answered with an empty value.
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

// True only for FILTER_TRUE: an invalid filter and a failed evaluation both count as no match. A
// caller that must tell them from a plain false passes result.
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
