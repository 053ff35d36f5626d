// Small helpers for the COM references the module keeps.
#ifndef TESSEL_D3D8_COM_H
#define TESSEL_D3D8_COM_H

// Releases a stored reference and clears it. A release that fails, even by
// throwing, must not stop the teardown it is part of.
template <class T>
void ReleaseGuarded(T*& object) {
  T* doomed = object;
  object = nullptr;
  if (doomed == nullptr) return;
  try {
    doomed->Release();
  } catch (...) {}
}

#endif
