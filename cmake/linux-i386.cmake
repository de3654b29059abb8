# 32-bit x86 Linux programs built with the host's multilib compiler: static, with 64-bit file offsets and
# 64-bit time_t, run under qemu-i386 (or natively where the kernel runs i386 programs).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
# A static program cannot open libcrypto: key generation and signing are refused, as on Windows.
set(TKA_OPENSSL OFF CACHE BOOL "" FORCE)
