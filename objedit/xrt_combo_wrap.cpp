// The combo wrapper on the kit's pick combo.
#include "xrt_combo_wrap.h"

#include "kits/spin_combo.h"

// Each text lives in its own heap string, so inserting or erasing entries shifts only the owning
// pointers and the characters that view_ points at stay put. Every change to texts_ is followed by
// rebuild_view(); the widget learns of it only through set().
XrtComboWrap::XrtComboWrap(Widget combo) : widget_(combo) {
    texts_.reserve(64);
    rebuild_view();
}

void XrtComboWrap::rebuild_view() {
    view_.clear();
    for (const auto& t : texts_)
        view_.push_back(t->c_str());
    view_.push_back(nullptr);
}

void XrtComboWrap::wipe() {
    texts_.clear();
    rebuild_view();
}

const char* XrtComboWrap::add_item(const char* text) {
    // A null text becomes an empty entry. Adding "a" and then "b" leaves b, a, null in view_.
    texts_.insert(texts_.begin(), std::make_unique<std::string>(text ? text : ""));
    rebuild_view();
    return texts_.front()->c_str();
}

bool XrtComboWrap::del_item(const char* text) {
    if (text == nullptr)
        return false;
    for (auto it = texts_.begin(); it != texts_.end(); ++it) {
        if (**it == text) {
            texts_.erase(it);
            rebuild_view();
            return true;
        }
    }
    return false;
}

void XrtComboWrap::set() {
    if (widget_ != nullptr)
        kits::pick_combo_set_list(widget_, items());
}
