// Speed of the script virtual CPU: a recursive call-heavy function, a tight
// arithmetic loop, a loop of byte and 16-bit moves, and calls into host
// functions through the typed thunks.
#include "duravo/scvr/src/scvr.h"
#include "duravo/scvr/src/tests/fib_program.h"
#include "duravo/scvr/src/vcpu_asm.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

int BenchAdd(int a, int b) { return a + b; }

// Every export takes 4 bytes of arguments, and each loop compares its counter r2 with [f 8]. start
// serves as both init and exit and only returns. The body of loop is 6 instructions and that of
// byteloop 10, the counts used for items processed below. byteloop indexes with r2 AND 15, so it
// stays within the 16 data bytes.
const std::string kProgram = R"(
.init start
.exit start
.data 16
.import bench_add, 8
.export fib, fib, 4
.export loop, loop, 4
.export hostloop, hostloop, 4
.export byteloop, byteloop, 4
start:
 RET
)" + std::string(kFibAssembly) + R"(
loop:
 ENTER
 MOV r0, 0
 MOV r2, 0
l1:
 ADD r0, r2
 XOR r0, 0x55
 ADD r2, 1
 MOV r3, r2
 CMPL r3, [f 8]
 JTRUE r3, @l1
 LEAVE
 RET
byteloop:
 ENTER
 MOV r2, 0
l3:
 MOV r4, r2
 AND r4, 15
 CMOV r0, [d r4]
 ADD r0, r2
 CMOV [d r4], r0
 WMOV r1, [d 2]
 ADD r2, 1
 MOV r3, r2
 CMPL r3, [f 8]
 JTRUE r3, @l3
 LEAVE
 RET
hostloop:
 ENTER
 MOV r2, 0
l2:
 PUSH r2
 PUSH 1
 CALLEX [imp bench_add], 8
 MOV r2, r0
 MOV r3, r2
 CMPL r3, [f 8]
 JTRUE r3, @l2
 LEAVE
 RET
)";

// Registers the host symbol before the image is assembled, because the program imports bench_add.
struct Fixture {
    scScript* script = nullptr;
    scInstance* inst = nullptr;
    Fixture()
    {
        scAdd_External_Symbol("bench_add", &BenchAdd);
        std::string error;
        script = scAssemble_Image(kProgram.c_str(), &error);
        inst = scCreate_Instance(script, "");
    }
    ~Fixture()
    {
        scFree_Instance(inst);
        scFree_Script(script);
    }
};

// Builds one fixture on first use; every benchmark shares it and calls into the same instance.
Fixture& Get()
{
    static Fixture f;
    return f;
}

void BM_Fib20(benchmark::State& state)
{
    Fixture& f = Get();
    const int entry = scGet_Symbol(f.inst, "fib");
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(f.inst, entry, 20));
}
BENCHMARK(BM_Fib20);

void BM_ArithmeticLoop(benchmark::State& state)
{
    Fixture& f = Get();
    const int entry = scGet_Symbol(f.inst, "loop");
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(f.inst, entry, 100000));
    // 100000 passes of 6 instructions each.
    state.SetItemsProcessed(state.iterations() * 100000 * 6);
}
BENCHMARK(BM_ArithmeticLoop);

void BM_ByteLoop(benchmark::State& state)
{
    Fixture& f = Get();
    const int entry = scGet_Symbol(f.inst, "byteloop");
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(f.inst, entry, 100000));
    // 10 instructions per pass.
    state.SetItemsProcessed(state.iterations() * 100000 * 10);
}
BENCHMARK(BM_ByteLoop);

void BM_HostCalls(benchmark::State& state)
{
    Fixture& f = Get();
    const int entry = scGet_Symbol(f.inst, "hostloop");
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(f.inst, entry, 10000));
    // On each pass r2 becomes bench_add(r2, 1), so each item is one host call.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HostCalls);

// Makes instances from the script that is already assembled, so assembly is not timed.
void BM_CreateAndFreeInstance(benchmark::State& state)
{
    Fixture& f = Get();
    for (auto _ : state) {
        scInstance* i = scCreate_Instance(f.script, "");
        scFree_Instance(i);
    }
}
BENCHMARK(BM_CreateAndFreeInstance);

} // namespace

BENCHMARK_MAIN();
