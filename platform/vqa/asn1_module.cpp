// Reader of ASN.1 module files and the process-wide module set.
#include "vqa/asn1_module.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// One lexical unit of a module file. `line` is the line it starts on and ends up in error messages
// and type nodes; an End token closes each list that lex_module() returns.
struct ModToken {
    enum Kind { End, Ident, Number, Symbol, String } kind = End;
    std::string text;
    int line = 0;
};

// Splits module text into tokens; comments ("-- ... --" or to the end of the line, and
// "/* ... */") are dropped.
std::vector<ModToken> lex_module(std::string_view s, const std::string& file) {
    // One pass over the text: each turn drops white space or a comment, or appends one token.
    // Comment and white space tests come first, so "--" never reaches the symbol branch as two
    // minus signs.
    std::vector<ModToken> out;
    int line = 1;
    std::size_t i = 0;
    // `line` is captured by reference, so the message carries its value at the time of the call.
    // The branches for unclosed comments and strings set it back to the opening line first, which
    // is more use than the end of the file.
    auto fail = [&](const std::string& m) { throw Asn1ModuleError(file, line, m); };
    while (i < s.size()) {
        char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            i += 2;
            // The loop stops on the newline without consuming it, so the main loop still counts
            // that line.
            while (i < s.size() && s[i] != '\n') {
                if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {
                    i += 2;
                    // A `continue` here would only go on with the inner loop and treat the text
                    // after the closing "--" as comment.
                    goto next;
                }
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            int start = line;
            i += 2;
            while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) {
                if (s[i] == '\n')
                    ++line;
                ++i;
            }
            if (i + 1 >= s.size()) {
                line = start;
                fail("comment not closed");
            }
            i += 2;
            continue;
        }
        {
            ModToken t;
            t.line = line;
            if (std::isalpha(static_cast<unsigned char>(c))) {
                std::size_t j = i;
                // A hyphen belongs to a name only between name characters. "max-size--note"
                // therefore gives the name "max-size" and leaves "--" to start a comment, and a
                // trailing hyphen is left for the next token.
                while (j < s.size() &&
                       (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                        (s[j] == '-' && j + 1 < s.size() && s[j + 1] != '-' &&
                         (std::isalnum(static_cast<unsigned char>(s[j + 1])) || s[j + 1] == '_'))))
                    ++j;
                t.kind = ModToken::Ident;
                t.text = std::string(s.substr(i, j - i));
                i = j;
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                std::size_t j = i;
                while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                    ++j;
                t.kind = ModToken::Number;
                t.text = std::string(s.substr(i, j - i));
                i = j;
            } else if (c == '"') {
                std::size_t j = i + 1;
                std::string text;
                const int start = line;
                // Reads up to the closing quote, with a doubled quote standing for one: "a""b"
                // gives a"b. The surrounding quotes are not kept. A string may span lines, so
                // newlines are counted while the token keeps the line it began on.
                for (;;) {
                    if (j >= s.size()) {
                        line = start;
                        fail("string not closed");
                    }
                    if (s[j] == '"') {
                        if (j + 1 < s.size() && s[j + 1] == '"') {
                            text += '"';
                            j += 2;
                            continue;
                        }
                        break;
                    }
                    if (s[j] == '\n')
                        ++line;
                    text += s[j++];
                }
                t.kind = ModToken::String;
                t.text = text;
                i = j + 1;
            } else if (c == '\'') {
                // Unlike a double-quoted string, this token keeps its quotes and the one character
                // after the closing quote, as in '0A'H. The leading quote is how group_text()
                // tells the two sorts of String apart.
                std::size_t j = s.find('\'', i + 1);
                if (j == std::string_view::npos || j + 1 >= s.size())
                    fail("bit or hex string not closed");
                t.kind = ModToken::String;
                t.text = std::string(s.substr(i, j + 2 - i));
                i = j + 2;
            } else if (s.substr(i, 3) == "::=") {
                // Longer symbols must be tried before shorter ones: otherwise "::=" would come out
                // as ':', ':' and '=' handling, and "..." as ".." and ".".
                t.kind = ModToken::Symbol;
                t.text = "::=";
                i += 3;
            } else if (s.substr(i, 3) == "...") {
                t.kind = ModToken::Symbol;
                t.text = "...";
                i += 3;
            } else if (s.substr(i, 2) == "..") {
                t.kind = ModToken::Symbol;
                t.text = "..";
                i += 2;
            } else if (std::string_view("{}()[],.;|<>@!^:-+*&").find(c) != std::string_view::npos) {
                t.kind = ModToken::Symbol;
                t.text = std::string(1, c);
                ++i;
            } else {
                fail(std::string("unexpected character '") + c + "'");
            }
            out.push_back(std::move(t));
        }
    next:;
    }
    // The parser relies on this last token: it makes the list non-empty and gives peek() something
    // to stop at. It carries the last line, so "found the end of the file" points there.
    ModToken end;
    end.line = line;
    out.push_back(end);
    return out;
}

