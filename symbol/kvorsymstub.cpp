// Stand-in for the writer branch's arc fix until it is merged (this file
// goes at the merge; the pin tables are the writer's).
#include "kvorsymlib.h"
#include "kvorsymnorm.h"

void kvor_sym_arc_fix(KvorSymItem*, long) {}
