#pragma once
// Host functions called from scripts.
//
// A script calls an imported host function with CALLEX: the arguments are a
// block of 32-bit words on the script stack, first parameter first. Each host
// function is registered with its C++ signature; registration generates a
// thunk that checks the block's size against the signature, decodes every
// word by its parameter type, calls the function and encodes the result. No
// assembly and no calling-convention tricks are involved.
//
// Parameter types and how their words are decoded:
//   bool, char, short, int, unsigned and enums   one word
//   int64_t, uint64_t                             two words, low first
//   float                                         one word (its bits)
//   double                                        two words (its bits, low first)
//   scAddr                                        one word, a raw script address
//   const char*, char*                            one word, a script address of
//                                                 a whole NUL-terminated text;
//                                                 0 or a bad address is an error
//   T* (T registered with scHandleTraits)         one word, a handle; a stale or
//                                                 null handle gives nullptr
//   T* (plain data)                               one word, a script address of
//                                                 sizeof(T) bytes; 0 gives nullptr,
//                                                 a bad address is an error
//   T& (plain data)                               the same, 0 is an error
//   T by value (plain data, size a multiple of 4) sizeof(T) / 4 words
//   scVarArgs (last)                              the rest of the block
//
// Results: void; integers and enums (one word, 64-bit ones two); float and
// double (a double for scripts that declare a floating result); scAddr;
// pointers and references to arena data (turned back into script addresses);
// handle types (the object's handle); plain structs by value: one of 1, 2, 4
// or 8 bytes is handed back in the result words (the dispatcher stores it at
// the address the script gave), any other size is written to the hidden
// result address, which is then the first word of the block.
//
// A method ("LINK.GetChild") is registered with scAdd_External_Method; its
// object is the first word of the block (after a hidden result address), and
// a null or stale object is a run-time error. A free function whose first
// parameter is the object works the same way.

#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/handles.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// A raw script address.
struct scAddr {
    uint32_t address = 0;
};

// The rest of an argument block, for host functions with a variable tail.
struct scVarArgs {
    const uint32_t* words = nullptr;
    uint32_t count = 0;
};

// Marks a host class that scripts hold by handle and says how its handles
// resolve. Specialise it for each such class, either over the run-time's own
// table:
//   template <> struct scHandleTraits<Sound> : scTableHandleTraits<Sound, scHK_SoundSource> {};
// or over any other table of 32-bit handles:
//   template <> struct scHandleTraits<CZLink> {
//       static constexpr bool isHandle = true;
//       static CZLink* Resolve(uint32_t handle);   // null when stale
//       static uint32_t HandleOf(CZLink* object);   // 0 for null
//   };
template <class T>
struct scHandleTraits {
    static constexpr bool isHandle = false;
};

template <class T, uint32_t Kind>
struct scTableHandleTraits {
    static constexpr bool isHandle = true;
    static T* Resolve(uint32_t handle) { return static_cast<T*>(scHandleGet(handle, Kind)); }
    static uint32_t HandleOf(T* object) { return scHandleOf(object, Kind); }
};

// Function words (import words of host functions) are tagged so they can
// never be taken for a script address.
constexpr uint32_t kScHostFunctionTag = 0xFF000000;
constexpr uint32_t kScHostFunctionIndexMask = 0x00FFFFFF;

struct scNativeResult {
    uint32_t lo = 0, hi = 0; // integer result (or the bytes of a small struct)
    double d = 0;            // floating result
    bool isDouble = false;
};

struct scHostFunction;

// Decoding state of one call.
struct scNativeCall {
    const scHostFunction* fn = nullptr;
    const uint32_t* words = nullptr;
    uint32_t count = 0;
    uint32_t pos = 0;
    bool failed = false;
    // Reports a bad argument (index counts from 1; 0 is the object, -1 the
    // result address) and makes the call fail.
    void Fail(int index);
};