// Case decides meaning in this parser: a name with a capital is a module or a type, any other a
// value, component or element name.
bool is_upper_start(const std::string& s) {
    return !s.empty() && std::isupper(static_cast<unsigned char>(s[0]));
}

// Maps the spelling of a character string type to its universal tag. Two spellings may share a
// tag, as T61String and TeletexString do; the node's builtin_name keeps the one that was written.
struct CharStringName {
    const char* name;
    Asn1Tag tag;
};
constexpr CharStringName char_strings[] = {
    {"UTF8String", TAG_UTF8STR},       {"NumericString", TAG_NUMSTR},
    {"PrintableString", TAG_PRINTSTR}, {"T61String", TAG_T61STR},
    {"TeletexString", TAG_T61STR},     {"VideotexString", TAG_VIDEOSTR},
    {"IA5String", TAG_IA5STR},         {"GraphicString", TAG_GRAPHSTR},
    {"VisibleString", TAG_VISIBLESTR}, {"ISO646String", TAG_VISIBLESTR},
    {"GeneralString", TAG_GENERALSTR}, {"UniversalString", TAG_UNIVSTR},
    {"BMPString", TAG_BMPSTR},         {"ObjectDescriptor", TAG_OBJDESC},
};

// Recursive-descent parser over the tokens of one text. pos_ moves forward only, and lookahead
// goes through peek() and is(). module_ and implicit_ hold the context that node() stamps on each
// type, so they must be set before a type is read. Errors are thrown as Asn1ModuleError, and no
// partial result is returned.
class ModuleParser {
public:
    ModuleParser(std::vector<ModToken> tokens, std::string file)
        : toks_(std::move(tokens)), file_(std::move(file)) {}

    std::vector<Asn1Module> modules() {
        std::vector<Asn1Module> out;
        while (peek().kind != ModToken::End)
            out.push_back(module());
        if (out.empty())
            fail("no module in the file");
        return out;
    }

