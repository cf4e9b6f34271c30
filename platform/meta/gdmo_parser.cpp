// The GDMO subset reader: a small lexer over the text and one parse function per template.
#include "meta/gdmo_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>

namespace meta::gdmo {
namespace {

// Largest document accepted; the shipped ones are a few tens of kilobytes.
constexpr std::size_t max_document_size = 16 * 1024 * 1024;

// End is the kind a Token starts with, and it is what the lexer returns at the end of the text,
// however often it is asked. Keywords, labels and numbers are all Word; the parser tells them
// apart.
enum class Tok { End, Word, String, Punct, Assign };

// For a String, `text` holds the contents without the outer quotes and with doubled quotes made
// single. `line` is where the token starts, which for a quoted text may be well above where it
// ends.
struct Token {
    Tok kind = Tok::End;
    std::string text;
    int line = 0;
};

// ASCII only, whatever the locale: the lexer's hottest test.
bool is_word_char(char c) {
    // Since '-' and '.' count, GET-REPLACE and Module.Type each come out as one word. The price is
    // that a label may arrive with a '.' in it, which the parser has to refuse itself.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// A parse failure, carried to parse_document's single catch.
struct Fault {
    int line;
    std::string message;
};

// Reads a text it does not own, which must stay alive as long as the lexer does. Besides tokens it
// offers two raw readers, delimited and value_text, that start at the current position. The parser
// must therefore not have consumed a token beyond that point; peek and accept keep to this by
// resetting. `pos_` and `line_` always move together, or later faults would name the wrong line.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // The parser tries alternatives by marking, reading and resetting, so the same token is
    // often read again from the same place: the last one read is kept.
    Token next() {
        // The position alone is a sufficient key, because the text never changes and a position
        // always has the same line. A row of failed alternatives at one place thus scans its first
        // word once.
        if (have_cached_ && cached_from_ == pos_) {
            pos_ = cached_to_;
            line_ = cached_line_;
            return cached_;
        }
        // Taken before the blanks are skipped, since that is the position a reset goes back to.
        // The cached stretch therefore includes the blanks and comments ahead of the token.
        const std::size_t from = pos_;
        Token t = scan();
        cached_ = t;
        have_cached_ = true;
        cached_from_ = from;
        cached_to_ = pos_;
        cached_line_ = line_;
        return t;
    }

private:
    Token scan() {
        skip_space();
        Token t;
        // Set after skipping blanks and comments, so that a fault points to the token and not to
        // the end of the one before.
        t.line = line_;
        if (pos_ >= text_.size())
            return t;
        char c = text_[pos_];
        if (c == '"') {
            t.kind = Tok::String;
            ++pos_;
            for (;;) {
                // Reported at the opening quote: the scan has run to the end of the document by
                // now, and that line would help nobody.
                if (pos_ >= text_.size())
                    throw Fault{t.line, "unterminated quoted text"};
                char d = text_[pos_++];
                if (d == '\n')
                    ++line_;
                if (d == '"') {
                    if (pos_ < text_.size() && text_[pos_] == '"') { // "" stands for one quote
                        t.text += '"';
                        ++pos_;
                        continue;
                    }
                    break;
                }
                t.text += d;
            }
            return t;
        }
        // Tested ahead of the single characters, otherwise "::=" would come out as two ':' and
        // then fail on '='. A lone ':' falls through to them.
        if (c == ':' && text_.substr(pos_, 3) == "::=") {
            t.kind = Tok::Assign;
            t.text = "::=";
            pos_ += 3;
            return t;
        }
        if (is_word_char(c)) {
            t.kind = Tok::Word;
            const std::size_t start = pos_;
            // A single hyphen stays in the word, but two begin a comment: `top--note` gives the
            // word `top`. At least one character is always taken, because skip_space has already
            // passed any comment that starts here.
            while (pos_ < text_.size() && is_word_char(text_[pos_]) && !comment_at(pos_))
                ++pos_;
            t.text.assign(text_.substr(start, pos_ - start));
            return t;
        }
        // The '!' around behaviour texts is not in this list, so asking for a token in front of
        // such a text throws. Code that expects one must call delimited without peeking first.
        if (std::string_view("{};,:()").find(c) != std::string_view::npos) {
            t.kind = Tok::Punct;
            t.text.assign(1, c);
            ++pos_;
            return t;
        }
        throw Fault{line_, std::string("unexpected character '") + c + "'"};
    }

public:
    // Text between the delimiter that comes next (usually '!') and its next occurrence.
    std::string delimited(int &start_line) {
        skip_space();
        start_line = line_;
        if (pos_ >= text_.size())
            throw Fault{line_, "expected a delimited text (such as !...!)"};
        char delim = text_[pos_++];
        // A word character, quote, ';' or ',' here means that the delimiter was left out, as in
        // `DEFINED AS some text;`. Taking the 's' as the delimiter would swallow text up to the
        // next 's'.
        if (is_word_char(delim) || delim == '"' || delim == ';' || delim == ',')
            throw Fault{line_, "expected a delimited text (such as !...!)"};
        // There is no way to escape the delimiter: its next occurrence ends the text, so a text
        // that contains '!' has to be enclosed in some other character.
        std::size_t end = text_.find(delim, pos_);
        if (end == std::string_view::npos)
            throw Fault{start_line, std::string("unterminated text: no closing '") + delim + "'"};
        std::string out(text_.substr(pos_, end - pos_));
        // The search jumped over the text, so its line ends are counted afterwards to keep later
        // line numbers right.
        for (char ch : out)
            if (ch == '\n')
                ++line_;
        pos_ = end + 1;
        return out;
    }

    // Value notation up to a ',' or ';' outside braces and quotes, or up to one of the
    // property keywords in `stops`; trimmed.
    std::string value_text(const std::set<std::string, std::less<>> &stops, int &start_line) {
        // From here on characters are copied as they stand, comments included; only the blanks
        // around the value are dropped. Which ends count depends on `depth` and `quoted`: in `{ a
        // 1, b 2 }, x` the first comma is inside braces and the second one ends the value.
        skip_space();
        start_line = line_;
        std::size_t start = pos_;
        int depth = 0;
        bool quoted = false;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (quoted) {
                if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth < 0)
                    throw Fault{line_, "unbalanced '}' in a value"};
            } else if (depth == 0 && (c == ',' || c == ';')) {
                // The ',' or ';' is left unread, since the caller's accept_punct looks for it to
                // decide whether the list goes on.
                break;
            } else if (depth == 0 && std::isupper(static_cast<unsigned char>(c)) &&
                       (pos_ == start || !is_word_char(text_[pos_ - 1]))) {
                // A capital that begins a word may begin the next property, so the whole word is
                // compared. In `5 GET-REPLACE` the value ends as "5". TRUE is not a stop word and
                // is read on, and its later letters are not tried because each follows a word
                // character.
                std::size_t e = pos_;
                while (e < text_.size() && is_word_char(text_[e]))
                    ++e;
                if (stops.count(text_.substr(pos_, e - pos_)))
                    break;
            }
            if (c == '\n')
                ++line_;
            ++pos_;
        }
        // Both faults name the line where the value began, as the loop may have run to the end of
        // the document looking for the closing character.
        if (quoted)
            throw Fault{start_line, "unterminated quoted text in a value"};
        if (depth != 0)
            throw Fault{start_line, "unbalanced '{' in a value"};
        std::string out(text_.substr(start, pos_ - start));
        while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
            out.pop_back();
        // Reached when a stop word or a ',' comes at once, as in `DEFAULT VALUE GET`. Callers rely
        // on never getting an empty value: an empty text is their sign that none was given.
        if (out.empty())
            throw Fault{start_line, "expected a value"};
        return out;
    }

