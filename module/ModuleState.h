// The module's state, one instance per loaded image. No lock guards it: the
// host calls the entry points one at a time, and the animation thread never
// touches it.
#pragma once

#include "SupportDefs.h"

class BSlider;
class TAnimator;

// The size setting: the aperture radius in pixels. Taken unchanged from the
// settings block; never range-checked here.
extern double gSize;
// The animator of the current saving period, owned; or null.
extern TAnimator* gAnimator;
// The size slider of the panel built last; not owned, and read only while
// gConfigActive is 1 (the host may have destroyed it since).
extern BSlider* gSizeSlider;
// 1 while a settings panel is shown, else 0.
extern int32 gConfigActive;

// Takes the slider's current value into gSize. Only while gConfigActive is 1.
void commit_size_slider();