    // Parses one type outside a module, as if it stood in `module`: references in it later resolve
    // against that name. Tokens left after the type are an error, so "INTEGER INTEGER" is refused.
    Asn1TypePtr lone_type(const std::string& module, bool implicit) {
        module_ = module;
        implicit_ = implicit;
        Asn1TypePtr t = type();
        if (peek().kind != ModToken::End)
            fail("unexpected '" + peek().text + "' after the type");
        return t;
    }

private:
    const ModToken& peek(std::size_t ahead = 0) const {
        // Looking past the end yields the End token again, so callers may look ahead without
        // checking the length.
        std::size_t k = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[k];
    }
    const ModToken& take() {
        const ModToken& t = toks_[pos_];
        // End is never stepped over, so pos_ stays a valid index however often this is called. The
        // returned reference stays good because toks_ does not change during parsing.
        if (pos_ + 1 < toks_.size())
            ++pos_;
        return t;
    }
    // String tokens never match, so a quoted "END" inside a value is not taken for the keyword.
    // End is excluded as well, and has to be tested by its kind.
    bool is(const char* text, std::size_t ahead = 0) const {
        const ModToken& t = peek(ahead);
        return t.kind != ModToken::End && t.kind != ModToken::String && t.text == text;
    }
    bool accept(const char* text) {
        if (!is(text))
            return false;
        take();
        return true;
    }
    [[noreturn]] void fail(const std::string& message) const {
        throw Asn1ModuleError(file_, peek().line, message);
    }
    void expect(const char* text) {
        if (!accept(text))
            fail(std::string("expected '") + text + "', found " + describe(peek()));
    }
    static std::string describe(const ModToken& t) {
        return t.kind == ModToken::End ? "the end of the file" : "'" + t.text + "'";
    }
    std::string ident() {
        if (peek().kind != ModToken::Ident)
            fail("expected a name, found " + describe(peek()));
        return take().text;
    }
    // Skips one balanced group starting at the current opening bracket.
    void skip_group() {
        const std::string open = peek().text;
        const std::string close = open == "{" ? "}" : open == "(" ? ")" : "]";
        int depth = 0;
        int start = peek().line;
        do {
            if (peek().kind == ModToken::End)
                throw Asn1ModuleError(file_, start, "'" + open + "' is not closed");
            if (peek().kind == ModToken::Symbol) {
                if (peek().text == open)
                    ++depth;
                else if (peek().text == close)
                    --depth;
            }
            take();
        } while (depth > 0);
    }
    // Takes one value, either a bracketed group or a single token, and returns its tokens joined
    // by single spaces, so the original spacing and comments are gone: "{1  3}" becomes "{ 1 3 }".
    std::string group_text() {
        std::size_t from = pos_;
        if (is("{") || is("("))
            skip_group();
        else
            take();
        std::string s;
        for (std::size_t k = from; k < pos_; ++k) {
            if (!s.empty())
                s += ' ';
            // Double-quoted strings lost their quotes in the lexer and get them back here; bit and
            // hex strings still have theirs.
            s += toks_[k].kind == ModToken::String && toks_[k].text[0] != '\''
                     ? "\"" + toks_[k].text + "\""
                     : toks_[k].text;
        }
        return s;
    }

    // Reads one module from its name to END, leaving pos_ after it so that modules() can go on
    // with the next. The object identifier after the name is skipped, and a module is found by
    // name alone.
    Asn1Module module() {
        Asn1Module m;
        m.file = file_;
        if (peek().kind != ModToken::Ident || !is_upper_start(peek().text))
            fail("expected a module name, found " + describe(peek()));
        m.name = take().text;
        if (is("{"))
            skip_group();
        expect("DEFINITIONS");
        if (accept("IMPLICIT"))
            m.implicit_tags = true;
        else if (accept("EXPLICIT"))
            m.implicit_tags = false;
        else if (is("AUTOMATIC"))
            fail("AUTOMATIC TAGS is not supported");
        if (m.implicit_tags || is("TAGS"))
            expect("TAGS");
        if (accept("EXTENSIBILITY"))
            expect("IMPLIED");
        expect("::=");
        expect("BEGIN");
        // Set before the body because node() copies both into each type. A file may hold several
        // modules, so they are set anew for each one.
        module_ = m.name;
        implicit_ = m.implicit_tags;
        // The exported names are skipped without being recorded. Stopping at END keeps a missing
        // ';' from swallowing the whole module.
        if (accept("EXPORTS")) {
            while (!accept(";")) {
                if (peek().kind == ModToken::End || is("END"))
                    fail("EXPORTS without ';'");
                take();
            }
        }
        // Names gather in `symbols` until a FROM says where they come from. "A, B FROM M C FROM
        // N;" maps A and B to M, then C to N; the list is cleared between so that A and B are not
        // mapped again.
        if (accept("IMPORTS")) {
            std::vector<std::string> symbols;
            while (!accept(";")) {
                if (peek().kind == ModToken::End || is("END"))
                    fail("IMPORTS without ';'");
                if (accept("FROM")) {
                    std::string from = ident();
                    if (is("{"))
                        skip_group();
                    for (auto& s : symbols)
                        m.imports[s] = from;
                    symbols.clear();
                    continue;
                }
                if (accept(","))
                    continue;
                symbols.push_back(ident());
                if (is("{") && is("}", 1)) { // parameterised reference "Name{}"
                    take();
                    take();
                }
            }
            if (!symbols.empty())
                fail("imported names without FROM");
        }
        while (!accept("END")) {
            if (peek().kind == ModToken::End)
                fail("module " + m.name + " has no END");
            // Kept before the definition is read, so that a duplicate is reported at its name and
            // not at the token after its type.
            int line = peek().line;
            std::string name = ident();
            if (is_upper_start(name)) {
                expect("::=");
                Asn1TypePtr t = type();
                if (m.types.count(name))
                    throw Asn1ModuleError(file_, line, "type " + name + " is defined twice");
                m.types[name] = t;
                // `order` keeps the names in the sequence in which the text defines them.
                m.order.push_back(name);
            } else {
                // A value assignment: its type and value are read and not kept.
                type();
                expect("::=");
                if (peek().kind == ModToken::End)
                    fail("value of " + name + " missing");
                group_text();
            }
        }
        return m;
    }

