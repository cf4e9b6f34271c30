// The browser's topology-node resolution: the node's managed-object set read from the MIS and
// sorted into proxy agents and the MIB objects below them.
#include "topo_node.h"

// The management API first: Xlib defines Status as a macro.
#include "vqa/dn_text.h"
#include "vqa/image.h"

#include "mib_browser.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include "guikit/application.h"
#include "guikit/dialog_manager.h"

namespace mibview {

namespace {

// The message with its "%s" (when it has one) replaced by `reason`, in the error dialog whose
// OK ends the program.
void fatal(int number, const char* builtIn, const std::string& reason) {
    std::string text = kp_appMessage(number, builtIn);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) {
        text.replace(at, 2, reason);
    }
    mibview_trace_line("dialog " + std::to_string(number));
    theErrDialogManager_g->post(text.c_str(), nullptr, exit_app_cb);
}

} // namespace

std::string proxyAgentOf(const std::string& objectName) {
    const std::size_t at = objectName.find("cmipsnmpProxyAgentId");
    if (at == std::string::npos) {
        return {};
    }
    // Tokens at blanks and double quotes, a run of them counting as one.
    std::vector<std::string> tokens;
    std::string token;
    for (std::size_t i = at; i < objectName.size() && tokens.size() < 2; ++i) {
        const char c = objectName[i];
        if (c == ' ' || c == '"') {
            if (!token.empty()) {
                tokens.push_back(token);
                token.clear();
            }
        } else {
            token += c;
        }
    }
    if (tokens.size() < 2 && !token.empty()) {
        tokens.push_back(token);
    }
    return tokens.size() >= 2 ? tokens[1] : std::string();
}

bool TopoNode::getInfo(std::vector<std::string>& agents, std::vector<std::string>& classes,
                       std::vector<std::string>& objects) {
    if (!mibtext::quotable(mibtext::stripQuotes(system))) {
        fatal(239, "Could not boot TopoNode object!\n\n%s",
              "The system name cannot stand in the name of an MIS object.");
        return false;
    }
    Image node(DataUnit("/systemId=name:" + system +
                        "/topoNodeDBId=NULL/topoNodeId=" + std::to_string(id)),
               DataUnit(), Platform::def_platform);
    if (node.boot() != 1) {
        fatal(239, "Could not boot TopoNode object!\n\n%s", node.get_error_string());
        node.reset_error();
        return false;
    }
    if (!node.exists()) {
        fatal(237, "TopoNode object does not exist!\n\n%s", node.get_error_string());
        return false;
    }
    const Morf set = node.get_raw(DataUnit("topoNodeMOSet"));
    for (const Morf& element : set.split_array()) {
        // The platform's normal form, whatever form the node was given the name in.
        std::string name = oi2fdn(element.get_value());
        if (name.empty()) {
            name = oi2fdn(fdn2oi(element.get_str(0).str()));
        }
        const std::string agent = proxyAgentOf(name);
        if (agent.empty()) {
            continue;
        }
        bool known = false;
        for (const std::string& a : agents) {
            known = known || a == agent;
        }
        if (!known) {
            agents.push_back(agent);
        }
        std::string className;
        if (getObjectClassName(className, name) == 0) {
            return false;
        }
        if (className.find("cmipsnmpProxyAgent") != std::string::npos) {
            continue;
        }
        objects.push_back(name);
        bool seen = false;
        for (const std::string& c : classes) {
            seen = seen || c == className;
        }
        if (!seen) {
            classes.insert(classes.begin(), className);
        }
    }
    mibview_trace_line("topo node " + std::to_string(id) + ": " + std::to_string(agents.size()) +
                       " agents, " + std::to_string(objects.size()) + " objects");
    if (agents.empty()) {
        fatal(250, "Device is not configured with an SNMP agent", {});
        return false;
    }
    return true;
}

int TopoNode::getObjectClassName(std::string& className, const std::string& name) {
    Image image(DataUnit(name), DataUnit(), Platform::def_platform);
    if (image.boot() != 1) {
        fatal(239, "Could not boot agent:\n%s", image.get_error_string());
        image.reset_error();
        return 0;
    }
    if (!image.exists()) {
        fatal(237, "TopoNode object does not exist!\n\n%s", image.get_error_string());
        image.reset_error();
        return 0;
    }
    className = image.get_str(DataUnit("objectClass")).str();
    if (className.empty()) {
        // The same class as the label the boot learnt, where the value has no text form.
        className = image.get_class().str();
    }
    return 1;
}

} // namespace mibview
