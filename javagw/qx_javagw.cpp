// qx_javagw: the Java agent gateway.
#include "javagw_startup.h"
#include "torq/to_java.h"

JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

int main(int argc, char** argv) {
    return javagw::javagw_main(argc, argv);
}
