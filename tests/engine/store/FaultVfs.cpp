/*
 * Wraps SQLite's default file layer and makes selected calls fail according to the fault currently
 * set. The constructor registers the wrapper as the default VFS, and Open places a FaultFile in
 * front of the default layer's own file data. From then on SQLite calls the functions in kMethods,
 * which either count and return an error or pass the call on to the real file. All open files
 * share their FaultVfs through the owner pointer, so a changed fault affects files that are
 * already open.
 */
#include "FaultVfs.h"

#include <stdexcept>

namespace store_test {
namespace {

// Our part of an open file; the default layer's part follows it in the same allocation.
struct FaultFile {
    // Must stay the first member: SQLite hands back a pointer to this part, and Of casts it to the
    // whole FaultFile.
    sqlite3_file base;
    FaultVfs* owner;
    // The flags given to Open, kept so that Read can tell the main database from its journal and
    // WAL.
    int flags;

    // The address just past this struct. The room there exists because the constructor adds the
    // default layer's szOsFile to the size SQLite allocates.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* Of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file);
}
sqlite3_file* Real(sqlite3_file* file) {
    return Of(file)->real();
}
const sqlite3_io_methods& RealMethods(sqlite3_file* file) {
    return *Real(file)->pMethods;
}
// Counts a failure whenever it returns true, so call it only where the operation is then really
// refused.
bool Faulty(sqlite3_file* file, FaultVfs::Fault fault) {
    if (Of(file)->owner->fault() != fault) return false;
    Of(file)->owner->CountFailure();
    return true;
}

int Close(sqlite3_file* file) {
    return RealMethods(file).xClose(Real(file));
}
int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    // The file type is tested first, so reads of other files neither fail nor add to the count.
    if ((Of(file)->flags & SQLITE_OPEN_MAIN_DB) != 0 && Faulty(file, FaultVfs::Fault::ReadError)) {
        return SQLITE_IOERR_READ;
    }
    return RealMethods(file).xRead(Real(file), data, amount, offset);
}
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    // Applies to every kind of file, the journal and WAL included, because a full disk does not
    // tell them apart.
    if (Faulty(file, FaultVfs::Fault::DiskFull)) return SQLITE_FULL;
    return RealMethods(file).xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    return RealMethods(file).xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) {
    return RealMethods(file).xSync(Real(file), flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    return RealMethods(file).xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) {
    FaultVfs& owner = *Of(file)->owner;
    // Shared locks pass, while reserved and higher ones are attempts to write. The zero count
    // limits this to one refusal: the first request gets SQLITE_BUSY and raises the count to 1, so
    // a retry reaches the real lock.
    if (level >= SQLITE_LOCK_RESERVED && owner.fault() == FaultVfs::Fault::WriteLockBusyOnce &&
        owner.failures() == 0) {
        owner.CountFailure();
        return SQLITE_BUSY;
    }
    return RealMethods(file).xLock(Real(file), level);
}
int Unlock(sqlite3_file* file, int level) {
    return RealMethods(file).xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
    return RealMethods(file).xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
    return RealMethods(file).xFileControl(Real(file), op, arg);
}
int SectorSize(sqlite3_file* file) {
    return RealMethods(file).xSectorSize(Real(file));
}
int DeviceCharacteristics(sqlite3_file* file) {
    return RealMethods(file).xDeviceCharacteristics(Real(file));
}
int ShmMap(sqlite3_file* file, int page, int page_size, int extend, void volatile** out) {
    const sqlite3_io_methods& real = RealMethods(file);
    // Asks the default layer again without permission to extend. A region that exists comes back
    // with a pointer and is used. A missing one gives SQLITE_OK with a null pointer, and that is
    // the case turned into an error, since creating it would need space.
    if (extend != 0 && Of(file)->owner->fault() == FaultVfs::Fault::DiskFull) {
        // A region that exists already needs no room; only growing the index fails.
        const int rc = real.xShmMap(Real(file), page, page_size, 0, out);
        if (rc != SQLITE_OK || *out != nullptr) return rc;
        Of(file)->owner->CountFailure();
        return SQLITE_IOERR_SHMSIZE;
    }
    return real.xShmMap(Real(file), page, page_size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
    return RealMethods(file).xShmLock(Real(file), offset, n, flags);
}
void ShmBarrier(sqlite3_file* file) {
    RealMethods(file).xShmBarrier(Real(file));
}
int ShmUnmap(sqlite3_file* file, int delete_flag) {
    return RealMethods(file).xShmUnmap(Real(file), delete_flag);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    return RealMethods(file).xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    return RealMethods(file).xUnfetch(Real(file), offset, page);
}

// The entries are positional and must follow the order in sqlite3_io_methods. Version 3 tells
// SQLite that the shared-memory and fetch functions at the end are present.
const sqlite3_io_methods kMethods = {
    3,
    Close,
    Read,
    Write,
    Truncate,
    Sync,
    FileSize,
    Lock,
    Unlock,
    CheckReservedLock,
    FileControl,
    SectorSize,
    DeviceCharacteristics,
    ShmMap,
    ShmLock,
    ShmBarrier,
    ShmUnmap,
    Fetch,
    Unfetch,
};

// The constructor stores the object in pAppData. The callbacks are plain C functions, so this is
// their only way back to it.
FaultVfs* Owner(sqlite3_vfs* vfs) {
    return static_cast<FaultVfs*>(vfs->pAppData);
}
sqlite3_vfs* Base(sqlite3_vfs* vfs) {
    return Owner(vfs)->base();
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    FaultFile* f = Of(file);
    // Cleared before anything can fail, so that SQLite does not try to close a file that was
    // refused. The owner must also be set before Faulty, which reads it.
    f->base.pMethods = nullptr;
    f->owner = Owner(vfs);
    f->flags = flags;
    if ((flags & SQLITE_OPEN_WAL) != 0 && Faulty(file, FaultVfs::Fault::WalUnopenable)) {
        return SQLITE_CANTOPEN;
    }
    // The default layer must get its own VFS and its own part of the file, not the wrapper's, or
    // it would work on the wrong data.
    sqlite3_vfs* base = Base(vfs);
    const int rc = base->xOpen(base, name, f->real(), flags, out_flags);
    // SQLite closes a file whose methods are set, even after a failed open.
    if (f->real()->pMethods != nullptr) f->base.pMethods = &kMethods;
    return rc;
}

}  // namespace

// A null name asks for the current default VFS. This happens before the wrapper is registered, so
// base_ is the layer underneath and not the wrapper itself.
FaultVfs::FaultVfs(Fault fault) : fault_(fault), base_(sqlite3_vfs_find(nullptr)) {
    // Version 2 is the first with xCurrentTimeInt64, which is forwarded below.
    if (base_ == nullptr || base_->iVersion < 2) throw std::runtime_error("no usable SQLite VFS");
    vfs_.iVersion = 2;
    // SQLite allocates this many bytes per open file: our part followed by the default layer's.
    vfs_.szOsFile = static_cast<int>(sizeof(FaultFile)) + base_->szOsFile;
    vfs_.mxPathname = base_->mxPathname;
    vfs_.zName = "dormakel-fault";
    vfs_.pAppData = this;
    // The lambdas below capture nothing, which lets them convert to C function pointers. Each
    // finds the default layer through Base and passes it as the first argument.
    vfs_.xOpen = Open;
    vfs_.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
        return Base(v)->xDelete(Base(v), name, sync);
    };
    vfs_.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
        return Base(v)->xAccess(Base(v), name, flags, out);
    };
    vfs_.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
        return Base(v)->xFullPathname(Base(v), name, size, out);
    };
    vfs_.xDlOpen = [](sqlite3_vfs* v, const char* name) { return Base(v)->xDlOpen(Base(v), name); };
    vfs_.xDlError = [](sqlite3_vfs* v, int size, char* out) {
        Base(v)->xDlError(Base(v), size, out);
    };
    vfs_.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
        return Base(v)->xDlSym(Base(v), handle, symbol);
    };
    vfs_.xDlClose = [](sqlite3_vfs* v, void* handle) { Base(v)->xDlClose(Base(v), handle); };
    vfs_.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
        return Base(v)->xRandomness(Base(v), size, out);
    };
    vfs_.xSleep = [](sqlite3_vfs* v, int micros) { return Base(v)->xSleep(Base(v), micros); };
    vfs_.xCurrentTime = [](sqlite3_vfs* v, double* out) {
        return Base(v)->xCurrentTime(Base(v), out);
    };
    vfs_.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
        return Base(v)->xGetLastError(Base(v), size, out);
    };
    vfs_.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
        return Base(v)->xCurrentTimeInt64(Base(v), out);
    };
    // The 1 makes this the default VFS, so databases opened without naming a VFS go through it.
    if (sqlite3_vfs_register(&vfs_, 1) != SQLITE_OK) {
        throw std::runtime_error("could not register the fault VFS");
    }
}

// SQLite keeps a pointer to vfs_, so it must be unregistered before the object goes away; the
// earlier default is then restored. Databases opened through the wrapper have to be closed first,
// because their files still point to this owner.
FaultVfs::~FaultVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
}

}  // namespace store_test
