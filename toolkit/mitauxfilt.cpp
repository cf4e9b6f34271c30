// The resumable CMIS filter evaluator.
#include "toolkit/mitauxfilt.h"

#include "evloop/evloop.h"
#include "toolkit/mitclass.h"
#include "vqa/except.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Evaluates a CMIS filter against attribute values and types that are asked for one at a time and
// may arrive later. start_filter checks the size of the filter and lets run_caught drive
// advance_filter, which walks the nodes on a stack of frames instead of recursing. Each item goes
// to eval_item, which asks through need_value and need_type; the answers come back through
// provide_value and provide_type, inside the request or afterwards, when resume continues the
// walk. The outcome is delivered to end_filter. MT_LocalFilter answers both requests at once from
// the attribute templates, a local class and its monitor.
Debug libauxfilt_trace("libauxfilt_trace", false, stdout);
Debug libauxfilt_error("libauxfilt_error", false, stderr);

Asn1Value MT_filter_item_true;
Asn1Value MT_filter_item_false;

namespace {

constexpr const char* kSource = "mitauxfilt";

// A macro, so that __LINE__ is the line of the check that failed and not that of a shared helper.
#define FILT_FAIL(X, text) raise_failed<X>((text), kSource, __LINE__)

// present [4] { [1] INTEGER n }: the constant items the evaluator decides by itself.
Asn1Value present_local(std::int32_t n) {
    Asn1Value id, item;
    id.encode_int(TAG_CONT(1), n);
    item.start_construct(TAG_CONT(4));
    item.add_component(id);
    return item;
}

// Keeps an exception the failed walk has already raised and raises ResourceLimX only when there is
// none. The result is false in either case, so callers can return it directly.
bool walk_fail() {
    if (!except_pending())
        raise_except<ResourceLimX>();
    return false;
}

} // namespace

// Reads one tag and length without going past n octets, and succeeds only when the whole contents
// fit as well. The octets A9 03 followed by three more give class 2, constructed, number 9,
// header_len 2 and content_len 3. On false, h may be partly filled.
bool MT_read_ber_header(const std::uint8_t* p, std::size_t n, MT_BerHeader& h) {
    std::size_t at = 0;
    if (n < 2)
        return false;
    h.tclass = p[0] >> 6;
    h.constructed = (p[0] & 0x20) != 0;
    h.number = p[0] & 0x1f;
    ++at;
    if (h.number == 0x1f) {
        h.number = 0;
        for (int i = 0;; ++i) {
            // At most four octets of seven bits are taken, which keeps the number within 28 bits.
            if (at >= n || i == 4)
                return false;
            h.number = (h.number << 7) | (p[at] & 0x7f);
            if (!(p[at++] & 0x80))
                break;
        }
    }
    if (at >= n)
        return false;
    const std::uint8_t first = p[at++];
    if (first < 0x80) {
        h.content_len = first;
    } else {
        const int octets = first & 0x7f;
        // A first octet of 0x80 is the indefinite form, which is refused, as are lengths of more
        // than four octets. 82 01 00 reads as 256.
        if (octets == 0 || octets > 4)
            return false;
        h.content_len = 0;
        for (int i = 0; i < octets; ++i) {
            if (at >= n)
                return false;
            h.content_len = (h.content_len << 8) | p[at++];
        }
    }
    h.header_len = at;
    // Subtracting keeps a huge length from wrapping around as a sum could; at is no larger than n
    // here.
    return h.content_len <= n - at;
}

// Checks nesting and item count in one pass over the raw octets, before the evaluator builds any
// frame. With max_depth 1, an "and" of plain items passes, while an "or" inside that "and" is
// refused. An [8] counts as one item and is not opened.
bool MT_filter_within_bounds(const Asn1Value& filter, int max_depth, int max_items) {
    if (filter.empty())
        return true;
    const DataUnit& enc = filter.encoding();
    const std::uint8_t* p = enc.data();
    const std::size_t size = enc.length();
    // The ends of the sets open around the node in hand; never more than max_depth + 1.
    std::vector<std::size_t> ends;
    std::size_t at = 0, end = size;
    int items = 0;
    for (;;) {
        // Several sets may end at the same octet, so the loop closes them all before reading on;
        // the end of the outermost level finishes the check.
        while (at == end) {
            if (ends.empty())
                return true;
            end = ends.back();
            ends.pop_back();
        }
        MT_BerHeader h;
        if (!MT_read_ber_header(p + at, end - at, h))
            return true; // not readable: the walk of the filter itself says what is wrong
        // The header was read within end - at, so next cannot lie beyond the end of the enclosing
        // set.
        const std::size_t next = at + h.header_len + h.content_len;
        if (h.tclass == 2 && h.constructed && h.number >= 9 && h.number <= 11) {
            if (static_cast<int>(ends.size()) >= max_depth)
                return false;
            ends.push_back(end);
            end = next;
            at += h.header_len;
            continue;
        }
        // An item, or something that is no filter node, which the walk refuses.
        if (++items > max_items)
            return false;
        at = next;
    }
}

