// Keyed record stores under the name service's persistent entries: a DBM file (GDBM) or a
// database table (the database kit). Keys and records are byte strings stored unchanged.
#pragma once

#include "vqa/data_unit.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class BlobStore {
public:
    virtual ~BlobStore() = default;
    // True with the record when the key has one; false when it has none or the read failed.
    virtual bool fetch(const DataUnit& key, DataUnit& record) = 0;
    // Mode 1 replaces a record that is there, mode 0 keeps it (answering 1). 0 when stored,
    // negative on failure.
    virtual int store(const DataUnit& key, const DataUnit& record, int mode) = 0;
    // 0 when the key has no record any more, negative on failure.
    virtual int remove(const DataUnit& key) = 0;
    // Up to `limit` keys of the store, in no given order; false when they cannot be read.
    virtual bool keys(std::vector<DataUnit>& out, std::size_t limit) = 0;
    // Why the last operation failed.
    virtual std::string error() const = 0;
};

// A DBM file at `path`, opened with open(2)'s access flags (O_RDONLY, O_RDWR, with O_CREAT to
// create it) and created with `mode`. Null when it cannot be opened (the reason in *why).
BlobStore* BlobDBM_alloc(const char* path, int flags, mode_t mode, std::string* why = nullptr);
// A table of the database named by QX_DB_SERVER_TYPE: for "sqlite" the file `path`.db, for a
// server the settings of the name service's database service; `host` is the host it works
// for. With O_CREAT the table is created when missing. Null when it cannot be used.
BlobStore* Blobdbtools_alloc(const char* path, int flags, mode_t mode, const char* host,
                             std::string* why = nullptr);
