// The MIS emulator's server: sessions of managers and adapters on one port, login against the
// users file, event discriminators, the managed-object tree answering requests, and the agent
// table routing requests on adapters' objects to their request ports.
#pragma once

#include "mis/alarm_records.h"
#include "mis/log_tables.h"
#include "mis/login_throttle.h"
#include "mis/mis_guard.h"
#include "mis/mo_tree.h"
#include "mis/users_file.h"
#include "mis/wire_conn.h"
#include "vqa/message.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace meta {
class MetaRepository;
}
class UniqueMO;

namespace mis {

class SnmpProxy;
class MoStore;

struct ServerOptions {
    std::uint16_t port = 5555; // 0: any free port (read it back with port())
    std::string bind_address = "0.0.0.0";
    std::string system_name;                   // the local system's name; the host name when empty
    std::string users_path;                    // the users file
    std::string runtime_dir;                   // where the emulator writes its runtime files
    std::uint16_t default_adapter_port = 5557; // for agents whose address is default:NULL
    long request_timeout_ms = 60000;           // a routed request silent this long fails
    // Failed logins of a name or from an address before further tries are refused for a time
    // that doubles with each failure, up to the longest lock.
    int login_free_failures = 5;
    long login_max_lock_ms = 60000;
    // Sessions: connections in all (logged in or not), logged-in sessions of one user, and the
    // slots of the total only the daemons' users (daemon_users, by name) may take, so that a
    // daemon can always log in again however many sessions others hold.
    std::size_t max_sessions = 1024;
    std::size_t max_user_sessions = 64;
    std::size_t daemon_slots = 16;
    std::vector<std::string> daemon_users;
    // A logged-in session that sends nothing for this long, and awaits no routed reply, is
    // closed (0: never); daemons' sessions are never idle, as adapters serve on their ports.
    long idle_timeout_ms = 3600000;
    // The memory all connections may hold for frames not yet whole (WireConn).
    std::size_t max_partial_bytes = std::size_t{64} << 20;
    // Test switches: the kernel's qxVersion when not empty, and how many creations of
    // agent-table entries fail first (with a processing failure), so that retries can be run.
    std::string kernel_version;
    int failing_agent_creates = 0;
    // Every relayed request and reply decoded into a message, as before their checks were made
    // on the bytes: the tests run both paths against the same frames.
    bool decode_relayed = false;
};

class MisServer {
public:
    explicit MisServer(ServerOptions options);
    ~MisServer();

    // Loads the users, builds the objects the MIS holds and listens. False with `error`.
    bool start(std::string &error);
    // Says `reason` ("DISCONNECTED") to every session and closes every connection.
    void stop(const std::string &reason);

    std::uint16_t port() const { return port_; }
    MoTree &tree() { return tree_; }
    std::size_t num_sessions() const;

private:
    struct Session;
    struct Adapter;
    // A request relayed to an adapter, until its last answer.
    struct Routed {
        int session = 0;
        std::int32_t invoke = 0;
        MessType type = 0;
        int adapter = 0;
        std::int32_t mapped = 0;
        long deadline = 0;
        int awaited = 1;    // answers still owed to a relayed cancel-get (one per cancel sent)
        bool moved = false; // a reply came since the last tick: the time-out counts anew
    };

