// The settings store: a hierarchy of keys holding named values (numbers,
// texts, bytes), opened, queried, set, listed and closed as the old registry
// calls were, with their result codes (platform/error: ERR_SUCCESS,
// ERR_FILE_NOT_FOUND, ERR_MORE_DATA, ERR_NO_MORE_ITEMS ...).
//
// The whole store is one text file, by default
// $XDG_CONFIG_HOME/krevona/registry.reg (XDG_CONFIG_HOME defaults to
// ~/.config). It is read at the first call. Changes live in memory until a
// key is flushed (reg_flush_key) or the process exits; then the file is
// written whole to a temporary file beside it, synced and renamed over the
// old one, so a crash never leaves it half written. A file that does not
// parse is reported on stderr, kept aside under another name
// (registry.reg.bad, .bad2 ...) and the store starts empty; when it cannot be
// moved aside the store is never written over it.
//
// Key and value names are matched without regard to case and keep the case
// they were created with; '\' separates the keys of a path. All calls are
// thread-safe.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

using RegKey = uint32_t; // 0: no key

// The predefined roots; they are always open.
constexpr RegKey REG_CLASSES_ROOT = 0x80000000u;
constexpr RegKey REG_CURRENT_USER = 0x80000001u;
constexpr RegKey REG_LOCAL_MACHINE = 0x80000002u;
constexpr RegKey REG_USERS = 0x80000003u;

// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;     // text with its terminating NUL
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;  // 4 bytes, little-endian

// reg_create_key's disposition.
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

// Limits: a key name (one component) 255 characters, a value name 16,383,
// a value's data 1 MB.
constexpr uint32_t REG_MAX_KEYNAME = 255;
constexpr uint32_t REG_MAX_VALUENAME = 16383;
constexpr uint32_t REG_MAX_DATA = 1u << 20;

// Opens parent\subkey (null or "" opens parent again). ERR_FILE_NOT_FOUND
// when it does not exist.
uint32_t reg_open_key(RegKey parent, const char* subkey, RegKey* out);
// Opens parent\subkey, creating it and the keys on the way when missing.
// *disposition (may be null) says which.
uint32_t reg_create_key(RegKey parent, const char* subkey, RegKey* out, uint32_t* disposition);
uint32_t reg_close_key(RegKey key);
// Writes the store to its file when anything changed. ERR_CANTWRITE when the
// file cannot be written (the changes stay in memory).
uint32_t reg_flush_key(RegKey key);
// Removes a key that has no subkeys (ERR_ACCESS_DENIED when it has).
uint32_t reg_delete_key(RegKey parent, const char* subkey);

// *size in: the buffer's bytes (data may be null to ask the size); out: the
// value's bytes. ERR_MORE_DATA (with *size set) when the buffer is too
// small; type and size may be null when not wanted (size only with data null).
uint32_t reg_query_value(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size);
// A REG_SZ is stored as given: callers pass the text with its NUL.
uint32_t reg_set_value(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size);
uint32_t reg_delete_value(RegKey key, const char* name);

// The index-th direct subkey, in the store's order. *size in: the buffer's
// characters; out: the name's length without its NUL. ERR_NO_MORE_ITEMS past
// the last, ERR_MORE_DATA when the name does not fit.
uint32_t reg_enum_key(RegKey key, uint32_t index, char* name, uint32_t* size);
// The index-th value: its name as reg_enum_key gives a key's, its type and
// data as reg_query_value (type, data and datasize may be null).
uint32_t reg_enum_value(RegKey key, uint32_t index, char* name, uint32_t* namesize, uint32_t* type, void* data,
                        uint32_t* datasize);

// The store's file. Setting it forgets the store in memory (changes not yet
// flushed are dropped, open keys become invalid); the next call reads the
// new file. Null goes back to the default location. For tests and tools.
void reg_set_store_path(const char* path);
std::string reg_store_path();

} // namespace plat
