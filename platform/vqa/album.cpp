// Album: derivations as scoped gets, images in reply order, tracking of creations and deletions.
#include "vqa/album.h"

#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/message_sap.h"

#include <algorithm>

namespace {

// Turns a derivation text into a scoped get and keeps the objects that answer as images in reply
// order. set_derivation parses the text into base, scope and filter; derive waits for the replies
// while start_derive takes them in a callback, and both pass them to take_replies, which rebuilds
// the list and announces the images. Once derived, an album whose TRACKMODE is TRACK also follows
// the platform's creation and deletion events. Callbacks may delete the album or derive again, so
// a registry of live albums is asked after a run before members are touched.
const Oid any_class("2.9.3.4.3.42");

// The constructor adds each album here and the destructor takes it out. The list is made on first
// use.
std::vector<Album*>& albums() {
    static std::vector<Album*> v;
    return v;
}

// Compares addresses only and does not follow the pointer, so it may be asked about an album that
// has been deleted.
bool alive(Album* a) {
    auto& v = albums();
    return std::find(v.begin(), v.end(), a) != v.end();
}

// A text of blanks only becomes empty: the first erase removes it all, and the second then starts
// at npos + 1, which is 0.
std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

namespace vqa_detail {
// Albums are searched in order of creation, so an object held by several is answered by the oldest
// of them.
Album* album_holding(const Asn1Value& instance) {
    for (Album* a : albums())
        if (a->find_image(instance))
            return a;
    return nullptr;
}
} // namespace vqa_detail

// ---- AlbumImage ----

AlbumImage::AlbumImage(Album* album, const Message& reply)
    : Image(reply.oi(), reply.oc(), album->platform()), album_(album) {
    take_reply(reply);
}

// Relies on index_ being the image's place in the album's list; after the last image image_at
// answers null.
AlbumImage* AlbumImage::next_image() const {
    return album_ ? album_->image_at(index_ + 1) : nullptr;
}

// ---- Album ----

Album::Album(const DataUnit& name, Platform& platform) : platform_(&platform), name_(name.str()) {
    albums().push_back(this);
}

Album::~Album() {
    auto& v = albums();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // The handlers of these exchanges hold the album's `this`, so they are cut off here; a reply
    // that came later would otherwise run on a deleted album.
    auto drop = [](const std::shared_ptr<vqa_detail::Exchange>& e) {
        if (e) {
            e->cancelled = true;
            e->on_done = nullptr;
        }
    };
    drop(running_);
    for (auto& e : tracking_)
        drop(e);
}

bool Album::set_prop(const DataUnit& name, const DataUnit& value) {
    std::string n = name.str();
    if (n == "NAME" || n == "ALBUM_NAME") {
        name_ = value.str();
        return true;
    }
    props_[n] = value.str();
    if (n == "TRACKMODE" && value.str() == "TRACK") {
        static bool hooked = false;
        if (!hooked) {
            // One hook per session serves every album (the platform runs registrations in order).
            bool a =
                platform_->when(DataUnit(Platform::OBJECT_CREATED), &Album::created_cb, nullptr);
            bool b = platform_->when(DataUnit(Platform::OBJECT_DESTROYED), &Album::destroyed_cb,
                                     nullptr);
            hooked = a && b;
        }
    }
    return true;
}

DataUnit Album::get_prop(const DataUnit& name) const {
    std::string n = name.str();
    if (n == "NAME" || n == "ALBUM_NAME")
        return DataUnit(name_);
    if (n == "DERIVATION")
        return DataUnit(derivation_);
    auto it = props_.find(n);
    return it == props_.end() ? DataUnit() : DataUnit(it->second);
}

DataUnit Album::get_userdata(const DataUnit& name) const {
    auto it = userdata_.find(name.str());
    return it == userdata_.end() ? DataUnit() : DataUnit(it->second);
}

void Album::set_userdata(const DataUnit& name, const DataUnit& value) {
    userdata_[name.str()] = value.str();
}

// All parsing works on locals and the members are set together at the end, so a text that does not
// read leaves the previous derivation in force.
bool Album::set_derivation(const DataUnit& text_in) {
    reset_error();
    std::string text = trim(text_in.str());
    std::string rest = text;
    Asn1Value filter;
    std::size_t f = text.find("/CMISFilter(");
    if (f != std::string::npos) {
        std::size_t open = f + std::string("/CMISFilter(").size();
        // The last ')' closes the filter, since the filter text may hold parentheses of its own.
        // Only blanks may follow it.
        std::size_t close = text.rfind(')');
        if (close == std::string::npos || close < open || trim(text.substr(close + 1)) != "") {
            set_error(VQA_ERR_BAD_NAME, "The derivation \"" + text + "\" has no closing ')'");
            return false;
        }
        std::string ftext = trim(text.substr(open, close - open));
        Asn1Type type("CMIP-1", "CMISFilter");
        filter = type.parse_value(DataUnit("CMIP-1"), DataUnit(ftext));
        if (filter.empty()) {
            set_error(VQA_ERR_BAD_VALUE,
                      "The filter \"" + ftext + "\" does not read: " + type.error());
            return false;
        }
        // The filter is cut off before the level is looked for, so that a '*' or ')' inside it is
        // not taken for the scope.
        rest = text.substr(0, f);
    }
    int kind = 0, level = 0;
    std::size_t lv = rest.rfind("/LV(");
    if (ends_with(rest, "*")) {
        kind = 1;
        level = 1;
        rest.pop_back();
        if (ends_with(rest, "/") && rest.size() > 1)
            rest.pop_back();
    } else if (lv != std::string::npos && ends_with(rest, ")")) {
        // For "/a=b/LV(3)" lv is 4 and the size 10, so this takes 10 - 4 - 5 = 1 character from
        // place 8: "3". The base is later cut to 4 characters, "/a=b".
        std::string n = rest.substr(lv + 4, rest.size() - lv - 5);
        char* end = nullptr;
        long v = std::strtol(n.c_str(), &end, 10);
        // *end is not zero when anything follows the digits, as in "3x". A number too large for
        // long comes back as the largest long and fails the upper bound.
        if (n.empty() || *end || v < 0 || v > 1000) {
            set_error(VQA_ERR_BAD_NAME, "The level in \"" + text + "\" is not a number");
            return false;
        }
        kind = 1;
        level = static_cast<int>(v);
        rest.resize(lv);
    }
    if (rest.empty())
        rest = "/";
    base_text_ = rest;
    scope_kind_ = kind;
    scope_level_ = level;
    filter_ = filter;
    derivation_ = text;
    return true;
}

// Builds the get from what set_derivation stored. On failure it answers null and puts the reason
// in `error`, leaving it to the caller to set the album's error.
MessagePtr Album::derive_request(std::string& error) {
    vqa_detail::ensure_names(*platform_);
    if (derivation_.empty()) {
        error = "The album has no derivation";
        return nullptr;
    }
    std::string why;
    Asn1Value base = fdn2oi(base_text_, &why);
    if (base.empty()) {
        error = "The base name \"" + base_text_ + "\" does not read: " + why;
        return nullptr;
    }
    MessagePtr m(Message::new_message(GET_REQ));
    if (!m) {
        error = "Out of memory";
        return nullptr;
    }
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), any_class);
    m->set_oc(oc);
    m->set_oi(base);
    m->set_form(FORM_SCOPED);
    m->set_scope(MessScope(scope_kind_, scope_level_));
    m->set_filter(filter_);
    return m;
}

