// Shader objects and image contexts as the host keeps them.
#include "tessel/shader.h"

#include <stdlib.h>

#include <map>
#include <new>

#include "tessel/services.h"

// Maps image numbers to surfaces. The pointers are borrowed: destroying the context or replacing
// an entry deletes no surface.
struct TesselImageContext {
  std::map<WORD, cSurfaceImplementation*> images;
};

// Keeps its own copy of the text. If the text is null or the allocation fails, no copy is made.
cShaderObject::cShaderObject(const char* effectText) {
  if (effectText != nullptr) {
    size_t length = strlen(effectText);
    mEffectText = static_cast<char*>(malloc(length + 1));
    if (mEffectText != nullptr) memcpy(mEffectText, effectText, length + 1);
  }
}

cShaderObject::~cShaderObject() {
  free(mEffectText);
  free(mParameterNames);
  free(mParameterValues);
}

// Bit 0 of the flags decides whether the memory is freed too; without it only the destructor runs
// and the storage stays with the caller.
void cShaderObject::DeletingDestructor(unsigned int flags) {
  this->~cShaderObject();
  if (flags & 1) ::operator delete(this);
}

static bool InRange(const cShaderObject& s, int index) { return index >= 0 && index < s.mParameterCount; }

DWORD cShaderObject::GetParameterType(int index) {
  return InRange(*this, index) ? mParameterValues[index].type : 0;
}

// Names lie back to back, each with its terminator, so the search walks over the earlier ones:
// after "ab", name 1 starts 3 bytes in. The pointer holds only until AddParameter next moves the
// block.
const char* cShaderObject::GetParameterName(int index) {
  if (!InRange(*this, index)) return nullptr;
  const char* name = mParameterNames;
  for (int i = 0; i < index; ++i) name += strlen(name) + 1;
  return name;
}

DWORD cShaderObject::GetFlags() { return mFlags; }
int cShaderObject::GetParameterCount() { return mParameterCount; }

// The comparison is case-sensitive, and among equal names the lowest index wins.
int cShaderObject::FindParameter(const char* name) {
  for (int i = 0; name != nullptr && i < mParameterCount; ++i)
    if (strcmp(GetParameterName(i), name) == 0) return i;
  return -1;
}

TesselImageContext* cShaderObject::GetImageContext(int key) { return key == -2 ? mImageContext : nullptr; }

DWORD_PTR cShaderObject::GetParameterValue(int index) {
  return InRange(*this, index) ? mParameterValues[index].value : 0;
}

void cShaderObject::SetParameterValue(int index, DWORD_PTR value) {
  if (InRange(*this, index)) mParameterValues[index].value = value;
}

void cShaderObject::SetFlags(DWORD flags) { mFlags = flags; }
int cShaderObject::GetBackgroundStage() { return mBackgroundStage; }

// Appends to two parallel blocks, the packed names and the values. Sizes and count change only
// after both have grown, so a failed allocation adds nothing.
void cShaderObject::AddParameter(const char* name, DWORD type, DWORD_PTR value) {
  if (name == nullptr || mParameterCount == 0x7FFF) return;
  size_t length = strlen(name) + 1;
  char* names = static_cast<char*>(realloc(mParameterNames, mNamesSize + length));
  if (names == nullptr) return;
  // Stored at once, since realloc may already have freed the old block. If the values then fail to
  // grow, the extra room is simply unused.
  mParameterNames = names;
  TesselShaderParameter* values = static_cast<TesselShaderParameter*>(
      realloc(mParameterValues, (mParameterCount + 1) * sizeof(TesselShaderParameter)));
  if (values == nullptr) return;
  mParameterValues = values;
  memcpy(mParameterNames + mNamesSize, name, length);
  mNamesSize += static_cast<int>(length);
  mParameterValues[mParameterCount] = {type, value};
  ++mParameterCount;
}

TesselImageContext* WINAPI TesselCreateImageContext(void) { return new (std::nothrow) TesselImageContext; }

void WINAPI TesselDestroyImageContext(TesselImageContext* context) { delete context; }

// A null surface removes the entry; otherwise an existing number is overwritten.
int WINAPI TesselSetImage(TesselImageContext* context, WORD number, cSurfaceImplementation* surface) {
  if (context == nullptr) return 0;
  if (surface == nullptr)
    context->images.erase(number);
  else
    context->images[number] = surface;
  return 1;
}

cSurfaceImplementation* WINAPI TesselLookupImage(void* imageContext, WORD number, int) {
  TesselImageContext* context = static_cast<TesselImageContext*>(imageContext);
  if (context == nullptr) return nullptr;
  // Uses find, not the index operator, which would insert a null entry for each unknown number.
  auto found = context->images.find(number);
  return found == context->images.end() ? nullptr : found->second;
}
