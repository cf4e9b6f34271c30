// Column syntax and value text: the syntax is looked up once per column, never per value,
// because a viewer converts every cell again on each refresh.
#include "mis_column.h"

#include "vqa/data_unit.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <cstdio>

namespace mibcolumn {

// Learns a column's labels and kind from its metadata and uses them to convert between an image's
// value and a cell's text. identifySyntax runs in the constructor and again from setDisplayName,
// filling labels_ and kind_ through enumLabels and syntaxKind. getConvert and valueText then go
// opposite ways over these two fields, looking at the labels first and at the kind only when there
// are none. convertString passes the result of valueText to the image.
std::vector<std::pair<std::string, std::string>> enumLabels(const std::string& expansion) {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= expansion.size()) {
        std::size_t nl = expansion.find('\n', pos);
        if (nl == std::string::npos)
            nl = expansion.size();
        if (nl > pos)
            lines.push_back(expansion.substr(pos, nl - pos));
        pos = nl + 1;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The line " up(1)," gives the label "up" and the number "1": the label ends at the
        // bracket and loses its leading space.
        const std::string& line = lines[i];
        std::size_t start = line.find_first_not_of('(');
        if (start == std::string::npos)
            break;
        std::size_t open = line.find('(', start);
        if (open == std::string::npos)
            break;
        // Without a closing bracket the rest of the line counts as the number.
        std::size_t close = line.find(')', open + 1);
        std::string label = line.substr(start, open - start);
        std::string number =
            line.substr(open + 1, (close == std::string::npos ? line.size() : close) - open - 1);
        // Only spaces are removed, and only in front: a trailing blank stays in the label.
        label.erase(0, label.find_first_not_of(' ') == std::string::npos
                           ? label.size()
                           : label.find_first_not_of(' '));
        if (label.empty() || number.empty())
            break;
        out.emplace_back(label, number);
    }
    return out;
}

// TimeTicks is decided by the type name alone. The two address kinds also need OCTET in the
// expansion; without it such a type stays plain.
int syntaxKind(const std::string& type, const std::string& expansion) {
    if (type.find("TimeTicks") != std::string::npos)
        return MisColumn::time_ticks;
    if (expansion.find("OCTET") != std::string::npos) {
        if (type.find("IpAddress") != std::string::npos)
            return MisColumn::ip_address;
        if (type.find("PhysAddress") != std::string::npos)
            return MisColumn::hardware_address;
        return MisColumn::octets;
    }
    return MisColumn::plain;
}

// For 9012345 hundredths s is 90123 and c is 45, which gives "1 days 1 hr 2 min 3.45 sec".
std::string timeTicksText(unsigned long count) {
    unsigned long s = count / 100;
    unsigned long c = count % 100;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%lu days %lu hr %lu min %lu.%02lu sec", s / 86400,
                  (s / 3600) % 24, (s / 60) % 60, s % 60, c);
    return buf;
}

} // namespace mibcolumn

namespace {

std::string& sharedText() {
    static std::string text;
    return text;
}

// Two digits for each octet, high half first, so 0x0A becomes "0A" and the length of the value can
// be read from the text.
void appendHex(std::string& out, const DataUnit& value) {
    static const char digits[] = "0123456789ABCDEF";
    for (std::uint8_t b : value.bytes()) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
}

} // namespace

MisColumn::MisColumn(const char* document, const char* attribute, const char* namingPath,
                     const char* className, char editable)
    : document_(document ? document : ""), attribute_(attribute ? attribute : ""),
      class_name_(className ? className : ""), naming_path_(namingPath ? namingPath : ""),
      editable_(editable) {
    identifySyntax();
}

void MisColumn::identifySyntax() {
    Syntax syntax(DataUnit(getAttribute()), Platform::def_platform);
    std::string type, expansion;
    // An unknown attribute leaves both texts empty, which adds no labels and makes the column
    // plain.
    if (syntax.valid()) {
        type = syntax.get(0).str();
        expansion = syntax.expansion(0).get(0).str();
    }
    kind_ = plain;
    if (expansion.find("INTEGER") != std::string::npos)
        for (auto& [label, number] : mibcolumn::enumLabels(expansion))
            labels_.push_back(std::make_unique<MisColumnSynonim>(label, number));
    kind_ = mibcolumn::syntaxKind(type, expansion);
}

void MisColumn::setDisplayName(const char* name) {
    display_name_ = std::make_unique<std::string>(name ? name : "");
    // getAttribute now answers with the display name, so the syntax must be looked up again under
    // it.
    identifySyntax();
}

std::string MisColumn::getAttribute() const {
    return display_name_ ? *display_name_ : attribute_;
}

std::string MisColumn::getName() const {
    if (display_name_)
        return *display_name_;
    // The match starts at the closing quote, so two characters are skipped: "\"DOC\":name" gives
    // "name".
    std::size_t at = attribute_.find("\":");
    return at == std::string::npos ? attribute_ : attribute_.substr(at + 2);
}

