// The filter build against a small owner that answers at once or later: a table of filters whose
// criteria, residual filters and results are the same either way, the forms of the criteria, the
// answers refused in the wrong state, and the dumps.
#include "mitrwfilter.h"

#include "toolkit/mitclass.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <string>

namespace javagw {
namespace {

// Makes a constructed value from its components in the given order. It serves for filter nodes as
// well as for plain sets and sequences.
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
// An attribute identifier as the filter items carry it, under context tag 0 rather than the
// universal OID tag.
Asn1Value attr(const char* oid) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), Oid(oid));
    return v;
}
// item [8] holding the item node of `kind` on `oid` with `value`.
Asn1Value item(std::uint32_t kind, const char* oid, const Asn1Value& value) {
    // Two levels are needed: eq(COL, str("x")) becomes [8] { [0] { 1.9.1, "x" } }. The inner tag
    // tells the kind of test, here 0 for equality; the tests below also use 2 for ordering and 7
    // for a set intersection.
    return cons(TAG_CONT(8), {cons(TAG_CONT(kind), {attr(oid), value})});
}
Asn1Value eq(const char* oid, const Asn1Value& v) {
    return item(0, oid, v);
}
// Unlike the other items, this one has an identifier and no value.
Asn1Value present(const char* oid) {
    return cons(TAG_CONT(8), {cons(TAG_CONT(4), {attr(oid)})});
}
// The number of a part gives its place: 0 is matched at the start of the text and 2 at its end.
// The attribute identifier is repeated in each part.
Asn1Value substrings(const char* oid, std::initializer_list<std::pair<int, const char*>> parts) {
    Asn1Value s;
    s.start_construct(TAG_CONT(1));
    for (const auto& [kind, text] : parts)
        s.add_component(cons(TAG_CONT(static_cast<std::uint32_t>(kind)), {attr(oid), str(text)}));
    return cons(TAG_CONT(8), {s});
}
Asn1Value f_and(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(9), c);
}
Asn1Value f_or(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(10), c);
}
// The list form matches the other two, though a valid "not" has exactly one operand; two are
// refused as FILTER_INVALID.
Asn1Value f_not(std::initializer_list<Asn1Value> c) {
    return cons(TAG_CONT(11), c);
}

// These pointers also serve as the reference handed to the builder with the type. It comes back in
// later questions, where _need_value compares it by address, so pass the constant itself and not a
// copy of its text.
constexpr const char* COL = "1.9.1";   // GraphicString in column "c"
constexpr const char* NUM = "1.9.2";   // INTEGER 5, no column: settled from the value
constexpr const char* RES = "1.9.3";   // GraphicString left to the residual filter
constexpr const char* SET = "1.9.4";   // SET OF INTEGER in column "s"
constexpr const char* OTHER = "1.9.5"; // an attribute the owner does not know

// The owner: answers each question at once, or, when `later`, keeps it until answer() is called.
class TestBuild final : public BLD_Filter {
public:
    // With later false the whole build runs inside _start_build; with later true it stops at each
    // question.
    TestBuild(const Asn1Value& f, bool later) : BLD_Filter(f, 1), later_(later) {}

    // Answers the question kept; false when none is.
    bool answer() {
        if (pending_.empty())
            return false;
        // The answer is taken off the queue before it runs, because running it can resume the
        // walk, which may put its next question on the same queue.
        std::function<char()> a = std::move(pending_.front());
        pending_.pop_front();
        return a() != 0;
    }
    // Runs the build to its end, answering every question that waits.
    void run() {
        ASSERT_TRUE(_start_build());
        // Ends when a result is in or when no question is left. A build that stalls without a
        // result then fails the assertion below instead of looping forever.
        while (!result && answer()) {
        }
        ASSERT_TRUE(result.has_value());
    }

