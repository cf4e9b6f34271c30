// UserData: the editor of one user-data attribute on the object page: a framed, scrolled list
// of captioned rows, one per member of the attribute's syntax; a set holds any number of
// groups of rows, added with its add button and removed through the delete dialog.
#pragma once

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

class UserData {
public:
    UserData() = default;
    virtual ~UserData() = default;
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    virtual void create(Widget parent, const char* name);
    void create_data(const std::vector<std::string>& member_names,
                     const std::vector<std::string>& values, int groups, char is_set);
    void add_data(int groups, const std::vector<std::string>& values);
    void clear_data();
    void recreate_data(const std::vector<std::string>& values);
    // Removes the groups at the 1-based positions; positions outside 1..groups are ignored.
    void remove_data(const std::vector<int>& positions);
    std::vector<std::string> get_userdata() const;
    // The captions of the rows as they show, in row order.
    std::vector<std::string> captions() const;
    int get_num_of_groups() const { return groups_; }
    bool is_set() const { return is_set_; }
    const std::string& title() const { return title_; }
    // The frame's text: the title, marked when the name is one of the earlier product's.
    static std::string frame_text(const std::string& title);
    void delete_widget();

    virtual void ud_add_cb(Widget, void*);
    virtual void ud_del_cb(Widget, void*);
    static void ud_add_cb(Widget w, XtPointer client, XtPointer call);
    static void ud_del_cb(Widget w, XtPointer client, XtPointer call);

    Widget frame = nullptr, form = nullptr, row_col = nullptr, caption = nullptr,
           add_button = nullptr, del_button = nullptr, title_label = nullptr, scroll = nullptr;

    // The editor as tall as its rows, up to a height that shows a few groups; nothing before
    // it is realized.
    void fit_height();

private:
    int members_ = 0;
    int groups_ = 0;
    bool is_set_ = false;
    std::vector<std::string> member_names_;
    std::vector<Widget> value_fields_;
    std::vector<Widget> captions_;
    std::string title_;
};

// The editor whose groups the delete dialog is about to remove; null when none.
extern UserData* current_user_data;
