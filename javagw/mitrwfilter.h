// BLD_Filter: a CMIS filter turned into a database criterion over the columns of one table, plus
// the residual filter of what no column can express. The build is resumable: it asks its owner
// about attributes and values through callbacks, and an owner may answer during the call or
// later, which resumes the build where it waited. MTRW_Filter binds the build to the toolkit's
// filtering of objects one by one.
//
// The walk keeps its own stack of levels (BLD_FilterPC), one per and, or and not open around the
// member in hand, so that nothing recurses with the filter's size; filters beyond the toolkit's
// bounds (MT_FILTER_MAX_DEPTH, MT_FILTER_MAX_ITEMS) are invalid before the walk begins. The
// members of a level are joined pairwise, so the criterion's depth grows with the logarithm of
// their number, and equalities of an or on one column become one IN list.
//
// The criterion never selects fewer rows than the filter holds for: what a column cannot decide
// (an item left to the residual filter, the negation of a wider selection) widens it. Whether it
// selects exactly those rows is told by exact(); a caller that needs the exact set evaluates the
// filter on each selected object.
#pragma once

#include "dbkit/dbkit.h"
#include "qxutil/queue_impl.h"
#include "toolkit/mitauxfilt.h"
#include "vqa/asn1_type.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/debug.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

class MT_BaseOC;

namespace javagw {

extern Debug libauxfilt_info; // off, standard error, never written

// A unit an owner hands to the build: a text buffer and a value of one of three kinds, which
// the unit owns.
class MTRW_DU : public DataUnit {
public:
    enum Kind { EXPR = 0, RAW = 1, STRING = 2 };
    using Value = std::variant<dbkit::Expr, std::vector<std::uint8_t>, std::string>;

    // A buffer of `size` bytes, filled with `bytes` when given.
    MTRW_DU(std::size_t size, const void* bytes, Value value);
    // The buffer holds `text` without its NUL; a null or empty text leaves it empty.
    MTRW_DU(Value value, const char* text);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    const Value& value() const { return value_; }

private:
    Value value_;
};

class BLD_Filter;

// One level of the walk: the whole filter (the root) or the members of one and, or or not.
class BLD_FilterPC : public QueueElem {
public:
    enum Op { NoOp = 0, And = 1, Or = 2, Not = 3 };

    // Kept while the level's members are walked: what each member yielded.
    struct Member {
        dbkit::Criterion crit;
        bool has_crit = false;
        bool exact = false;
        // An equality of a column: the owner's reference of its attribute, the column and the
        // value, so that those of one attribute in an or become one list.
        const void* eq_ref = nullptr;
        dbkit::Expr eq_column{std::shared_ptr<const dbkit::detail::ExprNode>()};
        dbkit::Expr eq_value{std::shared_ptr<const dbkit::detail::ExprNode>()};
    };

    // The member in hand, read from the whole filter's encoding; empty when none is left.
    Asn1Value pc() const;
    void print(const BLD_Filter& f, Debug& out) const;
    void print_level(const void* top, int depth, Debug& out) const;

    std::size_t pc_at = 0;  // offset of the member in hand in the filter's encoding
    std::size_t pc_len = 0; // its length; 0 when the level has no member left
    std::size_t set_end = 0;
    const DataUnit* encoding = nullptr;
    char fpc_match = 1;
    int fpc_tag = 0; // 9 and, 10 or, 11 not; 0 for the root
    BLD_FilterPC* parent_fpc = nullptr;
    int fpc_state = 0;
    Op fpc_op = NoOp;
    dbkit::Criterion fpc_crit; // the level's criterion, joined when the level completes
    bool has_crit = false;
    bool exact = true;
    const dbkit::Expr* fpc_left = nullptr;
    dbkit::Expr fpc_right{std::shared_ptr<const dbkit::detail::ExprNode>()};
    Asn1Value fpc_unres;
    int unres_count = 0;
    std::vector<Member> members;
};

class BLD_Filter {
public:
    // 0 null filter, 1 not started, 2 running, 3 waiting for the owner, 5 completed.
    enum { ST_NULL = 0, ST_NOT_STARTED = 1, ST_RUNNING = 2, ST_WAITING = 3, ST_COMPLETED = 5 };
    // The keys of what an owner hands over: a ready expression, or a text to compare with.
    enum PhraseKey { NULL_KEY = 0, STRING_KEY = 1 };
    // What a LIKE callback for a set element is asked for.
    enum LikeType { LIKE_ELEMENT = 1 };

    BLD_Filter(const Asn1Value& filter, char keep_unres);
    virtual ~BLD_Filter();
    BLD_Filter(const BLD_Filter&) = delete;
    BLD_Filter& operator=(const BLD_Filter&) = delete;

    // The top level while the build has not started, else null.
    explicit operator void*() const;
    // Starts the build; the outcome reaches _end_build, at once or once the owner has answered.
    // False, with ProcessFailX pending, when the build had started already.
    char _start_build();

    int status() const { return status_; }
    // The whole filter's criterion; null when it yields none (every row may match).
    const dbkit::Criterion* final_crit() const { return has_crit_ ? &final_crit_ : nullptr; }
    const Asn1Value& final_unres() const { return final_unres_; }
    bool exact() const { return exact_; }

    // The column of an attribute whose items are left to the residual filter.
    static const dbkit::Expr col_null_;

