// The node database's bulk node update: one list of modifications applied to every node of the
// given managed objects, node by node, each pass committed on its own with the notifications
// an M-SET on that node would send.
#include "cmis_toponodedb.h"

#include "cmis_topoclass.h"
#include "cmis_toponode.h"
#include "cmis_toponodedb_support.h"
#include "cmis_topoview.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "pending_request.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <algorithm>
#include <initializer_list>
#include <list>
#include <vector>

namespace {

using toponodedb_support::step_failed;

struct Modifications {
    OidArray ids;
    Asn1ValueArray values;
    I32Array operators;
};

// Reads the managed objects and the modification list; false with an error pending.
bool read_information(const Asn1Value& information, std::list<TopoBlob>& keys,
                      Modifications& mods) {
    Asn1Value first, second, instances, list;
    if (!information.constructed() || !information.first_component(first) || first.empty() ||
        !information.next_component(first, second) || second.empty() || !first.constructed() ||
        !first.first_component(instances) || instances.empty() || !second.constructed() ||
        !second.first_component(list) || list.empty() || !instances.constructed())
        return step_failed();
    std::vector<Asn1Value> listed;
    if (!components_of(instances, listed) || !toponodedb_support::instance_keys(listed, keys))
        return step_failed();
    return parse_mod_attr_list(list, mods.ids, mods.values, mods.operators) || step_failed();
}

bool allows(const TopoAttrReposit& attribute, std::int32_t op) {
    static constexpr std::uint32_t needed[] = {TOPO_OP_REPLACE, TOPO_OP_ADD_VALUES,
                                               TOPO_OP_REMOVE_VALUES, TOPO_OP_SET_TO_DEFAULT};
    return op >= 0 && op <= 3 && (attribute.property_flags & needed[op]) != 0;
}

// One pass over one node: the modifications the class takes, through its setters on the
// wrapper, then the commit. The applied ones are appended to `applied` as AVAs of the
// requested values. On failure nothing of the pass is committed and an error is pending.
template <class W>
bool apply_pass(W* wrapper, TopoClassInfo& info, const Modifications& mods,
                std::initializer_list<TopoTransaction::ObjectCallback> callbacks,
                Asn1Value& applied) {
    bool set_ok = true;
    try {
        for (std::size_t j = 0; j < mods.ids.size() && set_ok; ++j) {
            TopoAttrReposit* attribute = info.find(mods.ids[j]);
            if (!attribute || !allows(*attribute, mods.operators[j]) || !attribute->setter)
                continue;
            Asn1Value value(mods.values[j]);
            if (!attribute->setter(wrapper, value, static_cast<unsigned long>(mods.operators[j]))) {
                if (!except_pending())
                    raise_failed<ProcessFailX>("(t->get_set_f())(tc, mod_vals[j], opers[j])",
                                               "cmis_toponodedb_update", __LINE__);
                set_ok = false;
                break;
            }
            Asn1Value ava;
            if (!make_ava(mods.ids[j], mods.values[j], ava) || !applied.add_component(ava))
                set_ok = step_failed();
        }
    } catch (const TopoException& e) {
        set_ok = toponodedb_support::model_failed(e);
    }
    if (!set_ok) {
        // What the pass changed so far must not reach the database with a later commit.
        wrapper->abort_trans();
        return false;
    }
    // Entered for this commit only, so that its changes are reported to the request's source.
    topo_class::CommitCallbacks entered(callbacks, wrapper);
    if (!wrapper->commit_trans())
        return raise_failed<ProcessFailX>("tc->commit_trans()", "cmis_toponodedb_update", __LINE__);
    return true;
}

} // namespace

char CMISTopologyNodeDB::set_toponodes(Asn1Value& action_type, Asn1Value& action_information) {
    std::list<TopoBlob> keys;
    Modifications mods;
    if (!read_information(action_information, keys, mods))
        return 0;
    try {
        std::vector<unsigned int> selected;
        for (unsigned int id : TopoNode::get_by_mo(keys))
            if (std::find(selected.begin(), selected.end(), id) == selected.end())
                selected.push_back(id);
        Asn1Value result;
        if (!result.start_construct(TAG_SET))
            return step_failed();
        for (unsigned int id : selected) {
            Asn1Value applied;
            if (!applied.start_construct(TAG_SET))
                return step_failed();
            {
                toponodedb_support::Wrapper<CMISTopologyNode> node(TOPONODE, request);
                if (!node)
                    return step_failed();
                node->object = TopoNode::find_instance(id);
                if (!apply_pass(node.get(), CMISTopologyNode::info(), mods,
                                {&CMISTopologyNode::attr_val_change_cb,
                                 &CMISTopologyViewNode::obj_cr_del_cb},
                                applied))
                    return 0;
            }
            // The commit emptied the working set: the node is loaded again for its view pass.
            TopoNode* node = TopoNode::find_instance(id);
            if (node->instance_of(TopoObject::TOPO_CONTAINER)) {
                toponodedb_support::Wrapper<CMISTopologyView> view(TOPOVIEW, request);
                if (!view)
                    return step_failed();
                view->object = node;
                if (!apply_pass(view.get(), CMISTopologyView::info(), mods,
                                {&CMISTopologyView::attr_val_change_cb}, applied))
                    return 0;
            }
            if (!toponodedb_support::append_id_record(id, applied, result))
                return 0;
        }
        return store_action_reply(action_type, result);
    } catch (const TopoException& e) {
        return toponodedb_support::model_failed(e);
    }
}