// Fills only what is still empty, so repeated calls do no harm. It must run before either item is
// used: an empty filter evaluates to TRUE, which would be wrong for the false item.
void make_constant_items() {
    if (MT_filter_item_true.empty())
        MT_filter_item_true = present_local(257);
    if (MT_filter_item_false.empty())
        MT_filter_item_false = present_local(256);
}

Filter::Filter(const Asn1Value& filter) {
    auto frame = std::make_unique<FilterPC>();
    frame->pc = filter;
    stack_.push_back(std::move(frame));
    status_ = filter.empty() ? NULL_FILTER : NOT_STARTED;
}

Filter::~Filter() = default;

// Non-null only until the filter is started; running, waiting and completed filters all give null.
Filter::operator void*() const {
    if (status_ == NULL_FILTER || status_ == NOT_STARTED)
        return stack_.empty() ? const_cast<Filter*>(this) : static_cast<void*>(stack_.back().get());
    return nullptr;
}

// True means that no exception is pending, not that the filter is finished: it may be waiting for
// an attribute, and the outcome reaches end_filter later. An empty filter is TRUE, and one over
// the bounds ends as FILTER_INVALID. A filter can be started once.
char Filter::start_filter() {
    switch (status_) {
    case NULL_FILTER:
        status_ = COMPLETED;
        end_filter(FILTER_TRUE);
        return true;
    case NOT_STARTED:
        if (!MT_filter_within_bounds(top()->pc)) {
            status_ = COMPLETED;
            end_filter(FILTER_INVALID);
            return true;
        }
        status_ = RUNNING;
        return run_caught();
    default:
        libauxfilt_error << "start_filter: filter is already started\n";
        return raise_except<ProcessFailX>();
    }
}

// Turns invalid-filter and resource-limit exceptions into ordinary results, so the caller sees
// true and end_filter gets the reason. Other kinds go on to the caller.
char Filter::run_caught() {
    ExceptionFrame frame;
    if (advance_filter())
        return true;
    int kind = frame.kind();
    // The frame is closed before the exception is raised again, since it would otherwise land in
    // this frame instead of the caller's.
    std::unique_ptr<PendingException> caught = frame.close();
    if (kind == EXCEPT_INVALID || kind == EXCEPT_RESOURCE_LIMIT) {
        status_ = COMPLETED;
        end_filter(kind == EXCEPT_INVALID ? FILTER_INVALID : FILTER_NO_RESOURCES);
        return true;
    }
    if (caught)
        raise_except(caught.release()); // passed on to the caller's frame
    return false;
}

// The answer to need_type. multi_valued makes eval_item test ordering and substrings element by
// element, and cmr holds the matching-rule flags it checks for each kind of item.
char Filter::provide_type(const Asn1Value& attr, const Asn1Type& type, char multi_valued,
                          unsigned long cmr) {
    ctype_ = type;
    multi_valued_ = multi_valued;
    cmr_ = cmr;
    have_type_ = 1;
    if (attr.encoding() != cname_.encoding())
        return raise_except<ProcessFailX>();
    return resume();
}

char Filter::provide_value(const Asn1Value& attr_name, const Asn1Value& value) {
    // The id must be the one need_value was given; a different one is refused, not asserted.
    if (attr_name.encoding() != cname_.encoding())
        return raise_except<ProcessFailX>();
    value_ = value;
    have_value_ = 1;
    return resume();
}

// When the answer is given inside the request, the status is still RUNNING and the loop further up
// the call stack carries on by itself; only a WAITING filter is driven again from here.
// Re-entering the loop in the first case would evaluate the item twice.
char Filter::resume() {
    if (status_ == RUNNING)
        return true;
    if (status_ == WAITING) {
        status_ = RUNNING;
        return run_caught();
    }
    return raise_except<ProcessFailX>();
}

