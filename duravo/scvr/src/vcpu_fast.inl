// The fast form of the virtual CPU (included by vcpu.cpp inside its anonymous
// namespace, after the class Machine).
//
// The code section of an image is decoded once, at its first run, into one
// entry per instruction: the instruction with its operands pre-resolved
// (register, immediate, frame or global offset, or a general address form)
// and the address of the handler for that opcode and operand combination.
// Entries lie in the code's order, so a handler goes on with the next entry;
// the run then jumps from handler to handler (computed goto). Decoding
// follows the code from its start, its entry points and every jump and call
// target; an instruction pointer anywhere else (unaligned, inside an
// instruction) runs in the plain form.
//
// Behaviour is the plain interpreter's, which stays the reference: a handler
// checks every condition under which the plain form would fail, yield or do
// something unusual (a bad address, a stack fault, a division by zero, the
// unsigned option, a write into the register block) before it changes
// anything, and hands exactly that instruction to the plain form, which then
// does it (or reports its error) as it always did. Instructions that are rare
// in compiled code (COPY, FORK, XCHG, unusual packed words, operands that
// name the instruction pointer) always go that way.
// Registers, including the bases, are read from the instance's block each
// time, so a script that changes them behaves as in the plain form; the code
// words are read once, when the image is decoded (the image bytes are never
// changed).

enum DKind : uint8_t {
    K_R = 0,   // register: v is its byte offset in the register block
    K_I = 1,   // immediate: v (and v2 for a double)
    K_MF = 2,  // memory at FP + v
    K_MD = 3,  // memory at the global data base + v
    K_MX = 4,  // memory at regs[r1] + (regs[r2] & mask) + v
    K_IMP = 5, // a copy of the import word at script address v
    K_BAD = 6, // anything the fast form does not take
};

struct DOp {
    uint32_t v = 0, v2 = 0; // v2 directly after v: an 8-byte immediate
    uint32_t mask = 0;
    uint8_t r1 = 0, r2 = 0;
    uint8_t kind = K_BAD;
};

struct alignas(64) DEntry {
    const void* h = nullptr;
    const DEntry* jump = nullptr; // the entry of a jump or call target (of
                                  // the jump, for a compare fused with it)
    DOp a, b;
    uint32_t at = 0;     // byte offset of this instruction in the code
    uint32_t nextAt = 0; // byte offset of the instruction after it
    uint32_t cost = 1;   // instructions from here to the end of the straight run
};
static_assert(sizeof(DEntry) == 64, "one entry, one cache line");

// What decoding needs beside the entries.
struct DExtra {
    uint32_t len = 1;    // words
    uint32_t target = 0; // word index of a jump or call target
    uint8_t op = 0;      // the opcode
    bool straight = false; // the handler always goes on with the next entry
    bool jumps = false;    // `target` is a jump or call target
};

// The entries lie in runs of the code's order: the instruction after an
// entry's is always the next entry (or a link entry that goes to it), so a
// handler goes on with one addition instead of a load.
struct DCode {
    std::vector<DEntry> e;
    std::vector<const DEntry*> at; // per code word (and one past the end): its
                                   // entry, or null where no run begins an
                                   // instruction (those run in the plain form)
    uint32_t codeSize = 0;
};

// Handler groups: two-operand opcodes with A in {R, MF, MD, MX} and B in
// {R, I, MF, MD, MX}.
#define VF_INT_OPS(X)                                                                                                  \
    X(MOV) X(ADD) X(SUB) X(MUL) X(AND) X(OR) X(XOR) X(SHL) X(CMPE) X(ANDL) X(ORL) X(CMPG) X(CMPL) X(CMPNG) X(CMPNL)     \
        X(SHR) X(DIV) X(MOD) X(FIXMUL) X(FIXDIV)
#define VF_DBL_OPS(X)                                                                                                  \
    X(DADD, 8, 8) X(DSUB, 8, 8) X(DMUL, 8, 8) X(DDIV, 8, 8) X(DCMPE, 8, 8) X(DCMPG, 8, 8) X(DCMPL, 8, 8)              \
        X(DCMPNG, 8, 8) X(DCMPNL, 8, 8) X(DMOV, 8, 8) X(IDBL, 8, 4) X(DINT, 4, 8) X(FDBL, 8, 4) X(DFLT, 4, 8)         \
            X(DFIX, 4, 8) X(FIXDBL, 8, 4)

enum DIntOp {
#define VF_E(N) DI_##N,
    VF_INT_OPS(VF_E)
#undef VF_E
        DI_Count
};
// Byte and 16-bit moves: a register destination is zeroed first (so the move
// zero-extends), then the low bytes are copied.
#define VF_BW_OPS(X) X(CMOV, 1) X(WMOV, 2)
enum DBwOp {
#define VF_E(N, W) DB_##N,
    VF_BW_OPS(VF_E)
#undef VF_E
        DB_Count
};
enum DDblOp {
#define VF_E(N, WA, WB) DD_##N,
    VF_DBL_OPS(VF_E)
#undef VF_E
        DD_Count
};

struct DLabels {
    const void* (*intOps)[4][5];
    const void* (*fused)[5][2]; // CMPE..CMPNL on a register, then JFALSE/JTRUE on it
    const void* (*dblOps)[4][5];
    const void* (*bwOps)[4][5];
    const void* jtrue[4];
    const void* jfalse[4];
    const void* push[5];    // R I MF MD MX
    const void* pushadr[5]; // R I MF MD MX (an immediate pushes 0)
    const void* pop[4];     // R MF MD MX
    const void* neg[4];
    const void* nt[4];
    const void* options[2]; // R I
    const void* movIdbl[5]; // MOV r, B (R I MF MD MX), then IDBL on that register into another
    // DMOV DADD DSUB DMUL DDIV r, B1 (R I MF), then DADD DSUB DMUL DDIV on r, B2 (R I)
    const void* (*dblPairs)[3][4][2];
    const void* jmp, *call, *enter, *ret, *leaveRet, *nop4, *sentinel, *callex, *addSp, *slow, *link;
};

int AIndex(uint8_t k) { return k == K_R ? 0 : k == K_MF ? 1 : k == K_MD ? 2 : k == K_MX ? 3 : -1; }
int BIndex(uint8_t k) { return k == K_R ? 0 : k == K_I ? 1 : k == K_MF ? 2 : k == K_MD ? 3 : k == K_MX ? 4 : -1; }

