// Slot 0 of the operation table for every class of the module.
#ifndef TESSEL_D3D8_SURFACE_LIFETIME_H
#define TESSEL_D3D8_SURFACE_LIFETIME_H

// The host calls slot 0 with a free flag instead of a C++ virtual destructor:
// the class's own destructor runs, and the memory goes too when bit 0 is
// set. Each class's override is `DestroySurface(this, flags);`, so the
// object is destroyed as the class it really is. Destructors stay out of
// the host's reach: private, or protected in the classes the recording
// variants (src/capture) derive from; a class befriends this template
// (`template <class T> friend void DestroySurface(T*, unsigned int);`) so
// that only slot 0 reaches them.
template <class T>
void DestroySurface(T* surface, unsigned int flags) {
  // Destroyed as T, then freed: the classes' destructors are not virtual
  // (the table has one slot for them), so `delete` is not used.
  surface->~T();
  if (flags & 1) ::operator delete(surface);
}

#endif