    std::optional<FilterResult> result;
    // The questions in the order asked: "t:" with the identifier for a type, "v" for a value.
    // Requests to decode are not recorded.
    std::vector<std::string> asks;
    int waits = 0;

protected:
    // The column given here decides what becomes of an item: a real column leads to a criterion, a
    // null pointer with a known type leads to a question for the value, and col_null_ leaves the
    // item to the residual filter. An unknown attribute gets a null reference and an empty type.
    char _need_type(const Asn1Value& id) override {
        Oid oid;
        id.decode_oid(oid);
        asks.push_back("t:" + oid.dotted());
        const Asn1Type graphic("CMIP-1", "GraphicString"), integer("CMIP-1", "INTEGER"),
            set("CMIP-1", "SET OF INTEGER");
        const std::string key = oid.dotted();
        // The captures copy id and the type, so a kept answer still has them after this call has
        // returned. The column goes by address, which is why the expressions are members of the
        // build.
        if (key == COL)
            return reply([=, this] { return _provide_type(id, COL, graphic, 0, 5, &col_); });
        if (key == NUM)
            return reply([=, this] { return _provide_type(id, NUM, integer, 0, 3, nullptr); });
        if (key == RES)
            return reply([=, this] { return _provide_type(id, RES, graphic, 0, 1, &col_null_); });
        if (key == SET)
            return reply([=, this] { return _provide_type(id, SET, set, 1, 25, &set_col_); });
        return reply([=, this] { return _provide_type(id, nullptr, Asn1Type(), 0, 0, nullptr); });
    }
    // NUM is the one attribute with a value, 5, so a comparison with 5 is settled as "0 = 0" and
    // one with 6 as "0 = 1".
    char _need_value(const void* ref) override {
        asks.push_back("v");
        return reply([=, this] { return _provide_value(ref, ref == NUM ? num(5) : Asn1Value()); });
    }
    char _need_decode(const void* ref, const Asn1Value& v) override {
        DataUnit text;
        v.decode_octets(text);
        const std::string t = text.str();
        return reply(
            [=, this] { return _provide_decode(ref, new MTRW_DU(t, t.c_str()), STRING_KEY); });
    }
    // The text is escaped first and the wildcards are added afterwards, so a percent sign of the
    // value stays literal: the final part "b%" becomes "%b\%". Position 0 gets no leading
    // wildcard, position 2 no trailing one, and another position gets both.
    char _need_decode_like_string(const void* ref, const Asn1Value& s, int position) override {
        DataUnit text;
        s.decode_octets(text);
        std::string p = dbkit::like_escape(text.view());
        if (position != 0)
            p = "%" + p;
        if (position != 2)
            p += "%";
        return reply([=, this] {
            return _provide_decode(ref, new MTRW_DU(dbkit::Expr(p), p.c_str()), NULL_KEY);
        });
    }
    // Looks for the number anywhere in the column's text: element 1 gives "%1%". The LikeType
    // plays no part in this pattern.
    char _need_decode_like_element(const void* ref, const Asn1Value& e, LikeType) override {
        std::int32_t n = 0;
        e.decode_int(n);
        const std::string p = "%" + std::to_string(n) + "%";
        return reply([=, this] {
            return _provide_decode_element(ref, new MTRW_DU(p, p.c_str()), STRING_KEY);
        });
    }
    void _end_build(FilterResult r) override { result = r; }
    const void* _column_map() const override { return nullptr; }

private:
    // At once, the answer runs nested inside the question and its return value is passed on.
    // Later, the answer is queued and 1 tells the builder that the question was accepted.
    char reply(std::function<char()> a) {
        if (!later_)
            return a();
        ++waits;
        pending_.push_back(std::move(a));
        return 1;
    }

    bool later_;
    std::deque<std::function<char()>> pending_;
    dbkit::Expr col_ = dbkit::sql_expr("c");
    dbkit::Expr set_col_ = dbkit::sql_expr("s");
};

// Renders for SQLite, and gives "(none)" when the build left no criterion, so that this case can
// be compared as text too.
std::string sql(const BLD_Filter& b) {
    const dbkit::Dialect d(dbkit::BackendKind::sqlite);
    return b.final_crit() ? b.final_crit()->as_string(d) : "(none)";
}

