// The Java bridge over JNI: one virtual machine per process, each thread attached on its first
// call and detached when its ToJava object goes.
#include "torq/to_java.h"

#include "vqa/installation.h"

#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>

DebugI18n to_java_debug("to_java_debug", false, stderr);

namespace {

// The client's own failure codes, beside those of the header.
constexpr std::int32_t processing_failure = 24;

std::string setting(const char* name) {
    const char* v = Installation::getenv(name);
    return v ? v : "";
}

std::string as_text(const DataUnit& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.length());
}

bool same_text(const std::string& s, const DataUnit& d) {
    return s.size() == d.length() && (s.empty() || std::memcmp(s.data(), d.data(), s.size()) == 0);
}

std::atomic<int> connect_bound{20000};
std::atomic<int> call_bound{60000};

} // namespace

void ToJava::set_timeouts(int connect_ms, int call_ms) {
    if (connect_ms > 0)
        connect_bound = connect_ms;
    if (call_ms > 0)
        call_bound = call_ms;
}

int ToJava::connect_timeout_ms() {
    return connect_bound;
}

int ToJava::call_timeout_ms() {
    return call_bound;
}

std::string ToJava::class_path() {
    std::string path = setting("QX_TORQ_CLASSPATH");
    if (path.empty())
        path = setting("CLASSPATH");
    if (path.empty()) {
        std::string home = setting("QX_HOME");
        if (home.empty())
            home = "/opt/DOVEvozu/qx";
        path = home + "/classes/qx_torq.jar:" + home + "/classes";
    }
    return path;
}

const std::string& ToJava::client_class() {
    // Read once: every call into an agent names it, and the settings file is looked at
    // (a stat at least) on each reading.
    static const std::string cls = [] {
        std::string c = setting("QX_TORQ_CLIENT_CLASS");
        return c.empty() ? std::string("qx/torq/TorqClient") : c;
    }();
    return cls;
}

bool ToJava::init() {
    static std::mutex once;
    std::lock_guard<std::mutex> lock(once);
    if (is_initialized)
        return true;
    std::string cp = "-Djava.class.path=" + class_path();
    JavaVMOption options[2];
    options[0].optionString = cp.data();
    // The daemon's shutdown manager keeps the stop signals; the JVM must not take them over.
    static char reduce_signals[] = "-Xrs";
    options[1].optionString = reduce_signals;
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = 2;
    args.options = options;
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    const jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK || !vm) {
        to_java_debug.print("ToJava::init: JNI_CreateJavaVM failed (%d)\n", static_cast<int>(rc));
        return false;
    }
    jvm = reinterpret_cast<JavaVM_*>(vm);
    is_initialized = true;
    to_java_debug.print("ToJava::init: virtual machine started, class path %s\n",
                        class_path().c_str());
    return true;
}

namespace {
// The calling thread's environment once found: a get asks for it twice (connect and the call),
// and the machine's own lookup is a call into it each time. Cleared where the thread detaches.
thread_local JNIEnv* thread_env = nullptr;
} // namespace

ToJava::~ToJava() {
    drop_client();
    if (attached_ && jvm) {
        reinterpret_cast<JavaVM*>(jvm)->DetachCurrentThread();
        thread_env = nullptr;
    }
}

void* ToJava::env() {
    if (!jvm)
        return nullptr;
    if (thread_env)
        return thread_env;
    auto* vm = reinterpret_cast<JavaVM*>(jvm);
    JNIEnv* e = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_10);
    if (rc != JNI_OK) {
        if (rc != JNI_EDETACHED ||
            vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK)
            return nullptr;
        attached_ = true;
    }
    thread_env = e;
    return e;
}

bool ToJava::verify_installation(const DataUnit& java_class) {
    auto* e = static_cast<JNIEnv*>(env());
    if (!e) {
        status = CONNECT_FAILED;
        to_java_debug.print("ToJava::verify_installation: no virtual machine\n");
        return false;
    }
    const std::string name = as_text(java_class);
    // A text with a NUL inside would name another class than the one shown.
    if (name.empty() || name.find('\0') != std::string::npos) {
        status = CANNOT_TRANSLATE;
        return false;
    }
    jclass cls = e->FindClass(name.c_str());
    if (!cls) {
        if (e->ExceptionCheck())
            e->ExceptionClear();
        status = CANNOT_TRANSLATE;
        to_java_debug.print("ToJava::verify_installation: class %s not found on %s\n", name.c_str(),
                            class_path().c_str());
        return false;
    }
    e->DeleteLocalRef(cls);
    status = 0;
    return true;
}

