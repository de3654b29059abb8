// The stub links without the C++ runtime library, to stay small: the few pieces of it the code needs are
// provided here, over the C runtime's heap.
#include <stdlib.h>

#include <new>

// The reader asks for memory with new (std::nothrow); the tag object lives in the library left out.
const std::nothrow_t std::nothrow{};

void* operator new(size_t size) { return malloc(size ? size : 1); }
void* operator new[](size_t size) { return malloc(size ? size : 1); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

// Called only if a pure virtual function is reached through a half-built object: never in a correct run.
extern "C" void __cxa_pure_virtual() { abort(); }

// The C runtime's start-up code registers this handler of math library errors; its default prints a
// report on stderr, a window-less program's nowhere. The stub does no floating-point math: nothing to
// report, and the default's text and printing stay out of the program.
struct _exception;
extern "C" int _matherr(_exception*) { return 0; }