    // A place to return to. The line is saved with the position because it cannot be had from the
    // position without counting again.
    struct Mark {
        std::size_t pos;
        int line;
    };
    Mark mark() const { return {pos_, line_}; }
    // The cached token is kept on purpose: it is found by its position, so reading again after a
    // reset costs no scan.
    void reset(Mark m) {
        pos_ = m.pos;
        line_ = m.line;
    }
    int line() const { return line_; }

private:
    bool comment_at(std::size_t at) const {
        // The caller makes sure that `at` is inside the text; only the second hyphen is checked
        // against the end.
        return text_[at] == '-' && at + 1 < text_.size() && text_[at + 1] == '-';
    }

    void skip_space() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (comment_at(pos_)) {
                // A comment ends at the end of the line or at the next "--".
                pos_ += 2;
                // Stops in front of the line end without taking it, so that the outer loop counts
                // the line.
                while (pos_ < text_.size() && text_[pos_] != '\n') {
                    if (comment_at(pos_)) {
                        pos_ += 2;
                        break;
                    }
                    ++pos_;
                }
            } else {
                break;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    Token cached_; // the last token read, from cached_from_ to cached_to_
    bool have_cached_ = false;
    std::size_t cached_from_ = 0, cached_to_ = 0;
    int cached_line_ = 0;
};

// The first words of the properties that may follow a value in a package's attribute list. Whole
// words are compared, so GET does not cut GET-REPLACE short. A property added to package_attribute
// needs its first word here too, or a value before it would swallow it.
const std::set<std::string, std::less<>> property_words = {"GET",
                                                           "REPLACE",
                                                           "GET-REPLACE",
                                                           "ADD",
                                                           "REMOVE",
                                                           "ADD-REMOVE",
                                                           "DEFAULT",
                                                           "INITIAL",
                                                           "PERMITTED",
                                                           "REQUIRED",
                                                           "REPLACE-WITH-DEFAULT",
                                                           "SET-BY-CREATE"};

// Recursive descent over the lexer. run reads a label, template_ picks the kind by the keywords
// after it, and one method per kind fills a Raw record that is appended once it is complete.
// References are stored as labels with their lines and are not looked up here, so templates may
// come in any order. The exception is an OBJECT IDENTIFIER name, which has to be defined before it
// is used. Any error is thrown as a Fault and ends the parse.
class Parser {
public:
    Parser(std::string_view text, ParsedDocument &out) : lex_(text), doc_(out) {}

