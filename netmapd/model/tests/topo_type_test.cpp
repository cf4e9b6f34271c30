// TopoType: the implementor rule, closures, persistence across a restart, deletion rules,
// names that look like SQL, and what an aborted or failed unit of work leaves behind.
#include "model_test.h"

#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"

#include <algorithm>

namespace {

using Names = TopoType::NameList;

// Works on a copy, so the type's own list keeps its order. It is used where a test does not rely
// on the order of the names.
Names sorted(Names n) {
    n.sort();
    return n;
}

class TopoTypeTest : public ModelTest {
protected:
    TopoType* make(const std::string& name, const Names& bases = {}) {
        return TopoType::create_instance(name, bases);
    }
    void commit() { TopoTransaction::commit(); }
    // Counts the rows through a second, direct connection, so the answer does not depend on what
    // the model has cached. A result of -1 means that no row came back, which differs from a count
    // of 0.
    int count_rows(const char* table) {
        dbkit::Database direct = database.open_direct();
        dbkit::Table t = direct.table(table);
        dbkit::Selector s = direct.selector();
        s << dbkit::count_all();
        s.from(t);
        s.where(dbkit::always_true());
        dbkit::Reader r = s.reader();
        int n = -1;
        if (r())
            r >> n;
        return n;
    }
};

TEST_P(TopoTypeTest, ImplementorComesFromNameBasesOrLegalChildren) {
    TopoTransaction::begin();
    for (const char* b : {"Device", "Monitor", "Link", "Array"})
        make(b);
    EXPECT_EQ(make("Container", {"Device"})->get_implementor(), TopoObject::TOPO_CONTAINER)
        << "the own name first";
    TopoType* plain = make("Plain");
    // With no telling name, no base and no legal child, the answer is TOPO_NODE. Adding one legal
    // child below turns the same type into a container, so the rule is sensitive to later changes.
    EXPECT_EQ(plain->get_implementor(), TopoObject::TOPO_NODE);
    make("Leaf");
    plain->add_legal_child_name("Leaf");
    EXPECT_EQ(plain->get_implementor(), TopoObject::TOPO_CONTAINER);
    make("Middle", {"Monitor"});
    // The search climbs more than one level: Deep has the base Middle, and Middle has the base
    // Monitor.
    EXPECT_EQ(make("Deep", {"Middle"})->get_implementor(), TopoObject::TOPO_MONITOR);
    // Link and Array together do not settle on either base, and the result is TOPO_NODE, as for a
    // plain type.
    EXPECT_EQ(make("LinkArray", {"Link", "Array"})->get_implementor(), TopoObject::TOPO_NODE);
    // The lookup by name respects case and takes the whole name: "container" finds nothing and
    // yields TOPO_OBJECT, while "BusContainer" has an entry of its own.
    EXPECT_EQ(TopoType::get_implementor("container"), TopoObject::TOPO_OBJECT);
    EXPECT_EQ(TopoType::get_implementor("BusContainer"), TopoObject::TOPO_BUS_CONTAINER);
    TopoTransaction::abort();
}

TEST_P(TopoTypeTest, ClosuresFollowTheHierarchy) {
    TopoTransaction::begin();
    TopoType* a = make("A");
    make("B", {"A"});
    TopoType* c = make("C", {"B"});
    TopoType* x = make("X");
    make("Y", {"X"});
    a->add_legal_arc_name("X");
    EXPECT_EQ(x->get_legal_arcs_names(), Names{"A"}) << "an arc goes both ways";
    // The closure climbs through B to A. It leaves out the type itself, which is why C is not
    // derived from C.
    EXPECT_EQ(sorted(c->get_all_derived_from_names()), (Names{"A", "B"}));
    EXPECT_FALSE(c->is_derived_from("C"));
    EXPECT_TRUE(a->is_base_of("C"));
    // The check combines both directions: from C up through B to A, which lists X, and then from X
    // down to Y.
    EXPECT_TRUE(c->is_legal_arc("Y")) << "inherited from A, with X's descendants";
    EXPECT_FALSE(x->is_legal_arc("Q"));

    // An arc to a type derived from a listed arc changes nothing, but takes a before-image.
    TopoTransaction::commit();
    // The commit above fixes the state with one arc, so the abort at the end returns to it and
    // does not take the types away. Y derives from X, which A already lists, so the list stays as
    // it is.
    a->add_legal_arc_name("Y");
    EXPECT_EQ(a->get_legal_arcs_names(), Names{"X"});
    EXPECT_NE(a->get_before_image(), nullptr);
    // The same arc again is appended on both sides.
    a->add_legal_arc_name("X");
    // Only an arc inherited through a base is skipped. The listed name itself is appended again,
    // and the other type gets its second entry too.
    EXPECT_EQ(a->get_legal_arcs_names(), (Names{"X", "X"}));
    EXPECT_EQ(x->get_legal_arcs_names(), (Names{"A", "A"}));
    TopoTransaction::abort();
    // X was changed only through the call on A, yet the abort restores it as well, so both ends of
    // an arc belong to the unit of work.
    EXPECT_EQ(x->get_legal_arcs_names(), Names{"A"});
}

TEST_P(TopoTypeTest, AHierarchySurvivesARestart) {
    TopoTransaction::begin();
    TopoType* base = make("Base");
    TopoType* mid = make("Mid", {"Base"});
    make("Other");
    TopoType* leaf = make("Leaf", {"Mid", "Other"});
    base->set_default_layer("physical");
    // A negative level checks that the column keeps the sign.
    base->set_max_topology_level(-2);
    base->set_max_visible_level(9);
    base->set_draw_method(static_cast<TopoType::DrawMethod>(3));
    // The length is given explicitly because the first byte is zero: built from a plain C string,
    // the blob would be empty. The bytes also include one above 127.
    base->set_user_data(TopoBlob(std::string_view("\0\x01\xfe", 3)));
    mid->set_legal_children_names({"Leaf", "Other"});
    leaf->add_legal_arc_name("Other");
    commit();
    EXPECT_EQ(base->get_operation(), TopoObject::NONE) << "types outlive the commit";

    database.restart();
    // After a restart the types have to be loaded by initialize, which fills the cache from the
    // rows. The next line checks that exactly the four types made above are there.
    TopoType::initialize();
    ASSERT_EQ(TopoType::_cache.size(), 4u);
    EXPECT_EQ(sorted(TopoType::get_all_types()), (Names{"Base", "Leaf", "Mid", "Other"}));
    TopoType* b = TopoType::find_instance("Base");
    EXPECT_EQ(b->get_default_layer(), "physical");
    EXPECT_EQ(b->get_max_topology_level(), -2);
    EXPECT_EQ(b->get_max_visible_level(), 9);
    EXPECT_EQ(static_cast<int>(b->get_draw_method()), 3);
    EXPECT_EQ(b->get_user_data(), TopoBlob(std::string_view("\0\x01\xfe", 3)));
    // This list was never set directly. It is the reverse of Mid naming Base as its base, and has
    // to be there after loading too.
    EXPECT_EQ(b->get_base_of_names(), Names{"Mid"});
    TopoType* l = TopoType::find_instance("Leaf");
    EXPECT_EQ(sorted(l->get_derived_from_names()), (Names{"Mid", "Other"}));
    EXPECT_EQ(l->get_legal_arcs_names(), Names{"Other"});
    // The arc was added on Leaf only, but the opposite direction has to survive the restart as
    // well.
    EXPECT_EQ(TopoType::find_instance("Other")->get_legal_arcs_names(), Names{"Leaf"});
    EXPECT_EQ(sorted(TopoType::find_instance("Mid")->get_legal_children_names()),
              (Names{"Leaf", "Other"}));
    EXPECT_TRUE(l->is_derived_from("Base"));
    EXPECT_TRUE(TopoType::find_instance("Other")->get_user_data().empty());

    // Changing one scalar rewrites that column only; clearing user data removes its row.
    TopoTransaction::begin();
    b->set_default_layer("logical");
    b->set_user_data(TopoBlob());
    commit();
    database.restart();
    TopoType::initialize();
    b = TopoType::find_instance("Base");
    EXPECT_EQ(b->get_default_layer(), "logical");
    EXPECT_EQ(b->get_max_visible_level(), 9);
    EXPECT_TRUE(b->get_user_data().empty());
    // Base was the only type with user data. An empty blob is therefore stored as the absence of a
    // row, not as a row with an empty value.
    EXPECT_EQ(count_rows("type_user_data"), 0);
}

TEST_P(TopoTypeTest, NamesThatLookLikeSqlComeBackUnchanged) {
    // The names hold quotes, a backslash, wildcards and whole SQL statements. Each must be treated
    // as data at every place where a name reaches the database.
    const std::vector<std::string> names = {
        "it's a \"type\"", "100% _wild_ \\ %", "x'); DELETE FROM topo_type; --",
        "Robert'); DROP TABLE topo_node;--", "; SELECT * FROM ancestors WHERE 1=1 OR ''='"};
    TopoTransaction::begin();
    // Keep is committed first so that there is an existing row which a statement run from one of
    // the names would damage. Its layer is checked again at the end.
    make("Keep")->set_default_layer("kept layer");
    commit();
    TopoTransaction::begin();
    for (const std::string& n : names)
        make(n, {"Keep"})->set_default_layer(n);
    commit();
    database.restart();
    TopoType::initialize();
    Names expected(names.begin(), names.end());
    expected.push_back("Keep");
    EXPECT_EQ(sorted(TopoType::get_all_types()), sorted(expected));
    for (const std::string& n : names) {
        TopoType* t = TopoType::find_instance(n);
        EXPECT_EQ(t->get_name(), n);
        EXPECT_EQ(t->get_default_layer(), n);
        EXPECT_EQ(t->get_derived_from_names(), Names{"Keep"});
    }
    TopoType* keep = TopoType::find_instance("Keep");
    EXPECT_EQ(keep->get_default_layer(), "kept layer");
    EXPECT_EQ(keep->get_base_of_names().size(), names.size());
    dbkit::Database direct = database.open_direct();
    EXPECT_TRUE(direct.table_exists("topo_node"));
    // Five special names and Keep make six rows, so nothing was lost and nothing was added.
    EXPECT_EQ(count_rows("topo_type"), 6);
}

TEST_P(TopoTypeTest, DeletionIsRefusedWhileNodesOrDerivedTypesExist) {
    TopoTransaction::begin();
    make("Base");
    make("Sub", {"Base"});
    make("Used");
    make("Holder")->add_legal_child_name("Used");
    commit();
    // A node row of type Used is inserted through the database object's own statement, without
    // building a TopoNode. It is committed at once, because the aborts below would otherwise take
    // it back.
    TopoDB* db = TopoDB::get_instance();
    db->_id = 1;
    db->_name = "n";
    db->_type_id = db->type_name_to_type_id("Used");
    db->execute(db->_insert_node);
    db->commit_transaction();

    try {
        TopoType::delete_instance("Used");
        // FAIL returns from the test, so a deletion that wrongly succeeds ends here and does not
        // reach the handler.
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "nodes with type Used exist");
    }
    // Each refused deletion is followed by an abort, so the next attempt starts from a clean unit
    // of work.
    TopoTransaction::abort();
    // The refusal must not cost other types their references: Holder still lists Used as a legal
    // child.
    EXPECT_EQ(TopoType::find_instance("Holder")->get_legal_children_names(), Names{"Used"});
    try {
        // Base has no nodes, but Sub derives from it, which is the second reason for a refusal.
        TopoType::delete_instance("Base");
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "other types derived from Base exist");
    }
    TopoTransaction::abort();
    try {
        TopoType::delete_instance("Nope");
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.to_string(), "TopoType::delete_instance(): Nope not found\n");
    }
    TopoTransaction::abort();

    // A leaf type goes, and leaves its base's lists.
    TopoType::delete_instance("Sub");
    commit();
    EXPECT_EQ(TopoType::_cache.count("Sub"), 0u);
    // The mapping from name to id must go together with the cache entry, or a later lookup would
    // yield the id of a deleted row.
    EXPECT_THROW(db->type_name_to_type_id("Sub"), TopoException);
    EXPECT_TRUE(TopoType::find_instance("Base")->get_base_of_names().empty());
    database.restart();
    TopoType::initialize();
    EXPECT_EQ(sorted(TopoType::get_all_types()), (Names{"Base", "Holder", "Used"}));
    EXPECT_TRUE(TopoType::find_instance("Base")->get_base_of_names().empty());
    EXPECT_THROW(TopoType::find_instance("Sub"), TopoException);
}

