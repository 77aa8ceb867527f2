/*
 * Defines the HUD's tunables with their starting values; each name must match its extern float in
 * the header, whose HUD_TUNABLE_COUNT of 15 is the number of lines here.
 */
#include "hud/hud_tunables.h"

#include "frame/tunables.h"

AUTOREG(Scaleform_IsFastCardAnims, 0.0f);
AUTOREG(scrapbook_UseDemoCommandments, 0.0f);
AUTOREG(Bubble_HoldLimit, 1.0f);
AUTOREG(Bubble_DisplayLimit, 2.0f);
AUTOREG(Bubble_TransformSpeed, 0.33f);
AUTOREG(Bubble_ShowSpeed, 0.6f);
AUTOREG(Bubble_ShowSpeedFast, 0.2f);
AUTOREG(Bubble_FadeSpeed, 1.0f);
AUTOREG(Bubble_FadeSpeedFast, 0.25f);
AUTOREG(LockBeliefBuyingInHouses, 1.0f);
AUTOREG(Scaleform_IsPlayingAsHost, 0.0f);
AUTOREG(Scaleform_Hack_GemsOffset, 0.0f);
AUTOREG(Scaleform_IsDebugging, 0.0f);
AUTOREG(ForcePeopleNameEntry, 0.0f);
AUTOREG(Store_CatalogueWaitSeconds, 10.0f);
