// The host calls on Windows. A HostHandle holds the C runtime's file number,
// so that the standard streams are the C runtime's own; each stands for a
// Win32 handle made with CreateFileW, whose own calls do the work.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_calls.h"
#include "platform/host_handle_value.h"
#include "platform/win32_text.h"

namespace platform {
namespace {

using win32::LastFailure;
using win32::WidePath;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Seconds from 1601, the Win32 epoch, to 1970, in its 100 ns ticks.
constexpr long long kTicksTo1970 = 116444736000000000LL;
constexpr long long kTicksPerSecond = 10000000LL;

// The C runtime's file number that a handle holds.
int Number(HostHandle handle) { return static_cast<int>(HostHandleValue::Of(handle)); }
HANDLE Native(HostHandle handle) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(Number(handle)));
}
HostOpened LastOpenFailure() { return HostOpened::Failure(win32::HostErrorOf(::GetLastError())); }

long long UnixNanoseconds(const FILETIME& stamp) {
  const long long ticks =
      (static_cast<long long>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
  return (ticks - kTicksTo1970) * 100;
}

FILETIME FileTimeOf(long long seconds) {
  const unsigned long long ticks =
      static_cast<unsigned long long>(seconds * kTicksPerSecond + kTicksTo1970);
  FILETIME stamp;
  stamp.dwLowDateTime = static_cast<DWORD>(ticks);
  stamp.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return stamp;
}

// The status of an open Win32 handle; `link` when it was opened on a
// reparse point itself.
int StatusOfHandle(HANDLE native, FileStatus& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(native, &info)) return LastFailure();
  FileStatus status;
  const DWORD attributes = info.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    status.kind = EntryKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = EntryKind::kDirectory;
  } else {
    switch (::GetFileType(native)) {
      case FILE_TYPE_PIPE:
        status.kind = EntryKind::kFifo;
        break;
      case FILE_TYPE_CHAR:
        status.kind = EntryKind::kDevice;
        break;
      default:
        status.kind = EntryKind::kFile;
    }
  }
  status.identity =
      FileIdentity{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified_nanoseconds = UnixNanoseconds(info.ftLastWriteTime);
  status.modified_seconds = status.modified_nanoseconds / 1000000000;
  // Windows keeps no change stamp in this record; the write stamp stands in.
  status.changed_nanoseconds = status.modified_nanoseconds;
  status.links = info.nNumberOfLinks;
  status.writable = (attributes & FILE_ATTRIBUTE_READONLY) == 0;
  const bool directory = status.kind == EntryKind::kDirectory;
  status.permissions = status.writable ? (directory ? 0777u : 0666u) : (directory ? 0555u : 0444u);
  out = status;
  return 0;
}

// A file number for `native`, which it then owns.
HostOpened Adopt(HANDLE native, int flags) {
  const int number = ::_open_osfhandle(reinterpret_cast<intptr_t>(native), flags | _O_BINARY);
  if (number < 0) {
    ::CloseHandle(native);
    return HostOpened::Failure(HostError::kTooManyOpen);
  }
  return HostOpened{HostHandleValue::Make(number)};
}

// A directory handle remembers its path: OpenIn joins the name to it. (The
// POSIX host opens at the directory itself; here a directory renamed after
// it was opened is not followed.) Second file objects for ReadAt are kept
// per file number too.
struct HandleNotes {
  std::mutex lock;
  std::vector<std::wstring> directory_paths;
  std::vector<HANDLE> readers;