    void run() {
        Token t = lex_.next();
        if (!is_word(t, "DOCUMENT"))
            throw Fault{t.line, "a document begins with DOCUMENT \"name\""};
        Token name = lex_.next();
        if (name.kind != Tok::String || name.text.empty())
            throw Fault{name.line, "expected the document name in double quotes after DOCUMENT"};
        doc_.name = name.text;
        doc_.line = t.line;
        // The ';' after the document name may be left out.
        accept_punct(";");
        for (;;) {
            Token label = lex_.next();
            if (label.kind == Tok::End)
                break;
            // Digits, '-' and '_' are word characters too, so the first one is checked to be a
            // letter. A Word is never empty, which makes reading text[0] valid once the kind is
            // known.
            if (label.kind != Tok::Word || !std::isalpha(static_cast<unsigned char>(label.text[0])))
                throw Fault{label.line, "expected a template label, found '" + label.text + "'"};
            template_(label);
        }
    }

private:
    // The kind is compared as well, so a quoted "GET" is never taken for the keyword.
    static bool is_word(const Token &t, std::string_view w) {
        return t.kind == Tok::Word && t.text == w;
    }

    Token peek() {
        auto m = lex_.mark();
        Token t = lex_.next();
        lex_.reset(m);
        return t;
    }

    // Consumes the words when they come next, in order.
    bool accept(std::initializer_list<std::string_view> words) {
        // All or nothing: after a partial match the lexer goes back to the first word. `WITH REPLY
        // SYNTAX` can so be tried as WITH INFORMATION SYNTAX first, fail at the second word and
        // still be read whole by the next alternative.
        auto m = lex_.mark();
        for (auto w : words) {
            if (!is_word(lex_.next(), w)) {
                lex_.reset(m);
                return false;
            }
        }
        return true;
    }

    void expect(std::initializer_list<std::string_view> words) {
        // Noted before accept moves on, so the fault names the line where the words should have
        // started.
        int line = peek().line;
        if (!accept(words)) {
            std::string all;
            for (auto w : words)
                all += (all.empty() ? "" : " ") + std::string(w);
            throw Fault{line, "expected " + all};
        }
    }

    bool accept_punct(std::string_view p) {
        auto m = lex_.mark();
        Token t = lex_.next();
        if (t.kind == Tok::Punct && t.text == p)
            return true;
        lex_.reset(m);
        return false;
    }

    void expect_punct(std::string_view p, std::string_view after) {
        // Peeked first because the fault message quotes what stands there in place of the
        // character.
        Token t = peek();
        if (!accept_punct(p))
            throw Fault{t.line, "expected '" + std::string(p) + "' after " + std::string(after) +
                                    (t.kind == Tok::End ? ", found the end of the file"
                                                        : ", found '" + t.text + "'")};
    }

    // Everything up to and including the next ';' (constructs this subset reads past).
    void skip_construct(int line) {
        for (;;) {
            // Going by tokens and not by characters means that a ';' inside a quoted text or a
            // comment does not end the construct.
            Token t = lex_.next();
            if (t.kind == Tok::End)
                throw Fault{line, "construct not ended by ';'"};
            if (t.kind == Tok::Punct && t.text == ";")
                return;
        }
    }

