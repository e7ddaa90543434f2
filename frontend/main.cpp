#include <new>
#include <system_error>

#include "kvor.h"
#include "kvorcon.h"
#include "kvordiff_cli.h"
#include "kvordir.h"
#include "kvorfile.h"
#include "kvorlint_cli.h"

int main(int argc, char** argv)
{
    // Memory (or a thread) that ran out where no module took it as a
    // failure of its own: the run fails as a failed read does, with a
    // message, and no output replaced (--diff and --lint: status 2, trouble).
    try {
        return kvor_main(argc, argv);
    } catch (const std::bad_alloc&) {
        kvor_error("kvor: out of memory\n");
    } catch (const std::system_error& e) {
        kvor_error("kvor: %s\n", e.what());
    }
    kvor_output_abandon();
    kvor_dir_abandon();
    return kvor_diff_asked(argc, argv) || kvor_lint_wanted(argc, argv) ? 2 : KVOR_EXIT_FAIL;
}
