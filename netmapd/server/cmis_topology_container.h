// CMISTopologyContainer: the short-lived wrapper of one managed-object instance for one request;
// at once the request's filter evaluator on that instance, the holder of the instance's reply
// and the handle on the topology transaction. GDMOType names the seven classes; the classes
// register their factory and their initialisation here, so the engine knows none of them.
#pragma once

#include "toolkit/mitauxfilt.h"
#include "vqa/asn1_value.h"
#include "vqa/message.h"
#include "vqa/oid.h"

#include <cstdint>
#include <string>

namespace netmapd {
class PendingRequest;
}
using netmapd::PendingRequest;

enum GDMOType : std::int32_t {
    TOPONODEDB = 0,
    TOPONODE = 1,
    TOPOTYPEDB = 2,
    TOPOTYPE = 3,
    TOPOVIEWDB = 4,
    TOPOVIEW = 5,
    TOPOVIEWNODE = 6,
};
inline constexpr int GDMO_TYPE_COUNT = 7;

class CMISTopologyContainer : public Filter {
public:
    explicit CMISTopologyContainer(PendingRequest* request);
    // Virtual: the engine destroys wrappers of every class through the base.
    ~CMISTopologyContainer() override;

    // The wrapper of the class for the request; null for a type outside 0 to 6, for a class
    // that is not registered, or when the construction left a pending error (that stays).
    static CMISTopologyContainer* create_object(GDMOType type, PendingRequest* request);

    // A class's wrapper builder (null persistent object) and its class initialisation.
    using Factory = CMISTopologyContainer* (*)(PendingRequest* request);
    using Initializer = void (*)();
    static void register_class(GDMOType type, Factory factory, Initializer initialize);
    // A class may answer a best-effort scoped get without a filter that reaches every one of
    // its instances in one pass, without a wrapper per instance: WHOLE_GET_NOT_TAKEN (nothing
    // sent) for a request it leaves to the wrappers, WHOLE_GET_FAILED with the model's reason
    // when reading the instances failed. Registering a class's factory drops its pass.
    enum WholeGetOutcome { WHOLE_GET_NOT_TAKEN, WHOLE_GET_ANSWERED, WHOLE_GET_FAILED };
    using WholeGet = WholeGetOutcome (*)(PendingRequest* request, std::string& reason);
    static void register_whole_get(GDMOType type, WholeGet pass);
    static WholeGet whole_get(GDMOType type);
    // Runs the registered initialisations in the order topoNodeDB, topoNode, topoTypeDB,
    // topoType, topoViewDB, topoView, topoViewNode.
    static void initialize_classes();

    char need_type(const Asn1Value& attributeId) override;
    char need_value(const Asn1Value& attributeId) override;
    void end_filter(FilterResult result) override;
    virtual char start_get_req(Asn1Value& attributeIdList) = 0;
    virtual char start_set_req(Asn1Value& modificationList) = 0;
    virtual char start_create_req(Asn1Value& attributeList) = 0;
    virtual char start_delete_req() = 0;
    virtual char start_action_req(Asn1Value& actionType, Asn1Value& actionInformation) = 0;
    virtual char start_event_req(Asn1Value& eventInformation) = 0;
    virtual char commit_trans();
    virtual char abort_trans();
    virtual Asn1Value get_object_instance();

    char committed = 0;
    Asn1Value object_instance;
    Asn1Value reply_attributes;
    FilterResult filter_result = FILTER_FALSE;
    Message* response = nullptr;
    PendingRequest* request;
};

// The accessors of one attribute: a getter encodes the wrapped object's attribute into the
// value, a setter applies a value under a modify operator.
using AttrGetter = bool (*)(CMISTopologyContainer* wrapper, Asn1Value& value);
using AttrSetter = bool (*)(CMISTopologyContainer* wrapper, Asn1Value& value,
                            unsigned long modify_operator);

// What a class knows of one of its attributes, from the metadata cache and its attribute table.
class TopoAttrReposit {
public:
    TopoAttrReposit(const Oid& attributeId, const Oid& objectClassId);

    Oid attr_oid;
    Asn1Value value;
    std::uint32_t attr_index = 0;
    std::uint32_t property_flags = 0;
    unsigned long matching_rules = 0;
    Asn1Value default_value;
    bool mandatory = false;
    AttrGetter getter = nullptr;
    AttrSetter setter = nullptr;
};

// Modify operators that the operation flags permit.
inline constexpr std::uint32_t TOPO_OP_REPLACE = 4;
inline constexpr std::uint32_t TOPO_OP_ADD_VALUES = 8;
inline constexpr std::uint32_t TOPO_OP_REMOVE_VALUES = 16;
inline constexpr std::uint32_t TOPO_OP_SET_TO_DEFAULT = 32;
