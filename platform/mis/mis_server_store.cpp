// The server's hooks into the object store: what managers created comes back at start, and is
// written after each pass of the loop that changed it and at the stop.
#include "mis/mis_objects.h"
#include "mis/mis_server.h"
#include "mis/mo_store.h"
#include "vqa/debug.h"

#include <iostream>

namespace mis {

void MisServer::restore_objects() {
    std::string path = options_.runtime_dir.empty() ? std::string()
                                                    : options_.runtime_dir + "/mis/objects.db";
    store_ = std::make_unique<MoStore>(
        path, [](const std::string &text) { std::cerr << "qx_mgmtsrv: " << text << "\n"; });
    std::size_t n = store_->restore(tree_, guard_);
    if (n) {
        std::cerr << "qx_mgmtsrv: " << n << " objects kept from the last run\n";
    }
    // The FDN table's actions change its entries without a tree event.
    if (ManagedObject *fdn = tree_.find(fdn_table_name())) {
        fdn->on_action = [this](ManagedObject &table, const Oid &action, const Asn1Value &info) {
            note_object_change(table.oi());
            return fdn_table_action(table, action, info);
        };
    }
}

bool MisServer::save_objects() {
    bool kept = !store_ || store_->flush(tree_, guard_);
    if (log_tables_ && !log_tables_->commit()) {
        kept = false;
    }
    // The log tables do not write a refused pass again: changes that wait for their answers
    // were lost with it even when a later commit succeeds.
    if (!kept && !unconfirmed_.empty()) {
        unconfirmed_lost_ = true;
    }
    return kept;
}

const std::string &MisServer::store_error() const {
    static const std::string none;
    return store_ ? store_->error() : none;
}

void MisServer::note_object_change(const Asn1Value &oi, bool created) {
    if (store_) {
        store_->mark_dirty(oi, created);
    }
}

} // namespace mis