// Common to values and types: have is the flag of what is wanted, other that of its counterpart.
// True means the answer is in place; false means either an exception is pending or the status is
// WAITING. Successive items on the same attribute reuse what is stored, so a=1 followed by a=2
// asks for the value of a once.
char Filter::get_attr_info(const Asn1Value& attrid, char& have, char& other,
                           char (Filter::*ask)(const Asn1Value&), const char* failed_expr) {
    bool same = attrid.encoding() == cname_.encoding();
    if (same && have)
        return true;
    if (!same) {
        cname_ = attrid;
        // A new attribute makes both stored answers stale, the one not asked for now included.
        other = 0;
    }
    have = 0;
    if ((this->*ask)(cname_)) {
        // The request succeeded without an answer so far, so the filter pauses until one is
        // provided.
        if (!have)
            status_ = WAITING;
        return status_ == RUNNING;
    }
    if (!except_pending())
        FILT_FAIL(InvalidX, failed_expr);
    return false;
}

char Filter::get_value(const Asn1Value& attrid) {
    return get_attr_info(attrid, have_value_, have_type_, &Filter::need_value, "need_value(cname)");
}

char Filter::get_type(const Asn1Value& attrid) {
    return get_attr_info(attrid, have_type_, have_value_, &Filter::need_type, "need_type(cname)");
}

// Each pass either evaluates the operand in the top frame's pc or, when pc is empty, pops the
// frame and hands its result to the one below. For and{a, not{b}} with a and b both TRUE, a lets
// the "and" go on, the "not" frame turns TRUE into FALSE as it is popped, the "and" stops, and the
// emptied root frame ends the filter with FALSE. True is returned on completion and on waiting
// alike.
char Filter::advance_filter() {
    switch (status_) {
    case NULL_FILTER:
        libauxfilt_error << "advance_filter: run on null filter\n";
        return raise_except<InvalidX>();
    case NOT_STARTED:
        libauxfilt_error << "advance_filter: run on non-started filter\n";
        return raise_except<InvalidX>();
    case WAITING:
        libauxfilt_error << "advance_filter: run on waiting filter\n";
        return raise_except<InvalidX>();
    case COMPLETED:
        libauxfilt_error << "advance_filter: run on completed filter\n";
        return raise_except<InvalidX>();
    case RUNNING:
        break;
    }
    FilterPC* f = top();
    if (!f) {
        libauxfilt_error << "advance_filter: got null filter stack\n";
        return raise_except<ResourceLimX>();
    }
    bool result = f->result;
    // Not kept across a wait: pc still holds the [8], which the resumed run opens again.
    Asn1Value item; // the item node inside an [8], while one is examined
    for (;;) {
        if (!f->pc.empty()) {
            const Asn1Value& node = item.empty() ? f->pc : item;
            Asn1Tag tag = node.tag();
            if (tag.tclass != CLASS_CONT)
                return FILT_FAIL(InvalidX, "tag.tclass == CLASS_CONT");
            f->result = result;
            std::uint32_t n = tag.number;
            if (n >= 8 && !item.empty())
                return raise_except<InvalidX>(); // an [8] holds one item node [0] to [7]
            if (n == 8) {
                Asn1Value inner;
                if (!f->pc.first_component(inner))
                    return walk_fail();
                if (inner.empty())
                    return raise_except<InvalidX>();
                item = inner;
                result = true;
                continue;
            }
            if (n == 9 || n == 10 || n == 11) {
                // The starting value is also what an empty set yields: TRUE for "and", FALSE for
                // "or". An empty "not" starts as TRUE and comes out FALSE.
                result = n != 10;
                auto frame = std::make_unique<FilterPC>();
                if (!f->pc.first_component(frame->pc))
                    return walk_fail();
                frame->op = static_cast<int>(n);
                // The plain pointer stays good while the stack grows, because the vector moves the
                // owning pointers and not the frames.
                frame->parent = f;
                stack_.push_back(std::move(frame));
                f = top();
                continue;
            }
            if (n > 11)
                return raise_except<InvalidX>();
            bool r = false;
            ItemOutcome outcome = eval_item(node, r);
            if (outcome == ItemOutcome::wait)
                return true; // status WAITING; the frames stay for the resumed step
            if (outcome == ItemOutcome::fail)
                return false;
            result = r;
        } else {
            if (except_pending())
                return false;
            if (f->op == 11)
                result = !result;
            stack_.pop_back();
            f = top();
            if (!f) {
                status_ = COMPLETED;
                end_filter(result ? FILTER_TRUE : FILTER_FALSE);
                return true;
            }
        }
        // Combine the operand's outcome by the frame's operator.
        switch (f->op) {
        case 9:
        case 10: {
            // The first FALSE settles an "and" and the first TRUE an "or". Clearing pc then ends
            // the frame, and the attributes of the remaining operands are not asked for.
            bool go_on = (f->op == 9) == result; // and goes on while TRUE, or while FALSE
            if (go_on) {
                if (!f->parent->pc.next_component(f->pc, f->pc))
                    return walk_fail();
            } else {
                f->pc.clear();
            }
            break;
        }
        case 11:
        case 0:
            if (f->parent) {
                Asn1Value next;
                // A "not" takes a single operand; a second one makes the filter invalid.
                if (!f->parent->pc.next_component(f->pc, next))
                    return walk_fail();
                if (!next.empty())
                    return FILT_FAIL(InvalidX, "!fpc->pc");
                f->pc.clear();
            } else {
                f->pc.clear();
            }
            break;
        default:
            return raise_except<InvalidX>();
        }
        item.clear();
    }
}

