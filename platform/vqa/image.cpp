// Image: one MIS object through CMIS requests on the session; CurrentEvent's images.
#include "vqa/image.h"

#include "vqa/album.h"
#include "vqa/dn_text.h"
#include "vqa/message_sap.h"
#include "vqa/oid_registry.h"
#include "vqa/value_notation.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace {

// Keeps a local copy of one object's class, name and attributes and brings it in step with the MIS
// through boot, store, create, destroy and actions. Setters queue changes in staged_ for store to
// send, while create sends the whole local attribute list. Requests first pass ready_for_request,
// which turns the name text into an encoded instance, and successful replies are folded back into
// the local copy. The blocking calls wait on an Exchange; start_boot and start_destroy keep it in
// running_ and finish in its on_done. Two process-wide tables, which take no lock, tie images to
// callback data and to destroy events.
const Oid any_class("2.9.3.4.3.42");

// Maps the calldata pointer of a running callback to the image it is about. The entries are
// borrowed pointers, put in and taken out by CarriedImage.
std::map<void*, Image*>& carried() {
    static std::map<void*, Image*> m;
    return m;
}

// Images with a destroy callback, held as plain pointers. The destructor and assignment must take
// an image out through unwatch, or destroyed_cb would follow a dangling pointer.
std::vector<Image*>& destroy_watchers() {
    static std::vector<Image*> v;
    return v;
}

// CMIP gives a class as a choice, in which context tag 0 marks the form that is an object
// identifier.
Asn1Value class_value(const Oid& oid) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), oid);
    return v;
}

Asn1Value attribute_id(const Oid& oid) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), oid);
    return v;
}

// Collects the direct components in order. A primitive value gives an empty list, and a component
// that cannot be read ends the list with what was found before it.
std::vector<Asn1Value> components(const Asn1Value& v) {
    std::vector<Asn1Value> out;
    Asn1Value c;
    if (!v.constructed() || !v.first_component(c))
        return out;
    while (!c.empty()) {
        out.push_back(c);
        if (!v.next_component(c, c))
            break;
    }
    return out;
}

// SET OF SEQUENCE { id, value } into (id, value) pairs.
// Walked in place: a reply's list is read once per request, so only the pairs are made.
// `f` may move the pair away: both are made anew for each attribute.
template <typename F> void each_attribute(const Asn1Value& list, F&& f) {
    // Two cursors do the walking: `at` moves over the pairs of the list, and `in` restarts at 0
    // inside each pair. A pair with a part missing or an unreadable id is skipped, so one bad
    // entry does not lose the rest.
    Asn1Span a, id, value;
    for (std::size_t at = 0; list.next_span(at, a);) {
        std::size_t in = 0;
        if (!Asn1Value::next_span(a, in, id) || !Asn1Value::next_span(a, in, value) ||
            id.constructed)
            continue;
        std::optional<Oid> oid = Oid::from_octets(DataUnit(id.contents(), id.content_size()));
        if (!oid)
            continue;
        // The id is read from its contents alone, but the value is taken with its header, since
        // its tag is needed to decode it later.
        Asn1Value v(DataUnit(value.data, value.size));
        f(*oid, v);
    }
}

// The result is the CMIP modify operator, which store sends as it stands: "ADD" gives 1 and
// "REMOVE" gives 2. An empty mode means replace, and -1 marks an unknown word. The comparison is
// case-sensitive.
int mode_of(const DataUnit& mode) {
    std::string m = mode.str();
    if (m.empty() || m == "REPLACE")
        return 0;
    if (m == "ADD")
        return 1;
    if (m == "REMOVE")
        return 2;
    if (m == "SET_TO_DEFAULT")
        return 3;
    return -1;
}

std::string label_text(const Oid& oid) {
    std::string name;
    if (OidNameRegistry::find_name_by_oid(oid, name))
        return name;
    return oid.dotted();
}

} // namespace

