// ToJava: the Java bridge. The process loads one Java virtual machine (init); each worker thread
// owns one ToJava object through which it calls one Java agent. Every call blocks its thread and
// answers a boolean; after false, `status` says why. Java agents are JMX agents, reached by the
// client class through their connectors; docs/torq.md has the names, texts and codes.
//
// Settings (environment first, then the installation settings file):
//   QX_TORQ_CLASSPATH     the virtual machine's class path; else CLASSPATH; else
//                         $QX_HOME/classes/qx_torq.jar:$QX_HOME/classes
//   QX_TORQ_CLIENT_CLASS  the gateway's Java client class, slash-separated (qx/torq/TorqClient)
#pragma once

#include "vqa/data_unit.h"
#include "vqa/debug.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JavaVM_;

// The bridge's channel (off, standard error); the gateway switches it on with its own.
extern DebugI18n to_java_debug;

class ToJava {
public:
    // Status codes the gateway gives meaning to.
    enum : std::int32_t {
        CONNECT_FAILED = 200,
        CONNECTION_LOST = 201,
        CANNOT_TRANSLATE = 202,
        NO_SUCH_METHOD = 204,
        // No answer within the call's bound; the connection was dropped (the next connect
        // opens a new one).
        CALL_TIMED_OUT = 205,
    };
    // The bounds of a connect (with its handshake) and of each call, in milliseconds; they
    // take effect on the next connect. Defaults 20 s and 60 s; 0 or less keeps the bound.
    static void set_timeouts(int connect_ms, int call_ms);
    static int connect_timeout_ms();
    static int call_timeout_ms();
    using TextList = std::vector<std::string>;
    using TextLists = std::vector<TextList>;

    // First member on purpose: callers read and write it as the object's status word.
    std::int32_t status = 0;
    // After a failed call_set or call_create: the place in its attribute lists of the
    // attribute the failure is about; -1 when it is about none.
    std::int32_t failed_at = -1;

    ToJava() = default;
    ~ToJava();
    ToJava(const ToJava&) = delete;
    ToJava& operator=(const ToJava&) = delete;

    // Loads the virtual machine once, on the main thread before any worker; true when it runs.
    static bool init();
    // The class path and the client class the settings give; the client class is read once,
    // on first use, for the life of the process.
    static std::string class_path();
    static const std::string& client_class();

    // True when `java_class` (slash-separated) loads in the virtual machine.
    bool verify_installation(const DataUnit& java_class);

    // The calls on agents, through an object of the client class (connect names it, slash-
    // separated). connect keeps a connection that is open to the same address; a call that finds
    // the connection lost answers CONNECTION_LOST, and reconnect (or the next connect) opens a
    // new one. Texts are bytes; the agent's failures come back as management error reply
    // types (below 200) or the codes above.
    bool connect(const DataUnit& host, int port, const DataUnit& adaptor,
                 const DataUnit& java_class);
    bool reconnect();
    bool call_get_all_objects(const DataUnit& domain, TextList& names);
    bool get_objects_by_oc(const std::string& java_class, const std::string& domain,
                           TextList& names);
    bool call_get(const DataUnit& object, const DataUnit& naming_value, const TextList& names,
                  const TextList& types, TextLists& values);
    bool call_set(const DataUnit& object, const TextList& names, const TextList& types,
                  const TextLists& values);
    bool call_create(const DataUnit& object, const DataUnit& java_class, const TextList& names,
                     const TextList& types, const TextLists& values);
    bool call_delete(const DataUnit& object);
    bool call_action(const DataUnit& object, const DataUnit& method, const TextList& info,
                     const DataUnit& info_type, const DataUnit& reply_type, TextList& result);

    // Storage defined by the program that uses the bridge.
    static JavaVM_* jvm;
    static bool is_initialized;

    // Closes the connection (the object stays usable; the next connect opens a new one).
    void disconnect();

private:
    struct Call;
    // Closes the connection and lets the client object go.
    void drop_client();
    // The calling thread's JNI environment, attached on first use; null when there is none.
    void* env();
    bool attached_ = false;
    // The client object and its class (global references), once connect made it.
    void* client_ = nullptr;
    void* client_cls_ = nullptr;
    // The classes of byte[] and byte[][] (global references) and the client class's method and
    // field ids (one slot each): found once per worker, let go with the client object.
    void* bytes_cls_ = nullptr;
    void* rows_cls_ = nullptr;
    static constexpr std::size_t member_slots = 16;
    std::array<void*, member_slots> member_ids_{};
    std::string client_class_;
    // A get's request: made here, then copied into the client's byte[] (a global reference,
    // grown when a request does not fit), both kept from get to get.
    std::string request_;
    void* request_array_ = nullptr;
    std::size_t request_room_ = 0;
    // The address and bounds of the client's last good connect, while it keeps that connection
    // (a lost or timed-out call, a reconnect or a disconnect clears it).
    bool connected_ = false;
    std::string host_;
    int port_ = 0;
    std::string adaptor_;
    int sent_connect_ms_ = 0;
    int sent_call_ms_ = 0;
};
