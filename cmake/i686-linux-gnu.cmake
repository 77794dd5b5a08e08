# Linux i686: the core with 32-bit pointers and size_t, as the 32-bit release
# has it, built with Debian's cross compiler against zlib for i386 and linked
# statically, so that qemu's user-mode emulator runs it with nothing else of
# i386 (this kernel may run no 32-bit code itself).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# Where zlib1g-dev:i386 puts its library; the compiler names its own folders i686.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static)
