// The last step of the property window's Apply: the node's own agents (the default agents of
// the agent page) written to the MIS under the name of the node just written.
#pragma once

class ObjectConfig;
class Node;

// Each default agent of agent_list takes `node`'s name, is read from the MIS and written
// (created when it is not there); each model reports its own failures. False when one of them
// failed.
bool apply_agents(ObjectConfig& config, Node& node);