    // Makes a type node stamped with the module being read and its tagging default.
    // resolve_locked() looks up a plain reference in the node's own module, so the type still
    // resolves when reached through an import. `line` is that of the current token, which is why
    // most callers make the node before taking the word.
    std::shared_ptr<Asn1TypeNode> node(Asn1Kind kind) {
        auto n = std::make_shared<Asn1TypeNode>();
        n->kind = kind;
        n->module = module_;
        n->module_implicit = implicit_;
        n->line = peek().line;
        return n;
    }

    // Skips any number of parenthesised constraints. They leave no trace in the type, so a range
    // or a size cannot be checked from the node.
    void constraints() {
        while (is("(")) {
            skip_group();
        }
    }

    // Reads "{ name(number), ... }" after INTEGER, BIT STRING or ENUMERATED. Without a brace the
    // result is empty, unless `required` is set, as it is for ENUMERATED. The extension marker is
    // dropped, and a number must be literal, not the name of a value.
    std::vector<Asn1NamedNumber> named_numbers(bool required) {
        std::vector<Asn1NamedNumber> out;
        if (!is("{")) {
            if (required)
                fail("expected '{' and named numbers");
            return out;
        }
        take();
        while (!accept("}")) {
            if (accept("...") || accept(","))
                continue;
            Asn1NamedNumber nn;
            nn.name = ident();
            if (accept("(")) {
                bool neg = accept("-");
                if (peek().kind != ModToken::Number)
                    fail("expected a number for " + nn.name);
                try {
                    nn.number = std::stoll(take().text);
                } catch (const std::exception&) {
                    fail("number of " + nn.name + " is too large");
                }
                if (neg)
                    nn.number = -nn.number;
                expect(")");
            } else {
                // A name without a number gets the previous number plus one, starting at 0: "{ a,
                // b(5), c }" gives 0, 5 and 6.
                nn.number = out.empty() ? 0 : out.back().number + 1; // enumeration without numbers
            }
            out.push_back(nn);
        }
        return out;
    }

    // Reads the braces of a SEQUENCE, SET or CHOICE. Extension markers are dropped, so what
    // follows one looks like any other component. In a CHOICE, OPTIONAL and DEFAULT are not
    // accepted and end in the error for a missing comma.
    std::vector<Asn1Component> components(bool choice) {
        expect("{");
        std::vector<Asn1Component> out;
        while (!accept("}")) {
            if (accept(",") || accept("..."))
                continue;
            if (is("COMPONENTS"))
                fail("COMPONENTS OF is not supported");
            Asn1Component c;
            int line = peek().line;
            c.name = ident();
            // A capitalised name directly before ',' or '}' is a type whose component name was
            // left out. Caught here, it gets a clearer message than the one type() would give for
            // the comma.
            if (is_upper_start(c.name) && (is(",") || is("}")))
                fail("component without a name");
            c.type = type();
            if (!choice) {
                if (accept("OPTIONAL")) {
                    c.optional = true;
                } else if (accept("DEFAULT")) {
                    c.has_default = true;
                    if (peek().kind == ModToken::End)
                        fail("DEFAULT without a value");
                    // The default stays as text and is not checked against the component's type.
                    c.default_text = group_text();
                }
            }
            for (auto& o : out)
                if (o.name == c.name)
                    throw Asn1ModuleError(file_, line, "component " + c.name + " is named twice");
            out.push_back(std::move(c));
            if (!is(",") && !is("}"))
                fail("expected ',' or '}', found " + describe(peek()));
        }
        return out;
    }