using scThunk = void (*)(scNativeCall& call, scNativeResult& out);

struct scHostFunction {
    std::string name;
    scThunk thunk = nullptr;
    void (*fn)() = nullptr; // the function, type-erased (free functions)
    uint32_t words = 0;     // fixed words of the argument block
    bool variadic = false;
};

// Adds a host function and returns its function word.
uint32_t scRegister_Host_Function(const scHostFunction& f);
// The host function a function word names, or null.
const scHostFunction* scFind_Host_Function(uint32_t word);

// Calls the host function named by `function` with the argument block at
// script address `args` of `bytes` bytes. False (with a run-time error
// reported and g_scNativeFault set) when the function does not exist, the
// block is of the wrong size or does not translate, or an argument is bad.
bool scInvoke_Host_Function(uint32_t function, uint32_t args, int bytes, scNativeResult& out);

namespace scdetail {

// Adds the function and registers its word under the name; returns the word.
uint32_t RegisterNamed(const char* name, const scHostFunction& f);
int32_t vcpuDoubleToIntForResult(double v);
void LogForeignPointer(const char* function);

template <class T>
constexpr bool IsHandleType = scHandleTraits<std::remove_cv_t<T>>::isHandle;

template <class T>
constexpr bool IsPlainData = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::is_void_v<T>;

template <class T>
constexpr bool IsCString = std::is_same_v<T, const char*> || std::is_same_v<T, char*>;

template <class T>
constexpr bool IsSmallInt = (std::is_integral_v<T> || std::is_enum_v<T>) && sizeof(T) <= 4;

// Words a parameter takes.
template <class T>
constexpr uint32_t ArgWords()
{
    if constexpr (std::is_same_v<T, scVarArgs>)
        return 0;
    else if constexpr (std::is_reference_v<T> || std::is_pointer_v<T>)
        return 1;
    else if constexpr (IsSmallInt<T> || std::is_same_v<T, float> || std::is_same_v<T, scAddr>)
        return 1;
    else if constexpr (std::is_integral_v<T> || std::is_same_v<T, double>) {
        static_assert(sizeof(T) == 8);
        return 2;
    } else {
        static_assert(IsPlainData<T> && sizeof(T) % 4 == 0, "parameter type has no script form");
        return sizeof(T) / 4;
    }
}

template <class T>
T Decode(scNativeCall& c, int index)
{
    const uint32_t* w = c.words + c.pos;
    c.pos += ArgWords<T>();
    if constexpr (std::is_same_v<T, scVarArgs>) {
        return scVarArgs{c.words + c.pos, c.count - c.pos};
    } else if constexpr (std::is_same_v<T, scAddr>) {
        return scAddr{w[0]};
    } else if constexpr (std::is_same_v<T, bool>) {
        return w[0] != 0;
    } else if constexpr (IsSmallInt<T>) {
        return static_cast<T>(w[0]);
    } else if constexpr (std::is_same_v<T, float>) {
        float f;
        std::memcpy(&f, w, 4);
        return f;
    } else if constexpr (std::is_same_v<T, double> || std::is_integral_v<T>) {
        T v;
        std::memcpy(&v, w, 8);
        return v;
    } else if constexpr (IsCString<T>) {
        const char* s = scArenaStr(w[0]);
        if (!s)
            c.Fail(index);
        return const_cast<T>(s);
    } else if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_pointer_t<T>;
        static_assert(!std::is_void_v<P>, "pass script addresses as scAddr, not void*");
        if constexpr (IsHandleType<P>) {
            return scHandleTraits<std::remove_cv_t<P>>::Resolve(w[0]);
        } else {
            static_assert(IsPlainData<P>, "pointer parameter to a type scripts cannot hold");
            if (w[0] == 0)
                return nullptr;
            T p = reinterpret_cast<T>(scArenaPtr(w[0], uint32_t(sizeof(P))));
            if (!p)
                c.Fail(index);
            return p;
        }
    } else if constexpr (std::is_reference_v<T>) {
        using P = std::remove_reference_t<T>;
        static_assert(IsPlainData<P> && !IsHandleType<P>, "reference parameter to a type scripts cannot hold");
        static std::remove_cv_t<P> dummy{};
        P* p = reinterpret_cast<P*>(scArenaPtr(w[0], uint32_t(sizeof(P))));
        if (!p) {
            c.Fail(index);
            return dummy;
        }
        return *p;
    } else {
        T v;
        std::memcpy(static_cast<void*>(&v), w, sizeof(T));
        return v;
    }
}