// Fetches the raw value, narrows it to one element when an index is set, then renders it by label
// or by kind. A null image gives an empty text.
const char* MisColumn::getConvert(Image* image) const {
    std::string& out = sharedText();
    out.clear();
    if (!image)
        return out.c_str();
    DataUnit name(getName());
    // Remembers whether the image came in without an error, so that only an error raised by these
    // reads is reset and an earlier one survives.
    const bool clean = !image->has_error();
    Morf whole = image->get_raw(name);
    if (element_index_ >= 0 && !whole.has_value()) {
        // An index component that is no attribute of the class: the objects hold it only as
        // that element of their naming attribute (the naming path's last label).
        const std::size_t bar = naming_path_.rfind('|');
        // From "a|b|c" this takes "c"; a path without a bar is used whole.
        const std::string naming =
            bar == std::string::npos ? naming_path_ : naming_path_.substr(bar + 1);
        if (!naming.empty())
            whole = image->get_raw(DataUnit(naming));
        // Not read with the other attributes: the value of the object's own name.
        std::vector<Asn1Value> rdns;
        // The last relative name belongs to the object itself, and its first component holds an
        // attribute followed by the value wanted here.
        Asn1Value ava, attribute, value;
        if (!whole.has_value() && !naming.empty() && dn_rdns(image->instance(), rdns) &&
            !rdns.empty() && rdns.back().first_component(ava) && ava.first_component(attribute) &&
            ava.next_component(attribute, value) && !value.empty())
            whole = Morf(Syntax(DataUnit(naming)), value);
    }
    // A label the names do not know is no fault of the object's.
    if (clean)
        image->reset_error();
    DataUnit value;
    if (element_index_ < 0) {
        value = whole.get_str(0);
    } else {
        MorfArray elements = whole.split_array();
        // An element beyond the last one shows as an empty text.
        if (static_cast<std::size_t>(element_index_) >= elements.size())
            return out.c_str();
        value = elements[static_cast<std::size_t>(element_index_)].get_str(0);
    }
    std::string text(reinterpret_cast<const char*>(value.data()), value.length());
    // The text stops at the first NUL while `value` keeps all octets; the octets case below relies
    // on that difference.
    text = text.substr(0, text.find('\0'));
    if (!labels_.empty()) {
        for (const auto& synonym : labels_)
            if (synonym->number == text)
                return synonym->label.c_str();
        // A number without a label is shown as it is.
        out = text;
        return out.c_str();
    }
    switch (kind_) {
    case hardware_address:
        appendHex(out, value);
        break;
    case time_ticks:
        // The cast puts the count back into the unsigned 32-bit range: one that arrives as -1 is
        // shown as 4294967295 hundredths.
        out = mibcolumn::timeTicksText(static_cast<std::uint32_t>(image->get_long(name)));
        break;
    case ip_address:
        if (value.length() >= 4) {
            char buf[20];
            const std::uint8_t* b = value.data();
            std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
            out = buf;
        } else {
            // A short address is no dotted quad: its octets in hexadecimal.
            appendHex(out, value);
        }
        break;
    case octets: {
        // Octets that begin with NUL leave an empty text though the length is not zero, so they
        // are shown in hexadecimal instead of as a blank cell. The loop below looks only at the
        // part before the first NUL.
        bool binary = value.length() > 0 && text.empty();
        for (unsigned char ch : text)
            if (ch >= 128)
                binary = true;
        if (binary)
            appendHex(out, value);
        else
            out = text;
        break;
    }
    default:
        out = text;
        break;
    }
    return out.c_str();
}

// The way back from getConvert: a label becomes its number, and text that matches no label passes
// unchanged, so a number can be typed as well.
std::pair<std::string, unsigned long> MisColumn::valueText(const std::string& typed) const {
    if (!labels_.empty()) {
        for (const auto& synonym : labels_)
            if (synonym->label == typed)
                return {synonym->number, 0};
        return {typed, 0};
    }
    switch (kind_) {
    case hardware_address:
        // The cell shows bare digits from appendHex, so the prefix is added here and not expected
        // from the user.
        return {"0x" + typed, MORF_OCTETS_HEX};
    case ip_address: {
        std::string joined;
        std::size_t pos = 0;
        while (pos <= typed.size()) {
            std::size_t dot = typed.find('.', pos);
            if (dot == std::string::npos)
                dot = typed.size();
            if (dot > pos)
                joined += "\\" + typed.substr(pos, dot - pos);
            pos = dot + 1;
        }
        return {joined, MORF_OCTETS_DECIMAL};
    }
    default:
        return {typed, 0};
    }
}

bool MisColumn::convertString(Image* image, const std::string& text) const {
    if (!image)
        return false;
    auto [value, form] = valueText(text);
    return image->set_str(DataUnit(getName()), DataUnit(value), REPLACE, form);
}
