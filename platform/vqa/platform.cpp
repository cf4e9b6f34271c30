// Platform: the session with the MIS, shared by every Platform handle of the process.
#include "vqa/platform.h"

#include "evloop/evloop.h"
#include "vqa/installation.h"
#include "vqa/port_keys.h"
#include "vqa/scram_client.h"
#include "vqa/secret_holder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace {

// Compared as identifiers, not as dotted text: every event report is sorted by its type.
const Oid X721_OBJECT_CREATION("2.9.3.2.10.6");
const Oid X721_OBJECT_DELETION("2.9.3.2.10.7");
const Oid X721_ATTRIBUTE_VALUE_CHANGE("2.9.3.2.10.1");

// The password source installed last, or null; connect() asks it through PasswordTty::current().
// Not owned: the PasswordTty objects put themselves here and take themselves out.
const PasswordTty *installed_source = nullptr;

std::string process_user() {
    // Looks up the real user id, not the effective one. The name is copied into the returned
    // string because getpwuid may reuse its storage on the next call.
    if (passwd *pw = ::getpwuid(::getuid()))
        return pw->pw_name;
    return "unknown";
}

// A password from a file only its owner may read: the first line, without its line end.
std::optional<std::string> password_from_file(const char *path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
    // below use the open descriptor, so they judge the very file that is then read.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The mask 077 picks out the group and other permission bits: mode 0640 leaves 040 and is
    // refused, while 0600 and 0400 leave 0. The file must also be a regular one, belong to the
    // real user and hold at most 4096 bytes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 ||
        st.st_uid != ::getuid() || st.st_size > 4096) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than the largest file accepted, so a single read has room for all of it.
    char buf[4097];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    std::string text(buf, static_cast<std::size_t>(n));
    ::explicit_bzero(buf, sizeof buf);
    // Cuts at whichever line-end character comes first, so files with LF and with CR LF give the
    // same password. An empty file or first line gives an empty password, not nullopt.
    std::size_t eol = text.find_first_of("\r\n");
    if (eol != std::string::npos)
        text.resize(eol);
    return text;
}

void copy_text(char *dest, const std::string &text) {
    // dest must have room for PasswordTty::buffer_size bytes. Longer text is cut to buffer_size -
    // 1 characters, which leaves a place for the terminator.
    std::size_t n = std::min(text.size(), PasswordTty::buffer_size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
}

} // namespace

// These three are set together near the end of a successful connect(); a failed login or a
// disconnect() leaves them as they were.
Asn1Value mdr_oc;
Asn1Value mdr_oi;
Asn1Value my_local_system_rdn;

namespace {

// SET { SEQUENCE { systemId, GraphicString host } }.
Asn1Value system_rdn_of(const std::string &host) {
    // Built from the inside out: the SEQUENCE receives both its members before it goes into the
    // SET.
    Asn1Value id, name, ava, rdn;
    id.encode_oid(TAG_OID, Oid("2.9.3.2.7.4"));
    name.encode_string(TAG_GRAPHSTR, host);
    ava.start_construct(TAG_SEQ);
    ava.add_component(id);
    ava.add_component(name);
    rdn.start_construct(TAG_SET);
    rdn.add_component(ava);
    return rdn;
}

} // namespace

// The one session of the process.
class Session {
public:
    static Session &instance() {
        // Never destroyed: its connection may still be watched by the dispatcher at exit.
        static Session *s = new Session;
        return *s;
    }

    struct Registration {
        std::string event;
        Callback callback;
    };

    // Creates the MessageSAP on the first connection attempt and keeps it for later ones, so the
    // handlers are set once. They capture this, which stays valid because the session is never
    // destroyed.
    MessageSAP *sap() {
        if (!sap_) {
            sap_ = std::make_unique<MessageSAP>();
            sap_->set_control_handler(
                [this](qxwire::Control &&c, int) { on_control(std::move(c)); });
            sap_->set_event_handler([this](void *calldata) { on_event(calldata); });
            sap_->set_closed_handler([this](int, const std::string &why) { on_closed(why); });
        }
        return sap_.get();
    }
    // Null until sap() has run once; unlike sap() it creates nothing.
    MessageSAP *raw_sap() const { return sap_.get(); }

