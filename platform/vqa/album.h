// Album: a set of MIS objects derived from a base object by a scope and a filter, as images;
// optionally kept up to date as the MIS reports objects created and deleted (TRACKMODE).
// AlbumImage: one image of an album, in album order.
//
// Derivation texts: a base name, then "/*" (its direct subordinates; "/*" alone: below the
// root) or "/LV(n)" (the objects n levels below), then optionally "/CMISFilter( <filter> )"
// with a CMISFilter in value notation. CMIS: a scoped get of every attribute, whose linked
// replies become the images.
#pragma once

#include "vqa/callback.h"
#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/image.h"
#include "vqa/message.h"
#include "vqa/platform.h"
#include "vqa/waiter.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Album;

class AlbumImage : public Image {
public:
    AlbumImage(Album* album, const Message& reply);
    // The next image of the album, or null after the last.
    AlbumImage* next_image() const;
    Album* album() const { return album_; }

private:
    friend class Album;
    Album* album_;
    std::size_t index_ = 0;
};

class Album : public Error {
public:
    // Event names of `when`.
    static constexpr const char* IMAGE_INCLUDED = "IMAGE_INCLUDED";
    static constexpr const char* OBJECT_CREATED = "OBJECT_CREATED";
    static constexpr const char* OBJECT_DESTROYED = "OBJECT_DESTROYED";

    // `name` is the program's label for the album (get_prop("NAME") reads it back).
    explicit Album(const DataUnit& name, Platform& platform = Platform::def_platform);
    ~Album() override;
    Album(const Album&) = delete;
    Album& operator=(const Album&) = delete;

    // "TRACKMODE" "TRACK": follow creations and deletions after a derive; "AUTOIMAGE" "YES":
    // images of created objects come with their attributes (always so here);
    // "REPORT_ANY_ERROR" "YES": a derive in which some object failed reports it.
    bool set_prop(const DataUnit& name, const DataUnit& value);
    DataUnit get_prop(const DataUnit& name) const;
    DataUnit get_userdata(const DataUnit& name) const;
    void set_userdata(const DataUnit& name, const DataUnit& value);

    // Reads a derivation text; false with an error record when it does not read.
    bool set_derivation(const DataUnit& text);
    const std::string& derivation() const { return derivation_; }

    // Replaces the images by the objects the derivation selects. The time-out counts from the
    // request and again from each linked reply, so a long series that keeps moving is whole.
    bool derive(double timeout = VQA_DEFAULT_TIMEOUT);
    // The same without waiting; `done` runs afterwards (its call data for CurrentEvent; the
    // outcome's error text is the user datum "QX_ALBUM_PREVIOUS_ERROR", empty on success).
    Waiter start_derive(const Callback& done);

    int num_images() const { return static_cast<int>(images_.size()); }
    AlbumImage* first_image() const;
    AlbumImage* image_at(std::size_t index) const;
    // The image of an object, or null.
    AlbumImage* find_image(const Asn1Value& instance) const;

    // IMAGE_INCLUDED, OBJECT_CREATED, OBJECT_DESTROYED: call data for CurrentEvent, whose
    // get_image(0) is the image concerned.
    bool when(const DataUnit& event, const Callback& callback);
    bool when(const DataUnit& event, Callback::Function fn, void* client) {
        return when(event, Callback(fn, client));
    }

    Platform& platform() const { return *platform_; }

private:
    friend class AlbumImage;
    struct Registration {
        std::string event;
        Callback callback;
    };

    MessagePtr derive_request(std::string& error);
    bool take_replies(const std::vector<MessagePtr>& replies);
    AlbumImage* include(const Message& reply);
    void run(const std::string& event, void* calldata);
    bool in_scope(const Asn1Value& instance) const;
    void renumber();
    static void created_cb(void* client, void* calldata);
    static void destroyed_cb(void* client, void* calldata);
    void on_created(void* calldata);
    void on_destroyed(void* calldata);

    Platform* platform_;
    std::string name_;
    std::map<std::string, std::string> props_;
    std::map<std::string, std::string> userdata_;
    std::string derivation_;
    std::string base_text_;
    int scope_kind_ = 0;
    int scope_level_ = 0;
    Asn1Value filter_;
    bool derived_ = false;
    std::vector<std::unique_ptr<AlbumImage>> images_;
    // The images by their instance's dn_key: a derive of n objects looks each up once.
    std::unordered_map<std::string, AlbumImage*> by_name_;
    // Counts the removals of images, so that a derive knows whether a callback took some.
    std::uint64_t removals_ = 0;
    std::vector<Registration> regs_;
    std::shared_ptr<vqa_detail::Exchange> running_;
    std::vector<std::shared_ptr<vqa_detail::Exchange>> tracking_;
};

namespace vqa_detail {
// The first album holding an image of the instance, or null.
Album* album_holding(const Asn1Value& instance);
} // namespace vqa_detail