namespace vqa_detail {

// While this object lives, CurrentEvent::get_image(0) on the same calldata finds the image.
CarriedImage::CarriedImage(void* calldata, Image* image) : calldata_(calldata) {
    carried()[calldata] = image;
}

// The entry must go when the callback ends: calldata may be a stack address that a later delivery
// uses again, and a stale entry would then yield the wrong image.
CarriedImage::~CarriedImage() {
    carried().erase(calldata_);
}

// Must run before a name is read or written, since labels are resolved through the hook set here.
// The hook is installed once per process, but the local system is checked on each call because the
// platform can differ between calls.
void ensure_names(Platform& platform) {
    static std::once_flag resolver_once;
    vqa_schema::ensure_loaded();
    std::call_once(resolver_once, [] {
        dn_set_label_resolver({[](std::string_view doc, std::string_view label, Oid& out) {
                                   // A label without a document is looked up bare; otherwise the
                                   // two are joined into a qualified name first.
                                   std::string text = doc.empty()
                                                          ? std::string(label)
                                                          : OidNameRegistry::qualified(doc, label);
                                   return OidNameRegistry::find_oid_by_name(text, out);
                               },
                               [](const Oid& oid) {
                                   std::string name;
                                   OidNameRegistry::find_name_by_oid(oid, name);
                                   return name;
                               }});
    });
    // Local names are below the system of the MIS this session talks to.
    std::string_view p = platform.session_prop("PLATFORM_OBJNAME");
    // The system is the text between the first and last quote marks. In a"mis1"b they are at 1 and
    // 6, so substr(2, 4) gives mis1. With a single mark first equals last, and the setting is left
    // alone.
    std::size_t first = p.find('"'), last = p.rfind('"');
    if (first != std::string_view::npos && last > first) {
        std::string_view system = p.substr(first + 1, last - first - 1);
        if (system != dn_local_system())
            dn_set_local_system(system);
    }
}

} // namespace vqa_detail

// ---- Image ----

Image::Image() : platform_(&Platform::def_platform) {}

// The name is only stored here; it is read at the first request, so a bad name shows up there. An
// unknown class label is reported at once and leaves oc_ empty, which create checks for.
Image::Image(const DataUnit& name, const DataUnit& object_class, Platform& platform)
    : platform_(&platform), name_text_(name.str()) {
    vqa_schema::ensure_loaded();
    std::string cls = object_class.str();
    if (!cls.empty()) {
        Oid oid;
        if (vqa_schema::find_label(cls, oid))
            oc_ = class_value(oid);
        else
            set_error(VQA_ERR_UNKNOWN_NAME, "Unknown object class \"" + cls + "\"");
    }
}

// The text is derived from the instance so that error messages can name the object.
Image::Image(const Asn1Value& instance, const Asn1Value& object_class, Platform& platform)
    : platform_(&platform), oi_(instance), oc_(object_class) {
    name_text_ = oi2fdn(instance);
}

// A running request and the destroy callbacks are left behind: the request's on_done holds the
// original's address, and so does the watcher list.
Image::Image(const Image& other)
    : Error(other), platform_(other.platform_), name_text_(other.name_text_), oi_(other.oi_),
      oc_(other.oc_), booted_(other.booted_), exists_(other.exists_), attrs_(other.attrs_),
      staged_(other.staged_), props_(other.props_) {}

Image& Image::operator=(const Image& other) {
    if (this == &other)
        return *this;
    // Old ties are cut before the fields change. A late reply to the earlier request would
    // otherwise overwrite the state just assigned.
    unwatch();
    if (running_) {
        running_->cancelled = true;
        running_->on_done = nullptr;
        running_.reset();
    }
    Error::operator=(other);
    platform_ = other.platform_;
    name_text_ = other.name_text_;
    oi_ = other.oi_;
    oc_ = other.oc_;
    booted_ = other.booted_;
    exists_ = other.exists_;
    attrs_ = other.attrs_;
    staged_ = other.staged_;
    props_ = other.props_;
    destroyed_.clear();
    return *this;
}

// A Waiter can keep the exchange alive longer than the image, so on_done, which captured this, is
// cleared to keep a late reply from reaching a dead object.
Image::~Image() {
    unwatch();
    if (running_) {
        running_->cancelled = true;
        running_->on_done = nullptr;
    }
}

