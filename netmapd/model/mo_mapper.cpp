// MOMapper: built once over the topology database service's connection settings.
#include "model/mo_mapper.h"

#include "model/topo_exception.h"
#include "objkey/unique_mo.h"
#include "storeapi/qx_db_connect_info.h"

#include <memory>

// Keeps one lazily built mapper that translates between object instances and integer ids by
// forwarding to a shared UniqueMO, which exists only between get_instance() and close_instance().
MOMapper* MOMapper::_instance = nullptr;
UniqueMO* MOMapper::_unique_mo = nullptr;

MOMapper* MOMapper::get_instance() {
    if (!_instance)
        _instance = new MOMapper();
    return _instance;
}

void MOMapper::close_instance() {
    // Both pointers are cleared after deletion, so the next get_instance() builds a new pair.
    delete _unique_mo;
    _unique_mo = nullptr;
    delete _instance;
    _instance = nullptr;
}

MOMapper::MOMapper() {
    std::unique_ptr<QXDBConnectInfo> info;
    try {
        info = std::make_unique<QXDBConnectInfo>(QXDBConnectInfo::TOPO_DB);
    } catch (const std::exception& e) {
        // Leaves `_instance` null, so a later get_instance() tries again.
        throw TopoException("MOMapper", "MOMapper()", e.what());
    }
    const auto& t = info->texts();
    _unique_mo = new UniqueMO(t[0], t[1], t[2], t[3], t[4], t[5], 0, 1000);
}

int MOMapper::get_unique_id(const TopoBlob& instance) {
    return _unique_mo->get_unique_id(instance);
}

TopoBlob MOMapper::get_moi(int id) {
    return _unique_mo->get_moi(id);
}
