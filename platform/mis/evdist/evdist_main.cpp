// qx_evdist [-port P] [-instance N]: a test event-distribution server. It listens on its
// port (on the address of QX_MPA_BIND, as the daemons' request ports), logs in to the MIS
// (QX_MIS_DEFAULT_HOST, else 127.0.0.1), enters its title ("qx_evdist" instance N, default 1)
// in the name service as a persistent entry, so that a restarted name server still pushes to
// it, whose presentation address is "{,,,ADDRESS:PORT}" (127.0.0.1 when it listens on every
// address), prints "qx_evdist: ready on port PORT", then prints one line "update ber:HEX" (the
// action information) for each update action received.
#include "dirclnt/aet_names.h"
#include "dirclnt/aet_remote.h"
#include "evloop/evloop.h"
#include "meta/meta_repository.h"
#include "mis/mis_names.h"
#include "mis/value_text.h"
#include "protoad/protoad.h"
#include "vqa/message_sap.h"
#include "vqa/platform.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

MessageSAP listener;

void on_request(void*, void*) {
    Message* m = nullptr;
    while (listener.receive(m) == 1 && m) {
        Oid type;
        if (m->type() == ACTION_REQ && m->action_type().decode_oid(type) &&
            type == AETNames::get_ns_updateaction())
            std::cout << "update " << mis::format_ber_text(m->action_info()) << std::endl;
        else
            std::cout << "other " << m->type() << std::endl;
        Message::delete_message(m);
        m = nullptr;
    }
}

int fail(const std::string& why) {
    std::cerr << "qx_evdist: " << why << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    ::umask(077);
    int port = 0;
    long instance = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "-port")
            port = std::atoi(argv[i + 1]);
        else if (a == "-instance")
            instance = std::atol(argv[i + 1]);
        else
            return fail("usage: qx_evdist [-port P] [-instance N]");
    }
    std::string error;
    const std::string bind = request_port_bind_address();
    if (port < 0 || port > 65535 || !listener.listen(static_cast<std::uint16_t>(port), bind, error))
        return fail("cannot listen: " + error);
    listener.set_receive_callback(on_request, &listener);

    meta::MetaRepository labels;
    mis::names::load_metadata(labels, "qx_evdist");
    const char* host = std::getenv("QX_MIS_DEFAULT_HOST");
    Platform& p = Platform::def_platform;
    if (!p.connect(DataUnit(host && *host ? host : "127.0.0.1"), DataUnit("qx_evdist"), 30.0))
        return fail(p.get_error_string());

    Oid title;
    if (!AETGlobals::make_up_aetitle("qx_evdist", instance, title))
        return fail("bad instance");
    AETRemoteImpl remote;
    AETNames names(&remote);
    Address paddr;
    const std::string reach = bind == "0.0.0.0" || bind == "::" ? "127.0.0.1" : bind;
    if (build_cmot_config_address(nullptr, reach.c_str(), listener.local_port(), paddr) != 1)
        return fail("no address");
    AETNames::NS_Result result = 0;
    if (!names.put_aetitle(title, result, paddr, Address(), {}, AETNames::t_persistent))
        return fail("the name service did not take the title");
    std::cout << "qx_evdist: ready on port " << listener.local_port() << std::endl;
    dispatch_main_loop();
    return 0;
}