    // Entry point for a type at any depth. Constraints after the type are skipped here, so
    // type_body() has to deal only with those that stand inside a type, as before OF.
    Asn1TypePtr type() {
        Asn1TypePtr t = type_body();
        constraints();
        return t;
    }

    // Tries a tag first, then the built-in words, and takes what is left as a reference. The
    // built-in words must come before the reference, since they too start with a capital and would
    // pass for type names.
    Asn1TypePtr type_body() {
        if (accept("[")) {
            auto n = node(KIND_TAGGED);
            // A tag without a class word is context-specific: "[3]" is CLASS_CONT 3, "[APPLICATION
            // 3]" is CLASS_APPL 3.
            n->tag.tclass = CLASS_CONT;
            if (accept("APPLICATION"))
                n->tag.tclass = CLASS_APPL;
            else if (accept("PRIVATE"))
                n->tag.tclass = CLASS_PRIV;
            else if (accept("UNIVERSAL"))
                n->tag.tclass = CLASS_UNIV;
            if (peek().kind != ModToken::Number)
                fail("expected a tag number, found " + describe(peek()));
            try {
                unsigned long v = std::stoul(take().text);
                // The largest number accepted is 536870911. The fail() here is not caught below,
                // because Asn1ModuleError is a runtime_error; the handler is for what std::stoul
                // throws when the value does not fit.
                if (v > 0x1FFFFFFF)
                    fail("tag number too large");
                n->tag.number = static_cast<std::uint32_t>(v);
            } catch (const std::logic_error&) {
                fail("tag number too large");
            }
            expect("]");
            // With neither word tag_mode keeps its initial value; the module's default is in
            // module_implicit, set by node().
            if (accept("IMPLICIT"))
                n->tag_mode = TagMode::Implicit;
            else if (accept("EXPLICIT"))
                n->tag_mode = TagMode::Explicit;
            // The tagged type is read by type() again, so tags may be stacked: "[1] [2] NULL"
            // gives two KIND_TAGGED nodes around the NULL.
            n->inner = type();
            return n;
        }
        if (peek().kind != ModToken::Ident)
            fail("expected a type, found " + describe(peek()));
        const std::string word = peek().text;
        // For types named by one word. The node is made before the word is taken, so its line is
        // that of the word.
        auto simple = [&](Asn1Kind k, Asn1Tag tag) {
            auto n = node(k);
            n->univ_tag = tag;
            n->builtin_name = word;
            take();
            return n;
        };
        if (word == "BOOLEAN")
            return simple(KIND_BOOLEAN, TAG_BOOL);
        if (word == "NULL")
            return simple(KIND_NULL, TAG_NULL);
        if (word == "REAL")
            return simple(KIND_REAL, TAG_REAL);
        if (word == "GeneralizedTime")
            return simple(KIND_TIME, TAG_GENTIME);
        if (word == "UTCTime")
            return simple(KIND_TIME, TAG_UTCTIME);
        if (word == "EXTERNAL")
            fail("EXTERNAL is not supported");
        for (const auto& cs : char_strings)
            if (word == cs.name)
                return simple(KIND_CHAR_STRING, cs.tag);
        if (word == "INTEGER") {
            auto n = simple(KIND_INTEGER, TAG_INT);
            n->named = named_numbers(false);
            return n;
        }
        if (word == "ENUMERATED") {
            auto n = simple(KIND_ENUMERATED, TAG_ENUM);
            n->named = named_numbers(true);
            return n;
        }
        if (word == "BIT") {
            take();
            expect("STRING");
            auto n = node(KIND_BIT_STRING);
            n->univ_tag = TAG_BITSTR;
            n->builtin_name = "BIT STRING";
            n->named = named_numbers(false);
            return n;
        }
        if (word == "OCTET") {
            take();
            expect("STRING");
            auto n = node(KIND_OCTET_STRING);
            n->univ_tag = TAG_OCTSTR;
            n->builtin_name = "OCTET STRING";
            return n;
        }
        if (word == "OBJECT") {
            take();
            expect("IDENTIFIER");
            auto n = node(KIND_OID);
            n->univ_tag = TAG_OID;
            n->builtin_name = "OBJECT IDENTIFIER";
            return n;
        }
        if (word == "ANY") {
            auto n = simple(KIND_ANY, TAG_NONE);
            // defined_by names the component that tells which type the value has; it is stored as
            // a name and not looked up here.
            if (accept("DEFINED")) {
                expect("BY");
                n->defined_by = ident();
            }
            return n;
        }
        if (word == "CHOICE") {
            auto n = simple(KIND_CHOICE, TAG_NONE);
            n->components = components(true);
            // Also reached by a CHOICE that holds only "...", as components() drops the marker.
            if (n->components.empty())
                throw Asn1ModuleError(file_, n->line, "CHOICE without alternatives");
            return n;
        }
        if (word == "SEQUENCE" || word == "SET") {
            bool seq = word == "SEQUENCE";
            // Begun as a SEQUENCE or SET; the kind changes further down if OF follows instead of a
            // brace. The universal tag is the same for both forms, so it stays.
            auto n = simple(seq ? KIND_SEQUENCE : KIND_SET, seq ? TAG_SEQ : TAG_SET);
            if (is("{")) {
                n->components = components(false);
                return n;
            }
            // The size may stand in either form before OF: "SEQUENCE (SIZE (1..4)) OF X" is
            // skipped by this call, "SEQUENCE SIZE (1..4) OF X" by the one after SIZE.
            constraints();
            if (accept("SIZE"))
                constraints();
            expect("OF");
            n->kind = seq ? KIND_SEQUENCE_OF : KIND_SET_OF;
            // Two names in a row, the first in lower case, mean that the element has a name. It is
            // dropped.
            if (peek().kind == ModToken::Ident && !is_upper_start(peek().text) &&
                peek(1).kind == ModToken::Ident)
                take(); // a named element ("SET OF member Type")
            n->inner = type();
            return n;
        }
        // A reference: Type or Module.Type.
        auto n = node(KIND_REFERENCE);
        std::string first = ident();
        if (!is_upper_start(first))
            fail("expected a type, found '" + first + "'");
        // "M.T" gives ref_module "M" and ref_name "T". A plain "T" leaves ref_module empty, and
        // resolve_locked() then starts from the node's own module.
        if (is(".") && peek(1).kind == ModToken::Ident) {
            take();
            n->ref_module = first;
            n->ref_name = ident();
        } else {
            n->ref_name = first;
        }
        if (is("{") && is("}", 1)) {
            take();
            take();
        }
        return n;
    }

