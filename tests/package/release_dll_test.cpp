// The DLL as it ships: its version resource read the way Explorer and a
// crash reporter read it, in the build-tree DLL and in the stripped copy the
// package carries; and the stripped copy loaded the way a host loads it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessel/loader.h"
#include "tessel_build_commit.h"

namespace {

// Both DLLs are named by their place from this program's folder: the build
// tree's beside it, the stripped one where the build makes it.
std::string BesideProgram(const char* relative) {
  char path[MAX_PATH] = "";
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  folder.erase(folder.find_last_of("\\/") + 1);
  return folder + relative;
}

struct DllCase {
  const char* what;
  const char* relative;
};
const DllCase kDlls[] = {
    {"build tree", "tessel_d3d8.dll"},
    {"stripped", TESSEL_RELEASE_DLL_BESIDE},
};

class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
    if (size == 0) return;
    mData.resize(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, mData.data())) mData.clear();
  }
  bool Read() const { return !mData.empty(); }

  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!Read() || !VerQueryValueA(mData.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
      return nullptr;
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }

  // The first language and code page the resource lists, as its string
  // table's name ("040904b0"); empty when there is none.
  std::string Language() {
    void* value = nullptr;
    UINT length = 0;
    if (!Read() || !VerQueryValueA(mData.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
      return "";
    const WORD* pair = static_cast<const WORD*>(value);
    char name[16];
    wsprintfA(name, "%04x%04x", pair[0], pair[1]);
    return name;
  }

  // A value of the string table; "(missing)" when there is none.
  std::string String(const char* name) {
    std::string query = "\\StringFileInfo\\" + Language() + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!Read() || !VerQueryValueA(mData.data(), query.c_str(), &value, &length) || value == nullptr)
      return "(missing)";
    return static_cast<const char*>(value);
  }

 private:
  std::vector<char> mData;
};

TEST(VersionResource, FixedPartCarriesTheProjectVersion) {
  const DWORD versionHigh = MAKELONG(TESSEL_VERSION_MINOR, TESSEL_VERSION_MAJOR);
  const DWORD versionLow = MAKELONG(0, TESSEL_VERSION_PATCH);
  for (const DllCase& dll : kDlls) {
    SCOPED_TRACE(dll.what);
    VersionInfo info(BesideProgram(dll.relative));
    ASSERT_TRUE(info.Read()) << BesideProgram(dll.relative) << ": error " << GetLastError();
    const VS_FIXEDFILEINFO* fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwFileVersionLS, versionLow);
    EXPECT_EQ(fixed->dwProductVersionMS, versionHigh);
    EXPECT_EQ(fixed->dwProductVersionLS, versionLow);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  }
}

TEST(VersionResource, StringsNameTheProductAndTheCommit) {
  // The commit the build looked up: twelve hex digits of HEAD, marked when
  // the tree had changes, or "unknown" outside a git checkout.
  const std::string commit = TESSEL_BUILD_COMMIT;
  std::string digits = commit.substr(0, commit.find('-'));
  EXPECT_TRUE(commit == "unknown" ||
              (digits.size() == 12 && digits.find_first_not_of("0123456789abcdef") == std::string::npos &&
               (commit.size() == 12 || commit.substr(12) == "-modified")))
      << commit;
  struct Expected {
    const char* name;
    std::string value;
  };
  const Expected expected[] = {
      {"ProductName", TESSEL_PRODUCT_NAME},
      {"FileDescription", TESSEL_DESCRIPTION},
      {"FileVersion", TESSEL_VERSION_TEXT},
      {"ProductVersion", std::string(TESSEL_VERSION_TEXT) + "+" + commit},
      {"Commit", commit},
      {"OriginalFilename", "tessel_d3d8.dll"},
      {"InternalName", "tessel_d3d8"},
  };
  for (const DllCase& dll : kDlls) {
    SCOPED_TRACE(dll.what);
    VersionInfo info(BesideProgram(dll.relative));
    ASSERT_TRUE(info.Read());
    // US English, Unicode: what Explorer looks up first.
    EXPECT_EQ(info.Language(), "040904b0");
    for (const Expected& value : expected) EXPECT_EQ(info.String(value.name), value.value) << value.name;
    EXPECT_NE(info.String("LegalCopyright").find("MIT"), std::string::npos);
  }
}

TEST(StrippedDll, LoadsAndAnswersAsTheHostAsks) {
  TesselModule module;
  char error[256] = "";
  std::string path = BesideProgram(TESSEL_RELEASE_DLL_BESIDE);
  ASSERT_NE(TesselLoadModule(path.c_str(), &module, error, sizeof error), 0) << path << ": " << error;
  EXPECT_EQ(module.initialize(), 1);
  for (UINT code = 4; code <= 7; ++code) {
    cSurfaceImplementation* prototype = module.getPrototype(code);
    ASSERT_NE(prototype, nullptr) << code;
    EXPECT_EQ(prototype->mDepth, 32) << code;
  }
  EXPECT_EQ(module.getPrototype(8), nullptr);
  module.free();
  TesselUnloadModule(&module);
}

}  // namespace