TEST_P(TopoTypeTest, AnAbortedUnitOfWorkLeavesNothingBehind) {
    TopoTransaction::begin();
    make("Base")->set_default_layer("before");
    commit();
    TopoType* base = TopoType::find_instance("Base");

    // No begin is needed after the commit: this change opens the next unit of work.
    base->set_default_layer("during");
    make("New", {"Base"});
    // Creating New also changes Base, whose list of derived types grows. The abort therefore has
    // to restore two things in Base and remove New from the cache.
    EXPECT_EQ(base->get_base_of_names(), Names{"New"});
    TopoTransaction::abort();
    // The pointer to Base stays valid across the abort; its values are put back into the same
    // object.
    EXPECT_EQ(base->get_default_layer(), "before");
    EXPECT_TRUE(base->get_base_of_names().empty());
    EXPECT_EQ(TopoType::_cache.count("New"), 0u);
    // The name is free again, and the next commit writes only its own changes.
    make("New", {"Base"});
    commit();
    database.restart();
    TopoType::initialize();
    // The value "during" must not reach the database with the second commit, although that commit
    // writes for Base's new derived type.
    EXPECT_EQ(TopoType::find_instance("Base")->get_default_layer(), "before");
    EXPECT_EQ(TopoType::find_instance("Base")->get_base_of_names(), Names{"New"});
}

