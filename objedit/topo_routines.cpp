// The topology routines over the topology client library.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "topo_routines.h"

#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"
#include "main_callbacks.h"
#include "topo_names.h"
#include "vqa/album.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Turns typed texts into topology objects and asks the topology library, the resolver and the
// agent album for names and addresses. The longest path is prepare_new_node, which splits its
// lists with words, reads ids with get_node_id and bus points with get_location, and fills a node
// in memory until the first refusal. get_location hands each part to read_coordinate, where an
// empty part counts as 0 and trailing characters are refused. get_fdn_table and agent_included_cb
// share the deriving_agents flag, which tells a listing from a later arrival.
bool read_coordinate(const std::string& text, long& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = v;
    return true;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

bool get_location(const std::string& text, QXTopoNode::Location& point) {
    point = {};
    if (text.empty())
        return true;
    const auto first = text.find(':');
    // A missing first ':' is carried over as npos, because first + 1 would wrap to 0 and restart
    // the search.
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    // For "10:20:5" the colons are at 2 and 5, so y is two characters from index 3. "5::7" gives y
    // = 0, while "1:2:3:4" fails since the last part is "3:4". The && stops at the first bad part,
    // so on false the point may be partly filled.
    return read_coordinate(text.substr(0, first), point.x) &&
           read_coordinate(text.substr(first + 1, second - first - 1), point.y) &&
           read_coordinate(text.substr(second + 1), point.z);
}

std::vector<QXTopoNodeDn> find_topo_nodes(const std::string& name, QXStatus& status) {
    std::vector<QXTopoNodeDn> nodes;
    // The status is the caller's only way to tell a failed lookup from a name that no node has, as
    // both give an empty list.
    status = QXTopoPlatform::instance()->find_nodes_by_name(name, nodes, {});
    if (!status)
        nodes.clear();
    return nodes;
}

std::vector<std::string> get_topo_pathnames(QXTopoNode& node,
                                            const std::function<void(const std::string&)>& report) {
    std::vector<std::string> paths;
    // A failed load is reported but does not end the routine: the path names are still asked for,
    // and the caller gets whatever that second step put in the list. An empty report function is
    // allowed and is tested before each call.
    QXStatus s = node.load_some_attributes(QXTopoNode::get_valid_attributes(0, 0));
    if (!s && report)
        report(get_error_str(s));
    s = node.get_topology_pathnames(paths);
    if (!s && report)
        report(get_error_str(s));
    return paths;
}

std::string get_address(const std::string& host) {
    if (host.empty())
        return {};
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid and
    // INET_ADDRSTRLEN large enough.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    // The address lies inside the resolver's list, so it must be turned into text before
    // freeaddrinfo releases that list.
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    freeaddrinfo(found);
    return text;
}

bool is_valid_host(const std::string& host) {
    if (host.empty())
        return false;
    addrinfo* found = nullptr;
    // Without hints any address family counts, so a host with only an IPv6 address is valid here
    // although get_address returns an empty text for it.
    const bool known = getaddrinfo(host.c_str(), nullptr, nullptr, &found) == 0;
    if (found)
        freeaddrinfo(found);
    return known;
}

std::string itoa(int n) {
    return std::to_string(n);
}

bool add_parent_to_node(const QXTopoNodeDn& dn, const QXTopoNodeDn& parent) {
    QXTopoNode node(dn);
    QXIntegerSet parents(QXTopoNode::NUM_ATTRIBUTES);
    parents.insert(QXTopoNode::PARENTS);
    // The order matters: each step runs only if the one before it succeeded, so nothing is stored
    // after a failed load or a refused parent.
    return node.load_some_attributes(parents) && node.add_parent(parent) &&
           node.store_all_attributes();
}

namespace {

// While the album is derived again, its images are listed, not announced as new entries.
bool deriving_agents = false;

// Passes an inclusion event on to agent_added_cb only outside the derive call in get_fdn_table,
// whose images the caller reads from the list instead.
void agent_included_cb(void* client, void* event) {
    if (!deriving_agents)
        agent_added_cb(client, event);
}

} // namespace

bool get_fdn_table(std::vector<std::string>& list) {
    static std::unique_ptr<Album> agent_album;
    list.clear();
    if (!agent_album) {
        // Built in a local first and moved to the static only after the derivation is accepted. If
        // that fails, the half-made album is dropped and the next call starts over.
        auto album = std::make_unique<Album>(DataUnit("agent_list"), Platform::def_platform);
        album->set_prop(DataUnit("TRACKMODE"), DataUnit("TRACK"));
        album->set_prop(DataUnit("AUTOIMAGE"), DataUnit("YES"));
        if (!album->set_derivation(DataUnit("agentTableType=\"CMIP\"/*")))
            return false;
        album->when(DataUnit("IMAGE_INCLUDED"), agent_included_cb, nullptr);
        agent_album = std::move(album);
    }
    // The flag must cover just the derive call and be cleared before its result is tested, or a
    // failed derivation would leave later agents unannounced.
    deriving_agents = true;
    const bool derived = agent_album->derive();
    deriving_agents = false;
    if (!derived)
        return false;
    for (AlbumImage* image = agent_album->first_image(); image; image = image->next_image())
        list.push_back(getAgentId(*image));
    return true;
}

// Checks the parent first, then the linked peers, the visible children and the bus points, and
// returns at the first refusal. The node and link_name are reset on entry but may be partly filled
// after a refusal, so use them only when the result converts to false.
CreateRefusal prepare_new_node(const CreateTexts& texts, QXTopoNode& node, std::string& link_name) {
    node = QXTopoNode();
    node.set_name(texts.name);
    link_name.clear();

    QXTopoNodeDn parent;
    bool have_parent = false;
    if (!texts.parent.empty()) {
        // get_node_id shortens its argument to the host part, so it works on a copy: "hostA:12"
        // leaves "hostA" and returns 12, and a plain "12" leaves the default server's name.
        std::string host = texts.parent;
        const long id = get_node_id(host);
        if (id == -1)
            return {500, "Invalid parent id"};
        parent = QXTopoNodeDn(host, id);
        have_parent = true;
    } else if (texts.link.empty()) {
        return {501, "Parent or peers must be set"};
    }

    if (!texts.link.empty()) {
        std::vector<QXTopoNodeDn> peers;
        const std::vector<std::string> ids = words(texts.link);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::string host = ids[i];
            const long id = get_node_id(host);
            if (id == -1)
                return {502, "Error creating link: incorrect id"};
            QXTopoNodeDn dn(host, id);
            peers.push_back(dn);
            QXTopoNode peer(dn);
            if (!peer.exists())
                return {503, "Error creating link: object doesn't exist"};
            std::string name;
            // Peers before the last need only their names. The last one is loaded whole because
            // its parents may have to supply the new node's parent.
            if (i + 1 < ids.size()) {
                QXIntegerSet only_name(QXTopoNode::NUM_ATTRIBUTES);
                only_name.insert(QXTopoNode::NAME);
                peer.load_some_attributes(only_name);
                peer.get_name(name);
                link_name = name;
            } else {
                peer.load_all_attributes();
                peer.get_name(name);
                // With two peers named "r1" and "r2", the first pass sets "r1" and the last one
                // appends "-r2", giving "r1-r2".
                link_name += "-" + name;
                if (!have_parent) {
                    std::vector<QXTopoNodeDn> views;
                    peer.get_parents(views);
                    // A link whose last node lies in no view has nowhere to go.
                    if (views.empty())
                        return {501, "Parent or peers must be set"};
                    // Without an explicit parent, the link goes into the first view that holds its
                    // last peer. A parent given in the options takes precedence.
                    parent = views.front();
                }
            }
        }
        node.set_links(peers);
    }
    node.set_parents({parent});
    node.set_type_name(texts.type);
    // Comes after set_name(texts.name) so that the name built from the peers replaces the typed
    // one.
    if (!link_name.empty())
        node.set_name(link_name);

    // For types other than monitor and array the visible children are ignored, not refused, and
    // their ids are not even parsed.
    if (!texts.visible_children.empty() &&
        (QXTopoType::is_monitor(texts.type) || QXTopoType::is_array(texts.type))) {
        std::vector<QXTopoNodeDn> children;
        for (std::string host : words(texts.visible_children)) {
            const long id = get_node_id(host);
            if (id == -1)
                return {504, "Error visible child: incorrect id"};
            QXTopoNodeDn dn(host, id);
            if (!QXTopoNode(dn).exists())
                return {505, "Error visible child: Object doesn't exist"};
            children.push_back(dn);
        }
        if (QXTopoType::is_monitor(texts.type))
            node.set_monitor_visible_children(children);
        else
            node.set_array_visible_children(children);
    }

    // Only a bus needs points. "0:0:0 10:20:0" gives two and passes. An empty text yields no words
    // and is refused by the count, and a malformed point gets the same message.
    if (QXTopoType::is_bus(texts.type)) {
        std::vector<QXTopoNode::Location> points;
        for (const std::string& token : words(texts.bus_locations)) {
            QXTopoNode::Location point;
            if (!get_location(token, point))
                return {506, "Must enter at least 2 points for bus"};
            points.push_back(point);
        }
        if (points.size() < 2)
            return {506, "Must enter at least 2 points for bus"};
        node.set_bus_logical_locations(points);
    }
    return {};
}
