// The node database's whole-map actions: the view graph (every view with the views that hold
// it) in one reply, and the node report (id, name, type and children of every node) in linked
// replies of a configured number of records, so that no reply grows with the map.
#include "cmis_toponodedb.h"

#include "cmis_toponode.h"
#include "cmis_toponodedb_support.h"
#include "model/topo_container.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "pending_request.h"
#include "reply_bytes.h"
#include "topo_server_globals.h"
#include "vqa/except.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

bool is_null(const Asn1Value& information) {
    return !information.empty() && information.tag() == TAG_NULL;
}

bool start_set(Asn1Value& value) {
    value.clear();
    return value.start_construct(TAG_SET) || toponodedb_support::step_failed();
}

// A name or type as the attribute getters give it: up to the first NUL.
std::string_view text_of(const std::string& text) {
    return std::string_view(text.c_str(), std::strlen(text.c_str()));
}

} // namespace

bool make_toponodedata(CMISTopologyContainer* node_wrapper, unsigned int id, Asn1Value& out) {
    auto* wrapper = static_cast<CMISTopologyNode*>(node_wrapper);
    try {
        wrapper->object = TopoNode::find_instance(id);
    } catch (const TopoException& e) {
        return toponodedb_support::model_failed(e);
    }
    Asn1Value id_value, name;
    if (!toponodedb_support::getter_value(get_name, wrapper, name))
        return false;
    out.clear();
    return (out.start_construct(TAG_SEQ) && id_value.encode_unsigned(TAG_INT, id) &&
            out.add_component(id_value) && out.add_component(name)) ||
           toponodedb_support::step_failed();
}

char CMISTopologyNodeDB::get_viewgraph(Asn1Value& action_type, Asn1Value& action_information) {
    if (!is_null(action_information))
        return raise_except<NoSuchX>();
    try {
        Asn1Value result;
        if (!start_set(result))
            return 0;
        for (unsigned int view_id : TopoContainer::get_all_views()) {
            toponodedb_support::Wrapper<CMISTopologyNode> wrapper(TOPONODE, request);
            if (!wrapper)
                return toponodedb_support::step_failed();
            Asn1Value view, parents, record;
            if (!make_toponodedata(wrapper.get(), view_id, view) || !start_set(parents))
                return 0;
            // Copied: re-pointing the wrapper at each parent leaves the view's list alone, but
            // the loop must not depend on that.
            const TopoNode::IdList parent_ids = wrapper->object->get_parents_ids();
            for (unsigned int parent_id : parent_ids) {
                Asn1Value parent;
                if (!make_toponodedata(wrapper.get(), parent_id, parent))
                    return 0;
                if (!parents.add_component(parent))
                    return toponodedb_support::step_failed();
            }
            if (!record.start_construct(TAG_SEQ) || !record.add_component(view) ||
                !record.add_component(parents) || !result.add_component(record))
                return toponodedb_support::step_failed();
        }
        return store_action_reply(action_type, result);
    } catch (const TopoException& e) {
        return toponodedb_support::model_failed(e);
    }
}

char CMISTopologyNodeDB::get_nodereport(Asn1Value& action_type, Asn1Value& action_information) {
    if (!is_null(action_information))
        return raise_except<NoSuchX>();
    const int per_reply = std::max<int>(1, TopoServerGlobals::number_of_elements_per_response);
    const Asn1Value& oc = request->orig_msg->oc();
    const Asn1Value oi = get_object_instance();
    try {
        // The records of a reply are assembled in one buffer, every reply from the same one.
        std::vector<std::uint8_t> records;
        int in_chunk = 0;
        // The records come a page at a time straight from the database, loading no node, so
        // that neither the list of ids nor the rows behind it grow with the map.
        const bool walked = TopoNode::walk_node_records([&](const TopoNode::WalkRecord& node) {
            append_node_record(records, node.id, text_of(node.name), text_of(node.type_name),
                               node.children);
            if (++in_chunk == per_reply) {
                if (!send_linked_action_reply(oc, oi, action_type, set_of_records(records)))
                    return false;
                records.clear();
                in_chunk = 0;
            }
            return true;
        });
        if (!walked)
            return 0;
        if (in_chunk > 0 &&
            !send_linked_action_reply(oc, oi, action_type, set_of_records(records)))
            return 0;
        Asn1Value empty;
        if (!start_set(empty) ||
            !send_linked_action_reply(TopoServerGlobals::null_asn, TopoServerGlobals::null_asn,
                                      action_type, empty))
            return 0;
        response = nullptr;
        return 1;
    } catch (const TopoException& e) {
        return toponodedb_support::model_failed(e);
    }
}