// Both builds get the same filter and must agree on result, criterion, residual filter, exactness
// and the order of questions.
TEST(FilterBuild, WaitingForTheOwnerGivesWhatAnsweringAtOnceGives) {
    const Asn1Value x = eq(COL, str("x")), y = eq(COL, str("y")), z = eq(COL, str("z"));
    // A criterion may select more rows than the filter but must not lose one. So "x and r" with r
    // residual keeps (c = 'x'), while an "or" with a residual branch has no criterion at all.
    // Equalities on one column within an "or" are gathered into one IN list, even with another
    // attribute's item between them.
    const struct Case {
        const char* what;
        Asn1Value filter;
        // Tells whether the filter could be built, not whether it matches: "settled false" is
        // FILTER_TRUE with the criterion "0 = 1".
        FilterResult result;
        const char* criterion; // null: not compared with a text
    } cases[] = {
        {"empty", Asn1Value(), FILTER_TRUE, "(none)"},
        {"column", x, FILTER_TRUE, "(c = 'x')"},
        {"settled true", eq(NUM, num(5)), FILTER_TRUE, "0 = 0"},
        {"settled false", eq(NUM, num(6)), FILTER_TRUE, "0 = 1"},
        {"unknown", eq(OTHER, num(1)), FILTER_TRUE, "0 = 1"},
        {"present", present(NUM), FILTER_TRUE, "0 = 0"},
        {"and of three", f_and({x, y, z}), FILTER_TRUE,
         "(((c = 'x') AND (c = 'y')) AND (c = 'z'))"},
        {"or of an and", f_or({f_and({x, eq(NUM, num(5))}), eq(RES, str("r"))}), FILTER_TRUE,
         "(none)"},
        {"and with a not", f_and({x, f_not({y})}), FILTER_TRUE, "((c = 'x') AND (NOT (c = 'y')))"},
        {"not of a not", f_not({f_not({x})}), FILTER_TRUE, "(NOT (NOT (c = 'x')))"},
        {"one attribute's or", f_or({x, eq(NUM, num(5)), y, z}), FILTER_TRUE,
         "((c IN ('x', 'y', 'z')) OR 0 = 0)"},
        {"substrings", substrings(COL, {{0, "a"}, {2, "b%"}}), FILTER_TRUE,
         "((c LIKE 'a%' ESCAPE '\\') AND (c LIKE '%b\\%' ESCAPE '\\'))"},
        {"substrings in an or", f_or({substrings(COL, {{0, "a"}, {2, "b"}}), x}), FILTER_TRUE,
         "(((c LIKE 'a%' ESCAPE '\\') AND (c LIKE '%b' ESCAPE '\\')) OR (c = 'x'))"},
        {"intersection in an and",
         f_and({x, item(7, SET, cons(TAG_SET, {num(1), num(2), num(3)}))}), FILTER_TRUE,
         "((c = 'x') AND (((s LIKE '%1%' ESCAPE '\\') OR (s LIKE '%2%' ESCAPE '\\')) OR "
         "(s LIKE '%3%' ESCAPE '\\')))"},
        {"residual only", f_and({x, eq(RES, str("r"))}), FILTER_TRUE, "(c = 'x')"},
        {"two operands of a not", cons(TAG_CONT(11), {x, y}), FILTER_INVALID, nullptr},
        {"universal tag", cons(TAG_SEQ, {x}), FILTER_INVALID, nullptr},
        {"ordering without the rule", item(2, COL, str("a")), FILTER_INVALID, nullptr},
    };
    for (const Case& c : cases) {
        TestBuild now(c.filter, false), later(c.filter, true);
        now.run();
        later.run();
        // An assertion that fails inside run() leaves run() alone, so the results are checked
        // again here before they are dereferenced.
        ASSERT_TRUE(now.result && later.result) << c.what;
        EXPECT_EQ(*now.result, c.result) << c.what;
        EXPECT_EQ(*later.result, *now.result) << c.what;
        EXPECT_EQ(sql(later), sql(now)) << c.what;
        EXPECT_EQ(later.final_unres(), now.final_unres()) << c.what;
        EXPECT_EQ(later.exact(), now.exact()) << c.what;
        EXPECT_EQ(later.asks, now.asks) << c.what;
        if (c.criterion) {
            EXPECT_EQ(sql(now), c.criterion) << c.what;
        }
        // Makes sure that the second build really waited. A filter that asks nothing, such as the
        // empty one, has nothing to wait for.
        if (!now.asks.empty()) {
            EXPECT_GT(later.waits, 0) << c.what;
        }
    }
}

// The two neighbouring items on COL share one type question. RES is asked for its type but not for
// a value, since its column is col_null_.
TEST(FilterBuild, AsksOnceForConsecutiveItemsAndKeepsTheResidualFilter) {
    TestBuild b(f_and({eq(COL, str("x")), eq(COL, str("y")), eq(RES, str("r"))}), true);
    b.run();
    EXPECT_EQ(b.asks, (std::vector<std::string>{"t:1.9.1", "t:1.9.3"}));
    // The column's items stand as true items beside the residual one itself.
    EXPECT_EQ(b.final_unres(),
              cons(TAG_CONT(9), {MT_filter_item_true, MT_filter_item_true, eq(RES, str("r"))}));
    // The criterion alone does not decide the filter, because the item on RES still has to be
    // tested.
    EXPECT_FALSE(b.exact());
}

