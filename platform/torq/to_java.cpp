// The Java bridge over JNI: one virtual machine per process, each thread attached on its first
// call and detached when its ToJava object goes.
#include "torq/to_java.h"

#include "vqa/installation.h"

#include <jni.h>

#include <cstring>
#include <mutex>

DebugI18n to_java_debug("to_java_debug", false, stderr);

namespace {

std::string setting(const char* name) {
    const char* v = Installation::getenv(name);
    return v ? v : "";
}

std::string as_text(const DataUnit& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.length());
}

} // namespace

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

std::string ToJava::client_class() {
    std::string cls = setting("QX_TORQ_CLIENT_CLASS");
    return cls.empty() ? "qx/torq/TorqClient" : cls;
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

ToJava::~ToJava() {
    if (attached_ && jvm)
        reinterpret_cast<JavaVM*>(jvm)->DetachCurrentThread();
}

void* ToJava::env() {
    if (!jvm)
        return nullptr;
    auto* vm = reinterpret_cast<JavaVM*>(jvm);
    JNIEnv* e = nullptr;
    const jint rc = vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_10);
    if (rc == JNI_OK)
        return e;
    if (rc != JNI_EDETACHED ||
        vm->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK)
        return nullptr;
    attached_ = true;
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

bool ToJava::not_yet(const char* call) {
    status = CONNECT_FAILED;
    to_java_debug.print("ToJava::%s: calls on Java agents are not available yet\n", call);
    return false;
}

bool ToJava::connect(const DataUnit&, int, const DataUnit&, const DataUnit&) {
    return not_yet("connect");
}
bool ToJava::reconnect() {
    return not_yet("reconnect");
}
bool ToJava::call_get_all_objects(const DataUnit&, TextList&) {
    return not_yet("call_get_all_objects");
}
bool ToJava::get_objects_by_oc(const std::string&, const std::string&, TextList&) {
    return not_yet("get_objects_by_oc");
}
bool ToJava::call_get(const DataUnit&, const DataUnit&, const TextList&, const TextList&,
                      TextLists&) {
    return not_yet("call_get");
}
bool ToJava::call_set(const DataUnit&, const TextList&, const TextList&, const TextLists&) {
    return not_yet("call_set");
}
bool ToJava::call_create(const DataUnit&, const DataUnit&, const TextList&, const TextList&,
                         const TextLists&) {
    return not_yet("call_create");
}
bool ToJava::call_delete(const DataUnit&) {
    return not_yet("call_delete");
}
bool ToJava::call_action(const DataUnit&, const DataUnit&, const TextList&, const DataUnit&,
                         const DataUnit&, TextList&) {
    return not_yet("call_action");
}
