#include "testing/full_disk.hpp"

#include <cstring>
#include <stdexcept>

namespace testing_kit {

namespace {

// A file opened through the layer: its own head, then the system layer's file.
struct LayerFile {
    sqlite3_file base;      // the head SQLite sees; pMethods points at LAYER_METHODS
    FullDisk* disk;         // the layer's owner
    bool watched;           // the file lies inside the full folder
    // Returns the system layer's file, which follows this head.
    sqlite3_file* real() noexcept { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
// The system layer's file starts right after the head: keep it aligned for its 8-byte fields.
static_assert(sizeof(LayerFile) % 8 == 0);

LayerFile* layer_file(sqlite3_file* file) noexcept
{
    return reinterpret_cast<LayerFile*>(file);
}

sqlite3_file* real_of(sqlite3_file* file) noexcept
{
    return layer_file(file)->real();
}

// Returns whether the system layer's file has the methods of `version`.
bool has_version(sqlite3_file* file, int version) noexcept
{
    return real_of(file)->pMethods->iVersion >= version;
}

int file_close(sqlite3_file* file)
{
    return real_of(file)->pMethods->xClose(real_of(file));
}

int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}

int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    LayerFile* head = layer_file(file);
    if (head->watched && head->disk->full()) {
        head->disk->count_refusal();
        return SQLITE_FULL;
    }
    return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size)
{
    return real_of(file)->pMethods->xTruncate(real_of(file), size);
}

int file_sync(sqlite3_file* file, int flags)
{
    return real_of(file)->pMethods->xSync(real_of(file), flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size)
{
    return real_of(file)->pMethods->xFileSize(real_of(file), size);
}

int file_lock(sqlite3_file* file, int level)
{
    return real_of(file)->pMethods->xLock(real_of(file), level);
}

int file_unlock(sqlite3_file* file, int level)
{
    return real_of(file)->pMethods->xUnlock(real_of(file), level);
}

int file_check_reserved(sqlite3_file* file, int* out)
{
    return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
}

int file_control(sqlite3_file* file, int op, void* arg)
{
    return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
}

int file_sector_size(sqlite3_file* file)
{
    return real_of(file)->pMethods->xSectorSize(real_of(file));
}

int file_characteristics(sqlite3_file* file)
{
    return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}

int file_shm_map(sqlite3_file* file, int page, int page_size, int extend, void volatile** out)
{
    return has_version(file, 2) ? real_of(file)->pMethods->xShmMap(real_of(file), page, page_size, extend, out)
                                : SQLITE_IOERR;
}

int file_shm_lock(sqlite3_file* file, int offset, int count, int flags)
{
    return has_version(file, 2) ? real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags) : SQLITE_IOERR;
}

void file_shm_barrier(sqlite3_file* file)
{
    if (has_version(file, 2)) {
        real_of(file)->pMethods->xShmBarrier(real_of(file));
    }
}

int file_shm_unmap(sqlite3_file* file, int delete_flag)
{
    return has_version(file, 2) ? real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag) : SQLITE_OK;
}

int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    if (!has_version(file, 3)) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return real_of(file)->pMethods->xFetch(real_of(file), offset, amount, out);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* mapped)
{
    return has_version(file, 3) ? real_of(file)->pMethods->xUnfetch(real_of(file), offset, mapped) : SQLITE_OK;
}

const sqlite3_io_methods LAYER_METHODS{
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

FullDisk* disk_of(sqlite3_vfs* vfs) noexcept
{
    return static_cast<FullDisk*>(vfs->pAppData);
}

int layer_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    FullDisk* disk = disk_of(vfs);
    LayerFile* head = layer_file(file);
    head->disk = disk;
    head->watched = name != nullptr && disk->inside(name);
    const int opened = disk->real_layer()->xOpen(disk->real_layer(), name, head->real(), flags, out_flags);
    // Without methods of the real file SQLite must not call the layer's close either.
    head->base.pMethods = head->real()->pMethods != nullptr ? &LAYER_METHODS : nullptr;
    return opened;
}