// Works from the cheapest answer on: constant items need no request, an absent attribute or a
// presence test needs only the value, and the remaining items need the type too. After a wait the
// item is evaluated from the start again, with the stored answers in place of new requests.
Filter::ItemOutcome Filter::eval_item(const Asn1Value& node, bool& result) {
    std::uint32_t n = node.tag().number;
    Asn1Value attrid, assertval;
    // A substrings item has no id of its own, so the first component's is used; match_substrings
    // requires the others to carry the same one.
    if (n == 1) { // substrings: the attribute id of the first substring
        Asn1Value first;
        if (!node.first_component(first) || (!first.empty() && !first.first_component(attrid))) {
            walk_fail();
            return ItemOutcome::fail;
        }
    } else {
        if (!node.first_component(attrid) ||
            (n != 4 && !attrid.empty() && !node.next_component(attrid, assertval))) {
            walk_fail();
            return ItemOutcome::fail;
        }
    }
    if (attrid.empty() || (n != 4 && n != 1 && assertval.empty())) {
        raise_except<InvalidX>();
        return ItemOutcome::fail;
    }
    if (n == 4 && attrid.tag() == TAG_CONT(1)) {
        std::int32_t local = 0;
        if (attrid.decode_int(local) && (local == 257 || local == 256)) {
            result = local == 257;
            return ItemOutcome::done;
        }
    }
    Asn1Value id = attrid; // a copy without its walk position, compared by encoding
    if (!get_value(Asn1Value(id.encoding())))
        return except_pending() ? ItemOutcome::fail : ItemOutcome::wait;
    // An item on an absent attribute is FALSE and not an error, so not{a=1} is TRUE for an object
    // without a. The type is not asked for in that case.
    if (value_.empty()) {
        result = false;
        return ItemOutcome::done;
    }
    if (n == 4) {
        result = true;
        return ItemOutcome::done;
    }
    if (!get_type(Asn1Value(id.encoding())))
        return except_pending() ? ItemOutcome::fail : ItemOutcome::wait;

    struct Need {
        unsigned long flag;
        const char* text;
    };
    // Indexed by the item's tag number, which advance_filter has limited to 0 to 7. Entry 4 is
    // only a placeholder, since presence has been decided above.
    static const Need needs[] = {
        {F_EQUALITY, "cmr & F_EQUALITY"},
        {F_SUBSTRINGS, "cmr & F_SUBSTRINGS"},
        {F_ORDERING, "cmr & F_ORDERING"},
        {F_ORDERING, "cmr & F_ORDERING"},
        {0, nullptr},
        {F_SET_COMPARISON, "cmr & F_SET_COMPARISON"},
        {F_SET_COMPARISON, "cmr & F_SET_COMPARISON"},
        {F_SET_INTERSECTION, "cmr & F_SET_INTERSECTION"},
    };
    if (!(cmr_ & needs[n].flag)) {
        FILT_FAIL(InvalidX, needs[n].text);
        return ItemOutcome::fail;
    }
    // Ordering on a collection asserts one element: the collection's syntax takes an element
    // value as well, and orders by the element's syntax.
    if (n != 1 && !ctype_.validate(assertval, 0)) {
        FILT_FAIL(InvalidX, "ctype.validate(assertval)");
        return ItemOutcome::fail;
    }
    // The elements of a collection value, for the items that test them one by one.
    auto elements = [this](std::vector<Asn1Value>& out) {
        Asn1Value e;
        if (!value_.first_component(e))
            return false;
        while (!e.empty()) {
            out.push_back(Asn1Value(e.encoding()));
            if (!value_.next_component(e, e))
                return false;
        }
        return true;
    };
    switch (n) {
    case 0:
        result = ctype_.equivalent(assertval, value_);
        return ItemOutcome::done;
    case 2:
    case 3: {
        // The asserted value is the left operand in both cmp calls below; swapping the operands
        // would exchange the meanings of items 2 and 3. Equality satisfies both.
        auto holds = [n](int c) { return n == 2 ? c >= 0 : c <= 0; };
        if (!multi_valued_) {
            bool ok = true;
            int c = ctype_.cmp(assertval, value_, &ok);
            if (!ok) {
                raise_except<InvalidX>();
                return ItemOutcome::fail;
            }
            result = holds(c);
            return ItemOutcome::done;
        }
        std::vector<Asn1Value> elems;
        if (!elements(elems)) {
            walk_fail();
            return ItemOutcome::fail;
        }
        // One element that holds is enough, and an empty collection gives FALSE.
        result = false;
        for (const Asn1Value& e : elems) {
            bool ok = true;
            const int c = ctype_.cmp(assertval, e, &ok);
            if (!ok) {
                raise_except<InvalidX>();
                return ItemOutcome::fail;
            }
            if (holds(c)) {
                result = true;
                break;
            }
        }
        return ItemOutcome::done;
    }
    case 1: {
        if (!multi_valued_) {
            if (!match_substrings(node, id, value_, result))
                return ItemOutcome::fail;
            return ItemOutcome::done;
        }
        std::vector<Asn1Value> elems;
        if (!elements(elems)) {
            walk_fail();
            return ItemOutcome::fail;
        }
        result = false;
        for (const Asn1Value& e : elems) {
            bool m = false;
            if (!match_substrings(node, id, e, m))
                return ItemOutcome::fail;
            if (m) {
                result = true;
                break;
            }
        }
        return ItemOutcome::done;
    }
    // Items 5 and 6 are the same subset test with its operands exchanged.
    case 5:
        result = ctype_.set_is_subset(assertval, value_, 0);
        break;
    case 6:
        result = ctype_.set_is_subset(value_, assertval, 0);
        break;
    case 7:
        result = ctype_.set_intersects_with(value_, assertval);
        break;
    default:
        raise_except<InvalidX>();
        return ItemOutcome::fail;
    }
    // The set tests return only a truth value, so a failure inside them shows up as a pending
    // exception.
    return except_pending() ? ItemOutcome::fail : ItemOutcome::done;
}

