// The DBM store on GDBM. Every write is synchronous (GDBM_SYNC), so that a stop right after an
// answered set loses nothing.
#include "dirclnt/blob_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gdbm.h>

namespace {

// Turns byte-string store operations into GDBM calls on one open file, which the object owns from
// BlobDBM_alloc until its destructor closes it. Keys and records go in as borrowed pointers, while
// whatever GDBM returns is malloc'ed memory that is freed here after use. A failed call leaves
// GDBM's text in error_; a key that is merely absent leaves error_ as it was.
class BlobDBM final : public BlobStore {
public:
    explicit BlobDBM(GDBM_FILE db) : db_(db) {}
    ~BlobDBM() override { gdbm_close(db_); }

    bool fetch(const DataUnit& key, DataUnit& record) override {
        datum k = as_datum(key);
        datum r = gdbm_fetch(db_, k);
        if (!r.dptr) {
            if (gdbm_errno != GDBM_ITEM_NOT_FOUND)
                error_ = gdbm_strerror(gdbm_errno);
            return false;
        }
        record = DataUnit(r.dptr, static_cast<std::size_t>(r.dsize));
        std::free(r.dptr);
        return true;
    }

    // GDBM_INSERT on a present key makes gdbm_store answer 1, which passes through as the "kept"
    // answer; negative codes become -1.
    int store(const DataUnit& key, const DataUnit& record, int mode) override {
        datum k = as_datum(key), r = as_datum(record);
        int rc = gdbm_store(db_, k, r, mode == 1 ? GDBM_REPLACE : GDBM_INSERT);
        if (rc < 0)
            error_ = gdbm_strerror(gdbm_errno);
        return rc < 0 ? -1 : rc;
    }

    int remove(const DataUnit& key) override {
        datum k = as_datum(key);
        // gdbm_delete also fails for an absent key, so gdbm_errno separates that case, which
        // counts as success, from a real failure.
        if (gdbm_delete(db_, k) == 0 || gdbm_errno == GDBM_ITEM_NOT_FOUND)
            return 0;
        error_ = gdbm_strerror(gdbm_errno);
        return -1;
    }

    bool keys(std::vector<DataUnit>& out, std::size_t limit) override {
        out.clear();
        datum k = gdbm_firstkey(db_);
        while (k.dptr && out.size() < limit) {
            out.emplace_back(k.dptr, static_cast<std::size_t>(k.dsize));
            // GDBM finds the next key from the current one, so k may be freed only after this
            // call.
            datum next = gdbm_nextkey(db_, k);
            std::free(k.dptr);
            k = next;
        }
        std::free(k.dptr);
        if (!k.dptr && gdbm_errno != GDBM_ITEM_NOT_FOUND && gdbm_errno != GDBM_NO_ERROR) {
            error_ = gdbm_strerror(gdbm_errno);
            return false;
        }
        return true;
    }

    std::string error() const override { return error_; }

private:
    static datum as_datum(const DataUnit& d) {
        datum out;
        out.dptr = const_cast<char*>(reinterpret_cast<const char*>(d.data()));
        out.dsize = static_cast<int>(d.length());
        return out;
    }
    GDBM_FILE db_;
    std::string error_;
};

} // namespace

BlobStore* BlobDBM_alloc(const char* path, int flags, mode_t mode, std::string* why) {
    if (!path || !*path) {
        if (why)
            *why = "no path";
        return nullptr;
    }
    // O_CREAT counts only with write access: O_RDWR | O_CREAT gives GDBM_WRCREAT, O_RDWR alone
    // gives GDBM_WRITER, which fails on a missing file, and O_RDONLY gives GDBM_READER.
    int gflags = GDBM_READER;
    if ((flags & O_ACCMODE) != O_RDONLY)
        gflags = (flags & O_CREAT) ? GDBM_WRCREAT : GDBM_WRITER;
    gflags |= GDBM_SYNC | GDBM_CLOEXEC;
    GDBM_FILE db = gdbm_open(path, 0, gflags, static_cast<int>(mode), nullptr);
    if (!db) {
        if (why)
            *why = std::string(path) + ": " + gdbm_strerror(gdbm_errno) +
                   (errno ? std::string(" (") + std::strerror(errno) + ")" : std::string());
        return nullptr;
    }
    return new BlobDBM(db);
}