  void SetDirectory(int number, std::wstring path) {
    const std::lock_guard<std::mutex> guard(lock);
    if (directory_paths.size() <= static_cast<std::size_t>(number)) {
      directory_paths.resize(static_cast<std::size_t>(number) + 1);
    }
    directory_paths[static_cast<std::size_t>(number)] = std::move(path);
  }
  std::wstring Directory(int number) {
    const std::lock_guard<std::mutex> guard(lock);
    if (static_cast<std::size_t>(number) >= directory_paths.size()) return std::wstring();
    return directory_paths[static_cast<std::size_t>(number)];
  }
  // The second file object of the file number `number`, made on first use.
  HANDLE Reader(int number) {
    const std::lock_guard<std::mutex> guard(lock);
    if (readers.size() <= static_cast<std::size_t>(number)) {
      readers.resize(static_cast<std::size_t>(number) + 1, INVALID_HANDLE_VALUE);
    }
    HANDLE& reader = readers[static_cast<std::size_t>(number)];
    if (reader == INVALID_HANDLE_VALUE) {
      reader = ::ReOpenFile(Native(HostHandleValue::Make(number)), GENERIC_READ, kShareAll, 0);
    }
    return reader;
  }
  void Forget(int number) {
    const std::lock_guard<std::mutex> guard(lock);
    const auto index = static_cast<std::size_t>(number);
    if (index < directory_paths.size()) directory_paths[index].clear();
    if (index < readers.size() && readers[index] != INVALID_HANDLE_VALUE) {
      ::CloseHandle(readers[index]);
      readers[index] = INVALID_HANDLE_VALUE;
    }
  }
};

HandleNotes& Notes() {
  static HandleNotes notes;
  return notes;
}

// Windows gives some names a meaning of their own: a ':' names a stream of
// another file, "CON" or "LPT1.TXT" a device in every directory, and a
// final dot or space is dropped. A name of an archive's member that would
// be read so is refused, never made into something else.
bool IsReservedDeviceName(std::wstring_view name) {
  const std::wstring_view base = name.substr(0, name.find(L'.'));
  auto same = [&](const wchar_t* reserved) {
    if (base.size() != std::wcslen(reserved)) return false;
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (std::towupper(base[i]) != reserved[i]) return false;
    }
    return true;
  };
  for (const wchar_t* reserved : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (same(reserved)) return true;
  }
  if (base.size() == 4) {
    const std::wstring_view stem = base.substr(0, 3);
    const wchar_t digit = base[3];
    const bool numbered = (digit >= L'1' && digit <= L'9') || digit == L'\u00b9' ||
                          digit == L'\u00b2' || digit == L'\u00b3';
    auto stem_is = [&](const wchar_t* word) {
      for (std::size_t i = 0; i < 3; ++i) {
        if (std::towupper(stem[i]) != word[i]) return false;
      }
      return true;
    };
    if (numbered && (stem_is(L"COM") || stem_is(L"LPT"))) return true;
  }
  return false;
}

bool IsNameWindowsKeeps(std::wstring_view name) {
  if (name == L"." || name == L"..") return true;
  if (name.empty() || name.back() == L'.' || name.back() == L' ') return false;
  for (const wchar_t c : name) {
    if (c < 32 || std::wcschr(L"<>:\"|?*", c) != nullptr) return false;
  }
  return !IsReservedDeviceName(name);
}

