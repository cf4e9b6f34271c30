// The resumable translation of CMIS filters into database criteria, and its binding to the
// toolkit's object-by-object filtering.
#include "mitrwfilter.h"

#include "evloop/evloop.h"
#include "toolkit/mitclass.h"
#include "vqa/except.h"

#include <cstring>
#include <memory>

namespace javagw {

Debug libauxfilt_info("libauxfilt_info", false, stderr);

// An expression without a node. In _provide_type, an empty column like this one selects mode 1,
// while a null column pointer selects mode 0, so the two are not interchangeable.
const dbkit::Expr BLD_Filter::col_null_{std::shared_ptr<const dbkit::detail::ExprNode>()};

// ---- units ----

MTRW_DU::MTRW_DU(std::size_t size, const void* bytes, Value value) : value_(std::move(value)) {
    // The parameter hides the member function of the same name, hence the explicit this. When size
    // is given without source octets, the unit still gets its full length.
    this->bytes().resize(size);
    if (bytes && size)
        std::memcpy(this->bytes().data(), bytes, size);
}

// The octets end at the text's first zero character. A null or empty text leaves the unit without
// octets, but its value is kept.
MTRW_DU::MTRW_DU(Value value, const char* text) : value_(std::move(value)) {
    if (text && *text)
        append(text, std::strlen(text));
}

// ---- levels ----

namespace {

const char* fpc_tag_str(int tag) {
    switch (tag) {
    case 8:
        return "ITEM";
    case 9:
        return "AND";
    case 10:
        return "OR";
    case 11:
        return "NOT";
    default:
        return "???";
    }
}

// The op of a level is the operator it last opened a child for, while its tag is the operator it
// belongs to. In a dump, the op of one level therefore matches the tag of the level below it.
const char* fpc_op_str(int op) {
    switch (op) {
    case BLD_FilterPC::NoOp:
        return "NoOp";
    case BLD_FilterPC::And:
        return "And";
    case BLD_FilterPC::Or:
        return "Or";
    case BLD_FilterPC::Not:
        return "Not";
    default:
        return "???";
    }
}

// Joins `pieces` by `op` pairwise, level by level: the depth of the result, and of the SQL the
// database parses, grows with the logarithm of their number.
dbkit::Criterion join_balanced(std::vector<dbkit::Criterion> pieces, bool is_and) {
    if (pieces.empty())
        return {};
    // Five pieces become three, then two, then one: ((1,2),(3,4)),5. That is three levels of
    // nesting where a plain chain would have four.
    while (pieces.size() > 1) {
        std::vector<dbkit::Criterion> next;
        next.reserve(pieces.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
            next.push_back(is_and ? (pieces[i] && pieces[i + 1]) : (pieces[i] || pieces[i + 1]));
        // An odd piece moves up unpaired. It stays last, so the pieces keep the filter's order.
        if (pieces.size() % 2)
            next.push_back(pieces.back());
        pieces = std::move(next);
    }
    return pieces.front();
}

// Collects a level's residual filter without wrapping a lone member. With tag 9, a first
// contribution A is stored as A, a second makes [9]{A,B}, and a third is appended to give
// [9]{A,B,C}. An empty contribution is not counted, so count tells whether level is still bare or
// already a constructed set.
bool add_unres(Asn1Value& level, int& count, const Asn1Value& contribution, int set_tag) {
    if (!contribution)
        return true;
    if (count == 0) {
        level = contribution;
    } else if (count == 1) {
        Asn1Value both;
        if (!both.start_construct(TAG_CONT(static_cast<std::uint32_t>(set_tag))) ||
            !both.add_component(level) || !both.add_component(contribution))
            return raise_except<ResourceLimX>();
        level = std::move(both);
    } else if (!level.add_component(contribution)) {
        return raise_except<ResourceLimX>();
    }
    ++count;
    return true;
}

// The %p conversion needs a void pointer, and a variadic call would not convert an object pointer
// by itself.
const void* addr(const void* p) {
    return p;
}

// The components of a constructed value, each its own copy; an empty value has none.
bool component_list(const Asn1Value& v, std::vector<Asn1Value>& out) {
    // On failure the list may already hold the components read so far, so a caller must look at
    // the result before using it.
    out.clear();
    const int n = v.num_comps();
    if (n < 0)
        return false;
    Asn1Value c;
    if (n > 0 && !v.first_component(c))
        return false;
    for (int i = 0; i < n; ++i) {
        out.push_back(Asn1Value(c.encoding()));
        // The successor is requested just between two components. After the last one there is none
        // to find, and asking would turn a good value into a failure.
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

// Cuts the element in hand out of the shared encoding: pc_len octets from offset pc_at. A level
// whose pc_len is 0 has no element left and gives an empty value, which is also the walk's sign
// that the level is complete.
Asn1Value BLD_FilterPC::pc() const {
    if (!pc_len || !encoding)
        return Asn1Value();
    return Asn1Value(DataUnit(encoding->data() + pc_at, pc_len));
}

void BLD_FilterPC::print(const BLD_Filter& f, Debug& out) const {
    out << "FilterPC [ Curr PC:\n";
    out << pc().dump() << "\n";
    out.print("Entry=%p, state=%d, op=%s, tag=%s, match=%d\n", addr(this), fpc_state,
              fpc_op_str(fpc_op), fpc_tag_str(fpc_tag), fpc_match);
    print_level(f.top(), 0, out);
    if (has_crit)
        f.print(fpc_crit, out);
    out << "FilterPC ]\n";
}

void BLD_FilterPC::print_level(const void* top, int depth, Debug& out) const {
    // The chain from the root down to this level, parent first, each line numbered. The walk
    // keeps one path on its stack, so every level above this one's parent is on the chain.
    (void)top;
    std::vector<const BLD_FilterPC*> chain;
    for (const BLD_FilterPC* p = this; p; p = p->parent_fpc)
        chain.insert(chain.begin(), p);
    // Each level takes two numbered lines, one for the node and one for its residual. The
    // inclusive loop bound gives the root one step of indentation and each child one more.
    int line = 0;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const BLD_FilterPC* e = chain[i];
        auto indent = [&] {
            out.print("%3d", ++line);
            for (std::size_t k = 0; k <= static_cast<std::size_t>(depth) + i; ++k)
                out << "  ";
        };
        indent();
        out.print("Node: this=%p, op=%s, tag=%s, crit=%p, left=%p, right=%p\n", addr(e),
                  fpc_op_str(e->fpc_op), fpc_tag_str(e->fpc_tag),
                  e->has_crit ? addr(&e->fpc_crit) : nullptr, addr(e->fpc_left),
                  e->fpc_right.empty() ? nullptr : addr(e->fpc_right.node().get()));
        indent();
        out << "Node's unresolved: \n" << e->fpc_unres.dump() << "\n";
    }
}

// ---- the build ----

BLD_Filter::BLD_Filter(const Asn1Value& filter, char keep_unres)
    : filter_(filter), keep_unres_(keep_unres), status_(filter ? ST_NOT_STARTED : ST_NULL) {
    // The constant true and false items are shared by the filters of the process and made by the
    // first one that finds them missing. They must exist before the walk, since item() hands them
    // to join_member.
    if (!MT_filter_item_true || !MT_filter_item_false)
        make_constant_items();
    // The root level spans the whole encoding and holds the filter as its single member. Levels
    // keep offsets and a pointer into filter_ instead of copies, so filter_ must stay unchanged
    // while any level exists.
    auto* root = new BLD_FilterPC;
    root->encoding = &filter_.encoding();
    root->pc_len = filter_.encoding().length();
    root->set_end = root->pc_len;
    // prq adds at the end that top() reads and deq() takes from, so the queue works as a stack
    // with the innermost level on top.
    fpc_stack_.prq(root);
}

// A finished walk has emptied the stack. A build that failed, or was dropped while waiting for an
// answer, still has its open levels here, and they are owned by the filter.
BLD_Filter::~BLD_Filter() {
    while (QueueElem* e = fpc_stack_.deq())
        delete static_cast<BLD_FilterPC*>(e);
}

// Tests true before the build has started and false from then on, whatever the outcome. It says
// that the filter can still be started, not that it matched or succeeded.
BLD_Filter::operator void*() const {
    return (status_ == ST_NULL || status_ == ST_NOT_STARTED) ? static_cast<void*>(top()) : nullptr;
}

// Returns 1 when the start was accepted, even if the filter turns out to be invalid: the verdict
// goes to _end_build, which may run before this call returns. A null filter completes at once
// without a criterion, and it is exact because it restricts nothing. A second start raises
// ProcessFailX.
char BLD_Filter::_start_build() {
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
    // The bounds are checked before a level is opened, so a filter outside them ends as
    // FILTER_INVALID without a single question to the derived class.
    if (!MT_filter_within_bounds(filter_)) {
        status_ = ST_COMPLETED;
        _end_build(FILTER_INVALID);
        return 1;
    }
    return run_walk();
}

// Runs the walk until it ends or waits, and turns its exceptions into results. ResourceLimX, which
// the walk also raises for malformed encodings, ends as FILTER_NO_RESOURCES. Other kinds, such as
// a wrong tag class, end as FILTER_INVALID. Both return 1, because _end_build carries the verdict.
char BLD_Filter::run_walk() {
    ExceptionFrame frame;
    const char ok = _advance_filter();
    const int kind = frame.kind();
    if (ok && kind == EXCEPT_NONE)
        return 1;
    // The frame is closed before anything is raised again or _end_build runs. The exception taken
    // from it is owned here, and release() passes it on to raise_except.
    std::unique_ptr<PendingException> x = frame.close();
    if (kind == EXCEPT_PROCESS_FAIL) {
        // A fault of the build's use rather than of the filter: the caller learns it.
        status_ = ST_COMPLETED;
        return raise_except(x.release());
    }
    status_ = ST_COMPLETED;
    asked_ = Ask::none;
    _end_build(kind == EXCEPT_RESOURCE_LIMIT ? FILTER_NO_RESOURCES : FILTER_INVALID);
    return 1;
}

// Just the running state gets past this switch. Callers must set ST_RUNNING first, as _start_build
// and answered() do.
char BLD_Filter::_advance_filter() {
    switch (status_) {
    case ST_NULL:
        libauxfilt_error << "_advance_filter: run on null filter\n";
        return raise_except<InvalidX>();
    case ST_NOT_STARTED:
        libauxfilt_error << "_advance_filter: run on non-started filter\n";
        return raise_except<InvalidX>();
    case ST_WAITING:
        libauxfilt_error << "_advance_filter: run on waiting filter\n";
        return raise_except<InvalidX>();
    case ST_COMPLETED:
        libauxfilt_error << "_advance_filter: run on completed filter\n";
        return raise_except<InvalidX>();
    default:
        break;
    }
    const DataUnit& enc = filter_.encoding();
    // One turn handles the top level: fold it into its parent, open a child, or translate an item.
    // For and{A,B} the root opens a level with tag 9, A and B join it, its pc_len becomes 0, and
    // its criterion joins the root, which then completes in the same way. The explicit stack
    // replaces recursion, so the walk can return in the middle and resume later.
    for (;;) {
        BLD_FilterPC* e = top();
        if (!e) {
            libauxfilt_error << "_advance_filter: got null filter stack\n";
            return raise_except<ResourceLimX>();
        }
        if (e->pc_len == 0) {
            // The level is complete: its criterion joins its parent's member in hand.
            complete_level(*e);
            // The level leaves the stack before done takes ownership of it. Otherwise an early
            // return below would free it and leave the destructor to delete it again.
            fpc_stack_.deq();
            std::unique_ptr<BLD_FilterPC> done(e);
            BLD_FilterPC* parent = top();
            // Without a parent this was the root. Its results are copied to the filter and the
            // status is set before _end_build, because that callback may already read them.
            if (!parent) {
                has_crit_ = done->has_crit;
                final_crit_ = done->fpc_crit;
                exact_ = done->exact;
                final_unres_ = done->fpc_unres;
                status_ = ST_COMPLETED;
                _end_build(FILTER_TRUE);
                return 1;
            }
            BLD_FilterPC::Member m;
            Asn1Value unres = done->fpc_unres;
            // An ordering test is marked inexact, so a not above it gets no criterion at all. An
            // exact equality a = 1 is negated as it stands. The residual is wrapped in [11]
            // separately, whether or not a criterion could be negated.
            if (done->fpc_tag == 11) {
                // The negation of a wider selection would be a narrower one: every row stays.
                if (done->has_crit && done->exact) {
                    m.crit = !done->fpc_crit;
                    m.has_crit = true;
                    m.exact = true;
                }
                if (unres) {
                    Asn1Value wrapped;
                    if (!wrapped.start_construct(TAG_CONT(11)) || !wrapped.add_component(unres))
                        return raise_except<ResourceLimX>();
                    unres = std::move(wrapped);
                }
            } else {
                m.crit = done->fpc_crit;
                m.has_crit = done->has_crit;
                m.exact = done->exact;
            }
            // The parent has stood on this operator's element while the child was open. It moves
            // on now, after the member has joined, so members keep the filter's order.
            if (!join_member(*parent, std::move(m), unres) || !advance(*parent))
                return 0;
            continue;
        }
        MT_BerHeader h;
        // The element must fill its span exactly. At the root this refuses octets after the
        // filter: 12 octets whose header accounts for 10 are malformed.
        if (!MT_read_ber_header(enc.data() + e->pc_at, e->pc_len, h) || h.total() != e->pc_len)
            return raise_except<ResourceLimX>();
        if (h.tclass != CLASS_CONT)
            return QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
        if (h.number > 11)
            return raise_except<InvalidX>();
        const std::size_t content = e->pc_at + h.header_len;
        if (h.number >= 9) {
            if (!h.constructed)
                return raise_except<ResourceLimX>();
            e->fpc_op = h.number == 9    ? BLD_FilterPC::And
                        : h.number == 10 ? BLD_FilterPC::Or
                                         : BLD_FilterPC::Not;
            auto* n = new (std::nothrow) BLD_FilterPC;
            if (!n)
                return raise_except<ResourceLimX>();
            n->encoding = &enc;
            n->fpc_tag = static_cast<int>(h.number);
            n->parent_fpc = e;
            // The child's span ends with the operator's content. advance() reads no header beyond
            // set_end, so a member cannot reach into what follows the operator.
            n->set_end = content + h.content_len;
            n->pc_at = content;
            // An empty and or or is accepted without a first member, and complete_level gives it
            // its constant. A not has no such meaning and is refused.
            if (h.content_len > 0) {
                MT_BerHeader first;
                if (!MT_read_ber_header(enc.data() + content, h.content_len, first)) {
                    delete n;
                    return raise_except<ResourceLimX>();
                }
                n->pc_len = first.total();
            } else if (h.number == 11) {
                delete n;
                return raise_except<ResourceLimX>(); // a not without its operand
            }
            fpc_stack_.prq(n);
            continue;
        }
        // An item: [8] holding the item node, or a bare node [0] to [7].
        Asn1Value wrapped, node;
        // Both forms lead to the same node: [8]{[0]{id, value}} and a bare [0]{id, value}. The
        // wrapping must hold exactly one node, so its length has to equal the content length. The
        // wrapped form is kept as well, since a residual takes it over in full.
        if (h.number == 8) {
            MT_BerHeader ih;
            if (!h.constructed || h.content_len == 0 ||
                !MT_read_ber_header(enc.data() + content, h.content_len, ih) ||
                ih.total() != h.content_len)
                return raise_except<ResourceLimX>();
            if (ih.tclass != CLASS_CONT)
                return QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
            if (ih.number > 7)
                return raise_except<InvalidX>();
            wrapped = e->pc();
            node = Asn1Value(DataUnit(enc.data() + content, ih.total()));
        } else {
            node = e->pc();
        }
        // The item's offset in the encoding serves as its identity, by which item() and
        // rendering() know whether they resume an item or begin a new one.
        const Step s = item(*e, wrapped, node, e->pc_at);
        // The level is not advanced, so the resumed walk enters the same item again from its
        // start. The answers cached so far let it pass the questions already settled. Nothing is
        // joined twice, because a member joins just when its step is done.
        if (s == Step::wait) {
            status_ = ST_WAITING;
            return 1;
        }
        if (s == Step::fail)
            return 0;
        if (!advance(*e))
            return 0;
    }
}

// Moves a level past its current element. An and or an or reads the next member's header within
// set_end, or gets pc_len 0 at the end. The root and a not complete after one member, and a not
// with a second operand is invalid.
bool BLD_Filter::advance(BLD_FilterPC& e) {
    // Forgetting the item's offset makes the next item begin with fresh piece counters and an
    // empty criterion.
    item_at_ = SIZE_MAX;
    const std::size_t next = e.pc_at + e.pc_len;
    if (e.fpc_tag == 9 || e.fpc_tag == 10) {
        e.pc_at = next;
        e.pc_len = 0;
        if (next < e.set_end) {
            MT_BerHeader h;
            if (!MT_read_ber_header(filter_.encoding().data() + next, e.set_end - next, h))
                return raise_except<ResourceLimX>();
            e.pc_len = h.total();
        }
        return true;
    }
    if (e.fpc_tag == 11 && next < e.set_end)
        return QX_FAIL_TEXT(InvalidX, "!fpc->pc");
    e.pc_len = 0;
    return true;
}

// The residual is gathered just when the constructor was told to keep it. The root has no tag of
// its own, so its residual would be joined as an and, tag 9.
bool BLD_Filter::join_member(BLD_FilterPC& level, BLD_FilterPC::Member m, const Asn1Value& unres) {
    if (keep_unres_ &&
        !add_unres(level.fpc_unres, level.unres_count, unres, level.fpc_tag ? level.fpc_tag : 9))
        return false;
    level.members.push_back(std::move(m));
    return true;
}

// Folds a level's members into one criterion. A missing criterion means no restriction, so
// has_crit must be tested before fpc_crit is used.
void BLD_Filter::complete_level(BLD_FilterPC& e) {
    std::vector<BLD_FilterPC::Member>& ms = e.members;
    e.exact = true;
    if (e.fpc_tag == 9 || e.fpc_tag == 10) {
        const bool is_and = e.fpc_tag == 9;
        if (ms.empty()) {
            // An empty and is true, an empty or false.
            e.fpc_crit = is_and ? dbkit::always_true() : dbkit::always_false();
            e.has_crit = true;
            return;
        }
        std::vector<dbkit::Criterion> pieces;
        pieces.reserve(ms.size());
        // The whole is exact when each of its members is. One inexact member is enough to keep a
        // not further up from negating the criterion.
        for (const BLD_FilterPC::Member& m : ms)
            e.exact = e.exact && m.exact;
        if (is_and) {
            // A member that restricts nothing leaves the others' criterion.
            for (const BLD_FilterPC::Member& m : ms)
                if (m.has_crit)
                    pieces.push_back(m.crit);
        } else {
            // One member that may hold for any row lets the whole or hold for any.
            for (const BLD_FilterPC::Member& m : ms)
                if (!m.has_crit) {
                    e.has_crit = false;
                    e.exact = false;
                    ms.clear();
                    return;
                }
            // Equalities of one attribute become one list, where the first of them stood.
            std::vector<std::pair<const void*, std::vector<dbkit::Expr>>> lists;
            // For or{a=1, b=2, a=3} the slots are 0, 1, 0 and the lists a:[1,3] and b:[2]. The
            // result is a in (1,3) or b=2. A slot of -1 marks a member that is no column equality
            // and keeps its own criterion.
            std::vector<std::ptrdiff_t> slot(ms.size(), -1);
            for (std::size_t i = 0; i < ms.size(); ++i) {
                if (!ms[i].eq_ref)
                    continue;
                std::size_t k = 0;
                while (k < lists.size() && lists[k].first != ms[i].eq_ref)
                    ++k;
                if (k == lists.size())
                    lists.push_back({ms[i].eq_ref, {}});
                lists[k].second.push_back(ms[i].eq_value);
                slot[i] = static_cast<std::ptrdiff_t>(k);
            }
            std::vector<bool> placed(lists.size(), false);
            for (std::size_t i = 0; i < ms.size(); ++i) {
                if (slot[i] < 0) {
                    pieces.push_back(ms[i].crit);
                    continue;
                }
                // The list is written at its first member, and later members of the same slot are
                // passed over since their values are already in it. A list of one value keeps the
                // plain equality.
                const auto k = static_cast<std::size_t>(slot[i]);
                if (placed[k])
                    continue;
                placed[k] = true;
                pieces.push_back(lists[k].second.size() == 1
                                     ? ms[i].crit
                                     : dbkit::in_list(ms[i].eq_column, lists[k].second));
            }
        }
        // An and whose members all lack a criterion reaches this point with no pieces, and then
        // has none itself.
        e.has_crit = !pieces.empty();
        if (e.has_crit)
            e.fpc_crit = join_balanced(std::move(pieces), is_and);
        ms.clear();
        return;
    }
    // The root and a not hold one member.
    if (ms.empty()) {
        e.has_crit = false;
        return;
    }
    e.fpc_crit = ms.front().crit;
    e.has_crit = ms.front().has_crit;
    e.exact = ms.front().exact;
    ms.clear();
}

// Each _provide call ends here, and the outcome depends on when the answer came. During the
// callback the walk is still on the call stack, so returning is enough and starting it again would
// run it twice. After a wait, this call resumes the walk and may carry it to its end before it
// returns.
char BLD_Filter::answered(Ask what) {
    if ((status_ != ST_RUNNING && status_ != ST_WAITING) || asked_ != what)
        return raise_except<ProcessFailX>("the build asked for no such answer");
    // The question is closed before the walk goes on, so a second answer to it is refused and a
    // new question can be asked.
    asked_ = Ask::none;
    if (status_ == ST_RUNNING) {
        // Answered during the callback: the walk goes on when it returns.
        return in_callback_ ? 1 : raise_except<ProcessFailX>("the build asked for no answer");
    }
    status_ = ST_RUNNING;
    return run_walk();
}

// Asks for an attribute's type once for a run of items on it: and{a>=1, a<=5} leads to one
// question. A new name also drops the cached value, which belonged to the previous attribute.
BLD_Filter::Step BLD_Filter::get_type(const Asn1Value& attrid) {
    if (ctype_known_ && attrid == curname_)
        return Step::done;
    if (!(attrid == curname_)) {
        curname_ = attrid;
        cvalue_known_ = 0;
    }
    ctype_known_ = 0;
    asked_ = Ask::type;
    // The flag tells answered() that an answer arrives from inside the callback. It covers the
    // call alone: once it is cleared, a missing answer means that the build waits.
    in_callback_ = true;
    const char ok = _need_type(curname_);
    in_callback_ = false;
    if (!ok) {
        asked_ = Ask::none;
        if (!except_pending())
            QX_FAIL_TEXT(InvalidX, "_need_type(cname)");
        return Step::fail;
    }
    return ctype_known_ ? Step::done : Step::wait;
}

// Asks for the current attribute's value, which is then kept until get_type sees another name. It
// relies on cur_ref_, so the type must have been settled first.
BLD_Filter::Step BLD_Filter::get_value() {
    if (cvalue_known_)
        return Step::done;
    asked_ = Ask::value;
    in_callback_ = true;
    const char ok = _need_value(cur_ref_);
    in_callback_ = false;
    if (!ok) {
        asked_ = Ask::none;
        if (!except_pending())
            QX_FAIL_TEXT(InvalidX, "_need_value(attr_ref)");
        return Step::fail;
    }
    return cvalue_known_ ? Step::done : Step::wait;
}

// Asks for one rendering, remembered by item offset and piece number. A resumed item finds the
// piece it waited for and goes on, while the next piece always leads to a new question. The asking
// itself is passed in, because equalities, substrings and set elements use different callbacks.
template <class AskFn>
BLD_Filter::Step BLD_Filter::rendering(std::size_t item_at, int piece, AskFn ask) {
    if (item_at_ == item_at && decode_piece_ == piece && cexpr_known_)
        return Step::done;
    item_at_ = item_at;
    decode_piece_ = piece;
    cexpr_known_ = false;
    asked_ = Ask::decode;
    in_callback_ = true;
    const char ok = ask();
    in_callback_ = false;
    if (!ok) {
        asked_ = Ask::none;
        if (!except_pending())
            raise_except<InvalidX>();
        return Step::fail;
    }
    return cexpr_known_ ? Step::done : Step::wait;
}

BLD_Filter::Step BLD_Filter::item(BLD_FilterPC& e, const Asn1Value& wrapped, const Asn1Value& node,
                                  std::size_t at) {
    // A new item clears the state of the last one. A resumed item keeps it: with three substrings
    // and a wait on the third, piece_ is still 2 and item_crit_ holds the first two.
    if (item_at_ != at) {
        item_at_ = at;
        piece_ = 0;
        decode_piece_ = -1;
        cexpr_known_ = false;
        item_crit_ = dbkit::Criterion();
    }
    const std::uint32_t n = node.tag().number;
    std::vector<Asn1Value> parts;
    if (!component_list(node, parts) || parts.empty()) {
        raise_except<ResourceLimX>();
        return Step::fail;
    }
    Asn1Value attrid, assertval;
    // Where the attribute stands depends on the node. Substrings name it inside each piece, so the
    // first piece gives it. Node 4 holds the attribute alone. The others are pairs of attribute
    // and asserted value, and a pair without its value is refused.
    if (n == 1) {
        std::vector<Asn1Value> first;
        if (!component_list(parts[0], first) || first.empty()) {
            raise_except<ResourceLimX>();
            return Step::fail;
        }
        attrid = first[0];
    } else if (n == 4) {
        attrid = parts[0];
    } else {
        if (parts.size() < 2) {
            raise_except<ResourceLimX>();
            return Step::fail;
        }
        attrid = parts[0];
        assertval = parts[1];
    }
    if (const Step s = get_type(attrid); s != Step::done)
        return s;
    BLD_FilterPC::Member m;
    // Settles an item whose truth is the same for every row, as an exact constant criterion. Being
    // exact, it can be negated: a not over a false item becomes true for every row.
    auto settle = [&](bool value) {
        m.crit = value ? dbkit::always_true() : dbkit::always_false();
        m.has_crit = true;
        m.exact = true;
        return join_member(e, std::move(m), value ? MT_filter_item_true : MT_filter_item_false)
                   ? Step::done
                   : Step::fail;
    };
    // Every row may match: the filter decides.
    auto open = [&]() {
        return join_member(e, std::move(m), Asn1Value()) ? Step::done : Step::fail;
    };
    // Despite its name this maps a join's result to a step: true gives done, false gives fail.
    auto fail = [](bool ok) { return ok ? Step::done : Step::fail; };
    // An attribute answered with an empty type makes the item false. It does not make the filter
    // invalid.
    if (!ctype_)
        return settle(false);
    // Mode 1 is a known attribute without a usable column. The item goes whole into the residual
    // and the member carries no criterion, so the database leaves no row out on its account. A
    // build that keeps no residual has nowhere to put such an item and refuses it.
    if (cmode_ == 1) {
        if (!keep_unres_) {
            raise_except<InvalidX>();
            return Step::fail;
        }
        return fail(join_member(e, std::move(m), wrapped ? wrapped : node));
    }
    // The matching rules of the attribute must allow the kind of test the item makes, else the
    // filter is invalid. The text passed in is the failed condition, for the exception.
    auto need = [this](unsigned long flag, const char* text) {
        return (cmr_ & flag) ? true : QX_FAIL_TEXT(InvalidX, text);
    };
    auto valid = [this](const Asn1Value& v) {
        return ctype_.validate(v) ? true : QX_FAIL_TEXT(InvalidX, "ctype.validate(assertval)");
    };
    switch (n) {
    case 0: {
        if (!need(F_EQUALITY, "cmr & F_EQUALITY") || !valid(assertval))
            return Step::fail;
        if (cmode_ == 2) {
            const Step s = rendering(at, 0, [&] { return _need_decode(cur_ref_, assertval); });
            if (s != Step::done)
                return s;
            e.fpc_right = cexpr_;
            m.crit = ccolumn_ == cexpr_;
            m.has_crit = true;
            m.exact = true;
            // These three fields let complete_level gather equalities of the same attribute under
            // an or. Other kinds of item leave eq_ref unset and stay separate.
            m.eq_ref = cur_ref_;
            m.eq_column = ccolumn_;
            m.eq_value = cexpr_;
            return fail(join_member(e, std::move(m), MT_filter_item_true));
        }
        // Without a column the value is asked for once and stands for every object, so the
        // comparison gives a constant. An empty value equals nothing and makes the item false.
        if (const Step s = get_value(); s != Step::done)
            return s;
        const bool equal = cvalue_ && ctype_.equivalent(assertval, cvalue_);
        e.fpc_match = equal ? 1 : 0;
        return settle(equal);
    }
    case 1: {
        if (!need(F_SUBSTRINGS, "cmr & F_SUBSTRINGS"))
            return Step::fail;
        if (cmulti_ || cmode_ != 2)
            return open();
        for (; piece_ < static_cast<int>(parts.size()); ++piece_) {
            const Asn1Value& sub = parts[static_cast<std::size_t>(piece_)];
            if (sub.tag().tclass != CLASS_CONT) {
                QX_FAIL_TEXT(InvalidX, "tag.tclass == CLASS_CONT");
                return Step::fail;
            }
            std::vector<Asn1Value> pair;
            if (!component_list(sub, pair) || pair.size() < 2) {
                raise_except<ResourceLimX>();
                return Step::fail;
            }
            // The pieces of one item must all name the attribute whose type was asked, because the
            // column and the rules in hand are those of that attribute.
            if (!(pair[0].encoding() == curname_.encoding())) {
                QX_FAIL_TEXT(InvalidX, "(DataUnit)attrid == (DataUnit)curname");
                return Step::fail;
            }
            const int position = static_cast<int>(sub.tag().number > 2 ? 1 : sub.tag().number);
            const Step s = rendering(
                at, piece_, [&] { return _need_decode_like_string(cur_ref_, pair[1], position); });
            if (s != Step::done)
                return s;
            // Each piece adds its own pattern to the conjunction. With the inner pieces b and then
            // c, the text cb passes both patterns although the pieces stand in the wrong order, so
            // the result is a wider selection than the filter.
            item_crit_ = item_crit_ && dbkit::like(ccolumn_, cexpr_, '\\');
        }
        m.crit = item_crit_;
        m.has_crit = !item_crit_.empty();
        // Separate pieces do not keep the substrings' order: only one is exact.
        m.exact = parts.size() == 1;
        return open();
    }
    case 2:
    case 3: {
        if (!need(F_ORDERING, "cmr & F_ORDERING"))
            return Step::fail;
        if (!cmulti_ && !valid(assertval))
            return Step::fail;
        if (cmulti_ || cmode_ != 2)
            return open();
        const Step s = rendering(at, 0, [&] { return _need_decode(cur_ref_, assertval); });
        if (s != Step::done)
            return s;
        e.fpc_right = cexpr_;
        m.crit = n == 2 ? (ccolumn_ >= cexpr_) : (ccolumn_ <= cexpr_);
        m.has_crit = true;
        m.exact = false; // the server's collation may order texts otherwise than octets
        return open();
    }
    // Where the attribute has no column the constant is marked inexact, so a not above it keeps
    // every row instead of selecting none.
    case 4:
        m.crit = dbkit::always_true();
        m.has_crit = true;
        m.exact = cmode_ == 2;
        return open();
    case 5:
    case 7: {
        if (!cmulti_) {
            QX_FAIL_TEXT(InvalidX, "cmulti == TRUE");
            return Step::fail;
        }
        if (!need(n == 5 ? F_SET_COMPARISON : F_SET_INTERSECTION,
                  n == 5 ? "cmr & F_SET_COMPARISON" : "cmr & F_SET_INTERSECTION") ||
            !valid(assertval))
            return Step::fail;
        if (cmode_ != 2)
            return open();
        std::vector<Asn1Value> elements;
        if (!component_list(assertval, elements)) {
            raise_except<ResourceLimX>();
            return Step::fail;
        }
        // One pattern is asked for per element, and the loop resumes at the piece it waited for.
        // For the set {1,2}, case 5 requires both patterns and case 7 either of them. A stored 12
        // passes both, which is why the result is not exact.
        for (; piece_ < static_cast<int>(elements.size()); ++piece_) {
            const Asn1Value& element = elements[static_cast<std::size_t>(piece_)];
            const Step s = rendering(at, piece_, [&] {
                return _need_decode_like_element(cur_ref_, element, LIKE_ELEMENT);
            });
            if (s != Step::done)
                return s;
            const dbkit::Criterion piece = dbkit::like(ccolumn_, cexpr_, '\\');
            item_crit_ = n == 5 ? (item_crit_ && piece) : (item_crit_ || piece);
        }
        // A text that holds an element's text need not hold the element.
        m.crit = item_crit_;
        // An empty asserted set leaves item_crit_ empty. Case 5 then restricts nothing, while case
        // 7 gets its constant below.
        m.has_crit = !item_crit_.empty();
        m.exact = false;
        if (!m.has_crit && n == 7) {
            // No element: the intersection is empty.
            m.crit = dbkit::always_false();
            m.has_crit = true;
            m.exact = true;
        }
        return open();
    }
    case 6:
        // The assertion is still checked, so a malformed one makes the filter invalid, but no
        // criterion is added.
        if (!need(F_SET_COMPARISON, "cmr & F_SET_COMPARISON") || !valid(assertval))
            return Step::fail;
        return open();
    default:
        raise_except<InvalidX>();
        return Step::fail;
    }
}

// Answers the type question, during _need_type or later. The attribute must be the one asked for,
// compared by encoding. attr_ref becomes the handle that later value and rendering answers have to
// repeat.
char BLD_Filter::_provide_type(const Asn1Value& attrid, const void* attr_ref, const Asn1Type& type,
                               char multi, unsigned long cmr, const dbkit::Expr* column) {
    if (status_ != ST_RUNNING && status_ != ST_WAITING)
        return raise_except<ProcessFailX>("the build is neither running nor waiting");
    if (asked_ != Ask::type)
        return raise_except<ProcessFailX>("the build asked for no type");
    if (!(attrid.encoding() == curname_.encoding()))
        return QX_FAIL_TEXT(ProcessFailX, "(DataUnit)attrid == (DataUnit)curname");
    ctype_ = type;
    ctype_known_ = 1;
    // An empty type is a valid answer. The other fields then keep their former values, which
    // item() does not read because it settles the item first.
    if (type) {
        cur_ref_ = attr_ref;
        cmulti_ = multi;
        cmr_ = cmr;
        // The column pointer has three meanings: null for no column, where the value is asked for;
        // an empty expression for an item left to the residual; anything else for a test in the
        // database.
        if (!column) {
            cmode_ = 0;
        } else if (column->empty()) {
            cmode_ = 1;
        } else {
            ccolumn_ = *column;
            cmode_ = 2;
        }
    }
    // Every field is stored before this call, because it may resume the walk, which reads them at
    // once.
    return answered(Ask::type);
}

// Answers the value question for the current attribute. An empty value is accepted and counts as
// known, so the question is not repeated.
char BLD_Filter::_provide_value(const void* attr_ref, const Asn1Value& value) {
    if (status_ != ST_RUNNING && status_ != ST_WAITING)
        return raise_except<ProcessFailX>("the build is neither running nor waiting");
    if (asked_ != Ask::value || attr_ref != cur_ref_)
        return raise_except<ProcessFailX>("the build asked for no such value");
    cvalue_ = value;
    cvalue_known_ = 1;
    return answered(Ask::value);
}

// Owns the unit from its first line, so it is freed on every path. The key must fit the kind of
// value: NULL_KEY goes with an expression and STRING_KEY with a string. The old expression is
// cleared first, so a refused unit leaves none behind from an earlier piece.
bool BLD_Filter::take_unit(MTRW_DU* raw, int key) {
    std::unique_ptr<MTRW_DU> unit(raw);
    cexpr_ = dbkit::Expr(std::shared_ptr<const dbkit::detail::ExprNode>());
    ckey_ = key;
    if (!unit)
        return false;
    if (key == NULL_KEY && unit->kind() == MTRW_DU::EXPR) {
        cexpr_ = std::get<dbkit::Expr>(unit->value());
    } else if (key == STRING_KEY && unit->kind() == MTRW_DU::STRING) {
        cexpr_ = dbkit::Expr(std::get<std::string>(unit->value()));
    } else {
        return false;
    }
    return !cexpr_.empty();
}

char BLD_Filter::_provide_decode(const void* attr_ref, MTRW_DU* unit, int key) {
    // Ownership is taken before the first check, so a caller can pass a new unit and need not free
    // it when the answer is refused.
    std::unique_ptr<MTRW_DU> owned(unit);
    if (status_ != ST_RUNNING && status_ != ST_WAITING)
        return raise_except<ProcessFailX>("the build is neither running nor waiting");
    if (asked_ != Ask::decode || attr_ref != cur_ref_)
        return raise_except<ProcessFailX>("the build asked for no such rendering");
    // A refused key answers nothing: the question stays open.
    if (!take_unit(owned.release(), key))
        return 0;
    cexpr_known_ = true;
    return answered(Ask::decode);
}

char BLD_Filter::_provide_decode(const void* attr_ref, MTRW_DU* unit, int key,
                                 const dbkit::Expr* column) {
    // The column is replaced before the answer is given, since the answer may resume the walk. The
    // change outlasts this rendering: later items on the same attribute reuse the cached type, and
    // with it this column.
    if (column && (status_ == ST_RUNNING || status_ == ST_WAITING) && asked_ == Ask::decode) {
        if (column->empty()) {
            cmode_ = 1;
        } else {
            ccolumn_ = *column;
            cmode_ = 2;
        }
    }
    return _provide_decode(attr_ref, unit, key);
}

char BLD_Filter::_provide_decode_element(const void* attr_ref, MTRW_DU* unit, int key) {
    return _provide_decode(attr_ref, unit, key);
}

void BLD_Filter::print(const dbkit::Criterion& crit, Debug& out) const {
    if (!ctype_known_) {
        out << "A reference column is not yet init'd\n";
        return;
    }
    const dbkit::Dialect sqlite(dbkit::BackendKind::sqlite);
    // Without a valid database the criterion is written in the SQLite dialect, so a trace may
    // differ from the SQL that is run.
    out << crit.as_string(print_db_.is_valid() ? print_db_.dialect() : sqlite) << "\n";
}

void BLD_Filter::print_criterion(const dbkit::Criterion& crit, const dbkit::Database& db,
                                 Debug& out) {
    const dbkit::Dialect sqlite(dbkit::BackendKind::sqlite);
    out << crit.as_string(db.is_valid() ? db.dialect() : sqlite) << "\n";
}

// ---- the toolkit's object-by-object filtering ----

namespace {

// The residual filter a request keeps beside its selected names.
struct ResidualFilter : MT_ClusterObject {
    explicit ResidualFilter(Asn1Value f) : filter(std::move(f)) {}
    Asn1Value filter;
};

// Accepts an attribute identifier in the form of an object identifier, a primitive [0]. Other
// forms are refused, and _need_type then reports the attribute as invalid.
bool global_form(const Asn1Value& id, Oid& out) {
    return id.tag() == TAG_CONT(0) && !id.constructed() && id.decode_oid(out);
}

} // namespace

MTRW_Filter::MTRW_Filter(const Asn1Value& filter, const MT_BaseOC& oc, MT_BaseMonitor* monitor,
                         const MTRW_TableMap* map)
    : MT_BaseFilter(filter, oc, monitor), BLD_Filter(filter, 1), map_(map) {}

char MTRW_Filter::apply() {
    if (!monitor)
        return raise_except<ProcessFailX>("a filter without a monitor");
    // References into the monitor, not copies: what is stored through them is still there when the
    // filter is applied to the request's next object.
    MT_ClusterKeys*& orig_selects = monitor->cluster_keys_slot();
    MT_ClusterObject*& orig_unres = monitor->cluster_object_slot();
    if (!orig_selects) {
        // The request's first object: the selection is made once, for all of them.
        orig_selects = new (std::nothrow) MT_ClusterKeys;
        if (!orig_selects)
            return raise_except<ResourceLimX>();
        // This must come before _start_build. The build may finish within that call and set the
        // state to 4, which a later assignment would overwrite.
        state = 1;
        if (!_start_build())
            return 0;
        MT_BaseFilter::wait();
        if (outcome_ != FILTER_TRUE) {
            set_result(outcome_);
            return 0;
        }
        if (const dbkit::Criterion* crit = final_crit()) {
            if (final_unres()) {
                if (orig_unres)
                    return QX_FAIL_TEXT(ProcessFailX, "orig_unres == 0");
                orig_unres = new (std::nothrow) ResidualFilter(final_unres());
                if (!orig_unres)
                    return raise_except<ResourceLimX>();
            }
            // Whatever the selection raises is replaced by ProcessFailX. The frame is closed
            // first, so the new exception belongs to the caller.
            ExceptionFrame frame;
            monitor->start_cluster_select(const_cast<dbkit::Criterion*>(crit), *orig_selects);
            if (frame.pending()) {
                frame.close();
                return QX_FAIL_TEXT(ProcessFailX,
                                    "req_monitor->start_cluster_select( (void *)final_crit, "
                                    "*orig_selects)");
            }
        } else {
            // No criterion: the empty name stands for every object.
            orig_selects->push_back(DataUnit());
        }
    }
    // No names means no object matches. This holds for a selection that found nothing, and also
    // after a failed build: the key list was created before the build, so the next object finds it
    // empty and does not build again.
    if (orig_selects->empty())
        return 0;
    if (!orig_selects->front().empty()) {
        // The object's name must be among the selected ones. An object without a name is not found
        // and does not match.
        const auto* name = static_cast<const DataUnit*>(monitor->get_mo_decoded_rdn());
        bool found = false;
        for (const DataUnit& n : *orig_selects)
            found = found || (name && n == *name);
        if (!found)
            return 0;
    }
    // The residual is tested on each object that passed the names, by the toolkit's local filter.
    // The names come first, so objects outside the selection cost no such test.
    if (auto* residual = dynamic_cast<ResidualFilter*>(orig_unres)) {
        MT_LocalFilter local(residual->filter, *oc, monitor);
        if (!local.apply())
            return 0;
        local.wait();
        return local.result() == FILTER_TRUE ? 1 : 0;
    }
    return 1;
}

// An attribute the class does not have raises InvalidX, which ends the build as FILTER_INVALID.
// This is stricter than answering with an empty type, which would make just the item false.
char MTRW_Filter::_need_type(const Asn1Value& attrid) {
    Oid id;
    const unsigned long none = static_cast<unsigned long>(-1);
    const unsigned long index =
        global_form(attrid, id) && AttributeTmpl::find(id) ? oc->index_of_attr(id, 0) : none;
    if (index == none)
        return raise_except<InvalidX>();
    const AttributeInfo& info = oc->attrs[index];
    const Asn1Type& type = info.get_the_type();
    const dbkit::Expr* column = map_ ? map_->column(index) : nullptr;
    // The address of the attribute's entry is the reference. attr_index later finds the entry by
    // that address, so the class's attribute table must not move during a build.
    return _provide_type(attrid, &info, type, type.base_kind() == KIND_SET_OF ? 1 : 0,
                         info.tmpl ? info.tmpl->matching_rules : 0, column);
}

char MTRW_Filter::_need_value(const void* attr_ref) {
    // Only the class's first attribute, objectClass, has a value every object shares.
    if (!oc->attrs.empty() && attr_ref == &oc->attrs[0])
        return _provide_value(attr_ref, oc->encoded_oc);
    // An empty value is an answer too: it settles the equality as false without a wait.
    return _provide_value(attr_ref, Asn1Value());
}

bool MTRW_Filter::render(unsigned long index, const Asn1Value& value, std::string& text) const {
    // attr_index returns the largest unsigned value for an unknown reference, so the range test
    // refuses it before the table is indexed.
    return index < oc->attrs.size() && oc->attrs[index].get_the_type().format_value(value, text);
}

namespace {

unsigned long attr_index(const MT_BaseOC& oc, const void* ref) {
    for (std::size_t i = 0; i < oc.attrs.size(); ++i)
        if (ref == &oc.attrs[i])
            return i;
    return static_cast<unsigned long>(-1);
}

} // namespace

char MTRW_Filter::_need_decode(const void* attr_ref, const Asn1Value& assertval) {
    const unsigned long index = attr_index(*oc, attr_ref);
    std::string text;
    if (!render(index, assertval, text))
        return 0;
    const int kind = oc->attrs[index].get_the_type().base_kind();
    dbkit::Expr expr{std::shared_ptr<const dbkit::detail::ExprNode>()};
    // An integer is compared as a number. As texts, 9 would sort after 10 and the ordering tests
    // would select the wrong rows.
    if (kind == KIND_INTEGER) {
        long long number = 0;
        if (std::sscanf(text.c_str(), "%lld", &number) != 1)
            return 0;
        expr = dbkit::Expr(number);
    } else if (kind == KIND_CHAR_STRING || kind == KIND_ENUMERATED || kind == KIND_SET ||
               kind == KIND_SET_OF) {
        // A text is compared as the value, not as the notation's quoted form.
        if (kind == KIND_CHAR_STRING && text.size() >= 2 && text.front() == '"')
            text = text.substr(1, text.size() - 2);
        expr = dbkit::Expr(text);
    } else {
        return 0;
    }
    // The unit has the size the assertion asks for: the text, then zeros (never read past it).
    const std::size_t size = assertval.size() + 20 + (current_multi() ? 40 : 0);
    // An assertion of 6 octets gives a unit of 26, or 66 for a multi-valued attribute. The
    // expression was built from the text before this line, so padding or cutting affects the
    // unit's octets and not the comparison.
    text.resize(size, '\0');
    return _provide_decode(attr_ref, new MTRW_DU(size, text.data(), std::move(expr)), NULL_KEY);
}

char MTRW_Filter::_need_decode_like_string(const void* attr_ref, const Asn1Value& substring,
                                           int position) {
    DataUnit octets;
    if (substring.constructed() || !substring.decode_octets(octets))
        return raise_except<ResourceLimX>();
    // The text is escaped: a wildcard character of the database is a character of the value.
    std::string pattern = dbkit::like_escape(octets.view(), '\\');
    // For the substring ab, position 0 gives ab%, position 1 gives %ab% and position 2 gives %ab.
    // The wildcards are added after the escaping, which would otherwise turn them into plain
    // characters.
    if (position != 0)
        pattern = "%" + pattern;
    if (position != 2)
        pattern += "%";
    return _provide_decode(attr_ref, new MTRW_DU(pattern, pattern.c_str()), STRING_KEY);
}

char MTRW_Filter::_need_decode_like_element(const void* attr_ref, const Asn1Value& element,
                                            LikeType) {
    const unsigned long index = attr_index(*oc, attr_ref);
    Asn1Value set;
    std::string text;
    // The element is put into a set of its own, because the attribute's type formats whole sets
    // and not single elements. A text shorter than two characters could not hold both braces and
    // is refused before they are cut off.
    if (!set.start_construct(TAG_SET) || !set.add_component(element) || !render(index, set, text) ||
        text.size() < 2)
        return 0;
    // The set's braces become wildcards around the element's own text.
    std::string_view inner = std::string_view(text).substr(1, text.size() - 2);
    while (!inner.empty() && inner.front() == ' ')
        inner.remove_prefix(1);
    while (!inner.empty() && inner.back() == ' ')
        inner.remove_suffix(1);
    // A set written as { 5 } is reduced to 5 and becomes %5%, which finds the element wherever it
    // stands in the column's text.
    const std::string pattern = "%" + dbkit::like_escape(inner, '\\') + "%";
    return _provide_decode(attr_ref, new MTRW_DU(pattern, pattern.c_str()), STRING_KEY);
}

void MTRW_Filter::_end_build(FilterResult result) {
    // The result is stored before the state says that the build has ended, so whoever sees state 4
    // finds the result in place.
    set_result(result);
    state = 4;
}

} // namespace javagw
