// The six entry points of a screen-saver module, with C linkage.
//
// The host calls them one at a time: module_initialize after loading (with
// the stored settings block or none; maybe more than once), then any number
// of saving periods (module_start_saving ... module_stop_saving) and
// configuration periods (module_start_config ... module_stop_config), which
// may overlap, and last module_cleanup, which hands the settings block back.
// The host stops saving before it unloads the image, keeps the views it
// passes alive until the matching stop has returned, and never holds the
// view's window lock while it starts or stops saving.
//
// Settings block: 8 bytes, the radius as an IEEE 754 double, little-endian.
// It is allocated with malloc by module_cleanup and owned by the host from
// then on; module_initialize frees a block that it accepts.
#pragma once

#include "SupportDefs.h"

class BView;

// What the image defines with this is exported; everything else stays inside it.
#define MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {
void module_initialize(void* settings, int32 size);
void module_cleanup(void** settings, int32* size);
void module_start_saving(BView* view);
void module_stop_saving();
void module_start_config(BView* view);
void module_stop_config();
}

// The entry points' types, for a host that looks them up by name.
using module_initialize_func = void (*)(void*, int32);
using module_cleanup_func = void (*)(void**, int32*);
using module_view_func = void (*)(BView*);
using module_stop_func = void (*)();