    // Dumps for the debug channels; the build never calls them. `dialect` renders the SQL.
    void print(const dbkit::Criterion& crit, Debug& out) const;
    static void print_criterion(const dbkit::Criterion& crit, const dbkit::Database& db,
                                Debug& out);
    // The database whose dialect print() renders with; none: the embedded one's.
    void set_print_database(const dbkit::Database& db) { print_db_ = db; }
    BLD_FilterPC* top() const { return static_cast<BLD_FilterPC*>(fpc_stack_.first()); }
    const QueueImpl& stack() const { return fpc_stack_; }

protected:
    // The owner's callbacks. Each returns true when it has answered or will answer later
    // through the _provide_ operations; false (with an error pending or not) refuses.
    virtual char _need_type(const Asn1Value& attrid) = 0;
    virtual char _need_value(const void* attr_ref) = 0;
    virtual char _need_decode(const void* attr_ref, const Asn1Value& assertval) = 0;
    // The LIKE pattern of one substring: position 0 initial, 1 any, 2 final.
    virtual char _need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                          int position) = 0;
    // The LIKE pattern that finds one element of a set in the column.
    virtual char _need_decode_like_element(const void* attr_ref, const Asn1Value& element,
                                           LikeType kind) = 0;
    virtual void _end_build(FilterResult result) = 0;
    // The owner's mapping of attributes to columns; the build never calls it.
    virtual const void* _column_map() const = 0;

    // An empty type: the owner does not know the attribute. A null column: the items are
    // settled from the attribute's value; col_null_ (not valid): left to the residual filter.
    char _provide_type(const Asn1Value& attrid, const void* attr_ref, const Asn1Type& type,
                       char multi, unsigned long cmr, const dbkit::Expr* column);
    char _provide_value(const void* attr_ref, const Asn1Value& value);
    // The rendering asked for; the build takes the unit over. NULL_KEY: the unit holds a ready
    // expression; STRING_KEY: a text, compared as a bound parameter. Another key is refused.
    char _provide_decode(const void* attr_ref, MTRW_DU* unit, int key);
    char _provide_decode(const void* attr_ref, MTRW_DU* unit, int key, const dbkit::Expr* column);
    char _provide_decode_element(const void* attr_ref, MTRW_DU* unit, int key);
    // Whether the attribute asked about last is multi-valued.
    char current_multi() const { return cmulti_; }

private:
    enum class Ask { none, type, value, decode };
    enum class Step { done, wait, fail };
    // Runs the walk and completes the build on its failure, as _start_build and every resuming
    // answer do.
    char run_walk();
    char _advance_filter();
    Step item(BLD_FilterPC& e, const Asn1Value& wrapped, const Asn1Value& node,
              std::size_t item_at);
    Step get_type(const Asn1Value& attrid);
    Step get_value();
    // A rendering of piece `piece` of the item at `item_at`, through `ask`.
    template <class AskFn> Step rendering(std::size_t item_at, int piece, AskFn ask);
    bool join_member(BLD_FilterPC& level, BLD_FilterPC::Member m, const Asn1Value& unres);
    bool advance(BLD_FilterPC& e);
    void complete_level(BLD_FilterPC& e);
    char answered(Ask what);
    bool take_unit(MTRW_DU* unit, int key);

    Asn1Value filter_;
    char keep_unres_;
    int status_;
    QueueImpl fpc_stack_;
    dbkit::Criterion final_crit_;
    bool has_crit_ = false;
    bool exact_ = false;
    Asn1Value final_unres_;
    dbkit::Database print_db_;

    Asn1Value curname_;
    char ctype_known_ = 0;
    const void* cur_ref_ = nullptr;
    Asn1Type ctype_;
    char cmulti_ = 0;
    unsigned long cmr_ = 0;
    dbkit::Expr ccolumn_{std::shared_ptr<const dbkit::detail::ExprNode>()};
    int cmode_ = 0; // 0 no column, 1 residual only, 2 a column
    char cvalue_known_ = 0;
    Asn1Value cvalue_;
    dbkit::Expr cexpr_{std::shared_ptr<const dbkit::detail::ExprNode>()};
    int ckey_ = NULL_KEY;
    bool cexpr_known_ = false;

    // The question out to the owner, and while it runs, whether its callback is still on.
    Ask asked_ = Ask::none;
    bool in_callback_ = false;
    // The item being settled and the rendering asked for it: a resumed walk evaluates the item
    // again and takes the pieces already made from here.
    std::size_t item_at_ = SIZE_MAX;
    int piece_ = 0;
    int decode_piece_ = -1;
    dbkit::Criterion item_crit_;
};

// A filter over the objects of one class whose attributes live in columns of a table: the
// build selects the candidate objects at a request's first object, the residual filter decides
// on each one. The columns come from `map` (an attribute index to its column; null: none).
class MTRW_TableMap {
public:
    virtual ~MTRW_TableMap() = default;
    // The column of the attribute at `index`; null when it has none.
    virtual const dbkit::Expr* column(unsigned long index) const = 0;
};

class MTRW_Filter : public MT_BaseFilter, public BLD_Filter {
public:
    MTRW_Filter(const Asn1Value& filter, const MT_BaseOC& oc, MT_BaseMonitor* monitor,
                const MTRW_TableMap* map = nullptr);
    char apply() override;
    char apply_filter() { return apply(); }

protected:
    char _need_type(const Asn1Value& attrid) override;
    char _need_value(const void* attr_ref) override;
    char _need_decode(const void* attr_ref, const Asn1Value& assertval) override;
    char _need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                  int position) override;
    char _need_decode_like_element(const void* attr_ref, const Asn1Value& element,
                                   LikeType kind) override;
    void _end_build(FilterResult result) override;
    const void* _column_map() const override { return map_; }

private:
    // The text of `value` as the class writes the attribute at `index`.
    bool render(unsigned long index, const Asn1Value& value, std::string& text) const;

    const MTRW_TableMap* map_;
    std::vector<unsigned long> refs_; // attribute indices, the references handed out
};

} // namespace javagw