void Image::unwatch() {
    auto& w = destroy_watchers();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

// Encodes the name text once; when oi_ is already set, the text is not read again. ensure_names
// comes first because the text may use labels and local names. On failure the error is set and
// nothing may be sent.
bool Image::ready_for_request() {
    vqa_detail::ensure_names(*platform_);
    if (oi_.empty()) {
        std::string why;
        oi_ = fdn2oi(name_text_, &why);
        if (oi_.empty()) {
            set_error(VQA_ERR_BAD_NAME,
                      "The object name \"" + name_text_ + "\" does not read: " + why);
            return false;
        }
    }
    return true;
}

// Sends and waits, then moves the replies out. An empty list also counts as failure, which is what
// lets store, create and destroy use replies.front() unchecked.
bool Image::request(MessagePtr m, double timeout, std::vector<MessagePtr>& replies) {
    auto ex = std::make_shared<vqa_detail::Exchange>();
    if (!vqa_detail::send_request(*platform_, std::move(m), ex, *this))
        return false;
    if (!vqa_detail::wait_for(ex, timeout, *this))
        return false;
    replies = std::move(ex->replies);
    return !replies.empty();
}

// Always returns false, so that a caller can report and fail in one return statement.
bool Image::reply_error(const Message& reply, const char* what) {
    std::string text = std::string("The MIS refused to ") + what + " " + name_text_ + ": " +
                       vqa_detail::error_reply_text(reply.type());
    set_error(VQA_ERR_MIS, text);
    return false;
}

// The pointer goes into attrs_, so it is good only until the list grows or is cleared.
Image::Attr* Image::find(const Oid& id) {
    for (auto& a : attrs_)
        if (a.id == id)
            return &a;
    return nullptr;
}

// Replaces the whole attribute list, but keeps the class and instance when the reply leaves them
// out. The name text is filled only if empty, so the caller's own spelling stays. Staged changes
// are not touched; boot and create clear them themselves.
void Image::take_reply(const Message& reply) {
    if (!reply.oc().empty())
        oc_ = reply.oc();
    if (!reply.oi().empty())
        oi_ = reply.oi();
    if (name_text_.empty())
        name_text_ = oi2fdn(oi_);
    attrs_.clear();
    const Asn1Value& list = reply.attr_list();
    // A negative count cast to size_t would ask for an enormous reservation.
    attrs_.reserve(static_cast<std::size_t>(std::max(0, list.num_comps())));
    each_attribute(list, [this](Oid& id, Asn1Value& v) {
        attrs_.push_back(Attr{std::move(id), std::move(v)});
    });
    booted_ = true;
    exists_ = true;
}

void Image::take_boot_reply(const std::vector<MessagePtr>& replies, bool& ok) {
    ok = false;
    // The first reply that is not skipped decides the result, and later ones are not looked at.
    for (const auto& r : replies) {
        if (r->type() == GET_RES) {
            if (r->attr_list().empty() && r->oi().empty() && r->linked() == 0 && exists_)
                continue; // the empty final reply of a series
            take_reply(*r);
            staged_.clear();
            ok = true;
            return;
        }
        // This reply still makes the boot a success: it settles that the object is not there, so
        // exists() answers false without an error.
        if (r->type() == 15) {
            booted_ = true;
            exists_ = false;
            attrs_.clear();
            staged_.clear();
            ok = true;
            return;
        }
        // Unless the property is YES, this reply too counts as success. Nothing is read from it,
        // so the attributes and staged changes held before remain.
        if (r->type() == 21 && get_prop(DataUnit("REPORT_GET_LIST_ERROR")).str() != "YES") {
            booted_ = true;
            exists_ = true;
            ok = true;
            return;
        }
        reply_error(*r, "boot");
        return;
    }
    // Reached when the list was empty or all its replies were skipped.
    set_error(VQA_ERR_MIS, "The MIS gave no answer to the boot of " + name_text_);
}

namespace {
MessagePtr boot_request(const Asn1Value& oc, const Asn1Value& oi) {
    MessagePtr m(Message::new_message(GET_REQ));
    if (!m)
        return m;
    // Without a known class the request carries any_class, and take_reply then stores the class
    // the reply names.
    m->set_oc(oc.empty() ? class_value(any_class) : oc);
    m->set_oi(oi);
    return m;
}
} // namespace

// Returns 1 when the question was settled, even if the object does not exist, so a caller has to
// ask exists() as well. On 0 the image's error usually tells why.
int Image::boot(double timeout) {
    reset_error();
    if (!ready_for_request())
        return 0;
    MessagePtr m = boot_request(oc_, oi_);
    if (!m) {
        set_error(VQA_ERR_STATE, "Out of memory");
        return 0;
    }
    std::vector<MessagePtr> replies;
    if (!request(std::move(m), timeout, replies))
        return 0;
    bool ok = false;
    take_boot_reply(replies, ok);
    return ok ? 1 : 0;
}

// An image keeps one asynchronous request. Starting another abandons the earlier one, and its
// callback will not run.
void Image::drop_running() {
    if (running_) {
        running_->cancelled = true;
        running_->on_done = nullptr;
        running_.reset();
    }
}

// Sends m and returns at once. On completion `take` updates the image before `done` runs, so the
// callback sees the new state. The image must not move meanwhile, as on_done holds its address. An
// empty Waiter means nothing was started.
Waiter Image::start_request(MessagePtr m, std::function<void(const std::vector<MessagePtr>&)> take,
                            const Callback& done) {
    auto ex = std::make_shared<vqa_detail::Exchange>();
    ex->on_done = [this, take = std::move(take), done](vqa_detail::Exchange& e) {
        take(e.replies);
        // The delivery lives on the stack: the callback may use it and its message only until it
        // returns.
        SapDelivery delivery;
        delivery.sap = platform_->get_raw_sap();
        // Of several replies the callback gets the last, as a copy that the delivery owns.
        if (!e.replies.empty())
            delivery.message.reset(e.replies.back()->copy());
        vqa_detail::CarriedImage carry(&delivery, this);
        // Cleared before the callback, which may start a new request on this image; clearing it
        // afterwards would drop that one.
        running_.reset();
        done.invoke(&delivery);
    };
    if (!m || !vqa_detail::send_request(*platform_, std::move(m), ex, *this))
        return Waiter();
    running_ = ex;
    return Waiter(ex);
}

Waiter Image::start_boot(const Callback& done) {
    reset_error();
    drop_running();
    if (!ready_for_request())
        return Waiter();
    return start_request(
        boot_request(oc_, oi_),
        [this](const std::vector<MessagePtr>& replies) {
            // No caller is waiting for ok here, so a failed boot shows only in the image's error
            // state.
            bool ok = false;
            take_boot_reply(replies, ok);
        },
        done);
}

// False has two meanings, and the error tells them apart: it is set only when no boot has settled
// the matter.
bool Image::exists() {
    if (!booted_) {
        set_error(VQA_ERR_STATE, "The image of " + name_text_ + " has not been booted");
        return false;
    }
    return exists_;
}

// Fails only on an unknown label. An attribute without a registered syntax still resolves and
// leaves syntax invalid, so callers that need one must test it.
bool Image::resolve_attribute(const DataUnit& label, Oid& id, Syntax& syntax) {
    vqa_schema::ensure_loaded();
    if (!vqa_schema::find_label(label.str(), id)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown attribute \"" + label.str() + "\"");
        return false;
    }
    std::string m, t;
    if (Asn1ModuleSet::instance().attribute_syntax(id, m, t))
        syntax = Syntax(DataUnit(m + "." + t));
    return true;
}

