// The objects managers created, kept in the emulator's own database across a restart: the
// agent-table entries with their owners, the FDN table's entries, the logs and their records.
// The database is SQLite under the runtime directory ("mis/objects.db"); the objects a pass
// changed are written again, in one transaction, after it, and all are read back at start.
//
//   mis_object(seq integer, depth integer, cls text, oi blob, owner text, attrs blob)
//
// Rows are read by depth (the number of relative names), so superiors come first; a row whose
// encoding cannot be read or whose superior is gone (a subordinate of a deleted object) is
// dropped. A file the database cannot read whole (truncated, overwritten, not a database) is
// refused: starting empty on it would confirm creates that cannot be kept.
// `oi` is the object's full name and `attrs` a SEQUENCE OF Attribute, both BER; a standing object
// (the FDN table) is stored with its attributes only and has them put back.
#pragma once

#include "mis/mo_tree.h"

#include <cstdint>
#include <functional>
#include <map>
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
    // holds (superiors first) and returns how many objects it put back. A database that cannot
    // be opened or read whole puts nothing back and says why in error().
    std::size_t restore(MoTree &tree, MisGuard &guard);
    const std::string &error() const { return error_; }
    // The object of this name was created, changed or deleted. `created`: made by this change;
    // its row is written without a delete first when no row of the name can be left (the
    // first change of the name since the last write, once the start's clean-up is committed).
    void mark_dirty(const Asn1Value &oi, bool created = false) {
        dirty_.emplace(oi.encoding().str(), created);
    }
    // Writes the objects marked since the last write; false when they could not be committed
    // (they are tried again on the next call).
    bool flush(const MoTree &tree, const MisGuard &guard);

private:
    struct Db;
    bool open();
    bool kept(const ManagedObject &mo) const;

    std::string path_;
    Logger log_;
    bool tried_ = false;
    std::string error_;
    // Names' encodings, each with whether its first change since the last write created it.
    std::map<std::string, bool> dirty_;
    // Every row the database holds is of an object of the tree or of a name in dirty_: the
    // start read them all and its deletions were committed.
    bool rows_known_ = false;
    std::int32_t next_seq_ = 0;
    std::unique_ptr<Db> db_;
    std::set<const ManagedObject *> standing_;
};

} // namespace mis
