// qx_javagw: the Java agent gateway.
#include "javagw_startup.h"
#include "torq/to_java.h"

#include <sys/stat.h>

JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

int main(int argc, char** argv) {
    ::umask(077); // its databases, logs and lock files are its own
    return javagw::javagw_main(argc, argv);
}
