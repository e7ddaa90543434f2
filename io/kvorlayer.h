// The layer name table: a growable table of named layers, each name with a
// number. No conversion fills it; the run driver only empties it at start.
// kvor_layer_count is the number of slots (the capacity), not of layers.
#pragma once

#include <sys/types.h>

struct KVOR_LAYER {
    u_int8_t* name;  // owned; null for an empty slot
    int num;
};

extern KVOR_LAYER* kvor_layer;
extern u_int32_t kvor_layer_count;

int kvor_layer_clear(KVOR_LAYER* layer);           // 1; 0 for null
int kvor_layers_print();                           // "%d. %s %d\r\n" per named slot; 0 without array
int kvor_layer_alloc(unsigned int count);          // grows; 0 after a message when memory runs out
int kvor_layer_add(u_int32_t* pos, u_int8_t* name, int num);  // slot index used; 0 on failure
int kvor_layer_free();                             // releases everything; 1
int kvor_layer_num(u_int8_t* name);                // slot of the name, -1 when absent