TEST(FilterBuild, RefusesAStartTwiceAndAnswersNotAskedFor) {
    TestBuild b(eq(COL, str("x")), true);
    // The type question for COL is now kept in the queue, so the build is under way but not
    // finished.
    ASSERT_TRUE(b._start_build());
    EXPECT_EQ(b.status(), BLD_Filter::ST_WAITING);
    {
        // The refused second start must leave the running build unharmed: the loop below still
        // brings it to FILTER_TRUE. The frame's own block ends its hold on the exception before
        // the build goes on.
        ExceptionFrame frame;
        EXPECT_FALSE(b._start_build());
        EXPECT_EQ(frame.kind(), EXCEPT_PROCESS_FAIL);
    }
    while (b.answer()) {
    }
    ASSERT_TRUE(b.result);
    EXPECT_EQ(*b.result, FILTER_TRUE);
    // A late answer to a completed build changes nothing.
    struct Late : BLD_Filter {
        // This build is never started. Its hooks accept a question without answering it, and
        // value() sends in an answer from inside the class.
        Late() : BLD_Filter(eq(COL, str("x")), 0) {}
        char _need_type(const Asn1Value&) override { return 1; }
        char _need_value(const void*) override { return 1; }
        char _need_decode(const void*, const Asn1Value&) override { return 1; }
        char _need_decode_like_string(const void*, const Asn1Value&, int) override { return 1; }
        char _need_decode_like_element(const void*, const Asn1Value&, LikeType) override {
            return 1;
        }
        void _end_build(FilterResult) override {}
        const void* _column_map() const override { return nullptr; }
        char value() { return _provide_value(nullptr, num(1)); }
    } late;
    ExceptionFrame frame;
    EXPECT_FALSE(late.value()); // not started: no question is out
    EXPECT_EQ(frame.kind(), EXCEPT_PROCESS_FAIL);
}

