// Node-database actions (queries): not built yet, every action fails as a processing failure.
#include "cmis_toponodedb.h"

#include "vqa/except.h"

char CMISTopologyNodeDB::get_toponodes_by_something(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

char CMISTopologyNodeDB::get_toponodes(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

char CMISTopologyNodeDB::get_modata(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

char CMISTopologyNodeDB::get_nodeattrlist(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

