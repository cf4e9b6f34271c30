// The objects the MIS holds from its start, and the FDN table's actions.
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "meta/meta_repository.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace mis {
namespace {

Asn1Value str(const char *s) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, s);
    return v;
}

Asn1Value registration(const Asn1Value &value, int number) {
    Asn1Value e, n, label, inner, tagged, info;
    e.encode_enum(TAG_ENUM, 3);
    n.encode_int(number);
    label.encode_octets(TAG_OCTSTR, DataUnit("test label"));
    inner.start_construct(TAG_CONT(0));
    inner.add_component(e);
    inner.add_component(n);
    inner.add_component(label);
    tagged.start_construct(TAG_CONT(1));
    tagged.add_component(inner);
    info.start_construct(TAG_SEQ);
    info.add_component(value);
    info.add_component(tagged);
    return info;
}

// The labels file's "document" label identifier rows, by qualified label.
std::map<std::string, std::string> label_file_rows() {
    std::map<std::string, std::string> rows;
    std::ifstream in(Asn1Type::default_module_dir() + "/labels.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != '"') {
            continue;
        }
        std::size_t close = line.find('"', 1);
        std::istringstream rest(line.substr(close + 1));
        std::string label, oid;
        if (close != std::string::npos && rest >> label >> oid) {
            rows[line.substr(0, close + 1) + ":" + label] = oid;
        }
    }
    return rows;
}

// Each identifier the emulator falls back on is the one the shipped documents and the labels
// file give, so a process that never loaded them (a test binary) agrees with the emulator.
TEST(MisObjectsTest, OwnIdentifiersAgreeWithTheDocumentsAndTheLabelsFile) {
    meta::MetaRepository repo;
    meta::MetaError error;
    ASSERT_TRUE(repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error))
        << error.text();
    auto rows = label_file_rows();
    ASSERT_FALSE(rows.empty());
    for (const auto &own : names::own_labels()) {
        std::string label = OidNameRegistry::qualified(own.document, own.label);
        auto in_document = repo.oid_of(label);
        auto row = rows.find(label);
        EXPECT_TRUE(in_document || row != rows.end()) << label << " is defined nowhere";
        if (in_document) {
            EXPECT_EQ(in_document->dotted(), own.fallback) << label << " in its document";
        }
        if (row != rows.end()) {
            EXPECT_EQ(row->second, own.fallback) << label << " in labels.txt";
        }
    }
}

TEST(MisObjectsTest, StandingObjectsAndTheFdnTable) {
    dn_set_local_system("h");
    names::register_labels();
    MoTree tree;
    build_mis_objects(tree);
    ASSERT_TRUE(tree.find(kernel_name()));
    ASSERT_TRUE(tree.find(mdr_name()));
    ASSERT_TRUE(tree.find(fdn2oi("agentTableType=\"CMIP\"")));
    // The FDN table is found by the local name the toolkit sends.
    Asn1Value local = fdn_table_name();
    std::vector<Asn1Value> rdns;
    ASSERT_TRUE(dn_rdns(local, rdns));
    Asn1Value as_local;
    as_local.start_construct(TAG_LOCAL_DN);
    as_local.add_component(rdns[1]);
    as_local.add_component(rdns[2]);
    ManagedObject *fdn = tree.find(as_local);
    ASSERT_TRUE(fdn);

    // Protected objects refuse deletion.
    CmisRequest del;
    del.type = DELETE;
    del.oi = kernel_name();
    EXPECT_EQ(tree.perform(del)[0].type, ERR_PROCESSING_FAILURE);

    auto act = [&](const Oid &action, const Asn1Value &info) {
        CmisRequest r;
        r.type = ACTION;
        r.oc = oc_value(any_class_oid);
        r.oi = as_local;
        r.arg1.encode_oid(TAG_CONT(2), action);
        r.arg2 = info;
        return tree.perform(r);
    };
    Asn1Value null_value;
    null_value.encode_null();
    EXPECT_EQ(act(names::fdn_register, registration(str("one"), 1))[0].type, ACTION_RES);
    EXPECT_EQ(act(names::fdn_register, registration(str("two"), 2))[0].type, ACTION_RES);
    EXPECT_EQ(act(names::fdn_register, registration(str("one"), 3))[0].type, ACTION_RES);
    auto listed = act(names::list_fdns, null_value);
    ASSERT_EQ(listed[0].type, ACTION_RES);
    EXPECT_EQ(listed[0].action_reply.num_comps(), 2);

    Asn1Value unregister;
    unregister.start_construct(TAG_SEQ);
    unregister.add_component(str("two"));
    EXPECT_EQ(act(names::fdn_unregister, unregister)[0].type, ACTION_RES);
    Asn1Value one_of;
    one_of.start_construct(TAG_SET);
    one_of.add_component(str("one"));
    EXPECT_EQ(act(names::remove_fdn_entry, one_of)[0].type, ACTION_RES);
    EXPECT_EQ(act(names::list_fdns, null_value)[0].action_reply.num_comps(), 0);
    EXPECT_EQ(act(Oid("1.2.3"), null_value)[0].type, ERR_NO_SUCH_ACTION);
    EXPECT_EQ(act(names::fdn_register, Asn1Value(DataUnit("\x30\x00", 2)))[0].type,
              ERR_INVALID_ARGUMENT_VALUE);
}