TEST_P(TopoTypeTest, AFailedCommitRollsBackAndForgetsItsTypes) {
    TopoTransaction::begin();
    make("Base");
    commit();
    // Another writer takes the id the next type would get: the commit's insert is refused.
    TopoDB* db = TopoDB::get_instance();
    {
        dbkit::Database direct = database.open_direct();
        dbkit::Inserter ins = direct.table("topo_type").inserter();
        // The last id plus one is what Child will be given, so the model's own insert collides
        // with this row. The inner block ends the direct connection before the commit runs.
        ins.set("id", db->_last_type_id + 1)
            .set("type_name", "Intruder")
            .set("default_layer", "")
            .set("max_topo_level", 0)
            .set("max_visible_level", 0)
            .set("draw_method", 0);
        ins.execute();
    }
    TopoType* base = TopoType::find_instance("Base");
    // Base is changed in the same unit of work as the refused insert, so this valid change has to
    // be undone too.
    base->set_default_layer("lost");
    make("Child", {"Base"});
    // The failure is also printed to stderr. Capturing it keeps the test output quiet and lets the
    // next lines check that it was reported.
    testing::internal::CaptureStderr();
    EXPECT_THROW(commit(), TopoException);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error code:"), std::string::npos);
    // The test calls no abort: the failed commit has to clean up the cache, the id mapping, the
    // values of Base and the set of affected types by itself.
    EXPECT_EQ(TopoType::_cache.count("Child"), 0u);
    EXPECT_THROW(db->type_name_to_type_id("Child"), TopoException) << "mapping undone";
    EXPECT_EQ(base->get_default_layer(), "");
    EXPECT_TRUE(base->get_base_of_names().empty());
    EXPECT_TRUE(TopoTransaction::_affected_types.empty());

    // The next unit of work carries none of the failed one's changes.
    TopoType* base2 = TopoType::find_instance("Base");
    base2->set_max_visible_level(4);
    commit();
    database.restart();
    TopoType::initialize();
    // Only the new level 4 is written. Were the failed unit's changes still pending, "lost" would
    // appear here.
    EXPECT_EQ(TopoType::find_instance("Base")->get_default_layer(), "");
    EXPECT_EQ(TopoType::find_instance("Base")->get_max_visible_level(), 4);
    EXPECT_EQ(TopoType::_cache.count("Child"), 0u);
}

