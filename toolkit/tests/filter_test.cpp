// The filter evaluator against a table of filters on one object, answered at once or later.
#include "toolkit/mitauxfilt.h"

#include "vqa/except.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Components are added in list order. An empty list still gives a construct that carries its tag,
// which is what separates f_and({}) from the default Asn1Value() used for the empty filter.
Asn1Value cons(Asn1Tag tag, std::initializer_list<Asn1Value> comps) {
    Asn1Value v;
    v.start_construct(tag);
    for (const Asn1Value& c : comps)
        v.add_component(c);
    return v;
}
Asn1Value num(std::int32_t n) {
    Asn1Value v;
    v.encode_int(n);
    return v;
}
Asn1Value str(const char* s) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, s);
    return v;
}
Asn1Value set_of(std::initializer_list<std::int32_t> ns) {
    Asn1Value v;
    v.start_construct(TAG_SET);
    for (auto n : ns)
        v.add_component(num(n));
    return v;
}
// An attribute id in its global form, under context tag 0. TableFilter::find looks up this form
// alone, so the table is reachable through it and not through local_attr.
Asn1Value attr(const char* oid) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), Oid(oid));
    return v;
}
// The local form of an id, under context tag 1. The table holds no such id, so TableFilter logs it
// as "local" and finds no row for it.
Asn1Value local_attr(std::int32_t n) {
    Asn1Value v;
    v.encode_int(TAG_CONT(1), n);
    return v;
}
// The tag picks the kind of comparison. The cases below use 0 for equality, 2 and 3 for the two
// orderings, 5 and 6 for subset and superset, and 7 for a non-empty intersection.
Asn1Value item(std::uint32_t tag, const char* oid, const Asn1Value& value) {
    return cons(TAG_CONT(tag), {attr(oid), value});
}
Asn1Value eq(const char* oid, const Asn1Value& v) {
    return item(0, oid, v);
}
// Takes an id already encoded rather than an OID text, so that both attr and local_attr can be
// tested for presence.
Asn1Value present(const Asn1Value& id) {
    return cons(TAG_CONT(4), {id});
}
// Each part repeats the attribute id, and its kind becomes the tag: 0 for the initial piece, 1 for
// any middle piece, 2 for the final one. Because the id is the same in every part, the case that
// mixes two attributes has to be built by hand with cons.
Asn1Value substr(const char* oid, std::initializer_list<std::pair<int, const char*>> parts) {
    Asn1Value v;
    v.start_construct(TAG_CONT(1));
    for (auto& [kind, text] : parts)
        v.add_component(cons(TAG_CONT(kind), {attr(oid), str(text)}));
    return v;
}
Asn1Value f_and(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(9), c);
}
Asn1Value f_or(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(10), c);
}
// Takes a list although a proper "not" has a single operand, so that the malformed "not of two"
// can be written as well.
Asn1Value f_not(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(11), c);
}

constexpr const char* A_INT = "1.9.1";    // INTEGER 5
constexpr const char* A_STR = "1.9.2";    // "abcde"
constexpr const char* A_SET = "1.9.3";    // SET OF INTEGER {1,2,3}
constexpr const char* A_MISS = "1.9.4";   // absent
constexpr const char* A_NORULE = "1.9.5"; // INTEGER 1 with no matching rules
constexpr const char* A_OTHER = "1.9.6";  // "acbde"
constexpr const char* A_BIG = "1.9.7";    // SET OF INTEGER {4000000000, -7}
constexpr const char* A_REALS = "1.9.8";  // SET OF REAL {2.5}

// One row of the table. The value answers need_value, the other three fields answer need_type, and
// a cmr of 0 stands for a syntax that has no matching rules.
struct Attr {
    Asn1Type type;
    Asn1Value value;
    unsigned long cmr;
    bool multi;
};

