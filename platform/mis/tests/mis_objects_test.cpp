// The objects the MIS holds from its start, and the FDN table's actions.
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(act(names::remove_fdn_entry, str("one"))[0].type, ACTION_RES);
    EXPECT_EQ(act(names::list_fdns, null_value)[0].action_reply.num_comps(), 0);
    EXPECT_EQ(act(Oid("1.2.3"), null_value)[0].type, ERR_NO_SUCH_ACTION);
    EXPECT_EQ(act(names::fdn_register, Asn1Value(DataUnit("\x30\x00", 2)))[0].type,
              ERR_INVALID_ARGUMENT_VALUE);
}

} // namespace
} // namespace mis
