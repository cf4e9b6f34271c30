// TopoDB: the prebuilt statements, node ids, the error handler and the queries of the rules.
#include "model_test.h"
#include "stub_node.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_schema.h"

#include <algorithm>
#include <sstream>
#include <tuple>

namespace {

// Every row of a prebuilt selector run on the model's connection, sorted: no select asks the
// database for an order.
template <typename... T> std::vector<std::tuple<T...>> rows(dbkit::Selector& s) {
    // The instance is fetched at each call, because a restart replaces it. Reading on the model's
    // own connection also shows rows that are not committed yet.
    TopoDB* db = TopoDB::get_instance();
    dbkit::Reader r = s.reader(db->_connection);
    std::vector<std::tuple<T...>> out;
    // Each call of the reader moves to the next row and returns false after the last. The columns
    // are then taken from left to right, so the types in T must follow the column order of the
    // select.
    while (r()) {
        std::tuple<T...> row;
        std::apply([&](auto&... v) { ((r >> v), ...); }, row);
        out.push_back(row);
    }
    // Rows whose types have no less-than comparison are left in the order the database gave them.
    if constexpr (requires(std::tuple<T...> a) { a < a; })
        std::sort(out.begin(), out.end());
    return out;
}

// Shortens the common case of a select with a single unsigned id column; the ids come back in
// ascending order, and repeated ids are kept.
std::vector<unsigned> ids(dbkit::Selector& s) {
    std::vector<unsigned> out;
    for (auto& [v] : rows<std::uint32_t>(s))
        out.push_back(v);
    return out;
}

using U = std::uint32_t;
using I = std::int32_t;

// The prebuilt statements take their values from the public host variables of TopoDB, such as _id
// and _name, at the moment they run. A variable keeps its value from one statement to the next, so
// the tests set only what changes, and a forgotten assignment silently reuses the previous value.
class TopoDbTest : public ModelTest {};

TEST_P(TopoDbTest, NodeStatementsRoundTripTheirRows) {
    TopoDB* db = TopoDB::get_instance();
    // Two nodes through one inserter: the host variables are read at each execution.
    for (U id : {7u, 8u}) {
        db->_id = id;
        db->_state = static_cast<I>(id) + 1;
        db->_propagate_up = 1;
        // The quote, the percent sign and the underscore show that a name is passed as a value: it
        // is neither read as SQL text nor matched as a pattern.
        db->_name = "node '" + std::to_string(id) + "' %_";
        db->_type_id = 5;
        db->_layer = "layer";
        // Only node 8 is stored as a view, which gives the 1 in the last column of the expected
        // row.
        db->_is_view = id == 8;
        db->execute(db->_insert_node);
    }
    // The selects by id read the same _id variable that the inserts used. For node 8 the state was
    // stored as 8 + 1 = 9.
    db->_id = 8;
    using NodeRow = std::tuple<I, I, std::string, U, std::string, I>;
    EXPECT_EQ((rows<I, I, std::string, U, std::string, I>(db->_select_node)),
              (std::vector<NodeRow>{NodeRow{9, 1, "node '8' %_", 5, "layer", 1}}));
    EXPECT_EQ(ids(db->_select_node_type_id), std::vector<unsigned>{5});
    db->_name = "node '7' %_";
    EXPECT_EQ(ids(db->_select_nodes_by_name), std::vector<unsigned>{7});
    db->_type_id = 5;
    EXPECT_EQ(ids(db->_select_nodes_by_type), (std::vector<unsigned>{7, 8}));
    db->_id = 7;
    // Deletes by _id alone. Node 8 has the same type and must survive, which the select by type
    // then confirms.
    db->execute(db->_delete_node);
    EXPECT_EQ(ids(db->_select_nodes_by_type), std::vector<unsigned>{8});

    // Alarm counts: the array is indeterminate first, the columns critical first.
    db->_id = 7;
    // Counts 10 to 14 go to indexes 0 to 4. The row reads back as 11, 12, 13, 14, 10, because
    // index 0 is the last of the count columns.
    for (int i = 0; i < 5; ++i)
        db->_alarm_counts[i] = 10 + i;
    db->_prop_severity = 3;
    db->execute(db->_insert_alarm_info);
    using Alarm = std::tuple<I, I, I, I, I, I>;
    EXPECT_EQ((rows<I, I, I, I, I, I>(db->_select_alarm_info)),
              (std::vector<Alarm>{Alarm{11, 12, 13, 14, 10, 3}}));
    // One update statement as a pointer to a member of TopoDB, the indexes of the counts it may
    // change, and whether it also writes the severity.
    struct UpdateCase {
        dbkit::Updater TopoDB::*statement;
        std::vector<int> counts;
        bool severity;
    };
    const UpdateCase updates[] = {
        {&TopoDB::_update_alarm_info, {0, 1, 2, 3, 4}, true},
        {&TopoDB::_update_critical_severity, {1}, true},
        {&TopoDB::_update_major_severity, {2}, true},
        {&TopoDB::_update_minor_severity, {3}, true},
        {&TopoDB::_update_warning_severity, {4}, true},
        {&TopoDB::_update_indeterminate_severity, {0}, true},
        {&TopoDB::_update_alarm_counts, {0, 1, 2, 3, 4}, false},
        {&TopoDB::_update_critical, {1}, false},
        {&TopoDB::_update_major, {2}, false},
        {&TopoDB::_update_minor, {3}, false},
        {&TopoDB::_update_warning, {4}, false},
        {&TopoDB::_update_indeterminate, {0}, false},
        {&TopoDB::_update_prop_severity, {}, true},
    };
    // What the row should hold at this point. Each round changes only the entries its statement
    // covers, so the effects add up over the table of cases.
    int expected[5] = {10, 11, 12, 13, 14};
    int severity = 3;
    int round = 0;
    for (const UpdateCase& u : updates) {
        ++round;
        // All host variables get new values in each round, so a statement that writes a column
        // outside its share is caught. In round 2 they are 200 to 204 with severity 2, and only
        // the critical count becomes 201 and the severity 2; the other counts stay at 100, 102,
        // 103 and 104 from round 1.
        for (int i = 0; i < 5; ++i)
            db->_alarm_counts[i] = 100 * round + i;
        db->_prop_severity = round;
        db->execute(db->*u.statement);
        for (int i : u.counts)
            expected[i] = 100 * round + i;
        if (u.severity)
            severity = round;
        EXPECT_EQ((rows<I, I, I, I, I, I>(db->_select_alarm_info)),
                  (std::vector<Alarm>{Alarm{expected[1], expected[2], expected[3], expected[4],
                                            expected[0], severity}}))
            << "after update " << round;
    }
    // The variable _id is still 7 from the insert, so this removes the one row that all the
    // updates worked on.
    db->execute(db->_delete_alarm_info);
    EXPECT_TRUE((rows<I, I, I, I, I, I>(db->_select_alarm_info)).empty());
}

TEST_P(TopoDbTest, FamilyStatementsTellParentsFromChildren) {
    TopoDB* db = TopoDB::get_instance();
    // Stores one placement of a child in a view. The other coordinates follow from x, so place(1,
    // 2, 10) stores 10, 11, 12 and every placement can be told from the others.
    auto place = [&](U parent, U child, I x) {
        db->_parent = parent;
        db->_child = child;
        db->_x = x;
        db->_y = x + 1;
        db->_z = x + 2;
        db->execute(db->_insert_child);
    };
    place(1, 2, 10);
    place(1, 3, 20);
    place(4, 2, 30);
    // _select_parents and _select_children both read _id, once as the child and once as the
    // parent. _select_parents_of_child asks the same question as the first but reads _child.
    db->_id = 2;
    EXPECT_EQ(ids(db->_select_parents), (std::vector<unsigned>{1, 4}));
    db->_id = 1;
    EXPECT_EQ(ids(db->_select_children), (std::vector<unsigned>{2, 3}));
    db->_child = 2;
    EXPECT_EQ(ids(db->_select_parents_of_child), (std::vector<unsigned>{1, 4}));

    // Moves only the placement of child 2 in view 1.
    db->_parent = 1;
    db->_child = 2;
    db->_x = 7;
    db->_y = 8;
    db->_z = 9;
    db->execute(db->_update_child_position);
    using Pos = std::tuple<U, I, I, I>;
    db->_id = 1;
    EXPECT_EQ((rows<U, I, I, I>(db->_select_child_positions)),
              (std::vector<Pos>{Pos{2, 7, 8, 9}, Pos{3, 20, 21, 22}}));
    // Node 2 is also placed in view 4. Its coordinates there must still be 30, 31, 32, which shows
    // that the update matched the parent as well as the child.
    db->_id = 4;
    EXPECT_EQ((rows<U, I, I, I>(db->_select_child_positions)),
              (std::vector<Pos>{Pos{2, 30, 31, 32}}));

    // This delete takes the parent from _id, unlike the position update, which takes it from
    // _parent.
    db->_id = 1;
    db->_child = 3;
    db->execute(db->_delete_child_link);
    EXPECT_EQ(ids(db->_select_children), std::vector<unsigned>{2});
    db->_id = 2; // every placement of node 2, in any view
    db->execute(db->_delete_parent_links);
    db->_id = 4;
    EXPECT_TRUE(ids(db->_select_children).empty());
    // Node 5 sits in two views, so that clearing view 1 can be seen to leave its placement in view
    // 6.
    place(1, 5, 0);
    place(6, 5, 0);
    db->_id = 1; // every placement held by view 1
    db->execute(db->_delete_child_links);
    db->_id = 5;
    EXPECT_EQ(ids(db->_select_parents), std::vector<unsigned>{6});
}

TEST_P(TopoDbTest, SideTableStatementsRoundTripTheirRows) {
    TopoDB* db = TopoDB::get_instance();
    // The explicit length of 6 keeps the bytes after the embedded zero, where a plain C string
    // would end. The quote and the byte 0xff check that binary data passes through unchanged on
    // both backends.
    const TopoBlob bytes(std::string_view("a\0b'\xff%", 6));
    // All rows below belong to node 3: _id is set once and every insert reads it again.
    db->_id = 3;
    db->_mo_id = -17;
    db->execute(db->_insert_managed_object);
    // The fractions here, such as 51.5 and -0.25, are exact in binary, so the values read back can
    // be compared for equality.
    db->_latitude = 51.5f;
    db->_longitude = -0.25f;
    db->execute(db->_insert_geo_location);
    db->_node_data = bytes;
    db->execute(db->_insert_node_user_data);
    db->_status = "it's 100%";
    db->_status_value = 4;
    db->execute(db->_insert_display_status);
    db->_peer = 9;
    db->execute(db->_insert_peer);
    db->_prop_peer = 11;
    db->execute(db->_insert_propagate_peer);
    db->_background = "bg \"x\"";
    db->_map_file = "map; --";
    db->execute(db->_insert_view);
    db->_center_latitude = 1.5f;
    db->_center_longitude = 2.5f;
    db->_width_in_km = 300.25f;
    db->execute(db->_insert_view_map);
    db->_view_data = bytes;
    db->execute(db->_insert_view_cfg_data);
    db->_x = 1;
    db->_y = 2;
    db->_z = 3;
    db->execute(db->_insert_bus_point);
    db->_width = 5;
    db->_height = 6;
    db->_num_columns = 7;
    db->_orientation = -1;
    db->execute(db->_insert_array_info);
    // The visible children of an array and the children of a monitor share the variable _child, so
    // it is set anew before each insert.
    db->_child = 12;
    db->execute(db->_insert_array_visible);
    db->_rotation = 90;
    db->execute(db->_insert_monitor);
    db->_child = 13;
    db->execute(db->_insert_monitor_child);

    db->_id = 3;
    EXPECT_EQ((rows<I>(db->_select_managed_objects)), std::vector<std::tuple<I>>{{-17}});
    EXPECT_EQ((rows<float, float>(db->_select_geo_location)),
              (std::vector<std::tuple<float, float>>{{51.5f, -0.25f}}));
    EXPECT_EQ((rows<TopoBlob>(db->_select_node_user_data)),
              std::vector<std::tuple<TopoBlob>>{{bytes}});
    EXPECT_EQ((rows<std::string, I>(db->_select_display_status)),
              (std::vector<std::tuple<std::string, I>>{{"it's 100%", 4}}));
    EXPECT_EQ(ids(db->_select_peers), std::vector<unsigned>{9});
    EXPECT_EQ(ids(db->_select_propagate_peers), std::vector<unsigned>{11});
    EXPECT_EQ((rows<std::string, std::string>(db->_select_view)),
              (std::vector<std::tuple<std::string, std::string>>{{"bg \"x\"", "map; --"}}));
    EXPECT_EQ((rows<float, float, float>(db->_select_view_map)),
              (std::vector<std::tuple<float, float, float>>{{1.5f, 2.5f, 300.25f}}));
    EXPECT_EQ((rows<TopoBlob>(db->_select_view_cfg_data)),
              std::vector<std::tuple<TopoBlob>>{{bytes}});
    EXPECT_EQ((rows<I, I, I>(db->_select_bus_points)),
              (std::vector<std::tuple<I, I, I>>{{1, 2, 3}}));
    EXPECT_EQ((rows<I, I, I, I>(db->_select_array_info)),
              (std::vector<std::tuple<I, I, I, I>>{{5, 6, 7, -1}}));
    EXPECT_EQ(ids(db->_select_array_visible), std::vector<unsigned>{12});
    EXPECT_EQ((rows<I>(db->_select_monitor)), std::vector<std::tuple<I>>{{90}});
    EXPECT_EQ(ids(db->_select_monitor_children), std::vector<unsigned>{13});
    // The reverse question: who propagates to node 11.
    db->_prop_peer = 11;
    // Here _prop_peer is the key and the node that propagates is the result, the opposite
    // direction of _select_propagate_peers.
    EXPECT_EQ(ids(db->_select_reverse_propagate_peers), std::vector<unsigned>{3});
    db->_mo_id = -17;
    EXPECT_EQ(ids(db->_select_nodes_by_mo), std::vector<unsigned>{3});

    db->_id = 3;
    // Every delete is keyed by _id, so one assignment serves the whole list. Each statement is a
    // pointer to a member, applied to the current instance.
    for (auto d :
         {&TopoDB::_delete_managed_objects, &TopoDB::_delete_geo_location,
          &TopoDB::_delete_node_user_data, &TopoDB::_delete_display_status, &TopoDB::_delete_peers,
          &TopoDB::_delete_propagate_peers, &TopoDB::_delete_view, &TopoDB::_delete_view_map,
          &TopoDB::_delete_view_cfg_data, &TopoDB::_delete_bus_points, &TopoDB::_delete_array_info,
          &TopoDB::_delete_array_visible, &TopoDB::_delete_monitor,
          &TopoDB::_delete_monitor_children})
        db->execute(db->*d);
    // The selects are run again to find no row left. They have different column types, so the raw
    // reader is used here, and the SQL text names the one that fails.
    for (auto s :
         {&TopoDB::_select_managed_objects, &TopoDB::_select_geo_location,
          &TopoDB::_select_node_user_data, &TopoDB::_select_display_status, &TopoDB::_select_peers,
          &TopoDB::_select_propagate_peers, &TopoDB::_select_view, &TopoDB::_select_view_map,
          &TopoDB::_select_view_cfg_data, &TopoDB::_select_bus_points, &TopoDB::_select_array_info,
          &TopoDB::_select_array_visible, &TopoDB::_select_monitor,
          &TopoDB::_select_monitor_children}) {
        dbkit::Reader r = (db->*s).reader(db->_connection);
        EXPECT_FALSE(r()) << (db->*s).sql();
    }
}

TEST_P(TopoDbTest, TypeSelectorsReadTheTypeTables) {
    TopoDB* db = TopoDB::get_instance();
    // Builds an insert from column and value pairs for the type tables, as the values here go
    // straight to the tables and not through host variables.
    auto insert = [&](const dbkit::Table& t, std::vector<std::pair<const char*, dbkit::Expr>> v) {
        dbkit::Inserter ins = t.inserter();
        for (auto& [c, e] : v)
            ins.set(c, e);
        db->execute(ins);
    };
    insert(db->_topo_type_table, {{"id", 4u},
                                  {"type_name", "T"},
                                  {"default_layer", "L"},
                                  {"max_topo_level", std::int16_t(-3)},
                                  {"max_visible_level", std::int16_t(7)},
                                  {"draw_method", 2}});
    insert(db->_descendents_table, {{"id", 4u}, {"descendent", 5u}});
    insert(db->_ancestors_table, {{"id", 4u}, {"ancestor", 6u}});
    insert(db->_legal_arcs_table, {{"id", 4u}, {"arc", 7u}});
    insert(db->_legal_children_table, {{"id", 4u}, {"child", 8u}});
    insert(db->_type_user_data_table, {{"id", 4u}, {"data", TopoBlob(std::string_view("ud"))}});
    // All the type selectors read _type_id. Each side table holds a different number, from 5 to 8,
    // so a selector that reads the wrong table gives a wrong id.
    db->_type_id = 4;
    using TypeRow = std::tuple<std::string, std::string, std::int16_t, std::int16_t, I>;
    EXPECT_EQ((rows<std::string, std::string, std::int16_t, std::int16_t, I>(db->_select_type)),
              (std::vector<TypeRow>{TypeRow{"T", "L", -3, 7, 2}}));
    EXPECT_EQ(ids(db->_select_descendents), std::vector<unsigned>{5});
    EXPECT_EQ(ids(db->_select_ancestors), std::vector<unsigned>{6});
    EXPECT_EQ(ids(db->_select_legal_arcs), std::vector<unsigned>{7});
    EXPECT_EQ(ids(db->_select_legal_children), std::vector<unsigned>{8});
    EXPECT_EQ((rows<TopoBlob>(db->_select_type_user_data)),
              std::vector<std::tuple<TopoBlob>>{{TopoBlob(std::string_view("ud"))}});
}

// An empty database starts at id 0. After the restart the next id is one above the greatest
// stored, 41 + 1 = 42, and depends neither on the number of rows nor on 17, the last one inserted.
TEST_P(TopoDbTest, NodeIdsContinueAfterTheGreatestStoredId) {
    TopoDB* db = TopoDB::get_instance();
    EXPECT_EQ(db->generate_node_id(), 0u);
    EXPECT_EQ(db->generate_node_id(), 1u);
    for (U id : {3u, 41u, 17u}) {
        db->_id = id;
        db->_name = "n";
        db->execute(db->_insert_node);
    }
    // Without the commit the rows would be lost when the restart closes the connection.
    db->commit_transaction();
    database.restart();
    // The restart destroyed the old instance, so the pointer must be fetched again before any use.
    db = TopoDB::get_instance();
    EXPECT_EQ(db->generate_node_id(), 42u);
    EXPECT_EQ(db->generate_node_id(), 43u);
}

// A statement that the database refuses goes through the error handler of the model, which prints
// a report to stderr, rolls the transaction back and throws a TopoException with the code of
// dbkit.
TEST_P(TopoDbTest, ARefusedStatementPrintsSixLinesRollsBackAndThrows) {
    TopoDB* db = TopoDB::get_instance();
    db->_id = 100;
    db->_name = "earlier";
    db->execute(db->_insert_node);
    db->_id = 5;
    db->execute(db->_insert_node);
    testing::internal::CaptureStderr();
    try {
        db->execute(db->_insert_node); // the same id again: the key refuses it
        // The capture has to end on this path too, or the output of later tests would be
        // swallowed.
        testing::internal::GetCapturedStderr();
        FAIL() << "no exception";
    } catch (const TopoException& e) {
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e.module, "TopoDB");
        EXPECT_EQ(e.method, "db_error");
        EXPECT_EQ(e.error, static_cast<int>(dbkit::Code::constraint_violation));
        std::istringstream lines(err);
        std::vector<std::string> got;
        for (std::string l; std::getline(lines, l);)
            got.push_back(l);
        // The report has a fixed form of six labelled lines. The first two must carry the same
        // code and message as the exception.
        ASSERT_EQ(got.size(), 6u) << err;
        const char* labels[] = {"Error code:       ", "Error message     ", "Vendor error 1:   ",
                                "Vendor error 2:   ", "Vendor message 1: ", "Vendor message 2: "};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i].rfind(labels[i], 0), 0u) << got[i];
        EXPECT_EQ(got[0], "Error code:       " + std::to_string(e.error));
        EXPECT_EQ(got[1], "Error message     " + e.message);
    }
    // The whole transaction went back, the earlier rows with it.
    db->_name = "earlier";
    EXPECT_TRUE(ids(db->_select_nodes_by_name).empty());
    db->_type_id = 0;
    EXPECT_TRUE(ids(db->_select_nodes_by_type).empty());

    // The connection goes on, and a later error is rolled back again.
    db->_id = 6;
    db->_name = "later";
    db->execute(db->_insert_node);
    testing::internal::CaptureStderr();
    EXPECT_THROW(db->execute(db->_insert_node), TopoException);
    testing::internal::GetCapturedStderr();
    db->_name = "later";
    EXPECT_TRUE(ids(db->_select_nodes_by_name).empty());
}