    static void accept_cb(void *client, void *data);
    static void tick_cb(void *client, void *data);
    void on_accept();
    void on_session_pdu(int id, qxwire::Pdu &&pdu);
    // A get whose instance has a known route, relayed from its bytes; false for the full path.
    bool on_session_frame(int id, const std::uint8_t *body, std::size_t length);
    void on_session_closed(int id, const std::string &why);
    void login(Session &s, const qxwire::LoginRequest &req);
    void login_finish(Session &s, const qxwire::SaslResponse &resp);
    // Answers a failed login after a pause, without holding up other sessions.
    void refuse_login(Session &s, const std::string &why);
    // Refuses the login when failed ones have locked its user name or address.
    bool refused_by_throttle(Session& s);
    // Whether the session logs in as a daemons' user from a local process of the emulator's
    // own account: no lock refuses it, and its failures count for nobody.
    bool daemon_at_home(Session &s) const;
    // Why a proven login of `user` finds no room (empty when it does).
    std::string no_room_for(const std::string& user) const;
    bool is_daemon_user(const std::string& user) const;
    // The oldest connection not logged in from `address` once `limit` wait from there; with no
    // address, the oldest from the address where the most wait. 0: none.
    int oldest_waiting(const std::string &address, std::size_t limit) const;
    // Closes logged-in sessions silent for longer than the idle time-out.
    void close_idle(long now);
    struct KnownPlace;
    // `known`: where the request's instance was found, when the checks looked (null if not).
    bool check_request(Session &s, const Message &msg, const KnownPlace *&known);
    // The session as the checks of each object see it.
    Requester requester(const Session &s) const;
    // A session's event reports (adapter null) or an adapter's (session null).
    bool accept_event(const Message &event, const Session *session, const Adapter *adapter);
    void send_to_adapter(Adapter &a, const Message &msg);
    void on_port_challenge(Adapter &a, const qxwire::PortChallenge &challenge);
    // The login to another MIS that an agent entry stands for (peer_mis.h).
    bool start_peer_login(Adapter &a, std::string &error);
    void on_peer_login(Adapter &a, const qxwire::Pdu &pdu);
    // Sends an event of the MIS's own objects or of an adapter's request port to the MISs its
    // forwarding discriminators name (never one that came from another MIS: no loops).
    void forward_event(const Message &event);
    static void accept_resume_cb(void *client, void *data);
    void handle_control(Session &s, qxwire::Control &control);
    // `received`: the frame the request came in, while the reader still holds it.
    void handle_request(Session &s, MessagePtr msg, const qxwire::Pdu *received = nullptr);
    // Whether the session is another MIS's, whose requests were relayed there: said in the log.
    bool relayed_already(const Session &s) const;
    void send_replies(Session &s, const Message &request, const std::vector<CmisReply> &replies);

    // The agent table.
    bool route(const Asn1Value &oi, std::string &host, std::uint16_t &port,
               const ManagedObject **entry = nullptr) const;
    // The connection to a request port for the agent entries of user `owner`: only a key of a
    // session of that user proves the MIS there.
    Adapter *adapter_for(const std::string &host, std::uint16_t port, const std::string &owner,
                         std::string &error, bool peer_mis = false);
    // That connection when it is open already (null otherwise).
    Adapter *open_adapter(const std::string &host, std::uint16_t port, const std::string &owner,
                          bool peer_mis) const;
    // Records a relayed request awaiting its answers (none when unconfirmed); the id it goes
    // out under.
    std::int32_t note_routed(const Session &s, const Adapter &a, MessType type,
                             std::int32_t invoke, std::int32_t mode);
    // `peer_mis`: the address is another MIS's, logged in to as a user of its own.
    void forward(Session &s, MessagePtr msg, const std::string &host, std::uint16_t port,
                 const std::string &owner, bool peer_mis = false,
                 const qxwire::Pdu *received = nullptr);
    // Sends a cancel-get to the adapter that holds the session's get of that invoke id; false
    // when no relayed request of the session has it.
    bool forward_cancel(Session &s, Message &msg);
    void on_adapter_pdu(int id, qxwire::Pdu &&pdu);
    // A reply or error of a proven adapter, passed on to the session that asked without being
    // decoded into a message; false leaves the frame to on_adapter_pdu.
    bool on_adapter_frame(int id, const std::uint8_t *body, std::size_t length);
    using RoutedMap = std::map<std::tuple<int, std::int32_t, bool>, Routed>;
    // The entry an adapter's reply or error answers (end() when none), and whether it is a
    // cancel-get's.
    RoutedMap::iterator answered_entry(int adapter, MessType type, std::int32_t invoke,
                                       bool &cancel_answer);
    // After an answer was passed on: the entry ends with its last answer, or its time-out
    // counts anew.
    void after_answer(RoutedMap::iterator it, bool cancel_answer, char linked);
    void on_adapter_closed(int id, const std::string &why);
    void fail_routed(const Routed &r, const std::string &why);
    void relay_elsewhere(MessagePtr msg, const std::string &owner);

