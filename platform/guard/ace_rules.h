// The access-control rules: a list read from a rules file, matched first to last against who
// asks (user or application), what operation, which class and which instance; the first rule
// that matches decides. The file format is described in docs/access-control.md.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Who sent a request, as its access-control value names it; empty when it names nobody.
struct ACEInitiator {
    std::string user;
    std::string application;
};

// The access-control value that names an initiator: SEQUENCE { [0] user, [1] application },
// each an IA5String and left out when empty.
Asn1Value ace_initiator_value(std::string_view user, std::string_view application);
// Reads an access-control value: that SEQUENCE, or a bare character string naming the user.
// Anything else names nobody.
ACEInitiator ace_initiator_of(const Asn1Value& access_control);

// The text an instance is matched against: "/" before each relative name, each written as
// dotted attribute identifier, "=", value (see docs/access-control.md). Empty for no instance.
std::string ace_instance_text(const Asn1Value& instance);

// The class identifier of a class value (any primitive tag; the any-class wildcard
// 2.9.3.4.3.42 counts as no class). Empty when the value names none.
Oid ace_class_of(const Asn1Value& object_class);

struct ACERule {
    bool permit = true;
    std::optional<std::string> user;        // absent: any initiator
    std::optional<std::string> application; // absent: any initiator
    unsigned operations = 0;                // bit 1<<op of each listed operation; 0: any
    std::optional<Oid> object_class;        // absent: any class
    std::optional<std::string> instance_prefix;
    int line = 0; // where the rule stands in its file

    bool needs_class() const { return object_class.has_value(); }
};

// What a rule set is asked about one operation on one object.
struct ACEQuery {
    ACEInitiator initiator;
    int operation = 0;
    std::string instance; // ace_instance_text of the instance
};

class ACERuleSet {
public:
    // The open set: no rules, everything permitted.
    ACERuleSet() = default;

    // Parses rules text; `origin` names the file in error texts. On failure the result is
    // empty and `error` reads "<origin>:<line>: <reason>".
    static std::optional<ACERuleSet> parse(std::string_view text, const std::string& origin,
                                           std::string& error);

    const std::vector<ACERule>& rules() const { return rules_; }
    bool empty() const { return rules_.empty(); }
    bool has_deny() const;

    // The first rule matching the query, or null (permitted by default). `class_of` gives the
    // object's class when a rule needs it; it is called at most once, and an empty Oid from it
    // means the class could not be learnt: `unknown_class` is then set and null returned.
    template <class ClassFn>
    const ACERule* match(const ACEQuery& q, ClassFn&& class_of, bool& unknown_class) const {
        unknown_class = false;
        std::optional<Oid> cls;
        for (const auto& r : rules_) {
            if (!matches_without_class(r, q))
                continue;
            if (r.needs_class()) {
                if (!cls)
                    cls = class_of();
                if (cls->empty()) {
                    unknown_class = true;
                    return nullptr;
                }
                if (!(*r.object_class == *cls))
                    continue;
            }
            return &r;
        }
        return nullptr;
    }

private:
    static bool matches_without_class(const ACERule& r, const ACEQuery& q);
    std::vector<ACERule> rules_;
};

// Bounds on what a rules file may hold, so that a bad file cannot exhaust memory.
inline constexpr std::size_t ACE_MAX_RULES_FILE = 1 << 20;
inline constexpr std::size_t ACE_MAX_RULES = 10000;
