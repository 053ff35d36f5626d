// Reading input files with a size limit, and writing output files so that a
// name never holds a partial file: the bytes go to a temporary file beside
// the target, every write, flush and close is checked, and only a complete
// file is renamed over the final name.
#ifndef TESSEL_TOOLS_FILE_IO_H
#define TESSEL_TOOLS_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Reads the whole file into `bytes`. Refused with a reason naming the file:
// a folder, a file that cannot be opened or read, and one longer than
// `limit` bytes (devices and pipes are read up to the limit and no
// further). When `magic` is given, a file whose first `magicSize` bytes
// differ is refused as soon as they are read ("not a ...": `what`).
bool ReadFileLimited(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error,
                     const void* magic = nullptr, size_t magicSize = 0, const char* what = nullptr);
bool ReadTextFileLimited(const std::string& path, size_t limit, std::string* text, std::string* error);

// Writes `bytes` as the file `path`. A regular file (or a new one) is
// written to a temporary file in the same folder and renamed over `path`
// when complete; a device or pipe already standing under the name is
// written in place. False with "PATH: reason" (the system's message) when
// any step fails; no temporary file is left behind and `path` is untouched.
bool WriteFileSafely(const std::string& path, const uint8_t* bytes, size_t size, std::string* error);

// Whether files can be made in the folder that `path` (a file name) would
// be written into: a file is created there and removed again. False with
// "FOLDER: reason".
bool CheckFolderWritable(const std::string& path, std::string* error);

// The folder part of a file name ("." when it has none).
std::string FolderOf(const std::string& path);

}  // namespace tools

#endif