// The model's server session is ended from outside: the next statement fails, and so does the
// handler's rollback, which must not start a second one.
TEST_P(TopoDbTest, AFailingRollbackInTheHandlerIsNotRolledBackAgain) {
    if (GetParam() != TopoBackend::postgres)
        GTEST_SKIP() << "needs a server session to end";
    TopoDB* db = TopoDB::get_instance();
    // The query for the session's process id below selects from the node table, so the table needs
    // a row, or there would be no result to read.
    db->_id = 1;
    db->_name = "n";
    db->execute(db->_insert_node);
    db->commit_transaction();
    // Asks the server, on the model's own connection, for the process id of the session behind it.
    // This is the session that is ended next.
    dbkit::Selector pid = db->_database.selector();
    pid << dbkit::sql_expr("pg_backend_pid()");
    pid.from(db->_topo_node_table);
    pid.where(dbkit::always_true());
    dbkit::Reader r = pid.reader(db->_connection);
    ASSERT_TRUE(r());
    std::int32_t backend_pid = 0;
    r >> backend_pid;
    db->commit_transaction();
    {
        // A second connection ends the session, and it is closed at the end of this block. The
        // model learns of the loss only when it runs its next statement.
        dbkit::Database direct = database.open_direct();
        dbkit::Connection c = direct.connection();
        ASSERT_TRUE(
            c.execute_sql("SELECT pg_terminate_backend(" + std::to_string(backend_pid) + ")")
                .is_valid());
    }
    // Runs one insert that must fail, passes the exception out through caught and returns how many
    // reports the handler printed.
    auto failed_run = [&](TopoException& caught) {
        testing::internal::CaptureStderr();
        try {
            db->_id = 2;
            db->execute(db->_insert_node);
        } catch (const TopoException& e) {
            caught = e;
        }
        // Server messages may span lines: count the reports by their first label.
        std::string err = testing::internal::GetCapturedStderr();
        int reports = 0;
        for (std::size_t at = err.find("Error code:       "); at != std::string::npos;
             at = err.find("Error code:       ", at + 1))
            ++reports;
        EXPECT_NE(err.find("Vendor message 2: "), std::string::npos);
        return reports;
    };
    // Starts with empty texts, so the check of the method also fails when nothing was thrown.
    TopoException first("", "", "");
    const int reports = failed_run(first);
    EXPECT_EQ(first.method, "db_error");
    // One report for the statement, one for the refused rollback, and no third.
    EXPECT_EQ(reports, 2);
    TopoException again("", "", "");
    EXPECT_EQ(failed_run(again), 2) << "the guard was cleared: the next error rolls back again";
}

