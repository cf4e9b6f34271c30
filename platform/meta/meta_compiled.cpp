// The compiled form of the shipped documents and modules. Layout (integers little-endian):
//   "QXMETAC\n", u32 version, u32 stamp length, stamp, u32 payload length, payload,
//   u64 checksum of everything before it (FNV-1a over 64-bit words, below).
// The payload is u32 module count and the modules; the name registry's two lists in its packed
// form (OidNameRegistry::pack: count, then per name its document, label and identifier's
// octets); u32 syntax count, then per
// syntax its identifier, module and type. A string is a u32 length and its bytes, an
// identifier the string of its content octets, a type node a presence byte and its fields
// (module_node below). Every length and count is checked against what is left and the nesting
// of types is bounded, so a cut or altered file is refused, never read past its end.
#include "meta/meta_compiled.h"

#include "meta/meta_repository.h"
#include "vqa/asn1_module.h"
#include "vqa/asn1_type.h"
#include "vqa/oid_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace meta {

namespace {

constexpr std::string_view magic = "QXMETAC\n";
constexpr std::uint32_t version = 2;
// Deeper nesting than any module writes; bounds the reader's recursion.
constexpr int max_depth = 64;
constexpr std::size_t max_file = 16 * 1024 * 1024;

} // namespace

// FNV-1a over 64-bit little-endian words (the last one padded with zeros), then the length:
// as good at catching a changed or cut file as the bytewise one, at an eighth of the steps.
std::uint64_t compiled_checksum(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h ^= le64toh(w);
        h *= 1099511628211ull;
    }
    std::uint64_t w = 0;
    for (std::size_t k = 0; i + k < bytes.size(); ++k)
        w |= std::uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    h ^= w;
    h *= 1099511628211ull;
    h ^= bytes.size();
    h *= 1099511628211ull;
    return h;
}