// Decodes the operand of the words at `w` (word index `i` of `n`): the same
// fields Machine::Resolve reads. `used` counts the immediate words taken.
DOp DecodeOperand(const scScript* img, const uint8_t* code, uint32_t n, uint32_t i, uint32_t& used, bool memory,
                  bool reg, uint32_t mode, uint32_t regNo, bool dbl, uint32_t width)
{
    DOp o;
    auto take = [&](uint32_t& w) {
        if (i + used >= n)
            return false;
        w = Rd32(code + 4 * (i + used));
        ++used;
        return true;
    };
    if (reg && regNo == vcpuR_IP)
        return o; // the instruction pointer is the plain form's
    if (!memory) {
        if (reg) {
            if (4 * regNo + width > kScRegisterBytes)
                return o;
            o.kind = K_R;
            o.v = 4 * regNo;
            return o;
        }
        if (!take(o.v))
            return o;
        if (dbl && !take(o.v2))
            return o;
        o.kind = K_I;
        return o;
    }
    uint32_t imm = 0;
    if (!reg && !take(imm))
        return o;
    switch (mode) {
    case 0:
        if (reg) {
            o.kind = K_MX;
            o.r1 = uint8_t(regNo);
        } else {
            if (uint64_t(imm) + 4 > img->importBytes)
                return o; // the plain form reports it
            o.kind = K_IMP;
            o.v = img->address + img->importOffset + imm;
        }
        return o;
    case 1:
    case 2:
    case 3: {
        const uint8_t baseReg = mode == 1 ? vcpuR_ConstBase : mode == 2 ? vcpuR_DataBase : vcpuR_FP;
        if (reg) {
            o.kind = K_MX;
            o.r1 = baseReg;
            o.r2 = uint8_t(regNo);
            o.mask = ~0u;
        } else if (mode == 3) {
            o.kind = K_MF;
            o.v = imm;
        } else if (mode == 2) {
            o.kind = K_MD;
            o.v = imm;
        } else {
            o.kind = K_MX;
            o.r1 = baseReg;
            o.v = imm;
        }
        return o;
    }
    default:
        return o;
    }
}

bool ValidTarget(uint32_t target, uint32_t codeSize) { return (target & 3) == 0 && uint64_t(target) + 4 <= codeSize; }

void DecodeOne(const scScript* img, const uint8_t* code, uint32_t n, uint32_t i, const DLabels& L, DEntry& d,
               DExtra& x)
{
    d.at = 4 * i;
    d.h = L.slow;
    x.len = 1;
    const uint32_t word = Rd32(code + 4 * i);
    const uint32_t codeSize = img->codeSize;
    if (word == scStatementSentinel) {
        d.h = L.sentinel;
        return;
    }
    const int op = int(word & 0x3F);
    x.op = uint8_t(op);
    if (op >= vcpu_RET) {
        constexpr uint32_t N3 = uint32_t(vcpu_NOP) * 0x10101u;
        if (word == (uint32_t(vcpu_ENTER) | N3 << 8))
            d.h = L.enter;
        else if ((word & 0xFF) == vcpu_RET)
            d.h = L.ret;
        else if ((word & 0xFFFF) == (uint32_t(vcpu_LEAVE) | uint32_t(vcpu_RET) << 8))
            d.h = L.leaveRet;
        else if (word == (uint32_t(vcpu_NOP) | N3 << 8))
            d.h = L.nop4;
        return;
    }
    uint32_t used = 1;
    if (op < vcpu_MOV) {
        if (op == vcpu_NAO || op == vcpu_DPUSH || op == vcpu_DNEG)
            return;
        const uint32_t b1 = (word >> 8) & 0xFF;
        const DOp a = DecodeOperand(img, code, n, i, used, b1 & 1, b1 & 2, (b1 >> 2) & 3, (word >> 16) & 0xFF, false, 4);
        if (a.kind == K_BAD)
            return;
        d.a = a;
        x.len = used;
        const uint32_t next = 4 * (i + used);
        const int ai = AIndex(a.kind), bi = BIndex(a.kind);
        const bool writesSp = a.kind == K_R && a.v == 4 * vcpuR_SP;
        switch (op) {
        case vcpu_PUSH:
            if (bi >= 0)
                d.h = L.push[bi];
            break;
        case vcpu_PUSHADR:
            d.h = a.kind == K_IMP ? L.pushadr[1] : bi >= 0 ? L.pushadr[bi] : L.slow;
            break;
        case vcpu_POP:
            if (ai >= 0 && !writesSp)
                d.h = L.pop[ai];
            break;
        case vcpu_NEG:
            if (ai >= 0 && !writesSp)
                d.h = L.neg[ai];
            break;
        case vcpu_NOT:
            if (ai >= 0 && !writesSp)
                d.h = L.nt[ai];
            break;
        case vcpu_OPTIONS:
            if (a.kind == K_R || a.kind == K_I)
                d.h = L.options[a.kind == K_R ? 0 : 1];
            break;
        case vcpu_JMP:
            if (a.kind == K_I && ValidTarget(next + a.v, codeSize)) {
                d.h = L.jmp;
                x.target = (next + a.v) / 4;
                x.jumps = true;
            }
            break;
        case vcpu_CALL:
            if (a.kind == K_I && ValidTarget(a.v, codeSize)) {
                d.h = L.call;
                x.target = a.v / 4;
                x.jumps = true;
            }
            break;
        default:
            break;
        }
        if (d.h == L.slow)
            x.len = 1;
        return;
    }
    const uint32_t b0 = word & 0xFF;
    const uint32_t b1 = (word >> 8) & 0xFF;
    uint32_t wa = 4, wb = 4;
    switch (op) {
    case vcpu_DADD: case vcpu_DSUB: case vcpu_DMUL: case vcpu_DDIV: case vcpu_DCMPE: case vcpu_DCMPG:
    case vcpu_DCMPL: case vcpu_DCMPNG: case vcpu_DCMPNL: case vcpu_DMOV:
        wa = wb = 8;
        break;
    case vcpu_IDBL: case vcpu_FDBL: case vcpu_FIXDBL:
        wa = 8;
        break;
    case vcpu_DINT: case vcpu_DFLT: case vcpu_DFIX:
        wb = 8;
        break;
    default:
        break;
    }
    const DOp a = DecodeOperand(img, code, n, i, used, b0 & 0x40, b1 & 0x01, (b1 >> 1) & 3, (word >> 16) & 0xFF,
                                false, wa);
    if (a.kind == K_BAD)
        return;
    const DOp b = DecodeOperand(img, code, n, i, used, b0 & 0x80, b1 & 0x10, (b1 >> 5) & 3, word >> 24,
                                SecondIsDouble(op), wb);
    if (b.kind == K_BAD)
        return;
    d.a = a;
    d.b = b;
    x.len = used;
    const uint32_t next = 4 * (i + used);
    const int ai = AIndex(a.kind), bi = BIndex(b.kind);
    const bool writesSp = a.kind == K_R && a.v == 4 * vcpuR_SP;
    int intOp = -1, dblOp = -1, bwOp = -1;
    switch (op) {
#define VF_C(N)                                                                                                        \
    case vcpu_##N:                                                                                                     \
        intOp = DI_##N;                                                                                                \
        break;
        VF_INT_OPS(VF_C)
#undef VF_C
#define VF_C(N, WA, WB)                                                                                                \
    case vcpu_##N:                                                                                                     \
        dblOp = DD_##N;                                                                                                \
        break;
        VF_DBL_OPS(VF_C)
#undef VF_C
#define VF_C(N, W)                                                                                                     \
    case vcpu_##N:                                                                                                     \
        bwOp = DB_##N;                                                                                                 \
        break;
        VF_BW_OPS(VF_C)
#undef VF_C
    case vcpu_JTRUE:
    case vcpu_JFALSE:
        if (ai >= 0 && b.kind == K_I && ValidTarget(next + b.v, codeSize)) {
            d.h = op == vcpu_JTRUE ? L.jtrue[ai] : L.jfalse[ai];
            x.target = (next + b.v) / 4;
            x.jumps = true;
        }
        break;
    case vcpu_CALLEX:
        if (b.kind == K_I && (a.kind == K_I || a.kind == K_IMP))
            d.h = L.callex;
        break;
    default:
        break;
    }
    if (writesSp) {
        if (b.kind == K_I && (op == vcpu_ADD || op == vcpu_SUB)) {
            d.h = L.addSp;
            if (op == vcpu_SUB)
                d.b.v = 0u - d.b.v;
        }
    } else if (intOp >= 0 && ai >= 0 && bi >= 0) {
        d.h = L.intOps[intOp][ai][bi];
    } else if (dblOp >= 0 && ai >= 0 && bi >= 0) {
        d.h = L.dblOps[dblOp][ai][bi];
    } else if (bwOp >= 0 && ai >= 0 && bi >= 0) {
        d.h = L.bwOps[bwOp][ai][bi];
    }
    if (d.h == L.slow)
        x.len = 1;
}

