// The objects managers created, kept in the emulator's own database across a restart: the
// agent-table entries with their owners, the FDN table's entries, the logs and their records.
// The database is SQLite under the runtime directory ("mis/objects.db"); the whole set is
// written again, in one transaction, after a pass that changed it, and read back at start.
//
//   mis_object(seq integer, cls text, oi blob, owner text, attrs blob)
//
// `oi` is the object's full name and `attrs` a SET OF Attribute, both BER; a standing object
// (the FDN table) is stored with its attributes only and has them put back.
#pragma once

#include "mis/mo_tree.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace mis {

class MisGuard;

class MoStore {
public:
    using Logger = std::function<void(const std::string &)>;
    // `path` empty: nothing is kept.
    MoStore(std::string path, Logger log);
    ~MoStore();
    MoStore(const MoStore &) = delete;
    MoStore &operator=(const MoStore &) = delete;

    // Records the objects that exist now as the standing ones, then adds what the database
    // holds (superiors first) and returns how many objects it put back.
    std::size_t restore(MoTree &tree, MisGuard &guard);
    void mark_dirty() { dirty_ = true; }
    // Writes the set when it changed since the last write.
    void flush(const MoTree &tree, const MisGuard &guard);

private:
    struct Db;
    bool open();
    bool kept(const ManagedObject &mo) const;

    std::string path_;
    Logger log_;
    bool tried_ = false;
    bool dirty_ = false;
    std::unique_ptr<Db> db_;
    std::set<const ManagedObject *> standing_;
};

} // namespace mis