// ---- calls into the client object ----

namespace {

jbyteArray to_bytes(JNIEnv* e, const void* p, std::size_t n) {
    if (n > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    jbyteArray a = e->NewByteArray(static_cast<jsize>(n));
    if (a && n)
        e->SetByteArrayRegion(a, 0, static_cast<jsize>(n), static_cast<const jbyte*>(p));
    return a;
}

jbyteArray to_bytes(JNIEnv* e, const std::string& s) {
    return to_bytes(e, s.data(), s.size());
}

jbyteArray to_bytes(JNIEnv* e, const DataUnit& d) {
    return to_bytes(e, d.data(), d.length());
}

// byte[][] of the texts (`bytes` is byte[]'s class); null when the virtual machine has no room.
jobjectArray to_rows(JNIEnv* e, jclass bytes, const ToJava::TextList& texts) {
    if (!bytes || texts.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    jobjectArray rows = e->NewObjectArray(static_cast<jsize>(texts.size()), bytes, nullptr);
    if (!rows)
        return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        jbyteArray b = to_bytes(e, texts[i]);
        if (!b)
            return nullptr;
        e->SetObjectArrayElement(rows, static_cast<jsize>(i), b);
        e->DeleteLocalRef(b);
    }
    return rows;
}

// byte[][][] of the text lists (`rows_class` is byte[][]'s class).
jobjectArray to_tables(JNIEnv* e, jclass rows_class, jclass bytes, const ToJava::TextLists& lists) {
    if (!rows_class || lists.size() > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    jobjectArray tables = e->NewObjectArray(static_cast<jsize>(lists.size()), rows_class, nullptr);
    if (!tables)
        return nullptr;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        jobjectArray r = to_rows(e, bytes, lists[i]);
        if (!r)
            return nullptr;
        e->SetObjectArrayElement(tables, static_cast<jsize>(i), r);
        e->DeleteLocalRef(r);
    }
    return tables;
}

std::string from_bytes(JNIEnv* e, jbyteArray a) {
    std::string s;
    if (!a)
        return s;
    s.resize(static_cast<std::size_t>(e->GetArrayLength(a)));
    if (!s.empty())
        e->GetByteArrayRegion(a, 0, static_cast<jsize>(s.size()),
                              reinterpret_cast<jbyte*>(s.data()));
    return s;
}

void from_rows(JNIEnv* e, jobjectArray rows, ToJava::TextList& out) {
    if (!rows)
        return;
    const jsize n = e->GetArrayLength(rows);
    for (jsize i = 0; i < n; ++i) {
        auto b = static_cast<jbyteArray>(e->GetObjectArrayElement(rows, i));
        out.push_back(from_bytes(e, b));
        e->DeleteLocalRef(b);
    }
}

// The client class's members the bridge uses, each in a fixed slot of the bridge's id table.
enum Member : std::size_t {
    m_close,
    m_set_timeouts,
    m_connect,
    m_reconnect,
    m_get_all_objects,
    m_get_objects_by_class,
    m_get,
    m_set,
    m_create,
    m_delete,
    m_action,
    f_failed_at,
    f_why,
    f_out,
    f_reply,
    f_reply_length,
    member_count
};

struct MemberSpec {
    char kind; // 'M' method, 'S' static method, 'F' field
    const char* name;
    const char* signature;
};

constexpr MemberSpec member_specs[member_count] = {
    {'M', "close", "()V"},
    {'S', "setTimeouts", "(II)V"},
    {'M', "connect", "([BI[B)I"},
    {'M', "reconnect", "()I"},
    {'M', "getAllObjects", "([B)I"},
    {'M', "getObjectsByClass", "([B[B)I"},
    {'M', "get", "([BI)I"},
    {'M', "set", "([B[[B[[B[[[B)I"},
    {'M', "create", "([B[B[[B[[B[[[B)I"},
    {'M', "delete", "([B)I"},
    {'M', "action", "([B[B[[B[B[B)I"},
    {'F', "failedAt", "I"},
    {'F', "why", "Ljava/lang/String;"},
    {'F', "out", "[[B"},
    {'F', "reply", "[B"},
    {'F', "replyLength", "I"},
};

} // namespace

// One call on the client object: the thread's environment, a frame for the call's local
// references, and the status of the outcome.
struct ToJava::Call {
    static_assert(member_count == member_slots);
    ToJava& bridge;
    const char* what;
    JNIEnv* e = nullptr;
    jobject client = nullptr;
    jclass cls = nullptr;
    bool framed = false;