int layer_delete(sqlite3_vfs* vfs, const char* name, int sync_dir)
{
    return disk_of(vfs)->real_layer()->xDelete(disk_of(vfs)->real_layer(), name, sync_dir);
}

int layer_access(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return disk_of(vfs)->real_layer()->xAccess(disk_of(vfs)->real_layer(), name, flags, out);
}

int layer_full_pathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return disk_of(vfs)->real_layer()->xFullPathname(disk_of(vfs)->real_layer(), name, size, out);
}

void* layer_dl_open(sqlite3_vfs* vfs, const char* name)
{
    return disk_of(vfs)->real_layer()->xDlOpen(disk_of(vfs)->real_layer(), name);
}

void layer_dl_error(sqlite3_vfs* vfs, int size, char* out)
{
    disk_of(vfs)->real_layer()->xDlError(disk_of(vfs)->real_layer(), size, out);
}

void (*layer_dl_sym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return disk_of(vfs)->real_layer()->xDlSym(disk_of(vfs)->real_layer(), handle, symbol);
}

void layer_dl_close(sqlite3_vfs* vfs, void* handle)
{
    disk_of(vfs)->real_layer()->xDlClose(disk_of(vfs)->real_layer(), handle);
}

int layer_randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return disk_of(vfs)->real_layer()->xRandomness(disk_of(vfs)->real_layer(), size, out);
}

int layer_sleep(sqlite3_vfs* vfs, int microseconds)
{
    return disk_of(vfs)->real_layer()->xSleep(disk_of(vfs)->real_layer(), microseconds);
}

int layer_current_time(sqlite3_vfs* vfs, double* out)
{
    return disk_of(vfs)->real_layer()->xCurrentTime(disk_of(vfs)->real_layer(), out);
}

int layer_last_error(sqlite3_vfs* vfs, int size, char* out)
{
    return disk_of(vfs)->real_layer()->xGetLastError(disk_of(vfs)->real_layer(), size, out);
}

int layer_current_time_int64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    return disk_of(vfs)->real_layer()->xCurrentTimeInt64(disk_of(vfs)->real_layer(), out);
}

} // namespace

FullDisk::FullDisk(const std::filesystem::path& folder) : folder_{(folder / "").string()}
{
    real_ = sqlite3_vfs_find(nullptr);
    if (real_ == nullptr || real_->iVersion < 2) {
        throw std::runtime_error("SQLite has no default file layer to wrap");
    }
    layer_.iVersion = 2;
    layer_.szOsFile = static_cast<int>(sizeof(LayerFile)) + real_->szOsFile;
    layer_.mxPathname = real_->mxPathname;
    layer_.zName = "testing-full-disk";
    layer_.pAppData = this;
    layer_.xOpen = layer_open;
    layer_.xDelete = layer_delete;
    layer_.xAccess = layer_access;
    layer_.xFullPathname = layer_full_pathname;
    layer_.xDlOpen = layer_dl_open;
    layer_.xDlError = layer_dl_error;
    layer_.xDlSym = layer_dl_sym;
    layer_.xDlClose = layer_dl_close;
    layer_.xRandomness = layer_randomness;
    layer_.xSleep = layer_sleep;
    layer_.xCurrentTime = layer_current_time;
    layer_.xGetLastError = layer_last_error;
    layer_.xCurrentTimeInt64 = layer_current_time_int64;
    if (sqlite3_vfs_register(&layer_, 1) != SQLITE_OK) {
        throw std::runtime_error("SQLite refused the full-disk file layer");
    }
}

FullDisk::~FullDisk()
{
    sqlite3_vfs_unregister(&layer_);
    sqlite3_vfs_register(real_, 1);
}

bool FullDisk::inside(const char* path) const noexcept
{
    return std::strncmp(path, folder_.c_str(), folder_.size()) == 0;
}

} // namespace testing_kit