// A reply for a name already held refreshes that image, so pointers to it stay good. A reply whose
// name gives no key always makes a new image, which find_image cannot find.
AlbumImage* Album::include(const Message& reply) {
    std::string key = dn_key(reply.oi());
    if (!key.empty()) {
        if (auto it = by_name_.find(key); it != by_name_.end()) {
            it->second->take_reply(reply);
            return it->second;
        }
    }
    images_.push_back(std::make_unique<AlbumImage>(this, reply));
    AlbumImage* img = images_.back().get();
    img->index_ = images_.size() - 1;
    if (!key.empty())
        by_name_.emplace(std::move(key), img);
    return img;
}

// Works in two passes: first all replies are turned into images, then the images are announced, so
// that a callback sees the complete list.
bool Album::take_replies(const std::vector<MessagePtr>& replies) {
    images_.clear();
    by_name_.clear();
    // Clearing the list counts as a removal, which tells an outer take_replies, if a callback of
    // its own led here, that its image pointers may be stale. The count is noted afterwards, so
    // only later removals show as a difference.
    ++removals_;
    const std::uint64_t removals = removals_;
    std::vector<AlbumImage*> included;
    bool ok = true;
    bool failed_below = false;
    for (const auto& r : replies) {
        bool final_reply = r->linked() == 0;
        if ((r->type() == GET_RES || r->type() == 21) && !r->oi().empty()) {
            included.push_back(include(*r));
            continue;
        }
        if (r->type() == GET_RES)
            continue; // the empty final reply
        // A final processing failure that names an object does not by itself fail the derivation;
        // it is reported below only when REPORT_ANY_ERROR is YES.
        if (r->type() == PROCESSING_FAILURE_ERR && final_reply && !r->oi().empty()) {
            failed_below = true;
            continue;
        }
        if (is_error_type(r->type())) {
            set_error(VQA_ERR_MIS, "The MIS refused the derivation \"" + derivation_ +
                                       "\": " + vqa_detail::error_reply_text(r->type()));
            ok = false;
        }
    }
    if (failed_below && get_prop(DataUnit("REPORT_ANY_ERROR")).str() == "YES") {
        set_error(VQA_ERR_MIS, "Some objects of the derivation \"" + derivation_ +
                                   "\" could not be read: Processing failure");
        ok = false;
    }
    // An error that came along with some images still leaves the album derived, so tracking works
    // on what was read. Only an error with no image at all leaves it underived.
    derived_ = ok || !images_.empty();
    // An object that answered twice has one image but two entries here, and is announced twice.
    for (AlbumImage* img : included) {
        // A callback may have derived again or dropped images: announce only those still held.
        bool held = removals == removals_ ||
                    std::any_of(images_.begin(), images_.end(),
                                [img](const auto& p) { return p.get() == img; });
        if (!held)
            continue;
        SapDelivery d;
        d.sap = platform_->get_raw_sap();
        vqa_detail::CarriedImage carry(&d, img);
        run(IMAGE_INCLUDED, &d);
        if (!alive(this))
            return ok;
    }
    return ok;
}

