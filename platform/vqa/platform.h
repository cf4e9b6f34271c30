// Platform: the process's session with the MIS (login, event callbacks, discriminator,
// properties, authorised features, the raw message access point).
//
// A process holds one session. Every Platform object is a handle onto it, so that
// Platform::def_platform (also named default_platform) reaches the connection that another
// Platform object made. Waiting for the MIS runs nested dispatcher passes, never a blocking read.
// Failures answer false and leave a text in the handle's Error record.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/callback.h"
#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/message.h"
#include "vqa/message_sap.h"
#include "vqa/oid.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class Image;
class Session;

// The management API's default timeout: blocking calls given it wait default_wait_seconds.
inline constexpr double VQA_DEFAULT_TIMEOUT = -12345.0;
inline constexpr double VQA_DEFAULT_WAIT_SECONDS = 300.0;
// The MIS's port when QX_MIS_PORT names none.
inline constexpr std::uint16_t QX_MIS_DEFAULT_PORT = 5555;

// The size of a host-name buffer: a host name of at most 256 characters and its NUL.
inline constexpr std::size_t VQA_HOST_BUFFER_SIZE = 257;
// This host's name into `buffer` (at most size - 1 characters, always terminated; empty when
// the system tells none); false when it could not be read.
bool get_local_host(char *buffer, std::size_t size = VQA_HOST_BUFFER_SIZE);
// The same as a text.
std::string get_local_host();

// Error types a Platform records.
enum PlatformErrorType {
    PLATFORM_ERR_CONNECT = 1, // the MIS could not be reached
    PLATFORM_ERR_LOGIN = 2,   // the MIS refused the login, or the user cancelled it
    PLATFORM_ERR_REFUSED = 3, // the MIS refused a request
    PLATFORM_ERR_TIMEOUT = 4, // no answer in time
    PLATFORM_ERR_NOT_CONNECTED = 5,
};

// Filled in at login from what the MIS tells: the class and instance of its metadata-repository
// object, and the relative name of the local system (SET { SEQUENCE { systemId, name } }; made
// from the MIS host name when the MIS gives none). Empty before the first login.
extern Asn1Value mdr_oc;
extern Asn1Value mdr_oi;
extern Asn1Value my_local_system_rdn;

// Where a connection gets its login and password. Constructing one installs it as the
// process's source (the newest one wins); destroying it restores the one before.
class PasswordTty {
public:
    static constexpr std::size_t buffer_size = 256; // of each buffer, with its NUL

    PasswordTty();
    virtual ~PasswordTty();
    PasswordTty(const PasswordTty &) = delete;
    PasswordTty &operator=(const PasswordTty &) = delete;

    // `login` holds the proposed login on entry. 1 when the user gave login and password
    // (each NUL-terminated, at most buffer_size bytes), 0 when the user cancelled. This one
    // asks on the controlling terminal.
    virtual int password_function(char *login, char *password) const;

    // The installed source, or null.
    static const PasswordTty *current();

private:
    const PasswordTty *previous_;
};

// The features the MIS grants the session's user ("Get", "Set", "Connect", ...).
class AuthFeatures {
public:
    void clear() { names_.clear(); }
    void add(const std::string &name) { names_.insert(name); }
    bool has(const std::string &name) const { return names_.count(name) != 0; }
    std::size_t size() const { return names_.size(); }
    const std::set<std::string> &names() const { return names_; }

private:
    std::set<std::string> names_;
};

struct AuthPriv {
    static bool is_authorized(const AuthFeatures &features, const char *name);
    static bool is_authorized(const AuthFeatures &features, const DataUnit &name);
};

class Platform : public Error {
public:
    // Event names of `when`.
    static constexpr const char *DISCONNECTED = "DISCONNECTED";
    static constexpr const char *RAW_EVENT = "RAW_EVENT";
    static constexpr const char *OBJECT_CREATED = "OBJECT_CREATED";
    static constexpr const char *OBJECT_DESTROYED = "OBJECT_DESTROYED";
    static constexpr const char *ATTR_CHANGED = "ATTR_CHANGED";

    // The platform type ("QX") and a name (empty).
    Platform(const DataUnit &type = DataUnit("QX"), const DataUnit &name = DataUnit());
    ~Platform() override;

