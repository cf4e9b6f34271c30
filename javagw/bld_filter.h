// BLD_Filter: a CMIS filter turned into a database criterion over the columns of one table, plus
// the residual filter of what no column can express; AgentFilter: the owner that knows the
// agent objects' attributes and their columns in the agent table.
//
// The criterion never selects fewer rows than the filter holds for: what a column cannot decide
// (an item left to the residual filter, the negation of a wider selection) widens it. Whether it
// selects exactly those rows is told by exact(); a caller that needs the exact set evaluates the
// filter on each selected object.
#pragma once

#include "dbkit/dbkit.h"
#include "toolkit/mitauxfilt.h"
#include "vqa/asn1_type.h"
#include "vqa/asn1_value.h"

namespace javagw {

class BLD_Filter {
public:
    // 0 null filter, 1 not started, 2 running, 5 completed.
    enum { ST_NULL = 0, ST_NOT_STARTED = 1, ST_RUNNING = 2, ST_COMPLETED = 5 };

    BLD_Filter(const Asn1Value& filter, char keep_unres);
    virtual ~BLD_Filter();
    BLD_Filter(const BLD_Filter&) = delete;
    BLD_Filter& operator=(const BLD_Filter&) = delete;

    // Non-null while the build has not started.
    explicit operator void*() const;
    // Runs the build; the outcome reaches _end_build. False, with ProcessFailX pending, when the
    // build had started already or an answer came in the wrong state.
    char _start_build();

    int status() const { return status_; }
    // The whole filter's criterion; null when it yields none (every row may match).
    const dbkit::Criterion* final_crit() const { return has_crit_ ? &final_crit_ : nullptr; }
    const Asn1Value& final_unres() const { return final_unres_; }
    bool exact() const { return exact_; }

    // The column of an attribute whose items are left to the residual filter.
    static const dbkit::Expr col_null_;

protected:
    // The owner's callbacks. Each answers during the call, through the _provide_ operations,
    // and returns true; false (with an error pending or not) refuses the question.
    virtual char _need_type(const Asn1Value& attrid) = 0;
    virtual char _need_value(const void* attr_ref) = 0;
    virtual char _need_decode(const void* attr_ref, const Asn1Value& assertval) = 0;
    // The LIKE pattern of one substring: position 0 initial, 1 any, 2 final.
    virtual char _need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                          int position) = 0;
    virtual void _end_build(FilterResult result) = 0;

    // An empty type: the owner does not know the attribute. A null column: the items are
    // settled from the attribute's value; col_null_: left to the residual filter.
    char _provide_type(const Asn1Value& attrid, const void* attr_ref, const Asn1Type& type,
                       char multi, unsigned long cmr, const dbkit::Expr* column);
    char _provide_value(const void* attr_ref, const Asn1Value& value);
    // The database expression of the value asked for (a bound parameter, never SQL text).
    char _provide_decode(const void* attr_ref, const dbkit::Expr& expr);

private:
    struct Node {
        dbkit::Criterion crit;
        bool has_crit = false; // without one, every row may match
        bool exact = false;
        Asn1Value unres;
    };
    bool build(const Asn1Value& f, Node& out);
    bool build_item(const Asn1Value& item, const Asn1Value& wrapped, Node& out);
    bool get_type(const Asn1Value& attrid);
    bool get_value();
    bool decode(const Asn1Value& assertval);
    static void constant(Node& n, bool value, bool residual);
    static bool add_unres(Asn1Value& level, const Asn1Value& contribution, int tag, int& count);

    Asn1Value filter_;
    char keep_unres_;
    int status_;
    dbkit::Criterion final_crit_;
    bool has_crit_ = false;
    bool exact_ = false;
    Asn1Value final_unres_;

    Asn1Value curname_;
    bool ctype_known_ = false;
    const void* cur_ref_ = nullptr;
    Asn1Type ctype_;
    bool cmulti_ = false;
    unsigned long cmr_ = 0;
    dbkit::Expr ccolumn_;
    int cmode_ = 0; // 0 no column, 1 residual only, 2 a column
    bool cvalue_known_ = false;
    Asn1Value cvalue_;
    bool cexpr_known_ = false;
    dbkit::Expr cexpr_;
    bool in_callback_ = false;
};

// The agent objects' attributes: objectClass, nameBinding, packages and allomorphs settled from
// the values every agent object has; agentId and agentAddr on their columns; supportedClasses
// left to the residual filter; anything else is an attribute no agent has.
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
    void _end_build(FilterResult result) override { build_result = result; }

private:
    dbkit::Expr name_col_;
    dbkit::Expr addr_col_;
};

// A filter evaluated on one agent object's attribute values (the rules of the agent filter).
class TORQ;
bool agent_matches(const Asn1Value& filter, const TORQ& agent, FilterResult* result = nullptr);

// The tag under which the current scoped request selects from the agent table.
extern std::string tag;

} // namespace javagw