// Words the plain form reads for the instruction at word `i` (at least 1).
uint32_t PlainWords(const uint8_t* code, uint32_t i)
{
    const uint32_t word = Rd32(code + 4 * i);
    const int op = int(word & 0x3F);
    if (word == scStatementSentinel || op >= vcpu_RET)
        return 1;
    auto operand = [](bool memory, bool reg, bool dbl) -> uint32_t { return reg ? 0 : (!memory && dbl) ? 2 : 1; };
    if (op < vcpu_MOV) {
        const uint32_t b1 = (word >> 8) & 0xFF;
        return 1 + operand(b1 & 1, b1 & 2, op == vcpu_DPUSH || op == vcpu_DNEG);
    }
    const uint32_t b0 = word & 0xFF, b1 = (word >> 8) & 0xFF;
    return 1 + operand(b0 & 0x40, b1 & 0x01, false) + operand(b0 & 0x80, b1 & 0x10, SecondIsDouble(op));
}

bool StraightHandler(const void* h, const DLabels& L)
{
    static const std::vector<const void*> all = [&L] {
        std::vector<const void*> v = {L.enter, L.nop4, L.addSp, L.options[0], L.options[1]};
        for (int k = 0; k < 5; ++k)
            v.insert(v.end(), {L.push[k], L.pushadr[k]});
        for (int k = 0; k < 4; ++k)
            v.insert(v.end(), {L.pop[k], L.neg[k], L.nt[k]});
        for (int o = 0; o < DI_Count; ++o)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 5; ++b)
                    v.push_back(L.intOps[o][a][b]);
        for (int o = 0; o < DD_Count; ++o)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 5; ++b)
                    v.push_back(L.dblOps[o][a][b]);
        for (int o = 0; o < DB_Count; ++o)
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 5; ++b)
                    v.push_back(L.bwOps[o][a][b]);
        std::sort(v.begin(), v.end());
        return v;
    }();
    return h != L.slow && std::binary_search(all.begin(), all.end(), h);
}

std::shared_ptr<DCode> Decode(const scScript* img, const DLabels& L)
{
    auto d = std::make_shared<DCode>();
    d->codeSize = img->codeSize;
    const uint8_t* code = scScript_Bytes(img) + img->codeOffset;
    const uint32_t n = img->codeSize / 4;
    // Runs begin at the start of the code, at every entry point and at every
    // jump or call target; each is followed in the code's order until it
    // meets an instruction already decoded (a link entry goes there) or the
    // end of the code (the entry past the last word, run in the plain form,
    // which reports it).
    std::vector<int32_t> index(size_t(n) + 1, -1); // word -> entry
    std::vector<DExtra> extra;
    constexpr uint32_t kNoLink = ~0u;
    std::vector<uint32_t> linkTo; // per entry: the word a link entry goes to
    std::vector<uint32_t> work = {0};
    auto seed = [&](uint32_t address) {
        if ((address & 3) == 0 && address < img->codeSize)
            work.push_back(address / 4);
    };
    seed(img->initCode);
    seed(img->exitCode);
    for (const scExportEntry& x : img->exports)
        seed(x.value);
    auto add = [&](const DEntry& e, const DExtra& x, uint32_t link) {
        d->e.push_back(e);
        extra.push_back(x);
        linkTo.push_back(link);
    };
    for (size_t k = 0; k < work.size(); ++k) {
        uint32_t w = work[k];
        if (index[w] >= 0)
            continue;
        for (;;) {
            if (w >= n) {
                w = n;
                if (index[n] < 0) {
                    index[n] = int32_t(d->e.size());
                    DEntry end;
                    end.h = L.slow;
                    end.at = end.nextAt = 4 * n;
                    add(end, DExtra{}, kNoLink);
                    break;
                }
            }
            if (index[w] >= 0) {
                DEntry link;
                link.h = L.link;
                link.at = link.nextAt = 4 * w;
                link.cost = 0;
                add(link, DExtra{}, w);
                break;
            }
            DEntry e;
            DExtra x;
            DecodeOne(img, code, n, w, L, e, x);
            if (e.h == L.slow)
                x.jumps = false;
            x.len = PlainWords(code, w);
            x.straight = StraightHandler(e.h, L);
            e.nextAt = 4 * (w + x.len);
            if (x.jumps)
                work.push_back(x.target);
            index[w] = int32_t(d->e.size());
            add(e, x, kNoLink);
            w += x.len;
        }
    }
    const size_t m = d->e.size();
    DEntry* const E = d->e.data();
    DEntry* const end = &E[index[n] >= 0 ? index[n] : 0];
    for (size_t k = 0; k < m; ++k) {
        if (linkTo[k] != kNoLink)
            E[k].jump = &E[index[linkTo[k]]];
        else if (extra[k].jumps)
            E[k].jump = &E[index[extra[k].target]];
        else
            E[k].jump = end;
    }
    d->at.resize(size_t(n) + 1);
    for (uint32_t w = 0; w <= n; ++w)
        d->at[w] = index[w] >= 0 ? &E[index[w]] : nullptr;
    // A compare into a register followed by a conditional jump on that
    // register becomes one handler (the jump keeps its own entry too).
    for (size_t k = 0; k + 1 < m; ++k) {
        DEntry& c = E[k];
        const DEntry& j = E[k + 1];
        const uint8_t cop = extra[k].op;
        if (cop < vcpu_CMPE || cop > vcpu_CMPNL || c.a.kind != K_R || c.h == L.slow || j.at != c.nextAt ||
            linkTo[k + 1] != kNoLink)
            continue;
        const uint8_t jop = extra[k + 1].op;
        if ((jop != vcpu_JTRUE && jop != vcpu_JFALSE) || j.h == L.slow || j.a.kind != K_R || j.a.v != c.a.v)
            continue;
        const int bi = BIndex(c.b.kind);
        if (bi < 0)
            continue;
        c.h = L.fused[cop - vcpu_CMPE][bi][jop == vcpu_JTRUE ? 1 : 0];
        c.jump = j.jump;
        extra[k].straight = false;
        c.cost = 2; // the compare and the jump
    }
    // An int loaded into a register and made a double at once (how the
    // compiler converts a variable) runs as one handler; the run's cost is
    // unchanged, both are straight.
    for (size_t k = 0; k + 1 < m; ++k) {
        DEntry& c = E[k];
        const DEntry& j = E[k + 1];
        if (extra[k].op != vcpu_MOV || c.a.kind != K_R || j.at != c.nextAt || linkTo[k + 1] != kNoLink ||
            extra[k + 1].op != vcpu_IDBL || j.a.kind != K_R || j.b.kind != K_R || j.b.v != c.a.v)
            continue;
        const int bi = BIndex(c.b.kind);
        if (bi < 0 || c.h != L.intOps[DI_MOV][0][bi] || j.h != L.dblOps[DD_IDBL][0][0])
            continue;
        c.h = L.movIdbl[bi];
    }
    // Two floating operations in a row on one register: one handler.
    auto pairFirst = [](uint8_t op) {
        switch (op) {
        case vcpu_DMOV: return 0;
        case vcpu_DADD: return 1;
        case vcpu_DSUB: return 2;
        case vcpu_DMUL: return 3;
        case vcpu_DDIV: return 4;
        default: return -1;
        }
    };
    auto pairSecond = [](uint8_t op) {
        switch (op) {
        case vcpu_DADD: return 0;
        case vcpu_DSUB: return 1;
        case vcpu_DMUL: return 2;
        case vcpu_DDIV: return 3;
        default: return -1;
        }
    };
    for (size_t k = 0; k + 1 < m; ++k) {
        DEntry& c = E[k];
        const DEntry& j = E[k + 1];
        const int f = pairFirst(extra[k].op), g = pairSecond(extra[k + 1].op);
        if (f < 0 || g < 0 || !extra[k].straight || !extra[k + 1].straight || c.a.kind != K_R || j.a.kind != K_R ||
            j.a.v != c.a.v || j.at != c.nextAt || linkTo[k + 1] != kNoLink)
            continue;
        const int b1 = c.b.kind == K_R ? 0 : c.b.kind == K_I ? 1 : c.b.kind == K_MF ? 2 : -1;
        const int b2 = j.b.kind == K_R ? 0 : j.b.kind == K_I ? 1 : -1;
        if (b1 < 0 || b2 < 0)
            continue;
        // Both must be the plain handlers for their operands.
        static constexpr int kFirstOp[5] = {DD_DMOV, DD_DADD, DD_DSUB, DD_DMUL, DD_DDIV};
        static constexpr int kSecondOp[4] = {DD_DADD, DD_DSUB, DD_DMUL, DD_DDIV};
        if (c.h != L.dblOps[kFirstOp[f]][0][BIndex(c.b.kind)] || j.h != L.dblOps[kSecondOp[g]][0][BIndex(j.b.kind)])
            continue;
        c.h = L.dblPairs[f][b1][g][b2];
        ++k; // the second keeps its own handler, for a jump to it
    }
    // The budget is charged for a whole straight run when it begins.
    for (size_t k = m; k-- > 0;)
        if (extra[k].straight)
            E[k].cost = 1 + E[k + 1].cost;
    return d;
}

