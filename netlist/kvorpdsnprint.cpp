// The netlist writer and the netlist conversion.
//
// Every line ends with "\r\n". A text that holds a blank (or is empty where a
// word must stand) is written between double quotes, which the reader takes
// off again. Every byte goes through kvor_out*; the writers stop at the first
// failed write.
#include <cstring>

#include "kvor.h"
#include "kvorcon.h"
#include "kvorconv.h"
#include "kvorio.h"
#include "kvorout.h"
#include "kvorpdsn.h"

namespace {

// Writes text, quoted when it holds a blank or, with quote_empty, is empty.
int out_text(const u_int8_t* text, bool quote_empty)
{
    const char* s = reinterpret_cast<const char*>(text);
    if (kvor_space(text) || (quote_empty && !s[0]))
        return kvor_outc('"') && kvor_outs(s) && kvor_outc('"');
    return kvor_outs(s);
}

} // namespace

int kvor_padsnet_comp_print(KVOR_PADSNET_COMP* comp)
{
    if (!comp || !kvor_fo || !comp->name || !comp->footprint) return 0;
    if (!out_text(comp->name, true)) return 0;
    if (comp->footprint[0] && !(kvor_outc(' ') && out_text(comp->footprint, false))) return 0;
    return kvor_outs("\r\n");
}

int kvor_padsnet_node_print(KVOR_PADSNET_NODE* node)
{
    if (!node || !kvor_fo) return 0;
    const u_int8_t* comp;
    if (node->type & KVOR_PADSNET_NAME_TEXT) {
        comp = node->name.text;
    } else if (node->type & KVOR_PADSNET_NAME_NUM) {
        if (node->name.num >= kvor_padsnet_comp_count || !kvor_padsnet_comp[node->name.num].name) {
            kvor_error("Node out of padsnet component buffer error,component number {%d},component count {%d}\r\n",
                       static_cast<int>(node->name.num), static_cast<int>(kvor_padsnet_comp_count));
            return 0;
        }
        comp = kvor_padsnet_comp[node->name.num].name;
    } else {
        kvor_error("Node unknown component reference type {%d} error\r\n", node->type);
        return 0;
    }
    if (!comp || !out_text(comp, false) || !kvor_outc('.')) return 0;
    if (node->type & KVOR_PADSNET_PIN_TEXT) {
        if (!node->pin.text) return 0;
        return out_text(node->pin.text, false);
    }
    if (node->type & KVOR_PADSNET_PIN_NUM) return kvor_out_int(static_cast<int>(node->pin.num));
    kvor_error("Node unknown component reference type {%d} error\r\n", node->type);
    return 0;
}

int kvor_padsnet_signal_print(KVOR_PADSNET_SIGNAL* signal)
{
    if (!signal || !kvor_fo || !signal->name) return 0;
    if (!(kvor_outs("*SIGNAL* ") && out_text(signal->name, true) && kvor_outs("\r\n"))) return 0;
    int result = 1;
    for (u_int32_t i = 0; i < signal->ncount; i++) {
        if (static_cast<unsigned long long>(signal->node) + i >= kvor_padsnet_node_count) {
            kvor_error("Error, out of node buffer, signale name {%s},start node number {%d}, ignal nodes count "
                       "{%d},nodes total count {%d}\r\n",
                       reinterpret_cast<char*>(signal->name), static_cast<int>(signal->node),
                       static_cast<int>(signal->ncount), static_cast<int>(kvor_padsnet_node_count));
            result = 0;
            break;
        }
        if (!kvor_padsnet_node_print(&kvor_padsnet_node[signal->node + i])) result = 0;
        if (!kvor_outc(' ')) return 0;
        if ((i + 1) % 8 == 0 && !kvor_outs("\r\n")) return 0;
    }
    if (!kvor_outs("\r\n")) return 0;
    return result;
}

int kvor_padsnet_print()
{
    if (!kvor_fo) return 0;
    int result = 1;
    if (!kvor_outs("*PADS-PCB*\r\n*PART*\r\n")) return 0;
    for (u_int32_t i = 0; i < kvor_padsnet_comp_count; i++) {
        if (!kvor_padsnet_comp_print(&kvor_padsnet_comp[i])) result = 0;
        if (!kvor_out_ok()) return 0;
    }
    if (!kvor_outs("\r\n*NET*\r\n")) return 0;
    for (u_int32_t i = 0; i < kvor_padsnet_signal_count; i++) {
        if (!kvor_padsnet_signal_print(&kvor_padsnet_signal[i])) result = 0;
        if (!kvor_out_ok()) return 0;
    }
    if (!kvor_outs("*END*\r\n")) return 0;
    return result;
}

int kvor_padsnet_recover()
{
    int r = kvor_padsnet_read();
    int w = kvor_padsnet_print();
    int f = kvor_padsnet_free();
    return r && w && f;
}