    std::vector<ModToken> toks_;
    std::size_t pos_ = 0;
    std::string file_;
    std::string module_;
    bool implicit_ = false;
};

} // namespace

// what() reads "file:line: message"; file and line are also kept apart.
Asn1ModuleError::Asn1ModuleError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), file_(file),
      line_(line) {}

std::vector<Asn1Module> parse_asn1_modules(std::string_view text, const std::string& file) {
    ModuleParser p(lex_module(text, file), file);
    return p.modules();
}

// The text has no file, so errors in it name "type text" as theirs.
Asn1TypePtr parse_asn1_type_text(std::string_view text, const std::string& module,
                                 bool module_implicit) {
    ModuleParser p(lex_module(text, "type text"), "type text");
    return p.lone_type(module, module_implicit);
}

Asn1ModuleSet& Asn1ModuleSet::instance() {
    static Asn1ModuleSet set;
    return set;
}

// Parsing finishes before the set is touched, so a syntax error in any module of the text leaves
// the set as it was.
void Asn1ModuleSet::add_modules(std::string_view text, const std::string& file) {
    add_parsed_modules(parse_asn1_modules(text, file));
}

void Asn1ModuleSet::add_parsed_modules(std::vector<Asn1Module> mods) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& m : mods) {
        // The name is copied first because m is moved from below. A module of the same name is
        // replaced, and a loader waiting under it is dropped; whoever holds the old module from
        // module() keeps it alive.
        std::string name = m.name;
        loaders_.erase(name);
        modules_[name] = std::make_shared<const Asn1Module>(std::move(m));
    }
}