#define VF_LIKELY(x) __builtin_expect(!!(x), 1)
#define VF_UNLIKELY(x) __builtin_expect(!!(x), 0)

int Machine::RunFast()
{
    // ---- handler addresses
#define VF_AB_ROW(P, N) {&&P##N##_R_R, &&P##N##_R_I, &&P##N##_R_MF, &&P##N##_R_MD, &&P##N##_R_MX},                        \
        {&&P##N##_MF_R, &&P##N##_MF_I, &&P##N##_MF_MF, &&P##N##_MF_MD, &&P##N##_MF_MX},                                \
        {&&P##N##_MD_R, &&P##N##_MD_I, &&P##N##_MD_MF, &&P##N##_MD_MD, &&P##N##_MD_MX},                                \
        {&&P##N##_MX_R, &&P##N##_MX_I, &&P##N##_MX_MF, &&P##N##_MX_MD, &&P##N##_MX_MX}
#define VF_ROW_I(N) {VF_AB_ROW(LI_, N)},
#define VF_ROW_D(N, WA, WB) {VF_AB_ROW(LD_, N)},
#define VF_ROW_B(N, W) {VF_AB_ROW(LB_, N)},
    static const void* intTable[DI_Count][4][5] = {VF_INT_OPS(VF_ROW_I)};
    static const void* dblTable[DD_Count][4][5] = {VF_DBL_OPS(VF_ROW_D)};
    static const void* bwTable[DB_Count][4][5] = {VF_BW_OPS(VF_ROW_B)};
#define VF_FROW(N) {{&&LF_##N##_R_0, &&LF_##N##_R_1}, {&&LF_##N##_I_0, &&LF_##N##_I_1},                                   \
        {&&LF_##N##_MF_0, &&LF_##N##_MF_1}, {&&LF_##N##_MD_0, &&LF_##N##_MD_1}, {&&LF_##N##_MX_0, &&LF_##N##_MX_1}}
    static const void* fusedTable[5][5][2] = {VF_FROW(CMPE), VF_FROW(CMPG), VF_FROW(CMPL), VF_FROW(CMPNG),
                                              VF_FROW(CMPNL)};
#undef VF_FROW
#undef VF_ROW_I
#undef VF_ROW_D
#undef VF_ROW_B
#undef VF_AB_ROW
#define VF_P2(F, K1, G) {&&LP_##F##_##K1##_##G##_R, &&LP_##F##_##K1##_##G##_I}
#define VF_P1(F, K1) {VF_P2(F, K1, DADD), VF_P2(F, K1, DSUB), VF_P2(F, K1, DMUL), VF_P2(F, K1, DDIV)}
#define VF_P0(F) {VF_P1(F, R), VF_P1(F, I), VF_P1(F, MF)}
    static const void* dblPairTable[5][3][4][2] = {VF_P0(DMOV), VF_P0(DADD), VF_P0(DSUB), VF_P0(DMUL), VF_P0(DDIV)};
#undef VF_P0
#undef VF_P1
#undef VF_P2
    static const DLabels labels = {
        intTable,
        fusedTable,
        dblTable,
        bwTable,
        {&&L_JTRUE_R, &&L_JTRUE_MF, &&L_JTRUE_MD, &&L_JTRUE_MX},
        {&&L_JFALSE_R, &&L_JFALSE_MF, &&L_JFALSE_MD, &&L_JFALSE_MX},
        {&&L_PUSH_R, &&L_PUSH_I, &&L_PUSH_MF, &&L_PUSH_MD, &&L_PUSH_MX},
        {&&L_PUSHADR_R, &&L_PUSHADR_I, &&L_PUSHADR_MF, &&L_PUSHADR_MD, &&L_PUSHADR_MX},
        {&&L_POP_R, &&L_POP_MF, &&L_POP_MD, &&L_POP_MX},
        {&&L_NEG_R, &&L_NEG_MF, &&L_NEG_MD, &&L_NEG_MX},
        {&&L_NOT_R, &&L_NOT_MF, &&L_NOT_MD, &&L_NOT_MX},
        {&&L_OPTIONS_R, &&L_OPTIONS_I},
        {&&L_MOVIDBL_R, &&L_MOVIDBL_I, &&L_MOVIDBL_MF, &&L_MOVIDBL_MD, &&L_MOVIDBL_MX},
        dblPairTable,
        &&L_JMP,
        &&L_CALL,
        &&L_ENTER,
        &&L_RET,
        &&L_LEAVE_RET,
        &&L_NOP4,
        &&L_SENTINEL,
        &&L_CALLEX,
        &&L_ADDSP,
        &&L_SLOW,
        &&L_LINK,
    };

    if (stackSize_ < 8 || codeSize_ < 4)
        return Run();
    scScript* img = inst_->image;
    if (!img->decoded)
        img->decoded = Decode(img, labels);
    // The image (and so its decoded form, which is never replaced) lives at
    // least as long as this run: the instance is one of its users.
    const DCode* const dc = static_cast<const DCode*>(img->decoded.get());
    const DEntry* const* const At = dc->at.data();
    const uint32_t codeSize = dc->codeSize;

    uint32_t* const regs = regs_;
    uint8_t* const regs8 = reinterpret_cast<uint8_t*>(regs_);
    uint8_t* const base = g_scArenaBase;
    const uint32_t stk4 = stackSize_ - 4;
    // A memory operand's address range must lie in the used arena and must
    // not touch the register block (those run in the plain form).
    const uint32_t regLo4 = data_ - 3, regLo8 = data_ - 7;
    constexpr uint32_t kRegSpan4 = kScRegisterBytes + 3, kRegSpan8 = kScRegisterBytes + 7;
    uint32_t lim4 = 0, lim8 = 0;
    uint64_t left = 0, left0 = 0;
    const DEntry* e = nullptr;
    uint32_t ip = 0;
    // Runs the instruction at regs[IP] in the plain form.
    static const DEntry unaligned = [](const void* h) {
        DEntry u;
        u.h = h;
        return u;
    }(&&L_SLOW_AT_IP);

#define VF_FLUSH()                                                                                                     \
    do {                                                                                                               \
        const uint64_t used_ = left0 - left;                                                                           \
        steps_ += used_;                                                                                               \
        if (g_callBudget)                                                                                              \
            g_callLeft -= used_;                                                                                       \
        g_sliceLeft -= used_;                                                                                          \
        left0 = left;                                                                                                  \
    } while (0)
#define VF_RELOAD()                                                                                                    \
    do {                                                                                                               \
        uint64_t a_ = UINT64_MAX;                                                                                      \
        if (g_stepBudget)                                                                                              \
            a_ = g_stepBudget - steps_;                                                                                \
        if (g_callBudget && g_callLeft < a_)                                                                           \
            a_ = g_callLeft;                                                                                           \
        if (g_sliceLeft < a_)                                                                                          \
            a_ = g_sliceLeft;                                                                                          \
        left = left0 = a_;                                                                                             \
        const uint32_t top_ = g_scArenaTop;                                                                            \
        lim4 = top_ >= kScArenaFloor + 4 ? top_ - kScArenaFloor - 4 : 0;                                               \
        lim8 = top_ >= kScArenaFloor + 8 ? top_ - kScArenaFloor - 8 : 0;                                               \
    } while (0)
// At the start of a straight run: the budget is charged for all of it.
#define VF_DISPATCH()                                                                                                  \
    do {                                                                                                               \
        if (VF_UNLIKELY(left < e->cost))                                                                               \
            goto L_NEAR_BUDGET;                                                                                        \
        left -= e->cost;                                                                                               \
        goto* e->h;                                                                                                    \
    } while (0)
// Within a straight run: already paid for.
#define VF_NEXT()                                                                                                      \
    do {                                                                                                               \
        ++e;                                                                                                           \
        goto* e->h;                                                                                                    \
    } while (0)
    // Address checks: in the used arena (one compare) and, for writes, not in
    // the register block.
#define VF_CHKR(ad, W)                                                                                                 \
    if (VF_UNLIKELY((ad) - kScArenaFloor > lim##W))                                                                    \
        goto L_SLOW;
#define VF_CHKW(ad, W)                                                                                                 \
    if (VF_UNLIKELY((ad) - kScArenaFloor > lim##W || (ad) - regLo##W < kRegSpan##W))                                  \
        goto L_SLOW;

    VF_RELOAD();
    ip = regs[vcpuR_IP];
    goto L_RESYNC;

L_RESYNC:
    // Where no run begins an instruction (an unaligned or outside address,
    // the middle of an instruction) the plain form runs it.
    if (VF_UNLIKELY((ip & 3) != 0 || uint64_t(ip) + 4 > codeSize) || VF_UNLIKELY(!(e = At[ip >> 2]))) {
        regs[vcpuR_IP] = ip;
        e = &unaligned;
    }
    VF_DISPATCH();

L_NEAR_BUDGET:
    // Fewer instructions left than the run holds: one at a time, in the
    // plain form, with the exact check before each.
    if (e != &unaligned)
        regs[vcpuR_IP] = e->at;
    if (left > 0) {
        --left;
        goto L_SLOW_AT_IP;
    }
    VF_FLUSH();
    if (g_stepBudget && ++steps_ > g_stepBudget)
        return 0;
    if (g_callBudget && g_callLeft-- == 0) {
        g_callLeft = 0;
        BudgetError();
        return -1;
    }
    if (g_sliceLeft == 0 && !NextSlice())
        return -1;
    --g_sliceLeft;
    VF_RELOAD();
    goto L_SLOW_AT_IP;

L_SLOW:
    // The rest of the run after this instruction was paid for but not run.
    left += e->cost - 1;
    regs[vcpuR_IP] = e->at;
L_SLOW_AT_IP: {
    VF_FLUSH();
    const int r = Step();
    if (r != kContinue)
        return r;
    VF_RELOAD();
    ip = regs[vcpuR_IP];
    goto L_RESYNC;
}

    // ---- operand access
#define VF_A_R(W, CHK) uint8_t* pa = regs8 + e->a.v;
#define VF_A_MF(W, CHK)                                                                                                \
    const uint32_t aa = regs[vcpuR_FP] + e->a.v;                                                                       \
    CHK(aa, W) uint8_t* pa = base + aa;
#define VF_A_MD(W, CHK)                                                                                                \
    const uint32_t aa = regs[vcpuR_DataBase] + e->a.v;                                                                 \
    CHK(aa, W) uint8_t* pa = base + aa;
#define VF_A_MX(W, CHK)                                                                                                \
    const uint32_t aa = regs[e->a.r1] + (regs[e->a.r2] & e->a.mask) + e->a.v;                                          \
    CHK(aa, W) uint8_t* pa = base + aa;
#define VF_B_R(W) const uint8_t* pb = regs8 + e->b.v;
#define VF_B_I(W) const uint8_t* pb = reinterpret_cast<const uint8_t*>(&e->b.v);
#define VF_B_MF(W)                                                                                                     \
    const uint32_t ba = regs[vcpuR_FP] + e->b.v;                                                                       \
    VF_CHKR(ba, W) const uint8_t* pb = base + ba;
#define VF_B_MD(W)                                                                                                     \
    const uint32_t ba = regs[vcpuR_DataBase] + e->b.v;                                                                 \
    VF_CHKR(ba, W) const uint8_t* pb = base + ba;
#define VF_B_MX(W)                                                                                                     \
    const uint32_t ba = regs[e->b.r1] + (regs[e->b.r2] & e->b.mask) + e->b.v;                                          \
    VF_CHKR(ba, W) const uint8_t* pb = base + ba;

#define VF_UNSIGNED_OPTION() (regs[vcpuR_Options] & 1u)

    // ---- two-operand integer opcodes
#define VF_INTBODY_MOV Wr32(pa, y);
#define VF_INTBODY_ADD Wr32(pa, x + y);
#define VF_INTBODY_SUB Wr32(pa, x - y);
#define VF_INTBODY_MUL Wr32(pa, x * y);
#define VF_INTBODY_AND Wr32(pa, x & y);
#define VF_INTBODY_OR Wr32(pa, x | y);
#define VF_INTBODY_XOR Wr32(pa, x ^ y);
#define VF_INTBODY_SHL Wr32(pa, x << (y & 31));
#define VF_INTBODY_CMPE Wr32(pa, x == y);
#define VF_INTBODY_ANDL Wr32(pa, x != 0 && y != 0);
#define VF_INTBODY_ORL Wr32(pa, x != 0 || y != 0);
#define VF_INTBODY_CMPG                                                                                                \
    if (VF_UNSIGNED_OPTION())                                                                                          \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, int32_t(x) > int32_t(y));
#define VF_INTBODY_CMPL                                                                                                \
    if (VF_UNSIGNED_OPTION())                                                                                          \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, int32_t(x) < int32_t(y));
#define VF_INTBODY_CMPNG                                                                                               \
    if (VF_UNSIGNED_OPTION())                                                                                          \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, int32_t(x) <= int32_t(y));
#define VF_INTBODY_CMPNL                                                                                               \
    if (VF_UNSIGNED_OPTION())                                                                                          \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, int32_t(x) >= int32_t(y));
#define VF_INTBODY_SHR                                                                                                 \
    if (VF_UNSIGNED_OPTION())                                                                                          \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, uint32_t(int32_t(x) >> (y & 31)));
#define VF_INTBODY_DIV                                                                                                 \
    if (VF_UNSIGNED_OPTION() || y == 0 || (x == 0x80000000u && y == 0xFFFFFFFFu))                                      \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, uint32_t(int32_t(x) / int32_t(y)));
#define VF_INTBODY_MOD                                                                                                 \
    if (VF_UNSIGNED_OPTION() || y == 0 || (x == 0x80000000u && y == 0xFFFFFFFFu))                                      \
        goto L_SLOW;                                                                                                   \
    Wr32(pa, uint32_t(int32_t(x) % int32_t(y)));
#define VF_INTBODY_FIXMUL Wr32(pa, uint32_t(scFixMul(int32_t(x), int32_t(y))));
#define VF_INTBODY_FIXDIV Wr32(pa, uint32_t(scFixDiv(int32_t(x), int32_t(y))));

#define VF_GEN_INT_AB(N, KA, KB)                                                                                       \
    LI_##N##_##KA##_##KB : {                                                                                           \
        VF_A_##KA(4, VF_CHKW) VF_B_##KB(4) const uint32_t x = Rd32(pa);                                                \
        const uint32_t y = Rd32(pb);                                                                                   \
        (void)x;                                                                                                       \
        VF_INTBODY_##N VF_NEXT();                                                                                      \
    }
#define VF_GEN_ALL_AB(G, N, ...)                                                                                       \
    G(N, R, R, ##__VA_ARGS__) G(N, R, I, ##__VA_ARGS__) G(N, R, MF, ##__VA_ARGS__) G(N, R, MD, ##__VA_ARGS__)           \
    G(N, R, MX, ##__VA_ARGS__) G(N, MF, R, ##__VA_ARGS__) G(N, MF, I, ##__VA_ARGS__) G(N, MF, MF, ##__VA_ARGS__)        \
    G(N, MF, MD, ##__VA_ARGS__) G(N, MF, MX, ##__VA_ARGS__) G(N, MD, R, ##__VA_ARGS__) G(N, MD, I, ##__VA_ARGS__)       \
    G(N, MD, MF, ##__VA_ARGS__) G(N, MD, MD, ##__VA_ARGS__) G(N, MD, MX, ##__VA_ARGS__) G(N, MX, R, ##__VA_ARGS__)      \
    G(N, MX, I, ##__VA_ARGS__) G(N, MX, MF, ##__VA_ARGS__) G(N, MX, MD, ##__VA_ARGS__) G(N, MX, MX, ##__VA_ARGS__)
#define VF_GEN_INT(N) VF_GEN_ALL_AB(VF_GEN_INT_AB, N)
    VF_INT_OPS(VF_GEN_INT)

    // ---- a compare fused with the conditional jump after it
#define VF_GEN_CJ(N, KB, JT)                                                                                           \
    LF_##N##_##KB##_##JT : {                                                                                           \
        VF_A_R(4, VF_CHKW) VF_B_##KB(4) const uint32_t x = Rd32(pa);                                                   \
        const uint32_t y = Rd32(pb);                                                                                   \
        VF_INTBODY_##N e = (Rd32(pa) != 0) == (JT != 0) ? e->jump : e + 2;                                     \
        VF_DISPATCH();                                                                                                 \
    }
#define VF_GEN_CJ_ALL(N)                                                                                               \
    VF_GEN_CJ(N, R, 0) VF_GEN_CJ(N, R, 1) VF_GEN_CJ(N, I, 0) VF_GEN_CJ(N, I, 1) VF_GEN_CJ(N, MF, 0)                    \
        VF_GEN_CJ(N, MF, 1) VF_GEN_CJ(N, MD, 0) VF_GEN_CJ(N, MD, 1) VF_GEN_CJ(N, MX, 0) VF_GEN_CJ(N, MX, 1)
    VF_GEN_CJ_ALL(CMPE)
    VF_GEN_CJ_ALL(CMPG)
    VF_GEN_CJ_ALL(CMPL)
    VF_GEN_CJ_ALL(CMPNG)
    VF_GEN_CJ_ALL(CMPNL)

    // ---- two-operand floating opcodes
#define VF_DBLBODY_DADD WrD(pa, RdD(pa) + RdD(pb));
#define VF_DBLBODY_DSUB WrD(pa, RdD(pa) - RdD(pb));
#define VF_DBLBODY_DMUL WrD(pa, RdD(pa) * RdD(pb));
#define VF_DBLBODY_DDIV WrD(pa, RdD(pa) / RdD(pb));
#define VF_DBLBODY_DCMPE Wr32(pa, RdD(pa) == RdD(pb));
#define VF_DBLBODY_DCMPG Wr32(pa, RdD(pa) > RdD(pb));
#define VF_DBLBODY_DCMPL Wr32(pa, RdD(pa) < RdD(pb));
#define VF_DBLBODY_DCMPNG Wr32(pa, RdD(pa) <= RdD(pb));
#define VF_DBLBODY_DCMPNL Wr32(pa, RdD(pa) >= RdD(pb));
#define VF_DBLBODY_DMOV std::memmove(pa, pb, 8);
#define VF_DBLBODY_IDBL WrD(pa, double(int32_t(Rd32(pb))));
#define VF_DBLBODY_DINT Wr32(pa, uint32_t(vcpu_DoubleToInt(RdD(pb))));
#define VF_DBLBODY_FDBL WrD(pa, double(RdF(pb)));
#define VF_DBLBODY_DFLT                                                                                                \
    {                                                                                                                  \
        const float f_ = float(RdD(pb));                                                                               \
        std::memcpy(pa, &f_, 4);                                                                                       \
    }
#define VF_DBLBODY_DFIX Wr32(pa, uint32_t(vcpu_DoubleToInt(RdD(pb) * 65536.0)));
#define VF_DBLBODY_FIXDBL WrD(pa, double(int32_t(Rd32(pb))) / 65536.0);

#define VF_GEN_DBL_AB(N, KA, KB, WA, WB)                                                                               \
    LD_##N##_##KA##_##KB : {                                                                                           \
        VF_A_##KA(WA, VF_CHKW) VF_B_##KB(WB) VF_DBLBODY_##N VF_NEXT();                                                 \
    }
#define VF_GEN_DBL(N, WA, WB) VF_GEN_ALL_AB(VF_GEN_DBL_AB, N, WA, WB)
    VF_DBL_OPS(VF_GEN_DBL)

    // ---- byte and 16-bit moves (the address checks take four bytes, which
    // only sends a few more edge cases to the plain form)
#define VF_BWZERO_R Wr32(pa, 0);
#define VF_BWZERO_MF
#define VF_BWZERO_MD
#define VF_BWZERO_MX
#define VF_GEN_BW_AB(N, KA, KB, W)                                                                                     \
    LB_##N##_##KA##_##KB : {                                                                                           \
        VF_A_##KA(4, VF_CHKW) VF_B_##KB(4) VF_BWZERO_##KA std::memmove(pa, pb, W);                                     \
        VF_NEXT();                                                                                                     \
    }
#define VF_GEN_BW(N, W) VF_GEN_ALL_AB(VF_GEN_BW_AB, N, W)
    VF_BW_OPS(VF_GEN_BW)

    // ---- MOV into a register, then IDBL of it (the entry after) into another
#define VF_GEN_MOVIDBL(KB)                                                                                             \
    L_MOVIDBL_##KB : {                                                                                                 \
        VF_B_##KB(4) const uint32_t y = Rd32(pb);                                                                      \
        Wr32(regs8 + e->a.v, y);                                                                                       \
        WrD(regs8 + e[1].a.v, double(int32_t(y)));                                                                     \
        e += 2;                                                                                                        \
        goto* e->h;                                                                                                    \
    }
    VF_GEN_MOVIDBL(R)
    VF_GEN_MOVIDBL(I)
    VF_GEN_MOVIDBL(MF)
    VF_GEN_MOVIDBL(MD)
    VF_GEN_MOVIDBL(MX)

    // ---- two floating operations on one register (the second is the entry
    // after; its B operand is a register or an immediate)
#define VF_PAIR1_DMOV(x, y) (y)
#define VF_PAIR1_DADD(x, y) ((x) + (y))
#define VF_PAIR1_DSUB(x, y) ((x) - (y))
#define VF_PAIR1_DMUL(x, y) ((x) * (y))
#define VF_PAIR1_DDIV(x, y) ((x) / (y))
#define VF_GEN_PAIR(F, K1, G, K2)                                                                                      \
    LP_##F##_##K1##_##G##_##K2 : {                                                                                     \
        VF_B_##K1(8) uint8_t* const pa = regs8 + e->a.v;                                                               \
        const double v = VF_PAIR1_##F(RdD(pa), RdD(pb));                                                               \
        WrD(pa, v);                                                                                                    \
        ++e;                                                                                                           \
        {                                                                                                              \
            VF_B_##K2(8) WrD(pa, VF_PAIR1_##G(v, RdD(pb)));                                                            \
        }                                                                                                              \
        ++e;                                                                                                           \
        goto* e->h;                                                                                                    \
    }
#define VF_GEN_PAIR_G(F, K1, G) VF_GEN_PAIR(F, K1, G, R) VF_GEN_PAIR(F, K1, G, I)
#define VF_GEN_PAIR_K1(F, K1)                                                                                          \
    VF_GEN_PAIR_G(F, K1, DADD) VF_GEN_PAIR_G(F, K1, DSUB) VF_GEN_PAIR_G(F, K1, DMUL) VF_GEN_PAIR_G(F, K1, DDIV)
#define VF_GEN_PAIR_F(F) VF_GEN_PAIR_K1(F, R) VF_GEN_PAIR_K1(F, I) VF_GEN_PAIR_K1(F, MF)
    VF_GEN_PAIR_F(DMOV)
    VF_GEN_PAIR_F(DADD)
    VF_GEN_PAIR_F(DSUB)
    VF_GEN_PAIR_F(DMUL)
    VF_GEN_PAIR_F(DDIV)

    // ---- conditional jumps (B is an immediate whose target was checked)
#define VF_GEN_J(KA)                                                                                                   \
    L_JTRUE_##KA : {                                                                                                   \
        VF_A_##KA(4, VF_CHKR) e = Rd32(pa) != 0 ? e->jump : e + 1;                                                  \
        VF_DISPATCH();                                                                                                 \
    }                                                                                                                  \
    L_JFALSE_##KA : {                                                                                                  \
        VF_A_##KA(4, VF_CHKR) e = Rd32(pa) == 0 ? e->jump : e + 1;                                                  \
        VF_DISPATCH();                                                                                                 \
    }
    VF_GEN_J(R)
    VF_GEN_J(MF)
    VF_GEN_J(MD)
    VF_GEN_J(MX)

    // ---- the stack
