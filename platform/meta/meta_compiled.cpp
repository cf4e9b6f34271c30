// The compiled form of the shipped documents. Layout (integers little-endian):
//   "QXMETAC\n", u32 version, u32 stamp length, stamp, u32 payload length, payload,
//   u64 FNV-1a of everything before it.
// The payload is u32 label count, then per label three strings (document, label, dotted
// identifier); u32 syntax count, then per syntax three strings (dotted identifier, module,
// type). A string is a u32 length and its bytes. Every length is checked against what is
// left, so a cut or altered file is refused, never read past its end.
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace meta {

namespace {

constexpr std::string_view magic = "QXMETAC\n";
constexpr std::uint32_t version = 1;
constexpr std::size_t max_file = 16 * 1024 * 1024;

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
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
    // An identifier in dotted text; a malformed one fails the read.
    Oid oid() {
        std::string_view t = str();
        if (!ok)
            return {};
        auto o = Oid::parse(t);
        if (!o || o->empty()) {
            ok = false;
            return {};
        }
        return *o;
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

CompiledMetadata compile_metadata(const MetaRepository &repo) {
    // The order of publish_document.
    CompiledMetadata out;
    for (const auto &doc : repo.documents()) {
        auto add = [&](const Definition &d) {
            if (!d.oid.empty())
                out.labels.push_back({doc->name, d.label, d.oid});
        };
        for (const auto &d : doc->classes)
            add(*d);
        for (const auto &d : doc->attributes) {
            add(*d);
            if (!d->oid.empty() && !d->syntax.empty())
                out.syntaxes.push_back({d->oid, d->syntax.module, d->syntax.type});
        }
        for (const auto &d : doc->name_bindings)
            add(*d);
        for (const auto &d : doc->actions)
            add(*d);
        for (const auto &d : doc->notifications)
            add(*d);
        for (const auto &d : doc->packages)
            add(*d);
    }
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
    put_u32(payload, static_cast<std::uint32_t>(data.labels.size()));
    for (const auto &l : data.labels) {
        put_str(payload, l.document);
        put_str(payload, l.label);
        put_str(payload, l.oid.dotted());
    }
    put_u32(payload, static_cast<std::uint32_t>(data.syntaxes.size()));
    for (const auto &s : data.syntaxes) {
        put_str(payload, s.attribute.dotted());
        put_str(payload, s.module);
        put_str(payload, s.type);
    }
    std::string out(magic);
    put_u32(out, version);
    put_str(out, stamp);
    put_str(out, payload);
    put_u64(out, fnv1a(out));
    return out;
}

std::optional<CompiledMetadata> decode_compiled(std::string_view bytes, std::string_view stamp) {
    if (stamp.empty() || bytes.size() < magic.size() + 8 || bytes.size() > max_file)
        return std::nullopt;
    std::string_view body = bytes.substr(0, bytes.size() - 8);
    Reader sum{bytes.substr(bytes.size() - 8)};
    if (sum.u64() != fnv1a(body))
        return std::nullopt;
    Reader r{body};
    if (r.bytes(magic.size()) != magic || r.u32() != version || r.str() != stamp)
        return std::nullopt;
    Reader p{r.str()};
    if (!r.ok || !r.in.empty())
        return std::nullopt;
    CompiledMetadata out;
    // Each entry takes at least 12 bytes, which bounds the counts by what is there.
    std::uint32_t n = p.u32();
    if (n > p.in.size() / 12)
        return std::nullopt;
    out.labels.reserve(n);
    for (std::uint32_t i = 0; i < n && p.ok; ++i) {
        CompiledLabel l;
        l.document = p.str();
        l.label = p.str();
        l.oid = p.oid();
        out.labels.push_back(std::move(l));
    }
    n = p.u32();
    if (!p.ok || n > p.in.size() / 12)
        return std::nullopt;
    out.syntaxes.reserve(n);
    for (std::uint32_t i = 0; i < n && p.ok; ++i) {
        CompiledSyntax s;
        s.attribute = p.oid();
        s.module = p.str();
        s.type = p.str();
        out.syntaxes.push_back(std::move(s));
    }
    if (!p.ok || !p.in.empty())
        return std::nullopt;
    return out;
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
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
              static_cast<std::size_t>(st.st_size) <= max_file;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    return decode_compiled(bytes, stamp);
}

void apply_compiled(const CompiledMetadata &data) {
    for (const auto &l : data.labels)
        OidNameRegistry::add(l.document, l.label, l.oid);
    for (const auto &s : data.syntaxes)
        Asn1Type::add_attribute_syntax(s.attribute, s.module, s.type);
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

bool load_shipped_compiled(MetaRepository &repo) {
    const std::string file = compiled_file_path();
    if (file.empty())
        return false;
    const std::string dir = MetaRepository::shipped_documents_dir();
    const std::string stamp = source_stamp(dir, Asn1Type::default_module_dir());
    auto data = read_compiled_file(file, stamp);
    if (!data)
        return false;
    // The documents' own ASN.1 modules still load as the parse loads them, in name order.
    std::vector<std::string> modules;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (ends_with(e->d_name, ".asn1"))
                modules.push_back(dir + "/" + e->d_name);
        ::closedir(d);
    }
    std::sort(modules.begin(), modules.end());
    if (!Asn1Type::load_default_modules())
        return false;
    MetaError error;
    for (const auto &m : modules)
        if (!repo.load_file(m, error))
            return false;
    apply_compiled(*data);
    return true;
}

} // namespace meta