    // The flag alone is not enough: it also takes a live connection, so a lost one counts as
    // logged out even before on_closed() has cleared the flag.
    bool logged_in() const { return logged_in_ && sap_ && sap_->num_connections() > 0; }

    // Runs nested passes until `done` holds, the connection is gone, or `seconds` pass.
    enum class Wait { done, closed, timed_out };
    Wait wait_for(const std::function<bool()> &done, double seconds) {
        bool expired = false;
        // Anything that rounds down to 0 ms becomes 1 ms below, so a tiny limit such as 0.0004 s
        // still sets a timer.
        long ms = static_cast<long>(seconds * 1000.0);
        TimerHandle t = post_timer(
            ms > 0 ? ms : 1, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
        Wait result = Wait::done;
        // The condition is tested before the connection and the timer. An answer that arrives in
        // the same pass as the close or the expiry therefore still counts as done.
        while (!done()) {
            if (!sap_ || sap_->num_connections() == 0) {
                result = Wait::closed;
                break;
            }
            if (expired) {
                result = Wait::timed_out;
                break;
            }
            // Handlers run inside this call, among them on_control(), which stores the awaited
            // answer, and on_event(), which runs user callbacks. Session state can thus change
            // across the wait.
            dispatch_recursive(1);
        }
        // The timer holds a pointer to the local expired. Left pending, it would write to this
        // stack frame after the function had returned.
        if (!expired)
            purge_timer(t);
        return done() ? Wait::done : result;
    }

    // Ids start at 1 and are shared by all Platform handles, so requests from two handles cannot
    // take each other's answers.
    int next_request() { return next_request_++; }

    // Sends a control request and waits for the answer with its request id.
    std::optional<qxwire::Control> ask(const qxwire::Control &request, int id, double seconds,
                                       Error &err) {
        if (!logged_in()) {
            err.set_error(PLATFORM_ERR_NOT_CONNECTED, "Not connected to the MIS");
            return std::nullopt;
        }
        // Drops any answer already stored under this id, which would otherwise end the wait at
        // once.
        answers_.erase(id);
        if (!sap_->send_control(request)) {
            err.set_error(PLATFORM_ERR_CONNECT, "The connection to the MIS was lost");
            return std::nullopt;
        }
        // on_control() files answers by request id. If a callback calls ask() again during this
        // wait, the outer answer stays in the map until the outer wait looks at it.
        Wait w = wait_for([this, id] { return answers_.count(id) != 0; }, seconds);
        if (w != Wait::done) {
            err.set_error(w == Wait::closed ? PLATFORM_ERR_CONNECT : PLATFORM_ERR_TIMEOUT,
                          w == Wait::closed ? "The connection to the MIS was lost"
                                            : "The MIS did not answer in time");
            return std::nullopt;
        }
        auto answer = std::move(answers_[id]);
        answers_.erase(id);
        return answer;
    }

    void on_control(qxwire::Control &&c) {
        // Login messages carry no request id here and go to slots of their own, which connect()
        // watches. Results and feature answers are filed for ask(). Other kinds of control message
        // are ignored.
        if (auto *r = std::get_if<qxwire::LoginResponse>(&c)) {
            login_answer_ = std::move(*r);
        } else if (auto *r = std::get_if<qxwire::SaslChallenge>(&c)) {
            sasl_answer_ = std::move(*r);
        } else if (auto *r = std::get_if<qxwire::Result>(&c)) {
            // r points into c. The id is still read in time, because std::move is only a cast and
            // the contents move when the assignment itself runs.
            answers_[r->request_id] = std::move(c);
        } else if (auto *f = std::get_if<qxwire::FeaturesResponse>(&c)) {
            answers_[f->request_id] = std::move(c);
        } else if (auto *b = std::get_if<qxwire::Bye>(&c)) {
            bye_reason_ = b->reason;
        }
    }

    void on_event(void *calldata) {
        auto *d = static_cast<SapDelivery *>(calldata);
        const char *specific = nullptr;
        if (d && d->message) {
            Oid type;
            // The type is settled before any callback runs. An attribute value change,
            // 2.9.3.2.10.1, runs RAW_EVENT and then ATTR_CHANGED; a type that does not decode or
            // is not one of the three runs RAW_EVENT alone.
            if (d->message->event_type().decode_oid(type)) {
                if (type == X721_OBJECT_CREATION)
                    specific = Platform::OBJECT_CREATED;
                else if (type == X721_OBJECT_DELETION)
                    specific = Platform::OBJECT_DESTROYED;
                else if (type == X721_ATTRIBUTE_VALUE_CHANGE)
                    specific = Platform::ATTR_CHANGED;
            }
        }
        run(Platform::RAW_EVENT, calldata);
        if (specific)
            run(specific, calldata);
    }

    void on_closed(const std::string & /*why*/) {
        // The flag is cleared before the callbacks run, so a DISCONNECTED callback sees
        // connected() as false and may call connect(). A close before the login completed, or one
        // made on purpose, is not announced.
        bool was = logged_in_;
        logged_in_ = false;
        if (was && !closing_on_purpose_)
            run(Platform::DISCONNECTED, nullptr);
    }

    // Callbacks registered during the run wait for the next event.
    // Named by a view: every event report runs this, most often with nothing registered.
    void run(std::string_view event, void *calldata) {
        // Copies the matching callbacks first, so that a callback may call when() or remove_when()
        // without disturbing the loop over regs_. One removed during the run is still invoked this
        // time.
        std::vector<Callback> todo;
        for (const auto &r : regs_)
            if (r.event == event)
                todo.push_back(r.callback);
        for (const auto &cb : todo)
            cb.invoke(calldata);
    }

    std::unique_ptr<MessageSAP> sap_;
    bool logged_in_ = false;
    // Set just around the session's own close_connections() calls, to keep on_closed() from
    // reporting them as a lost connection.
    bool closing_on_purpose_ = false;
    std::optional<qxwire::LoginResponse> login_answer_;
    std::optional<qxwire::SaslChallenge> sasl_answer_;
    // The last accepted login answer. Platform hands out references into it, and disconnect() does
    // not clear it.
    qxwire::LoginResponse login_;
    // The transparent comparison lets session_prop() search with a string_view without building a
    // string.
    std::map<std::string, std::string, std::less<>> props_;
    // Answers by request id, put in by on_control() and taken out by ask().
    std::map<int, qxwire::Control> answers_;
    // Belongs to the process, not to one login: registrations survive a disconnect() and apply
    // again after the next connect().
    std::vector<Registration> regs_;
    std::string bye_reason_;
    int next_request_ = 1;
};

// ---- PasswordTty ----

PasswordTty::PasswordTty() : previous_(installed_source) {
    installed_source = this;
}

PasswordTty::~PasswordTty() {
    // Only the source on top restores its predecessor.
    if (installed_source == this)
        installed_source = previous_;
}

const PasswordTty *PasswordTty::current() {
    return installed_source;
}

// Returns 1 when a password was read and 0 otherwise. login is both input and output: it arrives
// holding the proposed name and must, like password, have buffer_size bytes.
int PasswordTty::password_function(char *login, char *password) const {
    // Talks to the terminal directly, so the prompt works even when standard input and output are
    // redirected. O_NOCTTY keeps the open from giving the process a controlling terminal.
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return 0;
    FILE *tty = ::fdopen(fd, "r+");
    if (!tty) {
        ::close(fd);
        return 0;
    }
    std::fprintf(tty, "Login [%s]: ", login);
    // The prompt has no newline to push it out, and C requires a flush between writing to a stream
    // and reading from it.
    std::fflush(tty);
    char line[PasswordTty::buffer_size];
    if (!std::fgets(line, sizeof line, tty)) {
        std::fclose(tty);
        return 0;
    }
    // strcspn gives the index of the line end, or of the terminator when there is none, so the
    // store is in range either way. An empty line keeps the proposed login.
    line[std::strcspn(line, "\r\n")] = '\0';
    if (line[0])
        copy_text(login, line);
    termios old{};
    bool have_termios = ::tcgetattr(fd, &old) == 0;
    if (have_termios) {
        termios quiet = old;
        // Echo is switched off on a copy, so the untouched old settings can be put back. TCSAFLUSH
        // also discards input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::fprintf(tty, "Password: ");
    std::fflush(tty);
    // The outcome is kept, not acted on, because echo has to be restored before any return.
    bool got = std::fgets(line, sizeof line, tty) != nullptr;
    if (have_termios)
        ::tcsetattr(fd, TCSAFLUSH, &old);
    // The user's Enter was not echoed, so the line is ended here.
    std::fprintf(tty, "\n");
    std::fclose(tty);
    if (!got)
        return 0;
    line[std::strcspn(line, "\r\n")] = '\0';
    copy_text(password, line);
    ::explicit_bzero(line, sizeof line);
    return 1;
}

// ---- AuthPriv ----

bool AuthPriv::is_authorized(const AuthFeatures &features, const char *name) {
    // A null name is never authorized.
    return name && features.has(name);
}

bool AuthPriv::is_authorized(const AuthFeatures &features, const DataUnit &name) {
    return features.has(name.str());
}

// ---- Platform ----

Platform Platform::def_platform;
// A reference to def_platform, so both names mean the same object.
Platform &Platform::default_platform = Platform::def_platform;

// Only the type and name are kept per handle here; the login and the registrations live in the
// shared Session.
Platform::Platform(const DataUnit &type, const DataUnit &name) : type_(type), name_(name) {}

Platform::~Platform() = default;

double Platform::wait_seconds(double timeout) {
    // Zero and negative timeouts ask for the default wait.
    return timeout > 0 ? timeout : VQA_DEFAULT_WAIT_SECONDS;
}

bool Platform::connect(const DataUnit &host, const DataUnit &application, double timeout) {
    reset_error();
    Session &s = Session::instance();
    // An existing login is reused as it is: host, application and timeout are not looked at, and
    // no second session is opened.
    if (s.logged_in())
        return true;
    double seconds = wait_seconds(timeout);

    std::string h = host.str();
    // The port comes from the default, then QX_MIS_PORT, then a suffix of the host, each
    // overriding the one before. "mis1:4000" gives host mis1 and port 4000; "mis1:0" gives mis1
    // and keeps the earlier port. ":4000" leaves an empty host, which becomes localhost.
    std::uint16_t port = QX_MIS_DEFAULT_PORT;
    if (const char *p = Installation::getenv("QX_MIS_PORT"); p && *p)
        port = static_cast<std::uint16_t>(std::atoi(p));
    if (std::size_t colon = h.rfind(':'); colon != std::string::npos) {
        int p = std::atoi(h.c_str() + colon + 1);
        if (p > 0 && p <= 65535)
            port = static_cast<std::uint16_t>(p);
        h.resize(colon);
    }
    if (h.empty())
        h = "localhost";

    // Credentials first: a cancelled login window must not leave a half-open session. Once the
    // process holds a password, no core file or debugger gets it.
    vqa::keep_secrets_from_dumps();
    char login[PasswordTty::buffer_size];
    char password[PasswordTty::buffer_size];
    // The process user is the proposed login. A PasswordTty source may replace it; the password
    // file supplies only a password, so this name is then used as it is.
    copy_text(login, process_user());
    password[0] = '\0';
    if (const PasswordTty *source = PasswordTty::current()) {
        if (source->password_function(login, password) != 1) {
            set_error(PLATFORM_ERR_LOGIN, "Login cancelled");
            return false;
        }
        // The source is a virtual-style hook filling raw buffers, so both are terminated here
        // whatever it wrote.
        login[PasswordTty::buffer_size - 1] = '\0';
        password[PasswordTty::buffer_size - 1] = '\0';
    } else if (const char *file = Installation::getenv("QX_PASSWORD_FILE"); file && *file) {
        if (auto pw = password_from_file(file))
            copy_text(password, *pw);
        else {
            set_error(PLATFORM_ERR_LOGIN, std::string("Cannot read the password file ") + file +
                                              " (it must be a file of the user, mode 0600)");
            return false;
        }
    }

    MessageSAP *sap = s.sap();
    std::string error;
    // Caps the connection attempt at 60 seconds: a timeout of 120 gives 60000 ms and 2.5 gives
    // 2500 ms. The waits for login answers below use the uncapped value.
    int timeout_ms = static_cast<int>(std::min(seconds, 60.0) * 1000.0);
    if (sap->connect(h, port, timeout_ms, error) < 0) {
        ::explicit_bzero(password, sizeof password);
        set_error(PLATFORM_ERR_CONNECT,
                  "Cannot connect to the MIS on " + h + ":" + std::to_string(port) + ": " + error);
        return false;
    }
    char host_name[257] = {};
    ::gethostname(host_name, sizeof host_name - 1);
    // SCRAM: the password stays here; the MIS gets a proof of it and proves its own knowledge
    // of the user's key in turn.
    ScramClient scram;
    std::string first;
    bool started = scram.start(login, password, first, error);
    ::explicit_bzero(password, sizeof password);
    // Used when the login fails after the connection is open, so that no DISCONNECTED callback
    // runs for a session that never began.
    auto close_quietly = [&s, sap] {
        s.closing_on_purpose_ = true;
        sap->close_connections();
        s.closing_on_purpose_ = false;
    };
    if (!started) {
        close_quietly();
        set_error(PLATFORM_ERR_LOGIN, error);
        return false;
    }
    qxwire::LoginRequest req{qxwire::protocol_version, application.str(), login,
                             ScramClient::mechanism, first, host_name};
    // Cleared before the request goes out. A leftover from an earlier attempt would satisfy the
    // wait below at once and be taken for the new answer.
    s.login_answer_.reset();
    s.sasl_answer_.reset();
    s.bye_reason_.clear();
    // Closes the connection and sets the error for a wait that did not end in done. If the MIS
    // sent a Bye first, its reason is added after the colon.
    auto lost = [&](Session::Wait w) {
        close_quietly();
        if (w == Session::Wait::timed_out)
            set_error(PLATFORM_ERR_TIMEOUT, "The MIS did not answer the login in time");
        else
            set_error(PLATFORM_ERR_CONNECT,
                      "The MIS closed the connection" +
                          (s.bye_reason_.empty() ? std::string() : ": " + s.bye_reason_));
        return false;
    };
    if (!sap->send_control(req)) {
        set_error(PLATFORM_ERR_CONNECT, "The connection to the MIS was lost");
        return false;
    }
    // Either message ends the wait, since the MIS may give its final answer without sending a
    // challenge.
    Session::Wait w = s.wait_for(
        [&s] { return s.login_answer_.has_value() || s.sasl_answer_.has_value(); }, seconds);
    if (w != Session::Wait::done)
        return lost(w);
    if (s.sasl_answer_) {
        std::string final_message;
        if (!scram.respond(s.sasl_answer_->data, final_message, error)) {
            close_quietly();
            set_error(PLATFORM_ERR_LOGIN, "Login failed: " + error);
            return false;
        }
        s.sasl_answer_.reset();
        if (!sap->send_control(qxwire::SaslResponse{final_message})) {
            set_error(PLATFORM_ERR_CONNECT, "The connection to the MIS was lost");
            return false;
        }
        // A second wait with the full time limit, so a login with a challenge may take up to twice
        // the given seconds after connecting.
        w = s.wait_for([&s] { return s.login_answer_.has_value(); }, seconds);
        if (w != Session::Wait::done)
            return lost(w);
    }
    // The MIS has to prove its knowledge of the key before anything in its answer is used, so this
    // comes ahead of the properties and names below.
    if (s.login_answer_->ok && !scram.verify(s.login_answer_->sasl_final, error)) {
        s.login_answer_.reset();
        close_quietly();
        set_error(PLATFORM_ERR_LOGIN, "Login failed: " + error);
        return false;
    }
    qxwire::LoginResponse resp = std::move(*s.login_answer_);
    s.login_answer_.reset();
    if (!resp.ok) {
        s.closing_on_purpose_ = true;
        sap->close_connections();
        s.closing_on_purpose_ = false;
        set_error(PLATFORM_ERR_LOGIN,
                  resp.error_text.empty() ? "The MIS refused the login" : resp.error_text);
        return false;
    }
    // Emptied first so that properties of an earlier session do not linger.
    s.props_.clear();
    for (const auto &[k, v] : resp.properties)
        s.props_[k] = v;
    // When the MIS sends no system name, one is built from the host as connected to, without its
    // port.
    if (resp.local_system_rdn.empty())
        resp.local_system_rdn = system_rdn_of(h);
    ::mdr_oc = resp.mdr_oc;
    ::mdr_oi = resp.mdr_oi;
    ::my_local_system_rdn = resp.local_system_rdn;
    // Needs the key id from resp, so it has to run before resp is moved into login_.
    port_keys::add(resp.port_key_id, scram.port_key());
    s.login_ = std::move(resp);
    // Set last, once the properties, names and keys are in place, so that a logged-in session has
    // its data complete.
    s.logged_in_ = true;
    return true;
}

bool Platform::connected() const {
    return Session::instance().logged_in();
}

void Platform::disconnect() {
    Session &s = Session::instance();
    if (!s.raw_sap())
        return;
    // The Bye goes out only on a logged-in session, but the connection is closed in either case.
    // Without a MessageSAP there is nothing to close, hence the return above.
    if (s.logged_in())
        s.raw_sap()->send_control(qxwire::Bye{"logout"});
    s.closing_on_purpose_ = true;
    s.raw_sap()->close_connections();
    s.closing_on_purpose_ = false;
    // Cleared here as well, so the state does not depend on the closed handler having been called.
    s.logged_in_ = false;
}

MessageSAP *Platform::get_raw_sap() const {
    // Null until the first connection attempt has created it. The Session keeps ownership.
    return Session::instance().raw_sap();
}

namespace {
bool known_event(const std::string &e) {
    return e == Platform::DISCONNECTED || e == Platform::RAW_EVENT ||
           e == Platform::OBJECT_CREATED || e == Platform::OBJECT_DESTROYED ||
           e == Platform::ATTR_CHANGED;
}
} // namespace

bool Platform::when(const DataUnit &event, Callback::Function fn, void *client) {
    return when(event, Callback(fn, client));
}

bool Platform::when(const DataUnit &event, const Callback &callback) {
    std::string e = event.str();
    // The name must match one of the five events exactly, and the callback must be set. No
    // connection is needed, so callbacks can be registered before connect().
    if (!known_event(e) || !callback) {
        set_error(PLATFORM_ERR_REFUSED, "Unknown event \"" + e + "\"");
        return false;
    }
    // Duplicates are not filtered: a callback registered twice runs twice for each event.
    Session::instance().regs_.push_back(Session::Registration{e, callback});
    return true;
}

bool Platform::remove_when(const DataUnit &event, Callback::Function fn, void *client) {
    auto &regs = Session::instance().regs_;
    std::string e = event.str();
    std::size_t before = regs.size();
    // Event, function and client must all match. Every matching registration goes at once,
    // duplicates included, and those made through other handles too, as the list is shared.
    std::erase_if(regs, [&](const Session::Registration &r) {
        return r.event == e && r.callback.function() == fn && r.callback.client() == client;
    });
    return regs.size() != before;
}

bool Platform::replace_discriminator(const DataUnit &filter_text, double timeout) {
    reset_error();
    Session &s = Session::instance();
    int id = s.next_request();
    // Passing *this as the Error makes ask() report a lost connection or a timeout on this handle.
    auto answer =
        s.ask(qxwire::SetDiscriminator{id, filter_text.str()}, id, wait_seconds(timeout), *this);
    if (!answer)
        return false;
    // get_if gives null when the answer is of another kind, which is treated like a refusal
    // without text.
    auto *r = std::get_if<qxwire::Result>(&*answer);
    if (!r || !r->ok) {
        set_error(PLATFORM_ERR_REFUSED, r && !r->error_text.empty()
                                            ? r->error_text
                                            : "The MIS refused the discriminator");
        return false;
    }
    return true;
}

bool Platform::replace_discriminator_classes(const std::vector<std::string> &classes,
                                             const std::vector<std::string> &event_types,
                                             double timeout) {
    reset_error();
    Session &s = Session::instance();
    int id = s.next_request();
    // Same exchange as replace_discriminator(), with class and event type lists in place of filter
    // text.
    auto answer = s.ask(qxwire::SetDiscriminatorClasses{id, classes, event_types}, id,
                        wait_seconds(timeout), *this);
    if (!answer)
        return false;
    auto *r = std::get_if<qxwire::Result>(&*answer);
    if (!r || !r->ok) {
        set_error(PLATFORM_ERR_REFUSED, r && !r->error_text.empty()
                                            ? r->error_text
                                            : "The MIS refused the discriminator");
        return false;
    }
    return true;
}

DataUnit Platform::get_prop(const DataUnit &name) const {
    std::string n = name.str();
    // These two names are answered from the handle itself and hide any session property of the
    // same name. An unknown name gives an empty DataUnit.
    if (n == "PLATFORM_TYPE")
        return type_;
    if (n == "PLATFORM_NAME")
        return name_;
    const auto &props = Session::instance().props_;
    auto it = props.find(n);
    return it == props.end() ? DataUnit() : DataUnit(it->second);
}

// The view points into the session's properties, so copy it if it must outlive the next successful
// connect(), which replaces them.
std::string_view Platform::session_prop(std::string_view name) const {
    const auto &props = Session::instance().props_;
    auto it = props.find(name);
    return it == props.end() ? std::string_view() : std::string_view(it->second);
}

bool Platform::get_authorized_features(AuthFeatures &features, const char *, const char *,
                                       double timeout) {
    reset_error();
    // Emptied before the request, so after a failure the caller holds no features instead of old
    // ones. The two unnamed arguments have no effect.
    features.clear();
    Session &s = Session::instance();
    int id = s.next_request();
    auto answer = s.ask(qxwire::FeaturesRequest{id}, id, wait_seconds(timeout), *this);
    if (!answer)
        return false;
    auto *r = std::get_if<qxwire::FeaturesResponse>(&*answer);
    if (!r || !r->ok) {
        set_error(PLATFORM_ERR_REFUSED, r && !r->error_text.empty()
                                            ? r->error_text
                                            : "The MIS refused the features request");
        return false;
    }
    for (const auto &f : r->features)
        features.add(f);
    return true;
}

const Asn1Value &Platform::local_system_rdn() const {
    // Refers to the shared session: the value behind the reference changes with the next
    // successful connect(), and before the first login it is a default one.
    return Session::instance().login_.local_system_rdn;
}

const Asn1Value &Platform::mdr_oc() const {
    return Session::instance().login_.mdr_oc;
}

const Asn1Value &Platform::mdr_oi() const {
    return Session::instance().login_.mdr_oi;
}

const Address &Platform::own_address() const {
    return Session::instance().login_.client_address;
}

// ---- CurrentEvent ----

bool get_local_host(char *buffer, std::size_t size) {
    if (buffer == nullptr || size == 0)
        return false;
    buffer[0] = '\0';
    // gethostname need not terminate a name that fills the buffer.
    const bool ok = ::gethostname(buffer, size - 1) == 0;
    // The last byte is set whatever the call did, and a failure leaves an empty string, so the
    // buffer is terminated whenever size is not 0.
    buffer[size - 1] = '\0';
    if (!ok)
        buffer[0] = '\0';
    return ok;
}

std::string get_local_host() {
    char host[VQA_HOST_BUFFER_SIZE] = {};
    get_local_host(host, sizeof host);
    return host;
}

// Takes the pointer a callback was given, which must really be a SapDelivery or null. DISCONNECTED
// passes null, and the getters then return empty values or null.
CurrentEvent::CurrentEvent(void *calldata) : delivery_(static_cast<SapDelivery *>(calldata)) {}

const Message *CurrentEvent::message() const {
    return delivery_ ? delivery_->message.get() : nullptr;
}

namespace {
// One empty value for the life of the process, so getters that return a reference have something
// valid to refer to when there is no message.
const Asn1Value &none() {
    static const Asn1Value v;
    return v;
}
} // namespace

ObjReqMess *CurrentEvent::get_message() const {
    // Every kind of message is an ObjReqMess.
    return delivery_ ? static_cast<ObjReqMess *>(delivery_->message.get()) : nullptr;
}

const Asn1Value &CurrentEvent::get_class() const {
    return message() ? message()->oc() : none();
}

const Asn1Value &CurrentEvent::get_instance() const {
    return message() ? message()->oi() : none();
}

Oid CurrentEvent::get_event_type() const {
    Oid oid;
    // The result of decoding is not passed on; without a message the caller gets the empty Oid.
    if (message())
        message()->event_type().decode_oid(oid);
    return oid;
}

const Asn1Value &CurrentEvent::get_event_time() const {
    return message() ? message()->event_time() : none();
}

const Asn1Value &CurrentEvent::get_info_raw() const {
    return message() ? message()->event_info() : none();
}

std::string CurrentEvent::get_info() const {
    const Asn1Value &info = get_info_raw();
    if (info.empty())
        return {};
    std::string text;
    // Only a primitive value is tried as a string. Constructed values, and primitive ones that do
    // not decode as text, come back as a dump.
    if (!info.constructed() && info.decode_string(text))
        return text;
    return info.dump();
}