DataUnit Image::get_str(const DataUnit& attribute, unsigned long flags) {
    Oid id;
    Syntax syntax;
    if (!resolve_attribute(attribute, id, syntax))
        return DataUnit();
    Attr* a = find(id);
    if (!a)
        return DataUnit();
    // With no syntax to format by, a primitive value is tried as a string, and what remains is
    // shown as a dump.
    if (!syntax.valid()) {
        std::string s;
        if (!a->value.constructed() && a->value.decode_string(s))
            return DataUnit(s);
        return DataUnit(a->value.dump());
    }
    return Morf(syntax, a->value).get_str(flags);
}

// The signed form is tried first. A value such as 3000000000 is above 2147483647 and needs the
// unsigned decoder. The result 0 can also mean an unknown label, an absent attribute or a value
// that is not an integer.
long Image::get_long(const DataUnit& attribute) {
    Oid id;
    Syntax syntax;
    if (!resolve_attribute(attribute, id, syntax))
        return 0;
    Attr* a = find(id);
    if (!a)
        return 0;
    std::int32_t n = 0;
    if (a->value.decode_int(n))
        return n;
    std::uint32_t u = 0;
    if (a->value.decode_unsigned(u))
        return static_cast<long>(u);
    return 0;
}

Morf Image::get_raw(const DataUnit& attribute) {
    Oid id;
    Syntax syntax;
    if (!resolve_attribute(attribute, id, syntax))
        return Morf();
    Attr* a = find(id);
    // An absent attribute gives a Morf that has the syntax but no value, while an unknown label
    // gives a bare one.
    return a ? Morf(syntax, a->value) : Morf(syntax);
}

