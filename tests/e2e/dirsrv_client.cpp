// A small program on the name-service client library, as a manager uses it: it logs in to the
// MIS (QX_MIS_DEFAULT_HOST, else 127.0.0.1) and, through the library's remote implementation,
//   get NAME INSTANCE   prints "found FORM VALUE" with the title's presentation address, or
//                       "absent";
//   add NAME INSTANCE   adds the title (volatile, with an address of its own) and prints
//                       "added", or "refused RESULT" with the library's result code;
//   list                prints one line per title of the table, dotted.
// Exit status 0, or 1 when the name service did not answer.
#include "dirclnt/aet_names.h"
#include "dirclnt/aet_remote.h"
#include "meta/meta_repository.h"
#include "mis/mis_names.h"
#include "vqa/platform.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    meta::MetaRepository labels;
    mis::names::load_metadata(labels, "aetclient");
    const char* host = std::getenv("QX_MIS_DEFAULT_HOST");
    if (!Platform::def_platform.connect(DataUnit(host && *host ? host : "127.0.0.1"),
                                        DataUnit("qx_aetclient"), 30.0)) {
        std::cerr << "aetclient: " << Platform::def_platform.get_error_string() << "\n";
        return 1;
    }
    AETRemoteImpl remote;
    AETNames names(&remote);
    AETNames::NS_Result result = 0;
    const std::string cmd = argv[1];
    if (cmd == "get" && argc == 4) {
        Oid title;
        if (!AETGlobals::make_up_aetitle(argv[2], std::atol(argv[3]), title))
            return 2;
        Address paddr, mpa;
        if (!names.get_aetitle(title, result, paddr, &mpa))
            return 1;
        if (result == AETNames::r_found)
            std::cout << "found " << paddr.form() << " " << paddr.value().str() << std::endl;
        else
            std::cout << "absent" << std::endl;
        return 0;
    }
    if (cmd == "add" && argc == 4) {
        Oid title;
        if (!AETGlobals::make_up_aetitle(argv[2], std::atol(argv[3]), title))
            return 2;
        const DataUnit record = AETCache::encode(Address(3, 8, DataUnit("{,,,127.0.0.1:9}")),
                                                 Address(), std::vector<DataUnit>{});
        if (names.add_aetitle(title, result, record, AETNames::t_volatile))
            std::cout << "added" << std::endl;
        else
            std::cout << "refused " << result << std::endl;
        return 0;
    }
    if (cmd == "list") {
        OidArray titles;
        if (!names.list_aetitles(Oid(), result, titles, AETNames::s_initial))
            return 1;
        for (std::size_t i = 0; i < titles.size(); ++i)
            std::cout << titles[i].dotted() << "\n";
        std::cout << "end of list" << std::endl;
        return 0;
    }
    return 2;
}
