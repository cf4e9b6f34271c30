// Apply's step for the agents of the node it writes: the default agents the agent page lists
// are created on the MIS under the node's name.
#pragma once

class Node;
class ObjectConfig;

// False when the agents could not be written; the models report their own failures.
bool apply_agents(ObjectConfig& config, Node& node);