    Call(ToJava& b, const char* w) : bridge(b), what(w) {
        e = static_cast<JNIEnv*>(b.env());
        if (!e)
            return;
        if (e->PushLocalFrame(32) != JNI_OK) {
            e->ExceptionClear();
            return;
        }
        framed = true;
        client = static_cast<jobject>(b.client_);
        cls = static_cast<jclass>(b.client_cls_);
    }
    ~Call() {
        if (framed)
            e->PopLocalFrame(nullptr);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool fail(std::int32_t code, const char* why) {
        bridge.status = code;
        bridge.failed_at = -1;
        to_java_debug.print("ToJava::%s: %d %s\n", what, static_cast<int>(code), why);
        return false;
    }

    // True when the call can be made; otherwise the status says why.
    bool ready() {
        if (!framed)
            return fail(CONNECT_FAILED, "no virtual machine");
        if (!client || !cls)
            return fail(CONNECT_FAILED, "not connected");
        return true;
    }

    // A failed step inside the virtual machine (no room for an argument, say).
    bool java_failed() {
        // What became of the client's connection is not known: the next connect asks it.
        bridge.connected_ = false;
        if (e->ExceptionCheck()) {
            if (to_java_debug.is_on())
                e->ExceptionDescribe();
            e->ExceptionClear();
        }
        return fail(processing_failure, "the virtual machine failed a step");
    }

    // Calls an int-valued method of the client; the answer is the status, 0 meaning done.
    bool invoke(Member which, ...) {
        auto m = static_cast<jmethodID>(member(which));
        if (!m) {
            // The class path holds another client class than this bridge's.
            return fail(CANNOT_TRANSLATE, "the client class lacks the method");
        }
        va_list args;
        va_start(args, which);
        const jint code = e->CallIntMethodV(client, m, args);
        va_end(args);
        if (e->ExceptionCheck())
            return java_failed();
        if (code != 0) {
            // The client drops its connection on these, and any code of a connect or
            // reconnect leaves it without one.
            if (code == CONNECTION_LOST || code == CALL_TIMED_OUT || code == CONNECT_FAILED)
                bridge.connected_ = false;
            bridge.status = code;
            bridge.failed_at = int_field(f_failed_at, -1);
            if (to_java_debug.is_on())
                to_java_debug.print("ToJava::%s: %d %s\n", what, static_cast<int>(code),
                                    why().c_str());
            return false;
        }
        bridge.status = 0;
        bridge.failed_at = -1;
        return true;
    }

    // An int field of the client, or `otherwise` when its class has none.
    std::int32_t int_field(Member which, std::int32_t otherwise) {
        auto f = static_cast<jfieldID>(member(which));
        if (!f)
            return otherwise;
        return e->GetIntField(client, f);
    }

    std::string why() {
        auto f = static_cast<jfieldID>(member(f_why));
        if (!f)
            return {};
        auto s = static_cast<jstring>(e->GetObjectField(client, f));
        if (!s)
            return {};
        const char* c = e->GetStringUTFChars(s, nullptr);
        std::string r = c ? c : "";
        if (c)
            e->ReleaseStringUTFChars(s, c);
        return r;
    }

    jobject field(Member which) {
        auto f = static_cast<jfieldID>(member(which));
        return f ? e->GetObjectField(client, f) : nullptr;
    }

    // A member's id, looked up on first use: a lookup by name costs the virtual machine
    // symbol-table searches on every call otherwise. Null when the class lacks it.
    void* member(Member which) {
        void*& id = bridge.member_ids_[which];
        if (!id) {
            const MemberSpec& m = member_specs[which];
            if (m.kind == 'F')
                id = e->GetFieldID(cls, m.name, m.signature);
            else if (m.kind == 'S')
                id = e->GetStaticMethodID(cls, m.name, m.signature);
            else
                id = e->GetMethodID(cls, m.name, m.signature);
            if (!id)
                e->ExceptionClear();
        }
        return id;
    }

    // An array class the calls pass, kept as a global reference once found.
    jclass array_class(void*& slot, const char* name) {
        if (!slot) {
            if (jclass local = e->FindClass(name)) {
                slot = e->NewGlobalRef(local);
                e->DeleteLocalRef(local);
            } else {
                e->ExceptionClear();
            }
        }
        return static_cast<jclass>(slot);
    }

    jobjectArray rows_of(const TextList& texts) {
        return to_rows(e, array_class(bridge.bytes_cls_, "[B"), texts);
    }

    jobjectArray tables_of(const TextLists& lists) {
        return to_tables(e, array_class(bridge.rows_cls_, "[[B"),
                         array_class(bridge.bytes_cls_, "[B"), lists);
    }

    bool rows(TextList& out) {
        jobject r = field(f_out);
        if (!r)
            return fail(CANNOT_TRANSLATE, "the client class left no result");
        out.clear();
        from_rows(e, static_cast<jobjectArray>(r), out);
        return true;
    }

    // A get's reply (see TorqClient.get) as one text list per attribute; the lists' room is
    // used again.
    bool reply(std::size_t lists, TextLists& out) {
        const jint length = int_field(f_reply_length, -1);
        auto r = static_cast<jbyteArray>(field(f_reply));
        if (!r || length < 0 || length > e->GetArrayLength(r))
            return fail(CANNOT_TRANSLATE, "the client class left no result");
        auto* bytes = static_cast<const unsigned char*>(e->GetPrimitiveArrayCritical(r, nullptr));
        if (!bytes)
            return java_failed();
        const bool whole = parse_reply(bytes, static_cast<std::size_t>(length), lists, out);
        e->ReleasePrimitiveArrayCritical(r, const_cast<unsigned char*>(bytes), JNI_ABORT);
        return whole || fail(CANNOT_TRANSLATE, "the client class left a cut reply");
    }

    static bool parse_reply(const unsigned char* p, std::size_t n, std::size_t lists,
                            TextLists& out) {
        std::size_t at = 0;
        const auto length = [&](std::size_t& v) {
            if (n - at < 4)
                return false;
            v = std::size_t{p[at]} << 24 | std::size_t{p[at + 1]} << 16 |
                std::size_t{p[at + 2]} << 8 | p[at + 3];
            at += 4;
            return true;
        };
        out.resize(lists);
        for (TextList& texts : out) {
            std::size_t count = 0;
            if (!length(count) || count > (n - at) / 4)
                return false;
            texts.resize(count);
            for (std::string& t : texts) {
                std::size_t len = 0;
                if (!length(len) || len > n - at)
                    return false;
                t.assign(reinterpret_cast<const char*>(p + at), len);
                at += len;
            }
        }
        return at == n;
    }
};

void ToJava::drop_client() {
    if (!client_)
        return;
    auto* e = static_cast<JNIEnv*>(env());
    if (e) {
        auto obj = static_cast<jobject>(client_);
        jclass cls = e->GetObjectClass(obj);
        jmethodID close = cls ? e->GetMethodID(cls, "close", "()V") : nullptr;
        if (close)
            e->CallVoidMethod(obj, close);
        if (e->ExceptionCheck())
            e->ExceptionClear();
        if (cls)
            e->DeleteLocalRef(cls);
        e->DeleteGlobalRef(obj);
        for (void* ref : {client_cls_, bytes_cls_, rows_cls_, request_array_})
            if (ref)
                e->DeleteGlobalRef(static_cast<jobject>(ref));
    }
    request_array_ = nullptr;
    request_room_ = 0;
    client_ = nullptr;
    connected_ = false;
    client_cls_ = bytes_cls_ = rows_cls_ = nullptr;
    member_ids_.fill(nullptr);
    client_class_.clear();
}

void ToJava::disconnect() {
    connected_ = false;
    if (!client_)
        return;
    Call c(*this, "disconnect");
    if (!c.ready())
        return;
    if (jmethodID close = static_cast<jmethodID>(c.member(m_close)))
        c.e->CallVoidMethod(c.client, close);
    if (c.e->ExceptionCheck())
        c.e->ExceptionClear();
}

bool ToJava::connect(const DataUnit& host, int port, const DataUnit& adaptor,
                     const DataUnit& java_class) {
    auto* e = static_cast<JNIEnv*>(env());
    if (!e) {
        status = CONNECT_FAILED;
        to_java_debug.print("ToJava::connect: no virtual machine\n");
        return false;
    }
    if (client_ && !same_text(client_class_, java_class))
        drop_client();
    if (!client_) {
        const std::string name = as_text(java_class);
        if (name.empty() || name.find('\0') != std::string::npos) {
            status = CANNOT_TRANSLATE;
            to_java_debug.print("ToJava::connect: no client class\n");
            return false;
        }
        jclass cls = e->FindClass(name.c_str());
        jmethodID make = cls ? e->GetMethodID(cls, "<init>", "()V") : nullptr;
        jobject obj = make ? e->NewObject(cls, make) : nullptr;
        if (e->ExceptionCheck())
            e->ExceptionClear();
        if (obj) {
            client_ = e->NewGlobalRef(obj);
            client_cls_ = e->NewGlobalRef(cls);
            client_class_ = name;
            e->DeleteLocalRef(obj);
        }
        if (cls)
            e->DeleteLocalRef(cls);
        if (!client_) {
            status = CANNOT_TRANSLATE;
            to_java_debug.print("ToJava::connect: client class %s cannot be made from %s\n",
                                name.c_str(), class_path().c_str());
            return false;
        }
    }
    const int connect_ms = connect_bound.load(), call_ms = call_bound.load();
    // Every call connects first: while the client keeps its connection to the same address
    // and the bounds are those it was given, it would only answer done, at the cost of two
    // calls into the virtual machine on every get.
    if (connected_ && port == port_ && same_text(host_, host) && same_text(adaptor_, adaptor) &&
        connect_ms == sent_connect_ms_ && call_ms == sent_call_ms_) {
        status = 0;
        failed_at = -1;
        return true;
    }
    connected_ = false;
    Call c(*this, "connect");
    if (!c.ready())
        return false;
    // The client class holds the bounds for every thread's calls; another client class may
    // lack them and bound its calls itself.
    if (jmethodID bounds = static_cast<jmethodID>(c.member(m_set_timeouts)))
        c.e->CallStaticVoidMethod(c.cls, bounds, static_cast<jint>(connect_ms),
                                  static_cast<jint>(call_ms));
    if (c.e->ExceptionCheck())
        c.e->ExceptionClear();
    jbyteArray h = to_bytes(c.e, host), a = to_bytes(c.e, adaptor);
    if (!h || !a)
        return c.java_failed();
    if (!c.invoke(m_connect, h, static_cast<jint>(port), a))
        return false;
    connected_ = true;
    host_ = as_text(host);
    port_ = port;
    adaptor_ = as_text(adaptor);
    sent_connect_ms_ = connect_ms;
    sent_call_ms_ = call_ms;
    return true;
}

bool ToJava::reconnect() {
    // The next connect asks the client again, whatever this gives.
    connected_ = false;
    Call c(*this, "reconnect");
    return c.ready() && c.invoke(m_reconnect);
}

bool ToJava::call_get_all_objects(const DataUnit& domain, TextList& names) {
    Call c(*this, "call_get_all_objects");
    if (!c.ready())
        return false;
    jbyteArray d = to_bytes(c.e, domain);
    if (!d)
        return c.java_failed();
    return c.invoke(m_get_all_objects, d) && c.rows(names);
}

bool ToJava::get_objects_by_oc(const std::string& java_class, const std::string& domain,
                               TextList& names) {
    Call c(*this, "get_objects_by_oc");
    if (!c.ready())
        return false;
    jbyteArray j = to_bytes(c.e, java_class), d = to_bytes(c.e, domain);
    if (!j || !d)
        return c.java_failed();
    return c.invoke(m_get_objects_by_class, j, d) && c.rows(names);
}

namespace {

void put_text(std::string& to, const void* p, std::size_t n) {
    const auto len = static_cast<std::uint32_t>(n);
    const char head[4] = {static_cast<char>(len >> 24), static_cast<char>(len >> 16),
                          static_cast<char>(len >> 8), static_cast<char>(len)};
    to.append(head, 4);
    to.append(static_cast<const char*>(p), n);
}

void put_list(std::string& to, const ToJava::TextList& texts) {
    const auto n = static_cast<std::uint32_t>(texts.size());
    const char head[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
    to.append(head, 4);
    for (const std::string& t : texts)
        put_text(to, t.data(), t.size());
}

} // namespace

// One crossing each way: the object, names and types go as one byte[] the client keeps
// between gets, and the texts come back as one. The naming value is not passed: the object
// name carries it.
bool ToJava::call_get(const DataUnit& object, const DataUnit& /*naming_value*/,
                      const TextList& names, const TextList& types, TextLists& values) {
    Call c(*this, "call_get");
    if (!c.ready())
        return false;
    request_.clear();
    put_text(request_, object.data(), object.length());
    put_list(request_, names);
    put_list(request_, types);
    if (request_.size() > static_cast<std::size_t>(INT32_MAX))
        return c.java_failed();
    if (request_.size() > request_room_) {
        const std::size_t room = std::max<std::size_t>(
            {request_.size(), 2 * request_room_, 256});
        jbyteArray local = c.e->NewByteArray(static_cast<jsize>(
            std::min<std::size_t>(room, INT32_MAX)));
        jobject kept = local ? c.e->NewGlobalRef(local) : nullptr;
        if (!kept)
            return c.java_failed();
        if (request_array_)
            c.e->DeleteGlobalRef(static_cast<jobject>(request_array_));
        request_array_ = kept;
        request_room_ = static_cast<std::size_t>(c.e->GetArrayLength(local));
        c.e->DeleteLocalRef(local);
    }
    auto request = static_cast<jbyteArray>(request_array_);
    c.e->SetByteArrayRegion(request, 0, static_cast<jsize>(request_.size()),
                            reinterpret_cast<const jbyte*>(request_.data()));
    return c.invoke(m_get, request, static_cast<jint>(request_.size())) &&
           c.reply(names.size(), values);
}

bool ToJava::call_set(const DataUnit& object, const TextList& names, const TextList& types,
                      const TextLists& values) {
    Call c(*this, "call_set");
    if (!c.ready())
        return false;
    jbyteArray o = to_bytes(c.e, object);
    jobjectArray a = o ? c.rows_of(names) : nullptr;
    jobjectArray t = a ? c.rows_of(types) : nullptr;
    jobjectArray v = t ? c.tables_of(values) : nullptr;
    if (!v)
        return c.java_failed();
    return c.invoke(m_set, o, a, t, v);
}

bool ToJava::call_create(const DataUnit& object, const DataUnit& java_class, const TextList& names,
                         const TextList& types, const TextLists& values) {
    Call c(*this, "call_create");
    if (!c.ready())
        return false;
    jbyteArray o = to_bytes(c.e, object), j = to_bytes(c.e, java_class);
    jobjectArray a = o && j ? c.rows_of(names) : nullptr;
    jobjectArray t = a ? c.rows_of(types) : nullptr;
    jobjectArray v = t ? c.tables_of(values) : nullptr;
    if (!v)
        return c.java_failed();
    return c.invoke(m_create, o, j, a, t, v);
}

bool ToJava::call_delete(const DataUnit& object) {
    Call c(*this, "call_delete");
    if (!c.ready())
        return false;
    jbyteArray o = to_bytes(c.e, object);
    if (!o)
        return c.java_failed();
    return c.invoke(m_delete, o);
}

bool ToJava::call_action(const DataUnit& object, const DataUnit& method, const TextList& info,
                         const DataUnit& info_type, const DataUnit& reply_type, TextList& result) {
    Call c(*this, "call_action");
    if (!c.ready())
        return false;
    jbyteArray o = to_bytes(c.e, object), m = to_bytes(c.e, method);
    jbyteArray it = to_bytes(c.e, info_type), rt = to_bytes(c.e, reply_type);
    jobjectArray i = o && m && it && rt ? c.rows_of(info) : nullptr;
    if (!i)
        return c.java_failed();
    return c.invoke(m_action, o, m, i, it, rt) && c.rows(result);
}