TEST_P(TopoTypeTest, NewTypesNamingEachOtherCommitTogether) {
    TopoTransaction::begin();
    make("P");
    make("Q", {"P"});
    // P names Q as a child while Q names P as its base, and both are new. Neither type can be
    // written completely before the other has its row.
    TopoType::find_instance("P")->add_legal_child_name("Q");
    commit();
    database.restart();
    TopoType::initialize();
    EXPECT_EQ(TopoType::find_instance("P")->get_base_of_names(), Names{"Q"});
    EXPECT_EQ(TopoType::find_instance("P")->get_legal_children_names(), Names{"Q"});
    EXPECT_EQ(TopoType::find_instance("Q")->get_derived_from_names(), Names{"P"});
}

TEST_P(TopoTypeTest, MissingAndInconsistentRowsAreReported) {
    EXPECT_THROW(TopoType::find_instance("Ghost"), TopoException);
    // A failed lookup must not leave an empty entry in the cache, since the next lookup would find
    // that entry and succeed.
    EXPECT_EQ(TopoType::_cache.count("Ghost"), 0u);
    TopoTransaction::begin();
    make("Renamed");
    commit();
    {
        // The row is renamed behind the model's back, so the model still links the id to "Renamed"
        // while the row says "Changed".
        dbkit::Database direct = database.open_direct();
        dbkit::Table t = direct.table("topo_type");
        dbkit::Updater u = t.updater();
        u.set("type_name", "Changed");
        u.where(t["type_name"] == "Renamed");
        u.execute();
    }
    // The probe is built directly and not through find_instance, which could answer from the cache
    // without reading the row.
    TopoType probe("Renamed");
    try {
        probe.restore(all_bits(TopoType::NUM_ATTRS));
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.to_string(), "TopoType::restore()(): Inconsistency between id and name\n");
    }
    // The lists alone neither read the row nor check the name.
    probe.restore(bits_of(TopoType::NUM_ATTRS, {5, 6, 7, 8}));
}

TEST_P(TopoTypeTest, TheBehaviourChannelTracesChangesAndTheUnitOfWork) {
    // The channel is switched on before begin so that begin's own line is traced as well.
    TopoDebug::BEHAVIOR.set_on();
    testing::internal::CaptureStdout();
    TopoTransaction::begin();
    TopoType* t = make("T");
    t->set_default_layer("L");
    t->set_max_visible_level(3);
    TopoTransaction::abort();
    std::string out = testing::internal::GetCapturedStdout();
    // The flag is global, so it is cleared by hand to keep later tests from printing traces.
    TopoDebug::BEHAVIOR.flag = 0;
    // Each line is searched for separately, so neither the order nor other output matters. The
    // space before some of the line ends is part of the expected text.
    for (const char* line :
         {"TopoTransaction::begin: \n", "TopoType::create_instance: T \n",
          "TopoType::set_default_layer: L\n", "TopoType::set_max_visible_level: 3\n",
          "TopoTransaction::abort: \n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
}

INSTANTIATE_MODEL_TEST(TopoTypeTest);

} // namespace
