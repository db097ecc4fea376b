/*
 * Holds the saver's settings state; the radius starts at 20.
 */
#include "ModuleState.h"

#include "Slider.h"

double gSize = 20.0;
TAnimator* gAnimator = nullptr;
BSlider* gSizeSlider = nullptr;
int32 gConfigActive = 0;

void commit_size_slider() { gSize = double(gSizeSlider->Value()); }
