// The render-state cache and the sprite batch. Consecutive draws in one
// state stay inside one sprite Begin/End pair and issue no state calls; a
// change costs one End/Begin pair plus only the states that differ.
#include "screen/screen_surface.h"

#include "blit/blit_effect.h"

// What the sprite's Begin establishes, with the filter the screen prefers.
void cD3DScreenSurface::ResetStateCache() {
  mAlphaBlendState = 1;
  mSourceBlendState = D3DBLEND_SRCALPHA;
  mDestinationBlendState = D3DBLEND_INVSRCALPHA;
  mFilterState = mPreferredFilter;
}

void cD3DScreenSurface::SetBlendState(bool alphaBlending, bool applyFilter, bool restart, D3DBLEND source,
                                      D3DBLEND destination, D3DTEXTUREFILTERTYPE filter) {
  if (mSprite == nullptr || mDevice == nullptr) return;
  const BYTE alpha = alphaBlending ? 1 : 0;
  if (!mSpriteBatchOpen) {
    mSprite->Begin();
    mSpriteBatchOpen = 1;
    ResetStateCache();
  } else if (restart || alpha != mAlphaBlendState ||
             (alpha && (source != mSourceBlendState || destination != mDestinationBlendState)) ||
             (applyFilter && filter != mFilterState)) {
    mSprite->End();
    mSprite->Begin();
    ResetStateCache();
  }
  if (alpha != mAlphaBlendState) {
    mDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, alpha);
    mAlphaBlendState = alpha;
  }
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
  if (applyFilter && filter != mFilterState) {
    mFilterState = filter;
    mDevice->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    mDevice->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
  }
}

void cD3DScreenSurface::SetBlendState(const cBlendRequest& request) {
  SetBlendState(request.alphaBlending, request.applyFilter, request.restart, request.source,
                request.destination, request.filter);
}

void cD3DScreenSurface::EndSpriteBatch() {
  if (!mSpriteBatchOpen) return;
  if (mSprite != nullptr) mSprite->End();
  mSpriteBatchOpen = 0;
}

void cD3DScreenSurface::RestartSpriteBatch() {
  if (!mSpriteBatchOpen) return;
  if (mSprite == nullptr) {
    mSpriteBatchOpen = 0;
    return;
  }
  mSprite->End();
  mSprite->Begin();
  ResetStateCache();
}

void cD3DScreenSurface::FlushSpriteBatch(int close) {
  if (!mSpriteBatchOpen) return;
  if (close || mSprite == nullptr) {
    EndSpriteBatch();
    return;
  }
  mSprite->End();
  mSprite->Begin();
  ResetStateCache();
}