    LabelRef label_ref(std::string_view what) {
        Token t = lex_.next();
        LabelRef ref;
        ref.line = t.line;
        // A quoted text first makes a qualified label: `"Doc":thing` gives document "Doc" and
        // label "thing". Without one `document` stays empty. `line` is that of the first token in
        // both cases.
        if (t.kind == Tok::String) {
            ref.document = t.text;
            if (!accept_punct(":"))
                throw Fault{t.line, "expected ':' after the document name of a qualified label"};
            t = lex_.next();
        }
        // A '.' is refused here just as template_ refuses it in a definition, so `Module.Type`
        // cannot pass for a label.
        if (t.kind != Tok::Word || !std::isalpha(static_cast<unsigned char>(t.text[0])) ||
            t.text.find('.') != std::string::npos)
            throw Fault{t.line, "expected " + std::string(what) + " label" +
                                    (t.kind == Tok::End ? "" : ", found '" + t.text + "'")};
        ref.label = t.text;
        return ref;
    }

    Syntax syntax_ref(int &line) {
        Token t = lex_.next();
        line = t.line;
        if (t.kind != Tok::Word || !std::isalpha(static_cast<unsigned char>(t.text[0])))
            throw Fault{t.line, "expected a syntax Module.Type"};
        Syntax s;
        // `L.T` gives module L and type T, and a bare `T` leaves the module empty. `L.` and
        // `A.B.C` are refused, the latter because everything after the first dot would be the
        // type.
        auto dot = t.text.find('.');
        if (dot == std::string::npos) {
            s.type = t.text;
        } else {
            s.module = t.text.substr(0, dot);
            s.type = t.text.substr(dot + 1);
            if (s.module.empty() || s.type.empty() || s.type.find('.') != std::string::npos)
                throw Fault{t.line, "malformed syntax '" + t.text + "': expected Module.Type"};
        }
        return s;
    }

    static std::optional<std::uint32_t> number(std::string_view text) {
        std::uint32_t v = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text has to be a number that fits 32 bits: "12a", "1.3" and 4294967296 all
        // give nullopt. In oid_value the word is then tried as a name.
        if (ec != std::errc() || p != text.data() + text.size() || text.empty())
            return std::nullopt;
        return v;
    }