// The return value tells only whether evaluation worked; matched holds the answer. p is the
// position after the last piece found, and the pieces must follow one another. In "abcabc",
// initial "ab" sets p to 2, any "c" sets it to 3, and final "bc" fits at 4, so it matches.
bool Filter::match_substrings(const Asn1Value& subs, const Asn1Value& attrid, const Asn1Value& v,
                              bool& matched) {
    matched = false;
    DataUnit content;
    if (!v.decode_octets(content))
        return walk_fail();
    const std::vector<std::uint8_t>& val = content.bytes();
    std::size_t L = val.size(), p = 0;
    Asn1Value comp;
    if (!subs.first_component(comp))
        return walk_fail();
    while (!comp.empty()) {
        if (comp.tag().tclass != CLASS_CONT)
            return FILT_FAIL(InvalidX, "tag.tclass == CLASS_CONT");
        Asn1Value name, str;
        if (!comp.first_component(name) || name.empty() || !comp.next_component(name, str) ||
            str.empty())
            return walk_fail();
        if (name.encoding() != attrid.encoding())
            return FILT_FAIL(InvalidX, "(DataUnit)attrid == (DataUnit)name");
        DataUnit sdu;
        if (!str.decode_octets(sdu))
            return walk_fail();
        const std::vector<std::uint8_t>& s = sdu.bytes();
        std::size_t len = s.size();
        std::uint32_t kind = comp.tag().number;
        if (len > 0 && kind <= 2) {
            // This also keeps L - len below from wrapping around.
            if (len > L)
                return true; // no match
            auto equal_at = [&](std::size_t at) {
                return std::memcmp(s.data(), val.data() + at, len) == 0;
            };
            if (kind == 0) {
                if (p != 0 || !equal_at(0))
                    return true;
                p = len;
            } else if (kind == 1) {
                // Taking the leftmost occurrence leaves the most room for the pieces that follow.
                std::size_t k = p;
                bool found = false;
                for (; k + len <= L; ++k) {
                    if (equal_at(k)) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    return true;
                p = k + len;
            } else {
                // The final piece may not overlap what is already matched: in "aba", initial "ab"
                // leaves p at 2, but final "ba" would start at 1, so there is no match.
                if (p > L - len || !equal_at(L - len))
                    return true;
                p = L;
            }
        }
        if (!subs.next_component(comp, comp))
            return walk_fail();
    }
    matched = true;
    return true;
}

// ---- filters over local managed objects ----

MT_BaseFilter::MT_BaseFilter(const Asn1Value& filter, const MT_BaseOC& cls, MT_BaseMonitor* mon)
    : filter_value(filter), oc(&cls), monitor(mon) {}

MT_BaseFilter::MT_BaseFilter(const Asn1Value& filter, const MT_BaseOC* cls, MT_BaseMonitor* mon)
    : filter_value(filter), oc(cls), monitor(mon) {}

// Only names and aux are owned; the class and the monitor are left alone and must outlive their
// use here.
MT_BaseFilter::~MT_BaseFilter() {
    delete names;
    delete aux;
}

// Keeps dispatching events until state is 4, which end_filter sets for a local filter, so apply
// has to come first.
void MT_BaseFilter::wait() {
    while (state != 4)
        dispatch_recursive(1);
}

MT_LocalFilter::MT_LocalFilter(const Asn1Value& filter, const MT_BaseOC& cls, MT_BaseMonitor* mon)
    : MT_BaseFilter(filter, cls, mon), Filter(Asn1Value(filter)) {}

MT_LocalFilter::MT_LocalFilter(const Asn1Value& filter, const MT_BaseOC* cls, MT_BaseMonitor* mon)
    : MT_BaseFilter(filter, cls, mon), Filter(Asn1Value(filter)) {}

char MT_LocalFilter::apply() {
    // Set before starting, because the filter may finish inside start_filter; setting it
    // afterwards would overwrite the 4 and leave wait() looping.
    state = 1;
    return start_filter();
}

namespace {
// The identifier of a global-form attribute id ([0] primitive, decodable).
bool global_id(const Asn1Value& id, Oid& out) {
    return id.tag() == TAG_CONT(0) && !id.constructed() && id.decode_oid(out) &&
           Oid::from_octets(out.octets()).has_value();
}
} // namespace

// Answers within the call. An id that is not in global form or has no template raises InvalidX,
// which ends the filter as invalid.
char MT_LocalFilter::need_type(const Asn1Value& attr) {
    Oid id;
    AttributeTmpl* t = global_id(attr, id) ? AttributeTmpl::find(id) : nullptr;
    if (!t)
        return raise_except<InvalidX>();
    char multi = t->get_the_type().base_kind() == 9 ? 1 : 0;
    return provide_type(attr, t->get_the_type(), multi, t->matching_rules);
}

// Without a class, a monitor or a matching attribute in the class, the empty value is given, and
// eval_item makes the item FALSE. As the value is asked for before the type, an unknown attribute
// does not get as far as the error in need_type.
char MT_LocalFilter::need_value(const Asn1Value& attr) {
    Oid id;
    unsigned long index = 0;
    const AttributeInfo* info = nullptr;
    if (oc && global_id(attr, id))
        info = const_cast<MT_BaseOC*>(oc)->lookup_attr(id, &index, 0);
    if (info && monitor) {
        last_attr = attr;
        last_info = info;
        last_index = index;
        return provide_value(attr, monitor->get_mo_attr_value(index, info));
    }
    return provide_value(attr, Asn1Value());
}

void MT_LocalFilter::end_filter(FilterResult result) {
    // The result is stored before state announces the end, so whoever sees 4 finds it in place.
    set_result(result);
    state = 4;
}
