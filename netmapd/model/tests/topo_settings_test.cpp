// The settings objects: existence, their rows across a restart, and aborted creations.
#include "model_test.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"

namespace {

using Names = TopoNodeDB::NameList;

// The fixture adds nothing to ModelTest. It gives these tests a suite name of their own, which the
// instantiation at the end refers to.
class TopoSettingsTest : public ModelTest {};

// Runs f and turns a TopoException into its full text, so a test can compare the message and not
// just the type. If f returns normally the result is "no failure", which then shows up in the
// mismatch. Other exception types pass through.
template <typename F> std::string failure(F f) {
    try {
        f();
    } catch (const TopoException& e) {
        return e.to_string();
    }
    return "no failure";
}

TEST_P(TopoSettingsTest, AnEmptyDatabaseHasNoSettingsObjects) {
    EXPECT_EQ(failure([] { TopoNodeDB::find_instance(); }),
              "TopoNodeDB::restore()(): Requested Topo Node DB does not exist\n");
    EXPECT_EQ(failure([] { TopoViewDB::find_instance(); }),
              "TopoViewDB::restore()(): Requested Topo View DB does not exist\n");
    EXPECT_EQ(failure([] { TopoTypeDB::find_instance(); }),
              "TopoTypeDB::restore()(): Requested Topo Type DB does not exist\n");
    // A failed lookup must leave the static pointers null. Otherwise a later find_instance could
    // hand out an object that has no rows behind it.
    EXPECT_EQ(TopoNodeDB::_tndb, nullptr);
    EXPECT_EQ(TopoViewDB::_tvdb, nullptr);
    EXPECT_EQ(TopoTypeDB::_ttdb, nullptr);
}

TEST_P(TopoSettingsTest, SettingsSurviveARestart) {
    TopoTransaction::begin();
    TopoNodeDB* ndb = TopoNodeDB::create_instance();
    ndb->set_all_status({"up", "down"});
    // The status list is not a set: after this call it holds up, down, up, and both copies must
    // come back in that order.
    ndb->add_to_all_status("up"); // a second copy
    ndb->add_to_all_layer("physical");
    // The quote and the percent sign have a meaning in SQL text and patterns, so this name shows
    // that layers are stored as plain data.
    ndb->add_to_all_layer("it's 50% done");
    // A new object starts with propagation 1, as the aborted-creation test shows, so reading 0
    // after the restart proves that the value came from the row.
    ndb->set_propagation(0);
    EXPECT_EQ(ndb->get_operation(), TopoObject::CREATE);
    TopoViewDB::create_instance()->set_viewnode_auto_position(0);
    TopoTypeDB::create_instance();
    TopoTransaction::commit();

    database.restart();
    // The pointer is fetched again after each restart instead of being carried across it.
    ndb = TopoNodeDB::find_instance();
    EXPECT_EQ(ndb->get_all_status(), (Names{"up", "down", "up"}));
    EXPECT_EQ(ndb->get_all_layer(), (Names{"physical", "it's 50% done"}));
    EXPECT_EQ(ndb->get_propagation(), 0);
    EXPECT_EQ(TopoViewDB::find_instance()->get_viewnode_auto_position(), 0);
    EXPECT_NE(TopoTypeDB::find_instance(), nullptr);

    // Two changes share one before-image; the stores rewrite only what changed.
    TopoTransaction::begin();
    // Only the first match is removed, so up, down, up becomes down, up. Removing a name that is
    // not in the list, as the next line does, changes nothing and does not throw.
    ndb->remove_from_all_status("up");
    ndb->remove_from_all_status("absent");
    // The before-image was taken ahead of the first removal, so it still has both copies of "up".
    EXPECT_EQ(ndb->get_before_image()->get_all_status(), (Names{"up", "down", "up"}));
    ndb->set_propagation(1);
    TopoViewDB::find_instance()->set_viewnode_auto_position(1);
    TopoTransaction::commit();
    // The commit drops the before-image. The object itself stays usable through the same pointer.
    EXPECT_EQ(ndb->get_before_image(), nullptr);
    database.restart();
    ndb = TopoNodeDB::find_instance();
    EXPECT_EQ(ndb->get_all_status(), (Names{"down", "up"}));
    EXPECT_EQ(ndb->get_all_layer(), (Names{"physical", "it's 50% done"}));
    EXPECT_EQ(ndb->get_propagation(), 1);
    EXPECT_EQ(TopoViewDB::find_instance()->get_viewnode_auto_position(), 1);
}

TEST_P(TopoSettingsTest, ACommittedDeletionRemovesTheObject) {
    TopoTransaction::begin();
    TopoNodeDB::create_instance()->add_to_all_layer("l");
    TopoViewDB::create_instance();
    TopoTypeDB::create_instance();
    TopoTransaction::commit();

    TopoTransaction::begin();
    // TopoPersist is the common base of the three settings types, which lets one loop mark them
    // all. The mark alone deletes nothing; the work happens in the commit.
    for (TopoPersist* o : std::initializer_list<TopoPersist*>{
             TopoNodeDB::find_instance(), TopoViewDB::find_instance(), TopoTypeDB::find_instance()})
        o->set_operation(TopoObject::DELETE);
    // The operation was set directly on the objects, so the test also registers each of them with
    // the transaction before committing.
    TopoTransaction::set_node_db(*TopoNodeDB::_tndb);
    TopoTransaction::set_view_db(*TopoViewDB::_tvdb);
    TopoTransaction::set_type_db(*TopoTypeDB::_ttdb);
    TopoTransaction::commit();
    // Each lookup has to fail after the commit, which means that neither a remembered object nor a
    // stored row can satisfy it.
    EXPECT_THROW(TopoNodeDB::find_instance(), TopoException);
    EXPECT_THROW(TopoViewDB::find_instance(), TopoException);
    EXPECT_THROW(TopoTypeDB::find_instance(), TopoException);
}

TEST_P(TopoSettingsTest, AnAbortedCreationLeavesNoObject) {
    TopoTransaction::begin();
    TopoNodeDB::create_instance()->add_to_all_status("s");
    TopoViewDB::create_instance();
    TopoTransaction::abort();
    // The abort clears the static pointer as well, so the next lookup goes to the database and
    // throws because no row was written.
    EXPECT_EQ(TopoNodeDB::_tndb, nullptr);
    EXPECT_THROW(TopoNodeDB::find_instance(), TopoException);
    EXPECT_THROW(TopoViewDB::find_instance(), TopoException);

    // A fresh creation starts from the initial values.
    TopoTransaction::begin();
    TopoNodeDB::create_instance();
    TopoTransaction::commit();
    database.restart();
    TopoNodeDB* ndb = TopoNodeDB::find_instance();
    // The aborted object held the status "s". An empty list here shows that nothing of it leaked
    // into the new one.
    EXPECT_TRUE(ndb->get_all_status().empty());
    EXPECT_EQ(ndb->get_propagation(), 1);

    // An aborted change of a stored object gives its values back.
    TopoTransaction::begin();
    ndb->set_propagation(0);
    ndb->add_to_all_layer("x");
    TopoTransaction::abort();
    EXPECT_EQ(ndb->get_propagation(), 1);
    EXPECT_TRUE(ndb->get_all_layer().empty());
    // The abort resets the pending operation along with the values, so the object no longer counts
    // as changed.
    EXPECT_EQ(ndb->get_operation(), TopoObject::NONE);
}

TEST_P(TopoSettingsTest, StoreWithChosenBitsTouchesOnlyTheirRows) {
    TopoTransaction::begin();
    TopoNodeDB::create_instance()->set_all_layer({"a", "b"});
    TopoTransaction::commit();
    TopoNodeDB* ndb = TopoNodeDB::find_instance();
    // The fields are written directly, past the setters, so no transaction takes part. Both values
    // now differ from their rows, but only the propagation bit is passed to store.
    ndb->_all_layer = {"changed"};
    ndb->_propagation = 0;
    ndb->store(bits_of(TopoNodeDB::NUM_ATTRS, {TopoNodeDB::PROPAGATION}));
    // With no TopoTransaction involved, the test has to commit on the database object itself for
    // the stored row to last.
    TopoDB::get_instance()->commit_transaction();
    database.restart();
    ndb = TopoNodeDB::find_instance();
    EXPECT_EQ(ndb->get_propagation(), 0);
    // The layer "changed" existed only in memory. The rows still say a, b because their bit was
    // not set.
    EXPECT_EQ(ndb->get_all_layer(), (Names{"a", "b"}));
    // Restoring without the switch's bit needs no topo_node_db row.
    TopoNodeDB loose;
    loose.restore(bits_of(TopoNodeDB::NUM_ATTRS, {TopoNodeDB::ALL_LAYER}));
    EXPECT_EQ(loose.get_all_layer(), (Names{"a", "b"}));
}

INSTANTIATE_MODEL_TEST(TopoSettingsTest);

} // namespace
