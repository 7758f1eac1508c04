# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model),
# run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
# The toolkit for MSW is built outside the system folders (scripts/test-windows).
if(DEFINED ENV{VARNEL_WX_MSW})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{VARNEL_WX_MSW})
endif()
# So are the archiver's libraries.
if(DEFINED ENV{VARNEL_WINDOWS_LIBS})
  list(APPEND CMAKE_FIND_ROOT_PATH $ENV{VARNEL_WINDOWS_LIBS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# One self-contained .exe: no mingw runtime DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
