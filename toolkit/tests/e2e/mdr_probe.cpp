// Logs in to the MIS, learns the "QX Topology" classes through the metadata client and prints
// what it learned and how many repository requests each step sent (one invoke id per request).
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"

#include "meta/meta_repository.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: toolkit_mdr_probe HOST:PORT\n";
        return 2;
    }
    // The labels the management API knows, from the same documents the MIS serves.
    meta::MetaRepository labels;
    meta::MetaError error;
    if (!labels.load_directory(meta::MetaRepository::shipped_documents_dir(), error)) {
        std::cerr << "toolkit_mdr_probe: " << error.text() << "\n";
        return 1;
    }
    Platform& p = Platform::def_platform;
    if (!p.connect(DataUnit(argv[1]), DataUnit("qx_mdr_probe"), 10.0)) {
        std::cerr << "toolkit_mdr_probe: " << p.get_error_string() << "\n";
        return 1;
    }
    MIS_SAP = p.get_raw_sap();
    auto sent = [] { return MIS_SAP->invoke_counter(); };
    Oid node_db, node;
    OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeDB", node_db);
    OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNode", node);

    auto before = sent();
    auto* oc = new MT_BaseOC(node_db, 0, 1, 0, nullptr);
    std::cout << "class state=" << oc->get_state() << " attrs=" << oc->num_attributes()
              << " requests=" << sent() - before << std::endl;
    before = sent();
    bool ok = MdrSubr::update_subord_oc(0);
    MT_BaseOC* sub = MT_BaseOC::find(node);
    std::cout << "discovery ok=" << ok << " topoNode="
              << (sub ? std::to_string(sub->num_attributes()) : std::string("missing"))
              << " requests=" << sent() - before << std::endl;
    before = sent();
    OidArray attrs;
    MdrSubr::get_all_attrs(node, attrs);
    MdrSubr::update_subord_oc(0);
    std::cout << "second lookup attrs=" << attrs.size() << " requests=" << sent() - before
              << std::endl;
    return 0;
}
