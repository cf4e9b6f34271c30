// The status's text on a stream.
#include "graphapi/qx_status.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const QXStatus& status) {
    return out << status.text();
}