#define VF_PUSH_VALUE(val)                                                                                             \
    {                                                                                                                  \
        const uint32_t sp_ = regs[vcpuR_SP];                                                                           \
        if (VF_UNLIKELY(sp_ - 4 > stk4))                                                                               \
            goto L_SLOW;                                                                                               \
        const uint32_t sa_ = regs[vcpuR_StackBase] + sp_ - 4;                                                          \
        VF_CHKW(sa_, 4)                                                                                                \
        Wr32(base + sa_, (val));                                                                                       \
        regs[vcpuR_SP] = sp_ - 4;                                                                                      \
    }
#define VF_GEN_PUSH(KA)                                                                                                \
    L_PUSH_##KA : {                                                                                                    \
        VF_A_##KA(4, VF_CHKR) const uint32_t v = Rd32(pa);                                                             \
        VF_PUSH_VALUE(v)                                                                                               \
        VF_NEXT();                                                                                                     \
    }
#define VF_A_I(W, CHK) const uint8_t* pa = reinterpret_cast<const uint8_t*>(&e->a.v);
    VF_GEN_PUSH(R)
    VF_GEN_PUSH(I)
    VF_GEN_PUSH(MF)
    VF_GEN_PUSH(MD)
    VF_GEN_PUSH(MX)

L_PUSHADR_R:
    VF_PUSH_VALUE(data_ + e->a.v)
    VF_NEXT();