DataUnit Image::attribute_name(int index) const {
    if (index < 0 || index >= num_attributes())
        return DataUnit();
    return DataUnit(label_text(attrs_[static_cast<std::size_t>(index)].id));
}

Morf Image::attribute_value(int index) const {
    if (index < 0 || index >= num_attributes())
        return Morf();
    const Attr& a = attrs_[static_cast<std::size_t>(index)];
    std::string m, t;
    Syntax syntax;
    if (Asn1ModuleSet::instance().attribute_syntax(a.id, m, t))
        syntax = Syntax(DataUnit(m + "." + t));
    return Morf(syntax, a.value);
}

// A replacement changes the local value at once, so getters see it before store. The other modes
// are only queued, since their outcome depends on what the MIS holds. Replacing an attribute with
// 5 and then 7 leaves one queued entry, with 7.
bool Image::stage(const Oid& id, int op, const Asn1Value& value) {
    if (op == 0) {
        if (Attr* a = find(id))
            a->value = value;
        else
            attrs_.push_back(Attr{id, value});
        for (auto& s : staged_)
            if (s.id == id && s.op == 0) {
                s.value = value;
                return true;
            }
    }
    staged_.push_back(Staged{id, op, value});
    return true;
}

bool Image::set_str(const DataUnit& attribute, const DataUnit& text, const DataUnit& mode,
                    unsigned long form) {
    int op = mode_of(mode);
    if (op < 0) {
        set_error(VQA_ERR_BAD_VALUE, "Unknown modify mode \"" + mode.str() + "\"");
        return false;
    }
    Oid id;
    Syntax syntax;
    if (!resolve_attribute(attribute, id, syntax))
        return false;
    if (!syntax.valid()) {
        set_error(VQA_ERR_UNKNOWN_NAME,
                  "No syntax is known for the attribute \"" + attribute.str() + "\"");
        return false;
    }
    // Setting to the default carries no value, so the text is ignored.
    if (op == 3)
        return stage(id, op, Asn1Value());
    Morf value(syntax);
    if (!value.set_str(text, form)) {
        set_error(VQA_ERR_BAD_VALUE,
                  std::string("Cannot set ") + attribute.str() + ": " + value.get_error_string());
        return false;
    }
    return stage(id, op, value.get_value());
}

bool Image::set(const DataUnit& attribute, const DataUnit& text, const DataUnit& mode) {
    return set_str(attribute, text, mode, 0);
}

// Unlike set_str this accepts an attribute with no known syntax, because the value comes already
// encoded.
bool Image::set_raw(const DataUnit& attribute, const Morf& value, const DataUnit& mode) {
    int op = mode_of(mode);
    if (op < 0) {
        set_error(VQA_ERR_BAD_VALUE, "Unknown modify mode \"" + mode.str() + "\"");
        return false;
    }
    Oid id;
    Syntax syntax;
    if (!resolve_attribute(attribute, id, syntax))
        return false;
    if (!value.has_value() && op != 3) {
        set_error(VQA_ERR_BAD_VALUE, "No value given for " + attribute.str());
        return false;
    }
    return stage(id, op, value.get_value());
}

bool Image::store(double timeout) {
    reset_error();
    // With nothing queued, success is reported without contacting the MIS.
    if (staged_.empty())
        return true;
    if (!ready_for_request())
        return false;
    MessagePtr m(Message::new_message(SET_REQ));
    if (!m) {
        set_error(VQA_ERR_STATE, "Out of memory");
        return false;
    }
    Asn1Value mods;
    mods.start_construct(TAG_SET);
    for (const auto& s : staged_) {
        Asn1Value item;
        item.start_construct(TAG_SEQ);
        // Replace is the protocol's default operator and is left out. An ADD becomes the sequence
        // [2] 1, id, value, and the parts must keep that order.
        if (s.op != 0) {
            Asn1Value op;
            op.encode_int(TAG_CONT(2), s.op);
            item.add_component(op);
        }
        item.add_component(attribute_id(s.id));
        // A set to default has no value, so its item ends after the id.
        if (!s.value.empty())
            item.add_component(s.value);
        mods.add_component(item);
    }
    m->set_oc(oc_.empty() ? class_value(any_class) : oc_);
    m->set_oi(oi_);
    m->set_mod_list(mods);
    std::vector<MessagePtr> replies;
    if (!request(std::move(m), timeout, replies))
        return false;
    const Message& r = *replies.front();
    if (r.type() != SET_RES)
        return reply_error(r, "store");
    // Cleared only once the MIS has accepted. After a timeout or a refusal the entries stay, and
    // the next store sends them again.
    staged_.clear();
    // The values reported by the MIS win over the local ones; attributes it does not list keep
    // what they had.
    each_attribute(r.attr_list(), [this](Oid& id, Asn1Value& v) {
        if (Attr* a = find(id))
            a->value = std::move(v);
        else
            attrs_.push_back(Attr{std::move(id), std::move(v)});
    });
    return true;
}

