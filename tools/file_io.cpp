// Input with a limit and output that cannot lie, the same in both builds: the
// C library's files and descriptors, and on Windows the one call that
// replaces a file by renaming (the C library's rename refuses an existing
// target there).
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace tools {

namespace {

#if defined(_WIN32)
typedef struct _stat64 StatBuffer;
int StatPath(const std::string& path, StatBuffer* buffer) { return _stat64(path.c_str(), buffer); }
int Pid() { return _getpid(); }
#else
typedef struct stat StatBuffer;
int StatPath(const std::string& path, StatBuffer* buffer) { return stat(path.c_str(), buffer); }
int Pid() { return static_cast<int>(getpid()); }
#endif

std::string Reason(int number) { return strerror(number); }

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

#if defined(_WIN32)
std::string SystemMessage(DWORD code) {
  char text[256] = "";
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                     sizeof text, nullptr) == 0)
    snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
  std::string reason = text;
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return reason;
}
#endif

// A file being written: every step checked, the reason of a failure in the
// system's words. On Windows the system's own calls, since the C library
// there may report a full disk as an invalid argument; elsewhere the C
// library's fwrite, fflush and fclose.
class OutputFile {
 public:
  ~OutputFile() { Close(nullptr); }

  // `exclusive`: a new file, failing when the name is taken (`*taken` set).
  bool Open(const std::string& path, bool exclusive, std::string* reason, bool* taken = nullptr) {
#if defined(_WIN32)
    mHandle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, exclusive ? CREATE_NEW : OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mHandle != INVALID_HANDLE_VALUE) return true;
    DWORD code = GetLastError();
    if (taken) *taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    *reason = SystemMessage(code);
    return false;
#else
    int fd = exclusive ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666)
                       : open(path.c_str(), O_WRONLY | O_BINARY);
    if (fd < 0) {
      if (taken) *taken = errno == EEXIST;
      *reason = Reason(errno);
      return false;
    }
    mFile = fdopen(fd, "wb");
    if (mFile == nullptr) {
      *reason = Reason(errno);
      close(fd);
      return false;
    }
    return true;
#endif
  }

  bool Write(const uint8_t* bytes, size_t size, std::string* reason) {
#if defined(_WIN32)
    while (size > 0) {
      DWORD chunk = size > (1u << 20) ? (1u << 20) : static_cast<DWORD>(size), written = 0;
      if (!WriteFile(mHandle, bytes, chunk, &written, nullptr)) {
        *reason = SystemMessage(GetLastError());
        return false;
      }
      // Nothing taken and no error: the disk is full.
      if (written == 0) {
        *reason = SystemMessage(ERROR_DISK_FULL);
        return false;
      }
      bytes += written;
      size -= written;
    }
    if (!FlushFileBuffers(mHandle) && GetLastError() != ERROR_INVALID_HANDLE &&
        GetLastError() != ERROR_INVALID_FUNCTION) {
      // Devices and pipes may not flush; a file that cannot is an error.
      *reason = SystemMessage(GetLastError());
      return false;
    }
    return true;
#else
    errno = 0;
    if ((size > 0 && fwrite(bytes, 1, size, mFile) != size) || fflush(mFile) != 0) {
      *reason = Reason(errno != 0 ? errno : EIO);
      return false;
    }
    return true;
#endif
  }

  // Null `reason`: closing after a failure already reported.
  bool Close(std::string* reason) {
#if defined(_WIN32)
    if (mHandle == INVALID_HANDLE_VALUE) return true;
    bool ok = CloseHandle(mHandle) != 0;
    if (!ok && reason) *reason = SystemMessage(GetLastError());
    mHandle = INVALID_HANDLE_VALUE;
    return ok;
#else
    if (mFile == nullptr) return true;
    errno = 0;
    bool ok = fclose(mFile) == 0;
    if (!ok && reason) *reason = Reason(errno != 0 ? errno : EIO);
    mFile = nullptr;
    return ok;
#endif
  }

 private:
#if defined(_WIN32)
  HANDLE mHandle = INVALID_HANDLE_VALUE;
#else
  FILE* mFile = nullptr;
#endif
};

// A name in the target's folder that no other writer uses: the process id
// and a count, created exclusively so that nothing standing there is
// overwritten.
bool CreateTemporary(const std::string& target, OutputFile* file, std::string* name, std::string* reason) {
  static unsigned counter = 0;
  std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name =
        folder + "/." + BaseName(target) + "." + std::to_string(Pid()) + "-" + std::to_string(counter++) + ".tmp";
    bool taken = false;
    if (file->Open(*name, true, reason, &taken)) return true;
    if (!taken) return false;
  }
  return false;
}