    static Platform def_platform;
    static Platform &default_platform; // the same object

    // Connects to the MIS on `host` ("host" or "host:port"; the port otherwise from
    // QX_MIS_PORT, else 5555) and logs in under the application name. Asks the installed
    // password source, proposing the user's login; without one it logs in as the process's
    // user with the password read from the 0600 file QX_PASSWORD_FILE names, if any.
    // True when connected (also when the session already is).
    bool connect(const DataUnit &host, const DataUnit &application,
                 double timeout = VQA_DEFAULT_TIMEOUT);
    bool connected() const;
    // Ends the session (no DISCONNECTED callback runs for it).
    void disconnect();

    // The session's raw access point (requests to the MIS, their replies, raw events); null
    // before the first connect.
    MessageSAP *get_raw_sap() const;

    // Registers a callback for an event of the session: DISCONNECTED (call data null),
    // RAW_EVENT (every event report; call data a handle for CurrentEvent and receive_response),
    // OBJECT_CREATED, OBJECT_DESTROYED, ATTR_CHANGED (reports of those event types; same call
    // data). False for an unknown event name.
    bool when(const DataUnit &event, Callback::Function fn, void *client);
    bool when(const DataUnit &event, const Callback &callback);
    // Removes every registration of this function and client for the event.
    bool remove_when(const DataUnit &event, Callback::Function fn, void *client);

    // Replaces the session's event discriminator by a CMISFilter text ("or:{}" passes none).
    bool replace_discriminator(const DataUnit &filter_text, double timeout = VQA_DEFAULT_TIMEOUT);
    // Replaces it by class labels and event-type labels: an event passes when its class is in
    // the first list (any type) or its type in the second (any class); both empty pass all.
    bool replace_discriminator_classes(const std::vector<std::string> &classes,
                                       const std::vector<std::string> &event_types,
                                       double timeout = VQA_DEFAULT_TIMEOUT);

    // Session properties: "PLATFORM_OBJNAME", "APPLICATION_OBJNAME", the platform's type
    // "PLATFORM_TYPE" and name "PLATFORM_NAME"; empty when unknown.
    DataUnit get_prop(const DataUnit &name) const;
    // A property the MIS gave at login, read in place: every request reads one, so no copy.
    // Empty when the session has none of that name.
    std::string_view session_prop(std::string_view name) const;

    // The features the MIS grants the user. The two further arguments are reserved (null).
    bool get_authorized_features(AuthFeatures &features, const char *reserved1 = nullptr,
                                 const char *reserved2 = nullptr,
                                 double timeout = VQA_DEFAULT_TIMEOUT);

    // What the MIS told at login.
    const Asn1Value &local_system_rdn() const;
    const Asn1Value &mdr_oc() const;
    const Asn1Value &mdr_oi() const;
    const Address &own_address() const;

    // Seconds a blocking call waits for a given time-out (the default for VQA_DEFAULT_TIMEOUT
    // and values that are not positive).
    static double wait_seconds(double timeout);

private:
    DataUnit type_;
    DataUnit name_;
};

// The event report behind the call data of a RAW_EVENT (or object event) callback. It reads the
// message in place; the message stays with the access point for the whole callback.
class CurrentEvent {
public:
    explicit CurrentEvent(void *calldata);

    const Message *message() const;
    // The same message for callers that take it as a request; it stays the access point's.
    ObjReqMess *get_message() const;
    bool valid() const { return message() != nullptr; }

    const Asn1Value &get_class() const;
    const Asn1Value &get_instance() const;
    // The event type as an identifier (empty when the report carries none).
    Oid get_event_type() const;
    const Asn1Value &get_event_time() const;
    // The information as it came.
    const Asn1Value &get_info_raw() const;
    // The information as text: a string's characters, otherwise a dump of the encoding.
    std::string get_info() const;

    // Asked of an inclusion before its object name is read; there is nothing to prepare.
    void do_something() const {}

    // The image the event carries (which 0) or a new image of the event's object (which 1);
    // provided with Image.
    Image *get_image(int which) const;
    // The object's name in the platform's text form; provided with Image.
    DataUnit get_objname() const;

private:
    SapDelivery *delivery_;
};