// Answers from a small attribute table, at once or (deferred) when the test says so.
class TableFilter : public Filter {
public:
    // With deferred set, the callbacks only note the question and answer() replies to it later.
    // Otherwise they reply from inside the callback, while the evaluator is still in its own call.
    explicit TableFilter(const Asn1Value& f, bool deferred = false)
        : Filter(f), deferred_(deferred) {
        Asn1Type integer("CMIP-1", "INTEGER"), graphic("CMIP-1", "GraphicString"),
            set("CMIP-1", "SET OF INTEGER");
        attrs_[Oid(A_INT)] = {integer, num(5), integer.derived_matching_rules(), false};
        attrs_[Oid(A_STR)] = {graphic, str("abcde"), graphic.derived_matching_rules(), false};
        attrs_[Oid(A_SET)] = {set, set_of({1, 2, 3}), set.derived_matching_rules(), true};
        attrs_[Oid(A_NORULE)] = {integer, num(1), 0, false};
        attrs_[Oid(A_OTHER)] = {graphic, str("acbde"), graphic.derived_matching_rules(), false};
        // The value 4000000000 does not fit the int32 that num() takes, hence encode_unsigned. Cut
        // to 32 signed bits it would read -294967296, and the case that expects an element of at
        // least 100 would fail.
        Asn1Value big, minus, real, reals;
        big.encode_unsigned(TAG_INT, 4000000000u);
        minus.encode_int(-7);
        real.encode_real(TAG_REAL, 2.5);
        Asn1Type real_set("CMIP-1", "SET OF REAL");
        attrs_[Oid(A_BIG)] = {set, cons(TAG_SET, {big, minus}), set.derived_matching_rules(),
                              true};
        attrs_[Oid(A_REALS)] = {real_set, cons(TAG_SET, {real}),
                                real_set.derived_matching_rules(), true};
    }

    // Answers the question left open; false when none is.
    bool answer() {
        // Returning false here lets the deferred test notice an evaluator that claims to wait
        // without having asked anything.
        if (!asked_)
            return false;
        // The question is copied and cleared before the reply is given, because provide_value and
        // provide_type may carry the walk on to its next question before they return. Clearing
        // asked_ afterwards would wipe out that new question.
        Asn1Value id = *asked_;
        bool value = asked_value_;
        asked_.reset();
        return value ? give_value(id) : give_type(id);
    }

    // Empty until end_filter has run, so it also tells the deferred loop when to stop.
    std::optional<FilterResult> outcome;
    std::vector<std::string> asks; // "v:<oid>" and "t:<oid>" in order
    // Makes need_value return false without giving an answer. The question is still logged in
    // asks.
    bool refuse_values = false;

protected:
    // In deferred mode true means that the question was taken on, not that it was answered.
    // Otherwise the result is that of provide_type.
    char need_type(const Asn1Value& id) override {
        asks.push_back("t:" + key(id));
        if (deferred_) {
            asked_ = id;
            asked_value_ = false;
            return true;
        }
        return give_type(id);
    }
    char need_value(const Asn1Value& id) override {
        asks.push_back("v:" + key(id));
        if (refuse_values)
            return false;
        if (deferred_) {
            asked_ = id;
            asked_value_ = true;
            return true;
        }
        return give_value(id);
    }
    // Every filter run through this class is checked here for a single outcome. A second call
    // would be reported as a failure before it overwrites the first result.
    void end_filter(FilterResult r) override {
        EXPECT_FALSE(outcome) << "end_filter called twice";
        outcome = r;
    }

private:
    // Any id outside context tag 0 gives the fixed text "local", so the result of decode_oid
    // matters just for global ids.
    static std::string key(const Asn1Value& id) {
        Oid o;
        id.decode_oid(o);
        return id.tag() == TAG_CONT(0) ? o.dotted() : "local";
    }
    // The pointer leads into attrs_, which is filled in the constructor and not changed
    // afterwards, so it stays valid as long as the filter object.
    const Attr* find(const Asn1Value& id) {
        Oid o;
        if (id.tag() != TAG_CONT(0) || !id.decode_oid(o))
            return nullptr;
        auto it = attrs_.find(o);
        return it == attrs_.end() ? nullptr : &it->second;
    }
    // A missing attribute is answered with an empty value, which is different from refusing the
    // question. The first makes "equality on missing" FALSE, while a refusal ends in
    // FILTER_INVALID.
    bool give_value(const Asn1Value& id) {
        const Attr* a = find(id);
        return provide_value(id, a ? a->value : Asn1Value());
    }
    // An id without a row gets a default type, not multi-valued and with no rules. Note that multi
    // comes before cmr in the call, the reverse of their order in Attr.
    bool give_type(const Asn1Value& id) {
        const Attr* a = find(id);
        return a ? provide_type(id, a->type, a->multi, a->cmr) : provide_type(id, Asn1Type(), 0, 0);
    }

    bool deferred_;
    std::map<Oid, Attr> attrs_;
    // At most one question is open at a time. asked_value_ tells a value question from a type
    // question and means something only while asked_ is set.
    std::optional<Asn1Value> asked_;
    bool asked_value_ = false;
};