// Registers a module to be built on first use. A module already present under the name gives way,
// so that a name is in modules_ or in loaders_ but not in both; load_all_locked() depends on this.
void Asn1ModuleSet::add_module_loader(const std::string& name, std::function<Asn1Module()> load) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    modules_.erase(name);
    loaders_[name] = std::move(load);
}

// Needs the mutex held. A pending loader runs here, under the lock, so even a const lookup can
// change both maps. The result is stored under the registered name, whatever name the module
// itself carries. The raw pointer is good only while the entry stays in modules_.
const Asn1Module* Asn1ModuleSet::find_locked(const std::string& name) const {
    auto it = modules_.find(name);
    if (it != modules_.end())
        return it->second.get();
    auto l = loaders_.find(name);
    if (l == loaders_.end())
        return nullptr;
    // The loader is erased only after it has returned, so one that throws stays registered and
    // runs again at the next lookup.
    auto m = std::make_shared<const Asn1Module>(l->second());
    loaders_.erase(l);
    return modules_.emplace(name, std::move(m)).first->second.get();
}

void Asn1ModuleSet::load_all_locked() const {
    // Each turn erases one loader, which ends the loop. A name present in both maps would be found
    // in modules_ at once, its loader would stay, and the loop would not end.
    while (!loaders_.empty())
        find_locked(loaders_.begin()->first);
}

void Asn1ModuleSet::add_module_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Asn1ModuleError(path, 0, "cannot be read");
    std::ostringstream ss;
    ss << in.rdbuf();
    add_modules(ss.str(), path);
}

bool Asn1ModuleSet::has_module(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A waiting loader counts as present and is not run.
    return modules_.count(name) != 0 || loaders_.count(name) != 0;
}

std::shared_ptr<const Asn1Module> Asn1ModuleSet::module(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!find_locked(name))
        return nullptr;
    // Found again to return the shared pointer, which keeps the module alive if the set later
    // replaces it.
    return modules_.find(name)->second;
}

Asn1TypePtr Asn1ModuleSet::find_type(const std::string& module, const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return find_type_locked(module, name, 0);
}

// Looks in the module itself, then follows its import of that name, through several modules if
// need be. A definition in the module wins over an import. Null means that a module or the name
// was not found, or that the chain grew too long.
Asn1TypePtr Asn1ModuleSet::find_type_locked(const std::string& module, const std::string& name,
                                            int depth) const {
    if (depth > 16)
        return nullptr; // an import cycle
    const Asn1Module* m = find_locked(module);
    if (!m)
        return nullptr;
    auto t = m->types.find(name);
    if (t != m->types.end())
        return t->second;
    auto imp = m->imports.find(name);
    if (imp != m->imports.end())
        return find_type_locked(imp->second, name, depth + 1);
    return nullptr;
}

Asn1TypePtr Asn1ModuleSet::resolve(const Asn1TypePtr& type) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return resolve_locked(type);
}

// Follows references until another kind of type appears; a tagged type stops it, with its tag
// intact. With "A ::= B" and "B ::= INTEGER", a reference to A takes two lookups. Each step starts
// from the module of the reference just reached, not of the first one.
Asn1TypePtr Asn1ModuleSet::resolve_locked(const Asn1TypePtr& type) const {
    Asn1TypePtr t = type;
    for (int hops = 0; t && t->kind == KIND_REFERENCE; ++hops) {
        if (hops > 32)
            return nullptr; // a type defined as itself
        t = find_type_locked(t->ref_module.empty() ? t->module : t->ref_module, t->ref_name, 0);
    }
    return t;
}

// Goes through references and tags in turn down to the type beneath: "[1] T" with "T ::= [2]
// INTEGER" gives the INTEGER node. The tags passed are not returned, so a caller that needs them
// must walk the nodes itself.
Asn1TypePtr Asn1ModuleSet::strip(const Asn1TypePtr& type) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Asn1TypePtr t = resolve_locked(type);
    for (int hops = 0; t && t->kind == KIND_TAGGED; ++hops) {
        if (hops > 64)
            return nullptr;
        t = resolve_locked(t->inner);
    }
    return t;
}