// A reference with neither instance nor name, such as a default-constructed Image, means no
// reference.
bool Image::create(const Image& reference, double timeout) {
    return create(reference.oi_.empty() && reference.name_text_.empty() ? nullptr : &reference,
                  timeout);
}

bool Image::create(const Image* reference, double timeout) {
    // Returns before reset_error, so that the constructor's message about an unknown class label
    // is not replaced by the vaguer one below.
    if (get_error_type() == VQA_ERR_UNKNOWN_NAME && oc_.empty())
        return false;
    reset_error();
    if (!ready_for_request())
        return false;
    if (oc_.empty()) {
        set_error(VQA_ERR_STATE, "The class of " + name_text_ + " is not known: give it to create");
        return false;
    }
    Asn1Value ref;
    if (reference) {
        // Works on a copy because ready_for_request may fill in the instance or set an error, and
        // the reference is const.
        Image r(*reference);
        if (!r.ready_for_request()) {
            set_error(VQA_ERR_BAD_NAME, r.get_error_string());
            return false;
        }
        ref = r.oi_;
    }
    MessagePtr m(Message::new_message(CREATE_REQ));
    if (!m) {
        set_error(VQA_ERR_STATE, "Out of memory");
        return false;
    }
    // Each part is written once into its parent, and the list is handed over, not copied.
    std::vector<Asn1Value> items(attrs_.size());
    for (std::size_t i = 0; i < attrs_.size(); ++i) {
        const Asn1Value id = attribute_id(attrs_[i].id);
        // construct_of takes addresses, so the id is a named local that lives through the call.
        items[i].construct_of(TAG_SEQ, {&id, &attrs_[i].value});
    }
    Asn1Value list;
    list.construct_of(TAG_SET, items);
    m->set_oc(oc_);
    m->set_oi(oi_);
    m->set_ref_oi(std::move(ref));
    m->set_attr_list(std::move(list));
    std::vector<MessagePtr> replies;
    if (!request(std::move(m), timeout, replies))
        return false;
    const Message& r = *replies.front();
    if (r.type() != CREATE_RES)
        return reply_error(r, "create");
    take_reply(r); // keeps the class when the reply gives none
    // Queued replacements were already in the list just sent, and keeping them would send them
    // again with the next store.
    staged_.clear();
    return true;
}

// Shared by both ways of destroying. A null result comes with the error already set.
MessagePtr Image::delete_request() {
    MessagePtr m(Message::new_message(DELETE_REQ));
    if (!m) {
        set_error(VQA_ERR_STATE, "Out of memory");
        return m;
    }
    m->set_oc(oc_.empty() ? class_value(any_class) : oc_);
    m->set_oi(oi_);
    return m;
}

Waiter Image::start_destroy(const Callback& done) {
    reset_error();
    drop_running();
    if (!ready_for_request())
        return Waiter();
    MessagePtr m = delete_request();
    if (!m)
        return Waiter();
    return start_request(
        std::move(m),
        [this](const std::vector<MessagePtr>& replies) { take_destroy_reply(*replies.front()); },
        done);
}

// Success marks the image as booted, so exists() gives a plain false. A refusal leaves the local
// state as it was.
bool Image::take_destroy_reply(const Message& reply) {
    if (reply.type() != DELETE_RES)
        return reply_error(reply, "destroy");
    exists_ = false;
    booted_ = true;
    attrs_.clear();
    staged_.clear();
    return true;
}

bool Image::destroy(double timeout) {
    reset_error();
    if (!ready_for_request())
        return false;
    MessagePtr m = delete_request();
    if (!m)
        return false;
    std::vector<MessagePtr> replies;
    if (!request(std::move(m), timeout, replies))
        return false;
    return take_destroy_reply(*replies.front());
}

