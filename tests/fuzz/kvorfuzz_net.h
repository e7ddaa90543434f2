// The netlist reader followed by the writer. An input is read into the
// stores, the stores are checked against each other, written, released;
// the output is then read, checked and written again. Properties:
//   - the stores agree with themselves: every signal's nodes are one run in
//     order, the runs cover the node store, every node names an existing part
//     (the first of its name) or a name no part has, texts fit their limit;
//   - the output reads back without error into the same records (the writer
//     loses and changes nothing that was read), and writing those again gives
//     the same bytes;
//   - release leaves every store empty (leaks are the sanitizer's to find);
//   - converted from a file on threads, cut at every signal, it gives the
//     result and the bytes of the conversion in one go.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "kvorfuzz.h"
#include "kvornet.h"

namespace kvorfuzz {

// The stores of one read, as plain values, for comparison.
struct NetSnapshot {
    std::vector<std::string> comps;    // name \0 footprint
    std::vector<std::string> nodes;    // type \0 component \0 pin
    std::vector<std::string> signals;  // name \0 ncount
};

inline std::string str_of(const u_int8_t* s) { return s ? reinterpret_cast<const char*>(s) : "(null)"; }

// Checks the stores after a read and takes their snapshot.
inline std::string check_net_stores(bool read_ok, NetSnapshot* snap)
{
    snap->comps.clear();
    snap->nodes.clear();
    snap->signals.clear();
    if ((kvor_padsnet_comp_count && !kvor_padsnet_comp) || (kvor_padsnet_node_count && !kvor_padsnet_node) ||
        (kvor_padsnet_signal_count && !kvor_padsnet_signal))
        return "a store has a count but no records";

    std::unordered_map<std::string, u_int32_t> first;
    for (u_int32_t i = 0; i < kvor_padsnet_comp_count; i++) {
        const KVOR_PADSNET_COMP& c = kvor_padsnet_comp[i];
        if (!c.name || !c.footprint) return "part " + std::to_string(i) + " without name or footprint";
        std::string name = str_of(c.name), fp = str_of(c.footprint);
        if (name.size() > KVOR_PADSNET_WORD || fp.size() > KVOR_PADSNET_WORD) return "part text past its limit";
        first.emplace(name, i);
        if (kvor_padsnet_comp_num(c.name) != static_cast<int>(first[name]))
            return "kvor_padsnet_comp_num(" + shown(name.data(), name.size()) + ") is not its first part";
        snap->comps.push_back(name + '\0' + fp);
    }
    for (u_int32_t i = 0; i < kvor_padsnet_node_count; i++) {
        const KVOR_PADSNET_NODE& n = kvor_padsnet_node[i];
        int names = ((n.type & KVOR_PADSNET_NAME_TEXT) ? 1 : 0) + ((n.type & KVOR_PADSNET_NAME_NUM) ? 1 : 0);
        int pins = ((n.type & KVOR_PADSNET_PIN_TEXT) ? 1 : 0) + ((n.type & KVOR_PADSNET_PIN_NUM) ? 1 : 0);
        if (names != 1 || pins != 1) return "node " + std::to_string(i) + " of type " + std::to_string(n.type);
        std::string comp;
        if (n.type & KVOR_PADSNET_NAME_NUM) {
            if (n.name.num >= kvor_padsnet_comp_count) return "node " + std::to_string(i) + " names no part";
            comp = str_of(kvor_padsnet_comp[n.name.num].name);
            if (first[comp] != n.name.num) return "node " + std::to_string(i) + " names a later part of its name";
        } else {
            if (!n.name.text) return "node " + std::to_string(i) + " without component text";
            comp = str_of(n.name.text);
            if (comp.size() > KVOR_PADSNET_WORD) return "node component past its limit";
            if (first.count(comp)) return "node " + std::to_string(i) + " keeps as text the name of a part";
        }
        std::string pin;
        if (n.type & KVOR_PADSNET_PIN_TEXT) {
            if (!n.pin.text) return "node " + std::to_string(i) + " without pin text";
            pin = "t" + str_of(n.pin.text);
            if (pin.size() - 1 > KVOR_PADSNET_WORD) return "node pin past its limit";
        } else {
            pin = "n" + std::to_string(n.pin.num);
        }
        snap->nodes.push_back(comp + '\0' + pin);
    }
    u_int64_t next = 0;
    for (u_int32_t i = 0; i < kvor_padsnet_signal_count; i++) {
        const KVOR_PADSNET_SIGNAL& s = kvor_padsnet_signal[i];
        if (!s.name) return "signal " + std::to_string(i) + " without name";
        if (strlen(reinterpret_cast<const char*>(s.name)) > KVOR_PADSNET_WORD) return "signal name past its limit";
        if (s.ncount && s.node != next)
            return "signal " + std::to_string(i) + " starts at node " + std::to_string(s.node) + ", not " +
                   std::to_string(next);
        next += s.ncount;
        if (next > kvor_padsnet_node_count) return "signal " + std::to_string(i) + " runs past the node store";
        snap->signals.push_back(str_of(s.name) + '\0' + std::to_string(s.ncount));
    }
    if (read_ok && next != kvor_padsnet_node_count)
        return std::to_string(kvor_padsnet_node_count - next) + " nodes belong to no signal";
    return "";
}

inline std::string check_net_released()
{
    if (kvor_padsnet_comp || kvor_padsnet_comp_count || kvor_padsnet_node || kvor_padsnet_node_count ||
        kvor_padsnet_signal || kvor_padsnet_signal_count)
        return "a store is not empty after kvor_padsnet_free";
    u_int8_t probe[] = "U1";
    if (kvor_padsnet_comp_num(probe) != -1) return "the name index outlives the part store";
    return "";
}

// One pass: read data, check, write into out, release.
inline std::string net_pass(const uint8_t* data, size_t size, bool with_fd, int* read_ok, int* print_ok,
                            NetSnapshot* snap, Output* out)
{
    FILE* f = open_input(data, size, with_fd);
    if (!f) return "cannot open the input stream";
    use_input(f);
    *read_ok = kvor_padsnet_read();
    end_input();
    std::string fail = check_net_stores(*read_ok != 0, snap);
    if (!begin_output(*out)) {
        kvor_padsnet_free();
        return "cannot open the output stream";
    }
    *print_ok = kvor_padsnet_print();
    end_output(*out);
    int freed = kvor_padsnet_free();
    if (fail.empty() && !freed) fail = "kvor_padsnet_free failed";
    if (fail.empty()) fail = check_net_released();
    if (fail.empty() && !out->ok) fail = "a write to the memory output failed";
    return fail;
}

inline std::string first_snapshot_difference(const NetSnapshot& a, const NetSnapshot& b)
{
    auto cmp = [](const char* what, const std::vector<std::string>& x, const std::vector<std::string>& y) -> std::string {
        if (x.size() != y.size())
            return std::string(what) + " count " + std::to_string(x.size()) + " read back as " + std::to_string(y.size());
        for (size_t i = 0; i < x.size(); i++)
            if (x[i] != y[i])
                return std::string(what) + " " + std::to_string(i) + " {" + shown(x[i].data(), x[i].size()) +
                       "} read back as {" + shown(y[i].data(), y[i].size()) + "}";
        return "";
    };
    std::string r = cmp("part", a.comps, b.comps);
    if (r.empty()) r = cmp("node", a.nodes, b.nodes);
    if (r.empty()) r = cmp("signal", a.signals, b.signals);
    return r;
}

// Texts that the netlist format cannot carry through kvor's quoting, so
// that a round trip may change them: a name, node component or pin that must
// be quoted (it holds a blank, it is a node's component and holds a ".", or a
// part name beginning with "#" or "*") and holds a double quote, or one that begins with a double quote (the
// reader can make one from ""x). Quotes are not escaped in this format.
// Footprints are read as a whole and are always compared.
inline bool unquotable(const NetSnapshot& s)
{
    for (const std::vector<std::string>* v : {&s.comps, &s.nodes, &s.signals}) {
        for (const std::string& t : *v) {
            size_t nul = t.find('\0');
            std::string a = t.substr(0, nul), b = nul == std::string::npos ? "" : t.substr(nul + 1);
            if (v == &s.nodes && !b.empty()) b = b.substr(1);  // the pin without its kind letter
            if (v == &s.comps) b.clear();  // the footprint
            for (const std::string* x : {&a, &b}) {
                bool quoted = x->find(' ') != std::string::npos ||
                              (v == &s.nodes && x == &a && x->find('.') != std::string::npos) ||
                              (v == &s.comps && x == &a && !x->empty() && ((*x)[0] == '#' || (*x)[0] == '*'));
                if ((quoted && x->find('"') != std::string::npos) || (!x->empty() && (*x)[0] == '"')) return true;
            }
        }
    }
    return false;
}

// The netlist conversion from a file on threads, cut at every signal,
// against the conversion in one go.
inline std::string check_net_parallel(const uint8_t* data, size_t size)
{
    return check_parallel(
        FileConversion{&kvor_padsnet_par_min, &kvor_padsnet_par_piece, &kvor_padsnet_par_threads,
                       kvor_padsnet_recover, "net", check_net_released},
        data, size);
}

inline std::string check_net(const uint8_t* data, size_t size)
{
    NetSnapshot s1, s2, s3;
    Output o1, o2, o3;
    int r1 = 0, w1 = 0, r2 = 0, w2 = 0, r3 = 0, w3 = 0;
    std::string fail = tagged("first read", net_pass(data, size, size % 2 == 1, &r1, &w1, &s1, &o1));
    if (fail.empty()) fail = tagged("reading the output", net_pass(reinterpret_cast<const uint8_t*>(o1.buf), o1.len, false, &r2, &w2, &s2, &o2));
    // A text the format cannot quote is refused by the writer; anything else
    // that was read is written, and reads back exactly.
    const bool refused = unquotable(s1);
    if (fail.empty() && r1 && !w1 && !refused) fail = "a netlist that was read cannot be written";
    if (fail.empty() && refused && w1) fail = "a text that cannot be quoted was written";
    const bool exact = fail.empty() && !refused;
    if (fail.empty() && exact && !r2) fail = "the writer's output does not read back";
    if (fail.empty() && w1 && !w2) fail = "the output of a complete write cannot be written again";
    if (fail.empty() && exact) fail = first_snapshot_difference(s1, s2);
    if (fail.empty() && exact && (o1.len != o2.len || memcmp(o1.buf, o2.buf, o1.len) != 0))
        fail = "a second conversion changes the output " + first_difference(o1.buf, o1.len, o2.buf, o2.len);
    // The same input once more gives the same output: no state survives a run.
    if (fail.empty()) fail = tagged("second run", net_pass(data, size, size % 2 == 0, &r3, &w3, &s3, &o3));
    if (fail.empty() && (r3 != r1 || w3 != w1 || o3.len != o1.len || memcmp(o3.buf, o1.buf, o1.len) != 0))
        fail = "a second run on the same input differs from the first";
    if (fail.empty()) fail = tagged("threads", check_net_parallel(data, size));
    free_output(o1);
    free_output(o2);
    free_output(o3);
    return fail;
}

} // namespace kvorfuzz
