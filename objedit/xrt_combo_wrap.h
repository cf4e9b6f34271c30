// The pick list of an agent-name combo box kept as owned texts, newest first, and pushed to the
// widget on request.
#pragma once

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

class XrtComboWrap {
public:
    XrtComboWrap() : XrtComboWrap(nullptr) {}
    explicit XrtComboWrap(Widget combo);
    ~XrtComboWrap() = default;
    XrtComboWrap(const XrtComboWrap&) = delete;
    XrtComboWrap& operator=(const XrtComboWrap&) = delete;

    operator _WidgetRec*() const { return widget_; }
    XrtComboWrap& operator=(Widget combo) {
        widget_ = combo;
        return *this;
    }

    void wipe();
    // Puts a copy at the front of the list; the wrapper's copy.
    const char* add_item(const char* text);
    // Removes the first item equal to `text`; false when none is.
    bool del_item(const char* text);
    // The widget's choices become the list, in its order.
    void set();

    // The list as the combo box takes it: the texts, then a null.
    const char* const* items() const { return view_.data(); }
    std::size_t size() const { return texts_.size(); }

private:
    void rebuild_view();

    Widget widget_;
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<const char*> view_; // texts_ in order, then a null
};