Syntax Image::get_param_syntax(const DataUnit& action) {
    ActionInfo info;
    if (!vqa_schema::find_action(action.str(), info)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown action \"" + action.str() + "\"");
        return Syntax();
    }
    if (info.information.empty()) {
        set_error(VQA_ERR_UNKNOWN_NAME, "The action \"" + action.str() + "\" takes no information");
        return Syntax();
    }
    // A name that does not resolve is still returned as an invalid Syntax, with its error copied
    // to the image.
    Syntax s{DataUnit(info.information)};
    if (!s.valid())
        set_error(VQA_ERR_UNKNOWN_NAME, s.get_error_string());
    return s;
}

// Works as get_param_syntax does, but on the type of the action's reply.
Syntax Image::get_result_syntax(const DataUnit& action) {
    ActionInfo info;
    if (!vqa_schema::find_action(action.str(), info)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown action \"" + action.str() + "\"");
        return Syntax();
    }
    if (info.reply.empty()) {
        set_error(VQA_ERR_UNKNOWN_NAME, "The action \"" + action.str() + "\" has no reply");
        return Syntax();
    }
    Syntax s{DataUnit(info.reply)};
    if (!s.valid())
        set_error(VQA_ERR_UNKNOWN_NAME, s.get_error_string());
    return s;
}

Morf Image::call_raw(const DataUnit& action, const Morf& information, double timeout) {
    reset_error();
    ActionInfo info;
    if (!vqa_schema::find_action(action.str(), info)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown action \"" + action.str() + "\"");
        return Morf();
    }
    // Fixed before anything is sent, so that the later failures can still return an empty Morf of
    // the right syntax.
    Syntax result = info.reply.empty() ? Syntax() : Syntax(DataUnit(info.reply));
    if (!ready_for_request())
        return Morf(result);
    MessagePtr m(Message::new_message(ACTION_REQ));
    if (!m) {
        set_error(VQA_ERR_STATE, "Out of memory");
        return Morf(result);
    }
    Asn1Value type;
    // The action type goes under context tag 2, unlike the class and attribute ids, which use 0.
    type.encode_oid(TAG_CONT(2), info.oid);
    m->set_oc(oc_.empty() ? class_value(any_class) : oc_);
    m->set_oi(oi_);
    m->set_action_type(type);
    m->set_action_info(information.get_value());
    std::vector<MessagePtr> replies;
    if (!request(std::move(m), timeout, replies))
        return Morf(result);
    // The first reply with content or the first error ends the search; other replies are passed
    // over.
    for (const auto& r : replies) {
        if (r->type() == ACTION_RES && !r->action_reply().empty())
            return Morf(result, r->action_reply());
        if (is_error_type(r->type())) {
            reply_error(*r, (std::string("run ") + action.str() + " on").c_str());
            return Morf(result);
        }
    }
    // A confirmation without reply data also ends here, so the error is set for it as well.
    set_error(VQA_ERR_MIS, "The action " + action.str() + " on " + name_text_ + " gave no reply");
    return Morf(result);
}

DataUnit Image::call(const DataUnit& action, const DataUnit& text, double timeout) {
    reset_error();
    ActionInfo info;
    if (!vqa_schema::find_action(action.str(), info)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown action \"" + action.str() + "\"");
        return DataUnit();
    }
    // An action without an information type gives an invalid syntax, and any text then goes out as
    // a plain string. Empty text sends no information.
    Morf arg(info.information.empty() ? Syntax() : Syntax(DataUnit(info.information)));
    if (!text.empty()) {
        if (!arg.get_syntax().valid() || !arg.set_str(text, 0)) {
            // The repository also takes a label or a name as a string where its syntax names
            // an identifier: send the text as it is.
            Asn1Value s;
            s.encode_string(TAG_GRAPHSTR, text.view());
            arg = Morf(arg.get_syntax(), s);
        }
    }
    Morf reply = call_raw(action, arg, timeout);
    if (has_error() || !reply.has_value())
        return DataUnit();
    // Without a reply syntax a string is returned in quotes, whereas get_str returns it bare.
    if (!reply.get_syntax().valid()) {
        std::string s;
        const Asn1Value& v = reply.get_value();
        if (!v.constructed() && v.decode_string(s))
            return DataUnit("\"" + s + "\"");
        return DataUnit(v.dump());
    }
    return reply.get_str_notation(MORF_NOTATION | MORF_CHOICE_LABEL | MORF_STRICT);
}