// Every name after the path's root is one Windows keeps as it is.
bool IsPathWindowsKeeps(const std::wstring& path) {
  std::size_t start = 0;
  if (path.rfind(L"\\\\?\\", 0) == 0) start = 4;
  if (path.size() >= start + 2 && path[start + 1] == L':') start += 2;
  while (start < path.size()) {
    const std::size_t end = path.find_first_of(L"\\/", start);
    const std::size_t stop = end == std::wstring::npos ? path.size() : end;
    if (stop > start && !IsNameWindowsKeeps(std::wstring_view(path).substr(start, stop - start))) {
      return false;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return true;
}

bool IsDirectoryPath(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HostOpened OpenWide(const std::wstring& path, OpenIntent intent) {
  if (!IsPathWindowsKeeps(path))
    return HostOpened::Failure(intent.Creates() ? HostError::kInvalid : HostError::kNotFound);
  DWORD access = 0;
  int flags = 0;
  switch (intent.access) {
    case OpenIntent::Access::kRead:
      access = GENERIC_READ;
      flags = _O_RDONLY;
      break;
    case OpenIntent::Access::kReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      flags = _O_RDWR;
      break;
    case OpenIntent::Access::kWrite:
      access = GENERIC_WRITE;
      flags = _O_WRONLY;
      break;
  }
  DWORD disposition = OPEN_EXISTING;
  if (intent.creation == OpenIntent::Creation::kCreateOrEmpty) disposition = CREATE_ALWAYS;
  if (intent.creation == OpenIntent::Creation::kCreateExclusive) disposition = CREATE_NEW;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // A reparse point (a symbolic link, a junction) at the name is opened
  // itself, and refused below, instead of being followed.
  if (intent.no_follow) attributes |= FILE_FLAG_OPEN_REPARSE_POINT;
  // A directory opens for reading as on POSIX (its status, its stamps);
  // reading it then fails.
  if (intent.access == OpenIntent::Access::kRead && !intent.Creates()) {
    attributes |= FILE_FLAG_BACKUP_SEMANTICS;
  }
  HANDLE native =
      ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, attributes, nullptr);
  if (native == INVALID_HANDLE_VALUE) {
    const HostOpened failure = LastOpenFailure();
    // As POSIX says it: a directory cannot be opened as a file.
    if (FailedWith(failure, HostError::kPermissionDenied) && IsDirectoryPath(path))
      return HostOpened::Failure(HostError::kIsADirectory);
    return failure;
  }
  if (intent.no_follow) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(native, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      ::CloseHandle(native);
      return HostOpened::Failure(HostError::kLinkLoop);
    }
  }
  return Adopt(native, flags);
}

int StatWide(const std::wstring& path, FileStatus& out, bool follow) {
  if (!IsPathWindowsKeeps(path)) return HostFailure(HostError::kNotFound);
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE native = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, flags, nullptr);
  if (native == INVALID_HANDLE_VALUE) return LastFailure();
  const int result = StatusOfHandle(native, out);
  ::CloseHandle(native);
  return result;
}

// Runs `change` on the handle, or, when the handle was opened for reading
// only (POSIX changes a file's stamps and mode through any handle), on a
// second file object of the same file that may write its attributes.
template <typename Change>
int WithAttributesWritable(HostHandle handle, Change change) {
  HANDLE native = Native(handle);
  if (change(native)) return 0;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return LastFailure();
  HANDLE writer = ::ReOpenFile(native, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                               FILE_FLAG_BACKUP_SEMANTICS);
  if (writer == INVALID_HANDLE_VALUE) return LastFailure();
  const int result = change(writer) ? 0 : LastFailure();
  ::CloseHandle(writer);
  return result;
}

