// ACObject and ACDbObject: the access-control object a daemon names itself by.
#pragma once

#include <string>

class ACObject {
public:
    explicit ACObject(const char* name) : name_(name ? name : "") {}
    virtual ~ACObject() = default;

    const std::string& name() const { return name_; }
    // True when the access-control store (the rules file of the setting QX_ACCESS_RULES) is
    // there to govern this object.
    virtual bool exists() const;

private:
    std::string name_;
};

// A daemon's database object, named like "TOPOLOGY_SERVER".
class ACDbObject : public ACObject {
public:
    explicit ACDbObject(const char* name) : ACObject(name) {}
};
