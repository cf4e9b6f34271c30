// Image: one MIS object addressed by its distinguished name: boot (read every attribute),
// attribute values read and staged, store, create, destroy, and action calls.
//
// Each blocking call sends one CMIS request on the session and runs nested dispatcher passes
// until the reply (other callbacks run meanwhile), at most the time-out (VQA_DEFAULT_TIMEOUT:
// the platform's default) from the request and again from each linked reply. Failures answer
// false (or an empty result) and leave a text in the image's Error record. A boot of a missing
// object succeeds and exists() then says false.
//
// CMIS: boot = get of every attribute with the base scope; store = set of the staged
// modifications; create = create with the staged values; destroy = delete; call = action.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/callback.h"
#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/morf.h"
#include "vqa/oid.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"
#include "vqa/waiter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Album;

// Modify modes of set_str, set and set_raw (an empty mode replaces).
inline const DataUnit REPLACE("REPLACE");
inline const DataUnit ADD_VALUES("ADD");
inline const DataUnit REMOVE_VALUES("REMOVE");
inline const DataUnit SET_TO_DEFAULT("SET_TO_DEFAULT");

class Image : public Error {
public:
    Image();
    // `object_class` may be empty (the class is learnt at boot). The name is read at once; a
    // name that does not read leaves an error record, and every request then fails.
    Image(const DataUnit& name, const DataUnit& object_class = DataUnit(),
          Platform& platform = Platform::def_platform);
    // An image of an instance value and a class value ([0] OID) as a reply carries them.
    Image(const Asn1Value& instance, const Asn1Value& object_class, Platform& platform);
    Image(const Image& other);
    Image& operator=(const Image& other);
    ~Image() override;

    // Reads every attribute. 1 when the MIS answered (also when the object does not exist),
    // 0 otherwise.
    int boot(double timeout = VQA_DEFAULT_TIMEOUT);
    // The same without waiting: `done` runs when the answer is in, with call data for
    // CurrentEvent, whose get_image(0) is this image. The Waiter can cancel it.
    Waiter start_boot(const Callback& done);
    bool booted() const { return booted_; }
    // The object was there at the last boot, store or create. False with an error record when
    // the image was never booted.
    bool exists();

    // Attribute values as booted or staged. An attribute the image lacks gives an empty text
    // (get_str), 0 (get_long) or a Morf without value (get_raw).
    DataUnit get_str(const DataUnit& attribute, unsigned long flags = 0);
    long get_long(const DataUnit& attribute);
    Morf get_raw(const DataUnit& attribute);
    // Attribute iteration: the attributes held, in the order the MIS gave them.
    int num_attributes() const { return static_cast<int>(attrs_.size()); }
    DataUnit attribute_name(int index) const;
    Morf attribute_value(int index) const;

    // Stages a modification (mode REPLACE, ADD, REMOVE, SET_TO_DEFAULT; empty replaces) of the
    // value read from `text` (Morf flags: 0 value notation, 4, 36 octet forms); the image's
    // value changes now, the MIS's with store or create. False when the text is refused.
    bool set_str(const DataUnit& attribute, const DataUnit& text, const DataUnit& mode = REPLACE,
                 unsigned long form = 0);
    bool set(const DataUnit& attribute, const DataUnit& text, const DataUnit& mode = REPLACE);
    bool set_raw(const DataUnit& attribute, const Morf& value, const DataUnit& mode = REPLACE);
    // Modifications staged and not yet stored.
    int num_staged() const { return static_cast<int>(staged_.size()); }

    // Sends the staged modifications; true when the MIS took every one of them.
    bool store(double timeout = VQA_DEFAULT_TIMEOUT);
    // Creates the object with the staged values (and the reference object's, when given).
    bool create(const Image* reference = nullptr, double timeout = VQA_DEFAULT_TIMEOUT);
    bool create(const Image& reference, double timeout = VQA_DEFAULT_TIMEOUT);
    bool destroy(double timeout = VQA_DEFAULT_TIMEOUT);
    // The same without waiting: `done` runs when the answer is in, with call data for
    // CurrentEvent, this image's error record set when the MIS refused. Nothing bounds the
    // wait: the caller cancels through the Waiter.
    Waiter start_destroy(const Callback& done);

