// Node-database actions (report): not built yet, every action fails as a processing failure.
#include "cmis_toponodedb.h"

#include "vqa/except.h"

char CMISTopologyNodeDB::get_viewgraph(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

char CMISTopologyNodeDB::get_nodereport(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

bool make_toponodedata(CMISTopologyContainer*, unsigned int, Asn1Value&) { return raise_except<ProcessFailX>(); }
