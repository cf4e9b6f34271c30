// qx_logtrim: the log purge daemon.
#include "purge_daemon.h"

int main(int argc, char** argv) {
    return logtrim_main(argc, argv);
}
