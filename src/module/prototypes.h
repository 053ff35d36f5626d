// The prototypes SEGetSIPrototype hands out, one per surface class. Each is
// made by its class's own folder, so the module's frame knows the classes
// only by these four functions.
#ifndef TESSEL_D3D8_PROTOTYPES_H
#define TESSEL_D3D8_PROTOTYPES_H

#include "tessel/surface.h"

// A new surface of the class, not yet initialised by the host; null when
// memory runs out.
cSurfaceImplementation* NewScreenPrototype();            // screen/screen_surface.cpp
cSurfaceImplementation* NewRenderTexturePrototype();     // texture/render_texture_surface.cpp
cSurfaceImplementation* NewUnmanagedTexturePrototype();  // texture/texture_surface.cpp
cSurfaceImplementation* NewManagedTexturePrototype();    // texture/texture_surface.cpp

// The recording variants of the four (capture/recording_surfaces.cpp),
// handed out instead when StartTrace (capture/trace_writer.h) answered true
// at load.
cSurfaceImplementation* NewRecordingPrototype(UINT type);

#endif
