// Node-database actions (update): not built yet, every action fails as a processing failure.
#include "cmis_toponodedb.h"

#include "vqa/except.h"

char CMISTopologyNodeDB::set_toponodes(Asn1Value&, Asn1Value&) { return raise_except<ProcessFailX>(); }