struct Case {
    const char* name;
    Asn1Value filter;
    FilterResult want;
};

// Both table tests run this one list, so an immediate and a deferred evaluation must reach the
// same result for each filter.
std::vector<Case> cases() {
    // Subset and superset are read from the asserted set: against {1,2,3}, subsetOf {1,2} holds,
    // while supersetOf needs something like {1,2,3,4}. An ordering on a set holds when one element
    // satisfies it, so 3 makes "at least 3" true. In "nested", the "and" is false because of its
    // "not", but the second "not" wraps two false items and so makes the "or" true.
    return {
        {"empty filter", Asn1Value(), FILTER_TRUE},
        {"equality holds", eq(A_INT, num(5)), FILTER_TRUE},
        {"equality fails", eq(A_INT, num(6)), FILTER_FALSE},
        {"greaterOrEqual", item(2, A_INT, num(3)), FILTER_TRUE},
        {"lessOrEqual", item(3, A_INT, num(3)), FILTER_FALSE},
        {"lessOrEqual equal", item(3, A_INT, num(5)), FILTER_TRUE},
        {"present", present(attr(A_INT)), FILTER_TRUE},
        {"present missing", present(attr(A_MISS)), FILTER_FALSE},
        {"not of missing", f_not({present(attr(A_MISS))}), FILTER_TRUE},
        {"equality on missing", eq(A_MISS, num(1)), FILTER_FALSE},
        {"substrings match", substr(A_STR, {{0, "ab"}, {1, "c"}, {2, "e"}}), FILTER_TRUE},
        {"substrings no match", substr(A_OTHER, {{0, "ab"}, {1, "c"}, {2, "e"}}), FILTER_FALSE},
        {"substrings empty any", substr(A_STR, {{0, "ab"}, {1, ""}, {2, "de"}}), FILTER_TRUE},
        {"substrings too long", substr(A_STR, {{2, "abcdef"}}), FILTER_FALSE},
        {"subsetOf", item(5, A_SET, set_of({1, 2})), FILTER_TRUE},
        {"supersetOf", item(6, A_SET, set_of({1, 2})), FILTER_FALSE},
        {"supersetOf holds", item(6, A_SET, set_of({1, 2, 3, 4})), FILTER_TRUE},
        {"intersection", item(7, A_SET, set_of({3, 9})), FILTER_TRUE},
        {"no intersection", item(7, A_SET, set_of({8, 9})), FILTER_FALSE},
        {"ordering on a set", item(2, A_SET, num(3)), FILTER_TRUE},
        {"ordering on a set fails", item(3, A_SET, num(0)), FILTER_FALSE},
        // Elements are ordered by the element syntax: numbers by value, not by their octets.
        {"ordering on a set above 2^31", item(2, A_BIG, num(100)), FILTER_TRUE},
        {"ordering on a set below zero", item(3, A_BIG, num(-8)), FILTER_FALSE},
        {"ordering on a set of reals", item(2, A_REALS, [] {
             // The attribute's single element is 2.5, and 2.5 >= 1.25 holds.
             Asn1Value v;
             v.encode_real(TAG_REAL, 1.25);
             return v;
         }()),
         FILTER_TRUE},
        {"ordering on a set of reals fails", item(3, A_REALS, [] {
             // The same operands with the order turned round: 2.5 <= 1.25 fails for the only
             // element.
             Asn1Value v;
             v.encode_real(TAG_REAL, 1.25);
             return v;
         }()),
         FILTER_FALSE},
        {"ordering on a set with another syntax", item(2, A_SET, str("x")), FILTER_INVALID},
        {"and all true", f_and({eq(A_INT, num(5)), eq(A_STR, str("abcde"))}), FILTER_TRUE},
        {"and one false", f_and({eq(A_INT, num(5)), eq(A_STR, str("x"))}), FILTER_FALSE},
        {"or one true", f_or({eq(A_INT, num(1)), eq(A_STR, str("abcde"))}), FILTER_TRUE},
        {"empty and", f_and({}), FILTER_TRUE},
        {"empty or", f_or({}), FILTER_FALSE},
        {"item wrapper", cons(TAG_CONT(8), {eq(A_INT, num(5))}), FILTER_TRUE},
        {"nested",
         f_or({f_and({eq(A_INT, num(5)), f_not({eq(A_STR, str("abcde"))})}),
               f_not({f_or({present(attr(A_MISS)), eq(A_INT, num(4))})})}),
         FILTER_TRUE},
        {"local 257", present(local_attr(257)), FILTER_TRUE},
        {"local 256", present(local_attr(256)), FILTER_FALSE},
        {"local other", present(local_attr(3)), FILTER_FALSE},
        // Invalid filters end the evaluation with FILTER_INVALID.
        {"no matching rule", eq(A_NORULE, num(1)), FILTER_INVALID},
        {"asserted value of another syntax", eq(A_INT, str("x")), FILTER_INVALID},
        {"universal node", num(1), FILTER_INVALID},
        {"unknown tag", cons(TAG_CONT(12), {}), FILTER_INVALID},
        {"not of two", f_not({eq(A_INT, num(5)), eq(A_INT, num(5))}), FILTER_INVALID},
        {"substring of another attribute",
         cons(TAG_CONT(1), {cons(TAG_CONT(0), {attr(A_STR), str("ab")}),
                            cons(TAG_CONT(2), {attr(A_INT), str("e")})}),
         FILTER_INVALID},
    };
}