// Type ids start at 1, and names and ids are translated in both directions. The two directions are
// not removed together: after remove_type_name, the name is unknown, but its id still gives the
// name.
TEST_P(TopoDbTest, TypeMappingHandsOutIdsAndTranslates) {
    TopoDB* db = TopoDB::get_instance();
    EXPECT_EQ(db->_last_type_id, 0u);
    EXPECT_EQ(db->generate_type_id("A"), 1u);
    EXPECT_EQ(db->generate_type_id("B"), 2u);
    try {
        // A name in use is refused before an id is taken, which is why C gets 3 and not 4.
        db->generate_type_id("A");
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.to_string(), "TopoDB::generate_type_id(): Duplicate topo type name: A\n");
    }
    EXPECT_EQ(db->generate_type_id("C"), 3u) << "a refused name consumes no id";
    EXPECT_EQ(db->type_name_to_type_id("B"), 2u);
    EXPECT_EQ(db->type_id_to_type_name(3), "C");
    db->remove_type_name("B");
    EXPECT_EQ(db->type_id_to_type_name(2), "B") << "the id keeps its name";
    try {
        db->type_name_to_type_id("B");
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "Missing topo type name: B");
    }
    try {
        db->type_id_to_type_name(42);
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.message, "Missing topo type id: 42");
    }
    // A removed name may be used again but gets a new id. Id 2 is not handed out a second time, so
    // 2 and 4 both stand for B.
    EXPECT_EQ(db->generate_type_id("B"), 4u);
    db->commit_transaction();

    // Walks the class codes from 0 to 10: exactly 3, 5, 6 and 7 count as views.
    for (int c = 0; c <= 10; ++c)
        EXPECT_EQ(db->class_to_is_view(static_cast<TopoObject::Class>(c)),
                  c == 3 || c == 5 || c == 6 || c == 7)
            << c;
}