// Whether a result is written through a hidden result address (the first
// word of the block).
template <class R>
constexpr bool HiddenResult()
{
    if constexpr (std::is_void_v<R> || std::is_reference_v<R> || std::is_pointer_v<R> || std::is_arithmetic_v<R> ||
                  std::is_enum_v<R> || std::is_same_v<R, scAddr>)
        return false;
    else {
        static_assert(IsPlainData<R>, "result type has no script form");
        return !(sizeof(R) == 1 || sizeof(R) == 2 || sizeof(R) == 4 || sizeof(R) == 8);
    }
}

template <class T>
uint32_t AddressOfResult(T* p, const scNativeCall& c)
{
    using P = std::remove_cv_t<T>;
    if constexpr (IsHandleType<P>) {
        return p ? scHandleTraits<P>::HandleOf(const_cast<P*>(p)) : 0;
    } else {
        if (!p)
            return 0;
        const uint32_t a = scArenaAddrOf(p);
        if (!a)
            LogForeignPointer(c.fn->name.c_str());
        return a;
    }
}

// Encodes a result. A reference result is the address of what it refers to.
template <class R>
void Encode(R&& value, scNativeCall& c, scNativeResult& out, uint32_t resultAddress)
{
    using V = std::remove_cv_t<std::remove_reference_t<R>>;
    if constexpr (std::is_lvalue_reference_v<R>) {
        out.lo = AddressOfResult(&value, c);
    } else if constexpr (std::is_same_v<V, scAddr>) {
        out.lo = value.address;
    } else if constexpr (std::is_pointer_v<V>) {
        out.lo = AddressOfResult(value, c);
    } else if constexpr (std::is_same_v<V, bool>) {
        out.lo = value ? 1 : 0;
        out.d = out.lo;
    } else if constexpr (std::is_floating_point_v<V>) {
        // Scripts that declare a floating result take the double; the
        // integer words hold the truncated value for those that do not.
        out.d = double(value);
        out.isDouble = true;
        out.lo = uint32_t(vcpuDoubleToIntForResult(out.d));
    } else if constexpr (std::is_integral_v<V> || std::is_enum_v<V>) {
        const int64_t v = int64_t(value);
        out.lo = uint32_t(uint64_t(v));
        out.hi = uint32_t(uint64_t(v) >> 32);
        out.d = double(v);
    } else if constexpr (HiddenResult<V>()) {
        void* p = scArenaPtr(resultAddress, uint32_t(sizeof(V)));
        if (!p) {
            c.Fail(-1);
            return;
        }
        std::memcpy(p, &value, sizeof(V));
        out.lo = resultAddress;
    } else {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(V));
        out.lo = uint32_t(bits);
        out.hi = uint32_t(bits >> 32);
    }
}

// Decodes the parameters in order (a braced list is evaluated left to right).
template <class... A, size_t... I>
std::tuple<A...> DecodeAll(scNativeCall& c, std::index_sequence<I...>)
{
    return std::tuple<A...>{Decode<A>(c, int(I) + 1)...};
}

template <class... A>
constexpr bool VariadicTail()
{
    if constexpr (sizeof...(A) == 0)
        return false;
    else
        return std::is_same_v<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>, scVarArgs>;
}

