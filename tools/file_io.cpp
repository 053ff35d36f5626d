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

// A name in the target's folder that no other writer uses: the process id
// and a count, created exclusively so that nothing standing there is
// overwritten.
FILE* CreateTemporary(const std::string& target, std::string* name, int* error) {
  static unsigned counter = 0;
  std::string folder = FolderOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "/." + BaseName(target) + "." + std::to_string(Pid()) + "-" + std::to_string(counter++) + ".tmp";
    int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = errno;
      return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      *error = errno;
      close(fd);
      remove(name->c_str());
    }
    return file;
  }
  *error = EEXIST;
  return nullptr;
}

// fwrite, fflush and fclose, each checked; the file is closed either way.
bool WriteAndClose(FILE* file, const uint8_t* bytes, size_t size, int* error) {
  errno = 0;
  bool ok = size == 0 || fwrite(bytes, 1, size, file) == size;
  if (ok && fflush(file) != 0) ok = false;
  if (!ok) *error = errno != 0 ? errno : EIO;
  errno = 0;
  if (fclose(file) != 0 && ok) {
    ok = false;
    *error = errno != 0 ? errno : EIO;
  }
  return ok;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* reason) {
#if defined(_WIN32)
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  char text[256] = "";
  DWORD code = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                     nullptr) == 0)
    snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(code));
  *reason = text;
  while (!reason->empty() && (reason->back() == '\n' || reason->back() == '\r' || reason->back() == ' '))
    reason->pop_back();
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
  if (StatPath(path, &info) == 0) {
    unsigned type = info.st_mode & S_IFMT;
    if (type == S_IFDIR) {
      *error = path + ": is a folder";
      return false;
    }
    if (type != S_IFREG) {
      // A device or a pipe: renaming over it would replace it with a file.
      errno = 0;
      FILE* file = fopen(path.c_str(), "wb");
      int number = errno;
      if (file == nullptr || !WriteAndClose(file, bytes, size, &number)) {
        *error = path + ": " + Reason(number != 0 ? number : EIO);
        return false;
      }
      return true;
    }
  }
  std::string temporary;
  int number = 0;
  FILE* file = CreateTemporary(path, &temporary, &number);
  if (file == nullptr) {
    *error = path + ": " + Reason(number);
    return false;
  }
  if (!WriteAndClose(file, bytes, size, &number)) {
    remove(temporary.c_str());
    *error = path + ": " + Reason(number);
    return false;
  }
  std::string reason;
  if (!ReplaceFile(temporary, path, &reason)) {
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
  std::string temporary;
  int number = 0;
  FILE* file = CreateTemporary(path, &temporary, &number);
  if (file == nullptr) {
    *error = folder + ": cannot write into this folder: " + Reason(number);
    return false;
  }
  fclose(file);
  remove(temporary.c_str());
  return true;
}

}  // namespace tools
