// The browser's view of one node of the network map: the SNMP proxy agents among its managed
// objects, and the MIB objects below them with their classes. Every failure here is one the
// browser cannot go on from: its error dialog ends the program on OK (status 255).
#pragma once

#include <string>
#include <vector>

namespace mibview {

class TopoNode {
public:
    // `system` is the MIS system that holds the topology, with its double quotes.
    TopoNode(int id, const char* system) : system(system ? system : ""), id(id) {}

    // Appends the node's proxy agents (in the order of its managed-object set, once each), the
    // classes of the objects below them (each new one in front) and those objects' names (in
    // set order). False after the fatal error dialog; the lists then hold what was found.
    bool getInfo(std::vector<std::string>& agents, std::vector<std::string>& classes,
                 std::vector<std::string>& objects);
    // The class of the MIS object `name` into `className`: 1, or 0 after the fatal dialog.
    static int getObjectClassName(std::string& className, const std::string& name);

    std::string system;
    int id;
};

// The proxy agent's name in a normal-form object name holding "cmipsnmpProxyAgentId": the
// second token of the text from there on, cut at blanks and double quotes; empty when none.
std::string proxyAgentOf(const std::string& objectName);

} // namespace mibview