TEST(Filter, TableAnsweredAtOnce) {
    for (const Case& c : cases()) {
        TableFilter f(c.filter);
        // start_filter returns true for the invalid filters too. Their verdict arrives through
        // end_filter as FILTER_INVALID, with status COMPLETED and no exception left pending.
        ASSERT_TRUE(f.start_filter()) << c.name;
        ASSERT_TRUE(f.outcome) << c.name;
        EXPECT_EQ(*f.outcome, c.want) << c.name;
        EXPECT_EQ(f.status(), COMPLETED) << c.name;
        EXPECT_FALSE(except_pending()) << c.name;
    }
}

TEST(Filter, TableAnsweredLater) {
    for (const Case& c : cases()) {
        TableFilter f(c.filter, true);
        ASSERT_TRUE(f.start_filter()) << c.name;
        // Guards against an evaluator that keeps asking without end. A filter that needs no
        // answer, such as the empty one, has its outcome before the loop and skips it.
        int rounds = 0;
        while (!f.outcome) {
            ASSERT_EQ(f.status(), WAITING) << c.name;
            ASSERT_TRUE(f.answer()) << c.name;
            ASSERT_LT(++rounds, 20) << c.name;
        }
        EXPECT_EQ(*f.outcome, c.want) << c.name;
    }
}

TEST(Filter, ShortCircuitAsksNothingOfLaterOperands) {
    // The attribute is 5, so equality with 1 fails and settles the "and" before A_STR is looked
    // at. Equality asks for the value first and then for the syntax.
    TableFilter f(f_and({eq(A_INT, num(1)), eq(A_STR, str("abcde"))}));
    f.start_filter();
    EXPECT_EQ(f.asks, (std::vector<std::string>{"v:1.9.1", "t:1.9.1"}));
    // Presence needs the value alone, so no "t:" entry follows, and its TRUE settles the "or".
    TableFilter g(f_or({present(attr(A_INT)), eq(A_STR, str("x"))}));
    g.start_filter();
    EXPECT_EQ(g.asks, (std::vector<std::string>{"v:1.9.1"}));
}

TEST(Filter, CachesOneAttributeAtATime) {
    // Since 1 <= 5 <= 9, both items hold and both are evaluated, yet the second one reuses the
    // value and type fetched for the first.
    TableFilter same(f_and({item(2, A_INT, num(1)), item(3, A_INT, num(9))}));
    same.start_filter();
    EXPECT_EQ(same.asks, (std::vector<std::string>{"v:1.9.1", "t:1.9.1"}));
    // Only the latest attribute is remembered. A_STR displaces A_INT, so the third item has to ask
    // for A_INT again.
    TableFilter alternating(
        f_and({present(attr(A_INT)), present(attr(A_STR)), present(attr(A_INT))}));
    alternating.start_filter();
    EXPECT_EQ(alternating.asks, (std::vector<std::string>{"v:1.9.1", "v:1.9.2", "v:1.9.1"}));
}

