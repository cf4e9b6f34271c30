// qx_logtrim: the log purge daemon.
#include "purge_daemon.h"

#include <sys/stat.h>

int main(int argc, char** argv) {
    ::umask(077); // its log and lock files are its own
    return logtrim_main(argc, argv);
}