L_PUSHADR_I:
    VF_PUSH_VALUE(0u)
    VF_NEXT();
L_PUSHADR_MF:
    VF_PUSH_VALUE(regs[vcpuR_FP] + e->a.v)
    VF_NEXT();
L_PUSHADR_MD:
    VF_PUSH_VALUE(regs[vcpuR_DataBase] + e->a.v)
    VF_NEXT();
L_PUSHADR_MX:
    VF_PUSH_VALUE(regs[e->a.r1] + (regs[e->a.r2] & e->a.mask) + e->a.v)
    VF_NEXT();

#define VF_GEN_POP(KA)                                                                                                 \
    L_POP_##KA : {                                                                                                     \
        VF_A_##KA(4, VF_CHKW) const uint32_t sp = regs[vcpuR_SP];                                                      \
        if (VF_UNLIKELY(sp > stk4))                                                                                    \
            goto L_SLOW;                                                                                               \
        const uint32_t sa = regs[vcpuR_StackBase] + sp;                                                                \
        VF_CHKW(sa, 4)                                                                                                 \
        regs[vcpuR_SP] = sp + 4;                                                                                       \
        Wr32(pa, Rd32(base + sa));                                                                                     \
        VF_NEXT();                                                                                                     \
    }
    VF_GEN_POP(R)
    VF_GEN_POP(MF)
    VF_GEN_POP(MD)
    VF_GEN_POP(MX)

