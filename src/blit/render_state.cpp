// The render-state cache and the sprite batch. Consecutive draws in one
// state stay inside one sprite Begin/End pair and issue no state calls; a
// change costs one End/Begin pair plus only the states that differ.
#include "screen/sprite_batch.h"

#include "screen/screen_surface.h"

// Touches only the cache, never the device. It assumes a sprite Begin leaves blending on with
// these two factors and the preferred filter, so it must follow each Begin.
void cSpriteBatch::ResetStateCache() {
  mAlphaBlendState = 1;
  mSourceBlendState = D3DBLEND_SRCALPHA;
  mDestinationBlendState = D3DBLEND_INVSRCALPHA;
  mFilterState = mPreferredFilter;
}

void cSpriteBatch::ChangeBlendState(const cBlendRequest& request) {
  if (mSprite == nullptr || mDevice == nullptr) return;
  const BYTE alpha = request.alphaBlending ? 1 : 0;
  const D3DBLEND source = request.source, destination = request.destination;
  const D3DTEXTUREFILTERTYPE filter = request.filter;
  if (!mSpriteBatchOpen) {
    mSprite->Begin();
    mSpriteBatchOpen = 1;
    ResetStateCache();
  } else if (request.restart || alpha != mAlphaBlendState ||
             (alpha && (source != mSourceBlendState || destination != mDestinationBlendState)) ||
             (request.applyFilter && filter != mFilterState)) {
    // The pair closes before any state changes, so earlier sprites keep the old state. The reset
    // then makes the tests below compare with the defaults, not the previous request: going from
    // ONE/ONE to SRCALPHA/ONE sets only the destination factor.
    mSprite->End();
    mSprite->Begin();
    ResetStateCache();
  }
  if (alpha != mAlphaBlendState) {
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, alpha);
    mAlphaBlendState = alpha;
  }
  // With blending off the factors have no effect, so they are neither compared nor sent.
  if (alpha) {
    if (source != mSourceBlendState) {
      mDevice->SetRenderState(D3DRS_SRCBLEND, source);
      mSourceBlendState = source;
    }
    if (destination != mDestinationBlendState) {
      mDevice->SetRenderState(D3DRS_DESTBLEND, destination);
      mDestinationBlendState = destination;
    }
  }
  // A request without applyFilter accepts the current filter, which is the preferred one again
  // after a restart.
  if (request.applyFilter && filter != mFilterState) {
    mFilterState = filter;
    mDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    mDevice->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  }
}

void cSpriteBatch::End() {
  if (!mSpriteBatchOpen) return;
  if (mSprite != nullptr) mSprite->End();
  mSpriteBatchOpen = 0;
}

void cSpriteBatch::Restart() {
  if (!mSpriteBatchOpen) return;
  if (mSprite == nullptr) {
    mSpriteBatchOpen = 0;
    return;
  }
  mSprite->End();
  mSprite->Begin();
  ResetStateCache();
}

void cSpriteBatch::Flush(bool close) {
  if (!mSpriteBatchOpen) return;
  // Once closed, the batch stays closed until the next ChangeBlendState opens it.
  if (close || mSprite == nullptr) {
    End();
    return;
  }
  Restart();
}

// Every untextured vertex is opaque, so blending on or off gives the same
// pixels; only factors other than the sprite's would change that.
void cSpriteBatch::UseSpriteBlendFactors() {
  if (mDevice == nullptr || !mAlphaBlendState) return;
  // Changes the device without a restart, so the cache must follow or the next ChangeBlendState
  // would compare against old factors.
  if (mSourceBlendState != D3DBLEND_SRCALPHA) {
    mDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    mSourceBlendState = D3DBLEND_SRCALPHA;
  }
  if (mDestinationBlendState != D3DBLEND_INVSRCALPHA) {
    mDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    mDestinationBlendState = D3DBLEND_INVSRCALPHA;
  }
}

void cSpriteBatch::DeviceStateApplied(D3DTEXTUREFILTERTYPE preferredFilter) {
  // Stored first because the reset copies it into mFilterState.
  mPreferredFilter = preferredFilter;
  ResetStateCache();
}

// Drops the pair without calling the sprite's End. Cached states stay as they were until the next
// Begin resets them.
void cSpriteBatch::Forget() { mSpriteBatchOpen = 0; }

void cSpriteBatch::EffectPassesEnded() { Restart(); }

void cSpriteBatch::TakeOver(cSpriteBatch& other) {
  // Ends the other batch's pair through its own sprite before its states are copied. This batch
  // starts closed, so its next ChangeBlendState calls Begin.
  other.End();
  mPreferredFilter = other.mPreferredFilter;
  mAlphaBlendState = other.mAlphaBlendState;
  mFilterState = other.mFilterState;
  mSourceBlendState = other.mSourceBlendState;
  mDestinationBlendState = other.mDestinationBlendState;
  mSpriteBatchOpen = 0;
}

void cD3DScreenSurface::FlushSpriteBatch(int close) { mSpriteBatch.Flush(close != 0); }