// The path of the entry `name` of the directory open as `directory` (a
// directory handle remembers its path), or `name` itself beside the working
// directory; false for a handle that is no directory's.
bool PathIn(HostHandle directory, const char* name, std::wstring& path) {
  if (HostHandleValue::IsCurrentDirectory(directory)) {
    path = WidePath(name);
    return true;
  }
  path = Notes().Directory(Number(directory));
  if (path.empty()) return false;
  if (path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += win32::Wide(name);
  return true;
}

class Win32Host final : public HostCalls {
 public:
  HostOpened Open(const char* path, OpenIntent intent) override {
    return OpenWide(WidePath(path), intent);
  }
  HostOpened OpenDirectory(const char* path) override {
    std::wstring wide = WidePath(path);
    HANDLE native = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (native == INVALID_HANDLE_VALUE) return LastOpenFailure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(native, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::CloseHandle(native);
      return HostOpened::Failure(HostError::kNotADirectory);
    }
    const HostOpened opened = Adopt(native, _O_RDONLY);
    if (opened.Succeeded()) Notes().SetDirectory(Number(opened.handle), std::move(wide));
    return opened;
  }
  HostOpened OpenIn(HostHandle directory, const char* name, OpenIntent intent) override {
    std::wstring path;
    if (!PathIn(directory, name, path)) return HostOpened::Failure(HostError::kBadHandle);
    return OpenWide(path, intent);
  }
  long Read(HostHandle handle, void* buffer, std::size_t count) override {
    DWORD moved = 0;
    const DWORD wanted = static_cast<DWORD>(count > 0x40000000 ? 0x40000000 : count);
    if (!::ReadFile(Native(handle), buffer, wanted, &moved, nullptr)) {
      // A pipe whose writer has gone is the end of its data.
      if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
      return LastFailure();
    }
    return static_cast<long>(moved);
  }
  long ReadAt(HostHandle handle, void* buffer, std::size_t count, long long offset) override {
    HANDLE reader = Notes().Reader(Number(handle));
    if (reader == INVALID_HANDLE_VALUE) return HostFailure(HostError::kNotSupported);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD moved = 0;
    const DWORD wanted = static_cast<DWORD>(count > 0x40000000 ? 0x40000000 : count);
    if (!::ReadFile(reader, buffer, wanted, &moved, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
      return LastFailure();
    }
    return static_cast<long>(moved);
  }
  long Write(HostHandle handle, const void* buffer, std::size_t count) override {
    DWORD moved = 0;
    const DWORD wanted = static_cast<DWORD>(count > 0x40000000 ? 0x40000000 : count);
    if (!::WriteFile(Native(handle), buffer, wanted, &moved, nullptr)) return LastFailure();
    return static_cast<long>(moved);
  }
  long long Seek(HostHandle handle, long long offset, SeekOrigin origin) override {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    const DWORD method = origin == SeekOrigin::kStart ? FILE_BEGIN : FILE_CURRENT;
    if (!::SetFilePointerEx(Native(handle), distance, &position, method)) return LastFailure();
    return position.QuadPart;
  }
  HostOpened Reopen(HostHandle handle) override {
    HANDLE native = Native(handle);
    // A file object of its own, with its own position; a pipe or console
    // has none to give, and is shared.
    HANDLE reopened = ::ReOpenFile(native, GENERIC_READ, kShareAll, 0);
    if (reopened == INVALID_HANDLE_VALUE &&
        !::DuplicateHandle(::GetCurrentProcess(), native, ::GetCurrentProcess(), &reopened, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
      return LastOpenFailure();
    }
    return Adopt(reopened, _O_RDONLY);
  }
  int Close(HostHandle handle) override {
    Notes().Forget(Number(handle));
    return ::_close(Number(handle)) == 0 ? 0 : HostFailure(HostError::kBadHandle);
  }
  int Unlink(const char* path) override {
    const std::wstring wide = WidePath(path);
    if (::DeleteFileW(wide.c_str())) return 0;
    const int error = LastFailure();
    if (FailedWith(error, HostError::kPermissionDenied) && IsDirectoryPath(wide))
      return HostFailure(HostError::kIsADirectory);
    return error;
  }
  int MakeSymbolicLinkIn(HostHandle directory, const char* name, const char* target) override {
    std::wstring path;
    if (!PathIn(directory, name, path)) return HostFailure(HostError::kBadHandle);
    if (!IsPathWindowsKeeps(path)) return HostFailure(HostError::kInvalid);
    std::wstring to = win32::Wide(target);
    for (wchar_t& c : to) {
      if (c == L'/') c = L'\\';
    }
    // Windows 10 makes links without privilege in developer mode; elsewhere
    // the call says what it lacks.
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    return ::CreateSymbolicLinkW(path.c_str(), to.c_str(), kUnprivileged) ? 0 : LastFailure();
  }
  int MakeDirectory(const char* path, Sharing /*sharing*/) override {
    const std::wstring wide = WidePath(path);
    if (!IsPathWindowsKeeps(wide)) return HostFailure(HostError::kInvalid);
    return ::CreateDirectoryW(wide.c_str(), nullptr) ? 0 : LastFailure();
  }
  int RemoveDirectory(const char* path) override {
    return ::RemoveDirectoryW(WidePath(path).c_str()) ? 0 : LastFailure();
  }
  int ChangeDirectory(const char* path) override {
    return ::SetCurrentDirectoryW(win32::Wide(path).c_str()) ? 0 : LastFailure();
  }
  int SetFileTime(HostHandle handle, long long seconds) override {
    const FILETIME stamp = FileTimeOf(seconds);
    return WithAttributesWritable(
        handle, [&](HANDLE native) { return ::SetFileTime(native, nullptr, &stamp, &stamp) != 0; });
  }
  int Stat(const char* path, FileStatus& out) override {
    return StatWide(WidePath(path), out, true);
  }
  int LinkStatus(const char* path, FileStatus& out) override {
    return StatWide(WidePath(path), out, false);
  }
  int HandleStatus(HostHandle handle, FileStatus& out) override {
    return StatusOfHandle(Native(handle), out);
  }
  int MakeBlocking(HostHandle /*handle*/) override { return 0; }
  int ListDirectory(const char* path, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern = WidePath(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) return 0;
      return LastFailure();
    }
    do {
      if (std::wcscmp(entry.cFileName, L".") != 0 && std::wcscmp(entry.cFileName, L"..") != 0) {
        names.push_back(win32::Narrow(entry.cFileName));
      }
    } while (::FindNextFileW(search, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : HostFailure(win32::HostErrorOf(error));
  }
  int Rename(const char* from, const char* to) override {
    // A read-only file at `to` stays: Windows refuses to replace it.
    const std::wstring target = WidePath(to);
    if (!IsPathWindowsKeeps(target)) return HostFailure(HostError::kInvalid);
    return ::MoveFileExW(WidePath(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)
               ? 0
               : LastFailure();
  }
  int RenameNoReplace(const char* from, const char* to) override {
    const std::wstring target = WidePath(to);
    if (!IsPathWindowsKeeps(target)) return HostFailure(HostError::kInvalid);
    return ::MoveFileExW(WidePath(from).c_str(), target.c_str(), 0) ? 0 : LastFailure();
  }
  HostOpened OpenUnlinkedTemporary(const char* directory) override {
    // Windows has no file without a name: a private one, gone at the close.
    std::wstring base = WidePath(directory);
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::wstring name = base + L".kalvoset." + std::to_wstring(::GetCurrentProcessId()) +
                                L"." + std::to_wstring(::GetTickCount64() + attempt);
      HANDLE native = ::CreateFileW(
          name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (native != INVALID_HANDLE_VALUE) return Adopt(native, _O_RDWR);
      if (::GetLastError() != ERROR_FILE_EXISTS) return LastOpenFailure();
    }
    return HostOpened::Failure(HostError::kExists);
  }
  int SetPermissions(HostHandle handle, std::uint32_t permissions) override {
    // What Windows keeps of a mode: whether the owner may write.
    FILE_BASIC_INFO basic{};
    HANDLE native = Native(handle);
    if (!::GetFileInformationByHandleEx(native, FileBasicInfo, &basic, sizeof basic)) {
      return LastFailure();
    }
    if ((permissions & 0200) == 0) {
      basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    }
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(native, FileBasicInfo, &basic, sizeof basic)
               ? 0
               : LastFailure();
  }
  int SetOwner(HostHandle /*handle*/, std::uint32_t /*user*/, std::uint32_t /*group*/) override {
    return HostFailure(
        HostError::kNotSupported);  // Windows owners are security identifiers, not numbers
  }
  int RealPath(const char* path, std::string& out) override {
    HANDLE native = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (native == INVALID_HANDLE_VALUE) return LastFailure();
    wchar_t buffer[32768];
    const DWORD length = ::GetFinalPathNameByHandleW(native, buffer, 32768, FILE_NAME_NORMALIZED);
    const int error = length == 0 || length >= 32768 ? LastFailure() : 0;
    ::CloseHandle(native);
    if (error != 0) return error;
    std::wstring full(buffer, length);
    // "\\?\C:\..." as "C:\..."; "\\?\UNC\server\share" as "\\server\share".
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      full = L"\\\\" + full.substr(8);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
      full = full.substr(4);
    }
    out = win32::Narrow(full.c_str());
    return 0;
  }
  int Sync(HostHandle handle) override {
    return ::FlushFileBuffers(Native(handle)) ? 0 : LastFailure();
  }
  int Truncate(HostHandle handle, long long size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : LastFailure();
  }
};

constinit Win32Host real_host;

}  // namespace

constinit HostCalls* internal::installed_host_calls = &real_host;

HostCalls& RealHostCalls() { return real_host; }

// The C runtime's descriptors of the standard streams, as every handle of
// the host calls is one.
HostHandle StandardInput() { return HostHandleValue::Make(_fileno(stdin)); }
HostHandle StandardOutput() { return HostHandleValue::Make(_fileno(stdout)); }
HostHandle StandardError() { return HostHandleValue::Make(_fileno(stderr)); }

}  // namespace platform
