// Stand-ins for the writer branch's definitions until it is merged (this
// file goes at the merge): the pin tables and the arc fix.
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

const char* const kvor_sym_pin_types[] = {"input", "output", "bidirectional", "tri_state", "passive", "free", "unspecified",
                                          "power_in", "power_out", "open_collector", "open_emitter", "no_connect"};
const char* const kvor_sym_pin_shapes[] = {"line", "inverted", "clock", "inverted_clock", "input_low",
                                           "clock_low", "output_low", "edge_clock_high", "non_logic"};

void kvor_sym_arc_fix(KvorSymItem*, long) {}