std::vector<std::string> Asn1ModuleSet::unresolved() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> out;
    std::vector<const Asn1TypeNode*> stack;
    // Must come before the loop: resolving could otherwise run a loader and add to modules_ while
    // it is being iterated.
    load_all_locked();
    for (auto& [name, m] : modules_) {
        for (auto& [tname, t] : m->types)
            stack.push_back(t.get());
        // Walks each type's own nodes with an explicit stack. A reference is tested but its target
        // is not entered, so types that refer to themselves do not make the walk endless.
        while (!stack.empty()) {
            const Asn1TypeNode* n = stack.back();
            stack.pop_back();
            if (n->kind == KIND_REFERENCE) {
                // resolve_locked() wants a shared pointer, but the walk has only a raw one. This
                // one shares ownership with nothing, so it does not delete the node, which the
                // module keeps alive.
                Asn1TypePtr self(std::shared_ptr<const Asn1TypeNode>{}, n);
                if (!resolve_locked(self))
                    out.push_back(m->file + ":" + std::to_string(n->line) + ": type " +
                                  (n->ref_module.empty() ? "" : n->ref_module + ".") + n->ref_name +
                                  " is not defined");
            }
            if (n->inner)
                stack.push_back(n->inner.get());
            for (auto& c : n->components)
                stack.push_back(c.type.get());
        }
    }
    return out;
}

// Replaces an earlier entry for the attribute. Neither the module nor the type is looked up, so
// the entry may precede the module.
void Asn1ModuleSet::set_attribute_syntax(const Oid& attribute, const std::string& module,
                                         const std::string& type) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    attributes_[attribute] = {module, type};
}

// Reads lines such as "label 1.2.3 Mod.Type", which maps 1.2.3 to type "Type" of module "Mod".
// Text from '#' on and blank lines are ignored; the label must be there but is not kept.
void Asn1ModuleSet::add_attribute_table(std::string_view text, const std::string& file) {
    std::istringstream in{std::string(text)};
    std::string line;
    int number = 0;
    // Rows are collected first and stored only once the whole text has been read, so a malformed
    // line leaves the table unchanged. If an OID occurs twice, the later row wins.
    std::vector<std::pair<Oid, std::pair<std::string, std::string>>> rows;
    while (std::getline(in, line)) {
        ++number;
        auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string label, dotted, syntax, extra;
        if (!(words >> label))
            continue;
        if (!(words >> dotted >> syntax) || (words >> extra))
            throw Asn1ModuleError(file, number, "expected: label, dotted OID, Module.Type");
        auto oid = Oid::parse(dotted);
        if (!oid || oid->empty())
            throw Asn1ModuleError(file, number, "malformed OID " + dotted);
        // Splits at the first dot, and both sides must be non-empty.
        auto dot = syntax.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == syntax.size())
            throw Asn1ModuleError(file, number, "syntax must be Module.Type: " + syntax);
        rows.push_back({*oid, {syntax.substr(0, dot), syntax.substr(dot + 1)}});
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& r : rows)
        attributes_[r.first] = r.second;
}

// When the attribute is unknown, `module` and `type` are left as they were.
bool Asn1ModuleSet::attribute_syntax(const Oid& attribute, std::string& module,
                                     std::string& type) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = attributes_.find(attribute);
    if (it == attributes_.end())
        return false;
    module = it->second.first;
    type = it->second.second;
    return true;
}

// Runs the loaders still waiting, so this can be slow or throw what a loader throws. The list is a
// copy whose pointers keep the modules alive after the lock is released.
std::vector<std::shared_ptr<const Asn1Module>> Asn1ModuleSet::modules() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::shared_ptr<const Asn1Module>> out;
    load_all_locked();
    for (const auto& [name, m] : modules_)
        out.push_back(m);
    return out;
}

std::vector<Asn1ModuleSet::AttributeRow> Asn1ModuleSet::attribute_table() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return {attributes_.begin(), attributes_.end()};
}

void Asn1ModuleSet::add_attribute_rows(const std::vector<AttributeRow>& rows) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Existing entries are overwritten. The end position is only a hint for speed and does not
    // affect the result, so the rows may come in any order.
    for (const auto& r : rows)
        attributes_.insert_or_assign(attributes_.end(), r.first, r.second);
}
