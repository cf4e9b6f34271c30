// TopoException: construction fires the "TopoException" probe; to_string gives the printed form.
#include "model/topo_exception.h"

#include "probe/probe.h"

#include <sstream>

TopoException::TopoException(const std::string& module, const std::string& method, int error,
                             const std::string& message)
    : error(error), module(module), method(method), message(message) {
    QX_PROBE4(TopoException, "TopoException exception error", this->module.c_str(),
              this->method.c_str(), this->error, this->message.c_str());
}

TopoException::TopoException(const std::string& module, const std::string& method,
                             const std::string& message)
    : module(module), method(method), message(message) {
    QX_PROBE3(TopoException, "TopoException exception error", this->module.c_str(),
              this->method.c_str(), this->message.c_str());
}

std::string TopoException::to_string() const {
    std::ostringstream out;
    // A method text that already ends in "()" gets "(): " all the same: the log readers expect it.
    out << module << "::" << method << "(): ";
    if (error > 0)
        out << error << " - ";
    out << message << std::endl;
    return out.str();
}
