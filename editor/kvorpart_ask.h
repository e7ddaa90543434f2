// The questions of the part dialogue, shared by the editor of a legacy
// library (kvorpart.cpp) and of a KiCad 6+ symbol library
// (kvorpart_sym.cpp): the properties, the aliases, the pin count and each
// pin's number, name, type and shape, with their texts and defaults. What
// an answer is stored in is the caller's: the existing component's values
// come in as plain values, the answers go out through the caller's hooks.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The state of one dialogue: the answer buffer and the result flag (1 until
// the first reported failure).
struct KVOR_PART_ASK {
    char ans[64] = {};
    int rvl = 1;
};

// The values of the existing component that the questions offer.
struct KVOR_PART_OLD {
    const char* reference = nullptr;  // null: none ("U" offered)
    int32_t offset = 100;             // text offset, mils
    u_int8_t pinnumvis = 1, pinnamvis = 1;
    u_int16_t units = 1;
    u_int8_t unitlock = 0;  // 1 locked, 2 swappable as read, 0
    u_int8_t power = 0;
    // The aliases offered one by one; null at a place where none can be
    // offered (the question is then asked without one).
    std::vector<const char*> aliases;
    u_int32_t pcount = 0;
};

// The values of an existing pin that the pin questions offer.
struct KVOR_PART_OLD_PIN {
    const char* name = nullptr;  // null: none (the number offered)
    u_int8_t etype = 'I';        // a letter of the table, or another one kept as it is
    u_int16_t shape = 0;         // letters of the legacy shape word, first in the low byte
};

// The answers to the property questions. typed tells which were answered;
// the others hold the default.
struct KVOR_PART_PROPS {
    std::string name, reference;
    int32_t offset = 100;
    u_int8_t pinnumvis = 1, pinnamvis = 1;
    u_int16_t units = 1;
    u_int8_t unitlock = 0, power = 0;
    bool typed_name = false, typed_reference = false, typed_offset = false, typed_pinnumvis = false,
         typed_pinnamvis = false, typed_units = false, typed_unitlock = false, typed_power = false;
};

// The answers for one pin.
struct KVOR_PART_PIN_ANSWER {
    u_int32_t num = 0;
    std::string name;  // as answered or offered (the store turns blanks into '_')
    u_int8_t etype = 'I';
    u_int16_t shape = 0;
    bool typed_name = false, typed_etype = false, typed_shape = false;
};

// Reads one answer into the emptied buffer; true when something was typed.
// A failed read counts as an empty answer.
bool kvor_part_ask(KVOR_PART_ASK& r);

// The property questions, name to power component, in their order. old is
// the existing component or null; part the name given with --part. stored
// is called right after the name and right after the reference were
// answered (what 0 means, 1 the reference), with the props filled so far.
void kvor_part_ask_properties(KVOR_PART_ASK& r, const KVOR_PART_OLD* old, const char* part, KVOR_PART_PROPS& props,
                              const std::function<void(int what, const KVOR_PART_PROPS& props)>& stored);

// The alias questions: the existing aliases are offered one after the
// other; the list ends with an empty answer once none is offered. add is
// called for each alias of the list (typed, or the offered one kept), with
// i its place (from 0) and typed whether it was typed; when add returns 0
// the list ends.
void kvor_part_ask_aliases(KVOR_PART_ASK& r, const KVOR_PART_OLD* old,
                           const std::function<int(u_int32_t i, const char* name, bool typed)>& add);

// The pin count question: the answer (within 0 to KVOR_PART_PINS_MAX), or
// dflt for an empty one.
u_int32_t kvor_part_ask_pin_count(KVOR_PART_ASK& r, u_int32_t dflt);

// The hooks of the pin questions.
struct KVOR_PART_PIN_HOOKS {
    // The number offered after the pin numbered prev (0 before the first).
    std::function<u_int32_t(u_int32_t prev)> next;
    // The existing pin of number num into *pin; 0 when there is none.
    std::function<int(u_int32_t num, KVOR_PART_OLD_PIN* pin)> old;
    // The name was answered: 1 to go on, 0 to ask no further pin.
    std::function<int(const KVOR_PART_PIN_ANSWER& a)> named;
    // All of a pin was answered: 1 to go on, 0 to ask no further pin, -1 to
    // end the dialogue at once (kvor_part_ask_pins then returns -1).
    std::function<int(const KVOR_PART_PIN_ANSWER& a)> done;
};

// The questions of n pins: number, name, electrical type and shape each.
// 1 when they ran to their end or a hook stopped them; -1 when done asked
// to end the dialogue.
int kvor_part_ask_pins(KVOR_PART_ASK& r, u_int32_t n, const KVOR_PART_PIN_HOOKS& h);
