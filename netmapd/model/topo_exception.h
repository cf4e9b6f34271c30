// TopoException: the one error type of the topology model and its database layer.
#pragma once

#include <string>

class TopoException {
public:
    TopoException(const std::string& module, const std::string& method, int error,
                  const std::string& message);
    TopoException(const std::string& module, const std::string& method, const std::string& message);
    TopoException(const TopoException&) = default;
    TopoException& operator=(const TopoException&) = default;
    virtual ~TopoException() = default;

    // "module::method(): [error - ]message\n"; the code only when it is above 0.
    std::string to_string() const;

    int error = 0;
    std::string module;
    std::string method;
    std::string message;
};