TEST(Filter, RefusedCallbackAndMisuse) {
    TableFilter refusing(eq(A_INT, num(5)));
    // Must be set before start_filter, which calls need_value before it returns.
    refusing.refuse_values = true;
    ASSERT_TRUE(refusing.start_filter());
    EXPECT_EQ(*refusing.outcome, FILTER_INVALID);

    TableFilter done(eq(A_INT, num(5)));
    ASSERT_TRUE(done.start_filter());
    {
        // A filter object serves for one evaluation. The frame receives the error of the second
        // start and keeps it inside this block.
        ExceptionFrame frame;
        EXPECT_FALSE(done.start_filter());
        EXPECT_EQ(frame.kind(), EXCEPT_PROCESS_FAIL);
    }
    EXPECT_EQ(*done.outcome, FILTER_TRUE); // the outcome delivered stands

    TableFilter waiting(eq(A_INT, num(5)), true);
    ASSERT_TRUE(waiting.start_filter());
    ASSERT_EQ(waiting.status(), WAITING);
    {
        ExceptionFrame frame; // an answer for another attribute is refused
        EXPECT_FALSE(waiting.provide_value(attr(A_STR), str("x")));
        EXPECT_EQ(frame.kind(), EXCEPT_PROCESS_FAIL);
    }
    // The refused answer left the open question in place, so the right answer is still accepted.
    EXPECT_TRUE(waiting.answer());
    EXPECT_EQ(waiting.status(), WAITING); // now the syntax
    EXPECT_TRUE(waiting.answer());
    EXPECT_EQ(*waiting.outcome, FILTER_TRUE);
}

TEST(Filter, ConstantItems) {
    // Has to come first, because the two filters are built from the constants on the next line.
    make_constant_items();
    TableFilter t(MT_filter_item_true), f(MT_filter_item_false);
    t.start_filter();
    f.start_filter();
    EXPECT_EQ(*t.outcome, FILTER_TRUE);
    EXPECT_EQ(*f.outcome, FILTER_FALSE);
    EXPECT_TRUE(t.asks.empty());
}

// A filter beyond the bounds is invalid before anything is asked; one at the bounds is walked.
TEST(Filter, BoundsOfDepthAndItems) {
    // The core is an equality inside an item wrapper, and each round puts one more operator around
    // it, so depth counts the operators and not the core.
    auto nested = [](int depth, std::uint32_t tag) {
        Asn1Value f = cons(TAG_CONT(8), {eq(A_INT, num(5))});
        for (int i = 0; i < depth; ++i)
            f = cons(TAG_CONT(tag), {f});
        return f;
    };
    auto wide = [](int items) {
        Asn1Value f;
        f.start_construct(TAG_CONT(10));
        for (int i = 0; i < items; ++i)
            f.add_component(cons(TAG_CONT(8), {eq(A_INT, num(i))}));
        return f;
    };
    // This local Case hides the one used by cases(). The two halves go past the bound only if
    // MT_FILTER_MAX_ITEMS is even: with 10 they hold 5 + 6 = 11 items, but with 11 they would
    // again hold 11 and stay within it.
    const struct Case {
        const char* what;
        Asn1Value filter;
        bool within;
    } cases[] = {
        {"32 nots", nested(MT_FILTER_MAX_DEPTH, 11), true},
        {"33 nots", nested(MT_FILTER_MAX_DEPTH + 1, 11), false},
        {"33 ands", nested(MT_FILTER_MAX_DEPTH + 1, 9), false},
        {"an or at the item bound", wide(MT_FILTER_MAX_ITEMS), true},
        {"an or past it", wide(MT_FILTER_MAX_ITEMS + 1), false},
        // Items of sets side by side count together.
        {"two halves past it",
         f_and({wide(MT_FILTER_MAX_ITEMS / 2), wide(MT_FILTER_MAX_ITEMS / 2 + 1)}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MT_filter_within_bounds(c.filter), c.within) << c.what;
        TableFilter f(c.filter);
        ASSERT_TRUE(f.start_filter()) << c.what;
        ASSERT_TRUE(f.outcome) << c.what;
        // Two booleans are compared: a filter past the bounds must be invalid, and one within them
        // must end in any other result.
        EXPECT_EQ(*f.outcome == FILTER_INVALID, !c.within) << c.what;
        if (!c.within) {
            EXPECT_TRUE(f.asks.empty()) << c.what;
        }
    }
    // A truncated encoding is left to the walk, which finds it wrong.
    Asn1Value cut(DataUnit(nested(3, 9).encoding().data(), 4));
    // Four octets of the encoding are kept, so the outer header announces more content than
    // follows. True means here that no bound was seen to be exceeded, not that the filter is well
    // formed.
    EXPECT_TRUE(MT_filter_within_bounds(cut));
}

} // namespace
