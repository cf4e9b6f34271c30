// The resumable CMIS filter evaluator. The owner derives from Filter and answers the
// evaluator's questions (an attribute's syntax, an attribute's value) through provide_type and
// provide_value, at once from inside need_type / need_value or later; the evaluation suspends
// at the item it stopped in and resumes there. The outcome arrives once, through end_filter.
#pragma once

#include "vqa/asn1_type.h"
#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/debug.h"

#include <memory>
#include <vector>

extern Debug libauxfilt_trace; // off, standard output, never written
extern Debug libauxfilt_error; // off, standard error

enum FilterResult {
    FILTER_FALSE = 0,
    FILTER_TRUE = 1,
    FILTER_INVALID = 2,
    FILTER_NO_RESOURCES = 3,
    FILTER_WOULD_BLOCK = 4,
};

enum FilterStatus {
    NULL_FILTER = 0,
    NOT_STARTED = 1,
    RUNNING = 2,
    WAITING = 3,
    COMPLETED = 4,
};

// Constant items a filter builder may use: present on the local attribute ids 257 (always
// TRUE) and 256 (always FALSE). Empty until filled by make_constant_items.
extern Asn1Value MT_filter_item_true;
extern Asn1Value MT_filter_item_false;
void make_constant_items();

// The bounds of a filter any daemon takes: levels of and, or and not inside one another, and
// items in all. A filter beyond them is invalid, before anything walks it.
inline constexpr int MT_FILTER_MAX_DEPTH = 32;
inline constexpr int MT_FILTER_MAX_ITEMS = 4096;
// Whether `filter` keeps to both bounds. A walk over its headers only, without recursion and
// without copies, so that it costs no more than reading the encoding once.
// One BER header at p (at most n bytes): the tag's class, number and form, and the sizes of the
// header and contents, which must lie within n. Definite lengths only, as every encoder of the
// platform writes them.
struct MT_BerHeader {
    int tclass = 0;
    std::uint32_t number = 0;
    bool constructed = false;
    std::size_t header_len = 0;
    std::size_t content_len = 0;
    std::size_t total() const { return header_len + content_len; }
};
bool MT_read_ber_header(const std::uint8_t* p, std::size_t n, MT_BerHeader& h);
bool MT_filter_within_bounds(const Asn1Value& filter, int max_depth = MT_FILTER_MAX_DEPTH,
                             int max_items = MT_FILTER_MAX_ITEMS);

// One frame of the evaluation stack: an operand position of an and, or or not (or the whole
// filter), with the running truth value saved for a resumed step.
struct FilterPC {
    Asn1Value pc;
    bool result = true;
    int op = 0;
    FilterPC* parent = nullptr;
};

class Filter {
public:
    explicit Filter(const Asn1Value& filter);
    virtual ~Filter();
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Non-null while the filter has not been started.
    explicit operator void*() const;
    FilterStatus status() const { return status_; }

    char start_filter();
    char provide_type(const Asn1Value& attr, const Asn1Type& type, char multi_valued,
                      unsigned long cmr);
    char provide_value(const Asn1Value& attr_name, const Asn1Value& value);

protected:
    virtual char need_type(const Asn1Value& attr) = 0;
    virtual char need_value(const Asn1Value& attr) = 0;
    virtual void end_filter(FilterResult result) = 0;

    char advance_filter();
    char get_type(const Asn1Value& attrid);
    char get_value(const Asn1Value& attrid);

private:
    enum class ItemOutcome { done, wait, fail };
    char run_caught();
    // An answer of the holder arrived: the evaluation goes on, or resumes when it waited for it.
    char resume();
    // get_type and get_value: `have` is the flag of what is asked, `other` that of the other
    // kind, which a new attribute clears too; `ask` is need_type or need_value.
    char get_attr_info(const Asn1Value& attrid, char& have, char& other,
                       char (Filter::*ask)(const Asn1Value&), const char* failed_expr);
    ItemOutcome eval_item(const Asn1Value& node, bool& result);
    bool match_substrings(const Asn1Value& subs, const Asn1Value& attrid, const Asn1Value& v,
                          bool& matched);
    FilterPC* top() { return stack_.empty() ? nullptr : stack_.back().get(); }

    std::vector<std::unique_ptr<FilterPC>> stack_;
    FilterStatus status_;
    Asn1Value cname_;
    char have_type_ = 0;
    Asn1Type ctype_;
    char multi_valued_ = 0;
    unsigned long cmr_ = 0;
    char have_value_ = 0;
    Asn1Value value_;
};

// ---- filters over local managed objects ----

class MT_BaseOC;
class AttributeInfo;

// An auxiliary object a class-bound filter may keep for its monitor.
class MT_ClusterObject {
public:
    virtual ~MT_ClusterObject() = default;
};
using MT_ClusterKeys = std::vector<DataUnit>;

// How a filter reads the object it tests (the request engine's monitor implements it).
class MT_BaseMonitor {
public:
    virtual ~MT_BaseMonitor() = default;
    virtual MT_ClusterKeys*& cluster_keys_slot() = 0;
    virtual MT_ClusterObject*& cluster_object_slot() = 0;
    virtual Asn1Value get_mo_attr_value(unsigned long index, const AttributeInfo* info) = 0;
    virtual const void* get_mo_decoded_rdn() = 0;
    virtual void start_cluster_select(void* key, std::vector<DataUnit>& names) = 0;
};

// A filter bound to one object class, applied to one object through a monitor.
class MT_BaseFilter {
public:
    MT_BaseFilter(const Asn1Value& filter, const MT_BaseOC& oc, MT_BaseMonitor* monitor);
    // A filter for an object without a class descriptor.
    MT_BaseFilter(const Asn1Value& filter, const MT_BaseOC* oc, MT_BaseMonitor* monitor);
    virtual ~MT_BaseFilter();
    MT_BaseFilter(const MT_BaseFilter&) = delete;
    MT_BaseFilter& operator=(const MT_BaseFilter&) = delete;

    virtual char apply() = 0;
    virtual void set_result(FilterResult r) { outcome_ = r; }
    // Returns once the outcome is known, running the dispatcher meanwhile.
    virtual void wait();
    FilterResult result() const { return outcome_; }

    Asn1Value filter_value;
    const MT_BaseOC* oc;
    Asn1Value last_attr;
    const AttributeInfo* last_info = nullptr;
    unsigned long last_index = 0;
    MT_BaseMonitor* monitor;
    MT_ClusterKeys* names = nullptr;
    MT_ClusterObject* aux = nullptr;
    int state = 0; // 1 once applied, 4 once the outcome is known

protected:
    FilterResult outcome_ = FILTER_FALSE;
};

// The filter answered at once from the class knowledge and the object's current values.
class MT_LocalFilter : public MT_BaseFilter, public Filter {
public:
    MT_LocalFilter(const Asn1Value& filter, const MT_BaseOC& oc, MT_BaseMonitor* monitor);
    MT_LocalFilter(const Asn1Value& filter, const MT_BaseOC* oc, MT_BaseMonitor* monitor);
    char apply() override;

protected:
    char need_type(const Asn1Value& attr) override;
    char need_value(const Asn1Value& attr) override;
    void end_filter(FilterResult result) override;
};
