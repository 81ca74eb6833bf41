/*
 * A two-pass text assembler for the virtual CPU's code section, and a disassembler that prints
 * code words in the same notation. Assembler::Run reads the text line by line twice. The first
 * pass records every label's code offset and takes unknown labels and symbols as 0; the second
 * emits again with all of them known. Each line loses its ';' comment, may be split at '|' into
 * packed zero-operand opcodes, and may begin with a label. What is left is either a directive that
 * fills the scImageBuilder or an instruction encoded through vcpu_Emit into the shared buffer
 * g_vcpuCode, which Run saves and restores.
 */
#include "duravo/scvr/src/vcpu_asm.h"

#include "duravo/scvr/src/scapi.h"
#include "duravo/scvr/src/vcpu.h"
#include "duravo/scvr/src/vcpu_emit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Names for the special registers, with the numbers of vcpuRegister. ParseRegister and RegName
// both read it, so assembly and disassembly use the same aliases.
struct AliasReg {
    const char* name;
    int reg;
};
const AliasReg kAliases[] = {
    {"cb", 240}, {"db", 241}, {"kb", 242}, {"sb", 243}, {"ip", 244}, {"sp", 245},
    {"fp", 246}, {"len", 247}, {"esp", 248}, {"cli", 249}, {"opt", 251},
};

// Index 0 is the only operand of a one-operand opcode (DPUSH, DNEG); index 1 is the second operand
// of a two-operand one. A true result makes a plain number an 8-byte double immediate and makes
// the disassembler read two words.
bool IsDoubleOperand(int op, int index)
{
    if (index == 0)
        return op == vcpu_DPUSH || op == vcpu_DNEG;
    return (op >= vcpu_DADD && op <= vcpu_DCMPNL) || op == vcpu_DMOV || op == vcpu_DFIX;
}