// The argument is a SET OF DistinguishedName, as a tool writes it in value notation; each name
// takes out the entry registered under the same name in another form, and only that one.
TEST(MisObjectsTest, RemoveFdnEntryTakesOutTheEntriesOfTheNamesInItsSet) {
    dn_set_local_system("h");
    names::register_labels();
    meta::MetaRepository repo;
    meta::MetaError error;
    ASSERT_TRUE(repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error))
        << error.text();
    MoTree tree;
    build_mis_objects(tree);
    ManagedObject *table = tree.find(fdn_table_name());
    ASSERT_TRUE(table);
    auto act = [&](const Oid &action, const Asn1Value &info) {
        return fdn_table_action(*table, action, info);
    };
    auto listed = [&] {
        Asn1Value null_value;
        null_value.encode_null();
        std::vector<std::string> names;
        Asn1Value list = act(names::list_fdns, null_value).reply, e;
        for (bool more = list.first_component(e); more && !e.empty();
             more = list.next_component(e, e)) {
            names.push_back(oi2fdn(e));
        }
        return names;
    };
    // Registered as full names; the second one names a different system.
    ASSERT_EQ(act(names::fdn_register, registration(fdn2oi("/systemId=\"short\""), 1)).type,
              ACTION_RES);
    ASSERT_EQ(act(names::fdn_register, registration(fdn2oi("/systemId=\"other\""), 2)).type,
              ACTION_RES);
    ASSERT_EQ(listed().size(), 2u);

    Asn1Type syntax("QX-GMI-ASN1", "RemoveFdnArg");
    ASSERT_TRUE(syntax);
    Asn1Value arg = syntax.parse_value(DataUnit(), DataUnit("{{{{systemId,\"short\"}}}}"));
    ASSERT_FALSE(arg.empty());
    EXPECT_EQ(act(names::remove_fdn_entry, arg).type, ACTION_RES);
    EXPECT_EQ(listed(), std::vector<std::string>{"/systemId=name:\"other\""});
    // Nothing left under that name: the same request takes nothing more out.
    EXPECT_EQ(act(names::remove_fdn_entry, arg).type, ACTION_RES);
    EXPECT_EQ(listed().size(), 1u);
    // A name outside a SET is not the action's argument: refused, the table unchanged.
    EXPECT_EQ(act(names::remove_fdn_entry, fdn2oi("/systemId=\"other\"")).type,
              ERR_INVALID_ARGUMENT_VALUE);
    EXPECT_EQ(listed().size(), 1u);
}

TEST(MisObjectsTest, TheConnectManagerRecordsConnections) {
    dn_set_local_system("h");
    names::register_labels();
    MoTree tree;
    build_mis_objects(tree);
    ManagedObject *manager = tree.find(connect_mgr_name());
    ASSERT_TRUE(manager);
    Asn1Value number, connection;
    number.encode_int(2);
    connection.start_construct(TAG_SEQ);
    connection.add_component(str("R"));
    connection.add_component(number);
    auto act = [&](const Oid &action, const Asn1Value &info) {
        return connect_mgr_action(*manager, action, info);
    };
    // Success answers with the connection; the empty answer is a failure.
    EXPECT_EQ(act(names::register_connection, connection).reply, connection);
    EXPECT_EQ(act(names::register_connection, connection).reply, connection);
    EXPECT_EQ(manager->find(names::connections)->num_comps(), 1);
    EXPECT_EQ(act(names::deregister_connection, connection).reply, connection);
    EXPECT_TRUE(act(names::deregister_connection, connection).reply.empty());
    EXPECT_EQ(manager->find(names::connections)->num_comps(), 0);
    EXPECT_EQ(act(names::register_connection, str("R")).type, ERR_INVALID_ARGUMENT_VALUE);
}

} // namespace
} // namespace mis