#define VF_GEN_UNARY(KA)                                                                                               \
    L_NEG_##KA : {                                                                                                     \
        VF_A_##KA(4, VF_CHKW) Wr32(pa, 0u - Rd32(pa));                                                                 \
        VF_NEXT();                                                                                                     \
    }                                                                                                                  \
    L_NOT_##KA : {                                                                                                     \
        VF_A_##KA(4, VF_CHKW) Wr32(pa, Rd32(pa) == 0 ? 1 : 0);                                                         \
        VF_NEXT();                                                                                                     \
    }
    VF_GEN_UNARY(R)
    VF_GEN_UNARY(MF)
    VF_GEN_UNARY(MD)
    VF_GEN_UNARY(MX)

L_OPTIONS_R:
    regs[vcpuR_Options] = Rd32(regs8 + e->a.v);
    VF_NEXT();
L_OPTIONS_I:
    regs[vcpuR_Options] = e->a.v;
    VF_NEXT();

L_JMP:
L_LINK:
    e = e->jump;
    VF_DISPATCH();

L_CALL:
    VF_PUSH_VALUE(e->nextAt)
    e = e->jump;
    VF_DISPATCH();

L_ENTER: {
    const uint32_t sb = regs[vcpuR_StackBase];
    const uint32_t fp = regs[vcpuR_FP];
    VF_PUSH_VALUE(fp - sb)
    regs[vcpuR_FP] = sb + regs[vcpuR_SP];
    VF_NEXT();
}

