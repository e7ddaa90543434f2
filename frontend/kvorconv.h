// The three conversions that the run driver dispatches to. Each reads kvor_fi
// through the line reader, writes kvor_fo, and returns 1 for success.
#pragma once

int kvor_lib_recover();      // library in, normalised library out
int kvor_lib_part();         // library in, one component edited, library out
int kvor_padsnet_recover();  // netlist in, normalised netlist out