TEST_P(TopoDbTest, QueriesOfTheRulesReadStoredRows) {
    TopoDB* db = TopoDB::get_instance();
    // Adds one relation between two types. The side tables all have the owner in the column id and
    // differ only in the name of the second column.
    auto side = [&](const dbkit::Table& t, const char* col, U id, U other) {
        dbkit::Inserter ins = t.inserter();
        ins.set("id", id).set(col, other);
        db->execute(ins);
    };
    // The relations stored below: View may hold Device, Router and View may have an arc to Device,
    // and Router descends from Device. The descent is written to two tables, once from each side,
    // because different queries read them.
    for (auto [id, name] : {std::pair{1u, "Device"}, {2u, "Router"}, {3u, "View"}}) {
        dbkit::Inserter ins = db->_topo_type_table.inserter();
        ins.set("id", id)
            .set("type_name", name)
            .set("default_layer", "")
            .set("max_topo_level", 0)
            .set("max_visible_level", 0)
            .set("draw_method", 0);
        db->execute(ins);
    }
    side(db->_legal_children_table, "child", 3, 1);
    side(db->_legal_arcs_table, "arc", 2, 1);
    side(db->_legal_arcs_table, "arc", 3, 1);
    side(db->_descendents_table, "descendent", 1, 2);
    side(db->_ancestors_table, "ancestor", 2, 1);
    db->_id = 10;
    db->_type_id = 2;
    db->_name = "r";
    db->execute(db->_insert_node);
    db->commit_transaction();
    // After the restart the answers have to come from the committed rows and not from what the
    // first instance remembered.
    database.restart();
    db = TopoDB::get_instance();

    EXPECT_EQ(db->get_type_name_by_node_id(10), "Router");
    // The lookup leaves the type id of the node in this map.
    EXPECT_EQ(db->_node_type_ids.at(10), 2u);
    try {
        db->get_type_name_by_node_id(11);
        FAIL();
    } catch (const TopoException& e) {
        EXPECT_EQ(e.to_string(),
                  "TopoPersist::get_type_name_by_node_id()(): Requested Topo Node Id does not "
                  "exist\n");
    }
    EXPECT_TRUE(db->any_nodes_of_type("Router"));
    EXPECT_FALSE(db->any_nodes_of_type("Device"));
    // Router has Device as its ancestor, while no type has Router as one, so the same query gives
    // true and then false.
    EXPECT_TRUE(db->any_types_with_ancestor_of_type("Device"));
    EXPECT_FALSE(db->any_types_with_ancestor_of_type("Router"));
    // A type name that is not known is an error and not simply a false answer.
    EXPECT_THROW(db->any_nodes_of_type("Nothing"), TopoException);

    // The queries append to the list they are given and do not clear it, so a caller that reuses a
    // list must empty it first.
    std::list<std::string> names{"kept"};
    db->get_types_having_legal_child(names, "Device");
    EXPECT_EQ(names, (std::list<std::string>{"kept", "View"}));
    names.clear();
    db->get_types_having_legal_arc(names, "Device");
    // The order of the result is not fixed, so the names are sorted before the comparison.
    names.sort();
    EXPECT_EQ(names, (std::list<std::string>{"Router", "View"}));
    names.clear();
    db->get_types_having_descendent(names, "Router");
    EXPECT_EQ(names, std::list<std::string>{"Device"});
    names.clear();
    db->get_types_having_descendent(names, "View");
    // A known type without any match leaves the list empty and throws nothing.
    EXPECT_TRUE(names.empty());
    EXPECT_THROW(db->get_types_having_legal_arc(names, "Nothing"), TopoException);
}