template <class R, class... A>
void FreeThunk(scNativeCall& c, scNativeResult& out)
{
    auto fn = reinterpret_cast<R (*)(A...)>(c.fn->fn);
    uint32_t resultAddress = 0;
    if constexpr (HiddenResult<std::remove_cv_t<R>>())
        resultAddress = c.words[c.pos++];
    std::tuple<A...> args = DecodeAll<A...>(c, std::index_sequence_for<A...>{});
    if (c.failed)
        return;
    if constexpr (std::is_void_v<R>)
        std::apply(fn, args);
    else
        Encode<R>(std::apply(fn, args), c, out, resultAddress);
}

template <class R, class... A>
scHostFunction MakeFree(const char* name, R (*fn)(A...))
{
    scHostFunction f;
    f.name = name;
    f.thunk = &FreeThunk<R, A...>;
    f.fn = reinterpret_cast<void (*)()>(fn);
    f.words = (0u + ... + ArgWords<A>()) + (HiddenResult<std::remove_cv_t<R>>() ? 1u : 0u);
    f.variadic = VariadicTail<A...>();
    return f;
}

template <class M>
struct MethodOf;
template <class R, class C, class... A>
struct MethodOf<R (C::*)(A...)> {
    using Result = R;
    using Class = C;
    using Args = std::tuple<A...>;
};
template <class R, class C, class... A>
struct MethodOf<R (C::*)(A...) const> {
    using Result = R;
    using Class = const C;
    using Args = std::tuple<A...>;
};

template <auto M, class R, class C, class... A>
void MethodThunkImpl(scNativeCall& c, scNativeResult& out, std::tuple<A...>*)
{
    uint32_t resultAddress = 0;
    if constexpr (HiddenResult<std::remove_cv_t<R>>())
        resultAddress = c.words[c.pos++];
    C* object = Decode<C*>(c, 0);
    if (!object && !c.failed)
        c.Fail(0);
    std::tuple<A...> args = DecodeAll<A...>(c, std::index_sequence_for<A...>{});
    if (c.failed)
        return;
    auto call = [object](auto&&... a) -> decltype(auto) { return (object->*M)(std::forward<decltype(a)>(a)...); };
    if constexpr (std::is_void_v<R>)
        std::apply(call, args);
    else
        Encode<R>(std::apply(call, args), c, out, resultAddress);
}

template <auto M>
void MethodThunk(scNativeCall& c, scNativeResult& out)
{
    using Info = MethodOf<decltype(M)>;
    MethodThunkImpl<M, typename Info::Result, typename Info::Class>(c, out,
                                                                     static_cast<typename Info::Args*>(nullptr));
}

template <class Tuple>
struct TupleWords;
template <class... A>
struct TupleWords<std::tuple<A...>> {
    static constexpr uint32_t words = (0u + ... + ArgWords<A>());
    static constexpr bool variadic = VariadicTail<A...>();
};

} // namespace scdetail

// Registers a host function under an import name; the last registration of a
// name wins. Returns its function word.
template <class R, class... A>
uint32_t scAdd_External_Symbol(const char* name, R (*fn)(A...))
{
    return scdetail::RegisterNamed(name, scdetail::MakeFree(name, fn));
}

// Registers a member function as "STRUCT.Method": the object is the first
// word of the block (a handle or a script address, by the class).
template <auto M>
uint32_t scAdd_External_Method(const char* name)
{
    using Info = scdetail::MethodOf<decltype(M)>;
    using R = typename Info::Result;
    scHostFunction f;
    f.name = name;
    f.thunk = &scdetail::MethodThunk<M>;
    f.words = 1 + scdetail::TupleWords<typename Info::Args>::words +
              (scdetail::HiddenResult<std::remove_cv_t<R>>() ? 1u : 0u);
    f.variadic = scdetail::TupleWords<typename Info::Args>::variadic;
    return scdetail::RegisterNamed(name, f);
}
