// The questions of the part dialogue (kvorpart_ask.h).
#include "kvorpart_ask.h"

#include <cstring>

#include "kvorcon.h"
#include "kvorkey.h"
#include "kvorpart.h"

// Runs the dialogue on the console, one printed prompt and one read at a time, with all reads
// sharing the buffer r.ans. An empty answer selects the value of the existing component or pin, or
// a built-in default without one, and a typed flag tells the caller which case occurred. Each read
// overwrites r.ans, so an answer has to be parsed or copied before the next question. Results
// leave through the props struct, a return value or the caller's hooks, and for a pin the hooks
// run in the order next, old, named, done.
bool kvor_part_ask(KVOR_PART_ASK& r)
{
    r.ans[0] = 0;
    kvor_select(r.ans, sizeof r.ans, 1, 1);
    return r.ans[0] != 0;
}

namespace {

// Asks a number question (prompt prints it with its default) until the
// answer is empty (false) or a typed number within lo to hi (true, *v).
template <class Prompt>
bool kvor_part_ask_number(KVOR_PART_ASK& r, const char* what, long lo, long hi, Prompt prompt, long* v)
{
    for (;;) {
        prompt();
        if (!kvor_part_ask(r)) return false;
        // Text without leading digits parses as 0, so "abc" is accepted where lo is 0, and "12x"
        // counts as 12.
        long n = kvor_part_number(r.ans);
        if (n >= lo && n <= hi) {
            *v = n;
            return true;
        }
        kvor_error("%s {%s} out of range %ld to %ld\r\n", what, r.ans, lo, hi);
    }
}

// A yes/no question whose default is dflt: the answer, typed or not.
u_int8_t kvor_part_ask_yes(KVOR_PART_ASK& r, u_int8_t dflt, bool* typed)
{
    *typed = kvor_part_ask(r);
    return *typed ? static_cast<u_int8_t>(kvor_part_yes(r.ans)) : dflt;
}

// One bracketed option of a question: "[X]" for the default, "X" otherwise.
std::string kvor_part_option(const char* word, bool dflt) { return dflt ? std::string("[") + word + "]" : word; }

void kvor_part_etype_ask(KVOR_PART_ASK& r, const KVOR_PART_OLD_PIN* oldpin, KVOR_PART_PIN_ANSWER& a)
{
    // The order must match the labels in the prompt below. Case matters for W and w, which are
    // different types.
    static const char letters[10] = {'I', 'O', 'B', 'T', 'P', 'U', 'W', 'w', 'C', 'E'};
    char dflt = oldpin && kvor_part_etype_known(oldpin->etype) ? static_cast<char>(oldpin->etype) : 'I';
    std::string o[10];
    for (int i = 0; i < 10; i++) {
        char w[2] = {letters[i], 0};
        o[i] = kvor_part_option(w, letters[i] == dflt);
    }
    kvor_printf("Pin etype %s-Input,%s-Output,%s-Bibidirectional,%s-Tristate,%s-Passive,\r\n%s-Unspec,%s-power "
                "in,%s-power out,%s-open collector,%s-open emitor ",
                o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(), o[5].c_str(), o[6].c_str(),
                o[7].c_str(), o[8].c_str(), o[9].c_str());
    a.typed_etype = kvor_part_ask(r);
    // The empty answer takes the old pin's own letter, not the bracketed one: an old 'N' is shown
    // as [I] but stays 'N'.
    if (a.typed_etype)
        a.etype = kvor_part_etype(r.ans);
    else
        a.etype = oldpin ? oldpin->etype : 'I';
}

void kvor_part_shape_ask(KVOR_PART_ASK& r, const KVOR_PART_OLD_PIN* oldpin, KVOR_PART_PIN_ANSWER& a)
{
    static const char* const words[7] = {"L", "I", "C", "IC", "LI", "LC", "V"};
    // A shape code outside the table is shown as [L], yet an empty answer below still keeps that
    // code.
    const char* dflt = oldpin ? kvor_part_shape_word(oldpin->shape) : "L";
    std::string o[7];
    for (int i = 0; i < 7; i++) o[i] = kvor_part_option(words[i], strcmp(words[i], dflt) == 0);
    kvor_printf("Pin shape %s-Line,%s-invert,%s-clock,%s-clock invert,%s-low in,\r\n%s-low clock,%s-low out ",
                o[0].c_str(), o[1].c_str(), o[2].c_str(), o[3].c_str(), o[4].c_str(), o[5].c_str(), o[6].c_str());
    a.typed_shape = kvor_part_ask(r);
    if (a.typed_shape)
        a.shape = kvor_part_shape(r.ans);
    else
        a.shape = oldpin ? oldpin->shape : 0;
}

} // namespace