L_RET: {
    const uint32_t sp = regs[vcpuR_SP];
    if (sp == regs[vcpuR_EntrySP]) {
        regs[vcpuR_IP] = e->at + 4;
        VF_FLUSH();
        return 1;
    }
    if (VF_UNLIKELY(sp > stk4))
        goto L_SLOW;
    const uint32_t sa = regs[vcpuR_StackBase] + sp;
    VF_CHKW(sa, 4)
    ip = Rd32(base + sa);
    regs[vcpuR_SP] = sp + 4;
    goto L_RESYNC;
}

L_LEAVE_RET: {
    const uint32_t sb = regs[vcpuR_StackBase];
    const uint32_t sp1 = regs[vcpuR_FP] - sb;
    if (VF_UNLIKELY(sp1 > stk4))
        goto L_SLOW;
    const uint32_t sa1 = sb + sp1;
    VF_CHKW(sa1, 4)
    const uint32_t fp = Rd32(base + sa1);
    const uint32_t sp2 = sp1 + 4;
    if (sp2 == regs[vcpuR_EntrySP]) {
        regs[vcpuR_SP] = sp2;
        regs[vcpuR_FP] = fp + sb;
        regs[vcpuR_IP] = e->at + 4;
        VF_FLUSH();
        return 1;
    }
    if (VF_UNLIKELY(sp2 > stk4))
        goto L_SLOW;
    const uint32_t sa2 = sb + sp2;
    VF_CHKW(sa2, 4)
    ip = Rd32(base + sa2);
    regs[vcpuR_FP] = fp + sb;
    regs[vcpuR_SP] = sp2 + 4;
    goto L_RESYNC;
}

L_NOP4:
    VF_NEXT();

L_SENTINEL:
    if (countdown_ > 0)
        --countdown_;
    if (countdown_ == 0 && regs[vcpuR_CLI] == 0) {
        regs[vcpuR_IP] = e->at + 4;
        VF_FLUSH();
        return 0;
    }
    ++e;
    VF_DISPATCH();

L_ADDSP: {
    // SUB sp, n was decoded as an addition of -n.
    const uint32_t sp = regs[vcpuR_SP] + e->b.v;
    if (VF_UNLIKELY(int32_t(sp) < 0))
        goto L_SLOW;
    regs[vcpuR_SP] = sp;
    VF_NEXT();
}

L_CALLEX: {
    const uint32_t target = e->a.kind == K_I ? e->a.v : Rd32(base + e->a.v);
    insn_ = e->at;
    ip = e->nextAt;
    regs[vcpuR_IP] = ip;
    VF_FLUSH();
    const int r = CallExValues(target, e->b.v);
    if (r != kContinue)
        return r;
    VF_RELOAD();
    ip = regs[vcpuR_IP];
    goto L_RESYNC;
}

#undef VF_FLUSH
#undef VF_RELOAD
#undef VF_DISPATCH
#undef VF_NEXT
#undef VF_CHKR
#undef VF_CHKW
}