// is_circular(a, b) climbs from a through its stored parents and tells whether it meets b. For (4,
// 1) it goes from 4 to 2 and 5, then from 2 to 1.
TEST_P(TopoDbTest, CircularTestWalksStoredParentLinks) {
    TopoDB* db = TopoDB::get_instance();
    auto place = [&](U parent, U child) {
        db->_parent = parent;
        db->_child = child;
        db->execute(db->_insert_child);
    };
    // 1 holds 2 and 3, 2 holds 4; 4 also sits in 5; 6 and 7 hold each other.
    place(1, 2);
    place(1, 3);
    place(2, 4);
    place(5, 4);
    place(6, 7);
    place(7, 6);
    EXPECT_FALSE(db->is_circular(1, 4)) << "1 has no parents";
    EXPECT_TRUE(db->is_circular(4, 2)) << "a direct parent";
    EXPECT_TRUE(db->is_circular(4, 1)) << "a parent of a parent";
    EXPECT_TRUE(db->is_circular(4, 5));
    // The starting node does not count as its own ancestor. It is found only when the links lead
    // back to it, as for 6, whose parent 7 is in turn held by 6.
    EXPECT_FALSE(db->is_circular(4, 4));
    EXPECT_FALSE(db->is_circular(4, 3));
    // From 6 the links lead to 7 and back to 6. The walk must notice ids it has already visited,
    // or it would never end.
    EXPECT_FALSE(db->is_circular(6, 9)) << "a stored circle ends the walk";
    EXPECT_TRUE(db->is_circular(6, 6));

    // The result is appended after the 99 that is already there. Node 20 is stored twice and also
    // reported twice.
    std::vector<unsigned> from{99};
    for (U id : {20u, 21u, 20u}) {
        db->_id = id;
        db->_prop_peer = 4;
        db->execute(db->_insert_propagate_peer);
    }
    db->get_prop_from_peers(from, 4);
    // Sorting starts at the second element, so that 99 keeps its place and shows that it was not
    // overwritten.
    std::sort(from.begin() + 1, from.end());
    EXPECT_EQ(from, (std::vector<unsigned>{99, 20, 20, 21}));
}

