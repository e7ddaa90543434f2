// The conversions to pictures: a library (legacy .lib through its legacy
// stores, or .kicad_sym) read whole into the model, then drawn as one SVG
// file per symbol, unit and body style into a directory, as one sheet, or
// as one HTML page. Nothing is written when the library cannot be read.
#pragma once

#include <sys/types.h>
#include <string>

// 1: the input (kvor_fi, named kvor_ifile) is a .kicad_sym file; 2: a
// .kicad_symdir folder named kvor_ifile (kvor_fi unused), read as KiCad 10
// reads it and joined into one library; 0: a legacy library. Set by the
// dispatch.
extern u_int8_t kvor_pic_input_sym;

// Into the existing directory kvor_ofile: NAME_unitN[_demorgan].svg per
// picture, each file replaced atomically. 1 when every file was written.
int kvor_pic_dir_recover();

// The sheet (SVG) and the page (HTML) to kvor_fo. 1 on success.
int kvor_pic_sheet_recover();
int kvor_pic_html_recover();

// A library's name from its path: the base name (a folder's without its
// trailing slashes) without its last extension.
std::string kvor_pic_library_name(const char* path);