bool Album::derive(double timeout) {
    reset_error();
    std::string error;
    MessagePtr m = derive_request(error);
    if (!m) {
        set_error(VQA_ERR_BAD_NAME, error);
        return false;
    }
    auto ex = std::make_shared<vqa_detail::Exchange>();
    if (!vqa_detail::send_request(*platform_, std::move(m), ex, *this))
        return false;
    // A failed send or wait returns before take_replies, so the images of the last derivation
    // stay.
    if (!vqa_detail::wait_for(ex, timeout, *this))
        return false;
    return take_replies(ex->replies);
}

Waiter Album::start_derive(const Callback& done) {
    reset_error();
    // A new start replaces the one still running, whose callback will not be called. This happens
    // before the request is built, so a start that then fails leaves none running.
    if (running_) {
        running_->cancelled = true;
        running_->on_done = nullptr;
        running_.reset();
    }
    std::string error;
    MessagePtr m = derive_request(error);
    if (!m) {
        set_error(VQA_ERR_BAD_NAME, error);
        return Waiter();
    }
    auto ex = std::make_shared<vqa_detail::Exchange>();
    ex->on_done = [this, done](vqa_detail::Exchange& e) {
        // Let go first: a callback below may call start_derive, which would otherwise cancel this
        // exchange and clear the handler that is now running.
        running_.reset();
        bool ok = take_replies(e.replies);
        if (!alive(this))
            return; // an inclusion callback deleted the album
        // Stored before `done` runs, so that the callback can read the outcome: empty after
        // success, else the error text.
        set_userdata(DataUnit("QX_ALBUM_PREVIOUS_ERROR"),
                     DataUnit(ok ? std::string() : std::string(get_error_string())));
        SapDelivery d;
        d.sap = platform_->get_raw_sap();
        // The delivery carries a copy of the last reply, or no message when there was none.
        if (!e.replies.empty())
            d.message.reset(e.replies.back()->copy());
        done.invoke(&d);
    };
    if (!vqa_detail::send_request(*platform_, std::move(m), ex, *this))
        return Waiter();
    running_ = ex;
    return Waiter(ex);
}

AlbumImage* Album::first_image() const {
    return image_at(0);
}

AlbumImage* Album::image_at(std::size_t index) const {
    return index < images_.size() ? images_[index].get() : nullptr;
}

AlbumImage* Album::find_image(const Asn1Value& instance) const {
    const std::string key = dn_key(instance);
    if (key.empty())
        return nullptr;
    auto it = by_name_.find(key);
    return it != by_name_.end() ? it->second : nullptr;
}

bool Album::when(const DataUnit& event, const Callback& callback) {
    std::string e = event.str();
    // An empty callback is refused with the same error as an unknown event.
    if ((e != IMAGE_INCLUDED && e != OBJECT_CREATED && e != OBJECT_DESTROYED) || !callback) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown album event \"" + e + "\"");
        return false;
    }
    regs_.push_back(Registration{e, callback});
    return true;
}

// The matching callbacks are copied first because one of them may register another, which can move
// regs_. The album may be gone on return, so callers ask alive before going on.
void Album::run(const std::string& event, void* calldata) {
    std::vector<Callback> todo;
    for (const auto& r : regs_)
        if (r.event == event)
            todo.push_back(r.callback);
    for (const auto& cb : todo) {
        cb.invoke(calldata);
        if (!alive(this))
            return;
    }
}