    // Runs an action with the information read from `text` through the action's information
    // syntax; the reply in value notation of its reply syntax, empty on failure.
    DataUnit call(const DataUnit& action, const DataUnit& text,
                  double timeout = VQA_DEFAULT_TIMEOUT);
    // The same with the information as a value; the reply as a value of the reply syntax.
    Morf call_raw(const DataUnit& action, const Morf& information,
                  double timeout = VQA_DEFAULT_TIMEOUT);
    Syntax get_param_syntax(const DataUnit& action);
    Syntax get_result_syntax(const DataUnit& action);

    // The object's name in the platform's normal form, and its class label.
    DataUnit get_objname() const;
    DataUnit get_class() const;
    const Asn1Value& instance() const { return oi_; }
    const Asn1Value& object_class() const { return oc_; }
    Platform& platform() const { return *platform_; }

    // The first album holding an image of this object, or null.
    Album* first_album() const;

    // "OBJECT_DESTROYED": `callback` runs (call data for CurrentEvent) when the MIS reports
    // the object deleted.
    bool when(const DataUnit& event, const Callback& callback);
    bool when(const DataUnit& event, Callback::Function fn, void* client) {
        return when(event, Callback(fn, client));
    }

    // Properties: "REPORT_GET_LIST_ERROR" ("YES": a boot that misses attributes fails).
    bool set_prop(const DataUnit& name, const DataUnit& value);
    DataUnit get_prop(const DataUnit& name) const;

    // For Album: takes the attributes of a get reply as if booted.
    void take_reply(const Message& reply);

private:
    struct Attr {
        Oid id;
        Asn1Value value;
    };
    struct Staged {
        Oid id;
        int op = 0; // 0 replace, 1 add, 2 remove, 3 set to default
        Asn1Value value;
    };

    bool ready_for_request();
    bool resolve_attribute(const DataUnit& label, Oid& id, Syntax& syntax);
    Attr* find(const Oid& id);
    bool request(MessagePtr m, double timeout, std::vector<MessagePtr>& replies);
    MessagePtr delete_request(); // null with the error record set when none could be made
    bool take_destroy_reply(const Message& reply);
    // Ends the unwaited request that runs, if any, without its completion.
    void drop_running();
    // Sends `m` without waiting: `take` reads the replies, then `done` runs.
    Waiter start_request(MessagePtr m, std::function<void(const std::vector<MessagePtr>&)> take,
                         const Callback& done);
    bool reply_error(const Message& reply, const char* what);
    void take_boot_reply(const std::vector<MessagePtr>& replies, bool& ok);
    bool stage(const Oid& id, int op, const Asn1Value& value);
    static void destroyed_cb(void* client, void* calldata);
    void unwatch();

    Platform* platform_;
    std::string name_text_;
    Asn1Value oi_;
    Asn1Value oc_;
    bool booted_ = false;
    bool exists_ = false;
    std::vector<Attr> attrs_;
    std::vector<Staged> staged_;
    std::map<std::string, std::string> props_;
    std::vector<Callback> destroyed_;
    std::shared_ptr<vqa_detail::Exchange> running_;
};

namespace vqa_detail {
// Makes `image` the one CurrentEvent::get_image(0) answers for `calldata` while a callback runs.
class CarriedImage {
public:
    CarriedImage(void* calldata, Image* image);
    ~CarriedImage();
    CarriedImage(const CarriedImage&) = delete;
    CarriedImage& operator=(const CarriedImage&) = delete;

private:
    void* calldata_;
};
// The client's names: labels, local system, metadata; once per process.
void ensure_names(Platform& platform);
} // namespace vqa_detail