void kvor_part_ask_properties(KVOR_PART_ASK& r, const KVOR_PART_OLD* old, const char* part, KVOR_PART_PROPS& p,
                              const std::function<void(int what, const KVOR_PART_PROPS& props)>& stored)
{
    kvor_printf("Name [%s] ", part);
    p.typed_name = kvor_part_ask(r);
    // The string copies the text, which the Reference question then overwrites in r.ans.
    p.name = p.typed_name ? r.ans : part;
    stored(0, p);

    const char* oldref = old && old->reference ? old->reference : "U";
    kvor_printf("Reference ");
    kvor_printf("[%s] ", oldref);
    p.typed_reference = kvor_part_ask(r);
    p.reference = p.typed_reference ? r.ans : oldref;
    stored(1, p);

    long v;
    // The default is set first because an empty answer leaves v unset. It skips the range check,
    // so an old value outside the limits is kept.
    p.offset = old ? old->offset : 100;
    p.typed_offset = kvor_part_ask_number(
        r, "Text offset", 0, KVOR_PART_OFFSET_MAX,
        [&] {
            kvor_printf("Text offset ");
            kvor_printf("[%d] ", old ? old->offset : 100);
        },
        &v);
    if (p.typed_offset) p.offset = static_cast<int32_t>(v);

    kvor_printf("Display pin number ");
    kvor_printf("%s", !old || old->pinnumvis ? "[Y]/n " : "y/[N] ");
    // A typed answer is yes only if it starts with Y or y; other text gives 0.
    p.pinnumvis = kvor_part_ask_yes(r, old ? old->pinnumvis : 1, &p.typed_pinnumvis);

    kvor_printf("Display pin name ");
    kvor_printf("%s", !old || old->pinnamvis ? "[Y]/n " : "y/[N] ");
    p.pinnamvis = kvor_part_ask_yes(r, old ? old->pinnamvis : 1, &p.typed_pinnamvis);

    p.units = old ? old->units : 1;
    p.typed_units = kvor_part_ask_number(
        r, "Unit count", 0, KVOR_PART_UNITS_MAX,
        [&] {
            kvor_printf("Unit count ");
            kvor_printf("[%d] ", old ? old->units : 1);
        },
        &v);
    if (p.typed_units) p.units = static_cast<u_int16_t>(v);

    kvor_printf("Unit can't be swapped ");
    // An old value of 2 shows [N] and survives an empty answer as 2, while a typed answer gives 0
    // or 1.
    kvor_printf("%s", old && old->unitlock != 0 && old->unitlock != 2 ? "[Y]/n " : "[N]/y ");
    p.unitlock = kvor_part_ask_yes(r, old ? old->unitlock : 0, &p.typed_unitlock);

    kvor_printf("Power component ");
    kvor_printf("%s", !old ? "[N]/y " : old->power ? "[Y]/n " : "y/[N] ");
    p.power = kvor_part_ask_yes(r, old ? old->power : 0, &p.typed_power);
}

void kvor_part_ask_aliases(KVOR_PART_ASK& r, const KVOR_PART_OLD* old,
                           const std::function<int(u_int32_t i, const char* name, bool typed)>& add)
{
    for (u_int32_t i = 0;; i++) {
        kvor_printf("Alias,");
        const char* offered = nullptr;
        if (old && i < old->aliases.size()) {
            offered = old->aliases[i];
            if (offered) {
                if (i > 0) kvor_printf(",");
                kvor_printf("[%s]", offered);
            }
            kvor_printf(".");
        }
        kvor_printf("Enter to terminate ");
        bool typed = kvor_part_ask(r);
        // A typed name points into r.ans, so add must copy it if it is to outlast the next
        // question.
        const char* name = typed ? r.ans : offered;
        // With old aliases A and B, three empty answers call add for A and B, then end the list
        // here. An empty answer at a null place ends it too, even if more aliases follow.
        if (!name) break;
        if (!add(i, name, typed)) break;
    }
}

u_int32_t kvor_part_ask_pin_count(KVOR_PART_ASK& r, u_int32_t dflt)
{
    long v;
    if (kvor_part_ask_number(
            r, "Pin count", 0, KVOR_PART_PINS_MAX,
            [&] {
                kvor_printf("Pin count ");
                kvor_printf("[%d] ", static_cast<int>(dflt));
            },
            &v))
        return static_cast<u_int32_t>(v);
    // The default is returned without a range check.
    return dflt;
}

int kvor_part_ask_pins(KVOR_PART_ASK& r, u_int32_t n, const KVOR_PART_PIN_HOOKS& h)
{
    u_int32_t prev = 0;
    // The loop counts questions, not distinct pins, so a number typed twice uses up two of the n
    // turns.
    for (u_int32_t k = 0; k < n; k++) {
        KVOR_PART_PIN_ANSWER a;
        u_int32_t next = h.next(prev);
        kvor_printf("Pin number %d ", static_cast<int>(next));
        a.num = next;
        if (kvor_part_ask(r)) {
            a.num = static_cast<u_int32_t>(kvor_part_number(r.ans));
            // Pin 0 cannot be answered: "0" or text without a number becomes pin 1.
            if (a.num == 0) a.num = 1;
        }
        KVOR_PART_OLD_PIN oldrec;
        // The lookup uses the answered number, not the offered one, so the defaults below belong
        // to the pin really chosen.
        const KVOR_PART_OLD_PIN* oldpin = h.old(a.num, &oldrec) ? &oldrec : nullptr;

        kvor_printf("Pin name ");
        if (oldpin && oldpin->name)
            kvor_printf("[%s] ", oldpin->name);
        else
            kvor_printf("[%d] ", static_cast<int>(a.num));
        a.typed_name = kvor_part_ask(r);
        if (a.typed_name)
            a.name = r.ans;
        else if (oldpin && oldpin->name)
            a.name = oldpin->name;
        else
            a.name = std::to_string(static_cast<int>(a.num));
        // Stopping here skips done for this pin, but the function still returns 1.
        if (!h.named(a)) break;
        // The next offer follows the answered number: where next gives prev + 1, typing 7 makes 8
        // the following offer.
        prev = a.num;

        kvor_part_etype_ask(r, oldpin, a);
        kvor_part_shape_ask(r, oldpin, a);
        int go = h.done(a);
        if (go < 0) return -1;
        if (!go) break;
    }
    return 1;
}
