#include "testing/full_disk_sqlite.hpp"

#include <sqlite3.h>

#include <atomic>
#include <stdexcept>

namespace testing_kit {

namespace {

// The state of the one layer: the system's layer under it, and whether the disk is full.
struct Layer {
    sqlite3_vfs* below = nullptr;
    std::atomic<bool> full{false};
    sqlite3_vfs vfs{};
};

Layer& layer()
{
    static Layer instance;
    return instance;
}

// A file of the layer: the file of the system's layer follows it in the same allocation.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file)
{
    return reinterpret_cast<ShimFile*>(file)->real;
}

int shim_close(sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); }
int shim_read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real_of(f)->pMethods->xRead(real_of(f), b, n, o); }
int shim_write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o)
{
    if (layer().full.load()) {
        return SQLITE_FULL;
    }
    return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
}
int shim_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int shim_sync(sqlite3_file* f, int flags) { return real_of(f)->pMethods->xSync(real_of(f), flags); }
int shim_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
int shim_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int shim_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int shim_check(sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); }
int shim_control(sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); }
int shim_sector(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int shim_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int shim_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int shim_shm_lock(sqlite3_file* f, int offset, int n, int flags) { return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags); }
void shim_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int shim_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int shim_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) { return real_of(f)->pMethods->xFetch(real_of(f), o, n, out); }
int shim_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real_of(f)->pMethods->xUnfetch(real_of(f), o, p); }

const sqlite3_io_methods SHIM_METHODS = {
    3,           shim_close,      shim_read,        shim_write,     shim_truncate, shim_sync,
    shim_file_size, shim_lock,    shim_unlock,      shim_check,     shim_control,  shim_sector,
    shim_device, shim_shm_map,    shim_shm_lock,    shim_shm_barrier, shim_shm_unmap, shim_fetch,
    shim_unfetch,
};

int shim_open(sqlite3_vfs* /*vfs*/, const char* name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* shim = reinterpret_cast<ShimFile*>(file);
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    sqlite3_vfs* below = layer().below;
    const int rc = below->xOpen(below, name, shim->real, flags, out_flags);
    if (rc == SQLITE_OK && shim->real->pMethods != nullptr) {
        shim->base.pMethods = &SHIM_METHODS;
    }
    return rc;
}

int shim_delete(sqlite3_vfs*, const char* name, int sync) { return layer().below->xDelete(layer().below, name, sync); }
int shim_access(sqlite3_vfs*, const char* name, int flags, int* out) { return layer().below->xAccess(layer().below, name, flags, out); }
int shim_full_name(sqlite3_vfs*, const char* name, int n, char* out) { return layer().below->xFullPathname(layer().below, name, n, out); }
void* shim_dl_open(sqlite3_vfs*, const char* name) { return layer().below->xDlOpen(layer().below, name); }
void shim_dl_error(sqlite3_vfs*, int n, char* out) { layer().below->xDlError(layer().below, n, out); }
void (*shim_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return layer().below->xDlSym(layer().below, handle, symbol); }
void shim_dl_close(sqlite3_vfs*, void* handle) { layer().below->xDlClose(layer().below, handle); }
int shim_randomness(sqlite3_vfs*, int n, char* out) { return layer().below->xRandomness(layer().below, n, out); }
int shim_sleep(sqlite3_vfs*, int micro) { return layer().below->xSleep(layer().below, micro); }
int shim_current_time(sqlite3_vfs*, double* out) { return layer().below->xCurrentTime(layer().below, out); }
int shim_last_error(sqlite3_vfs*, int n, char* out) { return layer().below->xGetLastError(layer().below, n, out); }
int shim_current_time64(sqlite3_vfs*, sqlite3_int64* out) { return layer().below->xCurrentTimeInt64(layer().below, out); }

} // namespace

FullDiskSqlite::FullDiskSqlite()
{
    Layer& state = layer();
    if (state.below == nullptr) {
        state.below = sqlite3_vfs_find(nullptr);
        if (state.below == nullptr || state.below->iVersion < 2) {
            throw std::runtime_error{"no SQLite file layer to put the full-disk layer over"};
        }
        sqlite3_vfs& vfs = state.vfs;
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + state.below->szOsFile;
        vfs.mxPathname = state.below->mxPathname;
        vfs.zName = "testing_full_disk";
        vfs.xOpen = shim_open;
        vfs.xDelete = shim_delete;
        vfs.xAccess = shim_access;
        vfs.xFullPathname = shim_full_name;
        vfs.xDlOpen = shim_dl_open;
        vfs.xDlError = shim_dl_error;
        vfs.xDlSym = shim_dl_sym;
        vfs.xDlClose = shim_dl_close;
        vfs.xRandomness = shim_randomness;
        vfs.xSleep = shim_sleep;
        vfs.xCurrentTime = shim_current_time;
        vfs.xGetLastError = shim_last_error;
        vfs.xCurrentTimeInt64 = shim_current_time64;
    }
    state.full.store(false);
    if (sqlite3_vfs_register(&state.vfs, 1) != SQLITE_OK) {
        throw std::runtime_error{"the full-disk layer could not be registered"};
    }
}

FullDiskSqlite::~FullDiskSqlite()
{
    Layer& state = layer();
    state.full.store(false);
    sqlite3_vfs_unregister(&state.vfs);
    sqlite3_vfs_register(state.below, 1);
}

void FullDiskSqlite::set_full(bool full) noexcept
{
    layer().full.store(full);
}

} // namespace testing_kit
