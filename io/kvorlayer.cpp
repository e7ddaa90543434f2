#include "kvorlayer.h"

#include <cstdlib>
#include <cstring>

#include "kvorcon.h"
#include "kvorstore.h"

KVOR_LAYER* kvor_layer = nullptr;
u_int32_t kvor_layer_count = 0;
static KVOR_STORE_REAL<KVOR_LAYER> kvor_layer_real;

int kvor_layer_clear(KVOR_LAYER* layer)
{
    if (!layer) return 0;
    layer->name = nullptr;
    layer->num = 0;
    return 1;
}

int kvor_layers_print()
{
    if (!kvor_layer) return 0;
    for (u_int32_t i = 0; i < kvor_layer_count; i++)
        if (kvor_layer[i].name)
            kvor_printf("%d. %s %d\r\n", static_cast<int>(i), reinterpret_cast<char*>(kvor_layer[i].name),
                        kvor_layer[i].num);
    return 1;
}

int kvor_layer_alloc(unsigned int count)
{
    if (!kvor_store_alloc(kvor_layer, kvor_layer_count, kvor_layer_real, count, kvor_layer_clear)) {
        kvor_error("Layer buffer allocation error\r\n");
        return 0;
    }
    return 1;
}

int kvor_layer_add(u_int32_t* pos, u_int8_t* name, int num)
{
    if (!name) return 0;
    u_int32_t slot;
    if (pos) {
        slot = *pos;
    } else {
        slot = 0;
        while (slot < kvor_layer_count && kvor_layer[slot].name) slot++;
    }
    if (slot >= kvor_layer_count) {
        if (!kvor_layer_alloc(100) || slot >= kvor_layer_count) {
            kvor_error("Error layer allocate\r\n");
            return 0;
        }
    }
    u_int8_t* copy = kvor_strdup(name);
    if (!copy) {
        kvor_error("Memory alloc error\r\n");
        return 0;
    }
    free(kvor_layer[slot].name);
    kvor_layer[slot].name = copy;
    kvor_layer[slot].num = num;
    if (pos) (*pos)++;
    return static_cast<int>(slot);
}

int kvor_layer_free()
{
    return kvor_store_free(kvor_layer, kvor_layer_count, kvor_layer_real, [](KVOR_LAYER* l) {
        free(l->name);
        l->name = nullptr;
    });
}

int kvor_layer_num(u_int8_t* name)
{
    if (!name || !kvor_layer) return -1;
    for (u_int32_t i = 0; i < kvor_layer_count; i++)
        if (kvor_layer[i].name &&
            strcmp(reinterpret_cast<char*>(kvor_layer[i].name), reinterpret_cast<char*>(name)) == 0)
            return static_cast<int>(i);
    return -1;
}
