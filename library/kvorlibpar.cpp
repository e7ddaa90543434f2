// The library conversion on several threads.
//
// Why the parts give the whole file's result: a part after the first starts
// at a line (one that begins "DEF "), and every part is read with the line
// ends of the whole file (its first line end decides whether a CR alone ends
// a line, see kvor_cr_lines; a part on its own could decide otherwise). The
// reader of definitions keeps nothing from one definition to the next but
// the stores, and a part reads without a fault only when its input ends
// between two definitions. So if every part before it read to its end
// without a fault, the reader of the whole file stands exactly there
// between two definitions too, having
// read the same lines the same way; the part's own reading is then the
// whole file's reading of those lines. The records of a part refer to each
// other by their places in the part's stores, and the writers look at
// nothing else, so each part is written as the whole file's writer would
// write its definitions. A part that fails says only that this reasoning
// does not hold (or that memory ran out); the whole file then decides.
#include "kvorlibpar.h"

#include <vector>

#include "kvorcon.h"
#include "kvorio.h"
#include "kvorlib.h"
#include "kvorlibcomp.h"
#include "kvorlibhdr.h"
#include "kvorout.h"

size_t kvor_lib_par_min = 1u << 20;
size_t kvor_lib_par_piece = 0;
unsigned kvor_lib_par_threads = 0;

namespace {

// Converts one part on this thread: its output in memory. 1 on success: it
// was read and written, and had nothing to say (a warning too is said by
// the conversion in one go, where it belongs among the others). The first part
// holds the header; a cut is made before every line "DEF ...", which starts
// a definition in every library that reads (where it does not, the part
// before it fails and the whole file decides).
int convert_piece(KvorParPiece* p, size_t index, void* context)
{
    bool first = index == 0;
    unsigned long said = kvor_con_dropped;
    kvor_read_memory(p->data, p->size);
    kvor_read_cr_lines_set(*static_cast<const int*>(context));
    kvor_out_memory();
    int ok = kvor_lib_read_part(first ? 1 : 0);
    if (ok && kvor_read_error()) ok = 0;
    if (ok && !kvor_lib_print_part(first ? 1 : 0, 0)) ok = 0;
    if (!kvor_out_ok() || kvor_con_dropped != said) ok = 0;
    kvor_lib_free();
    p->out = kvor_out_memory_take(&p->out_size);
    kvor_read_reset();
    kvor_out_reset();
    return ok;
}

} // namespace

int kvor_lib_recover_parallel(KvorLibWhole* whole)
{
    unsigned count = 0;
    if (!kvor_par_start(whole, kvor_lib_par_min, kvor_lib_par_threads, &count)) return -1;
    size_t size = whole->size;

    int result = -1;
    try {
        std::vector<KvorParPiece> pieces;
        int cr = kvor_cr_lines(whole->data, size);
        kvor_par_cut(whole->data, size, 0, kvor_par_piece_size(size, count, kvor_lib_par_piece), "DEF ", &pieces,
                     cr);
        if (pieces.size() > 1 && kvor_par_run(&pieces, count, convert_piece, &cr)) {
            kvor_lib_end_print();
            kvor_out_push();
            result = kvor_out_ok();
        }
    } catch (...) {
        result = -1;
    }
    if (result >= 0) return result;
    kvor_par_fallback(whole);
    return -1;
}