TEST_P(TopoDbTest, ARollbackAfterWritesDropsWhatTheCachesLearnt) {
    TopoDB* db = TopoDB::get_instance();
    // Puts one entry in each of the four memories of TopoDB that a rollback may have to drop. The
    // caches own the node and the lists they are given.
    auto fill = [&] {
        db->_node_cache.add(new StubNode(1));
        db->_moi_cache.add(5, new std::list<unsigned>{1});
        db->_reverse_prop_cache.add(1, new std::list<unsigned>{2});
        db->_node_type_ids[1] = 3;
    };
    fill();
    db->rollback_transaction(); // nothing written: the caches still hold
    EXPECT_TRUE(db->_node_cache.contains(1));
    EXPECT_TRUE(db->_moi_cache.contains(5));
    db->_id = 1;
    db->_name = "n";
    db->execute(db->_insert_node);
    // The insert has made the transaction a writing one. What the caches learnt since then may
    // describe rows that no longer exist, so all four are emptied.
    db->rollback_transaction();
    EXPECT_EQ(db->_node_cache.entries(), 0u);
    EXPECT_EQ(db->_moi_cache.entries(), 0u);
    EXPECT_EQ(db->_reverse_prop_cache.entries(), 0u);
    EXPECT_TRUE(db->_node_type_ids.empty());
    // A commit keeps them.
    fill();
    // The variables still hold id 1 and name "n". The same insert succeeds because the first one
    // was rolled back.
    db->execute(db->_insert_node);
    db->commit_transaction();
    // The commit has ended the writing transaction, so this rollback finds nothing written and
    // leaves the caches alone.
    db->rollback_transaction();
    EXPECT_TRUE(db->_node_cache.contains(1));
}