bool WriteAll(OutputFile* file, const uint8_t* bytes, size_t size, std::string* reason) {
  bool ok = file->Write(bytes, size, reason);
  return file->Close(ok ? reason : nullptr) && ok;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* reason) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  *reason = SystemMessage(GetLastError());
  return false;
#else
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  *reason = Reason(errno);
  return false;
#endif
}

}  // namespace

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

bool ReadFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error,
                     const void* magic, size_t magicSize, const char* what) {
  bytes->clear();
  StatBuffer info;
  bool known = StatPath(path, &info) == 0;
  if (known && (info.st_mode & S_IFMT) == S_IFDIR) {
    *error = path + ": is a folder, not a file";
    return false;
  }
  auto tooLarge = [&]() {
    *error = path + ": is larger than the limit of " + std::to_string(limit) + " bytes";
    bytes->clear();
    return false;
  };
  bool regular = known && (info.st_mode & S_IFMT) == S_IFREG;
  if (regular && static_cast<unsigned long long>(info.st_size) > limit) return tooLarge();
  std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
  if (!file) {
    *error = "cannot open " + path + ": " + Reason(errno);
    return false;
  }
  if (regular) bytes->reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[65536];
  for (;;) {
    // Never more than one byte past the limit, whatever the file is.
    size_t room = limit - bytes->size() + 1;
    size_t n = fread(buffer, 1, room < sizeof buffer ? room : sizeof buffer, file.get());
    if (n == 0) break;
    bytes->insert(bytes->end(), buffer, buffer + n);
    if (bytes->size() > limit) return tooLarge();
    if (magic != nullptr && bytes->size() >= magicSize && bytes->size() - n < magicSize &&
        memcmp(bytes->data(), magic, magicSize) != 0) {
      *error = path + ": not " + (what ? what : "a file of the expected kind");
      bytes->clear();
      return false;
    }
  }
  if (ferror(file.get())) {
    *error = path + ": " + Reason(errno);
    bytes->clear();
    return false;
  }
  if (magic != nullptr && bytes->size() < magicSize) {
    *error = path + ": not " + (what ? what : "a file of the expected kind");
    bytes->clear();
    return false;
  }
  return true;
}

bool ReadTextFileLimited(const std::string& path, size_t limit, std::string* text, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileLimited(path, limit, &bytes, error)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

bool WriteFileSafely(const std::string& path, const uint8_t* bytes, size_t size, std::string* error) {
  StatBuffer info;
  OutputFile file;
  std::string reason;
  if (StatPath(path, &info) == 0) {
    unsigned type = info.st_mode & S_IFMT;
    if (type == S_IFDIR) {
      *error = path + ": is a folder";
      return false;
    }
    if (type != S_IFREG) {
      // A device or a pipe: renaming over it would replace it with a file.
      if (!file.Open(path, false, &reason) || !WriteAll(&file, bytes, size, &reason)) {
        *error = path + ": " + reason;
        return false;
      }
      return true;
    }
  }
  std::string temporary;
  if (!CreateTemporary(path, &file, &temporary, &reason)) {
    *error = path + ": " + reason;
    return false;
  }
  if (!WriteAll(&file, bytes, size, &reason) || !ReplaceFile(temporary, path, &reason)) {
    remove(temporary.c_str());
    *error = path + ": " + reason;
    return false;
  }
  return true;
}

bool CheckFolderWritable(const std::string& path, std::string* error) {
  StatBuffer info;
  if (StatPath(path, &info) == 0) {
    unsigned type = info.st_mode & S_IFMT;
    if (type == S_IFDIR) {
      *error = path + ": is a folder";
      return false;
    }
    // A device or a pipe is written in place, whatever its folder allows.
    if (type != S_IFREG) return true;
  }
  std::string folder = FolderOf(path);
  if (StatPath(folder, &info) != 0) {
    *error = folder + ": " + Reason(errno);
    return false;
  }
  if ((info.st_mode & S_IFMT) != S_IFDIR) {
    *error = folder + ": is not a folder";
    return false;
  }
  OutputFile file;
  std::string temporary, reason;
  if (!CreateTemporary(path, &file, &temporary, &reason)) {
    *error = folder + ": cannot write into this folder: " + reason;
    return false;
  }
  file.Close(nullptr);
  remove(temporary.c_str());
  return true;
}

}  // namespace tools
