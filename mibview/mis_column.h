// One column of a data sheet or one row of the attribute sheet: an attribute of one MIB object
// class, its syntax learnt once from the metadata, and the conversion between the value an image
// holds and the text a cell shows or the user types. No widget here.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Image;

// One label of an enumerated integer: its name and its number as decimal text.
class MisColumnSynonim {
public:
    MisColumnSynonim(const std::string& label, const std::string& number)
        : label(label), number(number) {}
    std::string label;
    std::string number;
};

class MisColumn {
public:
    enum Kind { plain = 0, hardware_address = 1, time_ticks = 2, ip_address = 3, octets = 4 };

    MisColumn(const char* document, const char* attribute, const char* namingPath,
              const char* className, char editable);
    MisColumn(const MisColumn&) = delete;
    MisColumn& operator=(const MisColumn&) = delete;

    void identifySyntax();
    // Labels already held stay; the new syntax's labels follow them.
    void setDisplayName(const char* name);

    const std::string& getDocName() const { return document_; }
    const std::string& getClassName() const { return class_name_; }
    const std::string& getNamingPath() const { return naming_path_; }
    bool isEditable() const { return editable_ != 0; }
    void setElementIndex(int index) { element_index_ = index; }
    int getElementIndex() const { return element_index_; }
    int getKind() const { return kind_; }
    const std::vector<std::unique_ptr<MisColumnSynonim>>& getLabels() const { return labels_; }

    // The display name when set, else the full attribute name.
    std::string getAttribute() const;
    // The display name when set, else the attribute's own name.
    std::string getName() const;

    // The text of the column's value in `image`. It lives in a buffer all columns share (or in
    // a label) until the next call on any column: callers copy it at once.
    const char* getConvert(Image* image) const;
    // Stages the typed text as the attribute's new value in `image`; false when the image
    // refuses it (its error record says why).
    bool convertString(Image* image, const std::string& text) const;

    // The text and value form convertString hands to the image, for the same typed text.
    std::pair<std::string, unsigned long> valueText(const std::string& text) const;

private:
    std::string document_;
    std::string attribute_;
    std::string class_name_;
    std::string naming_path_;
    std::unique_ptr<std::string> display_name_;
    int kind_ = plain;
    int element_index_ = -1;
    std::vector<std::unique_ptr<MisColumnSynonim>> labels_;
    char editable_;
};

namespace mibcolumn {

// The labels of an enumerated integer's expansion text, in order (the first line is the
// "INTEGER {" line; reading stops at a line without a label or a number).
std::vector<std::pair<std::string, std::string>> enumLabels(const std::string& expansion);
// The kind of a syntax from its type and expansion texts.
int syntaxKind(const std::string& type, const std::string& expansion);
// "%d days %d hr %d min %d.%02d sec" of a count of hundredths of a second.
std::string timeTicksText(unsigned long count);

} // namespace mibcolumn