    // Events to the sessions whose discriminators pass them.
    void relay_event(const Message &event);
    void on_tree_event(const MoEvent &event);
    unsigned special_events(const Session &s) const;

    // Alarm records: whether a class is one, and the id of a managed object in the topology
    // store's name-to-id mapping, opened on first use (-1 when it cannot be had).
    bool is_alarm_record_class(const Oid &cls) const;
    std::int32_t managed_object_id(const Asn1Value &managed_object);

    void build_objects();
    // The created objects kept across a restart (mis_server_store.cpp).
    void restore_objects();
    // False when the objects changed could not be committed.
    bool save_objects();
    // Why the object store could not be read at start; empty when it was.
    const std::string &store_error() const;
    // Answers to changes of the MIS's own objects wait for the commit of the pass that made
    // them: one commit serves every change a read brought, and a refused one fails them all.
    struct Unconfirmed {
        int session;
        MessagePtr request;
        std::vector<CmisReply> replies;
    };
    void confirm_when_kept(Session &s, MessagePtr request, std::vector<CmisReply> replies);
    void confirm_kept();
    static void confirm_cb(void *client, void *data);
    std::vector<Unconfirmed> unconfirmed_;
    bool unconfirmed_lost_ = false; // a commit failed while they waited
    TimerHandle confirm_timer_ = 0;
    void note_object_change(const Asn1Value &oi, bool created = false);
    // Requests on a device's MIB objects below an SNMP proxy agent; false leaves them to the
    // tree and the agent table.
    bool take_snmp(Session &s, MessagePtr &msg);
    Address session_address(const Session &s) const;
    void reap();
    void log_closed(const Session &s, const std::string &why);

    ServerOptions options_;
    std::unique_ptr<meta::MetaRepository> meta_;
    MoTree tree_;
    std::map<Oid, MoClassInfo> class_info_; // from the documents, filled on first use
    std::unique_ptr<AlarmRecords> alarm_records_;
    std::unique_ptr<LogTables> log_tables_; // the logs and records in the log database
    std::unique_ptr<MoStore> store_;        // the created objects kept across a restart
    std::unique_ptr<UniqueMO> mo_ids_;
    std::unique_ptr<SnmpProxy> snmp_;
    UsersFile users_;
    MisGuard guard_;
    LoginThrottle throttle_;
    std::string secret_; // kept with the users file, for the stand-ins of unknown users
    bool accept_logged_ = false;
    TimerHandle accept_timer_ = 0;
    bool unauthenticated_logged_ = false;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    EvHandle accept_handle_ = 0;
    TimerHandle tick_ = 0;
    int next_session_ = 1;
    int next_adapter_ = 1;
    std::int32_t next_routed_id_ = 1;
    std::uint32_t next_app_number_ = 1;
    std::map<int, std::unique_ptr<Session>> sessions_;
    std::size_t discriminator_nodes_ = 0; // of all sessions' discriminators
    std::map<int, std::unique_ptr<Adapter>> adapters_;
    // (adapter, id, whether it is the answer to a cancel-get of that id that is awaited)
    RoutedMap routed_;
    // Where check_request found an instance (by its encoding): the MIS's own object, or the
    // agent entry that routes it. Kept while no object changes; managers ask again and again.
    struct KnownPlace {
        std::uint64_t changes = 0;
        const ManagedObject *held = nullptr;
        bool routed = false;
        std::string host;
        std::uint16_t port = 0;
        const ManagedObject *entry = nullptr;
        // The entry's name (the key its owner is kept by), and whether its address is another
        // MIS's: then host and port are that MIS's.
        std::string entry_key;
        bool peer = false;
    };
    // Looked up by the bytes of a request's instance, without copying them.
    struct BytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const {
            return std::hash<std::string_view>{}(bytes);
        }
    };
    std::unordered_map<std::string, KnownPlace, BytesHash, std::equal_to<>> known_places_;
    const KnownPlace &place_of(const Asn1Value &oi);
    std::vector<std::uint8_t> forward_buf_; // the frame of a reply being passed on
    std::vector<std::unique_ptr<WireConn>> dead_; // closed connections, freed after the pass
    Address mis_address_;
};

} // namespace mis
