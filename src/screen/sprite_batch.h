// The sprite batch and the render-state cache that goes with it. Textured
// drawing states what it needs here; consecutive draws in one state stay in
// one sprite Begin/End pair, and only differences reach the device. The
// cache is believed only while nothing else sets blend or filter state, so
// every path that does (a device reset, an effect's passes, a device taken
// over from another screen) says so here, and these methods are the only
// writers of the cache.
#ifndef TESSEL_D3D8_SPRITE_BATCH_H
#define TESSEL_D3D8_SPRITE_BATCH_H

#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

// What a textured draw asks of the blend and filter state.
struct cBlendRequest {
  bool alphaBlending = true;
  bool applyFilter = false;
  bool restart = false;  // a new Begin even when nothing differs
  D3DBLEND source = D3DBLEND_SRCALPHA;
  D3DBLEND destination = D3DBLEND_INVSRCALPHA;
  D3DTEXTUREFILTERTYPE filter = D3DTEXF_POINT;
};

class cSpriteBatch {
 public:
  // The sprite and device are the screen's fields, read at each call: the
  // screen replaces them on creation, reset and take-over.
  cSpriteBatch(ID3DXSprite* const& sprite, IDirect3DDevice8* const& device) : mSprite(sprite), mDevice(device) {}
  cSpriteBatch(const cSpriteBatch&) = delete;
  cSpriteBatch& operator=(const cSpriteBatch&) = delete;

  bool Open() const { return mSpriteBatchOpen != 0; }
  // The filter scaled and turned draws use: the best the device offers.
  D3DTEXTUREFILTERTYPE PreferredFilter() const { return mPreferredFilter; }

  // Opens the batch, or ends and begins it again when the request differs
  // from the cached state (or asks for a restart), then sets what differs.
  // The common case, an open batch already in that state, is decided here.
  void SetBlendState(const cBlendRequest& request) {
    if (mSpriteBatchOpen && !request.restart && mSprite != nullptr && mDevice != nullptr && InState(request))
      return;
    ChangeBlendState(request);
  }
  // Ends an open batch.
  void End();
  // Ends and begins an open batch, so the device is back in the sprite's
  // state; a batch without a sprite is closed.
  void Restart();
  // The host's flush: a restart, or an end when `close` is set.
  void Flush(bool close);

  // An untextured draw inside the batch blends with the sprite's factors:
  // those a textured draw changed are put back.
  void UseSpriteBlendFactors();

  // ---- state set behind the cache ----
  // The device's default state was just set in full (creation or reset),
  // with `preferredFilter` as its filter. The batch is left as it was: the
  // sprite that goes with a reset is released through Forget.
  void DeviceStateApplied(D3DTEXTUREFILTERTYPE preferredFilter);
  // The sprite is gone, or a new scene began: the batch counts as closed
  // without a sprite End.
  void Forget();
  // An effect's End put back states its passes changed after SetBlendState;
  // a restart brings the device back to the sprite's state, which the cache
  // knows.
  void EffectPassesEnded();
  // This screen now drives the device `other` drove: `other`'s batch ends
  // on its own sprite, and the cache and filter follow the device here,
  // with no batch open.
  void TakeOver(cSpriteBatch& other);

 private:
  // What the sprite's Begin establishes, with the preferred filter.
  void ResetStateCache();
  bool InState(const cBlendRequest& request) const {
    const BYTE alpha = request.alphaBlending ? 1 : 0;
    return alpha == mAlphaBlendState &&
           (!alpha || (request.source == mSourceBlendState && request.destination == mDestinationBlendState)) &&
           (!request.applyFilter || request.filter == mFilterState);
  }
  void ChangeBlendState(const cBlendRequest& request);

  ID3DXSprite* const& mSprite;
  IDirect3DDevice8* const& mDevice;
  BYTE mSpriteBatchOpen = 0;
  BYTE mAlphaBlendState = 1;
  D3DTEXTUREFILTERTYPE mPreferredFilter = D3DTEXF_LINEAR;
  D3DTEXTUREFILTERTYPE mFilterState = D3DTEXF_LINEAR;
  D3DBLEND mSourceBlendState = D3DBLEND_SRCALPHA;
  D3DBLEND mDestinationBlendState = D3DBLEND_INVSRCALPHA;
};

#endif