// The six masks divide bits 0 to 29 into neighbouring ranges without gaps or overlap: 16 + 6 + 2 +
// 4 + 1 + 1 = 30. Each bit is checked against each mask, so a bit in two masks or in none fails.
TEST_P(TopoDbTest, ClassMasksPartitionTheNodeBits) {
    TopoDB* db = TopoDB::get_instance();
    const BitVec* masks[] = {&db->_node_bits,  &db->_view_bits, &db->_monitor_bits,
                             &db->_array_bits, &db->_bus_bits,  &db->_bus_container_bits};
    const int first[] = {0, 16, 22, 24, 28, 29};
    const int last[] = {15, 21, 23, 27, 28, 29};
    for (int m = 0; m < 6; ++m)
        for (int b = 0; b < 30; ++b)
            EXPECT_EQ((*masks[m])[b], b >= first[m] && b <= last[m]) << m << " " << b;
}

TEST_P(TopoDbTest, AFreshDatabaseGetsTheWholeSchema) {
    dbkit::Database direct = database.open_direct();
    dbkit::Connection conn = direct.connection();
    // Opening the model creates the tables. The separate connection was made before that and then
    // looks for them from outside the model.
    TopoDB::get_instance();
    for (const TopoTableDef& def : topo_tables())
        EXPECT_TRUE(direct.table_exists(def.name, conn)) << def.name;
    // The loop proves only that the listed tables exist; the count also catches a table that
    // dropped out of the list.
    EXPECT_EQ(topo_tables().size(), 28u);
}

// Each test above runs once on SQLite and once on PostgreSQL.
INSTANTIATE_MODEL_TEST(TopoDbTest);

} // namespace