    // { 1 3 6 1 ... }, { label n ... } (label an OBJECT IDENTIFIER ::= of this document)
    // and name forms word(n).
    Oid oid_value() {
        Token open = lex_.next();
        if (open.kind != Tok::Punct || open.text != "{")
            throw Fault{open.line, "expected an object identifier in braces"};
        // Worked through for `{ iso 3 org(6) }`: `iso` is no number and has no '(' after it, so
        // the roots give 1; 3 is taken as it is; `org(6)` adds 6. The result is 1.3.6.
        std::vector<std::uint32_t> arcs;
        for (;;) {
            Token t = lex_.next();
            if (t.kind == Tok::Punct && t.text == "}")
                break;
            if (t.kind != Tok::Word)
                throw Fault{t.line,
                            "malformed object identifier" +
                                (t.kind == Tok::End ? std::string() : " at '" + t.text + "'")};
            if (auto n = number(t.text)) {
                arcs.push_back(*n);
                continue;
            }
            // In a name form only the number counts; the name is not checked against anything.
            if (accept_punct("(")) {
                Token n = lex_.next();
                auto v = number(n.text);
                if (n.kind != Tok::Word || !v || !accept_punct(")"))
                    throw Fault{n.line, "malformed name form in object identifier"};
                arcs.push_back(*v);
                continue;
            }
            static const std::map<std::string, std::uint32_t, std::less<>> roots = {
                {"ccitt", 0},
                {"itu-t", 0},
                {"iso", 1},
                {"joint-iso-ccitt", 2},
                {"joint-iso-itu-t", 2}};
            // A bare name can only open the identifier. The document's own names are tried before
            // the standard roots, so a document that defines `iso` itself gets its own value. A
            // prefix brings in all of its arcs, and the rest are added after them.
            if (arcs.empty()) {
                if (auto it = prefixes_.find(t.text); it != prefixes_.end()) {
                    arcs = it->second;
                    continue;
                }
                if (auto it = roots.find(t.text); it != roots.end()) {
                    arcs.push_back(it->second);
                    continue;
                }
            }
            throw Fault{t.line, "unknown name '" + t.text + "' in object identifier"};
        }
        Oid oid(arcs);
        // The encoding packs the first two arcs into one number, 40 * first + second, so below 2
        // the second must stay under 40: 1.40 would give 80, the same as 2.0. The size is tested
        // first because the later tests read arcs[0] and arcs[1].
        if (arcs.size() < 2 || oid.empty() || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
            throw Fault{open.line, "invalid object identifier"};
        return oid;
    }

    void registered_as(std::optional<Oid> &oid, int line) {
        if (oid)
            throw Fault{line, "REGISTERED AS given twice"};
        oid = oid_value();
        expect_punct(";", "REGISTERED AS");
    }

    // BEHAVIOUR a, b BEHAVIOUR DEFINED AS !...!, c;
    void behaviour_refs(std::vector<LabelRef> &out) {
        do {
            LabelRef ref = label_ref("a behaviour");
            // An inline definition is stored like a behaviour template and also listed as a
            // reference, so users of the result see no difference between the two forms.
            if (accept({"BEHAVIOUR"})) {
                if (!ref.document.empty())
                    throw Fault{ref.line, "an inline behaviour has an unqualified label"};
                expect({"DEFINED", "AS"});
                // Filled by delimited but not used: the behaviour is recorded under the line of
                // its label.
                int line = 0;
                add_behaviour(ref.label, ref.line, lex_.delimited(line));
            }
            out.push_back(ref);
        } while (accept_punct(","));
        expect_punct(";", "BEHAVIOUR");
    }

    void add_behaviour(const std::string &label, int line, std::string text) {
        // Inline and template behaviours share one set of labels, so defining the same label once
        // in each way is a fault.
        check_unique(behaviour_labels_, label, line, "behaviour");
        doc_.behaviours.push_back(RawBehaviour{label, line, std::move(text)});
    }

    static void check_unique(std::set<std::string> &seen, const std::string &label, int line,
                             std::string_view kind) {
        // insert both tests and records the label. There is a set for each kind, so a class and an
        // attribute may have the same label while two classes may not.
        if (!seen.insert(label).second)
            throw Fault{line, std::string(kind) + " '" + label + "' is defined twice"};
    }

    void ref_list(std::vector<LabelRef> &out, std::string_view what, std::string_view after) {
        do
            out.push_back(label_ref(what));
        while (accept_punct(","));
        expect_punct(";", after);
    }

    void template_(const Token &label) {
        const std::string &name = label.text;
        if (name.find('.') != std::string::npos)
            throw Fault{label.line, "a template label has no '.': '" + name + "'"};
        // The order of the alternatives matters where one begins like another: ATTRIBUTE GROUP has
        // to be tried before ATTRIBUTE, which would accept its first word and then fail on GROUP
        // with a misleading message.
        if (accept({"OBJECT", "IDENTIFIER"})) {
            Token a = lex_.next();
            if (a.kind != Tok::Assign)
                throw Fault{a.line, "expected ::= after OBJECT IDENTIFIER"};
            Oid oid = oid_value();
            if (prefixes_.count(name))
                throw Fault{label.line, "object identifier '" + name + "' is defined twice"};
            // Stored only after its value has been read, so a name cannot be used in its own
            // definition. Prefixes stay with the parser and do not appear in the result.
            prefixes_[name] = oid.arcs();
            accept_punct(";");
        } else if (accept({"MANAGED", "OBJECT", "CLASS"})) {
            managed_object_class(label);
        } else if (accept({"ATTRIBUTE", "GROUP"}) || accept({"PARAMETER"})) {
            throw Fault{label.line, "this template kind is not supported: '" + name + "'"};
        } else if (accept({"PACKAGE"})) {
            package(label);
        } else if (accept({"ATTRIBUTE"})) {
            attribute(label);
        } else if (accept({"NAME", "BINDING"})) {
            name_binding(label);
        } else if (accept({"ACTION"})) {
            operation(label, "action", action_labels_, doc_.actions);
        } else if (accept({"NOTIFICATION"})) {
            operation(label, "notification", notification_labels_, doc_.notifications);
        } else if (accept({"BEHAVIOUR"})) {
            expect({"DEFINED", "AS"});
            int line = 0;
            // delimited has to follow directly on AS, with no peek in between, because the opening
            // '!' is not a token.
            add_behaviour(name, label.line, lex_.delimited(line));
            expect_punct(";", "the behaviour text");
        } else {
            Token t = peek();
            throw Fault{t.line,
                        "expected a template keyword (MANAGED OBJECT CLASS, PACKAGE, "
                        "ATTRIBUTE, NAME BINDING, ACTION, NOTIFICATION, BEHAVIOUR) after '" +
                            name + "'"};
        }
    }

    void managed_object_class(const Token &label) {
        check_unique(class_labels_, label.text, label.line, "managed object class");
        RawClass c;
        c.label = label.text;
        c.line = label.line;
        // Constructs may come in any order, and repeated lists add to each other. REGISTERED AS is
        // required and ends the class, so anything written after it is read as the next template.
        for (;;) {
            int line = peek().line;
            if (accept({"DERIVED", "FROM"})) {
                ref_list(c.derived_from, "a class", "DERIVED FROM");
            } else if (accept({"ALLOMORPHIC", "SET"})) {
                skip_construct(line);
            } else if (accept({"CHARACTERIZED", "BY"})) {
                do {
                    c.mandatory_packages.push_back(label_ref("a package"));
                    // A PACKAGE after the label means that the package is being defined on the
                    // spot. Without this test the fault would only be a missing ';'.
                    if (is_word(peek(), "PACKAGE"))
                        throw Fault{peek().line, "packages are defined as templates of their "
                                                 "own, not inside a class"};
                } while (accept_punct(","));
                expect_punct(";", "CHARACTERIZED BY");
            } else if (accept({"CONDITIONAL", "PACKAGES"})) {
                do {
                    c.conditional_packages.push_back(label_ref("a package"));
                    expect({"PRESENT", "IF"});
                    int l = 0;
                    // The condition is read past and dropped: the result tells that a package is
                    // conditional, but not on what.
                    lex_.delimited(l);
                } while (accept_punct(","));
                expect_punct(";", "CONDITIONAL PACKAGES");
            } else if (accept({"BEHAVIOUR"})) {
                behaviour_refs(c.behaviours);
            } else if (accept({"REGISTERED", "AS"})) {
                registered_as(c.oid, line);
                break;
            } else {
                throw Fault{line, "managed object class '" + c.label +
                                      "' needs REGISTERED AS after its constructs"};
            }
        }
        doc_.classes.push_back(std::move(c));
    }

    void package(const Token &label) {
        check_unique(package_labels_, label.text, label.line, "package");
        RawPackage p;
        p.label = label.text;
        p.line = label.line;
        // Unlike the other templates, a package may end without REGISTERED AS, so the first word
        // that fits no construct ends it and is left for run as the next label. A misspelt
        // construct is therefore reported by template_: `ATRIBUTES a;` is taken for a label with
        // no template keyword after it.
        for (;;) {
            int line = peek().line;
            if (accept({"BEHAVIOUR"})) {
                behaviour_refs(p.behaviours);
            } else if (accept({"ATTRIBUTES"})) {
                do
                    p.attributes.push_back(package_attribute());
                while (accept_punct(","));
                expect_punct(";", "ATTRIBUTES");
            } else if (accept({"ATTRIBUTE", "GROUPS"})) {
                skip_construct(line);
            } else if (accept({"ACTIONS"})) {
                operation_refs(p.actions, "an action", "ACTIONS");
            } else if (accept({"NOTIFICATIONS"})) {
                operation_refs(p.notifications, "a notification", "NOTIFICATIONS");
            } else if (accept({"REGISTERED", "AS"})) {
                registered_as(p.oid, line);
                break;
            } else {
                break; // a package need not be registered
            }
        }
        doc_.packages.push_back(std::move(p));
    }

    // ACTIONS a [parameter labels], b; the parameters are read past.
    void operation_refs(std::vector<LabelRef> &out, std::string_view what, std::string_view after) {
        do {
            out.push_back(label_ref(what));
            // For `ACTIONS a p1 "D":p2, b;` only a and b are recorded. The loop stops at the ','
            // or ';', which is left for accept_punct.
            while (peek().kind == Tok::Word || peek().kind == Tok::String ||
                   (peek().kind == Tok::Punct && peek().text == ":"))
                lex_.next();
        } while (accept_punct(","));
        expect_punct(";", after);
    }

    RawPackageAttribute package_attribute() {
        RawPackageAttribute a;
        a.attribute = label_ref("an attribute");
        // Keeps each property once, in the order first given: `GET GET-REPLACE` gives PROP_GET and
        // PROP_REPLACE.
        auto add = [&a](std::initializer_list<int> props) {
            for (int p : props)
                if (std::find(a.properties.begin(), a.properties.end(), p) == a.properties.end())
                    a.properties.push_back(p);
        };
        // Properties follow one another without separators, and the first token that is not a
        // word, normally ',' or ';', ends them. SET-BY-CREATE is accepted but leaves no trace in
        // the record.
        for (;;) {
            Token t = peek();
            if (t.kind != Tok::Word)
                break;
            if (accept({"GET-REPLACE"}))
                add({PROP_GET, PROP_REPLACE});
            else if (accept({"ADD-REMOVE"}))
                add({PROP_ADD, PROP_REMOVE});
            else if (accept({"REPLACE-WITH-DEFAULT"}))
                add({PROP_SET_TO_DEFAULT});
            else if (accept({"GET"}))
                add({PROP_GET});
            else if (accept({"REPLACE"}))
                add({PROP_REPLACE});
            else if (accept({"ADD"}))
                add({PROP_ADD});
            else if (accept({"REMOVE"}))
                add({PROP_REMOVE});
            else if (accept({"SET-BY-CREATE"}))
                ;
            else if (accept({"DEFAULT", "VALUE"})) {
                // value_text never returns an empty text, so one that is not empty means that the
                // property was already given.
                if (!a.default_text.empty())
                    throw Fault{t.line,
                                "DEFAULT VALUE given twice for '" + a.attribute.label + "'"};
                a.default_text = lex_.value_text(property_words, a.default_line);
            } else if (accept({"INITIAL", "VALUE"})) {
                if (!a.initial_text.empty())
                    throw Fault{t.line,
                                "INITIAL VALUE given twice for '" + a.attribute.label + "'"};
                a.initial_text = lex_.value_text(property_words, a.initial_line);
            } else if (accept({"PERMITTED", "VALUES"}) || accept({"REQUIRED", "VALUES"})) {
                int l = 0;
                // The syntax has to be well formed but is not kept, so the result does not show
                // that values are restricted.
                syntax_ref(l);
            } else
                throw Fault{t.line, "unknown property '" + t.text + "' of attribute '" +
                                        a.attribute.label + "'"};
        }
        return a;
    }

    void attribute(const Token &label) {
        check_unique(attribute_labels_, label.text, label.line, "attribute");
        RawAttribute a;
        a.label = label.text;
        a.line = label.line;
        for (;;) {
            int line = peek().line;
            if (accept({"WITH", "ATTRIBUTE", "SYNTAX"})) {
                // WITH ATTRIBUTE SYNTAX and DERIVED FROM exclude each other, and neither may be
                // repeated. Both branches make this same test, so the order in which they are
                // written does not matter.
                if (!a.syntax.empty() || a.derived_from)
                    throw Fault{line, "attribute '" + a.label + "' has two syntaxes"};
                a.syntax = syntax_ref(a.syntax_line);
                expect_punct(";", "WITH ATTRIBUTE SYNTAX");
            } else if (accept({"DERIVED", "FROM"})) {
                if (!a.syntax.empty() || a.derived_from)
                    throw Fault{line, "attribute '" + a.label + "' has two syntaxes"};
                a.derived_from = label_ref("an attribute");
                expect_punct(";", "DERIVED FROM");
            } else if (accept({"MATCHES", "FOR"})) {
                do {
                    Token t = lex_.next();
                    static const std::set<std::string, std::less<>> rules = {
                        "EQUALITY", "ORDERING", "SUBSTRINGS", "SET-COMPARISON", "SET-INTERSECTION"};
                    if (t.kind != Tok::Word || !rules.count(t.text))
                        throw Fault{t.line, "unknown matching rule '" + t.text + "'"};
                    a.matches_for.push_back(t.text);
                } while (accept_punct(","));
                expect_punct(";", "MATCHES FOR");
            } else if (accept({"BEHAVIOUR"})) {
                behaviour_refs(a.behaviours);
            } else if (accept({"PARAMETERS"})) {
                skip_construct(line);
            } else if (accept({"REGISTERED", "AS"})) {
                registered_as(a.oid, line);
                break;
            } else {
                throw Fault{line, "attribute '" + a.label +
                                      "' needs REGISTERED AS after its "
                                      "constructs"};
            }
        }
        // Together with the tests in the loop this leaves exactly one source for the syntax. It
        // can only be made here, as the constructs come in any order.
        if (a.syntax.empty() && !a.derived_from)
            throw Fault{a.line, "attribute '" + a.label +
                                    "' has neither WITH ATTRIBUTE SYNTAX nor DERIVED FROM"};
        doc_.attributes.push_back(std::move(a));
    }

    void name_binding(const Token &label) {
        check_unique(binding_labels_, label.text, label.line, "name binding");
        RawNameBinding b;
        b.label = label.text;
        b.line = label.line;
        // These record which of the three required constructs were seen, so that a binding lacking
        // one is refused at the end, whatever order they came in.
        bool has_sub = false, has_sup = false, has_attr = false;
        for (;;) {
            int line = peek().line;
            if (accept({"SUBORDINATE", "OBJECT", "CLASS"})) {
                b.subordinate = label_ref("a class");
                // The optional words simply give the flag: accept returns false and consumes
                // nothing when they are absent.
                b.subordinate_and_subclasses = accept({"AND", "SUBCLASSES"});
                expect_punct(";", "SUBORDINATE OBJECT CLASS");
                has_sub = true;
            } else if (accept({"NAMED", "BY", "SUPERIOR", "OBJECT", "CLASS"})) {
                b.superior = label_ref("a class");
                b.superior_and_subclasses = accept({"AND", "SUBCLASSES"});
                expect_punct(";", "NAMED BY SUPERIOR OBJECT CLASS");
                has_sup = true;
            } else if (accept({"WITH", "ATTRIBUTE"})) {
                b.naming_attribute = label_ref("an attribute");
                expect_punct(";", "WITH ATTRIBUTE");
                has_attr = true;
            } else if (accept({"BEHAVIOUR"})) {
                behaviour_refs(b.behaviours);
            } else if (accept({"CREATE"})) {
                // Only the presence of CREATE is kept; its modifiers up to the ';' are skipped,
                // and DELETE is treated likewise.
                b.create = true;
                skip_construct(line);
            } else if (accept({"DELETE"})) {
                b.delete_ = true;
                skip_construct(line);
            } else if (accept({"REGISTERED", "AS"})) {
                registered_as(b.oid, line);
                break;
            } else {
                throw Fault{line, "name binding '" + b.label +
                                      "' needs REGISTERED AS after "
                                      "its constructs"};
            }
        }
        if (!has_sub || !has_sup || !has_attr)
            throw Fault{b.line, "name binding '" + b.label +
                                    "' needs SUBORDINATE OBJECT CLASS, NAMED BY SUPERIOR OBJECT "
                                    "CLASS and WITH ATTRIBUTE"};
        doc_.name_bindings.push_back(std::move(b));
    }

    // Actions and notifications share this one reader. The caller passes the set of labels and the
    // list that go with the kind; `kind` itself only serves the messages, so both accept the same
    // constructs.
    void operation(const Token &label, std::string_view kind, std::set<std::string> &labels,
                   std::vector<RawOperation> &out) {
        check_unique(labels, label.text, label.line, kind);
        RawOperation op;
        op.label = label.text;
        op.line = label.line;
        // Runs after the construct's keywords have been accepted and reads on through its ';'.
        // With AND ATTRIBUTE IDS, skip_construct takes the field list and the ';' together;
        // otherwise the ';' must come right after the syntax.
        auto syntax_construct = [this](Syntax &s, std::string_view what, int line) {
            if (!s.empty())
                throw Fault{line, std::string(what) + " given twice"};
            int l = 0;
            s = syntax_ref(l);
            if (accept({"AND", "ATTRIBUTE", "IDS"}))
                skip_construct(line);
            else
                expect_punct(";", what);
        };
        for (;;) {
            int line = peek().line;
            if (accept({"WITH", "INFORMATION", "SYNTAX"})) {
                syntax_construct(op.information, "WITH INFORMATION SYNTAX", line);
            } else if (accept({"WITH", "REPLY", "SYNTAX"})) {
                syntax_construct(op.reply, "WITH REPLY SYNTAX", line);
            } else if (accept({"BEHAVIOUR"})) {
                behaviour_refs(op.behaviours);
            } else if (accept({"MODE", "CONFIRMED"})) {
                // Read for its form only; the record does not say that the mode was given.
                expect_punct(";", "MODE CONFIRMED");
            } else if (accept({"PARAMETERS"})) {
                skip_construct(line);
            } else if (accept({"REGISTERED", "AS"})) {
                registered_as(op.oid, line);
                break;
            } else {
                throw Fault{line, std::string(kind) + " '" + op.label +
                                      "' needs REGISTERED AS after its constructs"};
            }
        }
        out.push_back(std::move(op));
    }

    Lexer lex_;
    // The caller's document, filled as the parse goes on. After a Fault it is half full, and
    // parse_document empties it.
    ParsedDocument &doc_;
    std::map<std::string, std::vector<std::uint32_t>> prefixes_;
    std::set<std::string> class_labels_, package_labels_, attribute_labels_, binding_labels_,
        action_labels_, notification_labels_, behaviour_labels_;
};

} // namespace

bool parse_document(std::string_view text, std::string_view file_name, ParsedDocument &out,
                    MetaError &error) {
    out = ParsedDocument{};
    error = MetaError{std::string(file_name), 0, {}};
    // Refused before any parsing, with the line left at 0 because the fault concerns the whole
    // document. The limit also keeps the int line counters far from overflow: 16777216 bytes
    // cannot hold more line ends than that.
    if (text.size() > max_document_size) {
        error.message = "document larger than " + std::to_string(max_document_size) + " bytes";
        return false;
    }
    if (text.find('\0') != std::string_view::npos) {
        error.message = "document holds a NUL byte";
        return false;
    }
    try {
        Parser(text, out).run();
        return true;
    } catch (const Fault &f) {
        error.line = f.line;
        error.message = f.message;
        out = ParsedDocument{};
        return false;
    }
}

} // namespace meta::gdmo
