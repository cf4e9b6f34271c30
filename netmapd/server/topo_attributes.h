// The attribute accessors of the topology classes: the value form of every attribute, the
// shared encoders and decoders, and the getters and setters of the database settings objects
// and the types. The classes' attribute tables name them; the node and view accessors join
// them with the completed node model.
#pragma once

#include "cmis_topology_container.h"
#include "model/topo_blob.h"

#include <list>
#include <string>
#include <vector>

class TopoNodeDB;
class TopoType;
class TopoTypeDB;
class TopoViewDB;

// A wrapper class's base: the pointer to the wrapped persistent object is its first own field.
template <class T> class CMISTopologyWrapper : public CMISTopologyContainer {
public:
    CMISTopologyWrapper(PendingRequest* request, T* object)
        : CMISTopologyContainer(request), object(object) {}
    T* object;
};

// Shared encoders: a stored value (empty blob: the empty value), a SET of node ids (from the
// last id to the first), a SET of names (in list order).
bool get_blob(const TopoBlob& blob, Asn1Value& value);
bool get_toponodes(const std::vector<unsigned>& ids, Asn1Value& value);
bool get_topotypes(const std::list<std::string>& names, Asn1Value& value);
// Shared decoders; false with a pending error when a component does not decode.
bool make_toponodes_list(const Asn1Value& value, std::vector<unsigned>& ids);
bool make_topotypes_list(const Asn1Value& value, std::list<std::string>& names);
bool make_blob(const Asn1Value& value, TopoBlob& blob);

// topoNodeDB (the node-database settings object, read as held in memory).
bool get_nodedbid(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_alllayers(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_allstatus(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_stateprop(CMISTopologyContainer* wrapper, Asn1Value& value);
bool set_alllayers(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_allstatus(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_stateprop(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);

// topoTypeDB and topoViewDB.
bool get_typedbid(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_viewdbid(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value);
bool set_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);

// topoType (wrapper: CMISTopologyWrapper<TopoType>).
bool get_typeid(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_allbaseof(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_allderivedfrom(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_alllegalarcs(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_alllegalchildren(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_baseof(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_defaultlayer(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_derivedfrom(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_drawmethod(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_legalarcs(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_legalchildren(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_maxtoplevel(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_maxvisiblelevel(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_userdataattrs(CMISTopologyContainer* wrapper, Asn1Value& value);
bool set_defaultlayer(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_drawmethod(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_legalarcs(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_legalchildren(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_maxtoplevel(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_maxvisiblelevel(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_userdataattrs(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);

// topoNode (wrapper: CMISTopologyWrapper<TopoNode>): the plain attributes and the relations.
bool get_nodeid(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_name(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_type(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_layer(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_state(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_nodeseverity(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_propseverity(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_propup(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_criticalcount(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_majorcount(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_minorcount(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_warningcount(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_indeterminatecount(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_parents(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_peers(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_proppeers(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_userdata(CMISTopologyContainer* wrapper, Asn1Value& value);
bool set_name(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_type(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_layer(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_state(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_propup(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_proppeers(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_userdata(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
// The alarm counts change only through alarm records: these accept and change nothing.
bool set_criticalcount(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_majorcount(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_minorcount(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_warningcount(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_indeterminatecount(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);

// topoNode: the composite attributes and those that depend on the node's implementing class.
bool get_children(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_displaystatus(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_geolocation(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_moset(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_monitor(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_arrayvisiblechildren(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_arrayorientation(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_arraynumcols(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_arraycellsize(CMISTopologyContainer* wrapper, Asn1Value& value);
bool get_buspoints(CMISTopologyContainer* wrapper, Asn1Value& value);
bool set_displaystatus(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_geolocation(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_moset(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_parents(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_peers(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_propseverity(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_monitor(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_arrayvisiblechildren(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_arrayorientation(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_arraynumcols(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_arraycellsize(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
bool set_buspoints(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long op);