// The uint8_t cast keeps bytes above 127 from reaching isspace as negative values.
std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a])))
        ++a;
    while (b > a && std::isspace(uint8_t(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// Splits operands at commas outside brackets and quotes.
std::vector<std::string> SplitOperands(const std::string& s)
{
    // A '"' toggles quoting, and brackets nest only outside quotes. Examples: "r1, [k 4]" gives
    // {"r1", "[k 4]"}, empty text gives no operands, and "r1," gives {"r1", ""}, so a trailing
    // comma shows up in the operand count.
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quote = false;
    for (char c : s) {
        if (c == '"')
            quote = !quote;
        if (!quote && c == '[')
            ++depth;
        if (!quote && c == ']')
            --depth;
        if (!quote && depth == 0 && c == ',') {
            out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!Trim(cur).empty() || !out.empty())
        out.push_back(Trim(cur));
    return out;
}

// Aliases match in any case; otherwise "r" and a decimal 0..255 is required. "r", "r1x", "r256"
// and "r-1" all give -1.
int ParseRegister(const std::string& t)
{
    const std::string s = Lower(t);
    for (const AliasReg& a : kAliases)
        if (s == a.name)
            return a.reg;
    if (s.size() >= 2 && s[0] == 'r' && std::isdigit(uint8_t(s[1]))) {
        char* end = nullptr;
        const long n = std::strtol(s.c_str() + 1, &end, 10);
        if (*end == 0 && n >= 0 && n <= 255)
            return int(n);
    }
    return -1;
}

// labels_ is kept across both passes, so pass 1 resolves forward references with pass 0's offsets.
// consts_, imports_ and the builder start afresh on each pass.
class Assembler {
public:
    explicit Assembler(scImageBuilder& out) : out_(out) {}

    bool Run(const std::string& text, std::string* error)
    {
        // g_vcpuCode is global and vcpu_ResetCode clears it; the copy restored after the passes
        // leaves any code being emitted elsewhere as it was.
        const vcpuCodeBuffer saved = g_vcpuCode;
        bool ok = true;
        // Pass 1 runs only when pass 0 succeeded, and its output is the one kept.
        for (pass_ = 0; pass_ < 2 && ok; ++pass_) {
            // Without this reset, a second pass would add every export, import, constant and init
            // entry twice.
            out_ = scImageBuilder();
            vcpu_ResetCode();
            consts_.clear();
            imports_.clear();
            line_ = 0;
            size_t at = 0;
            // The '<=' also reads a last line that has no newline; text ending in '\n' yields one
            // extra empty line, which is skipped.
            while (ok && at <= text.size()) {
                size_t nl = text.find('\n', at);
                if (nl == std::string::npos)
                    nl = text.size();
                ++line_;
                ok = Line(text.substr(at, nl - at));
                at = nl + 1;
            }
            vcpu_Align();
            out_.code.assign(vcpu_CodeData(), vcpu_CodeData() + vcpu_CodePosition());
        }
        g_vcpuCode = saved;
        if (!ok && error)
            *error = "line " + std::to_string(line_) + ": " + error_;
        return ok;
    }

private:
    bool Fail(const std::string& why)
    {
        error_ = why;
        return false;
    }

    // A ';' inside quotes belongs to the text and does not start a comment.
    bool Line(std::string s)
    {
        // Strip the comment (outside quotes).
        bool quote = false;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '"')
                quote = !quote;
            if (s[i] == ';' && !quote) {
                s.resize(i);
                break;
            }
        }
        s = Trim(s);
        if (s.empty())
            return true;
        // Packed zero-operand opcodes as the disassembler prints them.
        if (s.find('|') != std::string::npos && s.find('"') == std::string::npos) {
            // Each part between bars is assembled as a line of its own, so "RET | WAIT" emits two
            // opcodes. Lines holding a quote are never split, so that a '|' inside text survives.
            size_t at = 0;
            for (;;) {
                const size_t bar = s.find('|', at);
                if (!Line(s.substr(at, bar == std::string::npos ? std::string::npos : bar - at)))
                    return false;
                if (bar == std::string::npos)
                    return true;
                at = bar + 1;
            }
        }
        // Label.
        const size_t colon = s.find(':');
        // The colon counts only before any space, tab, '[' or quote. So "loop: jmp @loop" defines
        // a label, while `.const s, "a:b"` does not.
        if (colon != std::string::npos && s.find_first_of(" \t[\"") > colon) {
            const std::string name = s.substr(0, colon);
            // Aligning first puts the label's offset on the word that the next instruction starts.
            vcpu_Align();
            // The duplicate check runs only in pass 0, because pass 1 assigns every label again.
            if (pass_ == 0 && labels_.count(name))
                return Fail("label " + name + " defined twice");
            labels_[name] = vcpu_CodePosition();
            // The rest of the line is handled as a line of its own, so a label and an instruction
            // can share it.
            return Line(s.substr(colon + 1));
        }
        // word is never empty here, because s was trimmed and is not empty.
        size_t sp = s.find_first_of(" \t");
        const std::string word = s.substr(0, sp);
        const std::vector<std::string> ops = SplitOperands(sp == std::string::npos ? "" : s.substr(sp + 1));
        if (word[0] == '.')
            return Directive(Lower(word), ops);
        return Instruction(word, ops);
    }

    // Accepted forms are "@label" (the label's offset), "@12" or "@-4" (a plain number), "$name"
    // (see Symbol), 'c' (the byte value), and anything strtoll reads with base 0, such as 10, 0x1F
    // or 017.
    bool Number(const std::string& t, int64_t& v)
    {
        if (t.empty())
            return false;
        if (t[0] == '@') {
            const std::string name = t.substr(1);
            if (!name.empty() && (std::isdigit(uint8_t(name[0])) || name[0] == '-'))
                return Number(name, v);
            auto it = labels_.find(name);
            if (it == labels_.end()) {
                if (pass_ == 0) {
                    v = 0;
                    return true;
                }
                return Fail("unknown label " + name);
            }
            v = it->second;
            return true;
        }
        if (t[0] == '$')
            return Symbol(t.substr(1), v);
        if (t.size() == 3 && t[0] == '\'' && t[2] == '\'') {
            v = uint8_t(t[1]);
            return true;
        }
        char* end = nullptr;
        const long long n = std::strtoll(t.c_str(), &end, 0);
        if (end == t.c_str() || *end != 0)
            return Fail("bad number " + t);
        v = n;
        return true;
    }

    // Lookup order is constants (offset in the constant section), then imports (the builder's slot
    // for the import's index), then labels. In pass 0 an unknown name is 0, so it may be used
    // before its definition.
    bool Symbol(const std::string& name, int64_t& v)
    {
        if (auto it = consts_.find(name); it != consts_.end()) {
            v = it->second;
            return true;
        }
        for (size_t i = 0; i < imports_.size(); ++i) {
            if (imports_[i] == name) {
                v = out_.ImportSlot(i);
                return true;
            }
        }
        if (auto it = labels_.find(name); it != labels_.end()) {
            v = it->second;
            return true;
        }
        if (pass_ == 0) {
            v = 0;
            return true;
        }
        return Fail("unknown symbol " + name);
    }

    bool Text(const std::string& t, std::string& out)
    {
        if (t.size() < 2 || t.front() != '"' || t.back() != '"')
            return Fail("text expected: " + t);
        out.clear();
        for (size_t i = 1; i + 1 < t.size(); ++i) {
            if (t[i] == '\\' && i + 2 < t.size()) {
                const char c = t[++i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c == '0' ? '\0' : c;
            } else {
                out += t[i];
            }
        }
        return true;
    }

    // Forms: [rN] means through a register; [imp x] means an import slot, x being a number or an
    // import name; [k|d|f x] means constant, data or frame memory at a register or number x; a
    // bare register; #1.5 is a double immediate; anything else is a number. For example, "[d 8]"
    // gives Mem(adrkDATA, 8).
    bool Operand(const std::string& t, bool dbl, vcpuOperand& o)
    {
        if (t.empty())
            return Fail("operand expected");
        if (t[0] == '[') {
            if (t.back() != ']')
                return Fail("bad memory operand " + t);
            const std::string inner = Trim(t.substr(1, t.size() - 2));
            const int reg = ParseRegister(inner);
            if (reg >= 0) {
                o = vcpuOperand::MemReg(adrkREGISTER, reg);
                return true;
            }
            const size_t sp = inner.find_first_of(" \t");
            if (sp == std::string::npos)
                return Fail("bad memory operand " + t);
            const std::string base = Lower(inner.substr(0, sp));
            const std::string x = Trim(inner.substr(sp + 1));
            uint32_t kind;
            if (base == "imp") {
                int64_t v;
                // An import name is given a '$' so that Symbol resolves it to its slot.
                if (!Number(std::isdigit(uint8_t(x[0])) || x[0] == '-' ? x : "$" + x, v))
                    return false;
                o = vcpuOperand::Mem(adrkREGISTER, int32_t(v));
                return true;
            }
            if (base == "k")
                kind = adrkCONST;
            else if (base == "d")
                kind = adrkDATA;
            else if (base == "f")
                kind = adrkFRAME;
            else
                return Fail("bad memory base " + base);
            const int r = ParseRegister(x);
            if (r >= 0) {
                o = vcpuOperand::MemReg(kind, r);
                return true;
            }
            int64_t v;
            if (!Number(x, v))
                return false;
            o = vcpuOperand::Mem(kind, int32_t(v));
            return true;
        }
        const int reg = ParseRegister(t);
        if (reg >= 0) {
            o = vcpuOperand::Reg(reg);
            return true;
        }
        if (t[0] == '#') {
            char* end = nullptr;
            const double d = std::strtod(t.c_str() + 1, &end);
            if (*end != 0)
                return Fail("bad double " + t);
            o = vcpuOperand::ImmDouble(d);
            return true;
        }
        int64_t v;
        if (!Number(t, v))
            return false;
        // Only the low 32 bits are kept, so 0xFFFFFFFF reads as -1. Where the opcode expects a
        // double, the number becomes one: "3" as DADD's second operand is the immediate 3.0.
        o = dbl ? vcpuOperand::ImmDouble(double(int32_t(v))) : vcpuOperand::Imm(int32_t(v));
        return true;
    }

    bool Instruction(const std::string& word, const std::vector<std::string>& ops)
    {
        // Names are compared without regard to case against every entry of scOpcodeTable.
        const std::string name = Lower(word);
        int op = -1;
        for (int i = 0; i < vcpu_OpcodeCount; ++i)
            if (Lower(scOpcodeTable[i].name) == name)
                op = i;
        if (op < 0)
            return Fail("unknown instruction " + word);
        // The operand count must match the table exactly; operands that are not given stay
        // default-constructed for vcpu_Emit.
        if (int(ops.size()) != scOpcodeTable[op].operands)
            return Fail("wrong number of operands for " + word);
        vcpuOperand a, b;
        if (ops.size() >= 1 && !Operand(ops[0], IsDoubleOperand(op, 0), a))
            return false;
        if (ops.size() >= 2 && !Operand(ops[1], IsDoubleOperand(op, 1), b))
            return false;
        vcpu_Emit(uint32_t(op), &a, &b);
        return true;
    }

    bool Directive(const std::string& d, const std::vector<std::string>& ops)
    {
        int64_t v = 0, w = 0, x = 0;
        std::string text;
        // Only too few operands is an error; operands beyond those a directive reads are ignored.
        auto need = [&](size_t n) { return ops.size() >= n ? true : Fail(d + ": operands missing"); };
        if (d == ".title" || d == ".author") {
            if (!need(1) || !Text(ops[0], text))
                return false;
            (d == ".title" ? out_.title : out_.author) = text;
        } else if (d == ".data" || d == ".stack") {
            if (!need(1) || !Number(ops[0], v))
                return false;
            (d == ".data" ? out_.dataSize : out_.stackSize) = uint32_t(v);
        } else if (d == ".init" || d == ".exit") {
            // A '@' is put in front so that .init, .exit and .export take bare label names, or
            // numbers.
            if (!need(1) || !Number("@" + ops[0], v))
                return false;
            (d == ".init" ? out_.initCode : out_.exitCode) = uint32_t(v);
        } else if (d == ".export") {
            if (!need(3) || !Number("@" + ops[1], v) || !Number(ops[2], w))
                return false;
            out_.exports.push_back({ops[0], uint32_t(v), uint32_t(w)});
        } else if (d == ".exportvar") {
            if (!need(2) || !Number(ops[1], v))
                return false;
            // 0xFFFFFFFF in the third field marks a variable export, unlike .export's third
            // number.
            out_.exports.push_back({ops[0], uint32_t(v), 0xFFFFFFFFu});
        } else if (d == ".import") {
            if (!need(2))
                return false;
            // "var" is stored as -1, which becomes 0xFFFFFFFF in the import record.
            if (Lower(ops[1]) == "var")
                v = -1;
            else if (!Number(ops[1], v))
                return false;
            imports_.push_back(ops[0]);
            out_.imports.push_back({ops[0], uint32_t(v)});
        } else if (d == ".const") {
            if (!need(2) || !Text(ops[1], text))
                return false;
            // The name maps to the offset before the text is appended. With two .const entries
            // "hi" and "x", they land at 0 and 3, because each text is followed by a zero byte.
            consts_[ops[0]] = uint32_t(out_.constants.size());
            out_.constants.insert(out_.constants.end(), text.begin(), text.end());
            out_.constants.push_back(0);
        } else if (d == ".initword") {
            if (!need(2) || !Number(ops[0], v) || !Number(ops[1], w))
                return false;
            const uint32_t word = uint32_t(w);
            out_.AddInitBytes(uint32_t(v), &word, 4);
        } else if (d == ".initbytes") {
            if (!need(2) || !Number(ops[0], v) || !Text(ops[1], text))
                return false;
            // The text's terminating zero byte is written as well.
            out_.AddInitBytes(uint32_t(v), text.c_str(), uint32_t(text.size() + 1));
        } else if (d == ".initreloc") {
            if (!need(3) || !Number(ops[0], v) || !Number(ops[1], w) || !Number(ops[2], x))
                return false;
            int64_t count = 0;
            // The fourth operand is optional; without it the count is 0.
            if (ops.size() > 3 && !Number(ops[3], count))
                return false;
            out_.AddInitReloc(uint32_t(v), int32_t(w), uint32_t(x), uint32_t(count));
        } else if (d == ".word") {
            if (!need(1) || !Number(ops[0], v))
                return false;
            vcpu_Align();
            const uint32_t word = uint32_t(v);
            // The raw word bypasses vcpu_Emit. Size is first set to the aligned position, the
            // buffer grows to hold four more bytes, and size and position then both move past the
            // word.
            g_vcpuCode.size = g_vcpuCode.position;
            g_vcpuCode.bytes.resize(std::max<size_t>(g_vcpuCode.bytes.size(), g_vcpuCode.size + 4));
            std::memcpy(g_vcpuCode.bytes.data() + g_vcpuCode.size, &word, 4);
            g_vcpuCode.size += 4;
            g_vcpuCode.position = g_vcpuCode.size;
        } else if (d == ".sentinel") {
            // The sentinel word marks a statement boundary for the time slice and is not an
            // instruction.
            vcpu_Emit(scStatementSentinel);
        } else if (d == ".align") {
            vcpu_Align();
        } else {
            return Fail("unknown directive " + d);
        }
        return true;
    }

    scImageBuilder& out_;
    int pass_ = 0;
    int line_ = 0;
    std::string error_;
    std::map<std::string, uint32_t> labels_;
    std::map<std::string, uint32_t> consts_;
    std::vector<std::string> imports_;
};

// Prints the alias where one exists, else "rN".
std::string RegName(uint32_t r)
{
    for (const AliasReg& a : kAliases)
        if (uint32_t(a.reg) == r)
            return a.name;
    return "r" + std::to_string(r);
}

// Reads an immediate word during disassembly.
bool NextWord(const uint8_t* code, uint32_t size, uint32_t& offset, uint32_t& w)
{
    // offset is compared before the subtraction so that size - offset cannot wrap. When fewer than
    // 4 bytes remain, it returns false and leaves offset unchanged.
    if (offset > size || size - offset < 4)
        return false;
    std::memcpy(&w, code + offset, 4);
    offset += 4;
    return true;
}

// memory, reg and mode come from the instruction's header. Mode indexes kBases, where 0 has no
// base letter and prints "[imp n]" for a number, as Operand reads it. A double immediate is read
// low word first and printed with %.17g, which is enough digits to give back the same double.
// isImmediate is set only for plain integer immediates, for the caller's jump targets. Words cut
// off at the end print "?".
std::string OperandText(const uint8_t* code, uint32_t size, uint32_t& offset, bool memory, bool reg, uint32_t mode,
                        uint32_t regNo, bool dbl, bool* isImmediate, int32_t* immediate)
{
    static const char* const kBases[] = {"", "k ", "d ", "f "};
    *isImmediate = false;
    uint32_t w = 0;
    if (!memory) {
        if (reg)
            return RegName(regNo);
        if (!NextWord(code, size, offset, w))
            return "?";
        if (dbl) {
            uint32_t hi;
            if (!NextWord(code, size, offset, hi))
                return "?";
            const uint64_t bits = (uint64_t(hi) << 32) | w;
            double d;
            std::memcpy(&d, &bits, 8);
            char buf[64];
            std::snprintf(buf, sizeof buf, "#%.17g", d);
            return buf;
        }
        *isImmediate = true;
        *immediate = int32_t(w);
        return std::to_string(int32_t(w));
    }
    if (reg)
        return "[" + std::string(kBases[mode]) + RegName(regNo) + "]";
    if (!NextWord(code, size, offset, w))
        return "?";
    if (mode == 0)
        return "[imp " + std::to_string(int32_t(w)) + "]";
    return "[" + std::string(kBases[mode]) + std::to_string(int32_t(w)) + "]";
}

} // namespace

// A scCompileAbort thrown while assembling ends the run, with g_scErrorMsg as the error text.
bool scAssemble(const std::string& text, scImageBuilder& out, std::string* error)
{
    Assembler a(out);
    try {
        return a.Run(text, error);
    } catch (const scCompileAbort&) {
        if (error)
            *error = g_scErrorMsg;
        return false;
    }
}

scScript* scAssemble_Image(const std::string& text, std::string* error)
{
    scImageBuilder b;
    if (!scAssemble(text, b, error))
        return nullptr;
    const std::vector<uint8_t> bytes = b.Build();
    // When assembly fails, error already holds the assembler's message; only a load failure sets
    // this one.
    scScript* s = scLoad_Image(bytes.data(), uint32_t(bytes.size()));
    if (!s && error)
        *error = "the image did not load";
    return s;
}

// Decodes the instruction at offset and advances offset past its word and any immediate words.
// When fewer than 4 bytes are left, offset jumps to size so that a caller's loop ends.
std::string scDisassemble_One(const uint8_t* code, uint32_t size, uint32_t& offset)
{
    const uint32_t start = offset;
    uint32_t word;
    if (!NextWord(code, size, offset, word)) {
        offset = size;
        return "?";
    }
    if (word == scStatementSentinel)
        return ".sentinel";
    // The opcode is the low 6 bits. Any value from RET up means the word is a pack of zero-operand
    // opcodes, one per byte. All four bytes are printed joined by " | ", and a byte outside
    // RET..NOP prints as "?n".
    const int op = int(word & 0x3F);
    if (op >= vcpu_RET) {
        std::string s;
        for (int i = 0; i < 4; ++i) {
            const int b = int((word >> (8 * i)) & 0xFF);
            if (i)
                s += " | ";
            s += (b >= vcpu_RET && b < vcpu_OpcodeCount) ? scOpcodeTable[b].name : "?" + std::to_string(b);
        }
        return s;
    }
    const uint32_t b0 = word & 0xFF, b1 = (word >> 8) & 0xFF;
    std::string s = scOpcodeTable[op].name;
    bool imm;
    int32_t value;
    // One-operand layout: in byte 1, bit 0 means memory, bit 1 means register and bits 2-3 are the
    // mode; byte 2 is the register number.
    if (op < vcpu_MOV) {
        std::string a = OperandText(code, size, offset, b1 & 1, b1 & 2, (b1 >> 2) & 3, (word >> 16) & 0xFF,
                                    IsDoubleOperand(op, 0), &imm, &value);
        // A JMP immediate is relative to the end of the instruction and is printed as an absolute
        // label. JMP at 8 reading its immediate 12 ends at 16, so it prints "@28". A CALL
        // immediate is printed as it stands.
        if (imm && op == vcpu_JMP)
            a = "@" + std::to_string(int32_t(offset + uint32_t(value)));
        else if (imm && op == vcpu_CALL)
            a = "@" + std::to_string(value);
        (void)start;
        return s + " " + a;
    }
    // Two-operand layout: bits 6 and 7 of byte 0 are the memory flags of a and b. In byte 1, bits
    // 0 and 4 are their register flags, and bits 1-2 and 5-6 are their modes. Bytes 2 and 3 are
    // the register numbers.
    std::string a = OperandText(code, size, offset, b0 & 0x40, b1 & 0x01, (b1 >> 1) & 3, (word >> 16) & 0xFF, false,
                                &imm, &value);
    std::string b = OperandText(code, size, offset, b0 & 0x80, b1 & 0x10, (b1 >> 5) & 3, word >> 24,
                                IsDoubleOperand(op, 1), &imm, &value);
    // imm and value were last set for the second operand, which is where JTRUE, JFALSE and FORK
    // keep their target; conditional jumps are relative, as JMP is.
    if (imm && (op == vcpu_JTRUE || op == vcpu_JFALSE))
        b = "@" + std::to_string(int32_t(offset + uint32_t(value)));
    else if (imm && op == vcpu_FORK)
        b = "@" + std::to_string(value);
    return s + " " + a + ", " + b;
}

std::string scDisassemble(const uint8_t* code, uint32_t size)
{
    std::string out;
    uint32_t offset = 0;
    // Every step advances offset by at least 4 or sets it to size, so the loop ends. Each line
    // begins with its byte offset, for example "0012: ".
    while (offset < size) {
        char head[16];
        std::snprintf(head, sizeof head, "%04u: ", offset);
        out += head;
        out += scDisassemble_One(code, size, offset);
        out += '\n';
    }
    return out;
}
