// MOMapper: the process-wide translator between encoded managed-object instance names and the
// integer ids that the topology tables hold, over the persistent mapping of UniqueMO.
#pragma once

#include "model/topo_blob.h"

class UniqueMO;

class MOMapper {
public:
    static MOMapper* get_instance();
    // Forgets the mapper, so that the next get_instance opens the mapping anew (tests).
    static void close_instance();

    int get_unique_id(const TopoBlob& instance);
    TopoBlob get_moi(int id);

    static MOMapper* _instance;
    static UniqueMO* _unique_mo;

private:
    MOMapper();
};