// Needed after an erase: when the second of three images goes, the third moves from place 2 to 1,
// and its next_image would otherwise look one place too far.
void Album::renumber() {
    for (std::size_t i = 0; i < images_.size(); ++i)
        images_[i]->index_ = i;
}

bool Album::in_scope(const Asn1Value& instance) const {
    std::vector<Asn1Value> base, name;
    Asn1Value b = fdn2oi(base_text_);
    if (b.empty() || !dn_rdns(b, base) || !dn_rdns(instance, name) || !dn_is_prefix(b, instance))
        return false;
    // The prefix test above means the instance has at least as many RDNs as the base, so the
    // difference does not wrap. A base of 2 and an instance of 3 give depth 1, a direct child.
    std::size_t depth = name.size() - base.size();
    switch (scope_kind_) {
    case 0:
        return depth == 0;
    case 1:
        return depth == static_cast<std::size_t>(scope_level_);
    case 2:
        return depth <= static_cast<std::size_t>(scope_level_);
    case 3:
        return true;
    default:
        return depth >= 1 && depth <= static_cast<std::size_t>(scope_level_);
    }
}

void Album::created_cb(void*, void* calldata) {
    // A copy, because callbacks may create or delete albums while the loop runs. Albums deleted
    // meanwhile fail the alive test; new ones do not see this event.
    std::vector<Album*> all = albums();
    for (Album* a : all)
        if (alive(a))
            a->on_created(calldata);
}

void Album::destroyed_cb(void*, void* calldata) {
    std::vector<Album*> all = albums();
    for (Album* a : all)
        if (alive(a))
            a->on_destroyed(calldata);
}

void Album::on_created(void* calldata) {
    if (!derived_ || get_prop(DataUnit("TRACKMODE")).str() != "TRACK")
        return;
    CurrentEvent ev(calldata);
    // Objects outside the scope or already held cost no request.
    if (!ev.valid() || !in_scope(ev.get_instance()) || find_image(ev.get_instance()))
        return;
    // The object's attributes, and the filter's verdict, come from a get of it.
    MessagePtr m(Message::new_message(GET_REQ));
    if (!m)
        return;
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), any_class);
    m->set_oc(oc);
    m->set_oi(ev.get_instance());
    m->set_filter(filter_);
    auto ex = std::make_shared<vqa_detail::Exchange>();
    ex->on_done = [this](vqa_detail::Exchange& e) {
        for (const auto& r : e.replies) {
            // Looked up again because the object may have been included between the event and this
            // reply, for example by a new derivation.
            if (r->type() != GET_RES || r->oi().empty() || find_image(r->oi()))
                continue;
            AlbumImage* img = include(*r);
            SapDelivery d;
            d.sap = platform_->get_raw_sap();
            d.message.reset(r->copy());
            vqa_detail::CarriedImage carry(&d, img);
            run(OBJECT_CREATED, &d);
            if (!alive(this))
                return;
            run(IMAGE_INCLUDED, &d);
            if (!alive(this))
                return;
        }
    };
    // A send that fails here goes into a local Error, so an event in the background does not
    // overwrite the error of the caller's last operation.
    Error ignored;
    // Finished exchanges are cleared out only here, when the next creation is tracked. The others
    // are kept so that the destructor can cancel them.
    std::erase_if(tracking_, [](const auto& e) { return e->done || e->cancelled; });
    if (vqa_detail::send_request(*platform_, std::move(m), ex, ignored))
        tracking_.push_back(ex);
}

void Album::on_destroyed(void* calldata) {
    if (!derived_ || get_prop(DataUnit("TRACKMODE")).str() != "TRACK")
        return;
    CurrentEvent ev(calldata);
    if (!ev.valid())
        return;
    AlbumImage* img = find_image(ev.get_instance());
    if (!img)
        return;
    {
        // The callbacks run while the image is still in the album, so they can reach it through
        // the event. The block ends the carrying before the image is destroyed.
        vqa_detail::CarriedImage carry(calldata, img);
        run(OBJECT_DESTROYED, calldata);
        if (!alive(this))
            return;
    }
    // Searched again by address, since a callback may have derived anew and dropped the image
    // already.
    auto it = std::find_if(images_.begin(), images_.end(),
                           [img](const auto& p) { return p.get() == img; });
    if (it != images_.end()) {
        // The name entries go before the image, so that by_name_ does not keep a pointer to a
        // destroyed one.
        std::erase_if(by_name_, [img](const auto& entry) { return entry.second == img; });
        images_.erase(it);
        // Makes a take_replies that is still announcing check each remaining image before it uses
        // the pointer.
        ++removals_;
        renumber();
    }
}
