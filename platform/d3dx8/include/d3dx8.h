// Our D3DX8 subset: the utility calls the module makes, written against the
// public Direct3D 8 API only, so one source drives the real runtime and ours.
#ifndef TESSEL_D3DX8_H
#define TESSEL_D3DX8_H

#include <limits.h>
#include <d3d8.h>

// Passed for a size, level count or filter to ask for the library's choice.
#define D3DX_DEFAULT ((UINT)-1)

#include "d3dx8math.h"
#include "d3dx8core.h"
#include "d3dx8tex.h"
#include "d3dx8effect.h"

// The utility library reports its own failures in Direct3D's facility.
#ifndef _FACDD
#define _FACDD 0x876
#endif
#ifndef MAKE_DDHRESULT
#define MAKE_DDHRESULT(code) MAKE_HRESULT(1, _FACDD, code)
#endif

enum _D3DXERR {
  D3DXERR_CANNOTMODIFYINDEXBUFFER = MAKE_DDHRESULT(2900),
  D3DXERR_INVALIDMESH = MAKE_DDHRESULT(2901),
  D3DXERR_CANNOTATTRSORT = MAKE_DDHRESULT(2902),
  D3DXERR_SKINNINGNOTSUPPORTED = MAKE_DDHRESULT(2903),
  D3DXERR_TOOMANYINFLUENCES = MAKE_DDHRESULT(2904),
  D3DXERR_INVALIDDATA = MAKE_DDHRESULT(2905),
  D3DXERR_LOADEDMESHASNODATA = MAKE_DDHRESULT(2906),
};

#endif
