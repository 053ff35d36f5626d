// The host's description of a pixel-shader effect: effect source text, named
// parameters with values, and a colour coefficient. A back-end reads the
// public fields in the order they stand and writes only the compiled effect
// and the owner screen.
#ifndef TESSEL_SHADER_H
#define TESSEL_SHADER_H

#include "tessel/surface.h"

enum TesselShaderParameterType : DWORD {
  kTesselParameterInteger = 0,
  kTesselParameterFloat = 1,  // the value holds the bits of a 32-bit float
  kTesselParameterColor = 2,  // four bytes, lowest first, as x, y, z, w
  kTesselParameterImage = 3,  // an image number below 0x10000, or a surface
};

// Flags of a shader object.
enum : DWORD {
  kTesselShaderUsesPixelSize = 0x1,                // set by the back-end at compile time
  kTesselShaderHasTextureParameters = 0x10000000,  // set by the host
};

struct TesselShaderParameter {
  DWORD type;
  DWORD_PTR value;
};

struct TesselImageContext;

class TESSEL_API cShaderObject {
 public:
  // Copies the text; parameters are added afterwards.
  explicit cShaderObject(const char* effectText);

  /* 0 */ virtual void DeletingDestructor(unsigned int flags);
  /* 1 */ virtual DWORD GetParameterType(int index);
  /* 2 */ virtual const char* GetParameterName(int index);
  /* 3 */ virtual DWORD GetFlags();
  /* 4 */ virtual int GetParameterCount();
  /* 5 */ virtual int FindParameter(const char* name);
  /* 6 */ virtual TesselImageContext* GetImageContext(int key);  // asked with key -2
  /* 7 */ virtual DWORD_PTR GetParameterValue(int index);
  /* 8 */ virtual void SetParameterValue(int index, DWORD_PTR value);
  /* 9 */ virtual void SetFlags(DWORD flags);
  /* 10 */ virtual int GetBackgroundStage();

  // Host-side set-up (not used by back-ends).
  void AddParameter(const char* name, DWORD type, DWORD_PTR value);
  void SetColorCoefficient(DWORD argb) { mColorCoefficient = argb; }
  void SetBackgroundStage(int stage) { mBackgroundStage = stage; }
  void SetImageContext(TesselImageContext* context) { mImageContext = context; }
  void Destroy() { DeletingDestructor(1); }

  // ---- fields read by back-ends, in this order ----
  DWORD mColorCoefficient = 0xFFFFFFFF;  // ARGB
  char* mEffectText = nullptr;
  void* mCompiledEffect = nullptr;  // an ID3DXEffect owned by the back-end
  short mParameterCount = 0;
  char* mParameterNames = nullptr;  // names back to back, each NUL-terminated
  TesselShaderParameter* mParameterValues = nullptr;
  cSurfaceImplementation* mOwnerScreen = nullptr;

  // Host-private.
  DWORD mFlags = 0;
  int mBackgroundStage = 0;
  TesselImageContext* mImageContext = nullptr;
  int mNamesSize = 0;

 protected:
  ~cShaderObject();

 private:
  cShaderObject(const cShaderObject&) = delete;
  cShaderObject& operator=(const cShaderObject&) = delete;
};

extern "C" {
// Image contexts map 16-bit image numbers to host surfaces (not owned).
TESSEL_API TesselImageContext* WINAPI TesselCreateImageContext(void);
TESSEL_API void WINAPI TesselDestroyImageContext(TesselImageContext* context);
TESSEL_API int WINAPI TesselSetImage(TesselImageContext* context, WORD number, cSurfaceImplementation* surface);
}

#endif