// Prefers the text written from the encoded instance and falls back to the name as given when
// there is none or it gives no text.
DataUnit Image::get_objname() const {
    if (!oi_.empty()) {
        std::string t = oi2fdn(oi_);
        if (!t.empty())
            return DataUnit(t);
    }
    return DataUnit(name_text_);
}

DataUnit Image::get_class() const {
    Oid oid;
    if (oc_.empty() || oc_.constructed() || !oc_.decode_oid(oid))
        return DataUnit();
    return DataUnit(label_text(oid));
}

// Null until the name has been encoded, since this const method does not read the text itself.
Album* Image::first_album() const {
    return oi_.empty() ? nullptr : vqa_detail::album_holding(oi_);
}

bool Image::when(const DataUnit& event, const Callback& callback) {
    if (event.str() != Platform::OBJECT_DESTROYED || !callback) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown image event \"" + event.str() + "\"");
        return false;
    }
    static bool hooked = false;
    // One platform callback serves all images. If registering fails, hooked stays false and the
    // next call tries again.
    if (!hooked) {
        hooked =
            platform_->when(DataUnit(Platform::OBJECT_DESTROYED), &Image::destroyed_cb, nullptr);
    }
    destroyed_.push_back(callback);
    auto& w = destroy_watchers();
    // An image is listed once however many callbacks it has, or each event would run them
    // repeatedly.
    if (std::find(w.begin(), w.end(), this) == w.end())
        w.push_back(this);
    return true;
}

void Image::destroyed_cb(void*, void* calldata) {
    CurrentEvent ev(calldata);
    if (!ev.valid())
        return;
    // Iterates over a snapshot, because a callback may create, destroy or assign images and so
    // change the list. Each image is looked up in the live list before it is touched.
    std::vector<Image*> watchers = destroy_watchers();
    for (Image* img : watchers) {
        auto& live = destroy_watchers();
        if (std::find(live.begin(), live.end(), img) == live.end())
            continue; // went away in an earlier callback
        if (!img->ready_for_request() || !dn_equal(img->oi_, ev.get_instance()))
            continue;
        // Only the flag changes, so the callbacks can still read the last known attributes.
        img->exists_ = false;
        // Copied because a callback may delete the image and its own list with it; img is not used
        // again in the loop below.
        std::vector<Callback> callbacks = img->destroyed_;
        vqa_detail::CarriedImage carry(calldata, img);
        for (const auto& cb : callbacks)
            cb.invoke(calldata);
    }
}

bool Image::set_prop(const DataUnit& name, const DataUnit& value) {
    props_[name.str()] = value.str();
    return true;
}

// An unset property reads as empty, the same as one set to the empty text.
DataUnit Image::get_prop(const DataUnit& name) const {
    auto it = props_.find(name.str());
    return it == props_.end() ? DataUnit() : DataUnit(it->second);
}

// ---- CurrentEvent's images ----

Image* CurrentEvent::get_image(int which) const {
    // Image 0 is the one the callback is about. It is borrowed, must not be deleted, and is null
    // outside such a callback.
    if (which == 0) {
        auto it = carried().find(delivery_);
        return it == carried().end() ? nullptr : it->second;
    }
    const Message* m = message();
    if (!m || m->oi().empty())
        return nullptr;
    // This image is new on each call and nothing here keeps it, so the caller owns it.
    auto* img = new Image(m->oi(), m->oc(), Platform::def_platform);
    // An object creation carries the new object's attributes.
    for (const auto& c : components(m->event_info())) {
        if (c.tag() == TAG_SET) {
            // take_reply reads from a Message, so the set is dressed up as a GET_RES to fill the
            // image in the same way as a boot. Only the first SET component is used.
            Message* copy = Message::new_message(GET_RES);
            if (copy) {
                copy->set_oc(m->oc());
                copy->set_oi(m->oi());
                copy->set_attr_list(c);
                img->take_reply(*copy);
                Message::delete_message(copy);
            }
            break;
        }
    }
    return img;
}

DataUnit CurrentEvent::get_objname() const {
    const Message* m = message();
    return m ? DataUnit(oi2fdn(m->oi())) : DataUnit();
}