TEST(FilterBuild, DumpsTheLevelsAndTheCriterion) {
    char* text = nullptr;
    std::size_t size = 0;
    // The stream allocates the buffer itself; text and size can be relied on after the stream is
    // flushed or closed, and the buffer must be freed by the caller.
    FILE* f = open_memstream(&text, &size);
    ASSERT_TRUE(f);
    {
        // The block ends the lives of the dump object and the build before the stream they write
        // to is closed.
        Debug out(f, true);
        TestBuild b(f_and({eq(COL, str("x")), f_not({eq(COL, str("y"))})}), true);
        b.print(dbkit::always_true(), out); // before any type is known
        ASSERT_TRUE(b._start_build());
        // Exactly one answer is given, to stop the walk inside the "and" node. After a full run
        // there would be no half-done levels to print.
        ASSERT_TRUE(b.answer()); // the type; the walk then waits for the rendering of "x"
        ASSERT_TRUE(b.top());
        b.top()->print(b, out);
        BLD_Filter::print_criterion(dbkit::sql_criterion("1 = 1"), dbkit::Database(), out);
    }
    // Closing completes text and size, so the string must be made after this and before the free.
    std::fclose(f);
    const std::string dump(text, size);
    std::free(text);
    // Position 0, not merely present: this message comes from the print made before the start, so
    // it must open the dump.
    EXPECT_EQ(dump.find("A reference column is not yet init'd\n"), 0u) << dump;
    // The pieces are searched for separately and break off after "this=", because the address that
    // follows differs from run to run. Their order is not checked.
    for (const char* line : {"FilterPC [ Curr PC:\n", ", op=NoOp, tag=AND, match=1\n",
                             "  1  Node: this=", "op=And, tag=???", "  3    Node: this=",
                             "Node's unresolved: \n", "FilterPC ]\n", "1 = 1\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// ---- the object-by-object filtering ----

constexpr const char* OC = "1.9.20";
constexpr const char* O_CLASS = "1.9.21"; // the class's first attribute: every object's class
constexpr const char* O_NAME = "1.9.22";  // GraphicString in column "name"
constexpr const char* O_COUNT = "1.9.23"; // INTEGER in column "count"
constexpr const char* O_NOTE = "1.9.24";  // GraphicString left to the residual filter

// Takes the template already known under the identifier if there is one, and makes one otherwise.
// The type is given as a sequence of module name and type name.
AttributeInfo make_attr(const char* id, const char* type) {
    AttributeInfo info;
    info.tmpl = AttributeTmpl::find(Oid(id));
    if (!info.tmpl)
        info.tmpl =
            new AttributeTmpl(Oid(id), Asn1Value(), cons(TAG_SEQ, {str("CMIP-1"), str(type)}), 1);
    return info;
}

// The index is the attribute's position in the class's attrs list, so both must be changed
// together. Index 0, the class attribute, has no column; index 3 answers with col_null_, which
// sends the note to the residual filter.
struct Columns final : MTRW_TableMap {
    const dbkit::Expr* column(unsigned long index) const override {
        switch (index) {
        case 1:
            return &name;
        case 2:
            return &count;
        case 3:
            return &BLD_Filter::col_null_;
        default:
            return nullptr;
        }
    }
    dbkit::Expr name = dbkit::sql_expr("name"), count = dbkit::sql_expr("count");
};

// One request over objects named "a", "b", ...: the selection answers the names whose rows the
// criterion would select, here the names the test gives.
struct Monitor final : MT_BaseMonitor {
    // The slots are returned by reference, so what a filter stores for one object is found by the
    // filter of the next. This is what lets a request make its selection once.
    MT_ClusterKeys*& cluster_keys_slot() override { return keys; }
    MT_ClusterObject*& cluster_object_slot() override { return aux; }
    // An index past the end of the list gives an empty value instead of reading outside it.
    Asn1Value get_mo_attr_value(unsigned long index, const AttributeInfo*) override {
        return index < values.size() ? values[index] : Asn1Value();
    }
    const void* get_mo_decoded_rdn() override { return &name; }
    // The key is the criterion built from the filter; its text is kept for the test. The names
    // come from the test and not from evaluating that text, and they are added to the caller's
    // list.
    void start_cluster_select(void* key, std::vector<DataUnit>& names) override {
        ++selections;
        criterion = static_cast<dbkit::Criterion*>(key)->as_string(
            dbkit::Dialect(dbkit::BackendKind::sqlite));
        for (const char* n : selected)
            names.push_back(DataUnit(n));
    }
    // What was stored in the slots belongs to the monitor and lives as long as the request, longer
    // than the filter of a single object.
    ~Monitor() override {
        delete keys;
        delete aux;
    }

    MT_ClusterKeys* keys = nullptr;
    MT_ClusterObject* aux = nullptr;
    DataUnit name;
    std::vector<Asn1Value> values;
    std::vector<const char*> selected;
    std::string criterion;
    int selections = 0;
};

TEST(FilterBuild, SelectsARequestsObjectsOnceAndLeavesTheRestToTheResidualFilter) {
    // Made once and never deleted, so the class outlives the filters that refer to it.
    static MT_BaseOC* oc = [] {
        auto* c = new MT_BaseOC(Oid(OC), 4, 0, 0, 0, 0, 0, 0, 1, 1, 0, nullptr, DataUnit());
        // The order of these four calls fixes the indexes 0 to 3 used by Columns and by the
        // monitor's values.
        c->attrs.push_back(make_attr(O_CLASS, "ObjectClass"));
        c->attrs.push_back(make_attr(O_NAME, "GraphicString"));
        c->attrs.push_back(make_attr(O_COUNT, "INTEGER"));
        c->attrs.push_back(make_attr(O_NOTE, "GraphicString"));
        return c;
    }();
    const Columns columns;
    // One item for each way of being settled: name and count by columns, the note by the residual
    // filter, and the class by its value, which is the same for all three objects.
    const Asn1Value filter = f_and({eq(O_NAME, str("a")), eq(O_COUNT, num(5)), eq(O_NOTE, str("z")),
                                    eq(O_CLASS, oc->encoded_oc)});
    // Declared outside the loop on purpose: a new monitor for each object would have empty slots
    // and would select again.
    Monitor m;
    m.selected = {"a", "b"};
    // "a" is selected and its note fits. "b" is selected too but its note is "y". "c" has the
    // right note but is not among the selected names. So passing takes both the selection and the
    // residual filter.
    const struct Object {
        const char* name;
        const char* note;
        bool passes;
    } objects[] = {{"a", "z", true}, {"b", "y", false}, {"c", "z", false}};
    for (const Object& o : objects) {
        m.name = DataUnit(o.name);
        m.values = {oc->encoded_oc, str(o.name), num(5), str(o.note)};
        // The filter is new for each object, so anything carried over between objects has to come
        // from the monitor.
        MTRW_Filter f(filter, *oc, &m, &columns);
        EXPECT_EQ(f.apply_filter() != 0, o.passes) << o.name;
    }
    EXPECT_EQ(m.selections, 1);
    // The class item appears as "0 = 0" and the note does not appear at all, since it is tested
    // object by object.
    EXPECT_EQ(m.criterion, "(((name = 'a') AND (count = 5)) AND 0 = 0)");
}

} // namespace
} // namespace javagw