namespace {

std::uint64_t checksum(std::string_view bytes) {
    return compiled_checksum(bytes);
}

void put_u32(std::string &out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_u64(std::string &out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_str(std::string &out, std::string_view s) {
    put_u32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s);
}

void put_oid(std::string &out, const Oid &oid) {
    put_str(out, oid.octets().view());
}

void put_node(std::string &out, const Asn1TypePtr &n) {
    out.push_back(n ? 1 : 0);
    if (!n)
        return;
    out.push_back(static_cast<char>(n->kind));
    put_str(out, n->module);
    put_u32(out, static_cast<std::uint32_t>(n->line));
    out.push_back(static_cast<char>(n->univ_tag.tclass));
    put_u32(out, n->univ_tag.number);
    out.push_back(static_cast<char>(n->tag.tclass));
    put_u32(out, n->tag.number);
    out.push_back(static_cast<char>(n->tag_mode));
    out.push_back(n->module_implicit ? 1 : 0);
    put_node(out, n->inner);
    put_u32(out, static_cast<std::uint32_t>(n->components.size()));
    for (const auto &c : n->components) {
        put_str(out, c.name);
        put_node(out, c.type);
        out.push_back(c.optional ? 1 : 0);
        out.push_back(c.has_default ? 1 : 0);
        put_str(out, c.default_text);
    }
    put_u32(out, static_cast<std::uint32_t>(n->named.size()));
    for (const auto &v : n->named) {
        put_str(out, v.name);
        put_u64(out, static_cast<std::uint64_t>(v.number));
    }
    put_str(out, n->ref_module);
    put_str(out, n->ref_name);
    put_str(out, n->defined_by);
    put_str(out, n->builtin_name);
}

void put_module(std::string &out, const Asn1Module &m) {
    put_str(out, m.name);
    put_str(out, m.file);
    out.push_back(m.implicit_tags ? 1 : 0);
    put_u32(out, static_cast<std::uint32_t>(m.types.size()));
    for (const auto &[name, type] : m.types) {
        put_str(out, name);
        put_node(out, type);
    }
    put_u32(out, static_cast<std::uint32_t>(m.order.size()));
    for (const auto &name : m.order)
        put_str(out, name);
    put_u32(out, static_cast<std::uint32_t>(m.imports.size()));
    for (const auto &[symbol, module] : m.imports) {
        put_str(out, symbol);
        put_str(out, module);
    }
}

// Reads from the front of `in`; every read fails once anything is short.
struct Reader {
    std::string_view in;
    bool ok = true;

    std::uint32_t u32() {
        if (!ok || in.size() < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
        in.remove_prefix(4);
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t lo = u32();
        std::uint64_t hi = u32();
        return lo | (hi << 32);
    }
    std::string_view bytes(std::size_t n) {
        if (!ok || in.size() < n) {
            ok = false;
            return {};
        }
        std::string_view v = in.substr(0, n);
        in.remove_prefix(n);
        return v;
    }
    std::string_view str() { return bytes(u32()); }
    std::uint8_t u8(std::uint8_t max) {
        std::string_view b = bytes(1);
        std::uint8_t v = ok ? static_cast<std::uint8_t>(b[0]) : 0;
        if (v > max)
            ok = false;
        return ok ? v : 0;
    }
    // A count of entries of at least `least` bytes each: no more than what is left can hold.
    std::uint32_t count(std::size_t least) {
        std::uint32_t n = u32();
        if (n > in.size() / least)
            ok = false;
        return ok ? n : 0;
    }
    // An identifier's content octets; malformed ones fail the read.
    Oid oid() {
        std::string_view t = str();
        if (!ok)
            return {};
        auto o = Oid::from_octets(DataUnit(t.data(), t.size()));
        if (!o || o->empty()) {
            ok = false;
            return {};
        }
        return *o;
    }
    // A type node; with Build false it is only checked and passed over.
    template <bool Build> Asn1TypePtr node(int depth) {
        if (u8(1) == 0 || !ok)
            return nullptr;
        if (depth > max_depth) {
            ok = false;
            return nullptr;
        }
        std::shared_ptr<Asn1TypeNode> n;
        if constexpr (Build)
            n = std::make_shared<Asn1TypeNode>();
        const auto kind = static_cast<Asn1Kind>(u8(KIND_REFERENCE));
        const std::string_view module = str();
        const auto line = static_cast<int>(u32());
        const Asn1Tag univ_tag{u8(0xff), u32()};
        const Asn1Tag tag{u8(0xff), u32()};
        const auto tag_mode =
            static_cast<TagMode>(u8(static_cast<std::uint8_t>(TagMode::Explicit)));
        const bool module_implicit = u8(1) != 0;
        Asn1TypePtr inner = node<Build>(depth + 1);
        if constexpr (Build) {
            n->kind = kind;
            n->module = module;
            n->line = line;
            n->univ_tag = univ_tag;
            n->tag = tag;
            n->tag_mode = tag_mode;
            n->module_implicit = module_implicit;
            n->inner = std::move(inner);
        }
        for (std::uint32_t i = count(11), k = 0; k < i && ok; ++k) {
            const std::string_view name = str();
            Asn1TypePtr type = node<Build>(depth + 1);
            const bool optional = u8(1) != 0;
            const bool has_default = u8(1) != 0;
            const std::string_view default_text = str();
            if constexpr (Build)
                n->components.push_back({std::string(name), std::move(type), optional, has_default,
                                         std::string(default_text)});
        }
        for (std::uint32_t i = count(12), k = 0; k < i && ok; ++k) {
            const std::string_view name = str();
            const auto number = static_cast<std::int64_t>(u64());
            if constexpr (Build)
                n->named.push_back({std::string(name), number});
        }
        const std::string_view ref_module = str(), ref_name = str(), defined_by = str(),
                               builtin_name = str();
        if constexpr (Build) {
            n->ref_module = ref_module;
            n->ref_name = ref_name;
            n->defined_by = defined_by;
            n->builtin_name = builtin_name;
        }
        return ok ? n : nullptr;
    }
    // A module; with Build false it is only checked and passed over.
    template <bool Build> void module(Asn1Module &m) {
        m.name = str();
        const std::string_view file = str();
        const bool implicit_tags = u8(1) != 0;
        if constexpr (Build) {
            m.file = file;
            m.implicit_tags = implicit_tags;
        }
        for (std::uint32_t i = count(5), k = 0; k < i && ok; ++k) {
            const std::string_view name = str();
            Asn1TypePtr type = node<Build>(0);
            if constexpr (Build)
                m.types.emplace_hint(m.types.end(), name, std::move(type));
        }
        for (std::uint32_t i = count(4), k = 0; k < i && ok; ++k) {
            const std::string_view name = str();
            if constexpr (Build)
                m.order.emplace_back(name);
        }
        for (std::uint32_t i = count(8), k = 0; k < i && ok; ++k) {
            const std::string_view symbol = str(), from = str();
            if constexpr (Build)
                m.imports.emplace_hint(m.imports.end(), symbol, from);
        }
    }
    void names(std::vector<OidNameRegistry::Entry> &out) {
        out.resize(count(12));
        for (auto &e : out) {
            e.document = str();
            e.label = str();
            e.oid = oid();
        }
    }
};

// The files of `dir` whose names `wanted` accepts, sorted, with their sizes and times; false
// when the directory cannot be listed or a file cannot be looked at.
template <class Wanted> bool stamp_dir(const std::string &dir, Wanted wanted, std::string &out) {
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return false;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        std::string_view n = e->d_name;
        if (wanted(n))
            names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    out += "dir ";
    out += dir;
    out += '\n';
    for (const auto &n : names) {
        struct stat st {};
        if (::stat((dir + "/" + n).c_str(), &st) != 0)
            return false;
        if (!S_ISREG(st.st_mode))
            continue;
        out += n;
        out += ' ' + std::to_string(static_cast<long long>(st.st_size)) + ' ' +
               std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + '.' +
               std::to_string(static_cast<long long>(st.st_mtim.tv_nsec)) + '\n';
    }
    return true;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

CompiledMetadata capture_metadata() {
    CompiledMetadata out;
    for (const auto &m : Asn1ModuleSet::instance().modules())
        out.modules.push_back(*m);
    out.names = OidNameRegistry::contents();
    for (auto &[oid, syntax] : Asn1ModuleSet::instance().attribute_table())
        out.syntaxes.push_back({oid, syntax.first, syntax.second});
    return out;
}

std::string source_stamp(const std::string &documents_dir, const std::string &modules_dir) {
    std::string out = "qx metadata " + std::to_string(version) + "\n";
    bool ok = stamp_dir(
        documents_dir,
        [](std::string_view n) { return ends_with(n, ".asn1") || ends_with(n, ".gdmo"); }, out);
    ok = ok && stamp_dir(
                   modules_dir,
                   [](std::string_view n) {
                       return ends_with(n, ".asn1") || n == "labels.txt" || n == "attributes.txt";
                   },
                   out);
    return ok ? out : std::string();
}

std::string encode_compiled(const CompiledMetadata &data, std::string_view stamp) {
    std::string payload;
    put_u32(payload, static_cast<std::uint32_t>(data.modules.size() + data.lazy_modules.size()));
    for (const auto &m : data.modules)
        put_module(payload, m);
    for (const auto &m : data.lazy_modules)
        payload.append(m.bytes);
    if (data.packed_names)
        payload.append(data.packed_bytes);
    else
        OidNameRegistry::pack(data.names, payload);
    put_u32(payload, static_cast<std::uint32_t>(data.syntaxes.size()));
    for (const auto &s : data.syntaxes) {
        put_oid(payload, s.attribute);
        put_str(payload, s.module);
        put_str(payload, s.type);
    }
    std::string out(magic);
    put_u32(out, version);
    put_str(out, stamp);
    put_str(out, payload);
    put_u64(out, checksum(out));
    return out;
}

namespace {

// With `storage` (which holds `bytes`), the modules and names are checked and left in place
// (lazy_modules, packed_names), not built.
std::optional<CompiledMetadata> decode(std::string_view bytes, std::string_view stamp,
                                       const std::shared_ptr<const char[]> &storage) {
    const bool lazy = storage != nullptr;
    if (stamp.empty() || bytes.size() < magic.size() + 8 || bytes.size() > max_file)
        return std::nullopt;
    std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader sum{bytes.substr(bytes.size() - 8)};
    if (sum.u64() != checksum(body))
        return std::nullopt;
    Reader r{body};
    if (r.bytes(magic.size()) != magic || r.u32() != version || r.str() != stamp)
        return std::nullopt;
    Reader p{r.str()};
    if (!r.ok || !r.in.empty())
        return std::nullopt;
    CompiledMetadata out;
    const std::uint32_t modules = p.count(21);
    for (std::uint32_t i = 0; i < modules && p.ok; ++i) {
        if (!lazy) {
            p.module<true>(out.modules.emplace_back());
            continue;
        }
        const char *start = p.in.data();
        Asn1Module passed;
        p.module<false>(passed);
        out.lazy_modules.push_back(
            {std::move(passed.name), std::string_view(start, p.in.data() - start)});
    }
    if (lazy) {
        const char *start = p.in.data();
        out.packed_names = OidNameRegistry::read_packed(p.in, storage);
        if (!out.packed_names)
            return std::nullopt;
        out.packed_bytes = std::string_view(start, p.in.data() - start);
    } else {
        p.names(out.names.names);
        p.names(out.names.reverse);
    }
    out.syntaxes.resize(p.count(12));
    for (auto &s : out.syntaxes) {
        s.attribute = p.oid();
        s.module = p.str();
        s.type = p.str();
    }
    if (!p.ok || !p.in.empty())
        return std::nullopt;
    return out;
}

} // namespace

std::optional<CompiledMetadata> decode_compiled(std::string_view bytes, std::string_view stamp) {
    return decode(bytes, stamp, nullptr);
}

bool write_compiled_file(const std::string &path, std::string_view bytes, std::string &error) {
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = temp + ": " + std::strerror(errno);
        return false;
    }
    // Labels and syntaxes only, as public as the documents they come from.
    bool ok = ::fchmod(fd, 0644) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    if (!ok && saved)
        errno = saved;
    error = path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
}

std::optional<CompiledMetadata> read_compiled_file(const std::string &path,
                                                   std::string_view stamp) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<std::size_t>(st.st_size) <= max_file;
    // Not zeroed first: read fills it, and only what it filled is looked at.
    std::shared_ptr<char[]> bytes;
    if (ok)
        bytes = std::make_shared_for_overwrite<char[]>(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < static_cast<std::size_t>(st.st_size)) {
        ssize_t n = ::read(fd, bytes.get() + done, static_cast<std::size_t>(st.st_size) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    auto data = decode(std::string_view(bytes.get(), done), stamp, bytes);
    if (data)
        data->storage = std::move(bytes);
    return data;
}

void apply_compiled(CompiledMetadata data) {
    Asn1ModuleSet::instance().add_parsed_modules(std::move(data.modules));
    for (const auto &m : data.lazy_modules)
        Asn1ModuleSet::instance().add_module_loader(
            m.name, [storage = data.storage, bytes = m.bytes] {
                // Checked whole when the file was read.
                Reader r{bytes};
                Asn1Module module;
                r.module<true>(module);
                return module;
            });
    if (data.packed_names)
        OidNameRegistry::use_packed(std::move(data.packed_names));
    else
        OidNameRegistry::restore(std::move(data.names));
    std::vector<Asn1ModuleSet::AttributeRow> rows;
    rows.reserve(data.syntaxes.size());
    for (auto &s : data.syntaxes)
        rows.push_back({std::move(s.attribute), {std::move(s.module), std::move(s.type)}});
    Asn1ModuleSet::instance().add_attribute_rows(rows);
}

std::string compiled_file_path() {
    if (const char *env = std::getenv("QX_META_COMPILED"))
        return env;
#ifdef QX_META_COMPILED_FILE
    return QX_META_COMPILED_FILE;
#else
    return {};
#endif
}

bool load_shipped_compiled(MetaRepository &) {
    const std::string file = compiled_file_path();
    if (file.empty())
        return false;
    const std::string stamp =
        source_stamp(MetaRepository::shipped_documents_dir(), Asn1Type::default_module_dir());
    auto data = read_compiled_file(file, stamp);
    // Only in place of the first load of the modules: what a process loaded already stays
    // as it is, and the caller then loads the documents on top of it.
    return data && Asn1Type::adopt_default_modules([&] { apply_compiled(std::move(*data)); });
}

} // namespace meta
